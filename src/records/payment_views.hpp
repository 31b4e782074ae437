/*
 * Holds plain data records and, below them, the JSON form that turns each one into text. A form
 * lists its members by key and member pointer, and the order of that list is the order of the keys
 * written. The entry kind decides what an empty std::optional becomes: `optional` writes null,
 * `unless_absent` leaves the key out. A new member therefore needs both a field and a form entry,
 * or it does not reach the output. InvoiceSeries and QuoteBillingBasis nest other records of this
 * file, whose forms come first.
 */
#pragma once
// Small records computed for views and never read back: a partner's
// document history, financing instalments, invoice series, open margin
// purchases and how much of a quote has been invoiced.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/form_helpers.hpp"
#include "records/json.hpp"

namespace moraven::records {

// One row of the history, shared by the different kinds of entry. Members that do not suit a kind
// stay empty or at their default, and the plain strings are still written then, as "".
struct PartnerHistoryEntry {
  std::string date;
  std::string at;
  std::string kind;  // "document", "mail", "payment"
  std::string receiptId;
  std::string documentType;
  std::string number;
  // A decimal, unlike openCents below, which counts whole cents; the two must not be compared or
  // added without a conversion. Both are written as null when empty.
  std::optional<double> amount;
  std::string currency;
  std::optional<std::int64_t> openCents;
  bool income = false;
  bool cancelled = false;
  std::vector<std::string> positions;
  // Left out of the JSON when empty, whereas amount and openCents keep their keys with null.
  std::optional<std::string> reminderKind;
};

// One row of a financing plan. The three amounts are separate whole-cent values that the record
// stores as given, so whoever fills it has to keep them consistent.
struct FinancingInstalment {
  std::uint16_t number = 0;
  std::string dueDate;
  std::int64_t amountCents = 0;
  std::int64_t principalCents = 0;
  std::int64_t interestCents = 0;
  // Empty is written as null, so the key is present in each row of the output.
  std::optional<std::string> paidEntryId;
};

// Unlike FinancingInstalment it carries the plan's length and lender, so it can be shown without
// the plan, and it can be compared with ==.
struct NextInstalment {
  std::uint16_t number = 0;
  std::uint16_t count = 0;
  std::string dueDate;
  std::int64_t amountCents = 0;
  std::string lender;
  std::uint16_t overdueCount = 0;
  friend bool operator==(const NextInstalment&, const NextInstalment&) = default;
};

struct SeriesInvoice {
  std::string receiptId;
  std::string number;
  std::string date;
  double amount = 0;
};

// Groups the invoices of one series under its own data. The list is written even when empty, as
// [], and amount is a decimal here as in SeriesInvoice, not cents.
struct InvoiceSeries {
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
  std::vector<SeriesInvoice> invoices;
};

// Both amounts are whole cents, so the part still open can be taken as grossCents - soldCents
// without rounding: 50000 - 20000 leaves 30000.
struct MarginPurchase {
  std::string receiptId;
  std::string vendor;
  std::optional<std::string> purpose;
  std::string invoiceNumber;
  std::string invoiceDate;
  std::int64_t grossCents = 0;
  std::int64_t soldCents = 0;
};

// quantity and billed are doubles, so a remainder computed from them can carry a tiny binary
// error; 0.3 - 0.1 is not exactly 0.2.
struct BilledLine {
  std::string id;
  double quantity = 0;
  double billed = 0;
};

struct QuoteBillingBasis {
  std::string sourceId;
  std::vector<BilledLine> lines;
};

// --- JSON forms.
// clang-format off

template <>
inline constexpr auto json_form<PartnerHistoryEntry> = record("PartnerHistoryEntry", Strict,
    always("date", &PartnerHistoryEntry::date),
    always("at", &PartnerHistoryEntry::at),
    always("kind", &PartnerHistoryEntry::kind),
    always("receiptId", &PartnerHistoryEntry::receiptId),
    always("documentType", &PartnerHistoryEntry::documentType),
    always("number", &PartnerHistoryEntry::number),
    optional("amount", &PartnerHistoryEntry::amount),
    always("currency", &PartnerHistoryEntry::currency),
    optional("openCents", &PartnerHistoryEntry::openCents),
    always("income", &PartnerHistoryEntry::income),
    always("cancelled", &PartnerHistoryEntry::cancelled),
    always("positions", &PartnerHistoryEntry::positions),
    unless_absent("reminderKind", &PartnerHistoryEntry::reminderKind));

template <>
inline constexpr auto json_form<FinancingInstalment> = record("FinancingInstalment", Strict,
    always("number", &FinancingInstalment::number),
    always("dueDate", &FinancingInstalment::dueDate),
    always("amountCents", &FinancingInstalment::amountCents),
    always("principalCents", &FinancingInstalment::principalCents),
    always("interestCents", &FinancingInstalment::interestCents),
    optional("paidEntryId", &FinancingInstalment::paidEntryId));

template <>
inline constexpr auto json_form<NextInstalment> = record("NextInstalment", Strict,
    always("number", &NextInstalment::number),
    always("count", &NextInstalment::count),
    always("dueDate", &NextInstalment::dueDate),
    always("amountCents", &NextInstalment::amountCents),
    always("lender", &NextInstalment::lender),
    always("overdueCount", &NextInstalment::overdueCount));

// Stands before the form of InvoiceSeries, which nests it: C++ wants a specialisation declared
// before any use that would instantiate the template.
template <>
inline constexpr auto json_form<SeriesInvoice> = record("SeriesInvoice", Strict,
    always("receiptId", &SeriesInvoice::receiptId),
    always("number", &SeriesInvoice::number),
    always("date", &SeriesInvoice::date),
    always("amount", &SeriesInvoice::amount));

template <>
inline constexpr auto json_form<InvoiceSeries> = record("InvoiceSeries", Strict,
    always("seriesId", &InvoiceSeries::seriesId),
    always("receiptId", &InvoiceSeries::receiptId),
    optional("partnerId", &InvoiceSeries::partnerId),
    always("customer", &InvoiceSeries::customer),
    always("service", &InvoiceSeries::service),
    always("amount", &InvoiceSeries::amount),
    always("currency", &InvoiceSeries::currency),
    always("interval", &InvoiceSeries::interval),
    always("nextDate", &InvoiceSeries::nextDate),
    always("active", &InvoiceSeries::active),
    always("ended", &InvoiceSeries::ended),
    always("invoices", &InvoiceSeries::invoices));

// purpose is the one key here that can be missing from the output; the other six are written even
// when their strings are empty or their cents 0.
template <>
inline constexpr auto json_form<MarginPurchase> = record("MarginPurchase", Strict,
    always("receiptId", &MarginPurchase::receiptId),
    always("vendor", &MarginPurchase::vendor),
    unless_absent("purpose", &MarginPurchase::purpose),
    always("invoiceNumber", &MarginPurchase::invoiceNumber),
    always("invoiceDate", &MarginPurchase::invoiceDate),
    always("grossCents", &MarginPurchase::grossCents),
    always("soldCents", &MarginPurchase::soldCents));

template <>
inline constexpr auto json_form<BilledLine> = record("BilledLine", Strict,
    always("id", &BilledLine::id),
    always("quantity", &BilledLine::quantity),
    always("billed", &BilledLine::billed));

// Relies on the form of BilledLine just above for the elements of `lines`.
template <>
inline constexpr auto json_form<QuoteBillingBasis> = record("QuoteBillingBasis", Strict,
    always("sourceId", &QuoteBillingBasis::sourceId),
    always("lines", &QuoteBillingBasis::lines));

// clang-format on

}  // namespace moraven::records
