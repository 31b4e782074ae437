/*
 * Runs the follow-up lookups against stored receipts with the loader
 * `receipts::fetch_live_receipt`. Each test stores quotes with different followers, then takes a
 * connection and asks the lookups about the quote ids. Followers that must not count are built so
 * that they would change the answer if a filter were lost, which lets a failing comparison point
 * to the condition that broke.
 */
#include "sales_documents/follow_ups.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "sales_documents/test_documents.hpp"

namespace moraven::sales_documents {
namespace {

using test::confirmation_of;
using test::document;
using test::follows;
using test::quote;

const LiveReceiptLoader live = receipts::fetch_live_receipt;

class FollowUps : public ::testing::Test, public test::ChainWorkspace {};

TEST_F(FollowUps, only_issued_quote_versions_in_the_books_replace_a_quote) {
  const Receipt replaced = store(quote("rejected"));
  const Receipt untouched = store(quote());
  Receipt newer = document("quote", follows(replaced));
  newer.invoiceNumber = "A-0007";
  store(newer);
  Receipt older = document("quote", follows(replaced));
  older.invoiceNumber = "A-0003";
  store(older);
  // The draft and the trashed version carry higher numbers than A-0007, so `MAX` would pick one of
  // them if the issue or the trash condition were dropped.
  Receipt draft = document("quote", follows(replaced), false);
  draft.invoiceNumber = "A-0099";
  store(draft);
  Receipt trashed = document("quote", follows(replaced));
  trashed.invoiceNumber = "A-0098";
  set_deleted(store(trashed));
  // A confirmation that follows the quote is no newer version.
  Receipt confirmation = confirmation_of(untouched);
  confirmation.invoiceNumber = "Z-1";
  store(confirmation);

  auto guard = connection_guard();
  auto& connection = guard.connection();
  // `untouched` is asked for along with `replaced` to show that a quote without a newer version
  // gets no entry, not an empty number.
  const std::vector<std::string> ids{replaced.id, untouched.id};
  EXPECT_EQ(*latest_follow_up_numbers(connection, ids, ""),
            (std::map<std::string, std::string>{{replaced.id, "A-0007"}}));
  // Leaving out `newer` uncovers the next lower issued version; the draft and the trashed one stay
  // hidden.
  EXPECT_EQ(*latest_replacement_number(connection, replaced.id, newer.id), "A-0003");
  EXPECT_EQ(*latest_replacement_number(connection, untouched.id, ""), std::nullopt);
}

TEST_F(FollowUps, valid_confirmations_leave_out_cancelled_ones_and_refuse_two) {
  const Receipt single = store(quote("accepted"));
  const Receipt confirmation = store(confirmation_of(single));
  // This second confirmation would make `single` fail in the same way as `twice` if its
  // cancellation date were ignored.
  store(confirmation_of(single, R"("confirmationCancelledAt":"2026-08-01")"));
  const Receipt twice = store(quote("accepted"));
  const Receipt first = store(confirmation_of(twice));
  // A null cancellation date still counts as valid for the lookups.
  const Receipt second = store(confirmation_of(twice, R"("confirmationCancelledAt":null)"));
  const Receipt none = store(quote("accepted"));

  auto guard = connection_guard();
  auto& connection = guard.connection();
  // `none` is in the list but not in the expected map; `valid_confirmation_of` turns that gap into
  // an empty optional, not an error.
  const std::vector<std::string> ids{single.id, twice.id, none.id};
  // The id lists compare in order, so `first` before `second` also pins the row order.
  EXPECT_EQ(*valid_confirmations_by_quote(connection, ids),
            (std::map<std::string, std::vector<std::string>>{{single.id, {confirmation.id}},
                                                             {twice.id, {first.id, second.id}}}));
  EXPECT_EQ(valid_confirmation_of(connection, single.id, live)->value().id, confirmation.id);
  EXPECT_EQ(valid_confirmation_of(connection, none.id, live).value(), std::nullopt);
  EXPECT_EQ(valid_confirmation_of(connection, twice.id, live).error(),
            i18n::translate("core-receipts.quoteSeveralConfirmations"));
}

TEST_F(FollowUps, billing_source_is_the_valid_confirmation_of_an_issued_accepted_quote) {
  const Receipt confirmed = store(quote("accepted"));
  const Receipt confirmation = store(confirmation_of(confirmed));
  const Receipt plain = store(quote("accepted"));
  const Receipt unconfirmable = store(quote("accepted"));
  // With its only confirmation in the trash, the quote is its own billing source again.
  set_deleted(store(confirmation_of(unconfirmable)));
  const Receipt rejected = store(quote("rejected"));
  // Accepted but without a stored document, so the issue condition is tested apart from the
  // decision.
  const Receipt unissued = store(document("quote", test::decided("accepted"), false));
  const Receipt gone = store(quote("accepted"));
  set_deleted(gone);
  const Receipt twice = store(quote("accepted"));
  store(confirmation_of(twice));
  store(confirmation_of(twice));

  // A case expects either a source or an error: an empty `key` means success with `source_id`,
  // otherwise `key` names the message and `source_id` stays empty.
  struct Case {
    std::string name, quote_id, source_id, key;
  };
  const std::vector<Case> cases = {
      {"confirmed", confirmed.id, confirmation.id, ""},
      {"without confirmation", plain.id, plain.id, ""},
      {"its confirmation in the trash", unconfirmable.id, unconfirmable.id, ""},
      {"rejected", rejected.id, "", "core-receipts.invoiceOnlyFromAcceptedQuote"},
      {"not issued", unissued.id, "", "core-receipts.invoiceOnlyFromAcceptedQuote"},
      {"a confirmation is no quote", confirmation.id, "", "core-receipts.invoiceOnlyFromAcceptedQuote"},
      {"in the trash", gone.id, "", "core-receipts.quoteNotInBooks"},
      {"two confirmations", twice.id, "", "core-receipts.quoteSeveralConfirmations"},
  };
  auto guard = connection_guard();
  for (const auto& c : cases) {
    const auto source = billing_source_of(guard.connection(), c.quote_id, live);
    if (c.key.empty()) {
      // The assertion ends the test before `source->id` would be read from a failed result.
      ASSERT_TRUE(source) << c.name << ": " << source.error();
      EXPECT_EQ(source->id, c.source_id) << c.name;
    } else {
      ASSERT_FALSE(source) << c.name;
      EXPECT_EQ(source.error(), i18n::translate(c.key)) << c.name;
    }
  }
}

// The two notes differ from each other in both states: the one that must be found is not issued,
// the one that must not be found is issued but trashed. A lookup that asked for a stored document
// would therefore get both answers wrong if it also forgot the trash, and the first one wrong in
// any case.
TEST_F(FollowUps, a_delivery_note_in_the_books_is_found_whatever_its_issue_state) {
  const Receipt delivered = store(quote("accepted"));
  store(document("delivery-note", follows(delivered), false));
  const Receipt trashed_note = store(quote("accepted"));
  set_deleted(store(document("delivery-note", follows(trashed_note))));
  auto guard = connection_guard();
  EXPECT_TRUE(*delivery_note_exists(guard.connection(), delivered.id));
  EXPECT_FALSE(*delivery_note_exists(guard.connection(), trashed_note.id));
}

}  // namespace
}  // namespace moraven::sales_documents
