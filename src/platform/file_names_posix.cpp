#include "platform/file_names.hpp"

namespace selvod::platform {

// Any byte but NUL and the slash may be in a name; the lexical check sees to "..".
bool refused_by_file_system(std::string_view) {
  return false;
}

}  // namespace selvod::platform
