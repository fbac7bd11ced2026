// The reader of peers' messages: JSON text either parses or raises JsonError, a
// parsed value writes and reads back as itself, its source writes as its tree
// does, and a chat message's fields read without any other failure.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "chat/message.hpp"
#include "formats/json.hpp"

namespace {

using namespace selvod;

void read_as_message(std::string_view text) {
  try {
    const chat::PeerMessage message(text);
    for (const char* name :
         {"password", "dialog_index", "client_token", "support_index", "keyword", "msg"}) {
      try {
        (void)chat::record_text(message.field(name));
        (void)message.text(name);
      } catch (const chat::MessageError&) {
      } catch (const formats::JsonError&) {
        // a text that cannot become UTF-8, inside an array or an object
      }
    }
  } catch (const chat::MessageError&) {
  }
}

// The writer puts NaN and the infinities as bare words, which no JSON reader takes.
bool all_finite(const formats::Value& value) {
  if (const double* d = value.get_if<double>()) return std::isfinite(*d);
  if (const auto* array = value.get_if<formats::Array>()) {
    for (const auto& item : *array)
      if (!all_finite(item)) return false;
  }
  if (const auto* table = value.get_if<formats::Table>()) {
    for (const auto& entry : *table)
      if (!all_finite(entry.value)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  read_as_message(text);
  formats::Value value;
  try {
    value = formats::read_json(text);
  } catch (const formats::JsonError&) {
    return 0;
  }
  // The message's msg is written from its source text, without the tree: the
  // same text, or the same failure.
  const std::string payload = "{\"msg\": " + std::string(text) + "}";
  const std::string_view names[] = {"msg"};
  std::optional<formats::RawJson> msg;
  try {
    msg = (*formats::read_json_members(payload, names))[0];
  } catch (const formats::JsonError&) {
    return 0;  // one level deeper than the value: beyond the nesting limit
  }
  std::string from_tree, from_source;
  bool tree_failed = false, source_failed = false;
  try {
    from_tree = formats::write_json(value);
  } catch (const formats::JsonError&) {
    tree_failed = true;
  }
  try {
    from_source = formats::write_json(*msg);
  } catch (const formats::JsonError&) {
    source_failed = true;
  }
  if (tree_failed != source_failed || from_tree != from_source) {
    std::fprintf(stderr, "the source writer differs from the tree writer: %s | %s\n",
                 from_tree.c_str(), from_source.c_str());
    std::abort();
  }
  if (tree_failed || !all_finite(value)) return 0;
  const std::string written = formats::write_json(value);
  if (!(formats::read_json(written) == value)) {
    std::fprintf(stderr, "written JSON does not read back alike: %s\n", written.c_str());
    std::abort();
  }
  return 0;
}
