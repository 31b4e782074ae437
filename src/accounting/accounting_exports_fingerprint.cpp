// The fingerprint of the data an accounting package was built from.

#include "accounting/accounting_exports.hpp"

#include <vector>

#include "accounting/euer_lines.hpp"
#include "accounting/package_entries.hpp"
#include "records/json.hpp"
#include "storage/files.hpp"

namespace moraven::accounting {
namespace {

// Hints of unpaid income that come and go with the payments, not with the
// figures of the return.
bool hint_enters_fingerprint(const tax::VatHint& hint) {
  // If these hints counted, a payment arriving after the export would mark an unchanged VAT period
  // as changed.
  return hint.code != "income-unpaid" && hint.code != "taxable-unpaid";
}

// An absent amount stays distinct from an amount of 0, so going from one to the other changes the
// fingerprint.
records::Value optional_value(const std::optional<std::int64_t>& cents) {
  return cents ? records::Value(*cents) : records::Value();
}

records::Value optional_value(const std::optional<std::string>& text) {
  return text ? records::Value(*text) : records::Value();
}

records::Value vat_line(const elster::VatField& field) {
  // The values are told apart by position alone. A field's label is not among them, so rewording
  // it leaves the fingerprint as it was.
  return records::Array{records::Value(field.code), optional_value(field.baseCents),
                        optional_value(field.taxCents), optional_value(field.date)};
}

// The order and number of the parts are what gets hashed. Changing them moves the fingerprint for
// unchanged data, so the format version has to rise with them; otherwise packages already recorded
// would be reported as changed.
records::Value vat_period_figures(const elster::VatStatement& statement) {
  records::Array fields;
  for (const elster::VatField& field : statement.fields) fields.push_back(vat_line(field));
  records::Array hints;
  for (const tax::VatHint& hint : statement.hints) {
    if (!hint_enters_fingerprint(hint)) continue;
    // The receipts behind a hint count along with its amounts: the same sums from other receipts
    // give another fingerprint.
    records::Array ids(hint.receiptIds.begin(), hint.receiptIds.end());
    hints.push_back(records::Array{records::Value(hint.code), records::Value(std::move(ids)),
                                   optional_value(hint.baseCents), optional_value(hint.taxCents)});
  }
  records::Array summary;
  for (const elster::SummaryReportLine& line : statement.summaryReport) {
    summary.push_back(
        records::Array{records::Value(line.vatId), records::Value(line.kind), records::Value(line.baseCents)});
  }
  return records::Array{records::Value(statement.period), records::Value(std::move(fields)),
                        vat_line(statement.balance), records::Value(std::move(hints)),
                        records::Value(std::move(summary))};
}

bool vat_period_has_range(const elster::VatStatement& statement, const tax::TextRange& range) {
  const auto period = tax::parse_period_key(statement.period);
  // A statement whose key does not parse matches no range and enters only the fingerprint of the
  // whole year.
  return period && period_has_range(range, *period);
}

// Bookings are chosen by payment date and keep the review's order, so the same bookings in another
// order give another digest. With none in the range the empty list is hashed, and the half still
// has its 64 characters.
std::string datev_part(const PeriodReview& review, const tax::TextRange& range) {
  std::vector<Booking> paid_in_range;
  for (const Booking& booking : review.fiscalYearBookings) {
    if (range.contains(booking.paymentDate)) paid_in_range.push_back(booking);
  }
  return storage::sha256_hex(records::write_json(paid_in_range, records::Layout::indented));
}

std::string figures_part(const PeriodReview& review, const tax::TextRange& range) {
  const bool whole_year = is_fiscal_year_range(review, range);
  std::string stream;
  for (const elster::VatStatement& statement : review.fiscalYearVatPeriods) {
    // A range takes only the statement with exactly its dates: the first quarter takes 2025-Q1 but
    // not 2025-01, although January lies inside it. The fiscal year takes them all.
    if (whole_year || vat_period_has_range(statement, range)) {
      stream += records::write_value(vat_period_figures(statement));
    }
  }
  // The annual figures and the depreciation rows belong to no single month or quarter, so a change
  // in them marks only a year export as changed.
  if (whole_year) {
    stream += records::write_value(euer_figures(euer_lines(fiscal_year_euer_input(review))));
    stream += records::write_json(review.depreciationRows);
  }
  return storage::sha256_hex(stream);
}

}  // namespace

bool period_has_range(const tax::TextRange& range, const tax::Period& period) {
  // Uses calendar settings whatever the profile says, so a fiscal year starting in July does not
  // shift what counts as a month or quarter.
  const auto calendar_range = tax::period_date_range(period, tax::FiscalYearSettings::calendar());
  return calendar_range && *calendar_range == range;
}

bool is_fiscal_year_range(const PeriodReview& review, const tax::TextRange& range) {
  return range.from == review.fiscalYearStart && range.to == review.fiscalYearEnd;
}

std::string export_rows_summary(const PeriodReview& review, const tax::TextRange& range) {
  // The bookings digest must come first and be 64 characters long, because only_bookings_changed
  // splits the text at that point.
  return datev_part(review, range) + figures_part(review, range);
}

}  // namespace moraven::accounting
