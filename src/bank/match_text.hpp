#pragma once
// The text side of matching bank lines to receipts: texts folded for
// comparison, a line's purpose cut into pieces, and the two tests whether a
// line names an invoice number or a business partner.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "tax/dates.hpp"

namespace moraven::bank {

struct MatchLine {
  std::string date;
  std::string counterparty;
  std::string purpose;
  std::int64_t amountCents = 0;
};

struct LineView {
  std::string text;                     // the purpose's pieces, folded, without separators
  std::set<std::size_t> wordStarts;     // byte offsets in `text` where a piece begins
  std::set<std::string> tokens;         // the non-empty folded pieces
  std::string counterparty;             // folded as a whole
  tax::Date date;                       // 1970-01-01 when the line's date does not read
  const MatchLine* line = nullptr;
};

// Lower case, umlauts and ß spelt out, only letters and digits kept.
std::string normalize_for_matching(std::string_view text);

LineView tokenize_for_matching(const MatchLine& line);

// Whether the line names the (folded) reference, an invoice number.
bool mentions_reference(const LineView& view, std::string_view reference);

// Whether the (folded) name is the counterparty's or stands in the purpose.
bool name_matches_text(const LineView& view, std::string_view name);

}  // namespace moraven::bank
