#pragma once
// The catalog documents compiled into the program (generated at build time
// from catalogs/*.json), as (code, document) pairs.

#include <span>
#include <string_view>
#include <utility>

namespace moraven::i18n {

std::span<const std::pair<std::string_view, std::string_view>> catalog_documents();

}  // namespace moraven::i18n
