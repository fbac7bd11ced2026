/*
 * Holds each table as a function-local static, built on the first call and returned by reference,
 * so that all callers share one instance and no order of static initialisation matters.
 */
#include "chat/registries.hpp"

#include "chat/item_chat.hpp"
#include "chat/password_pace.hpp"
#include "chat/support_qa.hpp"

namespace selvod::chat {

WeakRegistry<item_chat>& dialog_customers() {
  static WeakRegistry<item_chat> registry;
  return registry;
}

WeakRegistry<support_qa>& supports() {
  static WeakRegistry<support_qa> registry;
  return registry;
}

std::unordered_map<std::string, std::string>& dialog_support_indexes() {
  static std::unordered_map<std::string, std::string> table;
  return table;
}

std::unordered_map<std::string, formats::Table>& support_infos() {
  static std::unordered_map<std::string, formats::Table> table;
  return table;
}

// Tables and counters are reset together: indexes start again from the beginning and must not meet
// entries left under the same numbers.
void reset_chat_state() {
  dialog_customers().clear();
  supports().clear();
  dialog_support_indexes().clear();
  support_infos().clear();
  reset_password_turns();
  item_chat::used_dialog_index = 0;
  support_qa::used_support_index = 0;
}

}  // namespace selvod::chat
