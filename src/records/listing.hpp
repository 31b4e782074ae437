/*
 * Declares plain data records for listing receipts and, after them, the tables that tie each
 * record to JSON. The records compute and check nothing: whoever fills them has to keep totals,
 * counts and flags consistent. Each form pairs a key with a member, and enum values are turned
 * into text by separate code lists. A member without an entry in its form doesn't reach the JSON,
 * so a new field needs a change in both halves. Larger records nest smaller ones, from tasks
 * through rows to the page.
 */
#pragma once
// The replies the receipt list, the inbox, the invoice overview and the trash
// are drawn from. These records are only written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/form_helpers.hpp"
#include "records/json.hpp"
#include "records/payment_views.hpp"
#include "records/receipt.hpp"
#include "records/settlement.hpp"

namespace moraven::records {

// The code list further down matches these by position alone. Inserting or reordering a value here
// without the same change there would give the wrong text for the values after it.
enum class TaskKind { paymentConflict, billDue, refund, instalment, overdue, taxAttention, unsent, review };

// Tied by position to its own code list, like TaskKind.
enum class TaxAttentionKind { unassignedTaxCase, foreignCurrencyTaxReview, missingEurVat };

// Equality compares all four members, so two tasks of the same kind and date but with different
// amounts are different.
struct ReceiptTask {
  TaskKind kind = TaskKind::review;
  std::string date;
  std::int64_t amountCents = 0;
  bool overdue = false;
  friend bool operator==(const ReceiptTask&, const ReceiptTask&) = default;
};

// One row of the list: the receipt's keys, then what the listing adds.
struct ReceiptListRow : Receipt {
  PaymentStatus paymentStatus = PaymentStatus::none;
  std::optional<std::string> paymentDate;
  // Euros as a floating number, unlike the members ending in Cents, which are whole cents: 12.50
  // euros is 12.5 here and 1250 there.
  std::optional<double> paymentAmountEur;
  // A flag of the row itself. Each entry in tasks has its own overdue flag, and nothing here ties
  // the two together.
  bool overdue = false;
  bool remindable = false;
  std::optional<TaxAttentionKind> taxAttention;
  std::int64_t remainingAmountCents = 0;
  // The three financing members are separate optionals. The type doesn't force them to be set
  // together, so check each before use.
  std::optional<std::int64_t> financedPrincipalCents;
  std::optional<std::int64_t> financingTotalCents;
  std::optional<std::uint16_t> financingTermMonths;
  std::optional<NextInstalment> instalment;
  bool settledAdvance = false;
  std::optional<std::string> sentAt;
  bool trashable = false;
  // An empty list means that the row carries no tasks; there is no separate "absent" state as
  // there is for the optional members.
  std::vector<ReceiptTask> tasks;
  std::optional<std::string> replacedBy;
  bool billed = false;
};

// Amounts are floating numbers in the named currency, not cents. The balance is stored and not
// derived, so whoever changes income or expenses must set it as well.
struct CurrencySummary {
  std::string currency;
  double income = 0;
  double expenses = 0;
  double balance = 0;
  std::uint64_t incomeCount = 0;
  std::uint64_t expenseCount = 0;
};

// The sum is signed and in cents, while the other three are unsigned numbers. Subtracting beyond
// zero would wrap the unsigned ones round to a huge value.
struct OpenTotals {
  std::int64_t cents = 0;
  std::uint64_t count = 0;
  std::uint64_t overdue = 0;
  std::uint64_t foreign = 0;
};

// The entries of tasks are bare numbers without a kind or label, so their meaning rests on their
// position alone. The two totals share one type and are told apart by member name.
struct InboxSummary {
  std::vector<std::uint64_t> tasks;
  std::uint64_t overdue = 0;
  OpenTotals toCollect;
  OpenTotals toPay;
};

struct ReceiptPage {
  std::vector<ReceiptListRow> items;
  // Held separately from items, so it need not equal the number of rows in this reply.
  std::uint64_t totalItems = 0;
  std::vector<CurrencySummary> summaries;
  std::vector<std::string> years;
  std::vector<std::string> months;
  std::vector<std::string> currencies;
  bool hasSettledAdvances = false;
  // Empty is different from a summary full of zeros: the first says that there is no summary at
  // all.
  std::optional<InboxSummary> inbox;
};

// Links one number to the ids of the receipts concerned, not to the receipts themselves.
struct NumberConflict {
  std::string number;
  std::vector<std::string> receiptIds;
};

// The receipts are held in full and by value, while the conflicts name theirs by id. Nothing in
// the type ensures that such an id also appears in receipts.
struct InvoiceAttention {
  std::vector<Receipt> receipts;
  std::vector<NumberConflict> numberConflicts;
};

// The argument of `receipt_page`: which receipts to list, and how.
struct ReceiptPageRequest {
  // Both start at 0, so a request built in code has to set the page size itself; code that divides
  // by it must allow for 0.
  std::uint64_t page = 0;
  std::uint64_t pageSize = 0;
  bool inbox = false;
  bool invoicesOnly = false;
  // The optional text members accept any string. An unknown kind or status is not caught by the
  // type, in contrast to taskKinds, whose values have to match a TaskKind code.
  std::optional<std::string> documentType;
  std::optional<std::string> referenceDocumentId;
  bool includePayments = false;
  std::string search;
  std::optional<std::string> kind;
  std::optional<std::string> status;
  std::optional<std::string> paymentStatus;
  std::optional<std::string> category;
  std::optional<std::string> currency;
  std::optional<std::string> month;
  std::optional<std::string> yearFrom;
  std::optional<std::string> yearTo;
  bool dueOnly = false;
  bool withoutDocuments = false;
  std::optional<std::string> deliveryState;
  bool taxAttention = false;
  std::optional<std::string> taxAttentionYear;
  bool taxAttentionCalendarYear = false;
  // Absent and empty are two different states for this list and the two after it: no list was
  // given, or a list with nothing in it.
  std::optional<std::vector<std::string>> ids;
  std::optional<std::vector<TaskKind>> taskKinds;
  // A list of groups, each holding task kinds by their codes, for example
  // [["refund"],["overdue","unsent"]] for two groups.
  std::optional<std::vector<std::vector<TaskKind>>> countTasks;
  bool withTasks = false;
};

// One receipt in the trash.
struct TrashEntry {
  // Nested under its own key, whereas ReceiptListRow places the receipt's keys directly beside its
  // own.
  Receipt receipt;
  std::string deletedAt;
  std::string expiresAt;
  bool retained = false;
};

// --- JSON forms.
// clang-format off

template <>
inline constexpr auto json_codes<TaskKind> = codes("payment-conflict", "bill-due", "refund", "instalment", "overdue",
                                                   "tax-attention", "unsent", "review");
// The order must follow TaxAttentionKind: the third code belongs to missingEurVat, the third
// value.
template <>
inline constexpr auto json_codes<TaxAttentionKind> =
    codes("unassigned-tax-case", "foreign-currency-tax-review", "missing-eur-vat");

// The order of the entries is the order of the keys in the output, which need not follow the order
// of the struct.
template <>
inline constexpr auto json_form<ReceiptTask> = record("ReceiptTask", Strict,
    always("kind", &ReceiptTask::kind),
    always("date", &ReceiptTask::date),
    always("amountCents", &ReceiptTask::amountCents),
    always("overdue", &ReceiptTask::overdue));

// Builds on the form of Receipt, so a change there changes this row as well, and a key added here
// must not repeat one of the receipt's. Empty optionals are handled by two different helpers,
// optional and unless_absent. Which one a key uses is part of the reply's format, so they can't be
// swapped freely.
template <>
inline constexpr auto json_form<ReceiptListRow> = extended_record<ReceiptListRow, Receipt>("ReceiptListRow", Strict,
    always("paymentStatus", &ReceiptListRow::paymentStatus),
    optional("paymentDate", &ReceiptListRow::paymentDate),
    optional("paymentAmountEur", &ReceiptListRow::paymentAmountEur),
    always("overdue", &ReceiptListRow::overdue),
    always("remindable", &ReceiptListRow::remindable),
    optional("taxAttention", &ReceiptListRow::taxAttention),
    always("remainingAmountCents", &ReceiptListRow::remainingAmountCents),
    optional("financedPrincipalCents", &ReceiptListRow::financedPrincipalCents),
    optional("financingTotalCents", &ReceiptListRow::financingTotalCents),
    optional("financingTermMonths", &ReceiptListRow::financingTermMonths),
    unless_absent("instalment", &ReceiptListRow::instalment),
    always("settledAdvance", &ReceiptListRow::settledAdvance),
    optional("sentAt", &ReceiptListRow::sentAt),
    always("trashable", &ReceiptListRow::trashable),
    always("tasks", &ReceiptListRow::tasks),
    unless_absent("replacedBy", &ReceiptListRow::replacedBy),
    unless_true("billed", &ReceiptListRow::billed));

// The amounts are doubles, so a whole amount keeps its decimal point: an income of 100 is written
// as 100.0. The two counts are plain integers.
template <>
inline constexpr auto json_form<CurrencySummary> = record("CurrencySummary", Strict,
    always("currency", &CurrencySummary::currency),
    always("income", &CurrencySummary::income),
    always("expenses", &CurrencySummary::expenses),
    always("balance", &CurrencySummary::balance),
    always("incomeCount", &CurrencySummary::incomeCount),
    always("expenseCount", &CurrencySummary::expenseCount));

template <>
inline constexpr auto json_form<OpenTotals> = record("OpenTotals", Strict,
    always("cents", &OpenTotals::cents),
    always("count", &OpenTotals::count),
    always("overdue", &OpenTotals::overdue),
    always("foreign", &OpenTotals::foreign));

// toCollect and toPay become nested objects by way of the OpenTotals form. That specialization
// stands above, as it has to be declared before its first use.
template <>
inline constexpr auto json_form<InboxSummary> = record("InboxSummary", Strict,
    always("tasks", &InboxSummary::tasks),
    always("overdue", &InboxSummary::overdue),
    always("toCollect", &InboxSummary::toCollect),
    always("toPay", &InboxSummary::toPay));

// Each row goes through the ReceiptListRow form. The inbox is the one key here that is not marked
// always.
template <>
inline constexpr auto json_form<ReceiptPage> = record("ReceiptPage", Strict,
    always("items", &ReceiptPage::items),
    always("totalItems", &ReceiptPage::totalItems),
    always("summaries", &ReceiptPage::summaries),
    always("years", &ReceiptPage::years),
    always("months", &ReceiptPage::months),
    always("currencies", &ReceiptPage::currencies),
    always("hasSettledAdvances", &ReceiptPage::hasSettledAdvances),
    unless_absent("inbox", &ReceiptPage::inbox));

template <>
inline constexpr auto json_form<NumberConflict> = record("NumberConflict", Strict,
    always("number", &NumberConflict::number),
    always("receiptIds", &NumberConflict::receiptIds));

// Uses the plain Receipt form, so these receipts carry none of the keys that a list row adds.
template <>
inline constexpr auto json_form<InvoiceAttention> = record("InvoiceAttention", Strict,
    always("receipts", &InvoiceAttention::receipts),
    always("numberConflicts", &InvoiceAttention::numberConflicts));

// Three groups: page and pageSize are marked always, the switches and the search text are
// defaulted, and the optional filters are unless_absent. A new member should join the group that
// fits its type, so that requests without the new key can still be read.
template <>
inline constexpr auto json_form<ReceiptPageRequest> = record("ReceiptPageRequest", Strict,
    always("page", &ReceiptPageRequest::page),
    always("pageSize", &ReceiptPageRequest::pageSize),
    defaulted("inbox", &ReceiptPageRequest::inbox),
    defaulted("invoicesOnly", &ReceiptPageRequest::invoicesOnly),
    unless_absent("documentType", &ReceiptPageRequest::documentType),
    unless_absent("referenceDocumentId", &ReceiptPageRequest::referenceDocumentId),
    defaulted("includePayments", &ReceiptPageRequest::includePayments),
    defaulted("search", &ReceiptPageRequest::search),
    unless_absent("kind", &ReceiptPageRequest::kind),
    unless_absent("status", &ReceiptPageRequest::status),
    unless_absent("paymentStatus", &ReceiptPageRequest::paymentStatus),
    unless_absent("category", &ReceiptPageRequest::category),
    unless_absent("currency", &ReceiptPageRequest::currency),
    unless_absent("month", &ReceiptPageRequest::month),
    unless_absent("yearFrom", &ReceiptPageRequest::yearFrom),
    unless_absent("yearTo", &ReceiptPageRequest::yearTo),
    defaulted("dueOnly", &ReceiptPageRequest::dueOnly),
    defaulted("withoutDocuments", &ReceiptPageRequest::withoutDocuments),
    unless_absent("deliveryState", &ReceiptPageRequest::deliveryState),
    defaulted("taxAttention", &ReceiptPageRequest::taxAttention),
    unless_absent("taxAttentionYear", &ReceiptPageRequest::taxAttentionYear),
    defaulted("taxAttentionCalendarYear", &ReceiptPageRequest::taxAttentionCalendarYear),
    unless_absent("ids", &ReceiptPageRequest::ids),
    unless_absent("taskKinds", &ReceiptPageRequest::taskKinds),
    unless_absent("countTasks", &ReceiptPageRequest::countTasks),
    defaulted("withTasks", &ReceiptPageRequest::withTasks));

// The receipt is a nested object here, so its keys can't clash with the three beside it.
template <>
inline constexpr auto json_form<TrashEntry> = record("TrashEntry", Strict,
    always("receipt", &TrashEntry::receipt),
    always("deletedAt", &TrashEntry::deletedAt),
    always("expiresAt", &TrashEntry::expiresAt),
    always("retained", &TrashEntry::retained));

// clang-format on

}  // namespace moraven::records
