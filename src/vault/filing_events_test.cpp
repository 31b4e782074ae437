/*
 * Exercises the filing rules, the storing and reading of filings, and the same rules as applied to
 * vault files. Most cases start from sample(), a filing that passes validation, and change a
 * single thing, so that a refusal can be traced to that change. The StoredFilings fixture runs
 * against a temporary workspace whose connection stays locked for the length of a test. Refusals
 * are compared with the translated texts, so the tests also fix which error a caller gets.
 */
#include "vault/filing_events.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "formats/formats.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "testing/temp_workspace.hpp"
#include "vault/reading.hpp"

namespace moraven::vault {
namespace {

using records::Filing;

const std::string kId = "5b1e6f0a-3c2d-4e8f-9a7b-1c2d3e4f5a6b";
const std::string kOtherId = "0d9c8b7a-6f5e-4d3c-8b2a-19f8e7d6c5b4";
const std::string kHash(64, 'a');

// Must stay valid as it stands, since the tests rely on it as their baseline. The format version
// is left at the record's default, and the protocol name is built from the same 64 digits as the
// record hash.
Filing sample(const std::string& id = kId,
              const std::string& sent_at = "2026-03-10T09:15:02.123456700+00:00") {
  Filing filing;
  filing.eventId = id;
  filing.deviceId = "7e6d5c4b-3a29-4817-a6f5-e4d3c2b1a098";
  filing.sentAt = sent_at;
  filing.kind = "vat-return";
  filing.period = "2026-02";
  filing.transferTicket = "et123abc";
  filing.recordSha256 = kHash;
  filing.protocolFile = kHash + ".pdf";
  return filing;
}

std::string invalid_text() { return i18n::translate("core-storage.vaultFilingEventInvalid"); }

TEST(FilingEvents, the_protocol_file_name_is_64_hex_digits_and_pdf) {
  struct Case {
    std::optional<std::string> name;
    bool invalid;
  };
  // The refused names miss the rule narrowly: "g" is no hex digit although the length of 68 is
  // right, the trailing blank makes 69 bytes, and an empty name is not the same as no name.
  for (const auto& [name, invalid] : std::vector<Case>{{std::nullopt, false},
                                                       {std::string(64, 'f') + ".pdf", false},
                                                       {std::string(64, 'F') + ".pdf", false},
                                                       {std::string(64, 'f') + ".PDF", true},
                                                       {std::string(63, 'f') + ".pdf", true},
                                                       {std::string(63, 'f') + "g.pdf", true},
                                                       {std::string(64, 'f') + ".pdf ", true},
                                                       {std::string(""), true}})
    EXPECT_EQ(is_invalid_protocol_file_name(name), invalid) << name.value_or("(none)");
}

TEST(FilingEvents, validation_refuses_each_broken_rule_without_naming_the_member) {
  struct Case {
    std::string name;
    std::function<void(Filing&)> change;
    bool valid;
  };
  // The change in a case is made to a fresh sample(), so cases do not affect one another. Where a
  // limit is tested, the value on the limit and the one just above it both appear.
  const std::vector<Case> cases = {
      {"as recorded", [](Filing&) {}, true},
      {"revoked summary report of a month",
       [](Filing& f) {
         f.kind = "summary-report";
         f.revoked = true;
       },
       true},
      {"revoked summary report of a quarter",
       [](Filing& f) {
         // With the month of sample() this filing would pass; the quarter alone makes the
         // revocation invalid.
         f.kind = "summary-report";
         f.period = "2026-Q1";
         f.revoked = true;
       },
       false},
      {"revoked VAT return", [](Filing& f) { f.revoked = true; }, false},
      {"reported code, colon and amount",
       [](Filing& f) {
         // The second entry is 17 digits plus ":12", exactly the 20 bytes allowed; the case with
         // 18 digits makes 21 and is refused.
         f.reported = {"83:-12345", std::string(17, '1') + ":12"};
       },
       true},
      {"reported without colon", [](Filing& f) { f.reported = {"8312345"}; }, false},
      {"reported entry of 21 bytes", [](Filing& f) { f.reported = {std::string(18, '1') + ":12"}; }, false},
      {"10,000 reported entries", [](Filing& f) { f.reported.assign(10'000, "83:1"); }, true},
      {"10,001 reported entries", [](Filing& f) { f.reported.assign(10'001, "83:1"); }, false},
      {"corrects its own id", [](Filing& f) { f.corrects = kId; }, false},
      {"corrects an upper-case id", [](Filing& f) { f.corrects = "0D9C8B7A-6F5E-4D3C-8B2A-19F8E7D6C5B4"; },
       true},
      {"corrects no id", [](Filing& f) { f.corrects = "earlier"; }, false},
      {"ticket of 100 bytes", [](Filing& f) { f.transferTicket.assign(100, 't'); }, true},
      {"ticket of 101 bytes", [](Filing& f) { f.transferTicket.assign(101, 't'); }, false},
      {"record hash in upper case", [](Filing& f) { f.recordSha256.assign(64, 'B'); }, true},
      {"record hash of 65 characters", [](Filing& f) { f.recordSha256 += "a"; }, false},
      {"protocol named otherwise", [](Filing& f) { f.protocolFile = "protocol.pdf"; }, false},
      {"no protocol", [](Filing& f) { f.protocolFile.reset(); }, true},
      {"unknown kind", [](Filing& f) { f.kind = "vat"; }, false},
      {"every kind of the list", [](Filing& f) { f.kind = "registration"; }, true},
      {"short fiscal year",
       [](Filing& f) {
         // "2025-R" is a period key without a month or quarter, so this shows that the period rule
         // is wider than the "2026-02" form.
         f.kind = "euer";
         f.period = "2025-R";
       },
       true},
      {"no period key", [](Filing& f) { f.period = "2025-13"; }, false},
      {"sent at with a space and Z", [](Filing& f) { f.sentAt = "2026-03-10 09:15:02Z"; }, true},
      {"sent at without offset", [](Filing& f) { f.sentAt = "2026-03-10T09:15:02"; }, false},
      {"device id no UUID", [](Filing& f) { f.deviceId = "device"; }, false},
      {"person in upper case", [](Filing& f) { f.person = "7E6D5C4B-3A29-4817-A6F5-E4D3C2B1A098"; }, false},
      {"person canonical", [](Filing& f) { f.person = kOtherId; }, true},
  };
  for (const auto& c : cases) {
    Filing filing = sample();
    c.change(filing);
    auto checked = validate_filing_event(filing, kId);
    EXPECT_EQ(checked.has_value(), c.valid) << c.name;
    // The error is read only after a refusal, because an expected that holds a value has no error
    // to read. The same text for the different rules is what keeps the member unnamed.
    if (!c.valid && !checked) {
      EXPECT_EQ(checked.error(), invalid_text()) << c.name;
    }
  }
  // The filing itself is sound here; it fails because its id is not the expected one.
  EXPECT_EQ(validate_filing_event(sample(), kOtherId).error(), invalid_text());
  // Both ids agree this time, so the refusal comes from "filing" being no UUID.
  EXPECT_EQ(validate_filing_event(sample("filing"), "filing").error(), invalid_text());
}

TEST(FilingEvents, format_versions_outside_the_range_answer_the_format_texts) {
  Filing newer = sample();
  // One of the other texts would not parse as a required update, so this also shows that the
  // version is judged by the format check and that the version needed can be read back out of the
  // error.
  newer.formatVersion = 6;
  auto refused = validate_filing_event(newer, kId);
  ASSERT_FALSE(refused);
  auto update = formats::parse_update_required(refused.error());
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(update->requiredVersion, 6u);
  Filing older = sample();
  // Version 0 lies below the range and gets a text of its own, while version 1 is still accepted.
  older.formatVersion = 0;
  EXPECT_EQ(validate_filing_event(older, kId).error(),
            i18n::translate("core-storage.earlierFormat", {{"version", 0}}));
  older.formatVersion = 1;
  EXPECT_TRUE(validate_filing_event(older, kId).has_value());
}

class StoredFilings : public ::testing::Test {
 protected:
  testing::TempWorkspace workspace;
  database::Connection& connection() { return guard.connection(); }
  // A failed ASSERT leaves this helper but not the test that called it; the test goes on with the
  // failure recorded.
  void run(const std::string& sql, database::SqlValues values = {}) {
    auto ran = connection().run(sql, values);
    ASSERT_TRUE(ran.has_value()) << ran.error();
  }
  // When the list cannot be read, the failure is recorded and an empty list comes back, so the
  // caller's comparison still runs without touching a missing value.
  std::vector<std::string> stored_ids() {
    std::vector<std::string> ids;
    auto filings = load_filings(connection());
    EXPECT_TRUE(filings.has_value()) << filings.error();
    for (const Filing& filing : filings.value_or(std::vector<Filing>{})) ids.push_back(filing.eventId);
    return ids;
  }
  // Declared after the workspace on purpose of order: members are destroyed in reverse, so the
  // lock is given up before the workspace it belongs to goes away.
  storage::ConnectionGuard guard = workspace.storage().lock_connection_for_swap();
};

TEST_F(StoredFilings, a_filing_is_stored_once_and_a_changed_copy_stops_with_the_divergence) {
  EXPECT_EQ(store_filing_event(connection(), sample(), std::nullopt), true);
  EXPECT_EQ(load_filing_event(connection(), kId).value(), sample());
  // Marks the row with a value that the later calls do not pass, so an overwrite by one of them
  // would show at the end.
  run("UPDATE filing_events SET exported_at = 'then'");
  EXPECT_EQ(store_filing_event(connection(), sample(), std::string("now")), false);
  // A copy that differs only in its format version counts as the same filing: the answer is false,
  // not the divergence error.
  Filing older = sample();
  older.formatVersion = 4;
  EXPECT_EQ(store_filing_event(connection(), older, std::string("now")), false);

  Filing changed = sample();
  changed.transferTicket = "et999";
  auto refused = store_filing_event(connection(), changed, std::string("now"));
  ASSERT_FALSE(refused);
  // The message shortens the id to its first eight characters and an ellipsis.
  EXPECT_NE(
      refused.error().find(i18n::translate("core-storage.divergentFilingEvent", {{"id", "5b1e6f0a\u2026"}})),
      std::string::npos);
  EXPECT_EQ(load_filing_event(connection(), kId).value(), sample());
  auto exported = connection().prepare("SELECT exported_at FROM filing_events");
  ASSERT_TRUE(exported && exported->step().value_or(false));
  // Neither the two repeats nor the refused copy, which came with "now", touched the row's export
  // mark.
  EXPECT_EQ(exported->text(0).value(), "then");
}

TEST_F(StoredFilings, an_invalid_filing_is_refused_and_nothing_is_stored) {
  Filing revoked = sample();
  // The sample is a VAT return, and only summary reports may be revoked.
  revoked.revoked = true;
  EXPECT_EQ(store_filing_event(connection(), revoked, std::nullopt).error(), invalid_text());
  EXPECT_EQ(load_filing_event(connection(), kId).value(), std::nullopt);
  EXPECT_TRUE(stored_ids().empty());
}

TEST_F(StoredFilings, the_list_runs_newest_first_and_equal_times_by_id) {
  const std::string a = "1a000000-0000-4000-8000-000000000000";
  const std::string b = "2b000000-0000-4000-8000-000000000000";
  const std::string c = "3c000000-0000-4000-8000-000000000000";
  // Stored out of order. The February filing comes first, b and c share a time and are ordered by
  // id, and the one of 4 January ends the list.
  for (const auto& [id, sent_at] :
       {std::pair{b, "2026-01-05T10:00:00+00:00"}, std::pair{c, "2026-01-05T10:00:00+00:00"},
        std::pair{a, "2026-01-04T10:00:00+00:00"}, std::pair{kId, "2026-02-01T08:00:00+00:00"}})
    ASSERT_TRUE(store_filing_event(connection(), sample(id, sent_at), std::nullopt).has_value());
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{kId, b, c, a}));
}

TEST_F(StoredFilings, a_stored_row_that_no_longer_reads_fails_the_whole_list) {
  ASSERT_TRUE(store_filing_event(connection(), sample(), std::nullopt).has_value());
  Filing other = sample(kOtherId);
  std::string text = records::write_json(other);
  // Inserted just before the closing brace, which leaves well-formed JSON with one member that a
  // filing does not have.
  text.insert(text.size() - 1, R"(,"note":"x")");
  // Written by plain SQL, since store_filing_event would write the record without the extra
  // member.
  run("INSERT INTO filing_events(event_id, payload_json) VALUES(?1, ?2)", {kOtherId, text});
  EXPECT_EQ(load_filings(connection()).error(), invalid_text());
  EXPECT_EQ(load_filing_event(connection(), kOtherId).error(), invalid_text());
  // The filing passed in is valid; the error comes from the unreadable row under its id, which is
  // loaded before anything is compared.
  EXPECT_EQ(store_filing_event(connection(), other, std::nullopt).error(), invalid_text());
}

TEST(WorkspaceFilings, are_read_under_the_connection_lock) {
  testing::TempWorkspace workspace;
  {
    // The guard ends with this block, because load_workspace_filings takes the lock itself.
    auto guard = workspace.storage().lock_workspace_connection();
    ASSERT_TRUE(guard.has_value());
    ASSERT_TRUE(store_filing_event(guard->connection(), sample(), std::nullopt).has_value());
  }
  auto filings = load_workspace_filings(workspace.storage());
  ASSERT_TRUE(filings.has_value()) << filings.error();
  EXPECT_EQ(*filings, std::vector<Filing>{sample()});
}

TEST(VaultFilingFiles, pass_the_filing_rules_against_the_file_name) {
  Filing revoked = sample();
  revoked.revoked = true;
  EXPECT_TRUE(validate_event(EventKind::filing, records::to_value(sample()), kId).has_value());
  // For a vault file the expected id is the one from its name, so a sound filing under another id
  // is refused.
  EXPECT_EQ(validate_event(EventKind::filing, records::to_value(sample()), kOtherId).error(), invalid_text());
  EXPECT_EQ(validate_event(EventKind::filing, records::to_value(revoked), kId).error(), invalid_text());
}

}  // namespace
}  // namespace moraven::vault
