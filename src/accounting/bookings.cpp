/*
 * Turns payment rows into bookings by making one booking of the whole payment and then cutting it
 * up: private share first, then gift parts, then VAT rates, then deductible and non-deductible
 * input VAT. The private and business parts are classified before they are stored. A Ledger, built
 * once per call, holds the look-ups these steps share and points into the caller's sources. Where
 * a period is given, repayments and year inputs are added; finish then checks the accounts and
 * sorts, so it has to come last.
 */
#include "accounting/bookings.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

#include "accounting/allowance_lines_rows.hpp"
#include "accounting/bookings_accounts.hpp"
#include "accounting/bookings_periodic.hpp"
#include "accounting/datev_cases.hpp"
#include "accounting/depreciation_assets.hpp"
#include "accounting/stable_order.hpp"
#include "tax/profile_settings.hpp"
#include "tax/small_business.hpp"
#include "tax/tax_dates.hpp"
#include "tax/unicode_text.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::accounting {

namespace {

using records::Receipt;
using tax::SettledReceipt;

// Counted in characters, not bytes. The periodic bookings keep a constant of their own with the
// same value, so a new limit has to be set in both places.
constexpr std::size_t booking_text_length = 60;
// These three texts are compared with booking categories or used as keys of the profile's
// categoryAccounts, so they must match the stored category names character for character.
constexpr std::string_view reminder_category = "Mahnkosten und Verzugszinsen (nicht steuerbar)";
constexpr std::string_view private_withdrawals = "Privatentnahmen";
constexpr std::string_view gifts_not_deductible = "Geschenke nicht abziehbar";

// The entries of the settlements of financed assets. The receipts handed in
// count beside the rows, so that the interest paid in a later period than
// the asset's purchase is still known as that of an asset financing.
std::set<std::string> asset_financing_entries(const BookingSources& sources) {
  // Each receipt with an asset is wrapped without payment data, because the id search takes
  // settled receipts. Ids found both here and through the rows collapse in the set.
  std::vector<SettledReceipt> assets;
  for (const Receipt& receipt : sources.receipts)
    if (receipt.asset) assets.push_back(SettledReceipt{receipt});
  std::set<std::string> ids = asset_financing_entry_ids(sources.state, sources.rows);
  ids.merge(asset_financing_entry_ids(sources.state, assets));
  return ids;
}

// What one call looks things up in, built once from its sources.
class Ledger {
 public:
  // The maps hold pointers into sources and sources_ is a reference, so the sources and what they
  // span must outlive the Ledger and stay unchanged while it is used.
  explicit Ledger(const BookingSources& sources)
      : sources_(sources),
        settings_(tax::fiscal_settings_of(sources.profile)),
        asset_sales_(tax::asset_sale_set(sources.rows)),
        asset_financing_entries_(asset_financing_entries(sources)) {
    receipts_.reserve(sources.receipts.size());
    // emplace keeps the first entry, so with a duplicate receipt id the earlier receipt supplies
    // the document data.
    for (const Receipt& receipt : sources.receipts) receipts_.emplace(receipt.id, &receipt);
    // A sale named by an asset whose purchase was paid outside the rows still counts.
    asset_sales_.merge(tax::asset_sale_set(sources.receipts));
    // The number of settlements is just a starting size, since one settlement can hold several
    // entries; the map grows beyond it when needed.
    entries_.reserve(sources.state.settlements.size());
    for (const auto& [receipt_id, settlement] : sources.state.settlements)
      for (const records::Entry& entry : settlement.entries) entries_.emplace(entry.id, &entry);
  }

  const BookingSources& sources() const { return sources_; }
  const records::AccountingProfile& profile() const { return sources_.profile; }
  const tax::FiscalYearSettings& settings() const { return settings_; }
  const ReceiptsById& receipts() const { return receipts_; }

  // The receipt whose document the row pays; the row itself when it is not among the receipts.
  const Receipt& document_of(const SettledReceipt& row) const {
    auto found = receipts_.find(row.receipt.id);
    return found == receipts_.end() ? row.receipt : *found->second;
  }

  // Null stands for both a row without a payment id and an id no settlement knows. receipt_booking
  // accepts it, and payment_account then falls back to the profile's bank account.
  const records::Entry* entry(const std::optional<std::string>& payment_id) const {
    if (!payment_id) return nullptr;
    auto found = entries_.find(*payment_id);
    return found == entries_.end() ? nullptr : found->second;
  }

  // The booking of the whole payment, before any split.
  Booking receipt_booking(const SettledReceipt& row, const Receipt& document,
                          const std::optional<std::string>& payment_id, const records::Entry* entry,
                          double gross_eur, const tax::EurAmounts& eur) const;

 private:
  const BookingSources& sources_;
  tax::FiscalYearSettings settings_;
  ReceiptsById receipts_;
  std::unordered_map<std::string, const records::Entry*> entries_;
  tax::AssetSaleSet asset_sales_;
  std::set<std::string> asset_financing_entries_;
};

// Reads from two receipts: the row's own gives amounts, currency, category and tax case, while
// document gives invoice date and number, vendor, service period and tax model. account and taxKey
// are not filled here, so the result is not complete until its parts have been classified.
Booking Ledger::receipt_booking(const SettledReceipt& row, const Receipt& document,
                                const std::optional<std::string>& payment_id, const records::Entry* entry,
                                double gross_eur, const tax::EurAmounts& eur) const {
  const Receipt& receipt = row.receipt;
  const records::AccountingProfile& profile = sources_.profile;
  Booking booking;
  booking.receiptId = receipt.id;
  booking.paymentId = payment_id.value_or("");
  // Any kind other than "income" is booked as an expense.
  booking.kind = receipt.kind == "income" ? "income" : "expense";
  booking.amountEurCents = tax::euro_cents(gross_eur);
  // Taken from the receipt's grossAmount in the receipt's own currency, while amountEurCents comes
  // from the euro gross worked out for the row. The two can therefore differ.
  booking.sourceAmountCents = tax::euro_cents(receipt.grossAmount);
  booking.netEurCents = eur.netCents;
  booking.vatEurCents = eur.vatCents;
  booking.deductibleVatEurCents = eur.deductibleVatCents;
  booking.vatRate = receipt.vatRate;
  booking.currency = receipt.currency;
  // The part paid through a financing is owed to the lender, not paid from an account.
  booking.contraAccount = entry != nullptr && entry->kind == records::EntryKind::financing
                              ? profile.clearingAccount
                              : payment_account(entry, profile);
  booking.documentDate = document.invoiceDate;
  // A missing date becomes an empty text, which sorts before every real date, so unpaid rows come
  // first in the finished list.
  booking.paymentDate = row.paymentDate.value_or("");
  booking.taxDate = tax::vat_date(row).value_or("");
  booking.euerDate = tax::euer_date(row, settings_).value_or("");
  booking.documentNumber = document.invoiceNumber;
  booking.bookingText = tax::leading_characters(document.vendor, booking_text_length);
  std::tie(booking.serviceDate, booking.serviceEndDate) = tax::service_period_of(document);
  booking.category = receipt.category;
  booking.taxCase = receipt.taxCase;
  booking.partnerVatId = row.partnerVatId;
  booking.partnerRegion = row.countryClass;
  booking.partnerHasVatId = row.countryFlag;
  booking.smallBusinessLimitSplit = tax::vat_split_of_gross(row, sources_.taxModels.smallBusinessYears.ends);
  booking.isTaxPayment = receipt.taxPayment.has_value();
  booking.hasAsset = receipt.asset.has_value();
  // This and the following sale checks share asset_sales_, which also covers assets known from the
  // receipts alone; with the rows alone, a sale could be judged differently from one period to
  // another.
  booking.excludedFromTurnover = tax::is_excluded_from_turnover(receipt, asset_sales_);
  // The payment id is tested first because the last operand dereferences it. Being a financing
  // repayment is not enough: the entry must also belong to a financed asset.
  booking.assetFinancingInterest =
      payment_id && row.financingRepayment && asset_financing_entries_.contains(*payment_id);
  booking.exemptForeignSupply = tax::vat_exempt_export_income(row, asset_sales_);
  booking.newVehicleSupply = tax::is_new_vehicle_supply(receipt);
  booking.thirdCountryExport = tax::vat_exempt_third_country_income(row, asset_sales_);
  booking.domesticExemptIncome = tax::is_tax_exempt_service_abroad(row, asset_sales_);
  booking.euGoodsAcquisition = tax::is_eu_goods_acquisition(row);
  booking.smallBusinessModel = tax_model_of_receipt(sources_.taxModels, document) == "small-business";
  return booking;
}

// The gift parts of the row's payment.
std::vector<GiftPart> gifts_of(std::span<const GiftPart> gifts, const SettledReceipt& row,
                               const std::optional<std::string>& payment_id) {
  std::vector<GiftPart> own;
  std::copy_if(gifts.begin(), gifts.end(), std::back_inserter(own), [&](const GiftPart& gift) {
    return gift.receiptId == row.receipt.id && gift.paymentId == payment_id;
  });
  return own;
}

// Appends one business part, split into its deductible and non-deductible
// input VAT where only part of the VAT may be deducted.
void book_vat_part(const Ledger& ledger, const SettledReceipt& row, Booking part,
                   std::vector<Booking>& bookings, std::vector<ReadinessIssue>& issues) {
  const records::AccountingProfile& profile = ledger.profile();
  const bool expense = part.kind == "expense";
  if (expense && part.deductibleVatEurCents != 0 && part.deductibleVatEurCents != part.vatEurCents) {
    if (auto split = split_by_deductible_vat(part, row.receipt.taxCase == "standard")) {
      // The order of the pair matters: the first half is classified as deductible, the second as
      // not deductible.
      bookings.push_back(classify_tax_case(std::move((*split)[0]), true, profile, issues));
      bookings.push_back(classify_tax_case(std::move((*split)[1]), false, profile, issues));
      return;
    }
    // When no split can be made the part is still booked whole, as deductible, and the finding
    // points to the receipt. Dropping it would lose the amount from the books.
    push_issue(issues, "tax-split", issue_texts("core-accounting.taxSplitRate"), row.receipt.id);
    bookings.push_back(classify_tax_case(std::move(part), true, profile, issues));
    return;
  }
  // Worked out before the call because part is moved from in the next statement.
  const bool deductible = expense && part.deductibleVatEurCents != 0;
  bookings.push_back(classify_tax_case(std::move(part), deductible, profile, issues));
}

// The bookings of one payment row: its private part (with the withdrawal of
// a reverse-charge private part), then its business parts by gift share and
// VAT rate. A row without its euro figures is left out.
void book_row(const Ledger& ledger, const SettledReceipt& row, std::span<const GiftPart> gifts,
              std::vector<Booking>& bookings, std::vector<ReadinessIssue>& issues) {
  const records::AccountingProfile& profile = ledger.profile();
  const Receipt& document = ledger.document_of(row);
  const std::optional<std::string> payment_id = payment_id_of(row);
  const records::Entry* entry = ledger.entry(payment_id);

  const std::optional<double> gross = tax::gross_eur(row);
  if (!gross) {
    push_issue(issues, "eur-basis", issue_texts("core-accounting.eurBasis"), document.id);
    return;
  }
  // Both failures share one finding code; the message depends on whether the income needs a euro
  // VAT amount for the payment or for the receipt.
  const std::optional<tax::EurAmounts> eur = tax::eur_amounts_for_payment(row.receipt, row.paidAmountEur);
  if (!eur) {
    push_issue(
        issues, "eur-vat",
        issue_texts(tax::income_needs_eur_vat_amount(row.receipt) ? "core-receipts.paymentEurVatMissing"
                                                                  : "core-receipts.eurVatMissing"),
        document.id);
    return;
  }
  Booking booking = ledger.receipt_booking(row, document, payment_id, entry, *gross, *eur);

  // Has to stand before the private split, which moves booking away. It can add a finding but does
  // not stop the row.
  if (booking.category == reminder_category)
    require_category_account(issues, profile, reminder_category, "reminder-account",
                             "core-accounting.reminderAccount", document.id);

  // The private share comes off first, so the gift and VAT splits below work on the business
  // remainder alone.
  PrivateShareSplit split = split_off_private_share(std::move(booking), row);
  if (split.privatePart) {
    require_category_account(issues, profile, private_withdrawals, "private-account",
                             "core-accounting.privateAccount", document.id);
    Booking private_part = classify_tax_case(std::move(*split.privatePart), false, profile, issues);
    // The withdrawal is derived from the classified private part, so it is built after
    // classify_tax_case and before private_part is moved into the list. It is stored right behind
    // that part.
    std::optional<Booking> withdrawal;
    if (private_part.taxCase == "reverse-charge")
      withdrawal = private_withdrawal_for_reverse_charge(private_part, profile);
    bookings.push_back(std::move(private_part));
    if (withdrawal) bookings.push_back(std::move(*withdrawal));
  }

  // The splits nest: if the gift split yields two parts and each has two VAT rates, book_vat_part
  // runs four times and can append up to eight bookings.
  for (const Booking& part :
       split_off_gift_parts(std::move(split.business), gifts_of(gifts, row, payment_id))) {
    if (part.category == gifts_not_deductible)
      require_category_account(issues, profile, gifts_not_deductible, "gift-account",
                               "core-accounting.giftAccount", document.id);
    for (Booking& vat_part : split_booking_by_vat_rates(part, row))
      book_vat_part(ledger, row, std::move(vat_part), bookings, issues);
  }
}

std::vector<Booking> row_bookings(const Ledger& ledger, std::span<const GiftPart> gifts,
                                  std::vector<ReadinessIssue>& issues) {
  std::vector<Booking> bookings;
  for (const SettledReceipt& row : ledger.sources().rows) book_row(ledger, row, gifts, bookings, issues);
  return bookings;
}

void append(std::vector<Booking>& bookings, std::vector<Booking> more) {
  bookings.insert(bookings.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// One finding for the first booking that lacks an account, then the bookings in their order.
std::vector<Booking> finish(std::vector<Booking> bookings, std::vector<ReadinessIssue>& issues) {
  if (std::any_of(bookings.begin(), bookings.end(), [](const Booking& booking) {
        return booking.account.empty() || booking.contraAccount.empty();
      })) {
    push_issue(issues, "booking-account", issue_texts("core-accounting.bookingAccount"));
  }
  // Dates are compared as text, which for year-month-day form is also their time order. The parts
  // of one payment share all three keys, so the stable sort is what keeps a private part ahead of
  // its withdrawal and the business parts.
  return stably_sorted(std::move(bookings), [](const Booking& a, const Booking& b) {
    return std::tie(a.paymentDate, a.receiptId, a.paymentId) < std::tie(b.paymentDate, b.receiptId, b.paymentId);
  });
}

}  // namespace

// The period filters repayments and year inputs but not the rows, which are booked as handed in;
// choosing the rows is up to the caller. The order of the three steps also decides the order among
// bookings with equal sort keys.
std::vector<Booking> build_bookings(const BookingSources& sources, const tax::TextRange& period,
                                    std::span<const YearInputItem> year_inputs,
                                    std::span<const GiftPart> gifts, std::vector<ReadinessIssue>& issues) {
  const Ledger ledger(sources);
  std::vector<Booking> bookings = row_bookings(ledger, gifts, issues);
  append(bookings, repayment_bookings(sources.state, ledger.receipts(), sources.profile, period));
  append(bookings, year_input_bookings(year_inputs, sources.profile, ledger.settings(), period, issues));
  return finish(std::move(bookings), issues);
}

std::vector<Booking> build_bookings(const BookingSources& sources, std::span<const GiftPart> gifts,
                                    std::vector<ReadinessIssue>& issues) {
  const Ledger ledger(sources);
  return finish(row_bookings(ledger, gifts, issues), issues);
}

}  // namespace moraven::accounting
