#pragma once
// What the process learns from, and asks of, the operating system.
#include <filesystem>
#include <string>

namespace selvod::platform {

// The running executable's own file, links resolved; never the working directory.
std::filesystem::path executable_path();

// Opens `address` in a new tab of the user's default browser. Returns once the
// opener has been started; its outcome is not examined. Throws when it cannot start.
void open_browser_tab(const std::string& address);

// Binds standard input, output and error that the starting process did not supply to the
// null device, so that writing to them never fails, and lets a write to a closed pipe
// fail instead of ending the process. Call first thing in main.
void bind_missing_standard_streams();

}  // namespace selvod::platform
