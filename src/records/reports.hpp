/*
 * Defines the records behind three views and the JSON forms that write them. A check of the
 * closing list joins a code, a state, a count and an optional amount with detail lines, and its
 * enum values become fixed texts. The report record is a template, so its form can be written once
 * here and is completed when a caller supplies the two nested types, each with a form of its own.
 * The structs hold results only; no total, count or state is worked out here.
 */
#pragma once
// The report page of a year, the delivery log of issued documents and the
// year-end closing checklist. These records are only written.
//
// The report page nests the year's figures and the VAT statements, which
// the tax and ELSTER modules own; they are template parameters here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/form_helpers.hpp"
#include "records/json.hpp"
#include "records/periods.hpp"

namespace moraven::records {

struct FiscalYearSummary {
  tax::PeriodDescription span;
  std::int64_t profitCents = 0;
  // Empty when there is no error to tell, and then written as null. The profit is a plain number
  // either way, so a reader has to look at this member as well.
  std::optional<std::string> yearInputsError;
  bool assetsOpen = false;
};

// Both statement lists share the type Statement, so the returns and the annual ones differ only in
// the member that holds them.
template <class Overview, class Statement>
struct ReportDataOf {
  Overview report;
  std::vector<tax::PeriodDescription> years;
  std::vector<Statement> vatReturns;
  std::vector<Statement> vatAnnual;
  // Empty when there is no other fiscal year to show; the key remains, as null.
  std::optional<FiscalYearSummary> otherFiscalYear;
};

// One delivery attempt of an issued document.
struct DeliveryLogEntry {
  std::string receiptId;
  std::string documentType;
  std::string documentNumber;
  std::string counterparty;
  std::string attemptId;
  std::string createdAt;
  std::string kind;
  // Unlike the optional amounts and dates of other records here, an empty value in this log leaves
  // no key in the JSON.
  std::optional<std::string> reminderKind;
  std::string status;
  std::optional<std::string> channel;
  std::optional<std::string> recipient;
  std::optional<std::string> error;
  bool undeliverable = false;
  std::optional<std::string> repliedAt;
};

// Written by position through the code list below, so a reordering here has to be repeated there.
enum class ClosingState { done, open, check };

// Sixteen codes whose order must match the text list below one to one. Add a new code at the same
// position in both, or each code after it gets its neighbour's text.
enum class ClosingCheckCode {
  review,
  unconfirmed,
  paymentConflicts,
  foreignCurrency,
  openIncome,
  bankOpen,
  bankBalance,
  yearInputs,
  assets,
  vatReturns,
  vatAnnual,
  previousYear,
  smallBusinessLimit,
  smallBusinessEnded,
  tradeTaxReturn,
  degressiveAfa,
};

// Holds the current and the earlier amount side by side, for example 12345 and 2000; the
// difference is left to the reader.
struct ClosingLine {
  std::string code;
  std::string label;
  std::int64_t cents = 0;
  std::int64_t previousCents = 0;
};

struct ClosingCheck {
  ClosingCheckCode code = ClosingCheckCode::review;
  ClosingState state = ClosingState::done;
  std::uint64_t count = 0;
  // An empty amount is written as null and means that the check has none to show, while 0 is an
  // amount in its own right.
  std::optional<std::int64_t> cents;
  std::vector<ClosingLine> lines;
};

// --- JSON forms.
// clang-format off

template <>
inline constexpr auto json_form<FiscalYearSummary> = record("FiscalYearSummary", Strict,
    always("span", &FiscalYearSummary::span),
    always("profitCents", &FiscalYearSummary::profitCents),
    optional("yearInputsError", &FiscalYearSummary::yearInputsError),
    always("assetsOpen", &FiscalYearSummary::assetsOpen));

// A partial specialisation, so one form covers each pair of types. The record name is the fixed
// text "ReportData", whatever types are put in.
template <class O, class S>
inline constexpr auto json_form<ReportDataOf<O, S>> = record("ReportData", Strict,
    always("report", &ReportDataOf<O, S>::report),
    always("years", &ReportDataOf<O, S>::years),
    always("vatReturns", &ReportDataOf<O, S>::vatReturns),
    always("vatAnnual", &ReportDataOf<O, S>::vatAnnual),
    optional("otherFiscalYear", &ReportDataOf<O, S>::otherFiscalYear));

// The five optional members use unless_absent, so an entry with none of them set has nine keys
// instead of fourteen.
template <>
inline constexpr auto json_form<DeliveryLogEntry> = record("DeliveryLogEntry", Strict,
    always("receiptId", &DeliveryLogEntry::receiptId),
    always("documentType", &DeliveryLogEntry::documentType),
    always("documentNumber", &DeliveryLogEntry::documentNumber),
    always("counterparty", &DeliveryLogEntry::counterparty),
    always("attemptId", &DeliveryLogEntry::attemptId),
    always("createdAt", &DeliveryLogEntry::createdAt),
    always("kind", &DeliveryLogEntry::kind),
    unless_absent("reminderKind", &DeliveryLogEntry::reminderKind),
    always("status", &DeliveryLogEntry::status),
    unless_absent("channel", &DeliveryLogEntry::channel),
    unless_absent("recipient", &DeliveryLogEntry::recipient),
    unless_absent("error", &DeliveryLogEntry::error),
    always("undeliverable", &DeliveryLogEntry::undeliverable),
    unless_absent("repliedAt", &DeliveryLogEntry::repliedAt));

template <>
inline constexpr auto json_codes<ClosingState> = codes("done", "open", "check");

// Texts are in kebab case and are part of the written format; renaming an enumerator leaves the
// JSON unchanged, but editing a text here does not. The twelfth text, "previous-year", belongs to
// the twelfth enumerator, previousYear.
template <>
inline constexpr auto json_codes<ClosingCheckCode> =
    codes("review", "unconfirmed", "payment-conflicts", "foreign-currency", "open-income", "bank-open",
          "bank-balance", "year-inputs", "assets", "vat-returns", "vat-annual", "previous-year",
          "small-business-limit", "small-business-ended", "trade-tax-return", "degressive-afa");

template <>
inline constexpr auto json_form<ClosingLine> = record("ClosingLine", Strict,
    always("code", &ClosingLine::code),
    always("label", &ClosingLine::label),
    always("cents", &ClosingLine::cents),
    always("previousCents", &ClosingLine::previousCents));

// Code and state are written through their code lists above, and lines through the form of
// ClosingLine; an empty list gives [].
template <>
inline constexpr auto json_form<ClosingCheck> = record("ClosingCheck", Strict,
    always("code", &ClosingCheck::code),
    always("state", &ClosingCheck::state),
    always("count", &ClosingCheck::count),
    optional("cents", &ClosingCheck::cents),
    always("lines", &ClosingCheck::lines));

// clang-format on

}  // namespace moraven::records
