#pragma once
// The value tree of the JSON engine: buffered content, free JSON fields of
// records (the invoice profile, a receipt's invoice data), command arguments
// and the trees that events are compared as.
//
// A number keeps the kind of its token: a non-negative integer, a negative
// integer and a floating-point number are three kinds, so 1 and 1.0 differ.
// An object holds its members in a vector. `parse_json` and `Object::set`
// keep them in ascending byte order of their keys with each key once (the
// conventions' value tree); `Object::push_back` appends in the order given,
// for content that must keep its document order (buffered variants).

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace moraven::records {

class Value;
struct Member;

// Output form of the writers: compact (no whitespace at all) or indented
// (a line break before every member, two spaces per level, ": " after keys).
enum class Layout : std::uint8_t { compact, indented };

using Array = std::vector<Value>;

class Object {
 public:
  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;

  Object() = default;
  Object(std::initializer_list<Member> members);

  [[nodiscard]] std::size_t size() const noexcept;
  [[nodiscard]] bool empty() const noexcept;
  [[nodiscard]] const_iterator begin() const noexcept;
  [[nodiscard]] const_iterator end() const noexcept;
  [[nodiscard]] iterator begin() noexcept;
  [[nodiscard]] iterator end() noexcept;
  [[nodiscard]] const Member& operator[](std::size_t i) const noexcept;

  // The value under `key`, or null when there is none. With duplicate keys
  // (document-order content) the last occurrence counts.
  [[nodiscard]] const Value* find(std::string_view key) const noexcept;
  [[nodiscard]] Value* find(std::string_view key) noexcept;
  [[nodiscard]] bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }

  // Inserts or replaces, keeping ascending byte order of the keys.
  Value& set(std::string key, Value value);
  // Appends in the order given (no sorting, duplicates kept).
  Value& push_back(std::string key, Value value);
  void reserve(std::size_t n);
  // True when the members are in strictly ascending byte order of their keys.
  [[nodiscard]] bool is_sorted() const noexcept;
  // Sorts the members by key; of duplicate keys the last one stays.
  void normalize();

  // Compares as maps from key to value, whatever order the members are held in.
  friend bool operator==(const Object& a, const Object& b);

 private:
  std::vector<Member> members_;
  bool sorted_ = true;
};

class Value {
 public:
  enum class Kind : std::uint8_t {
    null,
    boolean,
    unsigned_integer,
    negative_integer,
    floating,
    string,
    array,
    object
  };

  Value() noexcept : kind_(Kind::null), u_(0) {}
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept : kind_(Kind::boolean), b_(b) {}
  // Any integer: non-negative values are held as unsigned, negative ones as signed.
  template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>) Value(I i)
  noexcept {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) {
        kind_ = Kind::negative_integer;
        i_ = static_cast<std::int64_t>(i);
        return;
      }
    }
    kind_ = Kind::unsigned_integer;
    u_ = static_cast<std::uint64_t>(i);
  }
  // NaN and the infinities become null, as the writers would write them.
  Value(double d) noexcept;
  Value(std::string s) noexcept;
  Value(std::string_view s);
  Value(const char* s);
  Value(Array a) noexcept;
  Value(Object o) noexcept;

  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] bool is_null() const noexcept { return kind_ == Kind::null; }
  [[nodiscard]] bool is_bool() const noexcept { return kind_ == Kind::boolean; }
  [[nodiscard]] bool is_integer() const noexcept {
    return kind_ == Kind::unsigned_integer || kind_ == Kind::negative_integer;
  }
  [[nodiscard]] bool is_float() const noexcept { return kind_ == Kind::floating; }
  [[nodiscard]] bool is_number() const noexcept { return is_integer() || is_float(); }
  [[nodiscard]] bool is_string() const noexcept { return kind_ == Kind::string; }
  [[nodiscard]] bool is_array() const noexcept { return kind_ == Kind::array; }
  [[nodiscard]] bool is_object() const noexcept { return kind_ == Kind::object; }

  // Accessors: the caller checks the kind first (asserted in debug builds).
  [[nodiscard]] bool as_bool() const noexcept;
  [[nodiscard]] std::uint64_t as_unsigned() const noexcept;  // kind unsigned_integer
  [[nodiscard]] std::int64_t as_negative() const noexcept;   // kind negative_integer
  [[nodiscard]] double as_double() const noexcept;           // any number, converted
  [[nodiscard]] const std::string& as_string() const noexcept;
  [[nodiscard]] std::string& as_string() noexcept;
  [[nodiscard]] const Array& as_array() const noexcept;
  [[nodiscard]] Array& as_array() noexcept;
  [[nodiscard]] const Object& as_object() const noexcept;
  [[nodiscard]] Object& as_object() noexcept;

  // The member `key` of an object; null when this is no object or has no such key.
  [[nodiscard]] const Value* find(std::string_view key) const noexcept;

  // Equal kinds and equal contents; objects compare as maps. 1 and 1.0 differ.
  friend bool operator==(const Value& a, const Value& b);

 private:
  void destroy() noexcept;
  void copy_from(const Value& other);
  void move_from(Value&& other) noexcept;

  Kind kind_;
  union {
    bool b_;
    std::uint64_t u_;
    std::int64_t i_;
    double d_;
    std::string s_;
    Array a_;
    Object o_;
  };
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

// --- Text of a value tree. These never fail.

// Appends the JSON text of `v`, objects in the order held.
void append_value(std::string& out, const Value& v, Layout layout = Layout::compact);
// Appends the JSON text of `v` with every object's keys in ascending byte order.
void append_value_sorted(std::string& out, const Value& v, Layout layout = Layout::compact);

// Parses strict JSON text into a tree (objects sorted, the last of repeated
// keys kept). On failure returns false and sets `error` to the positioned text.
bool parse_json_to(std::string_view text, Value& out, std::string& error);

}  // namespace moraven::records
