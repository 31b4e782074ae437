#pragma once
// Helpers shared by the record-form tests: read from text or from a parsed
// tree, and check the exact text a refusal gives.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "records/json.hpp"

namespace moraven::records::testing {

// The refusal text of reading `json` as T through the value reader (no position).
template <class T>
std::string value_refusal(std::string_view json) {
  Result<Value> tree = parse_json(json);
  if (!tree) return "unparsable: " + tree.error();
  Result<T> read = read_value<T>(*tree);
  if (read) return "read";
  return read.error();
}

// The refusal text of reading `json` as T through the text reader (with position).
template <class T>
std::string text_refusal(std::string_view json) {
  Result<T> read = read_json<T>(json);
  if (read) return "read";
  return read.error();
}

// Reads `json` as text, writes it back and returns the written text; the
// refusal text when it does not read.
template <class T>
std::string rewrite(std::string_view json) {
  Result<T> read = read_json<T>(json);
  if (!read) return "refused: " + read.error();
  return write_json(*read);
}

// Reads `json` through the value reader and writes it back.
template <class T>
std::string rewrite_value(std::string_view json) {
  Result<Value> tree = parse_json(json);
  if (!tree) return "unparsable: " + tree.error();
  Result<T> read = read_value<T>(*tree);
  if (!read) return "refused: " + read.error();
  return write_json(*read);
}

struct Refusal {
  std::string_view json;
  std::string_view text;
};

}  // namespace moraven::records::testing
