#pragma once
// One small ordered value tree shared by the TOML reader, the JSON reader and
// the JSON writer. Tables keep their keys in the order they were defined.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace selvod::formats {

struct LocalDate {
  int year = 0, month = 0, day = 0;
  bool operator==(const LocalDate&) const = default;
};
struct LocalTime {
  int hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;
  bool operator==(const LocalTime&) const = default;
};
struct LocalDateTime {
  LocalDate date;
  LocalTime time;
  bool operator==(const LocalDateTime&) const = default;
};
struct OffsetDateTime {
  LocalDate date;
  LocalTime time;
  int offset_minutes = 0;
  bool operator==(const OffsetDateTime&) const = default;
};

// An integer wider than 64 bits, as canonical decimal text ("-123", no leading zeros).
struct BigInt {
  std::string decimal;
  bool operator==(const BigInt&) const = default;
};

struct Null {
  bool operator==(const Null&) const = default;
};

class Value;
using Array = std::vector<Value>;
struct TableEntry;

// Ordered table: lookups are linear, which suits the small documents of a shop.
class Table {
 public:
  using iterator = std::vector<TableEntry>::iterator;
  using const_iterator = std::vector<TableEntry>::const_iterator;

  // Defined below TableEntry: clang needs the entry type complete where they are made.
  Table();
  Table(const Table&);
  Table(Table&&) noexcept;
  Table& operator=(const Table&);
  Table& operator=(Table&&) noexcept;
  ~Table();

  Value* find(std::string_view key);
  const Value* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Replaces the value in place when the key exists, else appends it last.
  Value& set(std::string_view key, Value value);
  // Appends without looking for an existing key; for builders that know keys are new.
  Value& append(std::string key, Value value);
  bool erase(std::string_view key);

  std::size_t size() const;
  bool empty() const;
  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;
  bool operator==(const Table& other) const;

 private:
  std::vector<TableEntry> entries_;
};

class Value {
 public:
  using Data = std::variant<Null, bool, std::int64_t, BigInt, double, std::string, LocalDate,
                            LocalTime, LocalDateTime, OffsetDateTime, Array, Table>;

  Value() = default;
  Value(Null) {}
  Value(bool b) : data(b) {}
  Value(int i) : data(std::int64_t{i}) {}
  Value(std::int64_t i) : data(i) {}
  Value(BigInt i) : data(std::move(i)) {}
  Value(double d) : data(d) {}
  Value(std::string s) : data(std::move(s)) {}
  Value(std::string_view s) : data(std::string(s)) {}
  Value(const char* s) : data(std::string(s)) {}
  Value(LocalDate v) : data(v) {}
  Value(LocalTime v) : data(v) {}
  Value(LocalDateTime v) : data(v) {}
  Value(OffsetDateTime v) : data(v) {}
  Value(Array a) : data(std::move(a)) {}
  Value(Table t) : data(std::move(t)) {}

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(data);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&data);
  }
  template <class T>
  T* get_if() {
    return std::get_if<T>(&data);
  }
  bool operator==(const Value& other) const { return data == other.data; }

  Data data;
};

struct TableEntry {
  std::string key;
  Value value;
  bool operator==(const TableEntry&) const = default;
};

inline Table::Table() = default;
inline Table::Table(const Table&) = default;
inline Table::Table(Table&&) noexcept = default;
inline Table& Table::operator=(const Table&) = default;
inline Table& Table::operator=(Table&&) noexcept = default;
inline Table::~Table() = default;

// The empty text, false, zero (integer or float), an empty array, an empty
// table and null count as empty; every other value, dates and times included, does not.
bool is_empty_or_false(const Value& value);

}  // namespace selvod::formats
