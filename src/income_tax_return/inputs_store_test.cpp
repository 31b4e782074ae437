/*
 * Exercises the store of yearly inputs, tax documents and partner requests, and the carry-over
 * into a new year, against the workspace the fixture provides. Functions that take a Connection
 * run under the guard that lock() obtains; functions that take the Storage are called while the
 * test holds no guard. Rows that the store's own functions would not write, such as damaged JSON
 * or chosen timestamps, are put in with plain SQL.
 */
#include "income_tax_return/inputs_store.hpp"

#include <gtest/gtest.h>

#include "income_tax_return/test_support.hpp"

namespace moraven::income_tax_return {
namespace {

// Holds the workspace connection lock on behalf of a test. lock() must come before connection(),
// which dereferences the guard; the lock then lasts until the guard is reset or the fixture goes
// away.
class InputsStore : public IncomeTaxCommands {
 protected:
  database::Connection& connection() { return guard->connection(); }
  void lock() { guard.emplace(workspace.storage().lock_workspace_connection().value()); }
  std::optional<storage::ConnectionGuard> guard;
};

TEST_F(InputsStore, keeps_one_row_per_year_and_deletes_it_when_saved_without_inputs) {
  lock();
  EXPECT_EQ(load_income_tax_inputs_row(connection(), 2026).value(), std::nullopt);
  records::IncomeTaxInputs first = sample_inputs();
  ASSERT_TRUE(save_income_tax_inputs_row(connection(), 2026, first));
  records::IncomeTaxInputs second = first;
  second.city = "Potsdam";
  ASSERT_TRUE(save_income_tax_inputs_row(connection(), 2026, second));
  EXPECT_EQ(load_income_tax_inputs_row(connection(), 2026).value(), second);
  ASSERT_TRUE(save_income_tax_inputs_row(connection(), 2026, std::nullopt));
  EXPECT_EQ(load_income_tax_inputs_row(connection(), 2026).value(), std::nullopt);
  // Deleting a year that has no row counts as success, so callers need not look first.
  ASSERT_TRUE(save_income_tax_inputs_row(connection(), 2030, std::nullopt));
}

TEST_F(InputsStore, a_damaged_row_fails_with_the_readers_text_until_it_is_saved_over) {
  lock();
  // The text is well-formed JSON, but personA lacks its members, so the failure comes from reading
  // the record and still carries a position. Plain SQL is needed because the save function takes
  // only a complete record.
  ASSERT_TRUE(
      connection().run("INSERT INTO income_tax_inputs(year, inputs_json, updated_at) VALUES(2026, ?1, 'x')",
                       {std::string(R"({"personA":{},"sameTaxOffice":true})")}));
  auto damaged = load_income_tax_inputs_row(connection(), 2026);
  ASSERT_FALSE(damaged);
  EXPECT_NE(damaged.error().find("line 1 column"), std::string::npos) << damaged.error();
  ASSERT_TRUE(save_income_tax_inputs_row(connection(), 2026, sample_inputs()));
  EXPECT_TRUE(load_income_tax_inputs_row(connection(), 2026).value());
}

TEST_F(InputsStore, carries_who_and_where_over_and_drops_the_old_years_amounts) {
  records::IncomeTaxInputs old = sample_inputs();
  old.personA.wages = records::Wages{};
  old.personA.insurance.statutoryHealthCents = 100;
  old.personA.title = "Dr.";
  old.marriedSince = "2010-01-01";
  // Set although old has no personB yet: the flag is expected to fall away without a spouse and to
  // survive once personB is filled in near the end of the test.
  old.accountOfB = true;
  old.taxNumber = "1121081508150";
  old.churchTaxPaidCents = 500;
  old.donations = {{"Verein", 100, false}};
  old.partnerBusiness = records::PartnerBusiness{"trade", "Laden", 1, std::nullopt};
  old.children = {
      records::ChildInputs{"1", "Kim", "2015-01-01", "Berlin", 1, records::Expense{"Kita", 5}, "a", true},
      records::ChildInputs{"2", "Lea", "2017-01-01", "Berlin", 1, {}, {}, false}};
  const records::IncomeTaxInputs carried = carry_over_income_tax_inputs(old, 2026);
  EXPECT_EQ(carried.personA.title, "Dr.");
  EXPECT_FALSE(carried.personA.wages);
  EXPECT_EQ(carried.personA.insurance, records::InsuranceContributions{});
  EXPECT_FALSE(carried.accountOfB);  // no spouse
  EXPECT_EQ(carried.marriedSince, "2010-01-01");
  EXPECT_EQ(carried.taxNumber, "1121081508150");
  EXPECT_EQ(carried.churchTaxPaidCents, 0);
  EXPECT_TRUE(carried.donations.empty());
  EXPECT_FALSE(carried.partnerBusiness);
  ASSERT_EQ(carried.children.size(), 2u);
  // The old benefit of 1 cent is replaced, not copied: 310'800 for 2026, yet 0 for 2028 with the
  // same children. The amount thus follows the target year. The expense, the text after it and the
  // flag fall back to empty.
  EXPECT_EQ(carried.children[0], (records::ChildInputs{"1", "Kim", "2015-01-01", "Berlin", 310'800,
                                                       std::nullopt, std::nullopt, false}));
  EXPECT_EQ(carried.children[1].childBenefitCents, 310'800);
  EXPECT_EQ(carry_over_income_tax_inputs(old, 2028).children[0].childBenefitCents, 0);
  old.personB = records::PersonInputs{};
  EXPECT_TRUE(carry_over_income_tax_inputs(old, 2026).accountOfB);
}

TEST_F(InputsStore, numbers_the_parts_of_one_document_and_replaces_a_persons_documents_as_a_whole) {
  storage::Storage& storage = workspace.storage();
  // Id "b" comes twice, so its texts become successive parts in the order given. Loading sorts by
  // id first, which puts <a0/> ahead of <b0/> and <b1/> although it was passed second.
  ASSERT_TRUE(store_tax_documents(storage, 2026, "a",
                                  {{"b", "LStB", "<b0/>"}, {"a", "LStB", "<a0/>"}, {"b", "LStB", "<b1/>"}}));
  EXPECT_EQ(load_tax_documents(storage, 2026, "a").value(),
            (std::vector<std::string>{"<a0/>", "<b0/>", "<b1/>"}));
  ASSERT_TRUE(store_tax_documents(storage, 2026, "b", {{"c", "KV", "<c/>"}}));
  lock();
  const auto listed = list_tax_documents(connection(), 2026).value();
  // Four stored texts give two entries, since the three of person "a" share one kind.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].person, "a");
  EXPECT_EQ(listed[1].kind, "KV");
  // The guard has to go before the next calls, which take the Storage instead of this connection.
  guard.reset();
  // An empty list clears person "a" for the year and leaves the document of person "b" in place.
  ASSERT_TRUE(store_tax_documents(storage, 2026, "a", {}));
  EXPECT_TRUE(load_tax_documents(storage, 2026, "a").value().empty());
  EXPECT_EQ(load_tax_documents(storage, 2026, "b").value().size(), 1u);
}

TEST_F(InputsStore, a_failed_insert_keeps_the_earlier_documents) {
  storage::Storage& storage = workspace.storage();
  ASSERT_TRUE(store_tax_documents(storage, 2026, "a", {{"x", "LStB", "<old/>"}}));
  // The same id and part in another year's row makes the insert fail.
  ASSERT_TRUE(store_tax_documents(storage, 2025, "a", {{"y", "LStB", "<other/>"}}));
  // "z" goes in before "y" clashes, so the old row's survival shows that the removal of "x" and
  // the insert of "z" are both rolled back with the failure.
  EXPECT_FALSE(store_tax_documents(storage, 2026, "a", {{"z", "LStB", "<new/>"}, {"y", "LStB", "<clash/>"}}));
  EXPECT_EQ(load_tax_documents(storage, 2026, "a").value(), std::vector<std::string>{"<old/>"});
}

TEST_F(InputsStore, the_newest_partner_request_is_the_one_that_counts) {
  lock();
  // Written directly so that the two times are fixed and differ by a month; what decides is the
  // time, within one identification number.
  ASSERT_TRUE(
      connection().run("INSERT INTO partner_requests VALUES('old', '1', '2026-01-01T00:00:00+00:00')"));
  ASSERT_TRUE(
      connection().run("INSERT INTO partner_requests VALUES('new', '1', '2026-02-01T00:00:00+00:00')"));
  EXPECT_EQ(latest_partner_request(connection(), "1").value(), "new");
  EXPECT_EQ(latest_partner_request(connection(), "2").value(), std::nullopt);
}

}  // namespace
}  // namespace moraven::income_tax_return
