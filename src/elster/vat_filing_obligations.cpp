/*
 * Adds up the advance payments of a year, taking for each period the amount its filed return
 * reported or, where none can be read, what the books show. vat_filing_obligations drives this:
 * chosen_periods settles on months, quarters or neither, last_return_of finds the return for a
 * period, and reported_kz83_cents reads its amount. annual_vat_balance then works on the finished
 * result.
 */
#include "elster/vat_filing_obligations.hpp"

#include <charconv>

#include "i18n/translate.hpp"
#include "tax/cents.hpp"

namespace moraven::elster {

namespace {

enum class Chosen { months, quarters, none };

// Filed returns of the year outrank the profile, and one quarterly return outranks any number of
// monthly ones. The prefix ends in a hyphen, so a return for 2025-12 has no say in 2026.
Chosen chosen_periods(std::string_view prefix, const records::AccountingProfile& profile,
                      std::span<const records::Filing> filings) {
  bool quarterly = false;
  bool monthly = false;
  for (const records::Filing& filing : filings) {
    if (filing.kind != "vat-return" || !filing.period.starts_with(prefix)) continue;
    if (filing.period.find("-Q") != std::string::npos)
      quarterly = true;
    else
      monthly = true;
  }
  if (quarterly) return Chosen::quarters;
  if (monthly) return Chosen::months;
  // An unset VAT period equals neither text and ends up as months.
  if (profile.vatPeriod == "quarterly") return Chosen::quarters;
  if (profile.vatPeriod == "yearly") return Chosen::none;
  return Chosen::months;
}

// The accepted return of a period sent last; of equal times the later one listed.
const records::Filing* last_return_of(std::string_view period, std::span<const records::Filing> filings) {
  const records::Filing* last = nullptr;
  for (const records::Filing& filing : filings) {
    if (filing.kind != "vat-return" || filing.period != period) continue;
    if (last == nullptr || filing.sentAt >= last->sentAt) last = &filing;
  }
  return last;
}

}  // namespace

// Negative when the prepayments exceed the year's tax: 120000 less 126000 gives -6000. A missing
// tax amount counts as 0.
std::int64_t annual_vat_balance(const VatFilingObligations& obligations) {
  return tax::sub_saturating(obligations.statement.balance.taxCents.value_or(0), obligations.prepaymentsCents);
}

std::optional<std::int64_t> reported_kz83_cents(std::span<const std::string> reported) {
  for (const std::string& entry : reported) {
    if (!entry.starts_with("83:")) continue;
    std::string_view rest = std::string_view(entry).substr(3);
    const bool negative = rest.starts_with('-');
    // from_chars accepts a minus but no plus, so the sign is cut off and only a minus put back. In
    // 83:+-5 the second sign then fails the digit check.
    if (negative || rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const std::string number = negative ? "-" + std::string(rest) : std::string(rest);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number too large for 64 bits sets error, and the search moves on to the next entry.
    if (error == std::errc() && end == number.data() + number.size()) return value;
  }
  return std::nullopt;
}

Result<VatFilingObligations> vat_filing_obligations(std::int32_t year, const YearVatStatements& statements,
                                                    const records::AccountingProfile& profile,
                                                    std::span<const records::Filing> filings) {
  const std::string prefix = std::to_string(year) + "-";
  const Chosen chosen = chosen_periods(prefix, profile, filings);
  VatFilingObligations out;
  if (chosen == Chosen::months) {
    auto extension = profile.vatExtensions.find(std::to_string(year));
    // The year may be listed without an amount, which leaves the special prepayment at 0.
    if (extension != profile.vatExtensions.end() && extension->second) out.specialPrepaymentCents = *extension->second;
  }
  out.prepaymentsCents = out.specialPrepaymentCents;
  std::span<const VatStatement> periods;
  if (chosen == Chosen::months) periods = statements.months;
  if (chosen == Chosen::quarters) periods = statements.quarters;
  for (const VatStatement& period : periods) {
    const std::int64_t current = period.balance.taxCents.value_or(0);
    const records::Filing* filed = last_return_of(period.period, filings);
    std::optional<std::int64_t> reported = filed ? reported_kz83_cents(filed->reported) : std::nullopt;
    // A return without a readable amount is handled like an unfiled period: the books count and
    // the period is not named as changed.
    if (reported) {
      out.prepaymentsCents += *reported;
      if (*reported != current) out.changed.push_back(period.label);
    } else {
      out.prepaymentsCents += current;
    }
  }
  out.agreed = profile.vatBasis == "agreed";
  if (!statements.year) return fail(i18n::translate("core-accounting.elsterNoAnnual"));
  out.statement = *statements.year;
  return out;
}

}  // namespace moraven::elster
