#include "platform/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <system_error>

extern char** environ;

namespace selvod::platform {

std::filesystem::path executable_path() {
  return std::filesystem::read_symlink("/proc/self/exe");
}

void open_browser_tab(const std::string& address) {
  // The opener is never waited for; let the kernel reap it.
  std::signal(SIGCHLD, SIG_IGN);
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(address.c_str()), nullptr};
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener's chatter must not reach the program's own streams.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start xdg-open");
}

// A descriptor 0, 1 or 2 left closed by the starting process would be taken by the
// first file opened (the day's log), which would then receive the start output or
// an error report: the null device takes those places first.
void bind_missing_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null != -1 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  // A closed standard output then fails the write (exit status 1 with a report)
  // instead of killing the process unreported.
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace selvod::platform
