# Builds the licence page from the repository's LICENSE: our copyright line,
# the licence's own notice for applying it (flush left), then the terms and
# conditions without the appendix. Run with -DLICENSE=<file> -DOUT=<file.cpp>.
file(READ "${LICENSE}" text)
string(REPLACE "\r" "" text "${text}")

set(title "                                 Apache License\n")
set(terms_end "   END OF TERMS AND CONDITIONS")
set(notice_start "   Licensed under the Apache License, Version 2.0")
set(notice_end "   limitations under the License.")

string(FIND "${text}" "${title}" title_at)
string(FIND "${text}" "${terms_end}" terms_at)
string(FIND "${text}" "${notice_start}" notice_at)
string(FIND "${text}" "${notice_end}" notice_end_at)
if(title_at LESS 0 OR terms_at LESS 0 OR notice_at LESS 0 OR notice_end_at LESS 0)
  message(FATAL_ERROR "${LICENSE} is not the Apache License 2.0 plain text")
endif()

string(LENGTH "${terms_end}" terms_end_length)
math(EXPR terms_length "${terms_at} + ${terms_end_length} - ${title_at}")
string(SUBSTRING "${text}" ${title_at} ${terms_length} terms)

string(LENGTH "${notice_end}" notice_end_length)
math(EXPR notice_length "${notice_end_at} + ${notice_end_length} - ${notice_at}")
string(SUBSTRING "${text}" ${notice_at} ${notice_length} notice)
# The appendix indents the notice by three blanks and the address by seven.
string(REPLACE "\n   " "\n" notice "\n${notice}")
string(REPLACE "\n    http://" "\n      http://" notice "${notice}")
string(SUBSTRING "${notice}" 1 -1 notice)

set(copyright "Copyright 2026 The selvod authors")
set(page "<pre>\n${copyright}\n\n${notice}\n\n${terms}\n</pre>")
if(page MATCHES "\\)license_page\"")
  message(FATAL_ERROR "${LICENSE} holds the literal's delimiter")
endif()

file(WRITE "${OUT}.tmp" "// Generated from LICENSE at build time.\n"
  "#include \"storefront/license_page.hpp\"\n\n"
  "namespace selvod::storefront {\n\n"
  "std::string_view license_page() {\n"
  "  static constexpr char text[] = R\"license_page(${page})license_page\";\n"
  "  return {text, sizeof text - 1};\n"
  "}\n\n"
  "}  // namespace selvod::storefront\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
