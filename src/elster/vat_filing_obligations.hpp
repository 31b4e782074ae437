#pragma once
// What the VAT advance returns of a calendar year declared, for the annual
// return and the year's closing: the prepayments are taken from the returns
// ELSTER accepted, not recomputed from the books, and the periods whose
// books changed after filing are named.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "elster/vat_statement.hpp"
#include "records/accounting_profile.hpp"
#include "records/filing.hpp"

namespace moraven::elster {

// The VAT statements of one calendar year: the whole year (none when the
// year has no figures), its quarters and its months, each in order.
struct YearVatStatements {
  std::optional<VatStatement> year;
  std::vector<VatStatement> quarters;
  std::vector<VatStatement> months;
};

struct VatFilingObligations {
  VatStatement statement;            // the whole year
  std::vector<std::string> changed;  // labels of periods whose Kz 83 differs from the filed one
  std::int64_t prepaymentsCents = 0;
  // The special prepayment of the permanent extension that the prepayments
  // start from (0 unless the months were chosen).
  std::int64_t specialPrepaymentCents = 0;
  bool agreed = false;
};

// `profile` carries the VAT period in effect for the year. Fails with
// "core-accounting.elsterNoAnnual" when the year has no statement.
[[nodiscard]] Result<VatFilingObligations> vat_filing_obligations(std::int32_t year,
                                                                  const YearVatStatements& statements,
                                                                  const records::AccountingProfile& profile,
                                                                  std::span<const records::Filing> filings);

// What is left to pay with the annual return: the year's VAT less everything
// the advance returns declared.
std::int64_t annual_vat_balance(const VatFilingObligations& obligations);

// The Kennzahl 83 amount an accepted return reported: the first entry of
// the form "83:" and a signed number of cents.
std::optional<std::int64_t> reported_kz83_cents(std::span<const std::string> reported);

}  // namespace moraven::elster
