#pragma once
// The chat's state: its four tables, its two counters, the password turns and
// the chat's records. The composition root makes one per process and hands it to
// the endpoint factories, so that every connection shares it.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "chat/endpoint.hpp"
#include "chat/password_pace.hpp"
#include "chat/weak_registry.hpp"
#include "formats/json.hpp"
#include "formats/value.hpp"
#include "storefront/daily_log.hpp"
#include "storefront/item_catalogue.hpp"
#include "storefront/store.hpp"

namespace selvod::chat {

class SharedState {
 public:
  // The three owners must outlive the state.
  SharedState(const storefront::Store& store, const storefront::ItemCatalogue& catalogue,
              storefront::Logger& log)
      : store(store), catalogue(catalogue), log_(log) {}
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  const storefront::Store& store;
  const storefront::ItemCatalogue& catalogue;  // the items' automatic answers

  // Dialog index to the visitor connection that holds the dialog.
  WeakRegistry<Endpoint> dialog_customers;
  // Login-point index to the logged-in agent connection; its order is the rotation order.
  WeakRegistry<LoginPoint> supports;
  // Dialog index to the login-point index the dialog was assigned to; never shrinks.
  std::unordered_map<std::string, std::string> dialog_support_indexes;
  // Agent id to the agent's normalised profile; filled by the agent page.
  std::unordered_map<std::string, formats::Table> support_infos;
  // The dialog counter and the login-point counter; never lowered.
  std::uint64_t used_dialog_index = 0;
  std::uint64_t used_support_index = 0;
  PasswordPace password_pace;

  // One record each in the daily log, naming `agent`'s login point; a failure
  // of the log propagates.
  void write_log_login(const LoginPoint& agent);
  void write_log_new_dialog(const LoginPoint& agent, const std::string& dialog_index,
                            const std::string& item_id);
  void write_log_receive(const LoginPoint& agent, const std::string& dialog_index,
                         const formats::RawJson& msg);
  void write_log_send(const LoginPoint& agent, const std::string& dialog_index,
                      const formats::RawJson& msg);

 private:
  // "<type>|<agent>|<login time>|<visitor>|<last>", the record of a dialog.
  void write_dialog_record(std::string_view type, const LoginPoint& agent,
                           const std::string& dialog_index, std::string_view last);

  storefront::Logger& log_;
};

}  // namespace selvod::chat
