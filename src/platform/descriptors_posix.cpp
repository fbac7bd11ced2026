#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/descriptors.hpp"

namespace selvod::platform {
namespace {

// Takes the last `bytes` bytes off the file.
void cut_back(int fd, std::size_t bytes) {
  struct stat now {};
  if (fstat(fd, &now) != 0 || static_cast<std::uint64_t>(now.st_size) < bytes) return;
  if (ftruncate(fd, now.st_size - static_cast<off_t>(bytes)) != 0) return;  // nothing more to do
}

}  // namespace

void raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

void keep_from_children(std::uintptr_t native_socket) {
  const int fd = static_cast<int>(native_socket);
  const int flags = fcntl(fd, F_GETFD);
  if (flags != -1) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

InputFile::~InputFile() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

bool InputFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) return false;
  if (handle_ != -1) ::close(static_cast<int>(handle_));
  handle_ = fd;
  failed_ = false;
  return true;
}

std::size_t InputFile::read(char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    failed_ = true;
    return 0;
  }
}

bool InputFile::seek(std::uint64_t offset) {
  return lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) != -1;
}

bool AppendFile::open(const std::filesystem::path& path) {
  close();
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd == -1) return false;
  handle_ = fd;
  return true;
}

void AppendFile::close() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));  // a failure to close is of no consequence
  handle_ = -1;
}

bool AppendFile::append(std::string_view bytes) {
  const int fd = static_cast<int>(handle_);
  if (fd == -1) return false;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n == -1 && errno == EINTR) {
      continue;
    } else {
      // The part that landed is taken back; the append fails either way. It is the
      // file's end: appends go there, and nothing else writes this file meanwhile.
      if (written > 0) cut_back(fd, written);
      return false;
    }
  }
  return true;
}

}  // namespace selvod::platform
