#pragma once
// The chat's process-wide tables. They live until the process ends; tests reset them.
#include <string>
#include <unordered_map>

#include "chat/weak_registry.hpp"
#include "formats/value.hpp"

namespace selvod::chat {

class item_chat;
class support_qa;

// Dialog index to the visitor connection that holds the dialog.
WeakRegistry<item_chat>& dialog_customers();
// Login-point index to the logged-in agent connection; its order is the rotation order.
WeakRegistry<support_qa>& supports();
// Dialog index to the login-point index the dialog was assigned to; never shrinks.
std::unordered_map<std::string, std::string>& dialog_support_indexes();
// Agent id to the agent's normalised profile; filled by the agent page.
std::unordered_map<std::string, formats::Table>& support_infos();

// Empties the four tables and the password turns, and sets both index counters
// back to 0 (tests only).
void reset_chat_state();

}  // namespace selvod::chat
