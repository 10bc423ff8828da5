// Decoding a command's arguments.
//
// The page sends one JSON object per call. Byte payloads (`bytes`) can be a
// hundred megabytes written as an array of numbers, so the object is read with
// a SAX parser: the keys that a command declares as byte arrays are collected
// straight into a byte vector, everything else becomes an ordinary JSON tree.
// A byte array never exists as a tree of numbers.
//
// Decoding then walks the handler's parameters in order, each from the key of
// its name, and stops at the first failure with one of the dispatcher's three
// refusal texts. A call that fails to decode runs no handler.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace velunara {

using json = nlohmann::json;
using Bytes = std::vector<uint8_t>;

// A JSON array argument (`params`), kept as a tree.
struct JsonArray {
  json value = json::array();
};

// The raw arguments of one call after the SAX pass.
struct RawArgs {
  json object = json::object();
  struct ByteArray {
    Bytes data;
    std::string error;  // the decoder's message for the first bad element
  };
  std::map<std::string, ByteArray, std::less<>> byte_arrays;
};

// Parses `text` (a JSON object, or empty for no arguments). Keys listed in
// `byte_keys` whose value is an array are decoded as bytes on the fly.
Result<RawArgs> parse_args(std::string_view text, const std::set<std::string, std::less<>>& byte_keys);

// Decoding of one parameter. The failure text is the decoder's reason only;
// the dispatcher wraps it with the key and command name.
struct DecodeError {
  enum Kind { kMissing, kInvalid } kind;
  std::string reason;
};

template <class T>
struct ArgDecoder;  // specialised per parameter type

// What a JSON value is called in a decoder message ("null", "integer `3`").
std::string describe(const json& value);

template <>
struct ArgDecoder<std::string> {
  static constexpr bool is_bytes = false;
  static std::optional<DecodeError> decode(const json& v, std::string& out) {
    if (!v.is_string()) return DecodeError{DecodeError::kInvalid, "invalid type: " + describe(v) + ", expected a string"};
    out = v.get<std::string>();
    return std::nullopt;
  }
};

template <>
struct ArgDecoder<bool> {
  static constexpr bool is_bytes = false;
  static std::optional<DecodeError> decode(const json& v, bool& out) {
    if (!v.is_boolean()) return DecodeError{DecodeError::kInvalid, "invalid type: " + describe(v) + ", expected a boolean"};
    out = v.get<bool>();
    return std::nullopt;
  }
};

template <>
struct ArgDecoder<uint64_t> {
  static constexpr bool is_bytes = false;
  static std::optional<DecodeError> decode(const json& v, uint64_t& out) {
    if (v.is_number_unsigned()) {
      out = v.get<uint64_t>();
      return std::nullopt;
    }
    if (v.is_number_integer()) {
      return DecodeError{DecodeError::kInvalid, "invalid value: " + describe(v) + ", expected u64"};
    }
    return DecodeError{DecodeError::kInvalid, "invalid type: " + describe(v) + ", expected u64"};
  }
};

template <>
struct ArgDecoder<JsonArray> {
  static constexpr bool is_bytes = false;
  static std::optional<DecodeError> decode(const json& v, JsonArray& out) {
    if (!v.is_array()) return DecodeError{DecodeError::kInvalid, "invalid type: " + describe(v) + ", expected a sequence"};
    out.value = v;
    return std::nullopt;
  }
};

template <>
struct ArgDecoder<std::vector<std::string>> {
  static constexpr bool is_bytes = false;
  static std::optional<DecodeError> decode(const json& v, std::vector<std::string>& out) {
    if (!v.is_array()) return DecodeError{DecodeError::kInvalid, "invalid type: " + describe(v) + ", expected a sequence"};
    out.clear();
    for (const auto& e : v) {
      if (!e.is_string()) return DecodeError{DecodeError::kInvalid, "invalid type: " + describe(e) + ", expected a string"};
      out.push_back(e.get<std::string>());
    }
    return std::nullopt;
  }
};

template <>
struct ArgDecoder<std::vector<uint64_t>> {
  static constexpr bool is_bytes = false;
  static std::optional<DecodeError> decode(const json& v, std::vector<uint64_t>& out) {
    if (!v.is_array()) return DecodeError{DecodeError::kInvalid, "invalid type: " + describe(v) + ", expected a sequence"};
    out.clear();
    out.reserve(v.size());
    for (const auto& e : v) {
      if (!e.is_number_unsigned()) {
        return DecodeError{DecodeError::kInvalid, "invalid value: " + describe(e) + ", expected u64"};
      }
      out.push_back(e.get<uint64_t>());
    }
    return std::nullopt;
  }
};

// Bytes as an array are decoded by the SAX pass. Here: a binary body the
// page sent ahead, named {"corps": "<address>"} (app/corps_binaires.h), or a
// value of no byte form at all.
std::optional<DecodeError> decode_binary_body(const json& v, Bytes& out);

template <>
struct ArgDecoder<Bytes> {
  static constexpr bool is_bytes = true;
  static std::optional<DecodeError> decode(const json& v, Bytes& out) { return decode_binary_body(v, out); }
};

template <class T>
struct ArgDecoder<std::optional<T>> {
  static constexpr bool is_bytes = ArgDecoder<T>::is_bytes;
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
  using Inner = T;
};

// Decodes one parameter named `key` from the raw arguments.
template <class T>
std::optional<DecodeError> decode_param(RawArgs& raw, std::string_view key, T& out) {
  if constexpr (IsOptional<T>::value) {
    using Inner = typename IsOptional<T>::Inner;
    if constexpr (ArgDecoder<Inner>::is_bytes) {
      if (auto it = raw.byte_arrays.find(key); it != raw.byte_arrays.end()) {
        if (!it->second.error.empty()) return DecodeError{DecodeError::kInvalid, it->second.error};
        out = std::move(it->second.data);
        return std::nullopt;
      }
    }
    auto it = raw.object.find(std::string(key));
    if (it == raw.object.end() || it->is_null()) {
      out.reset();
      return std::nullopt;
    }
    Inner value{};
    if (auto e = ArgDecoder<Inner>::decode(*it, value)) return e;
    out = std::move(value);
    return std::nullopt;
  } else {
    if constexpr (ArgDecoder<T>::is_bytes) {
      if (auto it = raw.byte_arrays.find(key); it != raw.byte_arrays.end()) {
        if (!it->second.error.empty()) return DecodeError{DecodeError::kInvalid, it->second.error};
        out = std::move(it->second.data);
        return std::nullopt;
      }
    }
    auto it = raw.object.find(std::string(key));
    if (it == raw.object.end()) return DecodeError{DecodeError::kMissing, {}};
    // A decoder that can take the value apart (a batch of statements) does:
    // each argument is decoded once, and copying hundreds of statements'
    // texts and parameters cost more than running them.
    if constexpr (requires { ArgDecoder<T>::decode_owned(std::move(*it), out); }) {
      return ArgDecoder<T>::decode_owned(std::move(*it), out);
    } else {
      return ArgDecoder<T>::decode(*it, out);
    }
  }
}

template <class T>
constexpr bool param_is_bytes() {
  if constexpr (IsOptional<T>::value) {
    return ArgDecoder<typename IsOptional<T>::Inner>::is_bytes;
  } else {
    return ArgDecoder<T>::is_bytes;
  }
}

}  // namespace detail

}  // namespace velunara
