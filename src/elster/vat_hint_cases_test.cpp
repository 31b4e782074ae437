/*
 * Runs a table of small bookkeeping situations through build_vat_statement and checks that each
 * one raises its hint and names the right receipts. Every row of the table holds a hint code, a
 * function that builds the input and the expected receipt ids. Neighbouring rows often differ in a
 * single property, such as a flag, a country or a VAT id, which shows what separates two hints. A
 * second test checks the order of the hints and their texts in two languages.
 */
#include <gtest/gtest.h>

#include <functional>

#include "elster/test_rows.hpp"
#include "elster/vat_statement.hpp"
#include "i18n/translate.hpp"

namespace moraven::elster {
namespace {

using namespace testing;
using tax::CountryClass;
using tax::SettledReceipt;

// Cases fill this by position: rows, then context, then period. What a case leaves out falls back
// to the default context and March 2026, so the dates in the rows have to suit that month unless a
// period is given.
struct Fixture {
  std::vector<SettledReceipt> rows;
  VatStatementContext context = testing::context();
  tax::Period period = tax::Period::of_month(2026, 3);
};

struct Case {
  const char* code;
  // Called once per case inside the loop, so every case gets its own rows and context and can
  // change them freely.
  std::function<Fixture()> make;
  // The receipts the hint names (empty: none).
  std::vector<std::string> receipts;
};

// Leaves the payment argument of row at its default, whereas the cases for unpaid receipts pass
// std::nullopt there. The rate can be nullopt too, as the small-business cases need.
SettledReceipt paid_income(std::string id, std::string tax_case, double net, double vat,
                           std::optional<double> rate = 19.0) {
  return row(receipt(std::move(id), "income", std::move(tax_case), net, vat, rate));
}

std::vector<Case> cases() {
  return {
      {"tax-attention", [] { return Fixture{{paid_income("r", "unassigned", 100, 19)}}; }, {"r"}},
      {"taxable-unpaid",
       [] {
         return Fixture{{row(receipt("r", "income", "standard", 100, 19), std::nullopt)}, context(true)};
       },
       {"r"}},
      {"income-unpaid",
       [] { return Fixture{{row(receipt("r", "income", "tax-exempt", 100, 0, 0.0), std::nullopt)}}; },
       {"r"}},
      {"refund-open",
       [] {
         SettledReceipt credit = row(receipt("r", "income", "standard", -100, -19), std::nullopt);
         // Receipt amounts are in euros but this field is in cents: -100 and -19 euros make
         // -11900.
         credit.openRefundCents = -11900;
         return Fixture{{credit}, context(true)};
       },
       {"r"}},
      {"taxable-eur-missing",
       [] {
         SettledReceipt r = paid_income("r", "standard", 100, 19);
         r.receipt.currency = "USD";
         // The amount paid in euros is known here, yet the hint is still expected for this taxable
         // USD receipt. The income-bank-rate case uses the same 90 euros with a tax-exempt receipt
         // and the default context.
         r.paidAmountEur = 90;
         return Fixture{{r}, context(true)};
       },
       {"r"}},
      {"income-eur-missing",
       [] {
         // Unpaid and without any euro amount, unlike the income-bank-rate case below.
         SettledReceipt r = row(receipt("r", "income", "tax-exempt", 100, 0, 0.0), std::nullopt);
         r.receipt.currency = "USD";
         return Fixture{{r}};
       },
       {"r"}},
      {"income-bank-rate",
       [] {
         SettledReceipt r = paid_income("r", "tax-exempt", 100, 0, 0.0);
         r.receipt.currency = "USD";
         r.paidAmountEur = 90;
         return Fixture{{r}};
       },
       {"r"}},
      {"input-vat-eur-missing",
       [] {
         SettledReceipt r = row(receipt("r", "expense", "standard", 100, 19), std::nullopt);
         r.receipt.currency = "USD";
         return Fixture{{r}};
       },
       {"r"}},
      {"unsettled-advance",
       [] {
         SettledReceipt r = row(receipt("r", "expense", "standard", 100, 19));
         r.unsettledAdvance = true;
         return Fixture{{r}};
       },
       {"r"}},
      {"credit-note-written-off",
       [] {
         SettledReceipt r = row(receipt("r", "expense", "standard", 10, 1.9), std::nullopt);
         r.writeOffDate = "2026-03-20";
         // This flag is what sets the case apart from a plain write-off; the income row with the
         // same amounts and date but no flag raises written-off-rest instead.
         r.creditNoteWriteOff = true;
         return Fixture{{r}};
       },
       {"r"}},
      {"own-credit-note-written-off",
       [] {
         SettledReceipt r = row(receipt("r", "income", "standard", 10, 1.9), std::nullopt);
         r.writeOffDate = "2026-03-20";
         r.creditNoteWriteOff = true;
         return Fixture{{r}};
       },
       {"r"}},
      {"written-off-rest",
       [] {
         SettledReceipt r = row(receipt("r", "income", "standard", 10, 1.9), std::nullopt);
         r.writeOffDate = "2026-03-20";
         return Fixture{{r}};
       },
       {"r"}},
      {"credit-note-after-discount",
       [] {
         SettledReceipt r = row(receipt("r", "expense", "standard", 100, 19));
         // The hint lists the receipt itself first and then its credit notes, although cn1 and cn2
         // are not among the rows.
         r.creditNoteReceiptIds = {"cn1", "cn2"};
         return Fixture{{r}};
       },
       {"r", "cn1", "cn2"}},
      {"foreign-input-vat",
       [] {
         // Two different situations end in one hint: an EU supplier with a 20 % rate, and a 16 %
         // rate on a row with the default country. The ids are expected in row order.
         return Fixture{{row(receipt("eu", "expense", "standard", 100, 20, 20.0), "2026-03-15",
                             CountryClass::eu_member, "FR123"),
                         row(receipt("odd", "expense", "standard", 100, 16, 16.0))}};
       },
       {"eu", "odd"}},
      {"vat-rate",
       [] {
         SettledReceipt r = paid_income("r", "standard", 100, 19);
         // The amounts agree with 19 %, so the flag alone has to trigger the hint.
         r.vatSplitsDeviate = true;
         return Fixture{{r}};
       },
       {"r"}},
      {"gift-input-vat",
       [] {
         Fixture f;
         // Needs no rows at all. The correction dated 2026-04-01 lies outside March and must not
         // be named.
         f.context.giftCorrections = {{"gift", "2026-03-04", 950}, {"other-month", "2026-04-01", 100}};
         return f;
       },
       {"gift"}},
      {"small-business-ended",
       [] {
         Fixture f{{paid_income("r", "small-business", 119, 0, std::nullopt)},
                   context(false, "small-business")};
         // The end date is looked up by year and falls inside the default period.
         f.context.smallBusiness.ends["2026"] = {"2026-03-01", ""};
         return f;
       },
       {"r"}},
      {"small-business-paid-after",
       [] {
         SettledReceipt r = paid_income("r", "small-business", 100, 0, std::nullopt);
         // Invoiced before the end on 2026-03-01, with February as the period, in contrast to the
         // case above.
         r.receipt.invoiceDate = "2026-02-20";
         // Performed before the end, so its tax date stays in February.
         Fixture f{{r}, context(false, "small-business"), tax::Period::of_month(2026, 2)};
         f.context.smallBusiness.ends["2026"] = {"2026-03-01", ""};
         return f;
       },
       {"r"}},
      {"small-business-income",
       [] {
         Fixture f{{paid_income("r", "small-business", 100, 0, std::nullopt)}};
         // The model changes from 2025 to 2026, so a small-business receipt now sits in a year
         // taxed by the standard model.
         f.context.timelines.tax_models = {{"2025", "small-business"}, {"2026", "standard"}};
         return f;
       },
       {"r"}},
      {"small-business-tax",
       [] {
         // The reverse of the previous case: a receipt with VAT under the small-business model.
         return Fixture{{paid_income("r", "standard", 100, 19)}, context(false, "small-business")};
       },
       {"r"}},
      {"founding-year-limit",
       [] {
         Fixture f;
         // The candidate carries the id r, but the hint is expected to name no receipt.
         f.context.smallBusiness.foundingYearCandidates["2026"] = {"2026-02-14", "r"};
         return f;
       },
       {}},
      {"margin-scheme",
       [] {
         SettledReceipt r = paid_income("r", "standard", 184.03, 15.97);
         // The parts add up to the receipt: 84.03 + 100 = 184.03 net, and 19 % of 84.03 is 15.97
         // after rounding.
         r.receipt.vatSplits = {{19, 84.03, 15.97, records::MarginPart::taxed},
                                {0, 100, 0, records::MarginPart::rest}};
         return Fixture{{r}};
       },
       {"r"}},
      {"zero-rate-income", [] { return Fixture{{paid_income("r", "standard", 100, 0, 0.0)}}; }, {"r"}},
      {"untaxed-income", [] { return Fixture{{paid_income("r", "standard", 100, 0, 16.0)}}; }, {"r"}},
      {"tax-exempt-income", [] { return Fixture{{paid_income("r", "tax-exempt", 100, 0, 0.0)}}; }, {"r"}},
      {"tax-exempt-income-third-country",
       [] {
         // No VAT id is given; the next case adds one to the same receipt and expects the abroad
         // hint instead.
         return Fixture{{row(receipt("r", "income", "tax-exempt", 100, 0, 0.0), "2026-03-15",
                             CountryClass::third_country)}};
       },
       {"r"}},
      {"tax-exempt-income-abroad",
       [] {
         return Fixture{{row(receipt("r", "income", "tax-exempt", 100, 0, 0.0), "2026-03-15",
                             CountryClass::third_country, "CH123")}};
       },
       {"r"}},
      {"tax-exempt-intra-eu-supply",
       [] {
         SettledReceipt r = row(receipt("r", "income", "tax-exempt", 100, 0, 0.0), "2026-03-15",
                                CountryClass::eu_member, "NL1");
         // Together with an EU customer and a VAT id, this category leads to the hint about a
         // tax-exempt supply within the EU.
         r.receipt.category = "Warenverkauf";
         return Fixture{{r}};
       },
       {"r"}},
      {"summary-report",
       [] {
         return Fixture{{row(receipt("r", "income", "intra-eu-supply", 100, 0, 0.0), "2026-03-15",
                             CountryClass::eu_member, "NL1")}};
       },
       {"r"}},
      {"new-vehicle-report",
       [] {
         // No VAT id here, in contrast to the summary-report case.
         SettledReceipt r = row(receipt("r", "income", "intra-eu-supply", 100, 0, 0.0), "2026-03-15",
                                CountryClass::eu_member);
         // invoiceData has to hold an object before as_object can set a key in it. An empty
         // newVehicle object is enough for the hint.
         r.receipt.invoiceData = records::Value(records::Object{});
         r.receipt.invoiceData->as_object().set("newVehicle", records::Value(records::Object{}));
         r.receipt.status = "Abgelegt";
         return Fixture{{r}};
       },
       {"r"}},
      {"reverse-charge-income-country",
       [] {
         return Fixture{{row(receipt("r", "income", "reverse-charge", 100, 0, 0.0), "2026-03-15",
                             CountryClass::unknown)}};
       },
       {"r"}},
      {"reverse-charge-expense-country",
       [] {
         return Fixture{
             {row(receipt("r", "expense", "reverse-charge", 100, 19), "2026-03-15", CountryClass::unknown)}};
       },
       {"r"}},
      {"acquisitions-imports",
       [] {
         return Fixture{{row(receipt("r", "expense", "tax-exempt", 100, 0, 0.0), "2026-03-15",
                             CountryClass::eu_member, "IT1")}};
       },
       {"r"}},
      {"special-prepayment",
       [] {
         // December without any rows: the period alone raises the hint.
         return Fixture{{}, context(), tax::Period::of_month(2026, 12)};
       },
       {}},
  };
}

TEST(VatStatementHints, each_kind_is_raised_by_its_case_and_names_its_receipts) {
  i18n::reset_interface_language();
  for (const Case& c : cases()) {
    Fixture fixture = c.make();
    VatStatement statement = build_vat_statement(fixture.rows, fixture.period, fixture.context);
    // Looks up one code only, so a case may raise further hints without failing.
    const tax::VatHint* hint = hint_of(statement, c.code);
    // A missing hint ends the whole test, because the next lines dereference the pointer; later
    // cases then do not run.
    ASSERT_NE(hint, nullptr) << c.code;
    EXPECT_EQ(hint->receiptIds, c.receipts) << c.code;
    EXPECT_FALSE(hint->message.empty()) << c.code;
  }
}

TEST(VatStatementHints, come_in_ascending_kind_with_the_message_in_both_languages) {
  // Has to be set before the statement is built, since its messages are expected in the interface
  // language.
  i18n::set_interface_language(i18n::Language::en);
  std::vector<SettledReceipt> rows = {
      row(receipt("a", "income", "reverse-charge", 100, 0, 0.0), "2026-03-15", CountryClass::unknown),
      row(receipt("b", "income", "unassigned", 100, 19)),
  };
  VatStatement statement = build_vat_statement(rows, tax::Period::of_month(2026, 3), context());
  // The unassigned receipt is the second row but its hint comes first, so the kind decides the
  // order and not the row.
  EXPECT_EQ(hint_codes(statement), (std::vector<std::string>{"tax-attention", "reverse-charge-income-country",
                                                             "acquisitions-imports"}));
  const tax::VatHint& hint = statement.hints.front();
  EXPECT_EQ(hint.message, tax::vat_hint_text(tax::VatHintKind::tax_attention, i18n::Language::en));
  // The German text stays German even while the interface is English.
  EXPECT_EQ(hint.germanMessage, tax::vat_hint_text(tax::VatHintKind::tax_attention, i18n::Language::de));
  EXPECT_EQ(statement.basisNote, i18n::translate(i18n::Language::en, "core-accounting.vatReceivedNote"));
  EXPECT_EQ(statement.germanBasisNote,
            i18n::translate(i18n::Language::de, "core-accounting.vatReceivedNote"));
  // The language is shared by the whole process, so it is put back for the tests that follow. The
  // checks above are EXPECTs, so a failed one still lets this line run.
  i18n::reset_interface_language();
}

}  // namespace
}  // namespace moraven::elster
