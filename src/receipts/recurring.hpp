#pragma once
// Recurring invoice series: one row per series of issued invoices that share
// a recurrence, with its current invoice, next date and its invoices.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "master_data/matching.hpp"
#include "records/json.hpp"
#include "records/receipt.hpp"
#include "storage/storage.hpp"

namespace moraven::receipts {

struct RecurringSeriesInvoice {
  std::string receiptId;
  std::string number;
  std::string date;
  double amount = 0;
};

struct RecurringSeriesRow {
  std::string seriesId;
  std::string receiptId;
  std::optional<std::string> partnerId;
  std::string customer;
  std::string service;
  double amount = 0;
  std::string currency;
  std::string interval;
  std::string nextDate;
  bool active = false;
  bool ended = false;
  std::vector<RecurringSeriesInvoice> invoices;
};

// The series' receipt with the greatest next date, then not cancelled, then
// invoice date; on a complete tie the later one in list order.
const records::Receipt& series_current_receipt(std::span<const records::Receipt* const> series,
                                               const std::set<std::string>& cancelled);

RecurringSeriesRow recurring_series_row(const std::string& series_id, const records::Receipt& current,
                                        bool current_cancelled, std::span<const records::Receipt* const> kept,
                                        master_data::PartnerIndex& partners);

// Active rows first, each group by next date ascending.
std::vector<RecurringSeriesRow> build_recurring_series(std::span<const records::Receipt> receipts,
                                                       std::span<const records::Customer> partners);

[[nodiscard]] Result<std::vector<RecurringSeriesRow>> recurring_series(storage::Storage& storage);

}  // namespace moraven::receipts

namespace moraven::records {

template <>
inline constexpr auto json_form<receipts::RecurringSeriesInvoice> = record(
    "RecurringSeriesInvoice", Strict, always("receiptId", &receipts::RecurringSeriesInvoice::receiptId),
    always("number", &receipts::RecurringSeriesInvoice::number),
    always("date", &receipts::RecurringSeriesInvoice::date),
    always("amount", &receipts::RecurringSeriesInvoice::amount));

template <>
inline constexpr auto json_form<receipts::RecurringSeriesRow> =
    record("RecurringSeriesRow", Strict, always("seriesId", &receipts::RecurringSeriesRow::seriesId),
           always("receiptId", &receipts::RecurringSeriesRow::receiptId),
           unless_absent("partnerId", &receipts::RecurringSeriesRow::partnerId),
           always("customer", &receipts::RecurringSeriesRow::customer),
           always("service", &receipts::RecurringSeriesRow::service),
           always("amount", &receipts::RecurringSeriesRow::amount),
           always("currency", &receipts::RecurringSeriesRow::currency),
           always("interval", &receipts::RecurringSeriesRow::interval),
           always("nextDate", &receipts::RecurringSeriesRow::nextDate),
           always("active", &receipts::RecurringSeriesRow::active),
           always("ended", &receipts::RecurringSeriesRow::ended),
           always("invoices", &receipts::RecurringSeriesRow::invoices));

}  // namespace moraven::records
