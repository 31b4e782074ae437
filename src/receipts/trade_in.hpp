#pragma once
// Goods a customer hands over in part payment, stated on an issued invoice:
// settling one creates (or reuses) a purchase receipt with the voucher PDF
// and offsets purchase and invoice against each other with one payment entry
// in each settlement; releasing it removes the offset again.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/json.hpp"
#include "settlements/state.hpp"
#include "storage/storage.hpp"

namespace moraven::receipts {

struct TradeInRequest {
  std::string invoiceId;
  std::optional<std::string> invoiceVersion;
  std::string tradeInId;  // also the id of the purchase receipt
  std::string date;
  std::string number;
};

// Removes the entries of each receipt's settlement that offset the other
// receipt, recording each shortened settlement as a payment event.
[[nodiscard]] Status remove_offset_entries(database::Connection& connection,
                                           const settlements::SettlementState& state,
                                           const std::string& first, const std::string& second);

// The body of `settle_trade_in`: the workspace snapshot as JSON text.
[[nodiscard]] Result<std::string> settle_trade_in(storage::Storage& storage, const TradeInRequest& request,
                                                  std::string_view pdf);

// The body of `release_trade_in`: the workspace snapshot as JSON text.
[[nodiscard]] Result<std::string> release_trade_in(storage::Storage& storage, const std::string& invoice_id,
                                                   const std::string& trade_in_id);

}  // namespace moraven::receipts

namespace moraven::records {

template <>
inline constexpr auto json_form<receipts::TradeInRequest> = record(
    "TradeInRequest", Lenient, always("invoiceId", &receipts::TradeInRequest::invoiceId),
    optional("invoiceVersion", &receipts::TradeInRequest::invoiceVersion),
    always("tradeInId", &receipts::TradeInRequest::tradeInId),
    always("date", &receipts::TradeInRequest::date), always("number", &receipts::TradeInRequest::number));

}  // namespace moraven::records
