/*
 * Looks up asset categories in a fixed table, numbers months from date texts, and builds the
 * titles and issues of asset receipts. The two settlement functions look settlements up by receipt
 * id, and asset_advance_issue hands what it finds to asset_issue, which takes the title from
 * asset_title. Nothing is kept between calls: the results depend on the arguments and the table,
 * and on the texts that issue_texts returns.
 */
#include "accounting/depreciation_assets.hpp"

#include <array>

#include "accounting/readiness_issue.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::accounting {

namespace {

// clang-format off
constexpr std::array<AssetCategory, 7> asset_categories = {{
    {"Anlage: Computer & Peripherie", "130", "B\xc3\xbc" "roausstattung", true, false},
    {"Anlage: Software", "131", "Immaterielle Wirtschaftsg\xc3\xbc" "ter", true, true},
    {"Anlage: B\xc3\xbc" "rom\xc3\xb6" "bel", "130", "B\xc3\xbc" "roausstattung", false, true},
    {"Anlage: Pkw", "130", "Kfz", false, true},
    {"Anlage: Telefon & Mobilger\xc3\xa4" "te", "130", "B\xc3\xbc" "roausstattung", false, true},
    {"Anlage: Sonstige Ausstattung", "130", "Andere", false, true},
    {"Anlage: Immaterielle Wirtschaftsg\xc3\xbc" "ter", "131", "Immaterielle Wirtschaftsg\xc3\xbc" "ter", false, false},
}};
// clang-format on

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Does no check of its own, so callers run all_digits first. They pass at most four digits, which
// cannot overflow.
std::int64_t digits_value(std::string_view digits) {
  std::int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

bool all_digits(std::string_view text) {
  for (char c : text)
    if (!is_digit(c)) return false;
  return true;
}

// The sign is cut off before the digit check and put back at the end: "-001-12-01" is cut to
// "-001", read as 1 and returned as -1.
std::int64_t year_of(std::string_view date) {
  if (date.size() < 4) return 0;
  std::string_view year = date.substr(0, 4);
  bool negative = year.front() == '-';
  if (negative || year.front() == '+') year.remove_prefix(1);
  if (!all_digits(year)) return 0;
  return negative ? -digits_value(year) : digits_value(year);
}

std::int64_t month_of(std::string_view date) {
  // Seven characters are the least that hold both month digits at positions 5 and 6. In
  // "2025-3-01" those positions hold "3-", which is no number and gives 0.
  if (date.size() < 7) return 0;
  std::string_view month = date.substr(5, 2);
  return all_digits(month) ? digits_value(month) : 0;
}

}  // namespace

std::optional<AssetCategory> asset_group_of_category(std::string_view category) {
  // The whole text must match. The returned copy stays valid because its views point to string
  // literals.
  for (const AssetCategory& row : asset_categories)
    if (row.category == category) return row;
  return std::nullopt;
}

std::string asset_title(const records::Receipt& receipt) {
  std::string_view notes = receipt.notes;
  // Without a line break, find returns npos and substr takes the whole notes.
  std::string_view first_line = notes.substr(0, notes.find('\n'));
  std::string title;
  for (std::string_view part :
       {std::string_view(receipt.vendor), std::string_view(receipt.invoiceNumber), first_line}) {
    // Trimming comes before the empty test, so a part made of blanks adds neither text nor a
    // separator.
    part = tax::trim_white_space(part);
    if (part.empty()) continue;
    if (!title.empty()) title += " \xc2\xb7 ";
    title += part;
  }
  return title;
}

// Subtracting two indexes gives the months between them: 2025-03 is 24302 and 2024-03 is 24290, so
// 12. A bare "2025" gives 24299, the same number as December 2024.
std::int64_t month_index(std::string_view date) { return year_of(date) * 12 + month_of(date) - 1; }

AssetIssue asset_issue(std::string_view code, std::string_view message_key, const records::Receipt& receipt) {
  IssueTexts texts = issue_texts(message_key);
  return AssetIssue{receipt.id, asset_title(receipt), std::string(code), std::move(texts.message),
                    std::move(texts.messageDe)};
}

std::optional<AssetIssue> asset_advance_issue(const records::Receipt& receipt,
                                              const settlements::SettlementState& state) {
  if (!receipt.asset) return std::nullopt;
  auto found = state.settlements.find(receipt.id);
  if (found == state.settlements.end() || found->second.advances.empty()) return std::nullopt;
  return asset_issue("asset-advance", "core-accounting.assetAdvance", receipt);
}

std::set<std::string> asset_financing_entry_ids(const settlements::SettlementState& state,
                                                std::span<const tax::SettledReceipt> rows) {
  // A receipt paid in instalments has several rows; the set keeps its id once, so its settlement
  // is read once.
  std::set<std::string> asset_receipts;
  for (const tax::SettledReceipt& row : rows)
    if (row.receipt.asset) asset_receipts.insert(row.receipt.id);
  std::set<std::string> ids;
  for (const std::string& receipt_id : asset_receipts) {
    auto found = state.settlements.find(receipt_id);
    if (found == state.settlements.end()) continue;
    for (const records::Entry& entry : found->second.entries) ids.insert(entry.id);
  }
  return ids;
}

}  // namespace moraven::accounting
