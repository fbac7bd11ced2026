#include "platform/windows_names.hpp"

#include <array>

namespace selvod::platform {
namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equal_upper(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != b[i]) return false;
  return true;
}

// The name before its first dot, trailing blanks dropped, names a device whatever follows.
bool device_name(std::string_view part) {
  std::string_view stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> fixed = {"CON", "PRN",    "AUX",
                                                            "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view name : fixed)
    if (equal_upper(stem, name)) return true;
  if (stem.size() == 4 &&
      (equal_upper(stem.substr(0, 3), "COM") || equal_upper(stem.substr(0, 3), "LPT")))
    return stem[3] >= '0' && stem[3] <= '9';
  // COM and LPT with a superscript digit one, two or three (UTF-8 C2 B9, C2 B2, C2 B3).
  if (stem.size() == 5 &&
      (equal_upper(stem.substr(0, 3), "COM") || equal_upper(stem.substr(0, 3), "LPT")))
    return stem[3] == '\xC2' && (stem[4] == '\xB9' || stem[4] == '\xB2' || stem[4] == '\xB3');
  return false;
}

bool refused_part(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;  // the lexical check's work
  for (const char c : part) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) return true;
    switch (c) {
      case '\\':
      case ':':
      case '<':
      case '>':
      case '"':
      case '|':
      case '?':
      case '*':
        return true;
      default:
        break;
    }
  }
  if (part.back() == '.' || part.back() == ' ') return true;
  return device_name(part);
}

}  // namespace

bool refused_on_windows(std::string_view relative) {
  while (true) {
    const std::size_t slash = relative.find('/');
    if (refused_part(relative.substr(0, slash))) return true;
    if (slash == std::string_view::npos) return false;
    relative.remove_prefix(slash + 1);
  }
}

}  // namespace selvod::platform
