/*
 * Picks the first unpaid row of a receipt's instalment schedule and counts the overdue ones beside
 * it.
 */
#include "settlements/next_instalment.hpp"

#include <algorithm>
#include <limits>

namespace moraven::settlements {

std::optional<records::NextInstalment> next_open_instalment(const ReceiptPaymentSummary& summary,
                                                            std::string_view today) {
  if (!summary.instalments) return std::nullopt;
  const auto& rows = *summary.instalments;
  const auto unpaid = [](const ScheduledInstalment& row) { return !row.paidEntryId.has_value(); };
  // First in the order of the rows, whatever their due dates.
  const auto next = std::ranges::find_if(rows, unpaid);
  if (next == rows.end()) return std::nullopt;
  // Dates written YYYY-MM-DD compare correctly as text. The comparison is strict, so an instalment
  // due today is not yet overdue.
  const auto overdue = std::ranges::count_if(
      rows, [&](const ScheduledInstalment& row) { return unpaid(row) && row.dueDate < today; });
  // Both counts are capped at 65535 before the cast, which would otherwise wrap 65536 to 0.
  constexpr auto kMost = std::numeric_limits<std::uint16_t>::max();
  return records::NextInstalment{.number = next->number,
                                 .count = static_cast<std::uint16_t>(std::min<std::size_t>(rows.size(), kMost)),
                                 .dueDate = next->dueDate,
                                 .amountCents = next->amountCents,
                                 .lender = summary.lender.value_or(""),
                                 .overdueCount = static_cast<std::uint16_t>(std::min<std::ptrdiff_t>(overdue, kMost))};
}

}  // namespace moraven::settlements
