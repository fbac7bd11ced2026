#pragma once
// A table from key to connection that does not keep the connection alive. Entries
// keep the order in which their keys were first stored; an expired entry counts
// as absent.
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace selvod::chat {

template <class T, class Key = std::string>
class WeakRegistry {
 public:
  // A present entry keeps its place; an absent or expired one goes last.
  void set(const Key& key, const std::shared_ptr<T>& value) {
    if (auto found = index_.find(key); found != index_.end()) {
      if (!found->second->value.expired()) {
        found->second->value = value;
        return;
      }
      order_.erase(found->second);
      index_.erase(found);
    }
    order_.push_back(Entry{key, value});
    index_.emplace(key, std::prev(order_.end()));
  }

  std::shared_ptr<T> get(const Key& key) const {
    auto found = index_.find(key);
    return found == index_.end() ? nullptr : found->second->value.lock();
  }

  bool contains(const Key& key) const { return get(key) != nullptr; }

  // Takes the entry out of the order, expired or not; true when one was there.
  bool erase(const Key& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return false;
    order_.erase(found->second);
    index_.erase(found);
    return true;
  }

  // The live entries in order, holding their connections for as long as the copy lives.
  std::vector<std::pair<Key, std::shared_ptr<T>>> snapshot() const {
    std::vector<std::pair<Key, std::shared_ptr<T>>> live;
    live.reserve(order_.size());
    for (const Entry& entry : order_)
      if (auto value = entry.value.lock()) live.emplace_back(entry.key, std::move(value));
    return live;
  }

  // Takes out the entry under `key` when it holds `value`; true when one was taken.
  bool erase_held(const Key& key, const T* value) {
    auto found = index_.find(key);
    if (found == index_.end() || found->second->value.lock().get() != value) return false;
    order_.erase(found->second);
    index_.erase(found);
    return true;
  }

  std::vector<Key> keys() const {
    std::vector<Key> live;
    for (const Entry& entry : order_)
      if (!entry.value.expired()) live.push_back(entry.key);
    return live;
  }

  // Entries held, expired ones included.
  std::size_t size() const { return order_.size(); }

  void clear() {
    index_.clear();
    order_.clear();
  }

 private:
  struct Entry {
    Key key;
    std::weak_ptr<T> value;
  };
  std::list<Entry> order_;
  std::unordered_map<Key, typename std::list<Entry>::iterator> index_;
};

}  // namespace selvod::chat
