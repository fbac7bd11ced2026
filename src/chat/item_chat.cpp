/*
 * Runs a visitor's connection from first message to close. A first_connect creates a dialog and
 * searches for an agent, a reconnect takes up an earlier dialog by its token, and a chat message
 * is relayed to the bound login point, or starts a search when there is none. The search writes
 * dialog_support_indexes and relay reads it. Two flags steer this: receive_customer is cleared
 * while a dialog is being set up, and has_support chooses between relaying and searching. Closing
 * takes the connection's entries out of dialog_customers.
 */
#include "chat/item_chat.hpp"

#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>

#include "chat/handling.hpp"
#include "chat/message.hpp"
#include "chat/password_pace.hpp"
#include "chat/shared_state.hpp"
#include "chat/tokens.hpp"
#include "formats/text.hpp"

namespace selvod::chat {

// Looks up in two steps, item and then keyword; a miss at either gives null, which reaches the
// agent as a null auto_answer.
formats::Value auto_answer_for(const storefront::ItemCatalogue& catalogue,
                               const std::string& item_id, const formats::RawJson& keyword) {
  // Refused whatever it holds, so it is never read into a tree.
  if (keyword.kind() == formats::RawJson::Kind::array ||
      keyword.kind() == formats::RawJson::Kind::object)
    throw MessageError("a keyword that is an array or an object cannot be looked up");
  const formats::Value wanted = keyword.value();
  const auto& answers = catalogue.auto_answers;
  auto table = answers.find(item_id);
  if (table == answers.end()) return formats::Null{};
  const formats::Value* answer = table->second.find(wanted);
  return answer ? *answer : formats::Value(formats::Null{});
}

// Needs the item id captured by the route's pattern; with no argument, at() throws.
boost::asio::awaitable<void> item_chat::open(std::vector<std::string> args) {
  item_id = args.at(0);
  co_return;
}

// The message is taken by value and so lives in this coroutine's frame; handle and the calls below
// it keep only views and references into it across their waits.
boost::asio::awaitable<void> item_chat::on_message(web::WebSocketMessage message) {
  // Ends the handling silently; a receive flag cleared before the failure stays
  // cleared, so the connection ignores every later message.
  co_await detail::guarded_message(state().store.is_dev, message, "reconnect", "client_token",
                                   handle(message));
}

boost::asio::awaitable<void> item_chat::handle(const web::WebSocketMessage& message) {
  // A message that meets a cleared flag is dropped unparsed, not queued.
  if (!receive_customer) co_return;
  const PeerMessage m(message.data);
  const std::string& type = m.type();
  const std::string& key = state().store.token;

  if (type == "first_connect") {
    receive_customer = false;
    // Incremented before use, so with the counter at 0 the first dialog is "1".
    dialog_index = std::to_string(++state().used_dialog_index);
    const std::string client_token = visitor_token(key, *dialog_index);
    register_under(*dialog_index);
    formats::Table reply;
    reply.append("dialog_index", *dialog_index);
    reply.append("client_token", client_token);
    co_await write_json(std::move(reply));
    // After assignment_failed, remove_instance has reset the ids and cleared the flag, and setting
    // it again would undo that. When no agent was live the flag is set, and the next chat message
    // searches again because has_support is still false.
    if (co_await search_agent(nullptr, nullptr) == SearchOutcome::assignment_failed) co_return;
    receive_customer = true;
  } else if (type == "reconnect") {
    receive_customer = false;
    const std::string index = m.text("dialog_index");
    const formats::RawJson& presented = m.field("client_token");
    // The token is formed from the index's UTF-8; a token that is not text never checks.
    formats::require_utf8(index, "the dialog index");
    if (presented.kind() == formats::RawJson::Kind::text &&
        check_visitor_token(key, index, presented.text())) {
      dialog_index = index;
      register_under(index);
      // No binding is looked up here. If the dialog has none, the next chat message fails in relay
      // and the visitor gets the offline notice.
      has_support = true;
      receive_customer = true;
    } else {
      close(1008, "token错误");
      remove_instance();
    }
  } else if (type == "chat") {
    // Both fields are read before the flag changes, so a chat message lacking one leaves
    // receive_customer set.
    const formats::RawJson& keyword = m.field("keyword");
    const formats::RawJson& msg = m.field("msg");
    if (has_support) {
      // co_await is not allowed inside a catch block, so the result is carried out in a flag.
      // has_support stays set after a failure: the next message tries the same binding again and
      // starts no new search.
      bool relayed = true;
      try {
        co_await relay(keyword, msg);
      } catch (...) {
        relayed = false;
      }
      if (!relayed) co_await write_message(offline_notice);
    } else {
      receive_customer = false;
      if (co_await search_agent(&keyword, &msg) == SearchOutcome::assignment_failed) co_return;
      receive_customer = true;
    }
  }
}

// Goes from dialog index to login-point index to connection: with dialog "7" bound to "2", it
// needs a live entry "2" in supports. The local agent pointer keeps that connection alive while
// forward waits.
boost::asio::awaitable<void> item_chat::relay(const formats::RawJson& keyword,
                                              const formats::RawJson& msg) {
  if (!dialog_index) throw std::runtime_error("the connection holds no dialog");
  SharedState& chat = state();
  auto binding = chat.dialog_support_indexes.find(*dialog_index);
  if (binding == chat.dialog_support_indexes.end())
    throw std::runtime_error("dialog " + *dialog_index + " is bound to no login point");
  auto agent = chat.supports.get(binding->second);
  if (!agent) throw std::runtime_error("login point " + binding->second + " is not connected");
  co_await forward(*agent, keyword, msg);
}

boost::asio::awaitable<void> item_chat::forward(LoginPoint& agent, const formats::RawJson& keyword,
                                                const formats::RawJson& msg) {
  SharedState& chat = state();
  // Looked up before the send, so a keyword that is an array or object throws with nothing sent.
  // The record comes after the send, so a message whose send threw is not logged.
  const formats::Value answer = auto_answer_for(chat.catalogue, item_id.value_or(""), keyword);
  co_await agent.write_message(forward_text(*dialog_index, msg, answer));
  chat.write_log_receive(agent, *dialog_index, msg);
}

// Assigns the dialog to the first login point that takes the probe, moving each one tried to the
// back. With the order 1, 2, 3, where 1 fails and 2 answers, supports ends as 3, 1, 2, and the
// next search begins at 3.
boost::asio::awaitable<item_chat::SearchOutcome> item_chat::search_agent(
    const formats::RawJson* keyword, const formats::RawJson* msg) {
  SharedState& chat = state();
  // A copy is walked because the loop reorders supports, and other connections may change it
  // during the waits.
  const auto snapshot = chat.supports.snapshot();
  for (const auto& [index, agent] : snapshot) {
    // Rotate before the probe, whatever its result. An entry that meanwhile went
    // to a newer connection, or was removed by a close, is left as it is.
    if (chat.supports.get(index) == agent) {
      chat.supports.erase(index);
      chat.supports.set(index, agent);
    }

    bool live = true;
    try {
      co_await agent->write_message(probe_text, probe_time_limit);
    } catch (...) {
      live = false;
    }
    if (!live) continue;

    std::exception_ptr assignment_failure;
    try {
      // remove_instance resets both ids, so they are tested again after the waits above.
      if (!dialog_index) throw std::runtime_error("the connection holds no dialog to assign");
      if (!item_id) throw std::runtime_error("the connection has no item");
      formats::Table assignment;
      assignment.append("type", "creat_chat");
      assignment.append("dialog_index", *dialog_index);
      assignment.append("item_id", *item_id);
      co_await agent->write_json(std::move(assignment));
    } catch (...) {
      assignment_failure = std::current_exception();
    }
    if (assignment_failure) {
      // A cancelled task stops here, before the notice and the close.
      if (detail::is_cancellation(assignment_failure)) std::rethrow_exception(assignment_failure);
      co_await write_message(server_error_notice);
      close(1008, "服务端异常");
      remove_instance();
      if (chat.store.is_dev) std::rethrow_exception(assignment_failure);
      co_return SearchOutcome::assignment_failed;
    }

    // Reached only once the assignment was sent. The binding is stored before has_support is set,
    // since relay depends on it, and it replaces any earlier binding of this dialog.
    chat.write_log_new_dialog(*agent, *dialog_index, *item_id);
    chat.dialog_support_indexes[*dialog_index] = index;
    if (!msg) {
      has_support = true;
      co_return SearchOutcome::assigned;
    }

    co_await sleep_for(std::chrono::seconds(1));
    has_support = true;
    co_await forward(*agent, *keyword, *msg);
    co_return SearchOutcome::assigned;
  }
  // Also reached when no login point is registered, as the loop then runs zero times.
  co_await write_message(offline_notice);
  co_return SearchOutcome::no_live_agent;
}

void item_chat::on_close() {
  // Drops the current dialog only. A connection that began dialog "4" and then resumed "9" loses
  // "9" here and "4" in the loop.
  remove_instance();
  // The connection has ended: the entries of its earlier dialogs go too, so that
  // no registry keeps anything of it.
  for (const std::string& index : held_dialogs_) state().dialog_customers.erase_held(index, this);
  held_dialogs_.clear();
}

// shared_from_this needs an object already owned by a shared_ptr, so this cannot be called from a
// constructor.
void item_chat::register_under(const std::string& index) {
  state().dialog_customers.set(index, std::static_pointer_cast<item_chat>(shared_from_this()));
  held_dialogs_.insert(index);
}

void item_chat::remove_instance() {
  try {
    // Must come before the resets below, which clear the index it needs.
    if (dialog_index) state().dialog_customers.erase_held(*dialog_index, this);
  } catch (...) {
    // Removal never fails.
  }
  receive_customer = false;
  has_support = false;
  item_id.reset();
  dialog_index.reset();
}

}  // namespace selvod::chat
