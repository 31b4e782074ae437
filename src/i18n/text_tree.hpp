#pragma once
// A small reader for the JSON documents this module carries or keeps: objects
// whose values are strings or further objects ("language.json", the message
// catalogs). Any other kind of value is refused.

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace moraven::i18n {

struct TextTree;
struct TextMember;
// A named member rather than a std::pair: a pair of an incomplete type is
// refused by clang with libstdc++.
using TextObject = std::vector<TextMember>;

struct TextTree {
  std::variant<std::string, TextObject> value;

  bool is_text() const { return std::holds_alternative<std::string>(value); }
  const std::string& text() const { return std::get<std::string>(value); }
  const TextObject& object() const { return std::get<TextObject>(value); }
};

struct TextMember {
  std::string key;
  TextTree tree;
};

// Reads one document; duplicate keys within an object are refused. Errors
// name the byte offset where reading stopped.
Result<TextTree> parse_text_tree(std::string_view document);

// Writes text as a JSON string literal (quotes included).
std::string json_quote(std::string_view text);

}  // namespace moraven::i18n
