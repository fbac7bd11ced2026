#include "storefront/item_catalogue.hpp"

#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

#include "formats/display_text.hpp"
#include "formats/json.hpp"
#include "formats/numbers.hpp"
#include "formats/text.hpp"
#include "formats/toml.hpp"
#include "platform/digest.hpp"
#include "platform/utf8_path.hpp"
#include "storefront/text_file.hpp"

namespace selvod::storefront {

namespace {

using formats::Array;
using formats::BigInt;
using formats::Table;
using formats::Value;

const std::string kStock = "库存";
const std::string kPrice = "价格";
const std::string kDescription = "详情";
const std::string kAnswers = "自动回复";

// Texts are quoted so that a message tells the text "5" from the number 5.
std::string shown(const Value& value) {
  if (const auto* s = value.get_if<std::string>()) return "the text \"" + *s + "\"";
  return formats::display_text(value);
}

// The exception type matters, as with_key catches no other. [[noreturn]] lets the value-returning
// rules end in a call to this.
[[noreturn]] void refuse(const std::string& what) {
  throw std::invalid_argument(what);
}

bool one_of(std::string_view ext, std::initializer_list<std::string_view> list) {
  for (std::string_view e : list)
    if (e == ext) return true;
  return false;
}

// The element for a marker's name, or empty when its extension is not a media one.
std::string media_element(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // Only the part after the last dot counts, so "a.b.png" is an image; a name without a dot is its
  // own extension. The comparison is exact, so "PNG" does not match.
  const std::string_view ext = dot == std::string_view::npos ? name : name.substr(dot + 1);
  std::string element;
  if (one_of(ext, {"jpg", "jpeg", "png", "gif", "bmp", "webp"})) {
    element.append("<img src='").append(name).append("'>");
  } else if (one_of(ext, {"mp4", "avi", "mov", "wmv", "flv", "webm", "mkv"})) {
    element.append("<video src='").append(name).append("' controls></video>");
  } else if (one_of(ext, {"mp3", "wav", "ogg", "aac", "flac"})) {
    element.append("<audio src='").append(name).append("' controls></audio>");
  }
  return element;
}

// Both views point into the text given to find_markers, which must stay alive and unchanged while
// the markers are in use.
struct Marker {
  std::string_view text;  // "[[" ... "]]"
  std::string_view name;
};

// Markers as a backtracking match of \[\[\s*([^\[\]]+)\s*\]\] finds them: left
// to right, without overlap. The name runs to the next bracket, so the marker
// exists only when that bracket starts "]]"; the leading white space is not
// part of the name, except that the name keeps at least one character.
std::vector<Marker> find_markers(std::string_view text) {
  std::vector<Marker> markers;
  std::size_t p = 0;
  while (true) {
    p = text.find("[[", p);
    if (p == std::string_view::npos) break;
    const std::size_t run = p + 2;
    const std::size_t bracket = text.find_first_of("[]", run);
    if (bracket == std::string_view::npos) break;
    // With "[[[a.png]]" the first try finds a bracket at 2, right where the run starts, so p moves
    // to 1 and the second try yields "a.png". compare() stops at the end of the text, so a lone
    // final "]" simply fails to match.
    if (bracket == run || text.compare(bracket, 2, "]]") != 0) {
      // No "[[" can start inside the run: it holds no bracket.
      p = bracket == run ? p + 1 : bracket;
      continue;
    }
    std::size_t name_start = run;
    std::size_t last_start = run;  // start of the run's last character
    for (std::size_t i = run; i < bracket;) {
      const std::size_t at = i;
      const char32_t c = formats::next_code_point(text, i);
      if (name_start == at && formats::is_white_space(c)) name_start = i;
      last_start = at;
    }
    // For "[[  ]]" the run is all white space and name_start reaches the bracket at 4; it steps
    // back to 3, leaving one space as the name. Stepping by code points keeps a multi-byte space
    // whole.
    if (name_start == bracket) name_start = last_start;
    markers.push_back(
        {text.substr(p, bracket + 2 - p), text.substr(name_start, bracket - name_start)});
    p = bracket + 2;
  }
  return markers;
}

std::string item_file_label(const ItemCatalogue& cat, const std::string& id) {
  return platform::path_to_utf8(cat.items_dir.filename()) + "/" + id + "/info.toml.txt";
}

// Runs one rule, naming the file and the key in its failure.
template <class Rule>
auto with_key(const std::string& label, const std::string& key, Rule&& rule) {
  try {
    return rule();
  } catch (const std::invalid_argument& e) {
    // Gives messages such as "items/A1/info.toml.txt: 库存 is not an integer: ...", which is why the
    // rules' reasons start with a verb.
    throw std::runtime_error(label + ": " + key + " " + e.what());
  }
}

Table& convert(ItemCatalogue& cat, const std::string& id, const std::string& bytes,
               const std::string& label) {
  ++cat.conversions;
  if (std::size_t bad = formats::invalid_utf8_offset(bytes); bad != std::string::npos)
    throw std::runtime_error(label + ": not valid UTF-8 at byte " + std::to_string(bad));
  Table parsed;
  try {
    parsed = formats::read_toml(bytes);
  } catch (const formats::TomlError& e) {
    throw std::runtime_error(label + ": " + e.what());
  }
  Table& item = cat.item_infos[id] = std::move(parsed);

  item.set("id", Value(id));

  Value* stock = item.find(kStock);
  if (!stock) throw std::runtime_error(label + ": " + kStock + " is missing");
  *stock = with_key(label, kStock, [&] { return stock_value(*stock); });

  Value* price = item.find(kPrice);
  if (!price) throw std::runtime_error(label + ": " + kPrice + " is missing");
  *price = Value(with_key(label, kPrice, [&] { return price_text(*price); }));

  std::string description;
  if (const Value* d = item.find(kDescription); d && !formats::is_empty_or_false(*d)) {
    const auto* text = d->get_if<std::string>();
    if (!text)
      throw std::runtime_error(label + ": " + kDescription + " is not a text but " + shown(*d));
    description = convert_media_markers(*text);
  }
  item.set(kDescription, Value(std::move(description)));

  const Value* given = item.find(kAnswers);
  AutoAnswers answers =
      with_key(label, kAnswers, [&] { return given ? answers_table(*given) : AutoAnswers{}; });
  Array keywords;
  keywords.reserve(answers.size());
  for (const auto& entry : answers) keywords.push_back(entry.keyword);
  cat.auto_answers[id] = std::move(answers);
  item.set(kAnswers, Value(std::move(keywords)));
  return item;
}

const std::string& load(ItemCatalogue& cat, const std::string& id) {
  const std::filesystem::path path = cat.items_dir / platform::path_from_utf8(id) / "info.toml.txt";
  const std::string bytes = read_file_bytes(path);
  std::string digest = platform::md5_hex(bytes);
  if (auto known = cat.item_hashs.find(id);
      known != cat.item_hashs.end() && known->second == digest)
    return id;

  const std::string label = item_file_label(cat, id);
  Table& item = convert(cat, id, bytes, label);
  Value whole(item);
  std::string json;
  try {
    json = formats::write_json(whole);
  } catch (const formats::JsonError& e) {
    throw std::runtime_error(label + ": " + e.what());
  }
  cat.item_jsons[id] = std::move(json);
  cat.item_hashs[id] = std::move(digest);  // last: a failing file converts again next time
  return id;
}

}  // namespace

Value stock_value(const Value& value) {
  if (value.is<std::int64_t>() || value.is<BigInt>()) return value;
  if (const auto* b = value.get_if<bool>()) return Value(std::int64_t{*b ? 1 : 0});
  if (const auto* d = value.get_if<double>()) {
    if (!std::isfinite(*d)) refuse("is not a finite number: " + shown(value));
    return formats::integer_value(formats::truncated_decimal(*d));
  }
  if (const auto* s = value.get_if<std::string>()) {
    if (auto decimal = formats::parse_integer_text(*s)) return formats::integer_value(*decimal);
    refuse("is not an integer: " + shown(value));
  }
  refuse("is not an integer: " + shown(value));
}

std::string price_text(const Value& value) {
  double number = 0;
  if (const auto* d = value.get_if<double>()) {
    number = *d;
  } else if (const auto* i = value.get_if<std::int64_t>()) {
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    number = static_cast<double>(*i);
  } else if (const auto* big = value.get_if<BigInt>()) {
    auto near = formats::parse_float_text(big->decimal);
    if (!near || std::isinf(*near)) refuse("is too large for a floating-point number");
    number = *near;
  } else if (const auto* b = value.get_if<bool>()) {
    number = *b ? 1.0 : 0.0;
  } else if (const auto* s = value.get_if<std::string>()) {
    auto parsed = formats::parse_float_text(*s);
    if (!parsed) refuse("is not a number: " + shown(value));
    number = *parsed;
  } else {
    refuse("is not a number: " + shown(value));
  }
  // Every accepted form passes through a double, so the integer 1, the float 1.0 and true give the
  // same price text.
  return formats::float_text(number);
}

std::string convert_media_markers(std::string_view description) {
  std::string text(description);
  for (const Marker& m : find_markers(description)) {
    std::string element = media_element(m.name);
    if (element.empty()) continue;
    // Searching from the start works for repeated markers: in "[[a.png]][[a.png]]" the first is
    // already an element when the second is looked for. The markers view description, not text, so
    // replacing leaves them intact.
    const std::size_t at = text.find(m.text);
    if (at != std::string::npos) text.replace(at, m.text.size(), element);
  }
  return text;
}

AutoAnswers answers_table(const Value& value) {
  AutoAnswers answers;
  if (formats::is_empty_or_false(value)) return answers;
  if (const auto* table = value.get_if<Table>()) return *table;
  const auto* array = value.get_if<Array>();
  if (!array) refuse("is neither a table nor an array of pairs: " + shown(value));
  for (std::size_t i = 0; i < array->size(); ++i) {
    const std::string where = "element " + std::to_string(i + 1);
    // Only a two-member array is a pair; a two-character text or a two-key table
    // would be a shop owner's slip, not a keyword and its answer.
    const auto* pair = (*array)[i].get_if<Array>();
    if (!pair) refuse(where + " is not a [keyword, answer] pair: " + shown((*array)[i]));
    if (pair->size() != 2)
      refuse(where + " has " + std::to_string(pair->size()) + " members, not 2");
    const Value& keyword = (*pair)[0];
    if (keyword.is<Array>() || keyword.is<Table>())
      refuse(where + " has a keyword that cannot be looked up: " + shown(keyword));
    answers.set(keyword, (*pair)[1]);
  }
  return answers;
}

const std::string& ItemCatalogue::update_item_info_json(const std::string& id) {
  return item_jsons.at(load(*this, id));
}

const formats::Table& ItemCatalogue::update_item_info(const std::string& id) {
  return item_infos.at(load(*this, id));
}

}  // namespace selvod::storefront
