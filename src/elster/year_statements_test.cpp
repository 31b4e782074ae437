// The VAT statements of a calendar year for the report page.
#include "elster/year_statements.hpp"

#include <gtest/gtest.h>

#include "elster/test_rows.hpp"

namespace moraven::elster {
namespace {

using testing::context;
using testing::field_of;
using testing::hint_of;
using testing::receipt;
using testing::row;

std::vector<std::string> periods_of(const std::vector<VatStatement>& statements) {
  std::vector<std::string> keys;
  for (const VatStatement& statement : statements) keys.push_back(statement.period);
  return keys;
}

// Comparing the full key lists also proves their calendar order, which the lookups by index
// further down rely on.
TEST(VatStatementsOfYear, gives_the_whole_year_every_quarter_and_every_month) {
  // The amount of 100 given here comes back below as a base of 10000 cents.
  std::vector<tax::SettledReceipt> rows = {row(receipt("sale", "income", "standard", 100, 19))};
  const auto statements = vat_statements_of_year(rows, 2026, {}, context(), {});
  // The annual statement is optional, so the test has to stop here if it is absent, before the
  // dereferences that follow.
  ASSERT_TRUE(statements.year);
  EXPECT_EQ(statements.year->period, "2026");
  EXPECT_EQ(periods_of(statements.quarters),
            (std::vector<std::string>{"2026-Q1", "2026-Q2", "2026-Q3", "2026-Q4"}));
  EXPECT_EQ(periods_of(statements.months),
            (std::vector<std::string>{"2026-01", "2026-02", "2026-03", "2026-04", "2026-05", "2026-06",
                                      "2026-07", "2026-08", "2026-09", "2026-10", "2026-11", "2026-12"}));
  // The sale paid in March counts in March, in the first quarter and in the year only.
  for (const VatStatement* statement : {&statements.months[2], &statements.quarters[0], &*statements.year}) {
    const VatField* standard = field_of(*statement, "81");
    ASSERT_NE(standard, nullptr) << statement->period;
    EXPECT_EQ(standard->baseCents, 10000) << statement->period;
  }
  // Index 3 is April and index 1 the second quarter; with no sale in them, the field is missing
  // altogether rather than present with a zero base.
  EXPECT_EQ(field_of(statements.months[3], "81"), nullptr);
  EXPECT_EQ(field_of(statements.quarters[1], "81"), nullptr);
}

TEST(VatStatementsOfYear, names_conflicted_and_unfiled_receipts_once_in_hints_that_come_first) {
  auto unfiled = receipt("unfiled", "expense", "standard", 50, 9.5);
  unfiled.status = "Bereit";
  auto filed = receipt("filed", "expense", "standard", 50, 9.5);
  filed.status = "Abgelegt";
  // The unfiled receipt has two rows in March, so its id would show up twice in the hint if
  // repeats were not removed.
  std::vector<tax::SettledReceipt> rows = {row(unfiled), row(unfiled, "2026-03-20"), row(filed)};
  // "gone" matches no row and must not be named. "filed" has the other status, so it may appear
  // for its conflict but not among the unconfirmed receipts.
  const std::vector<std::string> conflicts = {"filed", "gone"};
  const auto statements = vat_statements_of_year(rows, 2026, {}, context(), conflicts);

  const VatStatement& march = statements.months[2];
  // Guards the two lookups by index below, which would otherwise read past the end of a shorter
  // list.
  ASSERT_GE(march.hints.size(), 2u);
  EXPECT_EQ(march.hints[0].code, "payment-conflict");
  // A conflict names only receipts of the rows.
  EXPECT_EQ(march.hints[0].receiptIds, std::vector<std::string>{"filed"});
  EXPECT_EQ(march.hints[1].code, "unconfirmed");
  EXPECT_EQ(march.hints[1].receiptIds, std::vector<std::string>{"unfiled"});
  // The unconfirmed hint follows the period: April has no rows and goes without it, while the year
  // takes in March and carries it.
  EXPECT_EQ(hint_of(statements.months[3], "unconfirmed"), nullptr);
  EXPECT_NE(hint_of(*statements.year, "unconfirmed"), nullptr);
}

}  // namespace
}  // namespace moraven::elster
