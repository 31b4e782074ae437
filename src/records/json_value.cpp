/*
 * Builds, compares, writes and parses an in-memory JSON tree. A Value is a tagged union: kind_
 * tells which member is alive, so constructors, copies and moves start that member by hand and
 * destroy ends it. An Object pairs its member vector with the sorted_ flag, which picks binary or
 * linear search, and normalize restores key order after out-of-order appends. Text leaves through
 * one recursive write shared by the append functions and enters through parse_json_to, which
 * drives a TextReader.
 */
#include "records/json_value.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <new>

#include "records/json_codec.hpp"

namespace moraven::records {

// ---------------------------------------------------------------------------
// Object.

Object::Object(std::initializer_list<Member> members) {
  // Going through set sorts the list and lets a later duplicate win: {b:1, a:2, b:3} ends as {a:2,
  // b:3}.
  for (const Member& m : members) set(m.key, m.value);
}

std::size_t Object::size() const noexcept { return members_.size(); }
bool Object::empty() const noexcept { return members_.empty(); }
Object::const_iterator Object::begin() const noexcept { return members_.begin(); }
Object::const_iterator Object::end() const noexcept { return members_.end(); }
// Callers may change values through these iterators but must leave keys alone: sorted_ is not
// updated, and the binary searches in find and set rely on it.
Object::iterator Object::begin() noexcept { return members_.begin(); }
Object::iterator Object::end() noexcept { return members_.end(); }
const Member& Object::operator[](std::size_t i) const noexcept { return members_[i]; }
void Object::reserve(std::size_t n) { members_.reserve(n); }
bool Object::is_sorted() const noexcept { return sorted_; }

namespace {
// string_view compares chars as unsigned bytes, so "Z" sorts before "a" and UTF-8 lead bytes sort
// after ASCII.
struct KeyLess {
  bool operator()(const Member& m, std::string_view k) const noexcept { return std::string_view(m.key) < k; }
  bool operator()(std::string_view k, const Member& m) const noexcept { return k < std::string_view(m.key); }
};
}  // namespace

const Value* Object::find(std::string_view key) const noexcept {
  if (sorted_) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key, KeyLess{});
    // lower_bound stops at the first key not less than the wanted one, which may be a different
    // key: looking for "b" in {a, c} lands on c.
    if (it != members_.end() && it->key == key) return &it->value;
    return nullptr;
  }
  // Scanning from the back finds the last duplicate first, the same member normalize would keep.
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

Value* Object::find(std::string_view key) noexcept {
  return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

Value& Object::set(std::string key, Value value) {
  // The binary search below needs sorted members, so an object filled out of order is sorted and
  // stripped of duplicates here. That, like the insert, can move members and invalidate references
  // returned earlier.
  if (!sorted_) normalize();
  auto it = std::lower_bound(members_.begin(), members_.end(), std::string_view(key), KeyLess{});
  if (it != members_.end() && it->key == key) {
    it->value = std::move(value);
    return it->value;
  }
  it = members_.insert(it, Member{std::move(key), std::move(value)});
  return it->value;
}

Value& Object::push_back(std::string key, Value value) {
  // The new key must be strictly greater than the last one for the order to hold, so an equal key
  // clears the flag too. After a and c, adding b clears it; later appends leave it cleared until
  // normalize runs.
  if (sorted_ && !members_.empty() && !(std::string_view(members_.back().key) < std::string_view(key))) {
    sorted_ = false;
  }
  members_.push_back(Member{std::move(key), std::move(value)});
  return members_.back().value;
}

void Object::normalize() {
  if (sorted_) return;
  // Stability matters: equal keys must keep their document order, or the pass below could not tell
  // which came last.
  std::stable_sort(members_.begin(), members_.end(), [](const Member& a, const Member& b) {
    return std::string_view(a.key) < std::string_view(b.key);
  });
  // Of equal keys (now adjacent, in document order) the last one stays.
  std::size_t w = 0;
  // Compacts in place, with w as the next free slot. Sorted a:2, b:1, b:3 keeps a in slot 0, skips
  // b:1 because its right neighbour has the same key, then moves b:3 to slot 1 and cuts the size
  // to 2. The w != i test avoids moving a member onto itself.
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (i + 1 < members_.size() && members_[i + 1].key == members_[i].key) continue;
    if (w != i) members_[w] = std::move(members_[i]);
    ++w;
  }
  members_.resize(w);
  sorted_ = true;
}

bool operator==(const Object& a, const Object& b) {
  if (a.members_.size() != b.members_.size()) return false;
  if (a.sorted_ && b.sorted_) return a.members_ == b.members_;
  // Both operands are const, so the sorting is done on copies; after it equal keys stand at equal
  // positions and the vectors can be compared directly.
  Object x = a;
  Object y = b;
  x.normalize();
  y.normalize();
  return x.members_ == y.members_;
}

// ---------------------------------------------------------------------------
// Value.

Value::Value(double d) noexcept {
  if (std::isfinite(d)) {
    kind_ = Kind::floating;
    d_ = d;
  } else {
    kind_ = Kind::null;
    u_ = 0;
  }
}
// No union member with a constructor is alive yet, so placement new starts it; plain assignment
// would write to a string that does not exist.
Value::Value(std::string s) noexcept : kind_(Kind::string) { new (&s_) std::string(std::move(s)); }
Value::Value(std::string_view s) : kind_(Kind::string) { new (&s_) std::string(s); }
Value::Value(const char* s) : kind_(Kind::string) { new (&s_) std::string(s); }
Value::Value(Array a) noexcept : kind_(Kind::array) { new (&a_) Array(std::move(a)); }
Value::Value(Object o) noexcept : kind_(Kind::object) { new (&o_) Object(std::move(o)); }

Value::Value(const Value& other) : kind_(Kind::null), u_(0) { copy_from(other); }
Value::Value(Value&& other) noexcept : kind_(Kind::null), u_(0) { move_from(std::move(other)); }
Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // The copy is made before the old content goes: if an allocation throws, this value is
    // unchanged, and `other` may even be a child of this value.
    Value tmp(other);
    destroy();
    move_from(std::move(tmp));
  }
  return *this;
}
Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    destroy();
    move_from(std::move(other));
  }
  return *this;
}
Value::~Value() { destroy(); }

// Ends the live member and falls back to null, so a second call does nothing and the storage is
// ready for copy_from or move_from.
void Value::destroy() noexcept {
  switch (kind_) {
    case Kind::string:
      s_.~basic_string();
      break;
    case Kind::array:
      a_.~Array();
      break;
    case Kind::object:
      o_.~Object();
      break;
    case Kind::null:
    case Kind::boolean:
    case Kind::unsigned_integer:
    case Kind::negative_integer:
    case Kind::floating:
      break;
  }
  kind_ = Kind::null;
  u_ = 0;
}

// Expects this value to hold no live string, array or object, since placement new would overwrite
// it without freeing it. kind_ is set last, so a throwing copy leaves the value null.
void Value::copy_from(const Value& other) {
  switch (other.kind_) {
    case Kind::string:
      new (&s_) std::string(other.s_);
      break;
    case Kind::array:
      new (&a_) Array(other.a_);
      break;
    case Kind::object:
      new (&o_) Object(other.o_);
      break;
    case Kind::null:
    case Kind::boolean:
    case Kind::unsigned_integer:
    case Kind::negative_integer:
    case Kind::floating:
      u_ = other.u_;
      break;
  }
  kind_ = other.kind_;
}

void Value::move_from(Value&& other) noexcept {
  switch (other.kind_) {
    case Kind::string:
      new (&s_) std::string(std::move(other.s_));
      break;
    case Kind::array:
      new (&a_) Array(std::move(other.a_));
      break;
    case Kind::object:
      new (&o_) Object(std::move(other.o_));
      break;
    case Kind::null:
    case Kind::boolean:
    case Kind::unsigned_integer:
    case Kind::negative_integer:
    case Kind::floating:
      u_ = other.u_;
      break;
  }
  kind_ = other.kind_;
  // A moved-from string or container is still a live object and must be destroyed; this also
  // leaves the source as null.
  other.destroy();
}

bool Value::as_bool() const noexcept {
  assert(kind_ == Kind::boolean);
  return b_;
}
std::uint64_t Value::as_unsigned() const noexcept {
  assert(kind_ == Kind::unsigned_integer);
  return u_;
}
std::int64_t Value::as_negative() const noexcept {
  assert(kind_ == Kind::negative_integer);
  return i_;
}
// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992. With asserts
// disabled, a value that is no number gives 0.
double Value::as_double() const noexcept {
  switch (kind_) {
    case Kind::unsigned_integer:
      return static_cast<double>(u_);
    case Kind::negative_integer:
      return static_cast<double>(i_);
    case Kind::floating:
      return d_;
    case Kind::null:
    case Kind::boolean:
    case Kind::string:
    case Kind::array:
    case Kind::object:
      break;
  }
  assert(false && "as_double on a value that is no number");
  return 0;
}
const std::string& Value::as_string() const noexcept {
  assert(kind_ == Kind::string);
  return s_;
}
std::string& Value::as_string() noexcept {
  assert(kind_ == Kind::string);
  return s_;
}
const Array& Value::as_array() const noexcept {
  assert(kind_ == Kind::array);
  return a_;
}
Array& Value::as_array() noexcept {
  assert(kind_ == Kind::array);
  return a_;
}
const Object& Value::as_object() const noexcept {
  assert(kind_ == Kind::object);
  return o_;
}
Object& Value::as_object() noexcept {
  assert(kind_ == Kind::object);
  return o_;
}

const Value* Value::find(std::string_view key) const noexcept {
  return kind_ == Kind::object ? o_.find(key) : nullptr;
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Value::Kind::null:
      return true;
    case Value::Kind::boolean:
      return a.b_ == b.b_;
    case Value::Kind::unsigned_integer:
      return a.u_ == b.u_;
    case Value::Kind::negative_integer:
      return a.i_ == b.i_;
    case Value::Kind::floating:
      return a.d_ == b.d_;
    case Value::Kind::string:
      return a.s_ == b.s_;
    case Value::Kind::array:
      return a.a_ == b.a_;
    case Value::Kind::object:
      return a.o_ == b.o_;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Writing.

namespace {

// Recurses once per nesting level. Items are laid out at level + 1, while the closing bracket gets
// the container's own level. `first` stays true for an empty container, so close_container learns
// through !first whether anything was written.
void write(std::string& out, const Value& v, int level, Layout layout, bool sorted) {
  switch (v.kind()) {
    case Value::Kind::null:
      out.append("null");
      return;
    case Value::Kind::boolean:
      out.append(v.as_bool() ? "true" : "false");
      return;
    case Value::Kind::unsigned_integer:
      detail::write_integer(out, v.as_unsigned());
      return;
    case Value::Kind::negative_integer:
      detail::write_integer(out, v.as_negative());
      return;
    case Value::Kind::floating:
      detail::append_double(out, v.as_double());
      return;
    case Value::Kind::string:
      out.push_back('"');
      detail::append_escaped(out, v.as_string());
      out.push_back('"');
      return;
    case Value::Kind::array: {
      out.push_back('[');
      bool first = true;
      for (const Value& e : v.as_array()) {
        detail::before_item(out, first, level + 1, layout);
        write(out, e, level + 1, layout, sorted);
        first = false;
      }
      detail::close_container(out, ']', !first, level, layout);
      return;
    }
    case Value::Kind::object: {
      const Object& o = v.as_object();
      out.push_back('{');
      bool first = true;
      auto member = [&](const Member& m) {
        detail::before_item(out, first, level + 1, layout);
        detail::write_key(out, m.key, layout);
        write(out, m.value, level + 1, layout, sorted);
        first = false;
      };
      // An unsorted object is copied because v is const; the copy includes its whole subtree, so
      // already sorted objects skip it. normalize also drops earlier duplicates, which the
      // unsorted path writes out. Nested objects are handled by their own call, as `sorted` is
      // passed down.
      if (sorted && !o.is_sorted()) {
        Object copy = o;
        copy.normalize();
        for (const Member& m : copy) member(m);
      } else {
        for (const Member& m : o) member(m);
      }
      detail::close_container(out, '}', !first, level, layout);
      return;
    }
  }
}

}  // namespace

// Gives other writers the same output starting at a nesting level of their choice, where the
// append functions start at 0.
void detail::write_value_at(std::string& out, const Value& v, int level, Layout layout, bool sorted) {
  write(out, v, level, layout, sorted);
}

void append_value(std::string& out, const Value& v, Layout layout) { write(out, v, 0, layout, false); }

void append_value_sorted(std::string& out, const Value& v, Layout layout) { write(out, v, 0, layout, true); }

bool parse_json_to(std::string_view text, Value& out, std::string& error) {
  detail::TextReader r(text, error);
  // finish runs only once a value has been read; if either step fails, the position is appended to
  // the error that the reader was given.
  if (r.value(out, false) && r.finish()) return true;
  r.append_position();
  return false;
}

}  // namespace moraven::records
