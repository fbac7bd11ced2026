// The TOML reader with its checks: any bytes either parse or raise TomlError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/json.hpp"
#include "formats/toml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace selvod::formats;
  try {
    const Table table = read_toml(text);
    // A parsed tree must also be writable, or name the date that stops it.
    try {
      (void)write_json(Value(table));
    } catch (const JsonError&) {
    }
  } catch (const TomlError&) {
  }
  return 0;
}
