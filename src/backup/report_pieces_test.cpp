// The data pieces of reports, closings and the income-tax view.
#include "backup/report_pieces.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "listing/test_support.hpp"
#include "settlements/event_log.hpp"
#include "settlements/test_support.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::backup {
namespace {

// Covers the reader and the two functions built on it, which treat an unreadable year differently:
// span_years turns it into 0, closing_year into an error.
TEST(YearText, reads_four_characters_as_a_year_or_nothing) {
  struct Case {
    std::string_view text;
    std::optional<std::int32_t> year;
  };
  // In "2025\xA4" the fifth byte continues a character, so the text is refused although its first
  // four bytes are digits. The last case is four bytes long but only three characters.
  const Case cases[] = {
      {"2025", 2025},
      {"2025-03-01", 2025},
      {"-012", -12},
      {"+999", 999},
      {"202", std::nullopt},
      {"20a5", std::nullopt},
      {"2025\xA4", std::nullopt},
      {"\xC3\xA4"
       "25",
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_year_text(c.text), c.year) << c.text;
  EXPECT_EQ(span_years("2024-07-01", "Ende"), std::make_pair(2024, 0));
  EXPECT_EQ(closing_year(std::string("2024")).value_or(0), 2024);
  // A missing text and one that is too short give the same error.
  for (const auto& text : {std::optional<std::string>{}, std::optional<std::string>("24")}) {
    auto year = closing_year(text);
    ASSERT_FALSE(year);
    EXPECT_EQ(year.error(), i18n::translate("core-storage.reportYearInvalid"));
  }
}

// Tests single numbers first, then the list over all people, then the tax number that the
// comparison takes from the workspace.
TEST(IdNumberProblems, names_the_first_problem_of_each_number_in_the_order_of_the_people) {
  struct Case {
    std::string_view number;
    std::optional<std::string_view> problem;
  };
  // The two spellings with 2181 are recognised by the slash and by thirteen digits with a 0 in
  // fifth place. 21815081234 is recognised only because it equals the tax number passed below.
  // 8609574271 is one digit short, and 86095742718 ends in 8 where the check digit is 9.
  const Case cases[] = {
      {"86095742719", std::nullopt},    {"  ", std::nullopt},          {"2181/508/12345", "taxNumber"},
      {"2181 0 50812345", "taxNumber"}, {"21815081234", "taxNumber"},  {"8609574271", "length"},
      {"860 957 427 19", "length"},     {"86095742718", "checkDigit"},
  };
  // The tax number carries spaces and slashes to show that only its digits are compared.
  for (const Case& c : cases)
    EXPECT_EQ(check_tax_id_number(c.number, " 218/150/81234 "), c.problem) << c.number;
  // Without a tax number to compare with, the same number gets as far as the check digit, which
  // would have to be 1 and not 4.
  EXPECT_EQ(check_tax_id_number("21815081234", ""), "checkDigit");

  records::IncomeTaxInputs inputs;
  inputs.personA.idNumber = "86095742719";
  inputs.children.resize(3);
  // A blank number and a correct one leave no entry, yet they keep their place in the count: the
  // third child is still named "child-2".
  inputs.children[0].idNumber = " ";
  inputs.children[1].idNumber = "86095742719";
  inputs.children[2].idNumber = "8609574271";
  EXPECT_EQ(id_number_problems(inputs, ""), (std::vector<IdNumberProblem>{{"child-2", "length"}}));
  // The second person is added last but has to appear before the child.
  inputs.personB.emplace().idNumber = "86095742718";
  EXPECT_EQ(id_number_problems(inputs, ""),
            (std::vector<IdNumberProblem>{{"b", "checkDigit"}, {"child-2", "length"}}));
  // The JSON form is checked as text, which fixes the field names and their order.
  EXPECT_EQ(records::write_json(id_number_problems(inputs, "")),
            R"([{"person":"b","problem":"checkDigit"},{"person":"child-2","problem":"length"}])");
  EXPECT_TRUE(id_number_problems(std::nullopt, "").empty());

  // A fresh state has no invoice profile and gives an empty text.
  workspace::WorkspaceState state;
  EXPECT_EQ(tax_number_of_inputs(state), "");
  state.invoiceProfile = records::parse_json(R"({"taxNumber":" 21/815/08150 "})").value();
  EXPECT_EQ(tax_number_of_inputs(state), "21/815/08150");
  // The same field as a JSON number is not taken for a text.
  state.invoiceProfile = records::parse_json(R"({"taxNumber":2181508150})").value();
  EXPECT_EQ(tax_number_of_inputs(state), "");
}

// The bank lines and the activity share one workspace and one connection. The later expectations
// depend on what was stored before them, so the order of the steps matters.
TEST(PeriodPieces, count_open_bank_lines_and_tell_whether_a_period_had_activity) {
  testing::TempWorkspace ws;
  auto guard = ws.storage().lock_workspace_connection().value();
  auto& db = guard.connection();
  // Only the values that decide the count vary; the other columns get fixed fillers.
  const auto line = [&](const char* id, const char* date, const char* state,
                        std::optional<std::string> same_as) {
    // Stays NULL when the line duplicates no other, which is what the count asks for.
    database::SqlValue duplicate_of;
    if (same_as) duplicate_of = *same_as;
    ASSERT_TRUE(
        db.run("INSERT INTO bank_lines(id, account_id, date, amount_cents, counterparty, counterparty_key, "
               "purpose, family, seen_revision, seen_event, seen_index, state, same_as) "
               "VALUES(?1, 'acc', ?2, 100, 'X', 'x', '', 'f', 1, 'e', 0, ?3, ?4)",
               {std::string(id), std::string(date), std::string(state), duplicate_of}));
  };
  // l1 and l2 lie on the first and the last day and both count. l3 is a duplicate of l1, l4 is
  // matched and l5 falls one day after the period, which leaves 2.
  line("l1", "2025-03-01", "open", std::nullopt);
  line("l2", "2025-03-31", "open", std::nullopt);
  line("l3", "2025-03-15", "open", std::string("l1"));
  line("l4", "2025-03-15", "matched", std::nullopt);
  line("l5", "2025-04-01", "open", std::nullopt);
  // The fallback of -1 cannot be a count, so a failed query does not pass as a result.
  EXPECT_EQ(count_open_bank_lines(db, "2025-03-01", "2025-03-31").value_or(-1), 2);

  // Reports the error text of a failed query, which would otherwise look like a period without
  // activity.
  const auto active = [&](const char* first, const char* last) {
    auto answer = period_had_activity(ws.storage(), db, first, last);
    EXPECT_TRUE(answer) << answer.error();
    return answer.value_or(false);
  };
  // A filed quote and an invoice that is not yet filed both lie in May, and neither makes the
  // month active.
  auto quote = listing::test::issued("dddddddd-0000-4000-8000-000000000001", "Angebot", "2025-05-10",
                                     R"({"documentType":"quote"})");
  listing::test::store(db, quote);
  auto draft = listing::test::issued("dddddddd-0000-4000-8000-000000000002", "Entwurf", "2025-05-11");
  draft.status = "Bereit";
  listing::test::store(db, draft);
  EXPECT_FALSE(active("2025-05-01", "2025-05-31"));
  // Dated on the last day of May, so it also shows that the period includes its end.
  listing::test::store(db,
                       listing::test::issued("dddddddd-0000-4000-8000-000000000003", "Kunde", "2025-05-31"));
  EXPECT_TRUE(active("2025-05-01", "2025-05-31"));
  // June is still empty here, which makes the payment below the only cause of the later change.
  EXPECT_FALSE(active("2025-06-01", "2025-06-30"));

  // A payment dated in the period counts, whatever the receipt's own date.
  const std::string paid = "dddddddd-0000-4000-8000-000000000004";
  listing::test::store(db, listing::test::bill(paid, "Lieferant", "2025-01-10"));
  // The settlements are read through a cache, so the new answer for June also shows that an
  // appended event reaches it.
  ASSERT_TRUE(settlements::append_payment_event(
      db, records::SettlementSet{.receiptId = paid,
                                 .settlement = settlements::testing_support::paid_by(
                                     {settlements::testing_support::payment("2025-06-15", 11900)})}));
  EXPECT_TRUE(active("2025-06-01", "2025-06-30"));
}

}  // namespace
}  // namespace moraven::backup
