/*
 * Comparisons that go through their keys from the most to the least important and return at the
 * first difference. Elements equal in all keys compare false both ways, which std::stable_sort
 * needs to keep their order. status_rank and code_value turn events and codes into plain numbers
 * for this.
 */
#include "tax/orderings.hpp"

#include <limits>

#include "i18n/labels.hpp"

namespace moraven::tax {

namespace {

// Lower ranks come first, and several kinds may share one. Kind 1 tests for a nonzero flag,
// whereas kind 3 accepts only the value 1.
int status_rank(const StatusEvent& event) {
  switch (event.kind) {
    case 0:
    case 2:
      return 1;
    case 1:
      return event.flag != 0 ? 2 : 3;
    case 3:
      return event.flag == 1 ? 2 : 3;
    case 4:
      return 2;
    case 5:
      return 4;
    case 6:
      return 5;
    case 7:
      return 6;
    default:
      // Kinds the listing does not make; ranked after all known ones.
      return 7;
  }
}

std::uint32_t code_value(std::string_view code) {
  constexpr std::uint32_t unreadable = std::numeric_limits<std::uint32_t>::max();
  if (code.starts_with('+')) code.remove_prefix(1);
  if (code.empty()) return unreadable;
  std::uint64_t value = 0;
  for (char c : code) {
    if (c < '0' || c > '9') return unreadable;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps value within 32 bits, so the next multiplication cannot
    // overflow 64 bits however long the code is.
    if (value > unreadable) return unreadable;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

bool mail_folder_order(std::string_view pinned_id, const MailFolderKey& a, const MailFolderKey& b) {
  bool a_pinned = a.id == pinned_id;
  bool b_pinned = b.id == pinned_id;
  if (a_pinned != b_pinned) return a_pinned;
  bool a_all = a.id == "__all__";
  bool b_all = b.id == "__all__";
  if (a_all != b_all) return b_all;
  return i18n::lower_case(a.name) < i18n::lower_case(b.name);
}

bool cost_series_order(const CostSeriesKey& a, const CostSeriesKey& b) {
  if (a.cancelled != b.cancelled) return !a.cancelled;
  if (a.hasMissing != b.hasMissing) return a.hasMissing;
  if (a.nextDate.has_value() != b.nextDate.has_value()) return !a.nextDate.has_value();
  // The line above has returned if only one date is set, so b has a date here whenever a has.
  if (a.nextDate && *a.nextDate != *b.nextDate) return *a.nextDate < *b.nextDate;
  return i18n::lower_case(a.vendor) < i18n::lower_case(b.vendor);
}

bool payment_status_row_order(const std::vector<StatusEvent>& a, const std::vector<StatusEvent>& b) {
  if (a.empty() || b.empty()) return !a.empty() && b.empty();
  const StatusEvent& first_a = a.front();
  const StatusEvent& first_b = b.front();
  int rank_a = status_rank(first_a);
  int rank_b = status_rank(first_b);
  if (rank_a != rank_b) return rank_a < rank_b;
  // Two events of kind 7 count as equal whatever their dates, so such rows keep the order they
  // came in.
  if (first_a.kind == 7 && first_b.kind == 7) return false;
  return first_a.date < first_b.date;
}

bool numeric_code_order(std::string_view a, std::string_view b) { return code_value(a) < code_value(b); }

}  // namespace moraven::tax
