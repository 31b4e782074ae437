#pragma once
// Recurring costs found in the expense receipts of about the last two
// years: payments to one vendor that come back every week, month, quarter
// or year, with their next expected receipt and the expected ones missing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "records/accounting_profile.hpp"
#include "records/json.hpp"
#include "recurring_costs/rhythm.hpp"
#include "storage/storage.hpp"
#include "tax/dates.hpp"
#include "workspace/settings.hpp"

namespace moraven::recurring_costs {

// One expense receipt the detection may put into a series.
struct CostCandidate {
  std::string id;
  std::string vendor;
  std::vector<std::string> tokens;
  std::string currency;
  std::optional<std::string> partnerKey;  // the partner once merges are followed
  std::optional<std::string> purpose;
  std::optional<std::string> lowerPurpose;
  std::uint64_t signature = 0;
  double amount = 0;
  tax::Date date;
  bool recurring = false;
};

struct MissingReceipt {
  std::string date;
  std::string key;  // the receipt id, "@" and the period label
  friend bool operator==(const MissingReceipt&, const MissingReceipt&) = default;
};

struct CostSeries {
  std::string vendor;
  std::optional<std::string> purpose;
  Rhythm rhythm = Rhythm::monthly;
  double grossAmount = 0;
  std::string currency;
  std::uint64_t receipts = 0;
  std::string lastReceiptId;
  std::string lastDate;
  std::optional<std::string> nextDate;
  std::vector<MissingReceipt> missing;
  std::vector<MissingReceipt> settled;
  bool cancelled = false;
};

// Pure part: the series among the candidates (in invoice date order) on `today`.
[[nodiscard]] std::vector<CostSeries> detect_cost_series(std::span<const CostCandidate> candidates,
                                                         const workspace::Marks& cancelled,
                                                         const workspace::Marks& settled, tax::Date today);

// Reads the receipts of the window, the partners and the settings under the
// workspace read guard and the connection lock; writes nothing.
[[nodiscard]] Result<std::vector<CostSeries>> detect_recurring_costs(storage::Storage& storage,
                                                                     const Clock& clock = Clock::system());

}  // namespace moraven::recurring_costs

namespace moraven::records {
// clang-format off
template <>
inline constexpr auto json_form<recurring_costs::MissingReceipt> = record("MissingReceipt", Strict,
    always("date", &recurring_costs::MissingReceipt::date),
    always("key", &recurring_costs::MissingReceipt::key));

template <>
inline constexpr auto json_form<recurring_costs::CostSeries> = record("CostSeries", Strict,
    always("vendor", &recurring_costs::CostSeries::vendor),
    optional_left_out("purpose", &recurring_costs::CostSeries::purpose),
    always("rhythm", &recurring_costs::CostSeries::rhythm),
    always("grossAmount", &recurring_costs::CostSeries::grossAmount),
    always("currency", &recurring_costs::CostSeries::currency),
    always("receipts", &recurring_costs::CostSeries::receipts),
    always("lastReceiptId", &recurring_costs::CostSeries::lastReceiptId),
    always("lastDate", &recurring_costs::CostSeries::lastDate),
    optional("nextDate", &recurring_costs::CostSeries::nextDate),
    always("missing", &recurring_costs::CostSeries::missing),
    always("settled", &recurring_costs::CostSeries::settled),
    always("cancelled", &recurring_costs::CostSeries::cancelled));
// clang-format on
}  // namespace moraven::records
