/*
 * Turns a call's argument text into a RawArgs and fetches byte arguments that were sent as
 * separate bodies. parse_args drives ArgsSax over the text: ordinary values grow a tree under
 * root_, while a declared top-level byte array fills an entry of out.byte_arrays and stays out of
 * the tree. A bad byte does not stop the parse; its message waits in that entry until the
 * parameter is decoded. decode_binary_body comes later, for a byte parameter found in the object
 * instead, and takes its bodies from corps_binaires().
 */
#include "app/args.h"

#include <algorithm>

#include "app/corps_binaires.h"

namespace velunara {
namespace {

// Builds the argument tree like nlohmann's DOM parser, except for arrays under
// a declared byte key at the top level, which go straight into bytes.
class ArgsSax final : public nlohmann::json_sax<json> {
 public:
  ArgsSax(RawArgs& out, const std::set<std::string, std::less<>>& byte_keys) : out_(out), byte_keys_(byte_keys) {}

  bool null() override { return bytes_ ? byte_error("null") : (add(nullptr), true); }
  bool boolean(bool v) override {
    return bytes_ ? byte_error(std::string("boolean `") + (v ? "true" : "false") + "`") : (add(v), true);
  }
  bool number_integer(number_integer_t v) override {
    if (bytes_) return byte_value(v < 0 || v > 255 ? -1 : v, "integer `" + std::to_string(v) + "`");
    add(v);
    return true;
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (bytes_) return byte_value(v > 255 ? -1 : static_cast<int64_t>(v), "integer `" + std::to_string(v) + "`");
    add(v);
    return true;
  }
  bool number_float(number_float_t v, const string_t& text) override {
    if (bytes_) return byte_error("floating point `" + text + "`");
    add(v);
    return true;
  }
  bool string(string_t& v) override {
    if (bytes_) return byte_error("string \"" + v + "\"");
    add(std::move(v));
    return true;
  }
  // JSON text has no binary values, so parse_args does not raise this event; the override is there
  // because json_sax declares it pure virtual.
  bool binary(binary_t& v) override {
    add(json::binary(std::move(v)));
    return true;
  }
  bool start_object(std::size_t) override {
    if (bytes_) {
      ++skip_depth_;
      return byte_error("map");
    }
    stack_.push_back(add(json::object()));
    return true;
  }
  bool key(string_t& k) override {
    // Keys inside a refused element have no place in the tree, and their values are skipped too.
    if (bytes_) return true;
    key_ = k;
    return true;
  }
  bool end_object() override {
    if (bytes_) {
      --skip_depth_;
      return true;
    }
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (bytes_) {
      ++skip_depth_;
      return byte_error("sequence");
    }
    // A stack of one means the root is the open container, so key_ is one of its own keys; the
    // same name deeper down gives an ordinary array.
    if (stack_.size() == 1 && stack_.back()->is_object() && byte_keys_.count(key_)) {
      bytes_ = &out_.byte_arrays[key_];
      // A repeated key starts over, so the last array wins: {"b":[1],"b":[2]} leaves only 2.
      bytes_->data.clear();
      bytes_->error.clear();
      skip_depth_ = 0;
      return true;
    }
    stack_.push_back(add(json::array()));
    return true;
  }
  bool end_array() override {
    if (bytes_) {
      // At depth 0 the bracket closes the byte array itself, and later events build the tree
      // again.
      if (skip_depth_ > 0) {
        --skip_depth_;
      } else {
        bytes_ = nullptr;
      }
      return true;
    }
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  json& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  // Places a value in the open container, or as the root, and returns its address, which
  // start_object and start_array push on the stack.
  json* add(json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json* top = stack_.back();
    if (top->is_array()) {
      top->push_back(std::move(value));
      return &top->back();
    }
    json& slot = (*top)[key_];
    slot = std::move(value);
    return &slot;
  }
  // Callers pass -1 for a number outside 0 to 255, with its wording in `what`: 300 records
  // "invalid value: integer `300`, expected u8".
  bool byte_value(int64_t v, const std::string& what) {
    if (skip_depth_ > 0) return true;
    if (v < 0) return byte_error_value("invalid value: " + what + ", expected u8");
    bytes_->data.push_back(static_cast<uint8_t>(v));
    return true;
  }
  // start_object and start_array raise skip_depth_ before calling, so depth 1 with "map" or
  // "sequence" is the refused element itself and anything else at that depth is its content. In
  // [1,["x"],300] the inner array is reported, "x" is ignored, and 300 comes too late to replace
  // the first message.
  bool byte_error(const std::string& what) {
    if (skip_depth_ > 1 || (skip_depth_ == 1 && what != "map" && what != "sequence")) return true;
    return byte_error_value("invalid type: " + what + ", expected u8");
  }
  bool byte_error_value(std::string text) {
    if (bytes_->error.empty()) bytes_->error = std::move(text);
    return true;
  }

  RawArgs& out_;
  const std::set<std::string, std::less<>>& byte_keys_;
  // Open containers, outermost first. The pointers stay valid because only the innermost one
  // grows: an array that reallocates moves children that are already closed.
  std::vector<json*> stack_;
  json root_;
  std::string key_;
  RawArgs::ByteArray* bytes_ = nullptr;
  int skip_depth_ = 0;
  std::string error_;
};

}  // namespace

std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

Result<RawArgs> parse_args(std::string_view text, const std::set<std::string, std::less<>>& byte_keys) {
  RawArgs out;
  bool blank = text.find_first_not_of(" \t\r\n") == std::string_view::npos;
  if (blank) return out;
  ArgsSax sax(out, byte_keys);
  if (!json::sax_parse(text, &sax)) return fail(sax.error());
  // A literal null counts as no arguments, like blank text.
  if (sax.root().is_null()) return out;
  if (!sax.root().is_object()) return fail("invalid type: " + describe(sax.root()) + ", expected a map");
  out.object = std::move(sax.root());
  return out;
}

std::optional<DecodeError> decode_binary_body(const json& v, Bytes& out) {
  if (v.is_object() && v.size() == 1 && v.contains("corps") && v["corps"].is_string()) {
    auto body = corps_binaires().take_body(v["corps"].get<std::string>());
    if (!body) return DecodeError{DecodeError::kInvalid, body.error()};
    out = std::move(body).value();
    return std::nullopt;
  }
  // Several bodies, joined in their order: a large byte argument sent in
  // pieces. Every address named is spent, and one missing or partial body
  // fails the whole argument, so a command never runs on part of its bytes.
  if (v.is_object() && v.size() == 1 && v.contains("corps") && v["corps"].is_array() && !v["corps"].empty() &&
      std::all_of(v["corps"].begin(), v["corps"].end(), [](const json& a) { return a.is_string(); })) {
    std::vector<Bytes> bodies;
    std::optional<std::string> refusal;
    for (const auto& a : v["corps"]) {
      auto body = corps_binaires().take_body(a.get<std::string>());
      // The loop goes on after a failure so that the remaining addresses are taken too; the first
      // error is the one kept.
      if (!body) refusal = refusal.value_or(body.error());
      else if (!refusal) bodies.push_back(std::move(body).value());
    }
    if (refusal) return DecodeError{DecodeError::kInvalid, *refusal};
    size_t total = 0;
    for (const auto& b : bodies) total += b.size();
    // The first body's buffer becomes the result; front() exists because the list is not empty and
    // no body was refused.
    out = std::move(bodies.front());
    out.reserve(total);
    for (size_t i = 1; i < bodies.size(); ++i) {
      out.insert(out.end(), bodies[i].begin(), bodies[i].end());
      // Swapping with an empty vector frees the piece at once, where clear() would keep its memory
      // until the end.
      Bytes().swap(bodies[i]);
    }
    return std::nullopt;
  }
  // An empty "corps" list or one holding a non-string also ends here, before any address is taken,
  // and is described as "map".
  return DecodeError{DecodeError::kInvalid, "invalid type: " + describe(v) + ", expected a sequence"};
}

}  // namespace velunara
