#pragma once
// The delivery history of issued documents: the delivery log of a year and
// the facts other parts ask of one document's history.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/json.hpp"
#include "records/receipt.hpp"

namespace moraven::receipts {

using records::Receipt;

struct DeliveryLogRow {
  std::string receiptId;
  std::string documentType;
  std::string documentNumber;
  std::string counterparty;
  std::string attemptId;
  std::string createdAt;
  std::string kind;
  std::optional<std::string> reminderKind;
  std::string status;
  std::optional<std::string> channel;
  std::optional<std::string> recipient;
  std::optional<std::string> error;
  bool undeliverable = false;
  std::optional<std::string> repliedAt;
  friend bool operator==(const DeliveryLogRow&, const DeliveryLogRow&) = default;
};

[[nodiscard]] Result<std::vector<DeliveryLogRow>> build_delivery_log(database::Connection& connection,
                                                                     std::string_view year);
std::optional<records::Value> last_invoice_delivery(const Receipt& receipt);
// Whether a document of these types went out (a failed attempt through a
// channel counts; one without a channel does not).
bool has_recorded_dispatch(const Receipt& receipt, std::initializer_list<std::string_view> types);
// The highest charges of a sent reminder, in cents.
std::optional<std::int64_t> sent_reminder_charges(const Receipt& receipt);

}  // namespace moraven::receipts

namespace moraven::records {
// clang-format off
template <>
inline constexpr auto json_form<receipts::DeliveryLogRow> = record("DeliveryLogRow", Strict,
    always("receiptId", &receipts::DeliveryLogRow::receiptId),
    always("documentType", &receipts::DeliveryLogRow::documentType),
    always("documentNumber", &receipts::DeliveryLogRow::documentNumber),
    always("counterparty", &receipts::DeliveryLogRow::counterparty),
    always("attemptId", &receipts::DeliveryLogRow::attemptId),
    always("createdAt", &receipts::DeliveryLogRow::createdAt),
    always("kind", &receipts::DeliveryLogRow::kind),
    optional_left_out("reminderKind", &receipts::DeliveryLogRow::reminderKind),
    always("status", &receipts::DeliveryLogRow::status),
    optional_left_out("channel", &receipts::DeliveryLogRow::channel),
    optional_left_out("recipient", &receipts::DeliveryLogRow::recipient),
    optional_left_out("error", &receipts::DeliveryLogRow::error),
    always("undeliverable", &receipts::DeliveryLogRow::undeliverable),
    optional_left_out("repliedAt", &receipts::DeliveryLogRow::repliedAt));
// clang-format on
}  // namespace moraven::records
