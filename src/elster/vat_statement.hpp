#pragma once
// The VAT advance-return statement of one month, quarter or year: the
// Kennzahl lines with their bases and taxes, the remaining advance payment
// or surplus (Kz 83), the hints on what the figures leave out, and the
// summary-report lines per customer VAT id. It is computed from the payment
// rows on demand and never stored; every gap in the data becomes a hint.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/json_form.hpp"
#include "tax/period.hpp"
#include "tax/settled_receipt.hpp"
#include "tax/small_business.hpp"
#include "tax/tax_dates.hpp"
#include "tax/vat_hints.hpp"
#include "vault/timelines.hpp"

namespace moraven::elster {

// One line of the statement. Only Kz 70 carries a date.
struct VatField {
  std::string code;
  std::string label;
  std::optional<std::int64_t> baseCents;
  std::optional<std::int64_t> taxCents;
  std::optional<std::string> date;
  friend bool operator==(const VatField&, const VatField&) = default;
};

// The intra-EU supplies ("L") or other services ("S") to one customer VAT id.
struct SummaryReportLine {
  std::string vatId;
  std::string kind;
  std::int64_t baseCents = 0;
  std::vector<std::string> receiptIds;
  friend bool operator==(const SummaryReportLine&, const SummaryReportLine&) = default;
};

// The same, receipt by receipt, in the order the receipts were met.
struct SummaryReportEntry {
  std::string vatId;
  std::string kind;
  std::string receiptId;
  std::int64_t baseCents = 0;
  friend bool operator==(const SummaryReportEntry&, const SummaryReportEntry&) = default;
};

struct VatStatement {
  std::string period;  // the period key
  std::string label;
  std::vector<VatField> fields;
  VatField balance;
  std::optional<std::string> note;  // the change from the small-business rule
  std::string basisNote;
  std::optional<std::int64_t> recordedCents;  // VAT paid to or refunded by the tax office for the period
  std::vector<tax::VatHint> hints;
  std::vector<SummaryReportLine> summaryReport;
  // Kept for the filings, not written.
  std::optional<std::string> germanNote;
  std::string germanBasisNote;
  std::vector<SummaryReportEntry> summaryReportEntries;
  // The private use of a business car at 19 % that is part of the Kz 81 base.
  std::int64_t privateCarUseCents = 0;
  // The Kz 48 base in whole euros when it is all small-business turnover, else 0.
  std::int64_t smallBusinessTurnoverCents = 0;
};

constexpr auto record_form(records::FormOf<VatField>) {
  return records::record(
      "VatField", records::Strict, records::always("code", &VatField::code),
      records::always("label", &VatField::label), records::optional("baseCents", &VatField::baseCents),
      records::optional("taxCents", &VatField::taxCents), records::optional("date", &VatField::date));
}

constexpr auto record_form(records::FormOf<SummaryReportLine>) {
  return records::record("SummaryReportLine", records::Strict,
                         records::always("vatId", &SummaryReportLine::vatId),
                         records::always("kind", &SummaryReportLine::kind),
                         records::always("baseCents", &SummaryReportLine::baseCents),
                         records::always("receiptIds", &SummaryReportLine::receiptIds));
}

constexpr auto record_form(records::FormOf<VatStatement>) {
  return records::record(
      "VatStatement", records::Strict, records::always("period", &VatStatement::period),
      records::always("label", &VatStatement::label), records::always("fields", &VatStatement::fields),
      records::always("balance", &VatStatement::balance), records::optional("note", &VatStatement::note),
      records::always("basisNote", &VatStatement::basisNote),
      records::optional("recordedCents", &VatStatement::recordedCents),
      records::always("hints", &VatStatement::hints),
      records::always("summaryReport", &VatStatement::summaryReport));
}

// Input VAT of a gift over the yearly limit that must be paid back.
struct GiftCorrection {
  std::string receiptId;
  std::string date;
  std::int64_t amountCents = 0;
};

// A withdrawal booked for the year (an allowance line); only the private use
// of a business car at 19 % enters the statement.
struct PrivateUseEntry {
  std::string category;
  std::string date;
  std::int64_t amountCents = 0;
};

struct VatStatementContext {
  std::vector<GiftCorrection> giftCorrections;
  std::vector<PrivateUseEntry> privateUse;
  tax::SmallBusinessYears smallBusiness;
  vault::ProfileTimelines timelines;
};

// What every statement over the same rows and context reads alike: each
// receipt's earliest payment date, the asset sales, each row's VAT date and
// the rows that can matter to a statement at all. Worked out once, it serves
// all the periods of a year.
struct StatementRowFacts {
  std::unordered_map<std::string, std::string> earliest;
  tax::AssetSaleSet assetSales;
  // Per row of `all`, in its order: the VAT date; whether a standard income
  // is taxed when agreed; how its receipt stands to the small-business rule
  // in effect; and for a final invoice under the agreed basis the end of the
  // service, where the advances it deducts reduce its turnover.
  std::vector<std::optional<std::string>> taxDates;
  std::vector<bool> agreed;
  std::vector<tax::SmallBusinessConflict> smallBusinessConflicts;
  std::vector<std::optional<std::string>> advanceServiceEnds;
  // Positions in `all`, ascending: the rows a statement walks (no drafts,
  // other documents or tax payments), the cancellations among them, the
  // written-off rests of own credit notes, and the VAT paid to or refunded
  // by the tax office.
  std::vector<std::size_t> walked;
  std::vector<std::size_t> cancellations;
  std::vector<std::size_t> creditNoteWriteOffs;
  std::vector<std::size_t> vatPayments;
};
StatementRowFacts statement_row_facts(std::span<const tax::SettledReceipt> all,
                                      const VatStatementContext& context);

// The statement of a period over every row of `all`, with the facts of those rows.
VatStatement build_vat_statement(std::span<const tax::SettledReceipt> all, const tax::Period& period,
                                 const VatStatementContext& context, const StatementRowFacts& facts);
// The statement of a period over every row of `all`.
VatStatement build_vat_statement(std::span<const tax::SettledReceipt> all, const tax::Period& period,
                                 const VatStatementContext& context);
// The statement of a period over the rows at `positions` (ascending) of
// `all`; the preparatory sets and the recorded payments still read all rows.
// Every position lies within `all`.
VatStatement build_vat_statement(std::span<const tax::SettledReceipt> all,
                                 std::span<const std::size_t> positions, const tax::Period& period,
                                 const VatStatementContext& context);

// Each receipt's earliest payment date; repayments and unpaid rows left out.
std::unordered_map<std::string, std::string> earliest_payment_dates(
    std::span<const tax::SettledReceipt> rows);

}  // namespace moraven::elster
