#include "app/reponse_deflatee.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace velunara {

namespace {

// The most a deflated body may keep of the bytes: above it, the deflate's
// processor time on the snapshot threads outweighs the bytes it saves.
constexpr double kPart = 2.0 / 3.0;
// Bodies at least this large are judged by slices first.
constexpr size_t kSondeMin = 512 << 10;
constexpr size_t kTranches = 8;
constexpr size_t kTranche = 16 << 10;

struct Flux {
  z_stream z{};
  bool ouvert = false;
  Flux() { ouvert = deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~Flux() {
    if (ouvert) deflateEnd(&z);
  }
  Flux(const Flux&) = delete;
  Flux& operator=(const Flux&) = delete;
};

// `octets` deflated into at most `limite` bytes of `sortie`; the size written,
// or nullopt when it does not fit (the deflate stops there).
std::optional<size_t> deflater(std::string_view octets, unsigned char* sortie, size_t limite) {
  Flux flux;
  if (!flux.ouvert) return std::nullopt;
  flux.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(octets.data()));
  flux.z.next_out = sortie;
  // zlib counts in uInt: a reply here is at most some tens of megabytes.
  flux.z.avail_in = static_cast<uInt>(octets.size());
  flux.z.avail_out = static_cast<uInt>(limite);
  if (deflate(&flux.z, Z_FINISH) != Z_STREAM_END) return std::nullopt;
  return limite - flux.z.avail_out;
}

// Whether slices spread over a large body deflate well enough to try it whole.
bool tranches_prometteuses(std::string_view octets) {
  unsigned char sortie[kTranche * 2];
  size_t entree = 0;
  size_t deflates = 0;
  size_t pas = (octets.size() - kTranche) / (kTranches - 1);
  for (size_t i = 0; i < kTranches; ++i) {
    auto tranche = octets.substr(i * pas, kTranche);
    auto n = deflater(tranche, sortie, sizeof sortie);
    if (!n) return false;
    entree += tranche.size();
    deflates += *n;
  }
  // Slices deflated alone keep a little more than the whole stream (the bench
  // vault's review logs: 0.80 against 0.73; its cards 0.54 against 0.52).
  return static_cast<double>(deflates) <= kPart * static_cast<double>(entree);
}

}  // namespace

std::optional<std::string> deflater_si_utile(std::string_view octets) {
  if (octets.size() > 0xFFFF'0000u) return std::nullopt;
  if (octets.size() >= kSondeMin && !tranches_prometteuses(octets)) return std::nullopt;
  size_t limite = static_cast<size_t>(kPart * static_cast<double>(octets.size()));
  // Never touched past what the deflate writes, so never faulted in.
  auto sortie = std::make_unique_for_overwrite<unsigned char[]>(std::max<size_t>(limite, 1));
  auto n = deflater(octets, sortie.get(), limite);
  if (!n) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(sortie.get()), *n);
}

}  // namespace velunara
