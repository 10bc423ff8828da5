#include "vault/fichiers_etrangers.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <memory>
#include <vector>

namespace velunara {

Result<std::string> zstd_decode(std::span<const uint8_t> entree, size_t max_sortie) {
  std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> ctx(ZSTD_createDCtx(), &ZSTD_freeDCtx);
  if (!ctx) return fail(std::string(kZstdEchec) + ZSTD_getErrorString(ZSTD_error_memory_allocation));
  std::vector<char> tampon(ZSTD_DStreamOutSize());
  std::string sortie;
  ZSTD_inBuffer in{entree.data(), entree.size(), 0};
  // What the decoder still expects of the current frame, as of the last call
  // that consumed or produced anything (a call with nothing left to do only
  // asks for the next frame's header).
  size_t reste = 0;
  for (;;) {
    ZSTD_outBuffer out{tampon.data(), tampon.size(), 0};
    size_t avant = in.pos;
    size_t r = ZSTD_decompressStream(ctx.get(), &out, &in);
    if (ZSTD_isError(r)) return fail(std::string(kZstdEchec) + ZSTD_getErrorName(r));
    if (out.pos > max_sortie - sortie.size()) return fail(std::string(kZstdEchec) + kZstdTropGrand);
    sortie.append(tampon.data(), out.pos);
    bool bouge = in.pos != avant || out.pos != 0;
    if (bouge) reste = r;
    if (!bouge || (in.pos == in.size && out.pos < out.size)) break;
  }
  if (reste != 0) return fail(std::string(kZstdEchec) + ZSTD_getErrorString(ZSTD_error_srcSize_wrong));
  return sortie;
}

}  // namespace velunara
