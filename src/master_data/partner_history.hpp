#pragma once
// The partner pages: one partner's documents, the mails that sent them and
// the payments that settled them, newest first; and every partner's net
// turnover received in a year and in all years.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/json.hpp"
#include "records/master_data.hpp"
#include "records/payment_views.hpp"
#include "records/receipt.hpp"
#include "settlements/state.hpp"
#include "storage/storage.hpp"
#include "tax/partner_revenue.hpp"

namespace moraven::records {
// clang-format off
template <>
inline constexpr auto json_form<tax::PartnerRevenue> = record("PartnerRevenue", Strict,
    always("yearCents", &tax::PartnerRevenue::yearCents),
    always("totalCents", &tax::PartnerRevenue::totalCents));
// clang-format on
}  // namespace moraven::records

namespace moraven::master_data {

// The order key of a history entry's time: a date-time with an offset as
// that instant in the computer's local time ("%Y-%m-%dT%H:%M:%S"); any
// other text with "T23:59:59" appended, so a bare date ends its day.
std::string history_sort_key(std::string_view at);

// The receipts in their listing order (newest invoice date first).
[[nodiscard]] std::vector<records::PartnerHistoryEntry> partner_document_history(
    std::span<const records::Receipt> receipts, const settlements::SettlementState& state,
    std::span<const records::Customer> partners, std::string_view partner_id);

[[nodiscard]] std::map<std::string, tax::PartnerRevenue> partner_revenue_rows(
    const settlements::SettlementState& state, std::span<const records::Customer> partners, std::string_view year);

// Under the workspace read guard and the connection; nothing is written.
[[nodiscard]] Result<std::vector<records::PartnerHistoryEntry>> partner_record_body(storage::Storage& storage,
                                                                                    std::string_view id);
[[nodiscard]] Result<std::map<std::string, tax::PartnerRevenue>> partner_revenue_body(
    storage::Storage& storage, std::string_view year);

}  // namespace moraven::master_data
