/*
 * Turns JSON into typed data and back with code selected at compile time from each type. The entry
 * points at the end build a reader and hand it to `read_text` or `read_tree`, which pick a branch
 * by type; records, variants, lists and maps call back into the same dispatcher for what they
 * hold. `write_text` and `to_tree` mirror this for output. A failing reader returns false, its
 * callers pass that up at once, and the output object may be left partly filled. Tagged variants
 * join the two readers: their text is first collected into values and then read as a tree.
 */
#pragma once
// The engine's reading and writing machinery: the strict text reader, the
// value-tree reader (also used for the buffered content of tagged variants)
// and the writers, driven by the compile-time forms of json_form.hpp.
//
// This header does not depend on <expected>; json.hpp wraps it into Result.
// Readers return false on failure with the text in the reader's error string.

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "records/json_form.hpp"
#include "records/json_value.hpp"

namespace moraven::records {

namespace detail {

// ---------------------------------------------------------------------------
// Message pieces (json_text.cpp).

std::string list_names(const std::string_view* names, std::size_t count);
// The names arrive as a pointer and a count because each form size has its own array type. Callers
// pass them in declared order.
std::string unknown_field_text(std::string_view key, const std::string_view* keys, std::size_t count);
std::string unknown_variant_text(std::string_view code, const std::string_view* codes, std::size_t count);
std::string missing_field_text(std::string_view key);
std::string duplicate_field_text(std::string_view key);
std::string invalid_type_text(std::string_view found, std::string_view expected);
std::string invalid_value_text(std::string_view found, std::string_view expected);
// `n` is the length reported as found. For a record cut short it is the index of the first field
// that had to be there: two elements for three required fields give 2, next to a
// `record_length_text` built with 3.
std::string invalid_length_text(std::size_t n, std::string_view expected);
std::string record_length_text(std::string_view kind, std::string_view name, std::size_t fields);
std::string in_sequence_text(std::size_t fields);
std::string describe_value(const Value& v);
std::string describe_string(std::string_view s);
std::string describe_unsigned(std::uint64_t u);
std::string describe_signed(std::int64_t i);
std::string describe_float(double d);
void append_double(std::string& out, double d);
void append_escaped(std::string& out, std::string_view s);
// Writes a value tree nested `level` deep (json_value.cpp).
void write_value_at(std::string& out, const Value& v, int level, Layout layout, bool sorted);

// Joins the two parts with one space, so `struct` and `Insurance` give `struct Insurance`. The
// reserved size is exact.
inline std::string expectation(std::string_view kind, std::string_view name) {
  std::string s;
  s.reserve(kind.size() + 1 + name.size());
  s.append(kind).push_back(' ');
  s.append(name);
  return s;
}

// ---------------------------------------------------------------------------
// The strict text reader.

struct Number {
  // Tells which of `u`, `i` and `d` holds the value; the other two keep their zero and must not be
  // used.
  enum class Kind : std::uint8_t { unsigned_integer, negative_integer, floating };
  Kind kind = Kind::unsigned_integer;
  bool big = false;  // an integer token beyond 64 bits, held as floating
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
  // These point into the text being read and own nothing. `integer_from_number` uses them to quote
  // the digits of a `big` token, which `d` can no longer give exactly.
  const char* begin = nullptr;
  const char* end = nullptr;
};

// Bounds the recursion of the readers and with it their use of the stack: 128 nested containers
// are read, the 129th is refused.
inline constexpr int max_depth = 128;

// A cursor over text it does not own: the text and the error string must outlive it. `p` moves
// forward over what was accepted. After a method has failed the reader is not usable for more
// input, since neither `p` nor `depth` is put back.
class TextReader {
 public:
  TextReader(std::string_view text, std::string& error_out) noexcept
      : p(text.data()), start(text.data()), end(text.data() + text.size()), error(error_out) {}

  const char* p;
  const char* const start;
  const char* const end;
  std::string& error;
  const char* error_at = nullptr;  // the position counts the bytes before this point
  int depth = 0;
  // A view returned by `string` may point in here, so it holds only until the next string is read.
  // Copy a key that is still needed after its value.
  std::string scratch;

  void skip_ws() noexcept {
    while (p < end) {
      const char c = *p;
      // These four bytes are all the white space JSON allows; anything else, such as a form feed,
      // is left for the caller to refuse.
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
      ++p;
    }
  }
  // The next byte after white space, or -1 at the end of the text.
  int peek() noexcept {
    skip_ws();
    // The cast keeps bytes from 0x80 up positive. With a signed char, the byte 0xFF would
    // otherwise look like the -1 that marks the end.
    return p < end ? static_cast<unsigned char>(*p) : -1;
  }

  bool fail_at(const char* after, std::string message);
  // Counts the offending byte into the position, where `fail_here` counts just what was consumed.
  // With `p` at offset 3 this reports after 4 bytes and `fail_here` after 3. At the end of the
  // text there is no such byte, so the position stops at `end`.
  bool fail_peek(std::string_view message) { return fail_at(p < end ? p + 1 : end, std::string(message)); }
  bool fail_here(std::string message) { return fail_at(p, std::move(message)); }

  // At '[' or '{' (not yet consumed): one level deeper, refused beyond 128.
  bool enter() {
    // The level is counted before the test and not taken back on failure, which is harmless as the
    // whole read ends there. On success each `enter` needs one `leave` after the closing bracket,
    // or later siblings would run into the limit.
    if (++depth > max_depth) return fail_peek("recursion limit exceeded");
    ++p;
    return true;
  }
  void leave() noexcept { --depth; }

  // At '"': reads the string; `out` views the input or the scratch buffer.
  bool string(std::string_view& out);
  // At '-' or a digit.
  bool number(Number& out);
  // At the first letter of null, true or false.
  bool literal(std::string_view word);
  bool skip_value();
  // keep_order: objects keep document order and repeated keys (buffered
  // content); otherwise they are sorted with the last of repeated keys kept.
  bool value(Value& out, bool keep_order);
  // Describes the value at the reading point as the found part of an
  // invalid-type error and fails with it.
  bool invalid_type(std::string_view expected);
  // Must be called right after a key was read. White space before the colon is allowed, and white
  // space after it is left to the next `peek`.
  bool colon() {
    const int c = peek();
    if (c == ':') {
      ++p;
      return true;
    }
    return fail_peek(c < 0 ? "EOF while parsing an object" : "expected `:`");
  }
  // After '{' was consumed: 1 a key follows, 0 the object ended, -1 failed.
  int object_first() {
    // The quote is only looked at, not consumed, because `string` expects to stand on it.
    const int c = peek();
    if (c == '"') return 1;
    if (c == '}') {
      ++p;
      return 0;
    }
    fail_peek(c < 0 ? "EOF while parsing an object" : "key must be a string");
    return -1;
  }
  // After a member's value.
  int object_next() {
    int c = peek();
    if (c == ',') {
      ++p;
      c = peek();
      if (c == '"') return 1;
      // The comma is already consumed, so the error position falls on the byte after it: in
      // `{"a":1,}` that is the closing brace.
      fail_peek(c == '}' ? "trailing comma" : c < 0 ? "EOF while parsing a value" : "key must be a string");
      return -1;
    }
    if (c == '}') {
      ++p;
      return 0;
    }
    fail_peek(c < 0 ? "EOF while parsing an object" : "expected `,` or `}`");
    return -1;
  }
  // After '[' was consumed.
  int array_first() {
    // Any byte other than `]` counts as the start of an element without being checked. For `[,1]`
    // this returns 1, and the element's own reader then refuses the comma.
    const int c = peek();
    if (c == ']') {
      ++p;
      return 0;
    }
    if (c < 0) {
      fail_peek("EOF while parsing a list");
      return -1;
    }
    return 1;
  }
  // After an element.
  int array_next() {
    // On 1 the cursor stands on the first byte of the next element, so the caller can read it
    // directly.
    int c = peek();
    if (c == ',') {
      ++p;
      c = peek();
      if (c == ']') {
        fail_peek("trailing comma");
        return -1;
      }
      if (c < 0) {
        fail_peek("EOF while parsing a value");
        return -1;
      }
      return 1;
    }
    if (c == ']') {
      ++p;
      return 0;
    }
    fail_peek(c < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
    return -1;
  }
  // After the last field of a record in array form: only ']' may follow.
  bool struct_array_end() {
    // For a record of two fields, `[1,2,3]` ends in "trailing characters" at the 3 and `[1,2,]` in
    // "trailing comma" at the bracket.
    int c = peek();
    if (c == ']') {
      ++p;
      return true;
    }
    if (c == ',') {
      ++p;
      c = peek();
      return fail_peek(c == ']' ? "trailing comma" : "trailing characters");
    }
    return fail_peek(c < 0 ? "EOF while parsing a list" : "trailing characters");
  }
  // After the top-level value: only white space may follow.
  bool finish() {
    // Without this check, text such as `1 2` would read as 1 and the rest would go unnoticed.
    if (peek() < 0) return true;
    return fail_peek("trailing characters");
  }
  // Adds " at line L column C" to the error.
  void append_position();

 private:
  bool string_slow(const char* s, std::string_view& out);
};

// ---------------------------------------------------------------------------
// The value-tree reader. `buffer` marks buffered content (inside tagged
// variants): document order, repeated keys possible, and its own text for an
// array form that is too long.

struct TreeReader {
  std::string& error;
  bool buffer = false;
  // Returns false so that a reader can write `return r.fail(...)`. The text replaces what was
  // there; callers just pass the false on, so the innermost reason survives.
  bool fail(std::string message) {
    error = std::move(message);
    return false;
  }
};

// ---------------------------------------------------------------------------
// Type classification.

template <class X>
struct is_vector : std::false_type {};
template <class X, class A>
struct is_vector<std::vector<X, A>> : std::true_type {};
// Matches maps keyed by std::string. The writers take the map's own iteration order as byte order,
// which holds for the default comparison.
template <class X>
struct is_string_map : std::false_type {};
template <class X, class C, class A>
struct is_string_map<std::map<std::string, X, C, A>> : std::true_type {};

// bool and the character types are integral in C++ but must not be read as numbers, so they are
// named out one by one. The signed and unsigned char behind the 8-bit integer types still pass.
template <class I>
inline constexpr bool is_json_integer =
    std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char> &&
    !std::is_same_v<I, char8_t> && !std::is_same_v<I, char16_t> && !std::is_same_v<I, char32_t> &&
    !std::is_same_v<I, wchar_t> && sizeof(I) <= 8;

// Goes by size and sign instead of by type, so `long` and `long long` have the same name wherever
// both are 8 bytes wide.
template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_signed_v<I>) {
    if constexpr (sizeof(I) == 1)
      return "i8";
    else if constexpr (sizeof(I) == 2)
      return "i16";
    else if constexpr (sizeof(I) == 4)
      return "i32";
    else
      return "i64";
  } else {
    if constexpr (sizeof(I) == 1)
      return "u8";
    else if constexpr (sizeof(I) == 2)
      return "u16";
    else if constexpr (sizeof(I) == 4)
      return "u32";
    else
      return "u64";
  }
}

template <class T>
constexpr const auto& form_of() {
  return FormHolder<T>::value;
}
template <class T>
constexpr const auto& codes_of() {
  return CodesHolder<T>::value;
}

// Form accessors: a type whose get() returns a record form with static storage.
template <class T>
struct TopForm {
  static constexpr const auto& get() { return FormHolder<T>::value; }
};
// The record form stored inside case `K` of the tagged type `T`. It serves cases that describe
// their fields themselves, while `TopForm` serves alternatives that have a form of their own.
template <class T, std::size_t K>
struct CaseBody {
  static constexpr const auto& get() { return std::get<K>(FormHolder<T>::value.cases).body; }
};

// Lets a tagged type be a class derived from std::variant: deduction finds the variant base, on
// which `emplace` and `std::visit` then work. A plain variant comes back as itself.
template <class... A>
std::variant<A...>& variant_base(std::variant<A...>& v) noexcept {
  return v;
}
template <class... A>
const std::variant<A...>& variant_base(const std::variant<A...>& v) noexcept {
  return v;
}

// Set of fields met, and the mask of required fields.
template <std::size_t N>
struct Seen {
  // One bit for each field in 64-bit words, rounded up: 64 fields take one word, 65 take two, and
  // none takes an empty array. Field 70 is bit 6 of word 1.
  std::array<std::uint64_t, (N + 63) / 64> words{};
  bool test(std::size_t i) const noexcept { return (words[i / 64] >> (i % 64)) & 1u; }
  void set(std::size_t i) noexcept { words[i / 64] |= std::uint64_t{1} << (i % 64); }
};

// Uses the bit layout of `Seen`, so the two can be combined word by word. Fields that are not
// required leave their bit clear, so their absence is not reported for an object.
template <class Form>
constexpr auto required_mask() {
  constexpr std::size_t N = Form::size;
  std::array<std::uint64_t, (N + 63) / 64> mask{};
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((std::tuple_element_t<I, decltype(Form::fields)>::presence == Presence::required
          ? (mask[I / 64] |= std::uint64_t{1} << (I % 64))
          : 0),
     ...);
  }
  (std::make_index_sequence<N>{});
  return mask;
}

// The index of the first required field not met, or N.
template <class Form, std::size_t N>
std::size_t first_missing(const Seen<N>& seen) noexcept {
  static constexpr auto mask = required_mask<Form>();
  for (std::size_t w = 0; w < mask.size(); ++w) {
    // Leaves the bits that are required but not met; the lowest one is the first in declared
    // order. With fields 0, 2 and 5 required (37) and 0 and 5 met (33), 4 remains, and its two
    // trailing zeros give field 2.
    const std::uint64_t m = mask[w] & ~seen.words[w];
    if (m != 0) return w * 64 + static_cast<std::size_t>(std::countr_zero(m));
  }
  return N;
}

// The field indices of a form in ascending byte order of their keys.
template <std::size_t N>
constexpr std::array<std::uint16_t, N> sorted_key_order(const std::array<std::string_view, N>& keys) {
  // Holds positions, not keys: for the keys `b`, `c`, `a` the result is 2, 0, 1. The 16-bit
  // entries limit a form to 65536 fields.
  std::array<std::uint16_t, N> order{};
  for (std::size_t i = 0; i < N; ++i) order[i] = static_cast<std::uint16_t>(i);
  for (std::size_t i = 1; i < N; ++i) {  // insertion sort: constexpr and tiny
    const std::uint16_t x = order[i];
    std::size_t j = i;
    while (j > 0 && keys[x] < keys[order[j - 1]]) {
      order[j] = order[j - 1];
      --j;
    }
    order[j] = x;
  }
  return order;
}

// The index of `key` among the form's keys, or N. Keys usually come in
// declared order, so the one after the previous key is tried first; then a
// binary search over the sorted keys (a value tree gives keys in byte order).
template <class FA>
inline std::size_t match_key(std::string_view key, std::size_t hint) noexcept {
  constexpr auto& keys = FA::get().keys;
  constexpr std::size_t N = std::tuple_size_v<std::remove_cvref_t<decltype(keys)>>;
  // The hint is a guess and cannot cause a wrong match, since the key is still compared. After the
  // last field it equals `N`, hence the range test before the access.
  if (hint < N && keys[hint] == key) return hint;
  // Up to eight keys are compared one after the other; larger forms pay for a sorted table made at
  // compile time.
  if constexpr (N <= 8) {
    for (std::size_t i = 0; i < N; ++i) {
      if (keys[i] == key) return i;
    }
    return N;
  } else {
    static constexpr auto order = sorted_key_order(keys);
    // Equal keys end up next to each other once sorted, so comparing neighbours finds every
    // repeat. A repeated key stops the build.
    static_assert(
        [] {
          for (std::size_t i = 1; i < N; ++i) {
            if (keys[order[i]] == keys[order[i - 1]]) return false;
          }
          return true;
        }(),
        "a record form names a key twice");
    // Searches the half-open range from `lo` to `hi`. A hit returns `order[mid]`, the declared
    // index, because the callers' tables and bits are numbered that way; `mid` itself is just the
    // sorted position.
    std::size_t lo = 0;
    std::size_t hi = N;
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      const int c = keys[order[mid]].compare(key);
      if (c == 0) return order[mid];
      if (c < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return N;
  }
}

// Forward declarations of the per-type readers and writers.
template <class T>
bool read_text(TextReader& r, T& out);
template <class T>
bool read_tree(TreeReader& r, const Value& v, T& out);
template <class T>
void write_text(std::string& out, const T& value, int level, Layout layout);
template <class T>
Value to_tree(const T& value);

// ---------------------------------------------------------------------------
// Writers' layout helpers.

inline void newline_indent(std::string& out, int level) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}
// Before a member or element: "," unless first; indented adds a line break
// and the indentation of `level` (the level inside the container).
inline void before_item(std::string& out, bool first, int level, Layout layout) {
  if (!first) out.push_back(',');
  if (layout == Layout::indented) newline_indent(out, level);
}
// The key is escaped like any string, because map keys are free text and may hold quotes or
// control characters.
inline void write_key(std::string& out, std::string_view key, Layout layout) {
  out.push_back('"');
  append_escaped(out, key);
  out.push_back('"');
  if (layout == Layout::indented) {
    out.append(": ");
  } else {
    out.push_back(':');
  }
}
// `level` is the container's own level, one less than that of its items, so the bracket lines up
// with the line that opened it. An empty container gets no line break and stays `{}` or `[]`.
inline void close_container(std::string& out, char close, bool had_items, int level, Layout layout) {
  if (had_items && layout == Layout::indented) newline_indent(out, level);
  out.push_back(close);
}

// ---------------------------------------------------------------------------
// Records: text reader.

template <class FA, std::size_t I, class T>
bool read_field_text(TextReader& r, T& out) {
  constexpr auto& f = std::get<I>(FA::get().fields);
  return read_text(r, out.*(f.member));
}

// Turns a field index known only at run time into a call with a fixed `I`: entry `i` reads field
// `i`. The order must therefore be that of the form's keys.
template <class FA, class T, std::size_t... I>
constexpr auto field_text_table(std::index_sequence<I...>) {
  using Fn = bool (*)(TextReader&, T&);
  return std::array<Fn, sizeof...(I)>{&read_field_text<FA, I, T>...};
}

// Called for every field in order, also after the array has ended, so that the absent ones can be
// judged. With `[7,8]` and three required fields, field 2 meets the bracket, sets `ended` and puts
// 2 into `missing`.
template <class FA, std::size_t I, class T>
bool read_array_field_text(TextReader& r, T& out, bool& ended, std::size_t& missing) {
  constexpr auto& form = FA::get();
  constexpr auto& f = std::get<I>(form.fields);
  using F = std::remove_cvref_t<decltype(f)>;
  if (!ended) {
    const int more = I == 0 ? r.array_first() : r.array_next();
    if (more < 0) return false;
    if (more == 1) return read_text(r, out.*(f.member));
    ended = true;
  }
  // Position is all that identifies an element, so an optional field counts as missing here
  // although an object may leave it out. A field of another presence keeps its value.
  if constexpr (F::presence == Presence::required || F::presence == Presence::optional) {
    if (missing == form.size) missing = I;
  }
  return true;
}

// Reads a record from an object or from an array of its fields in declared order. Fields that do
// not occur keep what `out` held before, so callers pass a freshly built record to get its
// defaults.
template <class FA, class T>
bool read_record_text(TextReader& r, T& out) {
  constexpr auto& form = FA::get();
  using Form = std::remove_cvref_t<decltype(form)>;
  constexpr std::size_t N = Form::size;
  const int c = r.peek();
  if (c == '{') {
    if (!r.enter()) return false;
    Seen<N> seen;
    int more = r.object_first();
    std::size_t hint = 0;
    while (more == 1) {
      std::string_view key;
      if (!r.string(key)) return false;
      const std::size_t idx = match_key<FA>(key, hint);
      if (idx == N) {
        // The key is used for the message before anything else is read, while its view is still
        // valid.
        if (form.unknown == Unknown::refuse) return r.fail_here(unknown_field_text(key, form.keys.data(), N));
        if (!r.colon() || !r.skip_value()) return false;
      } else {
        // A record refuses a repeated key even when both values agree, unlike maps and free
        // values, where the last one wins.
        if (seen.test(idx)) return r.fail_here(duplicate_field_text(key));
        seen.set(idx);
        if (!r.colon()) return false;
        static constexpr auto table = field_text_table<FA, T>(std::make_index_sequence<N>{});
        if (!table[idx](r, out)) return false;
        hint = idx + 1;
      }
      more = r.object_next();
    }
    if (more < 0) return false;
    // The missing-field test waits until the object is closed, because a required key may come
    // last. Its position therefore lies behind the closing brace.
    r.leave();
    const std::size_t missing = first_missing<Form>(seen);
    if (missing != N) return r.fail_here(missing_field_text(form.keys[missing]));
    return true;
  }
  if (c == '[') {
    if (!r.enter()) return false;
    bool ended = false;
    std::size_t missing = N;
    bool ok = true;
    if constexpr (N > 0) {
      ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
        // The fold runs from left to right and stops at the first failure, so elements are read in
        // declared order and the first error is kept.
        return (read_array_field_text<FA, I>(r, out, ended, missing) && ...);
      }
      (std::make_index_sequence<N>{});
    } else {
      // A record without fields accepts `[]` alone. For anything else `ended` stays false and
      // `struct_array_end` refuses the first element.
      const int more = r.array_first();
      if (more < 0) return false;
      ended = more == 0;
    }
    if (!ok) return false;
    // The fields ran out before the array did, so the closing bracket has not been consumed yet.
    // If a field already met it, a second look would read past the record.
    if (!ended && !r.struct_array_end()) return false;
    r.leave();
    if (missing != N)
      return r.fail_here(invalid_length_text(missing, record_length_text(form.kind, form.name, N)));
    return true;
  }
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  return r.invalid_type(expectation(form.kind, form.name));
}

// ---------------------------------------------------------------------------
// Records: tree reader. A record is read from the members of an object
// (skipping `skip`, the tag key of an enclosing variant) or from the elements
// of an array starting at `first`.

template <class FA, std::size_t I, class T>
bool read_field_tree(TreeReader& r, const Value& v, T& out) {
  constexpr auto& f = std::get<I>(FA::get().fields);
  return read_tree(r, v, out.*(f.member));
}

template <class FA, class T, std::size_t... I>
constexpr auto field_tree_table(std::index_sequence<I...>) {
  using Fn = bool (*)(TreeReader&, const Value&, T&);
  return std::array<Fn, sizeof...(I)>{&read_field_tree<FA, I, T>...};
}

// `skipping` is separate from `skip` because an empty string is a valid JSON key and cannot mean
// that nothing is skipped.
template <class FA, class T>
bool read_record_members(TreeReader& r, const Object& obj, T& out, std::string_view skip, bool skipping) {
  constexpr auto& form = FA::get();
  using Form = std::remove_cvref_t<decltype(form)>;
  constexpr std::size_t N = Form::size;
  Seen<N> seen;
  std::size_t hint = 0;
  for (const Member& m : obj) {
    // The tag belongs to the enclosing variant. Without this, a body that refuses unknown fields
    // would reject the tag.
    if (skipping && m.key == skip) continue;
    const std::size_t idx = match_key<FA>(m.key, hint);
    if (idx == N) {
      if (form.unknown == Unknown::refuse) return r.fail(unknown_field_text(m.key, form.keys.data(), N));
      continue;
    }
    // Buffered objects keep repeated keys, so the test is needed here as much as in the text
    // reader.
    if (seen.test(idx)) return r.fail(duplicate_field_text(m.key));
    seen.set(idx);
    static constexpr auto table = field_tree_table<FA, T>(std::make_index_sequence<N>{});
    if (!table[idx](r, m.value, out)) return false;
    hint = idx + 1;
  }
  const std::size_t missing = first_missing<Form>(seen);
  if (missing != N) return r.fail(missing_field_text(form.keys[missing]));
  return true;
}

// The same rule as in the text reader, but the element count is known beforehand, so no running
// state is needed.
template <class FA, std::size_t I, class T>
bool read_array_field_tree(TreeReader& r, const Value* elems, std::size_t count, T& out,
                           std::size_t& missing) {
  constexpr auto& form = FA::get();
  constexpr auto& f = std::get<I>(form.fields);
  using F = std::remove_cvref_t<decltype(f)>;
  if (I < count) return read_tree(r, elems[I], out.*(f.member));
  if constexpr (F::presence == Presence::required || F::presence == Presence::optional) {
    if (missing == form.size) missing = I;
  }
  return true;
}

template <class FA, class T>
bool read_record_elements(TreeReader& r, const Value* elems, std::size_t count, T& out) {
  constexpr auto& form = FA::get();
  using Form = std::remove_cvref_t<decltype(form)>;
  constexpr std::size_t N = Form::size;
  std::size_t missing = N;
  const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (read_array_field_tree<FA, I>(r, elems, count, out, missing) && ...);
  }
  (std::make_index_sequence<N>{});
  if (!ok) return false;
  // A missing field and a surplus element cannot occur together, since one needs fewer elements
  // than fields and the other needs more. Only surplus elements have a text that depends on
  // `buffer`.
  if (missing != N) return r.fail(invalid_length_text(missing, record_length_text(form.kind, form.name, N)));
  if (count > N) {
    return r.fail(r.buffer ? invalid_length_text(count, in_sequence_text(N))
                           : invalid_length_text(count, "fewer elements in array"));
  }
  return true;
}

template <class FA, class T>
bool read_record_tree(TreeReader& r, const Value& v, T& out) {
  constexpr auto& form = FA::get();
  if (v.is_object()) return read_record_members<FA>(r, v.as_object(), out, {}, false);
  if (v.is_array()) return read_record_elements<FA>(r, v.as_array().data(), v.as_array().size(), out);
  return r.fail(invalid_type_text(describe_value(v), expectation(form.kind, form.name)));
}

// ---------------------------------------------------------------------------
// Records: writers.

template <class F, class M>
bool omitted(const M& m) {
  if constexpr (F::omit == Omit::never) {
    return false;
  } else if constexpr (F::omit == Omit::when_absent) {
    return !m.has_value();
  } else if constexpr (F::omit == Omit::unless_true) {
    return !m;
  } else if constexpr (F::omit == Omit::when_default) {
    // Compares with the default of the member's type, such as 0 for an integer, not with an
    // initialiser the record may give that member. The type needs `==`.
    return m == M{};
  } else {
    // A free value is empty when it is null, `[]` or `{}`; 0, false and an empty string are still
    // written. Other types need an `empty()` method.
    if constexpr (std::is_same_v<M, Value>) {
      return m.is_null() || (m.is_array() && m.as_array().empty()) ||
             (m.is_object() && m.as_object().empty());
    } else {
      return m.empty();
    }
  }
}

// `first` says whether a comma is still unnecessary, and the returned value says whether that is
// still so. `write_tagged` passes false because the tag already stands in front; `write_record`
// uses the result to tell an empty object.
template <class FA, class T>
bool write_record_fields(std::string& out, const T& value, int level, Layout layout, bool first) {
  constexpr auto& form = FA::get();
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              using F = std::remove_cvref_t<decltype(f)>;
              const auto& m = value.*(f.member);
              if (omitted<F>(m)) return;
              before_item(out, first, level + 1, layout);
              write_key(out, f.key, layout);
              write_text(out, m, level + 1, layout);
              first = false;
            }(),
            ...);
      },
      form.fields);
  return first;
}

template <class FA, class T>
void write_record(std::string& out, const T& value, int level, Layout layout) {
  out.push_back('{');
  const bool first = write_record_fields<FA>(out, value, level, layout, true);
  close_container(out, '}', !first, level, layout);
}

// Fields come in declared order, which need not be byte order, so they go in through `set`, where
// the map branch of `to_tree` can append.
template <class FA, class T>
void record_to_object(Object& obj, const T& value) {
  constexpr auto& form = FA::get();
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              using F = std::remove_cvref_t<decltype(f)>;
              const auto& m = value.*(f.member);
              if (omitted<F>(m)) return;
              obj.set(std::string(f.key), to_tree(m));
            }(),
            ...);
      },
      form.fields);
}

// ---------------------------------------------------------------------------
// Enumerations.

template <class E>
bool code_index(std::string_view code, E& out) {
  constexpr auto& c = codes_of<E>();
  for (std::size_t i = 0; i < c.codes.size(); ++i) {
    if (c.codes[i] == code) {
      out = static_cast<E>(i);
      return true;
    }
  }
  return false;
}

// Accepts the code as a string or as the single key of an object whose value is null, so `"de"`
// and `{"de":null}` read alike.
template <class E>
bool read_enum_text(TextReader& r, E& out) {
  constexpr auto& c = codes_of<E>();
  const int ch = r.peek();
  if (ch == '"') {
    std::string_view code;
    if (!r.string(code)) return false;
    if (!code_index(code, out))
      return r.fail_here(unknown_variant_text(code, c.codes.data(), c.codes.size()));
    return true;
  }
  if (ch == '{') {
    if (!r.enter()) return false;
    const int k = r.peek();
    if (k != '"') {
      if (k < 0) return r.fail_peek("EOF while parsing a value");
      return r.invalid_type("variant identifier");
    }
    std::string_view code;
    if (!r.string(code)) return false;
    if (!code_index(code, out))
      return r.fail_here(unknown_variant_text(code, c.codes.data(), c.codes.size()));
    if (!r.colon()) return false;
    const int v = r.peek();
    if (v == 'n') {
      if (!r.literal("null")) return false;
    } else if (v < 0) {
      return r.fail_peek("EOF while parsing a value");
    } else {
      return r.invalid_type("unit");
    }
    // Only the closing brace may follow. `object_next` would be wrong here, as it would let a
    // second member through.
    const int e = r.peek();
    if (e == '}') {
      ++r.p;
      r.leave();
      return true;
    }
    return r.fail_peek(e < 0 ? "EOF while parsing an object" : "expected value");
  }
  if (ch < 0) return r.fail_peek("EOF while parsing a value");
  return r.fail_peek("expected value");
}

template <class E>
bool read_enum_tree(TreeReader& r, const Value& v, E& out) {
  constexpr auto& c = codes_of<E>();
  if (v.is_string()) {
    if (!code_index(v.as_string(), out)) {
      return r.fail(unknown_variant_text(v.as_string(), c.codes.data(), c.codes.size()));
    }
    return true;
  }
  if (v.is_object()) {
    const Object& o = v.as_object();
    // Both `{}` and an object with two members are refused, so `o[0]` exists below.
    if (o.size() != 1) return r.fail(invalid_value_text("map", "map with a single key"));
    const Member& m = o[0];
    if (!code_index(m.key, out)) return r.fail(unknown_variant_text(m.key, c.codes.data(), c.codes.size()));
    if (!m.value.is_null()) return r.fail(invalid_type_text(describe_value(m.value), "unit"));
    return true;
  }
  return r.fail(invalid_type_text(describe_value(v), "string or map"));
}

// A number beyond the list, which a cast can produce, gives an empty view instead of an access
// past the array. A negative one becomes a huge index and ends the same way.
template <class E>
std::string_view code_of(E e) {
  constexpr auto& c = codes_of<E>();
  const auto i = static_cast<std::size_t>(e);
  return i < c.codes.size() ? c.codes[i] : std::string_view{};
}

// ---------------------------------------------------------------------------
// Tagged variant records.

template <class T, class Alt, std::size_t K = 0>
constexpr std::size_t case_index() {
  constexpr auto& form = form_of<T>();
  using Form = std::remove_cvref_t<decltype(form)>;
  if constexpr (K >= Form::size) {
    static_assert(K < Form::size, "an alternative of the variant has no case in its tagged form");
    return K;
  } else if constexpr (std::is_same_v<typename std::tuple_element_t<K, decltype(Form::cases)>::alternative,
                                      Alt>) {
    return K;
  } else {
    return case_index<T, Alt, K + 1>();
  }
}

// The content comes from exactly one source: `obj` if it is not null, otherwise the `count`
// elements at `elems`.
template <class T, std::size_t K>
bool read_case_body(TreeReader& r, const Object* obj, std::string_view skip, bool skipping,
                    const Value* elems, std::size_t count, T& out) {
  constexpr auto& form = form_of<T>();
  using C = std::tuple_element_t<K, std::remove_cvref_t<decltype(form.cases)>>;
  using Alt = typename C::alternative;
  auto& var = variant_base(out);
  // Builds a fresh alternative, so nothing of an earlier value remains and absent fields have
  // their defaults. The alternative type must occur once in the variant.
  Alt& alt = var.template emplace<Alt>();
  if constexpr (C::kind == CaseKind::unit) {
    // A case without fields ignores the members of an object but refuses surplus array elements,
    // so `["x",1]` fails where an object with an extra key passes.
    if (obj == nullptr && count > 0) return r.fail(invalid_length_text(count, in_sequence_text(0)));
    return true;
  } else {
    using FA = std::conditional_t<C::kind == CaseKind::record, TopForm<Alt>, CaseBody<T, K>>;
    if (obj != nullptr) return read_record_members<FA>(r, *obj, alt, skip, skipping);
    return read_record_elements<FA>(r, elems, count, alt);
  }
}

template <class T, std::size_t... K>
constexpr auto case_table(std::index_sequence<K...>) {
  using Fn = bool (*)(TreeReader&, const Object*, std::string_view, bool, const Value*, std::size_t, T&);
  return std::array<Fn, sizeof...(K)>{&read_case_body<T, K>...};
}

template <class T>
bool read_case(TreeReader& r, std::size_t k, const Object* obj, std::string_view skip, bool skipping,
               const Value* elems, std::size_t count, T& out) {
  constexpr auto& form = form_of<T>();
  using Form = std::remove_cvref_t<decltype(form)>;
  static constexpr auto table = case_table<T>(std::make_index_sequence<Form::size>{});
  // The body of a variant is always buffered content.
  const bool was = r.buffer;
  r.buffer = true;
  const bool ok = table[k](r, obj, skip, skipping, elems, count, out);
  // The old mark comes back so that fields read after this variant are treated as before; a nested
  // variant inside buffered content correctly finds it set again.
  r.buffer = was;
  return ok;
}

template <std::size_t N>
std::size_t tag_index(const std::array<std::string_view, N>& tags, std::string_view tag) {
  for (std::size_t i = 0; i < N; ++i) {
    if (tags[i] == tag) return i;
  }
  return N;
}

template <class T>
bool read_tag_tree(TreeReader& r, const Value& v, std::size_t& k) {
  constexpr auto& form = form_of<T>();
  if (!v.is_string()) return r.fail(invalid_type_text(describe_value(v), "variant identifier"));
  k = tag_index(form.tags, v.as_string());
  if (k == form.tags.size())
    return r.fail(unknown_variant_text(v.as_string(), form.tags.data(), form.tags.size()));
  return true;
}

// The tag may stand anywhere in the object, so the members are searched first and the body is read
// in a second pass. The search goes on after a hit in order to find a repeated tag. In an array
// the tag is the first element and the body starts at the second.
template <class T>
bool read_tagged_tree(TreeReader& r, const Value& v, T& out) {
  constexpr auto& form = form_of<T>();
  if (v.is_object()) {
    const Object& obj = v.as_object();
    std::size_t k = form.tags.size();
    bool have = false;
    for (const Member& m : obj) {
      if (m.key != form.tag_key) continue;
      if (have) return r.fail(duplicate_field_text(form.tag_key));
      if (!read_tag_tree<T>(r, m.value, k)) return false;
      have = true;
    }
    if (!have) return r.fail(missing_field_text(form.tag_key));
    return read_case(r, k, &obj, form.tag_key, true, nullptr, 0, out);
  }
  if (v.is_array()) {
    const Array& a = v.as_array();
    if (a.empty()) return r.fail(missing_field_text(form.tag_key));
    std::size_t k = 0;
    if (!read_tag_tree<T>(r, a[0], k)) return false;
    return read_case(r, k, nullptr, {}, false, a.data() + 1, a.size() - 1, out);
  }
  return r.fail(invalid_type_text(describe_value(v), expectation("internally tagged enum", form.name)));
}

// The fields' types are unknown until the tag is met, and the tag may come last. So the other
// members are collected as values, and the body is read from them once the object is closed. With
// the tag key `kind`, `{"a":1,"kind":"x"}` first stores `a` and then reads it as a field of case
// `x`.
template <class T>
bool read_tagged_text(TextReader& r, T& out) {
  constexpr auto& form = form_of<T>();
  const int c = r.peek();
  // Writes into the same error string as the text reader, so a body's message needs no copying
  // between them.
  TreeReader tr{r.error, true};
  if (c == '{') {
    if (!r.enter()) return false;
    Value rest{Object{}};
    Object& obj = rest.as_object();
    std::size_t k = form.tags.size();
    bool have = false;
    int more = r.object_first();
    while (more == 1) {
      std::string_view key;
      if (!r.string(key)) return false;
      if (key == form.tag_key) {
        if (have) return r.fail_here(duplicate_field_text(form.tag_key));
        if (!r.colon()) return false;
        const int t = r.peek();
        if (t != '"') {
          if (t < 0) return r.fail_peek("EOF while parsing a value");
          return r.invalid_type("variant identifier");
        }
        std::string_view tag;
        if (!r.string(tag)) return false;
        k = tag_index(form.tags, tag);
        if (k == form.tags.size())
          return r.fail_here(unknown_variant_text(tag, form.tags.data(), form.tags.size()));
        have = true;
      } else {
        // Reading the value may reuse the scratch buffer the key points into, so the name is
        // copied first.
        std::string name(key);
        if (!r.colon()) return false;
        Value& slot = obj.push_back(std::move(name), Value{});
        // Order and repeats are kept so that the record reader can still refuse a repeated field;
        // sorted reading would silently keep the last one.
        if (!r.value(slot, true)) return false;
      }
      more = r.object_next();
    }
    if (more < 0) return false;
    r.leave();
    if (!have) return r.fail_here(missing_field_text(form.tag_key));
    // The tag never entered `obj`, so nothing has to be skipped. The tree reader knows no
    // positions; `fail_here` gives the message the point behind the closing brace, not that of the
    // faulty field.
    if (!read_case(tr, k, &obj, {}, false, nullptr, 0, out)) return r.fail_here(std::move(r.error));
    return true;
  }
  if (c == '[') {
    if (!r.enter()) return false;
    int more = r.array_first();
    if (more < 0) return false;
    if (more == 0) {
      r.leave();
      return r.fail_here(missing_field_text(form.tag_key));
    }
    const int t = r.peek();
    // `array_first` has already ruled out the end of the text, so this is a wrong type and not a
    // missing value.
    if (t != '"') return r.invalid_type("variant identifier");
    std::string_view tag;
    if (!r.string(tag)) return false;
    const std::size_t k = tag_index(form.tags, tag);
    if (k == form.tags.size())
      return r.fail_here(unknown_variant_text(tag, form.tags.data(), form.tags.size()));
    Array elems;
    // The first call looks for what follows the tag. For `["x"]` it meets the bracket at once and
    // the body gets no elements.
    while ((more = r.array_next()) == 1) {
      elems.emplace_back();
      if (!r.value(elems.back(), true)) return false;
    }
    if (more < 0) return false;
    r.leave();
    if (!read_case(tr, k, nullptr, {}, false, elems.data(), elems.size(), out)) {
      return r.fail_here(std::move(r.error));
    }
    return true;
  }
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  return r.invalid_type(expectation("internally tagged enum", form.name));
}

// The tag is written before the fields whatever its byte order, so the fields start with `first`
// false and the container is closed as one that has items.
template <class T>
void write_tagged(std::string& out, const T& value, int level, Layout layout) {
  constexpr auto& form = form_of<T>();
  std::visit(
      [&](const auto& alt) {
        using Alt = std::remove_cvref_t<decltype(alt)>;
        constexpr std::size_t K = case_index<T, Alt>();
        using C = std::tuple_element_t<K, std::remove_cvref_t<decltype(form.cases)>>;
        out.push_back('{');
        before_item(out, true, level + 1, layout);
        write_key(out, form.tag_key, layout);
        out.push_back('"');
        append_escaped(out, std::get<K>(form.cases).tag);
        out.push_back('"');
        if constexpr (C::kind == CaseKind::record) {
          write_record_fields<TopForm<Alt>>(out, alt, level, layout, false);
        } else if constexpr (C::kind == CaseKind::body) {
          write_record_fields<CaseBody<T, K>>(out, alt, level, layout, false);
        }
        close_container(out, '}', true, level, layout);
      },
      variant_base(value));
}

template <class T>
Value tagged_to_tree(const T& value) {
  constexpr auto& form = form_of<T>();
  return std::visit(
      [&](const auto& alt) {
        using Alt = std::remove_cvref_t<decltype(alt)>;
        constexpr std::size_t K = case_index<T, Alt>();
        using C = std::tuple_element_t<K, std::remove_cvref_t<decltype(form.cases)>>;
        Object obj;
        if constexpr (C::kind == CaseKind::record) {
          record_to_object<TopForm<Alt>>(obj, alt);
        } else if constexpr (C::kind == CaseKind::body) {
          record_to_object<CaseBody<T, K>>(obj, alt);
        }
        // Set for each kind of case, so a case without fields becomes an object that holds the tag
        // alone.
        obj.set(std::string(form.tag_key), Value(std::string(std::get<K>(form.cases).tag)));
        return Value(std::move(obj));
      },
      variant_base(value));
}

// ---------------------------------------------------------------------------
// Numbers.

template <class I>
bool integer_from_number(const Number& n, I& out, std::string& message) {
  constexpr std::string_view name = integer_name<I>();
  switch (n.kind) {
    case Number::Kind::unsigned_integer:
      // The limit is compared as an unsigned 64-bit number, which holds the maximum of every
      // accepted type. For i8 it is 127, so 200 is refused.
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
        message = invalid_value_text(describe_unsigned(n.u), name);
        return false;
      }
      out = static_cast<I>(n.u);
      return true;
    case Number::Kind::negative_integer:
      if constexpr (std::is_unsigned_v<I>) {
        message = invalid_value_text(describe_signed(n.i), name);
        return false;
      } else {
        // For i8 the limit is -128: that value passes and -129 is refused.
        if (n.i < static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
          message = invalid_value_text(describe_signed(n.i), name);
          return false;
        }
        out = static_cast<I>(n.i);
        return true;
      }
    case Number::Kind::floating:
      // An integer too long for 64 bits is still called an integer, out of range and quoted digit
      // by digit. A true floating-point token is a wrong type, even if its value is whole.
      if (n.big) {
        std::string found = "integer `";
        found.append(n.begin, n.end).push_back('`');
        message = invalid_value_text(found, name);
      } else {
        message = invalid_type_text(describe_float(n.d), name);
      }
      return false;
  }
  return false;
}

template <class I>
bool read_integer_text(TextReader& r, I& out) {
  const int c = r.peek();
  if (c == '-' || (c >= '0' && c <= '9')) {
    Number n;
    if (!r.number(n)) return false;
    std::string message;
    // The whole number has been consumed, so the position lies behind its last digit.
    if (!integer_from_number(n, out, message)) return r.fail_here(std::move(message));
    return true;
  }
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  return r.invalid_type(integer_name<I>());
}

template <class I>
bool read_integer_tree(TreeReader& r, const Value& v, I& out) {
  constexpr std::string_view name = integer_name<I>();
  if (v.kind() == Value::Kind::unsigned_integer) {
    if (v.as_unsigned() > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
      return r.fail(invalid_value_text(describe_unsigned(v.as_unsigned()), name));
    }
    out = static_cast<I>(v.as_unsigned());
    return true;
  }
  if (v.kind() == Value::Kind::negative_integer) {
    if constexpr (std::is_unsigned_v<I>) {
      return r.fail(invalid_value_text(describe_signed(v.as_negative()), name));
    } else {
      if (v.as_negative() < static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
        return r.fail(invalid_value_text(describe_signed(v.as_negative()), name));
      }
      out = static_cast<I>(v.as_negative());
      return true;
    }
  }
  // Reached by floating-point values as well as by strings, lists and the like; none of them is
  // converted.
  return r.fail(invalid_type_text(describe_value(v), name));
}

inline void write_integer(std::string& out, auto i) {
  // The longest 64-bit numbers take 20 characters, such as -9223372036854775808, so the conversion
  // cannot run out of room. No terminator is written; `res.ptr` marks the end.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, res.ptr);
}

// ---------------------------------------------------------------------------
// The per-type dispatch.

template <class T>
bool read_text(TextReader& r, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    const int c = r.peek();
    if (c == '"') {
      std::string_view s;
      if (!r.string(s)) return false;
      // Copies the bytes, since the view may point into the scratch buffer that the next string
      // reuses.
      out.assign(s.data(), s.size());
      return true;
    }
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    return r.invalid_type("a string");
  } else if constexpr (std::is_same_v<T, bool>) {
    const int c = r.peek();
    if (c == 't') {
      if (!r.literal("true")) return false;
      out = true;
      return true;
    }
    if (c == 'f') {
      if (!r.literal("false")) return false;
      out = false;
      return true;
    }
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    return r.invalid_type("a boolean");
  } else if constexpr (is_json_integer<T>) {
    return read_integer_text(r, out);
  } else if constexpr (std::is_floating_point_v<T>) {
    const int c = r.peek();
    if (c == '-' || (c >= '0' && c <= '9')) {
      Number n;
      if (!r.number(n)) return false;
      // A floating-point target takes integers as well, so 5 reads as 5.0. Integers beyond the
      // precision of the type are rounded, not refused.
      switch (n.kind) {
        case Number::Kind::unsigned_integer:
          out = static_cast<T>(n.u);
          break;
        case Number::Kind::negative_integer:
          out = static_cast<T>(n.i);
          break;
        case Number::Kind::floating:
          out = static_cast<T>(n.d);
          break;
      }
      return true;
    }
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    return r.invalid_type("f64");
  } else if constexpr (std::is_same_v<T, Value>) {
    // Outside a variant's buffer a free value is sorted at once, so it needs no later repair like
    // that in `read_tree`.
    return r.value(out, false);
  } else if constexpr (is_optional<T>::value) {
    // The letter alone decides: a word such as `nope` goes to `literal` and fails there, and never
    // reaches the inner type.
    if (r.peek() == 'n') {
      if (!r.literal("null")) return false;
      out.reset();
      return true;
    }
    if (!out.has_value()) out.emplace();
    return read_text(r, *out);
  } else if constexpr (is_vector<T>::value) {
    const int c = r.peek();
    if (c == '[') {
      if (!r.enter()) return false;
      out.clear();
      int more = r.array_first();
      while (more == 1) {
        // The element is built inside the vector and filled in place. If it fails, the half-read
        // element stays in `out`, which the caller must then discard.
        out.emplace_back();
        if (!read_text(r, out.back())) return false;
        more = r.array_next();
      }
      if (more < 0) return false;
      r.leave();
      return true;
    }
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    return r.invalid_type("a sequence");
  } else if constexpr (is_string_map<T>::value) {
    const int c = r.peek();
    if (c == '{') {
      if (!r.enter()) return false;
      out.clear();
      int more = r.object_first();
      while (more == 1) {
        std::string_view k;
        if (!r.string(k)) return false;
        // The view may not survive reading the value, so the key is copied before that.
        std::string key(k);
        if (!r.colon()) return false;
        typename T::mapped_type item{};
        if (!read_text(r, item)) return false;
        // The last of repeated keys wins, as in a value tree.
        out.insert_or_assign(std::move(key), std::move(item));
        more = r.object_next();
      }
      if (more < 0) return false;
      r.leave();
      return true;
    }
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    return r.invalid_type("a map");
  } else if constexpr (is_record<T>) {
    return read_record_text<TopForm<T>>(r, out);
  } else if constexpr (is_tagged<T>) {
    return read_tagged_text(r, out);
  } else if constexpr (is_enumeration<T>) {
    return read_enum_text(r, out);
  } else {
    // The condition depends on `T`, so it fails only when an undeclared type is really used, not
    // when the template is parsed.
    static_assert(sizeof(T) == 0, "this type has no JSON form: declare json_form or json_codes for it");
    return false;
  }
}

template <class T>
bool read_tree(TreeReader& r, const Value& v, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return r.fail(invalid_type_text(describe_value(v), "a string"));
    out = v.as_string();
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_bool()) return r.fail(invalid_type_text(describe_value(v), "a boolean"));
    out = v.as_bool();
    return true;
  } else if constexpr (is_json_integer<T>) {
    return read_integer_tree(r, v, out);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!v.is_number()) return r.fail(invalid_type_text(describe_value(v), "f64"));
    out = static_cast<T>(v.as_double());
    return true;
  } else if constexpr (std::is_same_v<T, Value>) {
    out = v;
    if (r.buffer) {
      // Buffered content keeps document order; a free value is a tree.
      struct Fix {
        // Each object is normalised before its members are visited, so the loop never holds a
        // reference while members are being reordered.
        static void run(Value& x) {
          if (x.is_object()) {
            x.as_object().normalize();
            for (Member& m : x.as_object()) run(m.value);
          } else if (x.is_array()) {
            for (Value& e : x.as_array()) run(e);
          }
        }
      };
      Fix::run(out);
    }
    return true;
  } else if constexpr (is_optional<T>::value) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    if (!out.has_value()) out.emplace();
    return read_tree(r, v, *out);
  } else if constexpr (is_vector<T>::value) {
    if (!v.is_array()) return r.fail(invalid_type_text(describe_value(v), "a sequence"));
    const Array& a = v.as_array();
    out.clear();
    // The number of elements is known here, so the vector grows once; the text reader learns it
    // only at the closing bracket.
    out.reserve(a.size());
    for (const Value& e : a) {
      out.emplace_back();
      if (!read_tree(r, e, out.back())) return false;
    }
    return true;
  } else if constexpr (is_string_map<T>::value) {
    if (!v.is_object()) return r.fail(invalid_type_text(describe_value(v), "a map"));
    out.clear();
    for (const Member& m : v.as_object()) {
      typename T::mapped_type item{};
      if (!read_tree(r, m.value, item)) return false;
      // Buffered objects may still hold a key twice; the later one replaces the earlier, which
      // matches the text reader.
      out.insert_or_assign(m.key, std::move(item));
    }
    return true;
  } else if constexpr (is_record<T>) {
    return read_record_tree<TopForm<T>>(r, v, out);
  } else if constexpr (is_tagged<T>) {
    return read_tagged_tree(r, v, out);
  } else if constexpr (is_enumeration<T>) {
    return read_enum_tree(r, v, out);
  } else {
    static_assert(sizeof(T) == 0, "this type has no JSON form: declare json_form or json_codes for it");
    return false;
  }
}

template <class T>
void write_text(std::string& out, const T& value, int level, Layout layout) {
  // A string_view can be written but has no branch in the readers, because nothing would own the
  // bytes read.
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    out.push_back('"');
    append_escaped(out, value);
    out.push_back('"');
  } else if constexpr (std::is_same_v<T, bool>) {
    out.append(value ? "true" : "false");
  } else if constexpr (is_json_integer<T>) {
    write_integer(out, value);
  } else if constexpr (std::is_floating_point_v<T>) {
    append_double(out, static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, Value>) {
    // The last argument asks for sorted keys, so the text does not depend on the order in which
    // the value's objects hold them.
    write_value_at(out, value, level, layout, true);
  } else if constexpr (is_optional<T>::value) {
    if (value.has_value()) {
      write_text(out, *value, level, layout);
    } else {
      // Reached for list elements, map values and fields that are never omitted; a field dropped
      // when absent is filtered out earlier by `omitted`.
      out.append("null");
    }
  } else if constexpr (is_vector<T>::value) {
    out.push_back('[');
    bool first = true;
    for (const auto& e : value) {
      before_item(out, first, level + 1, layout);
      write_text(out, e, level + 1, layout);
      first = false;
    }
    close_container(out, ']', !first, level, layout);
  } else if constexpr (is_string_map<T>::value) {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, v] : value) {
      before_item(out, first, level + 1, layout);
      write_key(out, k, layout);
      write_text(out, v, level + 1, layout);
      first = false;
    }
    close_container(out, '}', !first, level, layout);
  } else if constexpr (is_record<T>) {
    write_record<TopForm<T>>(out, value, level, layout);
  } else if constexpr (is_tagged<T>) {
    write_tagged(out, value, level, layout);
  } else if constexpr (is_enumeration<T>) {
    out.push_back('"');
    append_escaped(out, code_of(value));
    out.push_back('"');
  } else {
    static_assert(sizeof(T) == 0, "this type has no JSON form: declare json_form or json_codes for it");
  }
}

template <class T>
Value to_tree(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return Value(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return Value(value);
  } else if constexpr (is_json_integer<T>) {
    return Value(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return Value(static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, Value>) {
    return value;
  } else if constexpr (is_optional<T>::value) {
    // An absent value becomes null, the same choice `write_text` makes.
    return value.has_value() ? to_tree(*value) : Value();
  } else if constexpr (is_vector<T>::value) {
    Array a;
    a.reserve(value.size());
    for (const auto& e : value) a.push_back(to_tree(e));
    return Value(std::move(a));
  } else if constexpr (is_string_map<T>::value) {
    Object o;
    o.reserve(value.size());
    for (const auto& [k, v] : value) o.push_back(k, to_tree(v));  // std::map iterates in byte order
    return Value(std::move(o));
  } else if constexpr (is_record<T>) {
    Object o;
    record_to_object<TopForm<T>>(o, value);
    return Value(std::move(o));
  } else if constexpr (is_tagged<T>) {
    return tagged_to_tree(value);
  } else if constexpr (is_enumeration<T>) {
    return Value(std::string(code_of(value)));
  } else {
    static_assert(sizeof(T) == 0, "this type has no JSON form: declare json_form or json_codes for it");
    return Value();
  }
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Entry points without Result (json.hpp builds on these).

// Reads a T from JSON text; on failure `error` holds the text with its position.
template <class T>
bool read_json_to(std::string_view text, T& out, std::string& error) {
  detail::TextReader r(text, error);
  // `finish` runs only after a successful read, so it cannot overwrite an earlier error. Both
  // kinds of failure meet below, where the position is added exactly once.
  if (detail::read_text(r, out) && r.finish()) return true;
  r.append_position();
  return false;
}

// Reads a T from a value tree; on failure `error` holds the text.
template <class T>
bool read_value_to(const Value& value, T& out, std::string& error) {
  // Starts outside buffered content; `read_case` sets the mark while it reads a variant's body.
  // The text has no position, as a tree keeps none.
  detail::TreeReader r{error, false};
  return detail::read_tree(r, value, out);
}

// Appends the JSON text of `value`.
template <class T>
void append_json(std::string& out, const T& value, Layout layout = Layout::compact) {
  // Starts at level 0 and keeps what `out` already holds, so a caller can build a larger text
  // around the value.
  detail::write_text(out, value, 0, layout);
}

template <class T>
Value to_value_tree(const T& value) {
  return detail::to_tree(value);
}

}  // namespace moraven::records
