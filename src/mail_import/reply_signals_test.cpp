/*
 * Checks the reading of signals at three levels: whole mails from fixture files go through
 * bounced_message_ids, small header maps go straight to classify_reply, and plain subjects go to
 * subject_words. The header tests start from a set that is known to give a reply and change one
 * thing at a time, so a differing result can be put down to that change.
 */
#include "mail_import/reply_signals.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace moraven::mail_import {
namespace {

using mail_signals::Bounce;
using mail_signals::QuoteDecision;
using mail_signals::Reply;

// The tokens expected from the fixtures; `own` is also put into the headers built below.
const std::string own = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string other_own = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";

// Binary mode keeps the line ends as they are in the file. A file that cannot be opened gives an
// empty text, not an error.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(MORAVEN_SOURCE_DIR) + "/src/mail_import/fixtures/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The map is captured by copy, so the reader may outlive its argument. Names must match in exact
// case and values are not trimmed, unlike in the reader for whole mails.
HeaderReader reader(const std::map<std::string, std::string>& headers) {
  return [headers](std::string_view name) -> std::optional<std::string> {
    const auto found = headers.find(std::string(name));
    if (found == headers.end()) return std::nullopt;
    return found->second;
  };
}

TEST(ReplySignals, ADeliveryReportAboutOurMailIsABounceWithItsDiagnosticAndFailedRecipients) {
  const auto signal = bounced_message_ids(fixture("bounce.eml"), {});
  ASSERT_TRUE(signal);
  const auto* bounce = std::get_if<Bounce>(&*signal);
  ASSERT_TRUE(bounce);
  EXPECT_EQ(bounce->token, own);
  // The type before the semicolon is gone and the rest is trimmed.
  EXPECT_EQ(bounce->reason, "550 5.1.1 User unknown");
  EXPECT_EQ(bounce->recipients, (std::vector<std::string>{"kunde@example.com"}));
}

// Without a failed group the scan holds no report, so the mail falls through to classify_reply and
// its own token makes it a reply.
TEST(ReplySignals, AReportOfADelayOnlyIsNoBounceAndTheMailIsClassifiedAsAnyOther) {
  const auto signal = bounced_message_ids(fixture("delayed.eml"), {});
  ASSERT_TRUE(signal);
  const auto* reply = std::get_if<Reply>(&*signal);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->tokens, (std::vector<std::string>{own}));
}

TEST(ReplySignals, AReplyNamesItsOwnMessagesOnceInHeaderOrderWithItsDateInUtc) {
  const auto signal = bounced_message_ids(fixture("reply.eml"), {});
  ASSERT_TRUE(signal);
  const auto* reply = std::get_if<Reply>(&*signal);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->tokens, (std::vector<std::string>{own, other_own}));
  EXPECT_EQ(reply->at, "2025-04-02T11:30:00Z");
  // The same mail gives nothing once its sender is on the ignored list.
  EXPECT_FALSE(bounced_message_ids(fixture("reply.eml"), {"kunde@example.com"}));
}

// The number is the second word only because the reply prefixes are passed over and do not count
// towards the three words.
TEST(ReplySignals, AQuoteDecisionIsReadFromAnEncodedSubjectAfterReplyPrefixes) {
  const auto signal = bounced_message_ids(fixture("decision.eml"), {});
  ASSERT_TRUE(signal);
  const auto* decision = std::get_if<QuoteDecision>(&*signal);
  ASSERT_TRUE(decision);
  EXPECT_EQ(decision->number, "AN-17");
  EXPECT_EQ(decision->decision, "accepted");
  EXPECT_EQ(decision->from, "kunde@example.com");
  EXPECT_EQ(decision->at, "2025-04-03T12:15:00Z");
}

TEST(ReplySignals, AutomaticAndBulkMailsGiveNoSignal) {
  const std::map<std::string, std::string> reply = {
      {"From", "k@example.com"}, {"Date", "Tue, 1 Apr 2025 10:00:00 +0000"},
      {"In-Reply-To", "<" + own + "@mail.moraven.local>"}};
  // The unchanged headers must give a signal, or the refusals below would prove nothing.
  EXPECT_TRUE(classify_reply(reader(reply), {}));
  auto with = [&](std::string name, std::string value) {
    auto headers = reply;
    headers[name] = value;
    return classify_reply(reader(headers), {}).has_value();
  };
  // Values are compared in lower case, so "No" passes here and "Bulk" is caught below.
  EXPECT_TRUE(with("Auto-Submitted", "No"));
  EXPECT_FALSE(with("Auto-Submitted", "auto-replied"));
  EXPECT_FALSE(with("X-Autoreply", "yes"));
  EXPECT_FALSE(with("Precedence", "Bulk"));
  // Mail from a list is not among the refused precedences, so a reply sent through one still
  // counts.
  EXPECT_TRUE(with("Precedence", "list"));
  // A reply needs a date even when it names an own message.
  auto undated = reply;
  undated.erase("Date");
  EXPECT_FALSE(classify_reply(reader(undated), {}));
}

TEST(ReplySignals, ADecisionNeedsExactlyThreeWordsAndADateElseItMayStillBeAReply) {
  const std::map<std::string, std::string> base = {
      {"From", "K <k@example.com>"}, {"Date", "Tue, 1 Apr 2025 10:00:00 +0000"},
      {"References", "<" + own + "@mail.moraven.local>"}};
  // The References header in `base` lets every dated subject that is no decision end as a reply.
  auto signal_for = [&](std::string subject, bool dated = true) {
    auto headers = base;
    headers["Subject"] = subject;
    if (!dated) headers.erase("Date");
    return classify_reply(reader(headers), {});
  };
  EXPECT_TRUE(std::holds_alternative<QuoteDecision>(*signal_for("Quote Q-1 DECLINED")));
  EXPECT_EQ(std::get<QuoteDecision>(*signal_for("angebot Q-1 abgelehnt")).decision, "rejected");
  EXPECT_TRUE(std::holds_alternative<Reply>(*signal_for("Angebot AN-1 angenommen danke")));
  // Still three words, but the first is "Re:Angebot", which is neither "angebot" nor "quote".
  EXPECT_TRUE(std::holds_alternative<Reply>(*signal_for("Re:Angebot AN-1 angenommen")));
  // Without a date both the decision and the reply behind it fail, so nothing is left.
  EXPECT_FALSE(signal_for("Angebot AN-1 angenommen", false));
}

TEST(ReplySignals, SubjectWordsPassOverLeadingReplyPrefixesOnly) {
  EXPECT_EQ(subject_words("AW: Re: Angebot AN-17 angenommen"),
            (std::vector<std::string>{"Angebot", "AN-17", "angenommen"}));
  // A prefix after the first kept word is an ordinary word.
  EXPECT_EQ(subject_words("Angebot Re: x"), (std::vector<std::string>{"Angebot", "Re:", "x"}));
}

}  // namespace
}  // namespace moraven::mail_import
