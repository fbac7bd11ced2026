/*
 * Reads whole files into memory, raw or decoded on top of the same raw read, and turns failures
 * into std::runtime_error messages that contain the path.
 */
#include "storefront/text_file.hpp"

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "formats/text.hpp"
#include "platform/utf8_path.hpp"

namespace selvod::storefront {
namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& what, int err) {
  std::string message = "cannot " + what + " " + platform::path_to_utf8(path);
  if (err != 0) message += ": " + std::generic_category().message(err);
  throw std::runtime_error(message);
}

}  // namespace

std::string read_file_bytes(const std::filesystem::path& path) {
  // Cleared first so that an older errno is not reported as the reason; fail() leaves the reason
  // out while it is 0.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path, "open", errno);
  std::string bytes;
  char buffer[65536];
  // A last, short block makes read() fail, so gcount() decides whether its bytes are still
  // appended. An empty file gives an empty string.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
  // A folder opens but cannot be read; that and any other read error set badbit.
  if (in.bad()) fail(path, "read", errno);
  return bytes;
}

std::string read_text_file(const std::filesystem::path& path) {
  std::string bytes = read_file_bytes(path);
  try {
    return formats::decode_text(std::move(bytes));
  } catch (const formats::TextError& e) {
    throw std::runtime_error(platform::path_to_utf8(path) + ": " + e.what());
  }
}

}  // namespace selvod::storefront
