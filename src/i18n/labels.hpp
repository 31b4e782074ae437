#pragma once
// Category and status labels are stored in German; these map them to the
// interface language and back for searching.

#include <string>
#include <string_view>
#include <vector>

#include "i18n/language.hpp"

namespace moraven::i18n {

// A stored German label (category, receipt status or payment status) in the
// language; an unknown label comes back unchanged.
std::string translate_stored_label(Language language, std::string_view label);

// The German labels of a group ("category.", "receiptStatus.",
// "paymentStatus.") whose text in the language contains `needle`, which the
// caller has lower-cased already. The order carries no meaning.
std::vector<std::string> labels_matching_search(Language language, std::string_view group,
                                                std::string_view needle);

// Full Unicode lower-casing of UTF-8 text.
std::string lower_case(std::string_view text);

}  // namespace moraven::i18n
