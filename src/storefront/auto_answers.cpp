#include "storefront/auto_answers.hpp"

#include <utility>

namespace selvod::storefront {

AutoAnswers::AutoAnswers(const formats::Table& table) {
  entries_.reserve(table.size());
  for (const auto& entry : table) entries_.push_back({formats::Value(entry.key), entry.value});
}

const formats::Value* AutoAnswers::find(const formats::Value& keyword) const {
  // Integers are kept canonical (64 bits when they fit), so the value tree's
  // equality is the comparison of kind and value.
  for (const Entry& entry : entries_)
    if (entry.keyword == keyword) return &entry.answer;
  return nullptr;
}

void AutoAnswers::set(formats::Value keyword, formats::Value answer) {
  for (Entry& entry : entries_)
    if (entry.keyword == keyword) {
      entry.answer = std::move(answer);
      return;
    }
  entries_.push_back({std::move(keyword), std::move(answer)});
}

}  // namespace selvod::storefront
