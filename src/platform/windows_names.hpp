#pragma once
// Names that a Windows file system would read otherwise than they are written.
#include <string_view>

namespace selvod::platform {

// True when the slash-separated `relative` path (already percent-decoded) holds a part
// that Windows would not take as a plain file name inside the folder it is looked up in:
// a backslash, a drive or stream colon, a character that no Windows name may hold, a
// reserved device name (CON, NUL, AUX, PRN, COM0-9, LPT0-9, with or without an extension),
// or a part that ends in a dot or a space (Windows drops those, so ".. " climbs like "..").
bool refused_on_windows(std::string_view relative);

}  // namespace selvod::platform
