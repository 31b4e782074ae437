#pragma once
// The loaded message catalogs: one map per language, each filled once on the
// first lookup in that language and kept for the life of the process.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "i18n/language.hpp"

namespace moraven::i18n {

// A plural entry: the forms it carries; absent members are forms it lacks.
struct PluralText {
  std::optional<std::string> one, few, many, other;
  bool empty() const { return !one && !few && !many && !other; }
};

// One catalog entry: a plain text or a plural entry.
using Message = std::variant<std::string, PluralText>;

struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

using CatalogMap = std::unordered_map<std::string, Message, KeyHash, std::equal_to<>>;

// An entry with its full key, in the order the document lists it.
struct CatalogEntry {
  std::string key;
  Message message;
};

// Reads a catalog document: an object of namespaces, each an object of names
// to entries. The entries come back with full keys ("namespace.name") in
// document order.
Result<std::vector<CatalogEntry>> parse_catalog(std::string_view document);

// The embedded document of a language, found by its code; empty when the
// program carries none for it.
std::string_view embedded_catalog(Language language);

// The loaded catalog of a language (loaded on first use; a document that does
// not read stops the process, since the catalogs are fixed at build time).
const CatalogMap& catalog(Language language);

}  // namespace moraven::i18n
