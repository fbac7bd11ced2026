#include "platform/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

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

// A POSIX process inherits its descriptors; there is nothing to bind.
void bind_missing_standard_streams() {}

}  // namespace selvod::platform
