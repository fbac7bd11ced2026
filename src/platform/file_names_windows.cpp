/*
 * Hands the relative path unchanged to refused_on_windows and returns its answer.
 */
#include "platform/file_names.hpp"

#include "platform/windows_names.hpp"

namespace selvod::platform {

bool refused_by_file_system(std::string_view relative) {
  return refused_on_windows(relative);
}

}  // namespace selvod::platform
