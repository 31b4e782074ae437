/*
 * Pins the JSON texts of the mail records. Structs are written directly, stored texts are read and
 * written again, and bad texts must fail with an exact message. FakeStatus fills the template
 * parameter of the import outcome, so no real account summary is needed here, and the tests share
 * no state.
 */
#include "records/mail.hpp"

#include <gtest/gtest.h>

#include <string>

#include "records/form_test_support.hpp"

namespace moraven::records {
namespace {

// Stands in for the mail module's summary of all accounts.
struct FakeStatus {
  std::vector<std::string> accounts;
};

}  // namespace

// A specialization has to stand in a namespace that encloses the template, so the unnamed
// namespace is closed before this and opened again after it.
template <>
inline constexpr auto json_form<FakeStatus> = record("FakeStatus", Strict,
                                                     always("accounts", &FakeStatus::accounts));

namespace {

using testing::Refusal;
using testing::rewrite;
using testing::value_refusal;

TEST(MailReplies, write_their_golden_texts) {
  EXPECT_EQ(write_json(MailboxFolders{}), R"({"folders":[]})");
  // The id keeps the server's encoding, and the name goes out as raw UTF-8 rather than as an
  // escape. The expected text is an ordinary literal because a raw one would not turn \xC3\x84
  // into bytes.
  EXPECT_EQ(write_json(MailboxFolders{{MailFolder{"&AMQ-nderungen", "\xC3\x84nderungen"}}}),
            "{\"folders\":[{\"id\":\"&AMQ-nderungen\",\"name\":\"\xC3\x84nderungen\"}]}");

  MailServerGuess guess{"Example Mail",        std::nullopt, "a@example.org",    "a@example.org",
                        "imap.example.org",    993,          "smtp.example.org", 587,
                        SmtpSecurity::startTls};
  // An unset oauthProvider is written as null, since its form uses optional; the unset decision
  // further down is left out, since that one uses unless_absent.
  EXPECT_EQ(
      write_json(guess),
      R"({"providerName":"Example Mail","oauthProvider":null,"emailAddress":"a@example.org",)"
      R"("username":"a@example.org","imapHost":"imap.example.org","imapPort":993,"smtpHost":"smtp.example.org",)"
      R"("smtpPort":587,"smtpSecurity":"start-tls"})");

  MailImportOutcomeOf<FakeStatus> outcome;
  EXPECT_EQ(write_json(outcome),
            R"({"receipts":[],"errors":[],"duplicates":[],"messagesScanned":0,"ignoredItems":0,"bounced":[],)"
            R"("decided":[],"updatedDocuments":0,"status":{"accounts":[]}})");
  outcome.bounced.push_back(SignalledDocument{"r1", "Rechnung 7", true, std::nullopt});
  outcome.decided.push_back(SignalledDocument{"r2", "Angebot 3", false, "accepted"});
  std::string written = write_json(outcome);
  // Searches for the two lists alone, as the surrounding keys are already pinned by the empty
  // outcome above.
  EXPECT_NE(
      written.find(
          R"("bounced":[{"receiptId":"r1","label":"Rechnung 7","bounced":true}],)"
          R"("decided":[{"receiptId":"r2","label":"Angebot 3","bounced":false,"decision":"accepted"}])"),
      std::string::npos)
      << written;

  EXPECT_EQ(write_json(ReceiptImportOutcome{}),
            R"({"receipts":[],"errors":[],"duplicates":[],"skipped":[],"sourceCount":0})");
}

TEST(MailboxCursorForm, keeps_the_full_unsigned_range_and_refuses_the_rest) {
  // 4294967295 is the largest 32-bit unsigned value; the first refusal below is one more than
  // that.
  EXPECT_EQ(rewrite<MailboxCursor>(R"({"uidValidity":4294967295,"lastUid":0})"),
            R"({"uidValidity":4294967295,"lastUid":0})");
  const Refusal cases[] = {
      {R"({"uidValidity":4294967296,"lastUid":0})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"uidValidity":1,"lastUid":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"lastUid":1})", "missing field `uidValidity`"},
      {R"({"uidValidity":1})", "missing field `lastUid`"},
      {R"({"uidValidity":1,"lastUid":2,"x":0})", "unknown field `x`, expected `uidValidity` or `lastUid`"},
  };
  for (const Refusal& c : cases) EXPECT_EQ(value_refusal<MailboxCursor>(c.json), c.text) << c.json;
}

TEST(MailImportLogForm, reads_leniently_and_drops_unknown_keys_on_the_next_write) {
  EXPECT_EQ(write_json(MailImportLog{}), R"({"accounts":[],"mails":[]})");
  // Unknown keys sit at four levels: future in an account, size in a document, extra in a signal
  // and version at the top. Mail m2 has neither documents nor signals.
  const std::string_view stored =
      R"({"accounts":[{"accountId":"a1","checkedAt":"2025-01-01T10:00:00Z","messagesScanned":5,"imported":1,)"
      R"("duplicates":1,"ignoredItems":3,"future":true},{"accountId":"a2","checkedAt":"t","messagesScanned":0,)"
      R"("imported":0,"duplicates":0,"ignoredItems":0,"error":"Anmeldung fehlgeschlagen"}],)"
      R"("mails":[{"id":"m1","accountId":"a1","checkedAt":"t","subject":"Rechnung","documents":[{"fileName":"r.pdf",)"
      R"("outcome":"imported","receiptId":"r1","size":10}],"signals":[{"receiptId":"r2","label":"L","bounced":false,)"
      R"("extra":[1]}]},{"id":"m2","accountId":"a1","checkedAt":"t"}],"version":2})";
  // The four unknown keys are gone, and m2 gains two empty lists because those keys are defaulted.
  // Its missing receivedAt, from and subject stay missing.
  EXPECT_EQ(
      rewrite<MailImportLog>(stored),
      R"({"accounts":[{"accountId":"a1","checkedAt":"2025-01-01T10:00:00Z","messagesScanned":5,"imported":1,)"
      R"("duplicates":1,"ignoredItems":3},{"accountId":"a2","checkedAt":"t","messagesScanned":0,"imported":0,)"
      R"("duplicates":0,"ignoredItems":0,"error":"Anmeldung fehlgeschlagen"}],"mails":[{"id":"m1",)"
      R"("accountId":"a1","checkedAt":"t","subject":"Rechnung","documents":[{"fileName":"r.pdf",)"
      R"("outcome":"imported","receiptId":"r1"}],"signals":[{"receiptId":"r2","label":"L","bounced":false}]},)"
      R"({"id":"m2","accountId":"a1","checkedAt":"t","documents":[],"signals":[]}]})");
  // Leniency covers unknown keys, not missing ones or unknown codes: a single outcome the enum
  // does not list makes the whole log unreadable.
  const Refusal cases[] = {
      {R"({"accounts":[],"mails":[{"id":"m","accountId":"a"}]})", "missing field `checkedAt`"},
      {R"({"accounts":[]})", "missing field `mails`"},
      {R"({"accounts":[],"mails":[{"id":"m","accountId":"a","checkedAt":"t","documents":[{"fileName":"f",)"
       R"("outcome":"lost"}]}]})",
       "unknown variant `lost`, expected one of `imported`, `duplicate`, `rejected`, `failed`"},
  };
  for (const Refusal& c : cases) EXPECT_EQ(value_refusal<MailImportLog>(c.json), c.text) << c.json;
}

}  // namespace
}  // namespace moraven::records
