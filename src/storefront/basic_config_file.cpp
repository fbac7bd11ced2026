/*
 * Turns a configuration file into a normalised table in three steps: read the text, parse it, fill
 * in the two keys.
 */
#include <stdexcept>
#include <string>

#include "formats/toml.hpp"
#include "platform/utf8_path.hpp"
#include "storefront/basic_config.hpp"
#include "storefront/text_file.hpp"

namespace selvod::storefront {

formats::Table read_basic_config(const std::filesystem::path& path) {
  const std::string text = read_text_file(path);
  formats::Table config;
  try {
    config = formats::read_toml(text);
  } catch (const formats::TomlError& e) {
    // TomlError is rethrown with the path in front, as the parser sees only the text.
    throw std::runtime_error(platform::path_to_utf8(path) +
                             ": not a valid TOML document: " + e.what());
  }
  normalise_basic_config(config);
  return config;
}

}  // namespace selvod::storefront
