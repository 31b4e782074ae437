/*
 * Checks the VAT hints from the outside: the code and severity of sample kinds, the numbers filled
 * into messages, the German copy, and the filters for open invoices and taxable turnover. The last
 * test covers the template that sorts lines by Kennzahl. Texts are compared with what the
 * translation call returns, so a reworded message does not break a test. The interface language is
 * shared state, so the test that depends on it resets it first.
 */
#include "tax/vat_hints.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"

namespace moraven::tax {
namespace {

TEST(VatHints, carry_the_code_and_severity_of_their_kind) {
  struct Case {
    VatHintKind kind;
    std::string_view code;
    VatHintSeverity severity;
  };
  for (const Case& c :
       {Case{VatHintKind::payment_conflict, "payment-conflict", VatHintSeverity::action},
        Case{VatHintKind::taxable_unpaid, "taxable-unpaid", VatHintSeverity::check},
        Case{VatHintKind::small_business_income, "small-business-income", VatHintSeverity::action},
        Case{VatHintKind::founding_year_limit, "founding-year-limit", VatHintSeverity::info},
        Case{VatHintKind::acquisitions_imports, "acquisitions-imports", VatHintSeverity::check},
        Case{VatHintKind::special_prepayment, "special-prepayment", VatHintSeverity::info}}) {
    EXPECT_EQ(hint_kind_code(c.kind), c.code);
    EXPECT_EQ(hint_kind_severity(c.kind), c.severity);
  }
}

TEST(VatHints, name_their_kennzahl_lines_in_the_message) {
  std::string special = vat_hint_text(VatHintKind::special_prepayment, i18n::Language::de);
  EXPECT_EQ(special, i18n::translate(i18n::Language::de, "core-accounting.vatHintSpecialPrepayment",
                                     {{"specialPrepayment", "39"}}));
  std::string founding = vat_hint_text(VatHintKind::founding_year_limit, i18n::Language::de);
  EXPECT_EQ(founding, i18n::translate(i18n::Language::de, "core-accounting.vatHintFoundingYearLimit",
                                      {{"regularFrom", "70"}}));
  // A translation equal to its own key is taken to mean that no text is loaded. The numbers are
  // looked for only when there is a real text that could hold them.
  if (i18n::translate(i18n::Language::de, "core-accounting.vatHintSpecialPrepayment") !=
      "core-accounting.vatHintSpecialPrepayment") {
    EXPECT_NE(special.find("39"), std::string::npos);
    EXPECT_NE(founding.find("70"), std::string::npos);
  }
}

TEST(VatHints, without_a_chosen_language_are_the_same_in_german) {
  i18n::reset_interface_language();
  VatHint hint = build_vat_hint(VatHintKind::gift_input_vat, {"r1", "r2"});
  EXPECT_EQ(hint.code, "gift-input-vat");
  EXPECT_EQ(hint.message, hint.germanMessage);
  EXPECT_EQ(hint.receiptIds, (std::vector<std::string>{"r1", "r2"}));
  // A freshly built hint has absent amounts, not zero ones; filling them is left to the caller.
  EXPECT_EQ(hint.baseCents, std::nullopt);
  EXPECT_EQ(hint.taxCents, std::nullopt);
}

TEST(VatHints, about_open_invoices_are_told_apart) {
  EXPECT_FALSE(hint_concerns_more_than_open_invoices(build_vat_hint(VatHintKind::income_unpaid, {})));
  EXPECT_FALSE(hint_concerns_more_than_open_invoices(build_vat_hint(VatHintKind::taxable_unpaid, {})));
  EXPECT_TRUE(hint_concerns_more_than_open_invoices(build_vat_hint(VatHintKind::refund_open, {})));
}

TEST(TaxableTurnoverLines, count_non_zero_lines_of_taxable_turnover) {
  std::vector<StatementLineView> only_35 = {{"35", 100}, {"48", 500}};
  std::vector<StatementLineView> only_48 = {{"48", 500}};
  // An absent amount and an amount of 0 both count as no turnover.
  std::vector<StatementLineView> absent_81 = {{"81", std::nullopt}, {"86", 0}};
  EXPECT_TRUE(has_taxable_turnover_lines(only_35));
  EXPECT_FALSE(has_taxable_turnover_lines(only_48));
  EXPECT_FALSE(has_taxable_turnover_lines(absent_81));
}

TEST(EuerOrder, sorts_lines_by_kennzahl_and_unknown_lines_last) {
  struct Line {
    std::optional<std::string> kennzahl;
    int id;
  };
  // The expected order is not numeric: 183 comes before 139. The two 139 lines keep their input
  // order (2, then 5), and so do the two unranked ones, 999 and the line without a Kennzahl (1,
  // then 3).
  std::vector<Line> lines = {{"999", 1}, {"139", 2}, {std::nullopt, 3}, {"111", 4}, {"139", 5}, {"183", 6}};
  // The lambda must take the line by reference, because the returned view points into the line's
  // own string.
  sort_by_kennzahl_order(lines,
                         [](const Line& line) -> std::optional<std::string_view> { return line.kennzahl; });
  std::vector<int> ids;
  for (const Line& line : lines) ids.push_back(line.id);
  EXPECT_EQ(ids, (std::vector<int>{4, 6, 2, 5, 1, 3}));
}

}  // namespace
}  // namespace moraven::tax
