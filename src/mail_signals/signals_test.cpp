/*
 * Runs apply_mail_signals against a temporary workspace and checks the returned outcomes as well
 * as the delivery history read back from the database. A fixture test writes a receipt whose
 * invoiceData carries a hand-made history, applies a signal and then compares fields of single
 * entries as JSON text. The fixture's helpers take their own guards and release them on return, so
 * they can be called one after another. The two tests at the end need no workspace and call the
 * header and date functions directly.
 */
#include "mail_signals/signals.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "receipts/rows.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::mail_signals {
namespace {

namespace fs = std::filesystem;

// These serve both as history entry ids and as the part before the @ of a Message-ID, which is how
// a signal finds its entry. Two different ones let a test tell two dispatches apart.
const std::string token = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string token2 = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";

// GoogleTest builds a new fixture for each test, so every test starts with its own workspace and
// can reuse numbers such as RE-1.
class MailSignals : public ::testing::Test {
 protected:
  // An issued document of the type with the delivery history (a JSON array).
  std::string document(const std::string& history, const std::string& type = "invoice",
                       const std::string& number = "RE-1", const std::string& extra = "") {
    records::Receipt r;
    r.id = database::new_uuid_v4();
    r.kind = "income";
    r.vendor = "Kunde";
    r.invoiceDate = "2026-05-02";
    r.invoiceNumber = number;
    r.taxCase = "standard";
    r.currency = "EUR";
    r.category = "Dienstleistung";
    r.status = "Abgelegt";
    r.createdAt = "2026-05-02T10:00:00+00:00";
    // The JSON is joined from text without escaping. `history` has to be a complete array, and
    // `extra` has to start with a comma because it lands between that array and the closing brace.
    r.invoiceData = records::parse_json(R"({"documentType":")" + type + R"(","deliveryHistory":)" + history + extra +
                                        "}")
                        .value();
    r.mimeType = "application/pdf";
    // The row names a file that really exists. The directories come first because an ofstream does
    // not create missing ones.
    const fs::path file = workspace.root() / "originals" / "generated" / (r.id + ".pdf");
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "%PDF-1.7";
    r.originalPath = file.string();
    r.originalFileName = "Rechnung.pdf";
    // The guard lives until the helper returns, so the connection is free again when apply() or
    // history() locks it.
    auto guard = workspace.storage().lock_workspace_connection().value();
    EXPECT_TRUE(receipts::write_receipt_row(guard.connection(), r, std::nullopt));
    return r.id;
  }

  // Takes the read guard before the connection and keeps both until the result is built, as
  // apply_mail_signals asks of its caller. The settings are loaded anew on each call.
  SignalOutcomes apply(const MailSignal& signal) {
    auto read = workspace.storage().read_workspace().value();
    auto guard = workspace.storage().lock_workspace_connection().value();
    const auto settings = workspace::load_workspace_state(guard.connection(), read.root()).value();
    return apply_mail_signals(guard.connection(), settings, signal);
  }

  // Returns a copy of the array, since find() points into the local receipt, which is gone after
  // the return.
  records::Value history(const std::string& id) {
    auto guard = workspace.storage().lock_workspace_connection().value();
    const auto receipt = receipts::fetch_live_receipt(guard.connection(), id).value().value();
    return *receipt.invoiceData->as_object().find("deliveryHistory");
  }

  // Gives the value as JSON text, so a string keeps its quotes and a boolean is bare: "failed"
  // against true. A missing key gives absent without quotes, which no stored string can produce.
  // The entry index counts from zero and has to exist.
  std::string field(const std::string& id, std::size_t entry, std::string_view key) {
    const auto h = history(id);
    const records::Value* v = h.as_array()[entry].as_object().find(key);
    return v ? records::write_json(*v) : "absent";
  }

  moraven::testing::TempWorkspace workspace;
};

// `more` goes in just before the closing brace and therefore has to begin with a comma when it is
// not empty.
std::string entry(const std::string& id, const std::string& type, const std::string& created,
                  const std::string& more = "") {
  return R"({"id":")" + id + R"(","type":")" + type + R"(","createdAt":")" + created + R"(")" + more + "}";
}

TEST_F(MailSignals, ABounceNamingTheRecipientMarksTheWholeDispatchUndeliverableOnce) {
  const std::string id = document("[" + entry(token, "invoice", "2026-05-02T10:00:00Z", R"(,"recipient":"Kunde <Kunde@Example.com>")") +
                                  "," + entry("copy", "invoice", "2026-05-02T10:00:00Z") + "," +
                                  entry("later", "invoice", "2026-05-03T10:00:00Z") + "]");
  const auto outcome = apply(Bounce{.token = token, .reason = "550 5.1.1 User unknown", .recipients = {"kunde@example.com"}});
  ASSERT_TRUE(outcome) << outcome.error().message;
  ASSERT_EQ(outcome->size(), 1u);
  EXPECT_TRUE((*outcome)[0].changed);
  // The entry of 3 May is a newer invoice dispatch, so the bounced one of 2 May is not the latest.
  EXPECT_FALSE((*outcome)[0].latest);
  EXPECT_TRUE((*outcome)[0].document.bounced);
  EXPECT_EQ((*outcome)[0].document.label, i18n::translate("core-mail.signalInvoice", {{"number", "RE-1"}}));
  // The failed address is the entry's own recipient, so the text does not repeat it.
  EXPECT_EQ(field(id, 0, "error"), R"("Unzustellbar: 550 5.1.1 User unknown")");
  EXPECT_EQ(field(id, 1, "status"), R"("failed")");
  // The copy is marked although the signal named the token of entry 0.
  EXPECT_EQ(field(id, 1, "undeliverable"), "true");
  EXPECT_EQ(field(id, 2, "undeliverable"), "absent");

  // A repeated bounce still yields an outcome, but saves nothing: the first reason stays and
  // "other" is dropped.
  const auto again = apply(Bounce{.token = token, .reason = "other", .recipients = {}});
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), 1u);
  EXPECT_FALSE((*again)[0].changed);
  EXPECT_TRUE((*again)[0].document.bounced);
  EXPECT_EQ(field(id, 0, "error"), R"("Unzustellbar: 550 5.1.1 User unknown")");
}

TEST_F(MailSignals, ABounceForOtherAddressesNamesThemAndWithoutAnythingItIsJustUndeliverable) {
  // Neither failed address is the stored recipient, so both are listed in the error text. The
  // createdAt "t" is no readable time, and the bounce is recorded all the same.
  const std::string named = document("[" + entry(token, "invoice", "t", R"(,"recipient":"kunde@example.com")") + "]");
  ASSERT_TRUE(apply(Bounce{.token = token, .reason = "full", .recipients = {"a@example.com", "b@example.com"}}));
  EXPECT_EQ(field(named, 0, "error"), R"("Unzustellbar an a@example.com, b@example.com: full")");
  // The document is a credit note but the entry is a reminder of kind dunning, and the label
  // follows the entry. With no reason and no addresses the error is the bare word, without a
  // colon.
  const std::string plain = document("[" + entry(token2, "reminder", "t", R"(,"reminderKind":"dunning")") + "]",
                                     "credit-note");
  const auto outcome = apply(Bounce{.token = token2, .reason = "", .recipients = {}});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(field(plain, 0, "error"), R"("Unzustellbar")");
  EXPECT_EQ((*outcome)[0].document.label, i18n::translate("core-mail.signalDunning", {{"number", "RE-1"}}));
  EXPECT_TRUE((*outcome)[0].latest);
}

TEST_F(MailSignals, RepliesKeepTheEarliestTimeAndNeverOneBeforeTheDispatch) {
  // The dispatch time is 08:00:00.5 in UTC. A reply dated the day before is raised to it and the
  // fraction is cut, giving 08:00:00Z.
  const std::string id = document("[" + entry(token, "invoice", "2026-05-02T10:00:00.500+02:00") + "]");
  ASSERT_TRUE(apply(Reply{.tokens = {token}, .at = "2026-05-01T09:00:00Z"}));
  EXPECT_EQ(field(id, 0, "repliedAt"), R"("2026-05-02T08:00:00Z")");
  // 4 May is later than the stored reply time, so nothing is saved, though the outcome is still
  // returned.
  const auto later = apply(Reply{.tokens = {token}, .at = "2026-05-04T09:00:00Z"});
  ASSERT_TRUE(later);
  EXPECT_FALSE((*later)[0].changed);
  EXPECT_FALSE((*later)[0].document.bounced);
  EXPECT_EQ(field(id, 0, "repliedAt"), R"("2026-05-02T08:00:00Z")");
}

TEST_F(MailSignals, AReplyToTwoOwnMailsGivesTwoOutcomesInTokenOrderAndUnknownTokensNone) {
  const std::string first = document("[" + entry(token, "quote", "2026-05-02T10:00:00Z") + "]", "quote", "AN-1");
  // The entry's type is invoice while the document is a cancellation; here the label follows the
  // document type.
  const std::string second = document("[" + entry(token2, "invoice", "2026-05-02T10:00:00Z") + "]", "cancellation", "ST-1");
  // The outcomes follow the order of the tokens, not that of creation: token2 comes first. The
  // unknown token between them is skipped without an error.
  const auto outcome = apply(Reply{.tokens = {token2, "unknown", token}, .at = "2026-05-03T10:00:00Z"});
  ASSERT_TRUE(outcome) << outcome.error().message;
  ASSERT_EQ(outcome->size(), 2u);
  EXPECT_EQ((*outcome)[0].document.receiptId, second);
  EXPECT_EQ((*outcome)[0].document.label, i18n::translate("core-mail.signalCancellation", {{"number", "ST-1"}}));
  EXPECT_EQ((*outcome)[1].document.receiptId, first);
  EXPECT_EQ((*outcome)[1].document.label, i18n::translate("core-mail.signalQuote", {{"number", "AN-1"}}));
}

TEST_F(MailSignals, ADecisionMailLandsOnTheNewestQuoteDispatchThatDidNotFailAndOnlyALaterOneReplacesIt) {
  // q2 is newer but failed, so the decision has to land on q1.
  const std::string id = document("[" + entry("q1", "quote", "2026-05-01T10:00:00Z") + "," +
                                      entry("q2", "quote", "2026-05-02T10:00:00Z", R"(,"status":"failed")") + "]",
                                  "quote", "AN-17");
  const QuoteDecision decision{.number = "AN-17", .from = "kunde@example.com", .at = "2026-05-03T10:00:00Z",
                               .decision = "accepted"};
  const auto outcome = apply(decision);
  ASSERT_TRUE(outcome) << outcome.error().message;
  ASSERT_EQ(outcome->size(), 1u);
  EXPECT_EQ((*outcome)[0].document.decision, "accepted");
  EXPECT_TRUE((*outcome)[0].changed);
  // The comparison is on exact JSON text, so the order of the members counts too.
  EXPECT_EQ(field(id, 0, "decisionMail"),
            R"({"at":"2026-05-03T10:00:00Z","decision":"accepted","from":"kunde@example.com"})");
  EXPECT_EQ(field(id, 1, "decisionMail"), "absent");
  // An equal time is not enough to replace a decision. Both mails carry 10:00:00Z on 3 May, so the
  // first sender and "accepted" stay.
  const auto same_time = apply(QuoteDecision{.number = "AN-17", .from = "x@example.com",
                                             .at = "2026-05-03T10:00:00Z", .decision = "rejected"});
  ASSERT_TRUE(same_time);
  EXPECT_FALSE((*same_time)[0].changed);
  EXPECT_EQ(field(id, 0, "decisionMail"),
            R"({"at":"2026-05-03T10:00:00Z","decision":"accepted","from":"kunde@example.com"})");
}

TEST_F(MailSignals, AQuoteThatIsAlreadyDecidedOrUnknownYieldsNoOutcome) {
  (void)document("[" + entry("q1", "quote", "2026-05-01T10:00:00Z") + "]", "quote", "AN-5",
                 R"(,"quoteDecision":"accepted")");
  // The decision stands in invoiceData itself, outside the history, and it blocks the mail. The
  // result is a success with an empty list, not a failure.
  const auto decided = apply(QuoteDecision{.number = "AN-5", .from = "k@example.com", .at = "2026-05-03T10:00:00Z",
                                           .decision = "rejected"});
  ASSERT_TRUE(decided);
  EXPECT_TRUE(decided->empty());
  // With no quote of that number the unreadable time "x" does no harm either: the answer is again
  // an empty success.
  const auto unknown = apply(QuoteDecision{.number = "AN-404", .from = "k", .at = "x", .decision = "accepted"});
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->empty());
}

TEST(MailSignalTokens, OwnTokensAreFoundWithOrWithoutBlanksBetweenTheIds) {
  EXPECT_EQ(own_message_tokens("<" + token + "@mail.moraven.local><" + token2 + "@mail.moraven.local>"),
            (std::vector<std::string>{token, token2}));
  // The foreign id is skipped, the folded line is read across its break, and the domain matches in
  // any case.
  EXPECT_EQ(own_message_tokens("  <a@example.com>\r\n <" + token + "@Mail.Moraven.Local> "),
            (std::vector<std::string>{token}));
  EXPECT_TRUE(own_message_tokens("").empty());
}

TEST(MailSignalTokens, MailDatesBecomeUtcTimes) {
  using namespace std::chrono;
  const auto base = sys_days(year(2025) / April / 1);
  // An offset of -0200 lies behind UTC, so two hours are added: 10:00 becomes 12:00. With +0200
  // below, 10:00 becomes 08:00. Blanks around the date are accepted.
  EXPECT_EQ(parse_mail_date(" Tue, 1 Apr 2025 10:00:00 -0200 "), base + hours(12));
  EXPECT_EQ(parse_mail_date("Tue, 1 Apr 2025 10:00:00 +0200"), base + hours(8));
  EXPECT_EQ(parse_mail_date("not a date"), std::nullopt);
  // Far from today, where a clock of nanoseconds would overflow.
  EXPECT_EQ(utc_seconds_text(*parse_mail_date("Tue, 1 Apr 9600 10:00:05 +0200")), "9600-04-01T08:00:05Z");
  EXPECT_EQ(utc_seconds_text(base + hours(12)), "2025-04-01T12:00:00Z");
  EXPECT_EQ(parse_mail_date(""), std::nullopt);
}

}  // namespace
}  // namespace moraven::mail_signals
