#pragma once
// An item's automatic answers: keyword to answer, in the order the keywords
// first appear. Keywords from a table are texts; those from pairs may also be
// numbers, booleans, dates or times.
#include <cstddef>
#include <vector>

#include "formats/value.hpp"

namespace selvod::storefront {

class AutoAnswers {
 public:
  struct Entry {
    formats::Value keyword;
    formats::Value answer;
    bool operator==(const Entry&) const = default;
  };
  using const_iterator = std::vector<Entry>::const_iterator;

  AutoAnswers() = default;
  // The table's keys as text keywords, in its order.
  AutoAnswers(const formats::Table& table);

  // The answer under a keyword of the same kind and value (the integer 1 is
  // not the float 1.0, nor the text "1"), or nullptr.
  const formats::Value* find(const formats::Value& keyword) const;
  // An equal keyword takes the new answer in its place; a new one comes last.
  void set(formats::Value keyword, formats::Value answer);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  bool operator==(const AutoAnswers&) const = default;

 private:
  std::vector<Entry> entries_;
};

}  // namespace selvod::storefront
