/*
 * Runs an agent's side of the chat over one connection. A connection becomes verified either by
 * first_connect with the stored password, which gives it a new index and a client token, or by
 * reconnect, which takes an earlier index back with that token. Chat messages are passed on only
 * after that, and only to dialogs bound to the connection's current index. The shared supports
 * table maps indexes to connections, and closing removes the entries this connection still holds.
 */
#include "chat/support_qa.hpp"

#include <exception>
#include <memory>
#include <stdexcept>

#include "chat/handling.hpp"
#include "chat/message.hpp"
#include "chat/shared_state.hpp"
#include "chat/tokens.hpp"

namespace selvod::chat {

boost::asio::awaitable<void> support_qa::open(std::vector<std::string> args) {
  connect_time = storefront::now_time();
  support_id = args.at(0);
  co_return;
}

boost::asio::awaitable<void> support_qa::on_message(web::WebSocketMessage message) {
  // The agent gets no reply for a failure; whatever was done before it stays done.
  co_await detail::guarded_message(state().store.is_dev, message, "first_connect", "password",
                                   handle(message));
}

boost::asio::awaitable<void> support_qa::handle(const web::WebSocketMessage& message) {
  const PeerMessage m(message.data);
  const std::string& type = m.type();
  SharedState& chat = state();
  const std::string& key = chat.store.token;

  if (type == "first_connect") {
    const formats::RawJson& sent = m.field("password");
    const auto profile_of = [this, &chat]() -> const formats::Table& {
      auto profile = chat.support_infos.find(support_id);
      if (profile == chat.support_infos.end())
        throw std::runtime_error("no profile of agent \"" + support_id + "\" has been read");
      return profile->second;
    };
    // Called for its throw alone: with no profile read, the login fails before it waits for a
    // turn.
    profile_of();
    co_await chat.password_pace.await_password_turn(support_id);
    // Looked up after the wait: the agent page may have read the profile anew.
    const formats::Value* stored = profile_of().find("客服密码");
    const auto* stored_text = stored ? stored->get_if<std::string>() : nullptr;
    // A sent password holding an unpaired surrogate equals no stored one, which is UTF-8.
    if (stored_text && sent.kind() == formats::RawJson::Kind::text &&
        same_text(*stored_text, sent.text())) {
      // Incremented before use, so two logins do not share an index even when one agent id logs in
      // twice.
      support_index = std::to_string(++chat.used_support_index);
      const std::string client_token = agent_token(key, support_id, connect_time, *support_index);
      register_under(*support_index);
      // Set before the reply is written, so a chat message sent as soon as the reply arrives is
      // already accepted.
      verified = true;
      formats::Table reply;
      reply.append("password_status", true);
      reply.append("support_index", *support_index);
      reply.append("client_token", client_token);
      co_await write_json(std::move(reply));
      chat.write_log_login(*this);
    } else {
      co_await sleep_for(refused_password_pause);
      formats::Table reply;
      reply.append("password_status", false);
      co_await write_json(std::move(reply));
    }
  } else if (type == "reconnect") {
    const std::string index = m.text("support_index");
    const std::string presented = m.text("client_token");
    // A token that does not check changes nothing and gets no reply. One that does brings back its
    // own stamp as connect_time, replacing the one open() set, so the connection carries on with
    // the values the token was made from.
    if (auto stamp = check_agent_token(key, support_id, index, presented)) {
      connect_time = std::move(*stamp);
      support_index = index;
      register_under(index);
      verified = true;
    }
  } else if (type == "chat") {
    if (!verified) co_return;
    const std::string dialog_index = m.text("dialog_index");
    const formats::RawJson& msg = m.field("msg");
    auto binding = chat.dialog_support_indexes.find(dialog_index);
    // A dialog that is unbound, or bound to another index, is dropped silently; a bound dialog
    // whose visitor is gone throws below.
    if (binding == chat.dialog_support_indexes.end() || binding->second != support_index) co_return;
    auto visitor = chat.dialog_customers.get(dialog_index);
    if (!visitor) throw std::runtime_error("dialog " + dialog_index + " has no visitor connection");
    std::string text;
    if (msg.kind() == formats::RawJson::Kind::text)
      text = msg.text();  // the frame refuses it if it holds an unpaired surrogate
    else if (msg.kind() == formats::RawJson::Kind::object)
      text = formats::write_json(msg);
    else
      throw MessageError("an agent's msg must be text or an object");
    co_await visitor->write_message(std::move(text));
    // Logged after the write, so a write that throws leaves no send record.
    chat.write_log_send(*this, dialog_index, msg);
  }
}

void support_qa::on_close() {
  remove_instance();
  // The connection has ended: the entries of its earlier indexes go too, so that
  // no registry keeps anything of it.
  for (const std::string& index : held_indexes_) state().supports.erase_held(index, this);
  held_indexes_.clear();
}

// Gives up the current index only; held_indexes_ and verified stay as they are. A second call does
// nothing, since support_index is then empty.
void support_qa::remove_instance() {
  if (support_index) state().supports.erase_held(*support_index, this);
  support_index.reset();
}

void support_qa::register_under(const std::string& index) {
  // Replaces a live entry under the same index, as after a reconnect. The older connection's close
  // then leaves the new entry alone, because erase_held compares the pointer.
  state().supports.set(index, std::static_pointer_cast<support_qa>(shared_from_this()));
  held_indexes_.insert(index);
}

}  // namespace selvod::chat
