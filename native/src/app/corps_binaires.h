// Binary bodies: byte payloads between the page and the native side without
// JSON, in the window. A JSON array of numbers costs about four bytes of text
// and a parse per byte; a 100 MB file took seconds each way.
//
// Each body travels at a one-time address under the page scheme, kept here
// until it is used:
//
//   native → page  a command answers bytes (RawJson::bytes). The shell sends
//                  most inside the reply (base64); it keeps a very large body
//                  here (`keep`) and answers the page the address;
//                  the page fetches GET /__octets/<address> (`take`). A large
//                  JSON reply is kept the same way, fetched at /__reponse/.
//   page → native  the page reserves an address for a body of an announced
//                  size (shell service "plugin:corps|reserver"), sends it with
//                  POST /__corps/<address> (`expected` then `receive`), then
//                  names it in any byte argument of a command as
//                  {"corps": "<address>"}; decoding takes the body (`take_body`).
//
// What must stay true:
//  1. An address is 256 random bits, so it cannot be guessed, and it serves
//     once: taken, received or refused, it is gone.
//  2. It belongs to the window that asked for it, and the shell answers it
//     only to that window's page on our own origin.
//  3. It expires (60 s by default) whether used or not.
//  4. A body that is cut short, longer than announced or sent twice is
//     refused and forgotten: the command that names it fails and writes
//     nothing.
//
// The harness has no addresses: its byte arguments and replies keep the JSON
// array form, with the same results and failure texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace velunara {

class CorpsBinaires {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit CorpsBinaires(std::chrono::milliseconds lifetime = std::chrono::seconds(60),
                         Clock clock = std::chrono::steady_clock::now);

  // native → page: keeps `bytes` for `owner`; answers the new address.
  std::string keep(std::string owner, std::string bytes);
  // The bytes kept at `address` for `owner`, once; nullopt when the address
  // is unknown, expired, already taken or another window's.
  std::optional<std::string> take(const std::string& address, const std::string& owner);

  // page → native: reserves an address for a body of exactly `size` bytes.
  std::string reserve(std::string owner, uint64_t size);
  // The announced size of a body `owner` may send now to `address`; nullopt
  // (and the address forgotten if it existed) when it may not.
  std::optional<uint64_t> expected(const std::string& address, const std::string& owner);
  // Stores the body received at `address`. A body of another size than
  // announced, or one sent to an address that is not waiting for it, is
  // refused and the address forgotten.
  // Kept as the byte vector a command's argument takes, so that it is never
  // copied again on its way to the command.
  Status receive(const std::string& address, const std::string& owner, std::vector<uint8_t> body);
  // The received body named by a command's argument, once.
  Result<std::vector<uint8_t>> take_body(const std::string& address);

  // Forgets one address, whatever its state.
  void forget(const std::string& address);
  // Drops a window's addresses (it closed).
  void forget_owner(const std::string& owner);
  size_t size();

 private:
  enum class State { kOutgoing, kReserved, kReceived };
  struct Entry {
    std::string owner;
    State state;
    uint64_t size = 0;
    std::string bytes;           // outgoing
    std::vector<uint8_t> body;   // incoming
    std::chrono::steady_clock::time_point deadline;
  };
  std::string new_address();
  void purge();  // drops expired entries; under the lock

  std::mutex mutex_;
  std::chrono::milliseconds lifetime_;
  Clock clock_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// The process's one store, shared by the shell and the commands' decoding.
CorpsBinaires& corps_binaires();

}  // namespace velunara
