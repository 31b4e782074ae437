/*
 * Tests how settled receipt rows, the settlement entries behind them and an accounting profile
 * become bookings. The Books fixture holds the inputs of a call: a test fills it, mostly through
 * pay(), adjusts rows, profile or lookup, and then calls book(), which builds the bookings of 2025
 * and collects the issues in the fixture. Row, receipt and settlement have to agree on their ids,
 * since the row key joins the receipt id and the entry id. The cases cover the choice of accounts,
 * the splitting of a payment into parts, inputs that raise issues, and the order of the result.
 */
#include "accounting/bookings.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tax/test_support.hpp"

namespace moraven::accounting {
namespace {

using records::Entry;
using records::EntryKind;
using records::Receipt;
using tax::SettledReceipt;
using tax::testing::receipt_of;

// A receipt from receipt_of falls under "Sonstiges" unless a test changes its category, hence the
// 4900 expected for plain expenses. "Geschenke" has no account here; the gift test adds it.
records::AccountingProfile profile_with_accounts() {
  records::AccountingProfile profile;
  profile.bankAccount = "1200";
  profile.cashAccount = "1000";
  profile.clearingAccount = "1360";
  profile.categoryAccounts = {{"Sonstiges", "4900"},
                              {"Privatentnahmen", "1800"},
                              {"Privateinlagen", "1890"},
                              {"Geschenke nicht abziehbar", "4630"},
                              {"Mahnkosten und Verzugszinsen (nicht steuerbar)", "4970"},
                              {"Kfz-Betriebskosten", "4530"},
                              {"Umsatzerlöse", "8400"}};
  // The keys are the texts a booking carries as its datevCase, so an income booking of the case
  // standard-19 gets the tax key 3.
  profile.taxKeys = {
      {"expense:standard-19", "9"}, {"income:standard-19", "3"}, {"expense:standard-nondeductible", "0"}};
  return profile;
}

// Builds the row of a paid receipt. For receipt r1 and entry e1 the key is "r1/e1"; an unpaid row
// has the bare receipt id as its key and leads to an empty payment id.
SettledReceipt paid_row(Receipt receipt, std::string entry_id, std::string date) {
  SettledReceipt row = tax::testing::settled(std::move(receipt), std::move(date));
  // The id is read from the row because the parameter has already been moved from.
  row.rowKey = row.receipt.id + "/" + entry_id;
  return row;
}

Entry entry_of(std::string id, EntryKind kind, std::string date, std::int64_t cents) {
  Entry entry;
  entry.id = std::move(id);
  entry.kind = kind;
  entry.date = std::move(date);
  entry.amountCents = cents;
  return entry;
}

// One call's inputs, kept alive for the call.
struct Books {
  std::vector<SettledReceipt> rows;
  std::vector<Receipt> receipts;
  settlements::SettlementState state;
  records::AccountingProfile profile = profile_with_accounts();
  // The tax model starts as "standard"; the small-business test changes it before it books.
  TaxModelLookup lookup{{}, {}, {{}, "standard"}, {}};
  // Books never empties this list, so a second book() on the same object is handed the issues of
  // the first. Tests that count issues use a fresh object.
  std::vector<ReadinessIssue> issues;

  // A receipt paid by one settlement entry.
  void pay(Receipt receipt, Entry entry) {
    // The order matters: the row takes a copy and the settlement is looked up by receipt.id before
    // the receipt is moved away in the last step. Likewise the entry's id and date are read before
    // the entry is moved.
    rows.push_back(paid_row(receipt, entry.id, entry.date));
    state.settlements[receipt.id].entries.push_back(std::move(entry));
    receipts.push_back(std::move(receipt));
  }

  // Assembled anew for each call, so changes a test makes to the members after pay() still count.
  BookingSources sources() const { return {rows, receipts, state, profile, lookup}; }

  // Passes no year inputs; the test that needs them calls build_bookings itself.
  std::vector<Booking> book(std::span<const GiftPart> gifts = {}) {
    return build_bookings(sources(), tax::TextRange{"2025-01-01", "2025-12-31"}, {}, gifts, issues);
  }

  std::vector<std::string> codes() const {
    std::vector<std::string> codes;
    for (const ReadinessIssue& issue : issues) codes.push_back(issue.code);
    return codes;
  }
};

// The contra account follows the way of payment, while the account of the category stays 4900
// throughout.
TEST(Bookings, book_a_payment_against_the_account_it_was_paid_through) {
  struct Case {
    const char* name;
    std::optional<std::string> bankAccount;
    bool cash;
    std::optional<std::string> offsetReceiptId;
    EntryKind kind;
    std::string contraAccount;
  };
  // The last two rows fix the precedence: an entry's own bank account wins over the cash flag, and
  // financing wins over an own bank account. An offset against another receipt goes through the
  // clearing account 1360, as financing does.
  const Case cases[] = {
      {"plain payment", std::nullopt, false, std::nullopt, EntryKind::payment, "1200"},
      {"cash", std::nullopt, true, std::nullopt, EntryKind::payment, "1000"},
      {"offset", std::nullopt, false, "r9", EntryKind::payment, "1360"},
      {"own bank account", "1210", true, std::nullopt, EntryKind::payment, "1210"},
      {"financing", "1210", false, std::nullopt, EntryKind::financing, "1360"},
  };
  // Fresh books for each case keep the rows and issues of one case out of the next.
  for (const Case& c : cases) {
    Books books;
    Entry entry = entry_of("e1", c.kind, "2025-03-12", 11900);
    entry.bankAccount = c.bankAccount;
    entry.cash = c.cash;
    entry.offsetReceiptId = c.offsetReceiptId;
    books.pay(receipt_of("expense", 119), entry);
    const auto bookings = books.book();
    ASSERT_EQ(bookings.size(), 1u) << c.name;
    EXPECT_EQ(bookings[0].contraAccount, c.contraAccount) << c.name;
    EXPECT_EQ(bookings[0].account, "4900") << c.name;
    EXPECT_EQ(bookings[0].paymentId, "e1") << c.name;
    EXPECT_TRUE(books.issues.empty()) << c.name;
  }
}

// Document, service and payment dates all differ, so a mix-up between the fields would show. Tax
// date and euerDate both follow the payment of 12 March, not the document of 10 March. The gross
// of 11900 splits at 19 % into 10000 net and 1900 VAT.
TEST(Bookings, carry_the_document_figures_and_the_payment_dates) {
  Books books;
  Receipt receipt = receipt_of("income", 119);
  receipt.category = "Umsatzerlöse";
  receipt.invoiceNumber = "RE-7";
  receipt.serviceDate = "2025-02-01";
  receipt.serviceEndDate = "2025-02-28";
  books.pay(receipt, entry_of("e1", EntryKind::payment, "2025-03-12", 11900));
  const auto bookings = books.book();
  ASSERT_EQ(bookings.size(), 1u);
  const Booking& b = bookings[0];
  EXPECT_EQ(b.kind, "income");
  EXPECT_EQ(b.amountEurCents, 11900);
  EXPECT_EQ(b.netEurCents, 10000);
  EXPECT_EQ(b.vatEurCents, 1900);
  EXPECT_EQ(b.documentDate, "2025-03-10");
  EXPECT_EQ(b.paymentDate, "2025-03-12");
  EXPECT_EQ(b.taxDate, "2025-03-12");
  EXPECT_EQ(b.euerDate, "2025-03-12");
  EXPECT_EQ(b.documentNumber, "RE-7");
  EXPECT_EQ(b.serviceDate, "2025-02-01");
  EXPECT_EQ(b.serviceEndDate, "2025-02-28");
  EXPECT_EQ(b.account, "8400");
  EXPECT_EQ(b.contraAccount, "1200");
  EXPECT_EQ(b.datevCase, "income:standard-19");
  EXPECT_EQ(b.taxKey, "3");
  EXPECT_FALSE(b.smallBusinessModel);
}

// A payment in USD needs its amount and its VAT in euros. Without either, only the missing amount
// is reported; once the amount is there, the missing VAT is. No booking is made in these cases, so
// the issue is the only trace of the payment.
TEST(Bookings, leave_out_a_foreign_currency_payment_without_its_euro_figures) {
  Receipt receipt = receipt_of("expense", 119);
  receipt.currency = "USD";
  receipt.deductibleVatAmount = 19;

  Books without_euros;
  without_euros.pay(receipt, entry_of("e1", EntryKind::payment, "2025-03-12", 11900));
  EXPECT_TRUE(without_euros.book().empty());
  ASSERT_EQ(without_euros.issues.size(), 1u);
  EXPECT_EQ(without_euros.issues[0].code, "eur-basis");
  EXPECT_EQ(without_euros.issues[0].receiptId, "r1");

  Books without_vat;
  without_vat.pay(receipt, entry_of("e1", EntryKind::payment, "2025-03-12", 11900));
  // Set on the row after pay(), because the euro amount belongs to the settled row and not to the
  // receipt.
  without_vat.rows[0].paidAmountEur = 110;
  EXPECT_TRUE(without_vat.book().empty());
  ASSERT_EQ(without_vat.issues.size(), 1u);
  EXPECT_EQ(without_vat.issues[0].code, "eur-vat");
  EXPECT_EQ(without_vat.issues[0].messageDe,
            i18n::translate(i18n::Language::de, "core-receipts.eurVatMissing"));

  // The same gap on an income receipt is described by a different message. The earlier books are
  // unaffected by the new kind, as pay() took its receipt by value.
  Books income;
  receipt.kind = "income";
  income.pay(receipt, entry_of("e1", EntryKind::payment, "2025-03-12", 11900));
  income.rows[0].paidAmountEur = 110;
  EXPECT_TRUE(income.book().empty());
  ASSERT_EQ(income.issues.size(), 1u);
  EXPECT_EQ(income.issues[0].messageDe,
            i18n::translate(i18n::Language::de, "core-receipts.paymentEurVatMissing"));
}

// In UTF-8 the six umlauts and ß within the first 60 characters take two bytes each, so the
// expected text is 66 bytes long. A cut at 60 bytes would already end after "Zubehör a", and could
// split a character in other names.
TEST(Bookings, cut_the_vendor_to_sixty_characters_not_bytes) {
  const std::string umlauts = "Müller & Söhne Großhandel für Bürobedarf und Zubehör aller Art GmbH";
  for (const std::string& vendor : {std::string(70, 'x'), umlauts}) {
    Books books;
    Receipt receipt = receipt_of("expense", 119);
    receipt.vendor = vendor;
    books.pay(receipt, entry_of("e1", EntryKind::payment, "2025-03-12", 11900));
    const auto bookings = books.book();
    ASSERT_EQ(bookings.size(), 1u);
    EXPECT_EQ(bookings[0].bookingText, vendor == umlauts
                                           ? "Müller & Söhne Großhandel für Bürobedarf und Zubehör aller A"
                                           : std::string(60, 'x'));
  }
}

// Of 10000 cents, 20 % or 2000 are the private share and 8000 the business part. Under reverse
// charge the private share is followed by a withdrawal booking to account 1800, which makes three
// bookings for one payment; their order is part of the expectation.
TEST(Bookings, book_a_private_reverse_charge_part_before_its_withdrawal_and_the_business_part) {
  Books books;
  Receipt receipt = receipt_of("expense", 100);
  receipt.taxCase = "reverse-charge";
  receipt.netAmount = 100;
  receipt.vatAmount = 0;
  receipt.privatePercent = 20;
  receipt.category = "Kfz-Betriebskosten";
  books.rows.push_back(paid_row(receipt, "e1", "2025-03-12"));
  books.rows[0].countryClass = tax::CountryClass::eu_member;
  books.state.settlements["r1"].entries.push_back(entry_of("e1", EntryKind::payment, "2025-03-12", 10000));
  books.receipts.push_back(receipt);
  const auto bookings = books.book();
  ASSERT_EQ(bookings.size(), 3u);
  EXPECT_TRUE(bookings[0].privateShare);
  EXPECT_EQ(bookings[0].amountEurCents, 2000);
  EXPECT_EQ(bookings[1].kind, "private-withdrawal");
  EXPECT_EQ(bookings[1].account, "1800");
  EXPECT_FALSE(bookings[2].privateShare);
  EXPECT_EQ(bookings[2].amountEurCents, 8000);
}

// Of 1900 cents of VAT, 950 are deductible. The first booking carries all of them under the normal
// case, the second none under the nondeductible case, and together they must still add up to the
// 11900 paid. Both cases have a tax key in the profile, so no issue arises.
TEST(Bookings, split_a_partly_deductible_input_vat_into_two_classified_bookings) {
  Books books;
  Receipt receipt = receipt_of("expense", 119);
  receipt.deductibleVatAmount = 9.5;
  books.pay(receipt, entry_of("e1", EntryKind::payment, "2025-03-12", 11900));
  const auto bookings = books.book();
  ASSERT_EQ(bookings.size(), 2u);
  EXPECT_EQ(bookings[0].datevCase, "expense:standard-19");
  EXPECT_EQ(bookings[0].deductibleVatEurCents, 950);
  EXPECT_EQ(bookings[1].datevCase, "expense:standard-nondeductible");
  EXPECT_EQ(bookings[1].deductibleVatEurCents, 0);
  EXPECT_EQ(bookings[0].amountEurCents + bookings[1].amountEurCents, 11900);
  EXPECT_TRUE(books.issues.empty());
}

// Without a VAT rate the payment cannot be divided into two cases. It stays one booking with its
// 950 cents of deductible VAT, and an issue names the receipt. Further issues may follow; the test
// fixes only the first.
TEST(Bookings, keep_a_partly_deductible_input_vat_whole_when_its_rate_does_not_allow_a_split) {
  Books books;
  Receipt receipt = receipt_of("expense", 119);
  receipt.vatRate.reset();
  receipt.deductibleVatAmount = 9.5;
  books.pay(receipt, entry_of("e1", EntryKind::payment, "2025-03-12", 11900));
  const auto bookings = books.book();
  ASSERT_EQ(bookings.size(), 1u);
  EXPECT_EQ(bookings[0].deductibleVatEurCents, 950);
  ASSERT_FALSE(books.issues.empty());
  EXPECT_EQ(books.issues[0].code, "tax-split");
  EXPECT_EQ(books.issues[0].receiptId, "r1");
}

// A gift part counts only if both its receipt and its payment match: the part of e2 and the one
// without a payment are ignored. That leaves 11900 - 5950 = 5950 for the first booking; with all
// three parts deducted it would be 3570.
TEST(Bookings, split_off_only_the_gift_parts_of_the_same_payment) {
  Books books;
  Receipt receipt = receipt_of("expense", 119);
  receipt.category = "Geschenke";
  receipt.deductibleVatAmount = 19;
  books.pay(receipt, entry_of("e1", EntryKind::payment, "2025-03-12", 11900));
  // With this account present and the next one removed, the account of the nondeductible part is
  // the only category account missing, and both issues stem from it.
  books.profile.categoryAccounts["Geschenke"] = "4635";
  books.profile.categoryAccounts.erase("Geschenke nicht abziehbar");
  const GiftPart gifts[] = {{"r1", "e1", 5950, 5000, 950, 950, 950},
                            {"r1", "e2", 1190, 1000, 190, 190, 190},
                            {"r1", std::nullopt, 1190, 1000, 190, 190, 190}};
  const auto bookings = books.book(gifts);
  ASSERT_EQ(bookings.size(), 2u);
  EXPECT_EQ(bookings[0].category, "Geschenke");
  EXPECT_EQ(bookings[0].amountEurCents, 5950);
  EXPECT_EQ(bookings[1].category, "Geschenke nicht abziehbar");
  EXPECT_EQ(bookings[1].giftVatCorrectionCents, 950);
  EXPECT_EQ(books.codes(), (std::vector<std::string>{"gift-account", "booking-account"}));
  ASSERT_TRUE(books.issues[0].profileField);
  EXPECT_EQ(books.issues[0].profileField->field, "categoryAccounts");
  EXPECT_EQ(books.issues[0].profileField->category, "Geschenke nicht abziehbar");
}

// The reminder gives one booking and the half-private car two. The specific issues name their
// receipts, while the closing booking-account issue stands for the bookings as a whole and has no
// receipt.
TEST(Bookings, name_the_missing_accounts_of_reminder_charges_and_private_shares) {
  Books books;
  Receipt reminder = receipt_of("income", 5, "r1");
  reminder.category = "Mahnkosten und Verzugszinsen (nicht steuerbar)";
  reminder.taxCase = "not-taxable";
  Receipt car = receipt_of("expense", 119, "r2");
  car.category = "Kfz-Betriebskosten";
  car.privatePercent = 50;
  books.pay(reminder, entry_of("e1", EntryKind::payment, "2025-03-12", 500));
  books.pay(car, entry_of("e2", EntryKind::payment, "2025-03-12", 11900));
  books.profile.categoryAccounts.erase("Mahnkosten und Verzugszinsen (nicht steuerbar)");
  books.profile.categoryAccounts.erase("Privatentnahmen");
  const auto bookings = books.book();
  EXPECT_EQ(bookings.size(), 3u);
  EXPECT_EQ(books.codes(),
            (std::vector<std::string>{"reminder-account", "private-account", "booking-account"}));
  EXPECT_EQ(books.issues[0].receiptId, "r1");
  EXPECT_EQ(books.issues[1].receiptId, "r2");
  EXPECT_EQ(books.issues[2].receiptId, std::nullopt);
}

// Exactly one booking may carry the mark. The repayment e2 also produces a booking of its own with
// the same payment id, so the test tells the interest apart by its category.
TEST(Bookings, mark_the_interest_of_a_financed_asset) {
  // The purchase paid in the period, and paid in an earlier one, so that no
  // row of this period carries the asset.
  for (const bool purchase_in_period : {true, false}) {
    Books books;
    Receipt asset = receipt_of("expense", 119);
    asset.asset = records::Asset{};
    if (purchase_in_period) {
      books.pay(asset, entry_of("e1", EntryKind::financing, "2025-03-12", 11900));
    } else {
      // Entered by hand instead of through pay(), which would add a row for the purchase.
      books.receipts.push_back(asset);
      books.state.settlements["r1"].entries.push_back(
          entry_of("e1", EntryKind::financing, "2024-11-12", 11900));
    }
    books.state.settlements["r1"].entries.push_back(entry_of("e2", EntryKind::repayment, "2025-04-12", 1000));
    SettledReceipt interest = paid_row(asset, "e2", "2025-04-12");
    // Now only the receipt in books.receipts still shows the asset, so the mark has to be found
    // through that list.
    if (!purchase_in_period) interest.receipt.asset.reset();
    interest.receipt.category = "Darlehenszinsen";
    interest.financingRepayment = true;
    interest.writeOffDate = "2025-04-12";
    books.rows.push_back(interest);
    const auto bookings = books.book();
    const auto marked = std::count_if(bookings.begin(), bookings.end(),
                                      [](const Booking& b) { return b.assetFinancingInterest; });
    EXPECT_EQ(marked, 1) << purchase_in_period;
    EXPECT_TRUE(std::any_of(bookings.begin(), bookings.end(), [](const Booking& b) {
      return b.assetFinancingInterest && b.paymentId == "e2" && b.category == "Darlehenszinsen";
    })) << purchase_in_period;
  }
}

// The same payment is booked twice, first without a passed limit and then with one. In the second
// run the model no longer applies and the 11900 are taken as gross: 10000 net and 1900 VAT.
TEST(Bookings, take_the_small_business_model_and_limit_from_the_tax_model_lookup) {
  Books books;
  Receipt receipt = receipt_of("income", 119);
  receipt.taxCase = "small-business";
  receipt.category = "Umsatzerlöse";
  receipt.netAmount = 119;
  receipt.vatAmount = 0;
  books.pay(receipt, entry_of("e1", EntryKind::payment, "2025-03-12", 11900));
  books.lookup.taxModels.current = "small-business";
  EXPECT_TRUE(books.book()[0].smallBusinessModel);

  // The limit was passed in a payment before the rows of this period.
  books.lookup.smallBusinessYears.ends["2025"] = {"2025-02-01", "r0"};
  // Copied, because the vector returned by book() is gone at the end of the statement and a
  // reference to its element would dangle.
  const Booking after_limit = books.book()[0];
  EXPECT_FALSE(after_limit.smallBusinessModel);
  ASSERT_TRUE(after_limit.smallBusinessLimitSplit);
  EXPECT_EQ(after_limit.smallBusinessLimitSplit->netCents, 10000);
  EXPECT_EQ(after_limit.smallBusinessLimitSplit->vatCents, 1900);
}

// Rows are added in the reverse of the expected order. The unpaid r3 has an empty payment date and
// comes first, r1 precedes r2 on the same day, and the private share of r2 stays ahead of its
// business part.
TEST(Bookings, sort_unpaid_receipts_first_and_keep_the_parts_of_a_payment_in_order) {
  Books books;
  Receipt car = receipt_of("expense", 119, "r2");
  car.category = "Kfz-Betriebskosten";
  car.privatePercent = 50;
  books.pay(car, entry_of("e2", EntryKind::payment, "2025-03-12", 11900));
  books.pay(receipt_of("expense", 119, "r1"), entry_of("e1", EntryKind::payment, "2025-03-12", 11900));
  Receipt unpaid = receipt_of("expense", 119, "r3");
  books.rows.push_back(tax::testing::settled(unpaid));
  books.rows.back().rowKey = "r3";
  books.receipts.push_back(unpaid);
  const auto bookings = books.book();
  ASSERT_EQ(bookings.size(), 4u);
  EXPECT_EQ(bookings[0].receiptId, "r3");
  EXPECT_EQ(bookings[0].paymentDate, "");
  EXPECT_EQ(bookings[0].paymentId, "");
  EXPECT_EQ(bookings[1].receiptId, "r1");
  EXPECT_EQ(bookings[2].receiptId, "r2");
  EXPECT_TRUE(bookings[2].privateShare);
  EXPECT_EQ(bookings[3].receiptId, "r2");
  EXPECT_FALSE(bookings[3].privateShare);
}

// With a period the result also holds the repayment and both year inputs, in date order after the
// receipt's own booking. The two items share a date and come out in the reverse of their input
// order, kz106 before kz163.
TEST(Bookings, book_repayments_and_year_inputs_only_for_a_period) {
  Books books;
  books.pay(receipt_of("expense", 119), entry_of("e1", EntryKind::financing, "2025-03-12", 11900));
  books.state.settlements["r1"].entries.push_back(entry_of("e2", EntryKind::repayment, "2025-04-12", 1000));
  // Leaves several bookings without an account, yet the general booking-account issue must appear
  // just once.
  books.profile.categoryAccounts.clear();
  const YearInputItem items[] = {{"2025-12-31", allowance_kind("kz163"), 120000, 0},
                                 {"2025-12-31", allowance_kind("kz106"), 30000, 0}};

  const auto in_period =
      build_bookings(books.sources(), tax::TextRange{"2025-01-01", "2025-12-31"}, items, {}, books.issues);
  std::vector<std::string> kinds;
  for (const Booking& b : in_period) kinds.push_back(b.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"expense", "financing-repayment", "income", "expense"}));
  EXPECT_EQ(in_period[2].paymentId, "jahresangaben-kz106-2025-12");
  const std::vector<std::string> codes = books.codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "booking-account"), 1);

  // A list of its own keeps this second call apart from the issues checked above. The overload
  // without a period and year inputs books the rows alone, so the repayment e2 drops out as well.
  std::vector<ReadinessIssue> issues;
  const auto rows_alone = build_bookings(books.sources(), {}, issues);
  ASSERT_EQ(rows_alone.size(), 1u);
  EXPECT_EQ(rows_alone[0].kind, "expense");
}

}  // namespace
}  // namespace moraven::accounting
