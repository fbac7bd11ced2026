#pragma once
// File names that this system's file system would read otherwise than they are written.
#include <string_view>

namespace selvod::platform {

// True when the slash-separated, percent-decoded `relative` path holds a part that this
// system would not take as a plain file name: the Windows rules there, none elsewhere.
bool refused_by_file_system(std::string_view relative);

}  // namespace selvod::platform
