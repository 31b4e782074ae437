/*
 * Builds bookings that do not come from payment rows: loan repayments out of the settlements, and
 * year-input lines booked against a private account because no bank payment stands behind them.
 * Both start from dated_booking, which puts one day into the date fields, and then fill in
 * amounts, accounts and texts. Year inputs also pass through classify_tax_case, while repayments
 * get their accounts and tax case directly. Neither result is sorted by payment date here.
 */
#include "accounting/bookings_periodic.hpp"

#include "accounting/bookings_accounts.hpp"
#include "accounting/datev_cases.hpp"
#include "i18n/translate.hpp"
#include "tax/cents.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::accounting {

namespace {

constexpr std::size_t booking_text_length = 60;
// Must equal the line's category exactly, since both the 19 % rate and the "private-use" tax case
// depend on this comparison.
constexpr std::string_view private_car_use_category = "Privatnutzung Kfz 19 % USt";
constexpr std::string_view private_car_use_kennzahl = "106";

// A booking dated on one day throughout, with no VAT, tax key or partner.
Booking dated_booking(std::string_view date) {
  Booking booking;
  booking.currency = "EUR";
  booking.documentDate = date;
  booking.paymentDate = date;
  booking.taxDate = date;
  booking.serviceDate = date;
  booking.serviceEndDate = date;
  return booking;
}

// The item's month ("2025-03") for lines booked month by month, else nothing.
std::string year_input_payment_id(const YearInputItem& item) {
  std::string id = "jahresangaben-" + std::string(item.kind.id);
  if (item.kind.kennzahl != private_car_use_kennzahl) return id;
  id += '-';
  // A date too short to hold a month adds nothing, so the id then ends in the hyphen and not in a
  // cut-off month.
  if (tax::character_count(item.date) >= 7) id += tax::leading_characters(item.date, 7);
  return id;
}

// A line of 2025 gets "Jahresangaben-2025", or "Jahresangaben-2025-R" when its date falls in a
// short fiscal year. If no fiscal year is found, the plain form stays.
std::string year_input_document_number(const YearInputItem& item, const tax::FiscalYearSettings& settings) {
  std::string number = "Jahresangaben-" + std::string(tax::leading_characters(item.date, 4));
  auto fiscal_year = tax::fiscal_year_of_month_key(settings, item.date);
  if (fiscal_year && fiscal_year->kind == tax::PeriodKind::short_fiscal_year) number += "-R";
  return number;
}

}  // namespace

std::vector<Booking> repayment_bookings(const settlements::SettlementState& state,
                                        const ReceiptsById& receipts,
                                        const records::AccountingProfile& profile,
                                        const tax::TextRange& period) {
  std::vector<Booking> bookings;
  for (const auto& [receipt_id, settlement] : state.settlements) {
    auto financed = receipts.find(receipt_id);
    if (financed == receipts.end()) continue;
    for (const records::Entry& entry : settlement.entries) {
      // Zero and negative amounts are skipped along with other entry kinds and dates outside the
      // period.
      if (entry.kind != records::EntryKind::repayment || !period.contains(entry.date) ||
          entry.amountCents <= 0)
        continue;
      Booking& booking = bookings.emplace_back(dated_booking(entry.date));
      booking.receiptId = receipt_id;
      booking.paymentId = entry.id;
      booking.kind = "financing-repayment";
      // The three amounts are equal because a repayment carries no VAT.
      booking.amountEurCents = entry.amountCents;
      booking.sourceAmountCents = entry.amountCents;
      booking.netEurCents = entry.amountCents;
      // The counterpart of receipt_booking, which puts the financed part of a purchase on the
      // clearing account as contra account. With 100000 cents financed, repayments totalling
      // 100000 cents balance it again.
      booking.account = profile.clearingAccount;
      booking.contraAccount = payment_account(&entry, profile);
      booking.documentNumber = financed->second->invoiceNumber;
      // The prefix counts towards the limit: its 8 characters leave 52 for the lender.
      booking.bookingText = tax::leading_characters("Tilgung " + settlement.lender, booking_text_length);
      booking.category = "Finanzierung";
      booking.taxCase = "tax-exempt";
    }
  }
  return bookings;
}

std::vector<Booking> year_input_bookings(std::span<const YearInputItem> items,
                                         const records::AccountingProfile& profile,
                                         const tax::FiscalYearSettings& settings,
                                         const tax::TextRange& period, std::vector<ReadinessIssue>& issues) {
  std::vector<Booking> bookings;
  for (const YearInputItem& item : items) {
    if (!period.contains(item.date) || !item.kind.category || item.kind.category->empty()) continue;
    const std::string_view category = *item.kind.category;
    const bool income = item.kind.direction == AllowanceDirection::income;
    // Income is set against withdrawals and an expense against deposits, as the owner's private
    // side takes the place of a bank account.
    const std::string_view private_category = income ? "Privatentnahmen" : "Privateinlagen";
    // Both accounts are checked before booking, so one line can raise two findings. It is booked
    // all the same, with an empty contra account if the private one is missing.
    require_category_account(issues, profile, category, "allowance-account",
                             "core-accounting.allowanceAccount", std::nullopt);
    require_category_account(issues, profile, private_category,
                             income ? "private-account" : "private-deposit-account",
                             "core-accounting.allowanceAccount", std::nullopt);

    Booking booking = dated_booking(item.date);
    booking.paymentId = year_input_payment_id(item);
    booking.kind = income ? "income" : "expense";
    // The line's cents are net, so 10000 with 1900 of VAT gives 11900 gross. A sum beyond the
    // integer range stops at its limit and does not wrap around.
    booking.amountEurCents = tax::add_saturating(item.cents, item.vatCents);
    booking.sourceAmountCents = booking.amountEurCents;
    booking.netEurCents = item.cents;
    booking.vatEurCents = item.vatCents;
    const bool private_car_use = category == private_car_use_category;
    if (private_car_use) booking.vatRate = 19;
    booking.contraAccount = category_account(profile, private_category).value_or("");
    booking.documentNumber = year_input_document_number(item, settings);
    booking.bookingText = i18n::translate(i18n::Language::de, item.kind.labelKey);
    booking.category = category;
    booking.taxCase = private_car_use ? "private-use" : "tax-exempt";
    booking.fromYearInputs = true;
    // Passed as not deductible: the VAT of a year input is not treated as input VAT.
    bookings.push_back(classify_tax_case(std::move(booking), false, profile, issues));
  }
  return bookings;
}

}  // namespace moraven::accounting
