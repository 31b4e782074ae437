/*
 * Checks when a quote's decision may be recorded, changed or refused, by sending commands through
 * the fixture and comparing the refusal text with the translated message. One test covers a
 * successful change, one the order of the argument checks, and one the follow-up documents that
 * freeze a decision. The helper decide looks up the quote's current version itself, while
 * decide_seen sends the version a case names.
 */
#include "quotes/decisions.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "quotes/test_support.hpp"

namespace moraven::quotes {
namespace {

using sales_documents::test::confirmation_of;
using sales_documents::test::invoice_of;
using sales_documents::test::quote;
using test::document;
using test::follows;
using test::lines;

class QuoteDecisions : public ::testing::Test, public test::QuoteCommands {};

TEST_F(QuoteDecisions, a_decision_is_stored_as_a_new_version_of_the_quote) {
  const Receipt offered = store(quote());
  const app::Reply reply = decide(offered.id, "accepted", "2026-09-01");
  // The reply must already carry the new version's event id, because a client sends that id back
  // with its next change.
  const Receipt decided = saved(reply);
  EXPECT_EQ(decided.id, offered.id);
  EXPECT_EQ(records::write_json(*decided.invoiceData->find("quoteDecision")), "\"accepted\"");
  EXPECT_EQ(records::write_json(*decided.invoiceData->find("quoteDecidedAt")), "\"2026-09-01\"");
  ASSERT_TRUE(decided.versionEventId);
  EXPECT_NE(decided.versionEventId, offered.versionEventId);
  EXPECT_EQ(current_event(offered.id), decided.versionEventId);
  // The lines stay as they were.
  EXPECT_EQ(*decided.invoiceData->find("lines"), *offered.invoiceData->find("lines"));

  // The same decision again, and the other one, while nothing binds it.
  EXPECT_EQ(records::write_json(*saved(decide(offered.id, "accepted", "2026-09-03")).invoiceData->find(
                "quoteDecidedAt")),
            "\"2026-09-03\"");
  // Switching from accepted to rejected works because no confirmation, delivery note, billing
  // invoice or issued newer version exists yet.
  const Receipt rejected = saved(decide(offered.id, "rejected", "2026-09-04"));
  EXPECT_EQ(records::write_json(*rejected.invoiceData->find("quoteDecision")), "\"rejected\"");
}

TEST_F(QuoteDecisions, the_arguments_and_the_quote_are_checked_in_order) {
  const Receipt offered = store(quote());
  // The last argument false leaves this quote unissued, so it has the right type but fails the
  // check for an issued document.
  const Receipt unissued = store(document("quote", lines({{"a", 1}}), false));
  const Receipt invoice = store(document("invoice", lines({{"a", 1}})));
  const Receipt gone = store(quote());
  set_deleted(gone);
  struct Case {
    std::string name;
    std::string id;
    std::optional<std::string> expected;
    std::string decision, date, key;
  };
  // Apart from the first row, each row breaks one rule only, so the key it expects shows which
  // check answered. The first row breaks two, a stale version and the decision "maybe", and
  // expects the version message.
  const std::vector<Case> cases = {
      // A stale version comes first, even before an invalid decision.
      {"stale and invalid", offered.id, "old-event", "maybe", "2026-09-01", "core-receipts.changedMeanwhile"},
      {"no version seen of a quote that has one", offered.id, std::nullopt, "accepted", "2026-09-01",
       "core-receipts.changedMeanwhile"},
      {"capital letter", offered.id, offered.versionEventId, "Accepted", "2026-09-01",
       "core-receipts.quoteDecisionInvalid"},
      {"no calendar day", offered.id, offered.versionEventId, "accepted", "2026-02-30",
       "core-receipts.decisionDateInvalid"},
      {"day without zeros", offered.id, offered.versionEventId, "accepted", "2026-9-01",
       "core-receipts.decisionDateInvalid"},
      {"in the trash", gone.id, current_event(gone.id), "accepted", "2026-09-01", "core-receipts.quoteNotInBooks"},
      {"not issued", unissued.id, unissued.versionEventId, "accepted", "2026-09-01",
       "core-receipts.onlyIssuedQuoteDecides"},
      {"an invoice", invoice.id, invoice.versionEventId, "accepted", "2026-09-01",
       "core-receipts.onlyIssuedQuoteDecides"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refusal(decide_seen(c.id, c.expected, c.decision, c.date)), i18n::translate(c.key)) << c.name;
  // The refused attempts must leave no trace: the offered quote still has the version it was
  // stored with.
  EXPECT_EQ(current_event(offered.id), offered.versionEventId);
}

TEST_F(QuoteDecisions, a_newer_issued_version_or_a_binding_follow_up_freezes_the_decision) {
  // An unissued newer version does not block; an issued one does, by its number.
  const Receipt replaced = store(quote("rejected"));
  store(document("quote", follows(replaced), false));
  // This stores a further version of the quote. The next decide call is still not stale, as it
  // fetches the current event id anew.
  EXPECT_TRUE(decide(replaced.id, "rejected").ok());
  // Sets its own number because the refusal has to name the replacing quote, here AN-0002, and not
  // the replaced one.
  Receipt version = document("quote", follows(replaced));
  version.invoiceNumber = "AN-0002";
  store(version);
  EXPECT_EQ(refusal(decide(replaced.id, "accepted")),
            i18n::translate("core-receipts.quoteReplacedNoDecision", {{"number", "AN-0002"}}));

  const std::string binding = i18n::translate("core-receipts.decisionBinding");
  const Receipt confirmed = store(quote("accepted"));
  store(confirmation_of(confirmed));
  EXPECT_EQ(refusal(decide(confirmed.id, "rejected")), binding);

  const Receipt delivered = store(quote("accepted"));
  // The note is stored unissued and binds all the same, unlike a newer quote or an invoice, which
  // count only once issued.
  store(document("delivery-note", follows(delivered), false));
  EXPECT_EQ(refusal(decide(delivered.id, "rejected")), binding);

  const Receipt billed = store(quote("accepted"));
  // This invoice follows the quote directly, so its line a counts as billed from the quote and
  // freezes the decision.
  store(invoice_of(billed, lines({{"a", 1}})));
  EXPECT_EQ(refusal(decide(billed.id, "rejected")), binding);

  const Receipt twice = store(quote("accepted"));
  // With two valid confirmations the lookup fails before the binding message is reached, so the
  // refusal speaks of several confirmations.
  store(confirmation_of(twice));
  store(confirmation_of(twice));
  EXPECT_EQ(refusal(decide(twice.id, "rejected")), i18n::translate("core-receipts.quoteSeveralConfirmations"));

  // Once its only confirmation is cancelled, an invoice of that confirmation
  // does not bind the quote, and the decision may change again.
  const Receipt reopened = store(quote("accepted"));
  // The cancellation date in the invoice data is what takes this confirmation out of the valid
  // ones.
  const Receipt cancelled = store(confirmation_of(reopened, R"("confirmationCancelledAt":"2026-09-01")"));
  store(invoice_of(cancelled, lines({{"a", 1}})));
  // An invoice only drafted bills nothing either.
  store(invoice_of(reopened, lines({{"a", 1}}), false));
  // Three documents hang on this quote by now, a cancelled confirmation, that confirmation's
  // invoice and a draft invoice, and none of them blocks the change.
  EXPECT_TRUE(decide(reopened.id, "rejected").ok());
}

}  // namespace
}  // namespace moraven::quotes
