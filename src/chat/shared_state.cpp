/*
 * Composes the chat's records as fields joined by bars and hands them to the daily log. The three
 * dialog records share write_dialog_record and differ in their type and last field; the login
 * record is built on its own, as it has no visitor.
 */
#include "chat/shared_state.hpp"

#include "chat/message.hpp"

namespace selvod::chat {

void SharedState::write_log_login(const LoginPoint& agent) {
  // The login time is also passed to the logger separately, beside its place in the text.
  log_.write("客服登录|" + agent.support_id + "|" + agent.connect_time, agent.connect_time);
}

void SharedState::write_log_new_dialog(const LoginPoint& agent, const std::string& dialog_index,
                                       const std::string& item_id) {
  write_dialog_record("新的对话", agent, dialog_index, item_id);
}

void SharedState::write_log_receive(const LoginPoint& agent, const std::string& dialog_index,
                                    const formats::RawJson& msg) {
  write_dialog_record("访客发言", agent, dialog_index, record_text(msg));
}

void SharedState::write_log_send(const LoginPoint& agent, const std::string& dialog_index,
                                 const formats::RawJson& msg) {
  write_dialog_record("客服发言", agent, dialog_index, record_text(msg));
}

void SharedState::write_dialog_record(std::string_view type, const LoginPoint& agent,
                                      const std::string& dialog_index, std::string_view last) {
  // The visitor id: the server's start stamp and the dialog index.
  std::string record(type);
  // Agent a1 receiving "hello" in dialog 7 gives 访客发言|a1|<login time>|<server start>_7|hello. The
  // start stamp tells apart equal dialog indexes from different runs, as the counter begins at 0
  // in each.
  record.append("|").append(agent.support_id).append("|").append(agent.connect_time);
  record.append("|").append(store.server_start_time).append("_").append(dialog_index);
  record.append("|").append(last);
  log_.write(record);
}

}  // namespace selvod::chat
