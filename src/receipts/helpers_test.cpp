/*
 * Checks the rules for receipt list requests, the workspace flags, the bank line count, the cloud
 * index and the period helpers. Request tests go from JSON text through parsing to the check and
 * compare the refusal with the translated message key. The database tests each build their own
 * ReceiptWorkspace, write through a connection guard and read the stored state back. Where the
 * code under test locks the connection itself, the test first lets its own guard go.
 */
#include "receipts/helpers.hpp"

#include <gtest/gtest.h>

#include "receipts/list_request.hpp"
#include "receipts/test_support.hpp"
#include "receipts/workspace_flags.hpp"
#include "workspace/settings.hpp"

namespace moraven::receipts {
namespace {

using testing_support::ReceiptWorkspace;

// The prefix keeps a parse failure apart from a refusal by the check. A table row with a typing
// error in its JSON then fails visibly, since its text cannot equal a translated message.
Status check_request(std::string_view json) {
  auto request = records::read_json<records::ReceiptPageRequest>(json);
  if (!request) return fail("unreadable: " + request.error());
  return check_receipt_page_request(*request);
}

TEST(ReceiptListRequest, a_request_with_only_page_and_size_asks_for_no_filter) {
  auto request = records::read_json<records::ReceiptPageRequest>(R"({"page":0,"pageSize":50})");
  ASSERT_TRUE(request) << request.error();
  // Fields left out of the JSON must read as unset. Otherwise a plain page request would silently
  // narrow the listing.
  EXPECT_FALSE(request->inbox || request->invoicesOnly || request->dueOnly || request->taxAttention);
  EXPECT_TRUE(request->search.empty());
  EXPECT_FALSE(request->kind || request->month || request->ids || request->countTasks);
  EXPECT_TRUE(check_receipt_page_request(*request));
}

TEST(ReceiptListRequest, values_the_listing_cannot_answer_are_refused_with_their_key) {
  struct Case {
    std::string extra;
    std::string key;  // empty: accepted
  };
  // Each row is spliced into an object behind "page":0, so it has to bring its own pageSize.
  // Several rows come in pairs that differ in one detail: "Offen" passes as paymentStatus while
  // "offen" does not, and "2025-R" passes as taxAttentionYear until taxAttentionCalendarYear is
  // set.
  const std::vector<Case> cases = {
      {R"("pageSize":1000)", ""},
      {R"("pageSize":1,"kind":null)", ""},
      {R"("pageSize":50,"documentType":"quote","referenceDocumentId":"{0f8fad5b-d9cb-469f-a165-70867728950e}")",
       ""},
      {R"("pageSize":50,"documentType":"invoice")", "core-receipts.documentTypeFilterInvalid"},
      {R"("pageSize":50,"referenceDocumentId":"nope")", "core-receipts.documentReferenceInvalid"},
      {R"("pageSize":50,"deliveryState":"failed")", "core-receipts.deliveryFilterInvalid"},
      {R"("pageSize":50,"kind":"gift")", "core-receipts.receiptFilterInvalid"},
      {R"("pageSize":50,"status":"Offen")", "core-receipts.receiptFilterInvalid"},
      {R"("pageSize":50,"currency":"eur")", "core-receipts.currencyFilterInvalid"},
      {R"("pageSize":50,"month":"2025-13")", "core-receipts.monthInvalid"},
      {R"("pageSize":50,"month":"2025-3")", "core-receipts.periodInvalid"},
      {R"("pageSize":50,"yearFrom":"25")", "core-receipts.periodInvalid"},
      {R"("pageSize":50,"yearFrom":"2026","yearTo":"2025")", "core-receipts.yearRangeReversed"},
      {R"("pageSize":50,"yearFrom":"2025","yearTo":"2025")", ""},
      {R"("pageSize":50,"paymentStatus":"Offen")", ""},
      {R"("pageSize":50,"paymentStatus":"offen")", "core-receipts.paymentStatusFilterInvalid"},
      {R"("pageSize":50,"taxAttentionYear":"2025-R")", ""},
      {R"("pageSize":50,"taxAttentionYear":"2025-R","taxAttentionCalendarYear":true)",
       "core-receipts.periodInvalid"},
      {R"("pageSize":50,"taxAttentionYear":"2025-Q1")", "core-receipts.periodInvalid"},
      // Only the first refusal in field order is reported.
      {R"("pageSize":50,"kind":"gift","documentType":"invoice")", "core-receipts.documentTypeFilterInvalid"},
  };
  for (const auto& c : cases) {
    const auto result = check_request("{\"page\":0," + c.extra + "}");
    if (c.key.empty()) {
      EXPECT_TRUE(result) << c.extra << ": " << (result ? "" : result.error());
    } else {
      // Stops the test here if the request was accepted, because a result that holds a value has
      // no error to read below.
      ASSERT_FALSE(result) << c.extra;
      // Both sides go through the translation, so the comparison does not depend on the wording of
      // a message.
      EXPECT_EQ(result.error(), i18n::translate(c.key)) << c.extra;
    }
  }
}

// The limits themselves, 1 and 1000, are accepted in the table above; here the values just outside
// them, 0 and 1001, are refused.
TEST(ReceiptListRequest, page_sizes_outside_one_to_a_thousand_name_the_largest) {
  for (const char* size : {"0", "1001"}) {
    const auto result = check_request(std::string(R"({"page":0,"pageSize":)") + size + "}");
    ASSERT_FALSE(result) << size;
    // The message carries the upper limit as a parameter, so a change of the largest page size
    // must be made here too.
    EXPECT_EQ(result.error(), i18n::translate("core-receipts.pageSizeRange", {{"max", 1000}}));
  }
}

TEST(WorkspaceFlags, a_module_marked_unused_and_used_again_keeps_its_entry_with_false) {
  ReceiptWorkspace w;
  // The path is copied out, so it stays valid after the temporary workspace result ends with this
  // statement.
  const auto root = w.workspace.storage().read_workspace().value().root();
  {
    // The inner scope gives this guard back before the test takes a second one to read the flags.
    auto guard = w.connection_guard();
    ASSERT_TRUE(
        set_workspace_flag(guard.connection(), root, WorkspaceFlagMap::unused_modules, "qonto", true));
    ASSERT_TRUE(
        set_workspace_flag(guard.connection(), root, WorkspaceFlagMap::unused_modules, "qonto", false));
    ASSERT_TRUE(set_workspace_flag(guard.connection(), root, WorkspaceFlagMap::cancelled_recurring_costs,
                                   "r1", true));
    ASSERT_TRUE(set_workspace_flag(guard.connection(), root, WorkspaceFlagMap::settled_recurring_receipts,
                                   "r1@2025-03", true));
  }
  auto guard = w.connection_guard();
  const auto settings = workspace::load_workspace_state(guard.connection(), root);
  ASSERT_TRUE(settings) << settings.error();
  // Setting true and then false leaves the entry in place with the value false. An erased entry
  // would give an empty map and fail here.
  EXPECT_EQ(settings->unusedModules, (workspace::Marks{{"qonto", false}}));
  // The other two maps hold just their own entry, which shows that a change to one map does not
  // spill into another.
  EXPECT_EQ(settings->cancelledRecurringCosts, (workspace::Marks{{"r1", true}}));
  EXPECT_EQ(settings->settledRecurringReceipts, (workspace::Marks{{"r1@2025-03", true}}));
}

TEST(WorkspaceFlags, a_failed_change_stores_nothing_and_returns_the_failure) {
  ReceiptWorkspace w;
  const auto root = w.workspace.storage().read_workspace().value().root();
  auto guard = w.connection_guard();
  ASSERT_TRUE(guard.connection().execute("BEGIN"));  // a transaction cannot begin inside another
  // The open transaction makes this call fail before it can store the flag, which gives a failure
  // without damaging the database.
  const auto result =
      set_workspace_flag(guard.connection(), root, WorkspaceFlagMap::unused_modules, "paypal", true);
  EXPECT_FALSE(result);
  // SQLite refuses a rollback when no transaction is open, so this also shows that the failed call
  // left the outer transaction alone. The state below is then read outside of it.
  ASSERT_TRUE(guard.connection().execute("ROLLBACK"));
  const auto settings = workspace::load_workspace_state(guard.connection(), root);
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_TRUE(settings->unusedModules.empty());
}

TEST(BankLineCount, counts_listed_lines_that_exist_and_duplicate_no_earlier_line) {
  ReceiptWorkspace w;
  auto guard = w.connection_guard();
  auto& c = guard.connection();
  for (auto [id, same_as] : {std::pair{"a", ""}, std::pair{"b", ""}, std::pair{"c", "a"}}) {
    // An empty same_as is bound as NULL, not as empty text, because the count selects with
    // "same_as IS NULL" and would skip a row holding ''.
    ASSERT_TRUE(
        c.run("INSERT INTO bank_lines (id, account_id, date, amount_cents, counterparty, counterparty_key, "
              "purpose, family, seen_revision, seen_event, seen_index, same_as) "
              "VALUES (?1, 'acc', '2025-01-02', 100, 'X', 'x', '', 'f', 1, 'e', 0, ?2)",
              {std::string(id),
               *same_as ? database::SqlValue(std::string(same_as)) : database::SqlValue(std::monostate{})}));
  }
  // An empty array yields no ids, so the count is 0 although three lines are stored.
  EXPECT_EQ(count_listed_bank_lines(c, "[]").value(), 0);
  // Of the four ids, "a" and "b" count, "c" drops out because it points to "a", and "missing" has
  // no row, which leaves 2.
  EXPECT_EQ(count_listed_bank_lines(c, R"(["a","b","c","missing"])").value(), 2);
}

TEST(CloudIndex, forgetting_an_object_removes_its_row_and_a_missing_row_is_no_failure) {
  ReceiptWorkspace w;
  {
    // Released at the end of the scope, since forget_cloud_object locks the workspace connection
    // itself.
    auto guard = w.connection_guard();
    ASSERT_TRUE(guard.connection().run(
        "INSERT INTO cloud_objects (provider, object_key, remote_id, size) VALUES ('webdav', 'k', 'r', 1)"));
  }
  ASSERT_TRUE(forget_cloud_object(w.workspace.storage(), "webdav", "r"));
  // The same call again now matches no row, and a DELETE without a match succeeds in SQL.
  EXPECT_TRUE(forget_cloud_object(w.workspace.storage(), "webdav", "r"));
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM cloud_objects"), 0);
}

TEST(PeriodHelpers, the_company_car_month_compares_the_padded_last_month) {
  std::map<std::string, records::YearInputs> years;
  records::CompanyCar car;
  car.toMonth = 3;
  years["2024"].companyCar = car;
  // Indexing creates the entry for 2023 with no company car. That tests a different branch from
  // 2022, which has no entry at all.
  years["2023"];
  const auto y2024 = tax::Period::of_year(2024);
  EXPECT_TRUE(company_car_ends_in_month(y2024, years, "2024-03-31"));
  // Characters six and seven are "3-" here, which differs from "03".
  EXPECT_FALSE(company_car_ends_in_month(y2024, years, "2024-3-01"));
  // With six characters the text is too short for a two-digit month and is refused before it is
  // sliced.
  EXPECT_FALSE(company_car_ends_in_month(y2024, years, "2024-0"));
  EXPECT_FALSE(company_car_ends_in_month(tax::Period::of_year(2023), years, "2023-03-31"));
  EXPECT_FALSE(company_car_ends_in_month(tax::Period::of_year(2022), years, "2022-03-31"));
  EXPECT_FALSE(company_car_ends_in_month(std::nullopt, years, "2024-03-31"));
}

TEST(PeriodHelpers, the_day_before_crosses_months_and_years) {
  using tax::parse_iso_date;
  // 2024 is a leap year, so the day before the first of March is the 29th.
  EXPECT_EQ(format_optional(day_before(parse_iso_date("2024-03-01"))), "2024-02-29");
  EXPECT_EQ(format_optional(day_before(parse_iso_date("2025-01-01"))), "2024-12-31");
  EXPECT_EQ(format_optional(day_before(std::nullopt)), std::nullopt);
}

TEST(PeriodHelpers, a_date_gives_its_month_period_only_when_its_prefix_is_a_month_key) {
  EXPECT_EQ(month_period_of_date(std::string("2025-03-15")), tax::Period::of_month(2025, 3));
  // The prefix "2025-13" is long enough but is no month key, so parsing refuses it; "2025" below
  // already fails the length test.
  EXPECT_EQ(month_period_of_date(std::string("2025-13-01")), std::nullopt);
  EXPECT_EQ(month_period_of_date(std::string("2025")), std::nullopt);
  EXPECT_EQ(month_period_of_date(std::nullopt), std::nullopt);
}

TEST(PeriodHelpers, text_pairs_compare_case_sensitively_and_fiscal_keys_follow_the_profile) {
  EXPECT_TRUE(same_text_pair({"a", "b"}, {"a", "b"}));
  EXPECT_FALSE(same_text_pair({"a", "b"}, {"a", "B"}));
  records::AccountingProfile profile;
  // A default profile puts March 2025 into the fiscal year with the key "2025".
  EXPECT_EQ(fiscal_year_key_of(tax::Period::of_month(2025, 3), profile), "2025");
  EXPECT_EQ(fiscal_year_key_of(std::nullopt, profile), std::nullopt);
}

}  // namespace
}  // namespace moraven::receipts
