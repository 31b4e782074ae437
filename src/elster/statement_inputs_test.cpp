/*
 * Runs the whole path from settled rows through the derived inputs to a finished VAT statement,
 * and checks what only those inputs can cause. One case covers the input VAT of an unpaid gift,
 * the other the end of small-business status in the founding year. Each case pairs the effect with
 * a variant in which it must be absent.
 */
#include "elster/statement_inputs.hpp"

#include <gtest/gtest.h>

#include "elster/test_rows.hpp"
#include "i18n/language.hpp"

namespace moraven::elster {
namespace {

using namespace testing;
using tax::SettledReceipt;

const tax::Period march = tax::Period::of_month(2026, 3);

// Sets only the tax model; the founding year travels separately in the AccountingProfile.
vault::ProfileTimelines small_business_timelines() {
  vault::ProfileTimelines timelines;
  timelines.current_tax_model = "small-business";
  return timelines;
}

TEST(VatStatementWithInputs, takes_back_the_input_vat_of_an_unpaid_gift_over_the_limit) {
  i18n::reset_interface_language();
  records::Receipt gift = receipt("gift", "expense", "standard", 60, 11.40);
  gift.category = "Geschenke";
  gift.giftRecipients = std::vector<std::string>{"Kundin A"};
  // Without a payment date the correction is dated by the entry's vatDate instead.
  std::vector<SettledReceipt> rows = {row(gift, std::nullopt)};
  vault::ProfileTimelines timelines;
  timelines.current_tax_model = "standard";

  VatStatement statement = vat_statement_with_inputs(rows, march, records::AccountingProfile{}, timelines);
  EXPECT_EQ(field_of(statement, "66"), nullptr);  // 11.40 deducted, 11.40 taken back
  const tax::VatHint* hint = hint_of(statement, "gift-input-vat");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->receiptIds, std::vector<std::string>{"gift"});
  EXPECT_EQ(hint->taxCents, 1140);

  // Within the limit nothing is taken back.
  rows[0].receipt.netAmount = 40;
  // The row holds its own copy of the receipt, so the edit goes there and not to `gift`. Net, VAT,
  // deductible VAT and gross change together: 19 percent of 40 is 7.60, which makes 47.60 gross.
  rows[0].receipt.vatAmount = rows[0].receipt.deductibleVatAmount = 7.60;
  rows[0].receipt.grossAmount = 47.60;
  VatStatement within = vat_statement_with_inputs(rows, march, records::AccountingProfile{}, timelines);
  EXPECT_EQ(hint_of(within, "gift-input-vat"), nullptr);
  ASSERT_NE(field_of(within, "66"), nullptr);
  // With no correction the full 7.60 stays deducted, as 760 cents.
  EXPECT_EQ(field_of(within, "66")->taxCents, 760);
}

TEST(VatStatementWithInputs, ends_the_small_business_rule_at_the_founding_year_limit) {
  i18n::reset_interface_language();
  std::vector<SettledReceipt> rows = {
      row(receipt("early", "income", "small-business", 20000, 0, std::nullopt), "2026-03-05"),
      row(receipt("late", "income", "small-business", 10000, 0, std::nullopt), "2026-03-20"),
  };
  records::AccountingProfile founded;
  founded.taxModel = "small-business";
  founded.foundingYear = 2026;
  // The first payment of 20000 leaves the status in place; the second brings the total to 30000
  // and ends it, so Kz 70 carries the second payment's date.
  VatStatement statement = vat_statement_with_inputs(rows, march, founded, small_business_timelines());
  ASSERT_NE(field_of(statement, "70"), nullptr);
  EXPECT_EQ(field_of(statement, "70")->date, "2026-03-20");
  EXPECT_NE(hint_of(statement, "small-business-ended"), nullptr);
  EXPECT_NE(statement.note, std::nullopt);

  // Without a founding year the limit is only a hint.
  VatStatement unknown =
      vat_statement_with_inputs(rows, march, records::AccountingProfile{}, small_business_timelines());
  EXPECT_EQ(field_of(unknown, "70"), nullptr);
  EXPECT_NE(hint_of(unknown, "founding-year-limit"), nullptr);
  // Both payments still count as small-business turnover: 20000 + 10000 euros are 3000000 cents.
  EXPECT_EQ(unknown.smallBusinessTurnoverCents, 3000000);
}

}  // namespace
}  // namespace moraven::elster
