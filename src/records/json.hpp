#pragma once
// The program's one JSON engine: the strict text reader (errors with
// positions), the value reader (the same errors without position), the
// writers (compact and indented, declared key order for records, ascending
// byte order for value trees) and the value tree.
//
// Every record declares its form once (json_form.hpp); these functions read
// and write it. Texts of failures are those of the record conventions, e.g.
//   "missing field `year` at line 1 column 42"            (read_json)
//   "unknown variant `DE`, expected one of `de`, `en`, …" (read_value)
//   "invalid args `account` for command `save_bank_account`: missing field `name`"
//
// Types that read and write without a declaration: bool, std::string, the
// integer types (8 to 64 bits; the short names i8…i64, u8…u64 appear in the
// messages), double ("f64"), Value (any JSON), std::optional<T> (null is
// absent), std::vector<T> (a JSON array), std::map<std::string, T> (a JSON
// object, written in ascending byte order of its keys).

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/json_codec.hpp"
#include "records/json_form.hpp"
#include "records/json_value.hpp"

namespace moraven::records {

// --- Reading.

// Reads a T from JSON text. Only white space may follow the value.
template <class T>
[[nodiscard]] Result<T> read_json(std::string_view text) {
  T out{};
  std::string error;
  if (!read_json_to(text, out, error)) return fail(std::move(error));
  return out;
}

// Reads a T from a parsed value tree (command arguments, vault events).
template <class T>
[[nodiscard]] Result<T> read_value(const Value& value) {
  T out{};
  std::string error;
  if (!read_value_to(value, out, error)) return fail(std::move(error));
  return out;
}

// Parses JSON text into a value tree: objects in ascending byte order of their
// keys, each key once (the last occurrence wins), depth at most 128.
[[nodiscard]] inline Result<Value> parse_json(std::string_view text) {
  Value out;
  std::string error;
  if (!parse_json_to(text, out, error)) return fail(std::move(error));
  return out;
}

// --- Command arguments (the dispatcher's argument readers).

// "command {command} missing required key {key}"
[[nodiscard]] std::string missing_key_text(std::string_view command, std::string_view key);
// "invalid args `{key}` for command `{command}`: {reason}"
[[nodiscard]] std::string invalid_args_text(std::string_view command, std::string_view key,
                                            std::string_view reason);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
[[nodiscard]] std::string bytes_payload_text(std::string_view command, std::string_view key);

// Reads the required argument `key` of `args` (the call's argument object).
// A missing member, or `args` not being an object, fails with the invalid-args
// text around the missing-key text; a value that does not read fails with the
// invalid-args text around the reader's text.
template <class T>
[[nodiscard]] Result<T> read_argument(const Value& args, std::string_view command, std::string_view key) {
  const Value* v = args.find(key);
  if (v == nullptr) return fail(invalid_args_text(command, key, missing_key_text(command, key)));
  T out{};
  std::string error;
  if (!read_value_to(*v, out, error)) return fail(invalid_args_text(command, key, error));
  return out;
}

// Reads an argument the command may go without: absent or null is nothing.
template <class T>
[[nodiscard]] Result<std::optional<T>> read_optional_argument(const Value& args, std::string_view command,
                                                              std::string_view key) {
  const Value* v = args.find(key);
  if (v == nullptr || v->is_null()) return std::optional<T>{};
  T out{};
  std::string error;
  if (!read_value_to(*v, out, error)) return fail(invalid_args_text(command, key, error));
  return std::optional<T>{std::move(out)};
}

// --- Writing. Writers never fail.

// The JSON text of `value`: records in declared key order, maps in ascending
// byte order, the conventions' number forms and escapes.
template <class T>
[[nodiscard]] std::string write_json(const T& value, Layout layout = Layout::compact) {
  std::string out;
  out.reserve(128);
  append_json(out, value, layout);
  return out;
}

// The value tree of `value`: every object in ascending byte order of its keys,
// the same omission rules as the text writers.
template <class T>
[[nodiscard]] Value to_value(const T& value) {
  return to_value_tree(value);
}

// The text of `value` written through its value tree: keys in ascending byte order.
template <class T>
[[nodiscard]] std::string write_json_sorted(const T& value, Layout layout = Layout::compact) {
  std::string out;
  out.reserve(128);
  append_value_sorted(out, to_value_tree(value), layout);
  return out;
}

[[nodiscard]] inline std::string write_value(const Value& value, Layout layout = Layout::compact) {
  std::string out;
  out.reserve(128);
  append_value(out, value, layout);
  return out;
}

[[nodiscard]] inline std::string write_value_sorted(const Value& value, Layout layout = Layout::compact) {
  std::string out;
  out.reserve(128);
  append_value_sorted(out, value, layout);
  return out;
}

// --- Pieces of the conventions' texts, for callers that build their own messages.

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
[[nodiscard]] std::string expected_list(const std::string_view* names, std::size_t count);
// The shortest text that reads back to `d`, in the writers' form (100.0, 1e16, 1.5e-7).
[[nodiscard]] std::string format_double(double d);
// The text that messages show for a floating-point value (12.0, 0.00000015).
[[nodiscard]] std::string describe_double(double d);

}  // namespace moraven::records
