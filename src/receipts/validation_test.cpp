/*
 * Tests the receipt rules by breaking one thing at a time in a sample expense and comparing the
 * message that comes back. The table covers the general rules and the one-cent limits, and
 * separate tests cover unknown document types, cancellation ids, VAT splits, dates and UUID
 * spellings. Since validation stops at the first broken rule, a case must satisfy each rule that
 * is checked before the one it aims at.
 */
#include "receipts/validation.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "receipts/test_support.hpp"
#include "vault/events.hpp"

namespace moraven::receipts {
namespace {

using testing_support::sample_expense;

// The empty key means the changed receipt must still pass. The pairs one cent apart, such as
// 119.01 and 119.02, mark both sides of the tolerance.
TEST(Validation, the_first_broken_rule_is_the_answer) {
  const std::vector<testing_support::RuleCase> cases = {
      {"sample", [](Receipt&) {}, ""},
      {"upper-case id",
       [](Receipt& r) {
         for (auto& c : r.id) c = static_cast<char>(std::toupper(c));
       },
       "core-receipts.receiptIdInvalid"},
      {"partner in braces passes", [](Receipt& r) { r.partnerId = "{" + database::new_uuid_v4() + "}"; }, ""},
      {"partner no uuid", [](Receipt& r) { r.partnerId = "x"; }, "core-receipts.partnerLinkInvalid"},
      {"blank vendor", [](Receipt& r) { r.vendor = "   "; }, "core-receipts.partnerMissing"},
      {"kind", [](Receipt& r) { r.kind = "other"; }, "core-receipts.kindInvalid"},
      {"30 February", [](Receipt& r) { r.invoiceDate = "2026-02-30"; }, "core-receipts.invoiceDateInvalid"},
      {"trailing space", [](Receipt& r) { r.invoiceDate = "2026-02-03 "; },
       "core-receipts.invoiceDateInvalid"},
      {"negative own invoice",
       [](Receipt& r) {
         // The amounts agree with each other, so only invoiceData makes this fail; the next case
         // has the same amounts without it and passes.
         r.grossAmount = -10;
         r.netAmount = -10;
         r.vatAmount = 0;
         r.deductibleVatAmount = 0;
         r.taxCase = "unassigned";
         r.vatRate.reset();
         // An empty object is enough to make the receipt an own document.
         r.invoiceData = records::Value(records::Object{});
       },
       "core-receipts.amountInvalid"},
      {"negative plain expense",
       [](Receipt& r) {
         r.grossAmount = -10;
         r.netAmount = -10;
         r.vatAmount = 0;
         r.deductibleVatAmount = 0;
         r.taxCase = "unassigned";
         r.vatRate.reset();
       },
       ""},
      {"not-taxable", [](Receipt& r) { r.taxCase = "not-taxable"; }, "core-receipts.taxCaseInvalid"},
      {"intra-eu expense", [](Receipt& r) { r.taxCase = "intra-eu-supply"; },
       "core-receipts.intraEuSupplyOnlyIncome"},
      {"deductible 19.01", [](Receipt& r) { r.deductibleVatAmount = 19.01; }, ""},
      {"deductible 19.02", [](Receipt& r) { r.deductibleVatAmount = 19.02; },
       "core-receipts.vatAmountsInvalid"},
      {"wrong vat sign",
       [](Receipt& r) {
         r.netAmount = -100;
         r.grossAmount = -119;
         // The deductible amount is cleared so that the positive VAT the sample keeps is the only
         // value with the wrong sign.
         r.deductibleVatAmount = 0;
       },
       "core-receipts.vatAmountsInvalid"},
      {"gross 119.01", [](Receipt& r) { r.grossAmount = 119.01; }, ""},
      {"gross 119.02", [](Receipt& r) { r.grossAmount = 119.02; }, "core-receipts.amountsInconsistent"},
      {"currency", [](Receipt& r) { r.currency = "EU"; }, "core-receipts.currencyInvalid"},
      {"eur vat on euro", [](Receipt& r) { r.vatAmountEur = 19; }, "core-receipts.eurVatInvalid"},
      {"due date", [](Receipt& r) { r.dueDate = "31.01.2026"; }, "core-receipts.dueDateInvalid"},
      {"file type one half", [](Receipt& r) { r.originalFileName = "a.pdf"; },
       "core-receipts.fileTypeInvalid"},
      {"file type mismatch",
       [](Receipt& r) {
         r.originalFileName = "a.png";
         r.mimeType = "application/pdf";
       },
       "core-receipts.fileTypeInvalid"},
      {"file type image family",
       [](Receipt& r) {
         // Name and type differ here yet pass, while the PDF type on the same name is refused
         // above.
         r.originalFileName = "a.png";
         r.mimeType = "image/jpeg";
       },
       ""},
      {"one split",
       [](Receipt& r) {
         // The single rate must go first, otherwise the rule against splits beside a rate would
         // answer. The four values of a split are rate, net, VAT and margin.
         r.vatRate.reset();
         r.vatSplits = std::vector<records::VatSplit>{{19, 100, 19, {}}};
       },
       "core-receipts.vatSplitsTooFew"},
      {"splits with rate",
       [](Receipt& r) {
         // The sample's rate stays set, so the answer comes before the splits themselves are
         // looked at.
         r.vatSplits = std::vector<records::VatSplit>{{19, 100, 19, {}}, {7, 0, 0, {}}};
       },
       "core-receipts.vatSplitsOnlyStandard"},
  };
  testing_support::expect_rule_cases(cases, [](const Receipt& r) { return validate_receipt(r); });
}

TEST(Validation, documents_of_unknown_type_name_their_type) {
  Receipt r = sample_expense();
  // Income may not carry deductible VAT. Without these two changes an earlier rule would answer
  // and the document type would not be reached.
  r.kind = "income";
  r.deductibleVatAmount = 0;
  r.invoiceData = records::parse_json(R"({"documentType":"reminder"})").value();
  EXPECT_EQ(validate_receipt(r).error(),
            i18n::translate("core-receipts.documentTypeUnknown", {{"kind", "reminder"}}));
}

TEST(Validation, a_cancellation_carries_the_id_derived_from_its_invoice) {
  const std::string invoice = "0b1f4a8e-3c55-4c55-9b0e-6f3b8f3d2a11";
  const std::string id = cancellation_receipt_id(invoice);
  EXPECT_TRUE(vault::is_canonical_uuid(id));
  // Position 14 holds the version digit of a UUID; 5 marks one derived from a name, which is why
  // the same invoice gives the same id again.
  EXPECT_EQ(id[14], '5');
  EXPECT_EQ(id, cancellation_receipt_id(invoice));
  // The derivation works on the text as written: the same UUID in capitals gives another id.
  EXPECT_NE(id, cancellation_receipt_id("0B1F4A8E-3C55-4C55-9B0E-6F3B8F3D2A11"));
  Receipt r = sample_expense();
  r.kind = "income";
  r.id = id;
  r.cancelsReceiptId = invoice;
  // Zero is the upper limit for the gross of a cancellation, and all zeros also satisfy the sum
  // rules.
  r.netAmount = r.vatAmount = r.deductibleVatAmount = r.grossAmount = 0;
  r.invoiceData = records::parse_json(R"({"documentType":"cancellation"})").value();
  EXPECT_TRUE(validate_receipt(r));
  // One cent would still be within the tolerance of the sum check, so the refusal can only come
  // from the cancellation rule.
  r.grossAmount = 0.01;
  EXPECT_EQ(validate_receipt(r).error(), i18n::translate("core-receipts.cancellationLinkInvalid"));
}

TEST(Validation, split_vat_is_checked_against_its_rate_and_the_totals) {
  // At 19 percent of 100.00 the VAT is 99 cents above the expected 19.00, the largest difference
  // allowed.
  const std::vector<records::VatSplit> ok = {{19, 100, 19.99, {}}, {7, 100, 7, {}}};
  EXPECT_TRUE(validate_vat_splits(ok, 200, 26.99, 226.99));
  // Now 100 cents off. The totals passed below still add up, so only the rate check can refuse it.
  const std::vector<records::VatSplit> off = {{19, 100, 20, {}}, {7, 100, 7, {}}};
  EXPECT_FALSE(validate_vat_splits(off, 200, 27, 227));
  // The splits make 22699 cents and the gross 22700, so one cent is enough to fail.
  EXPECT_EQ(validate_vat_splits(ok, 200, 26.99, 227).error(),
            i18n::translate("core-receipts.vatSplitsGrossMismatch"));
  // Amounts and totals are consistent; the repeated rate is the only thing wrong.
  const std::vector<records::VatSplit> same = {{7, 100, 7, {}}, {7, 100, 7, {}}};
  EXPECT_EQ(validate_vat_splits(same, 200, 14, 214).error(),
            i18n::translate("core-receipts.vatSplitRatesInvalid"));
}

TEST(Validation, iso_dates_and_uuid_forms) {
  EXPECT_TRUE(is_iso_date("2024-02-29"));
  EXPECT_FALSE(is_iso_date("2025-02-29"));
  // Nine characters, so the length check refuses it before any digit is read.
  EXPECT_FALSE(is_iso_date("2025-2-01"));
  const std::string id = "0b1f4a8e-3c55-4c55-9b0e-6f3b8f3d2a11";
  std::string plain = id;
  std::erase(plain, '-');
  // Plain, without hyphens, in braces and as a URN: each spelling must parse, but a single extra
  // digit must not.
  for (const std::string& form : {id, plain, "{" + id + "}", "urn:uuid:" + id})
    EXPECT_TRUE(master_data::parses_as_uuid(form)) << form;
  EXPECT_FALSE(master_data::parses_as_uuid(id + "0"));
}

}  // namespace
}  // namespace moraven::receipts
