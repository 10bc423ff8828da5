#include "app/corps_binaires.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace velunara {

CorpsBinaires::CorpsBinaires(std::chrono::milliseconds lifetime, Clock clock)
    : lifetime_(lifetime), clock_(std::move(clock)) {}

std::string CorpsBinaires::new_address() {
  unsigned char random[32];
  size_t got = 0;
  while (got < sizeof random) {
    ssize_t n = getrandom(random + got, sizeof random - got, 0);
    if (n < 0 && errno == EINTR) continue;
    // No randomness means no safe address: a bug of the system, not of input.
    if (n <= 0) throw std::runtime_error("getrandom failed");
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string address;
  for (unsigned char c : random) {
    address.push_back(kHex[c >> 4]);
    address.push_back(kHex[c & 0xF]);
  }
  return address;
}

void CorpsBinaires::purge() {
  auto now = clock_();
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.deadline <= now) it = entries_.erase(it);
    else ++it;
  }
}

std::string CorpsBinaires::keep(std::string owner, std::string bytes) {
  std::lock_guard lock(mutex_);
  purge();
  std::string address = new_address();
  entries_.emplace(address, Entry{std::move(owner), State::kOutgoing, bytes.size(), std::move(bytes), {}, clock_() + lifetime_});
  return address;
}

std::optional<std::string> CorpsBinaires::take(const std::string& address, const std::string& owner) {
  std::lock_guard lock(mutex_);
  purge();
  auto it = entries_.find(address);
  if (it == entries_.end() || it->second.state != State::kOutgoing) return std::nullopt;
  // Asked by another window: refused, and the address is spent all the same.
  if (it->second.owner != owner) {
    entries_.erase(it);
    return std::nullopt;
  }
  std::string bytes = std::move(it->second.bytes);
  entries_.erase(it);
  return bytes;
}

std::string CorpsBinaires::reserve(std::string owner, uint64_t size) {
  std::lock_guard lock(mutex_);
  purge();
  std::string address = new_address();
  entries_.emplace(address, Entry{std::move(owner), State::kReserved, size, {}, {}, clock_() + lifetime_});
  return address;
}

std::optional<uint64_t> CorpsBinaires::expected(const std::string& address, const std::string& owner) {
  std::lock_guard lock(mutex_);
  purge();
  auto it = entries_.find(address);
  if (it == entries_.end()) return std::nullopt;
  if (it->second.state != State::kReserved || it->second.owner != owner) {
    // A second sending, or a sending from elsewhere: the body is not trusted.
    entries_.erase(it);
    return std::nullopt;
  }
  return it->second.size;
}

Status CorpsBinaires::receive(const std::string& address, const std::string& owner, std::vector<uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  purge();
  auto it = entries_.find(address);
  if (it == entries_.end()) return fail("adresse de corps inconnue ou expirée");
  Entry& e = it->second;
  if (e.state != State::kReserved || e.owner != owner) {
    entries_.erase(it);
    return fail("corps déjà reçu à cette adresse : refusé");
  }
  if (bytes.size() != e.size) {
    std::string text = bytes.size() < e.size ? "corps incomplet : " : "corps plus long qu'annoncé : ";
    text += std::to_string(bytes.size()) + " octets reçus, " + std::to_string(e.size) + " annoncés";
    entries_.erase(it);
    return fail(std::move(text));
  }
  e.state = State::kReceived;
  e.body = std::move(bytes);
  e.deadline = clock_() + lifetime_;
  return ok_status();
}

Result<std::vector<uint8_t>> CorpsBinaires::take_body(const std::string& address) {
  std::lock_guard lock(mutex_);
  purge();
  auto it = entries_.find(address);
  if (it == entries_.end() || it->second.state != State::kReceived) {
    // A body still awaited is spent too: a command never runs on part of one.
    if (it != entries_.end()) entries_.erase(it);
    return fail("corps introuvable : adresse inconnue, expirée ou déjà utilisée");
  }
  std::vector<uint8_t> body = std::move(it->second.body);
  entries_.erase(it);
  return body;
}

void CorpsBinaires::forget(const std::string& address) {
  std::lock_guard lock(mutex_);
  entries_.erase(address);
}

void CorpsBinaires::forget_owner(const std::string& owner) {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.owner == owner) it = entries_.erase(it);
    else ++it;
  }
}

size_t CorpsBinaires::size() {
  std::lock_guard lock(mutex_);
  purge();
  return entries_.size();
}

CorpsBinaires& corps_binaires() {
  static CorpsBinaires store;
  return store;
}

}  // namespace velunara
