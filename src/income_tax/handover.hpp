#pragma once
// The hand-over of the business figures to an income-tax return filed
// elsewhere: for each place of the business annex (Anlage G for a trade,
// Anlage S for other self-employed work) the value to enter and where it
// comes from, and the prepayments as a row to check.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "country/de/trade_tax.hpp"
#include "records/json_form.hpp"
#include "tax_events/tax_event.hpp"

namespace moraven::income_tax {

enum class HandoverSource : std::uint8_t { books, notice, estimate, payments };

// A row carries either an amount or a text. A row without a form is shown
// for checking only.
struct HandoverRow {
  std::optional<std::string> form;
  std::optional<std::string> line;
  std::optional<std::string> code;   // the Kennzahl of person A
  std::optional<std::string> codeB;  // the same entry of person B of a joint return
  std::string field;                 // the label, in the interface language
  std::optional<std::int64_t> cents;
  std::optional<std::string> text;
  HandoverSource source = HandoverSource::books;
  friend bool operator==(const HandoverRow&, const HandoverRow&) = default;
};

struct IncomeTaxHandover {
  std::int32_t year = 0;
  std::vector<HandoverRow> rows;
  bool euerSent = false;    // the year's EÜR went to ELSTER through this program
  bool profitOpen = false;  // a fiscal year's profit is not final; the values are provisional
  friend bool operator==(const IncomeTaxHandover&, const IncomeTaxHandover&) = default;
};

// What the books and the recorded notices know of the year.
struct HandoverFacts {
  std::optional<double> rate;  // the municipal trade-tax rate in percent
  std::string description;
  std::string taxNumber;
  std::vector<std::optional<std::int64_t>> periodProfits;  // one per fiscal year; none while open
  std::vector<tax_events::Assessment> assessments;         // those in force
  std::optional<std::string> activity;                     // "trade", "profession", "self-employed"
  std::optional<country::de::TradeTaxReturn> tradeTax;     // the year's computation, for a trade
  std::int64_t prepaymentsCents = 0;                       // income-tax prepayments paid in the year
  std::int32_t year = 0;
  bool euerSent = false;
};

[[nodiscard]] IncomeTaxHandover income_tax_handover_lines(const HandoverFacts& facts);

constexpr auto enum_codes(records::FormOf<HandoverSource>) {
  return records::codes("books", "notice", "estimate", "payments");
}

constexpr auto record_form(records::FormOf<HandoverRow>) {
  return records::record(
      "HandoverRow", records::Strict, records::always("form", &HandoverRow::form),
      records::always("line", &HandoverRow::line), records::always("code", &HandoverRow::code),
      records::always("codeB", &HandoverRow::codeB), records::always("field", &HandoverRow::field),
      records::always("cents", &HandoverRow::cents), records::always("text", &HandoverRow::text),
      records::always("source", &HandoverRow::source));
}

constexpr auto record_form(records::FormOf<IncomeTaxHandover>) {
  return records::record("IncomeTaxHandover", records::Strict,
                         records::always("year", &IncomeTaxHandover::year),
                         records::always("rows", &IncomeTaxHandover::rows),
                         records::always("euerSent", &IncomeTaxHandover::euerSent),
                         records::always("profitOpen", &IncomeTaxHandover::profitOpen));
}

}  // namespace moraven::income_tax
