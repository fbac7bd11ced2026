/*
 * Keeps keyed values in one vector of entries, in insertion order, and decides which values count
 * as empty. Lookup scans from the front, so among duplicate keys the first entry wins; set builds
 * on find and append. Pointers and references handed out point into the vector, so a later append
 * or erase can leave them dangling.
 */
#include "formats/value.hpp"

#include <algorithm>

namespace selvod::formats {

Value* Table::find(std::string_view key) {
  for (auto& entry : entries_)
    if (entry.key == key) return &entry.value;
  return nullptr;
}

const Value* Table::find(std::string_view key) const {
  for (const auto& entry : entries_)
    if (entry.key == key) return &entry.value;
  return nullptr;
}

Value& Table::set(std::string_view key, Value value) {
  if (Value* existing = find(key)) return *existing = std::move(value);
  return append(std::string(key), std::move(value));
}

Value& Table::append(std::string key, Value value) {
  entries_.push_back(TableEntry{std::move(key), std::move(value)});
  return entries_.back().value;
}

bool Table::erase(std::string_view key) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const TableEntry& e) { return e.key == key; });
  if (it == entries_.end()) return false;
  // Later entries move down one place, so the order of the rest holds; only the first match is
  // removed.
  entries_.erase(it);
  return true;
}

std::size_t Table::size() const {
  return entries_.size();
}
bool Table::empty() const {
  return entries_.empty();
}
Table::iterator Table::begin() {
  return entries_.begin();
}
Table::iterator Table::end() {
  return entries_.end();
}
Table::const_iterator Table::begin() const {
  return entries_.begin();
}
Table::const_iterator Table::end() const {
  return entries_.end();
}
// Order counts: {a, b} and {b, a} with equal values compare unequal.
bool Table::operator==(const Table& other) const {
  return entries_ == other.entries_;
}

namespace {
struct EmptyOrFalse {
  bool operator()(const Null&) const { return true; }
  bool operator()(bool b) const { return !b; }
  bool operator()(std::int64_t i) const { return i == 0; }
  // Relies on the canonical form: "00" or "-0" would count as non-empty.
  bool operator()(const BigInt& i) const { return i.decimal == "0"; }
  // Negative zero compares equal to 0.0 and so counts as empty; NaN does not.
  bool operator()(double d) const { return d == 0.0; }
  bool operator()(const std::string& s) const { return s.empty(); }
  bool operator()(const Array& a) const { return a.empty(); }
  bool operator()(const Table& t) const { return t.empty(); }
  // The exact overloads above win over this template, so a type newly added to the variant lands
  // here and counts as non-empty.
  template <class T>
  bool operator()(const T&) const {
    return false;  // dates and times
  }
};
}  // namespace

bool is_empty_or_false(const Value& value) {
  return std::visit(EmptyOrFalse{}, value.data);
}

}  // namespace selvod::formats
