/*
 * Records filings in a temporary workspace and then compares two outcomes that can part ways: the
 * protocol file on disk and the filing stored for the vault. The protocol is written first, so a
 * file that cannot be written does not stop the filing, and a refused filing can leave its file
 * behind. Requests come from one helper and share the same protocol text, which makes the hashed
 * file names predictable. The last test needs no workspace and checks the two questions about sent
 * euer filings on lists built by hand.
 */
#include "tax_calendar/filings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "outbox/events.hpp"
#include "storage/files.hpp"
#include "testing/temp_workspace.hpp"
#include "vault/filing_events.hpp"

namespace moraven::tax_calendar {
namespace {

namespace fs = std::filesystem;
using records::Filing;

// Stored and hashed as plain bytes, so it need not be a complete PDF.
const std::string kProtocol = "%PDF-1.7 transmission protocol";

// Leaves `reported`, `corrects` and `revoked` at their defaults for the tests to set. An empty
// protocol stands for a submission that returned none.
FilingRequest request(std::string kind, std::string period, std::string protocol = kProtocol) {
  return {.kind = std::move(kind),
          .period = std::move(period),
          .transferTicket = "et1a2b3c4d",
          .record = "<Elster>sent data</Elster>",
          .protocol = std::move(protocol)};
}

// Reads in binary mode so that no line ending is changed. A file that cannot be opened reads as
// empty, which then fails the comparison with the expected content.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RecordFiling : public ::testing::Test {
 protected:
  testing::TempWorkspace workspace;
  fs::path synced() const { return workspace.root() / "originals" / "sync"; }
  fs::path income_tax_folder() const { return workspace.root() / "Einkommensteuer"; }
  std::vector<Filing> stored() { return vault::load_workspace_filings(workspace.storage()).value(); }
  // A missing folder counts as empty, since the folders appear only with the first file kept and
  // iterating over a missing one would throw. The order of the names is unspecified, so tests
  // compare only their number.
  std::vector<std::string> files_in(const fs::path& folder) const {
    std::vector<std::string> names;
    if (fs::exists(folder))
      for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
  }
};

TEST_F(RecordFiling, keeps_the_protocol_among_the_synced_originals_and_stores_the_filing_pending) {
  FilingRequest sent = request("vat-return", "2026-02");
  sent.reported = {"83:-12345"};
  auto filing = record_filing_locked(workspace.storage(), sent);
  ASSERT_TRUE(filing.has_value()) << filing.error();
  const std::string hash = storage::sha256_hex(kProtocol);
  EXPECT_EQ(filing->protocolFile, hash + ".pdf");
  EXPECT_EQ(slurp(synced() / (hash + ".pdf")), kProtocol);
  EXPECT_EQ(filing->formatVersion, 5);
  EXPECT_EQ(filing->recordSha256, storage::sha256_hex(sent.record));
  EXPECT_EQ(filing->reported, sent.reported);
  EXPECT_FALSE(filing->person.has_value());
  EXPECT_TRUE(outbox::parse_rfc3339_millis(filing->sentAt).has_value()) << filing->sentAt;
  EXPECT_TRUE(outbox::is_canonical_uuid(filing->eventId));
  // Compares the whole record, so each field has to survive being stored and read back.
  EXPECT_EQ(stored(), std::vector<Filing>{*filing});
  auto guard = workspace.storage().lock_workspace_connection().value();
  EXPECT_EQ(filing->deviceId, database::local_device_id(guard.connection()).value());
  // One event is waiting in the outbox: storing the filing also queued it for the vault.
  EXPECT_EQ(outbox::count_pending_events(guard.connection()).value(), 1);
}

TEST_F(RecordFiling, identical_protocols_share_one_file) {
  auto first = record_filing_locked(workspace.storage(), request("vat-return", "2026-01"));
  // Another kind with the same protocol bytes. The synced name is the hash of the content alone,
  // so the second write meets the existing file and must still succeed, while both filings are
  // stored.
  auto second = record_filing_locked(workspace.storage(), request("summary-report", "2026-01"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->protocolFile, second->protocolFile);
  EXPECT_NE(first->eventId, second->eventId);
  EXPECT_EQ(files_in(synced()).size(), 1u);
  EXPECT_EQ(stored().size(), 2u);
}

TEST_F(RecordFiling, a_send_without_protocol_writes_no_file) {
  auto filing = record_filing_locked(workspace.storage(), request("euer", "2025", ""));
  ASSERT_TRUE(filing.has_value()) << filing.error();
  EXPECT_FALSE(filing->protocolFile.has_value());
  EXPECT_TRUE(files_in(synced()).empty());
}

TEST_F(RecordFiling, a_protocol_that_cannot_be_kept_leaves_only_the_file_name_out) {
  // Only the parent is created; a plain file then takes the place of the sync folder, so the
  // protocol cannot be stored below it.
  fs::create_directories(synced().parent_path());
  ASSERT_TRUE(storage::write_file_atomically(synced(), "a file where the folder belongs").has_value());
  auto filing = record_filing_locked(workspace.storage(), request("vat-return", "2026-02"));
  ASSERT_TRUE(filing.has_value()) << filing.error();
  EXPECT_FALSE(filing->protocolFile.has_value());
  EXPECT_EQ(stored().size(), 1u);
}

TEST_F(RecordFiling, income_tax_and_registration_protocols_stay_in_the_workspace_unnamed) {
  const std::string hash12 = storage::sha256_hex(kProtocol).substr(0, 12);
  // Puts different content under the exact name the declaration will use, to show that the write
  // replaces an existing file. The name holds the period and the first 12 digits of the hash.
  fs::create_directories(income_tax_folder());
  ASSERT_TRUE(
      storage::write_file_atomically(income_tax_folder() / ("2025-" + hash12 + ".pdf"), "older").has_value());
  auto income_tax = record_filing_locked(workspace.storage(), request("income-tax", "2025"));
  // The prefix "Fragebogen-" keeps this protocol apart from an income-tax one of the same period,
  // as both lie in one folder with the same hash.
  auto registration = record_filing_locked(workspace.storage(), request("registration", "2026"));
  ASSERT_TRUE(income_tax && registration);
  EXPECT_FALSE(income_tax->protocolFile.has_value());
  EXPECT_FALSE(registration->protocolFile.has_value());
  EXPECT_EQ(slurp(income_tax_folder() / ("2025-" + hash12 + ".pdf")), kProtocol);
  EXPECT_EQ(slurp(income_tax_folder() / ("Fragebogen-2026-" + hash12 + ".pdf")), kProtocol);
  EXPECT_TRUE(files_in(synced()).empty());
}

TEST_F(RecordFiling, a_period_that_is_no_period_key_writes_no_protocol_and_is_refused) {
  // The period would become part of the path. As it is no period key, keep_protocol returns before
  // it creates the folder, and storing the filing then fails on the same period.
  auto refused = record_filing_locked(workspace.storage(), request("income-tax", "../../2025"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), i18n::translate("core-storage.vaultFilingEventInvalid"));
  EXPECT_TRUE(files_in(income_tax_folder()).empty());
  // Where the file would have landed: two steps up from the Einkommensteuer folder is the parent
  // of the workspace root.
  const std::string escaped = "2025-" + storage::sha256_hex(kProtocol).substr(0, 12) + ".pdf";
  EXPECT_FALSE(fs::exists(workspace.root().parent_path() / escaped));
  EXPECT_TRUE(stored().empty());
}

TEST_F(RecordFiling, a_filing_breaking_the_rules_is_not_stored_but_its_protocol_stays) {
  // A vat-return protocol goes to the synced originals under its hash, without a look at the
  // period. The filing is checked only afterwards, so the refusal finds the file already written.
  FilingRequest sent = request("vat-return", "2026-Q1");
  sent.revoked = true;
  auto refused = record_filing_locked(workspace.storage(), sent);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), i18n::translate("core-storage.vaultFilingEventInvalid"));
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(files_in(synced()).size(), 1u);
}

TEST_F(RecordFiling, a_filing_above_one_mebibyte_is_refused_before_it_is_stored) {
  // The period alone takes 1'048'576 bytes, exactly 1024 KiB, and the other fields push the event
  // above the limit; the message rounds up to 1025. The size is checked before the filing is
  // stored, so this error comes first and not the one about an invalid filing.
  FilingRequest sent = request("vat-return", std::string(1'048'576, '2'), "");
  auto refused = record_filing_locked(workspace.storage(), sent);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            i18n::translate("core-storage.changeTooLargeToSync", {{"size", 1025}, {"limit", 1024}}));
  EXPECT_TRUE(stored().empty());
}

TEST(EuerSent, needs_an_euer_filing_for_every_fiscal_year_period) {
  auto filing = [](std::string kind, std::string period) {
    Filing f;
    f.kind = std::move(kind);
    f.period = std::move(period);
    return f;
  };
  const std::vector<tax::PeriodDescription> year = {{.key = "2025"}};
  // A calendar year with two fiscal years, each with its own key; one filing settles only the key
  // it names.
  const std::vector<tax::PeriodDescription> split = {{.key = "2025-R"}, {.key = "2025"}};
  const std::vector<tax::PeriodDescription> none;
  // `periods` is a reference, so the three lists above must be named variables that outlive the
  // cases.
  struct Case {
    std::string name;
    const std::vector<tax::PeriodDescription>& periods;
    std::vector<Filing> filings;
    bool sent;
  };
  const std::vector<Case> cases = {
      {"the year's euer", year, {filing("vat-return", "2025-03"), filing("euer", "2025")}, true},
      {"another year's euer", year, {filing("euer", "2024")}, false},
      {"a VAT return of the year", year, {filing("vat-annual", "2025")}, false},
      {"one of two fiscal years", split, {filing("euer", "2025")}, false},
      {"both fiscal years", split, {filing("euer", "2025"), filing("euer", "2025-R")}, true},
      {"no fiscal-year period", none, {filing("euer", "2025")}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(euer_sent_for_periods(c.periods, c.filings), c.sent) << c.name;
    // The year test differs only for an empty list of years: nothing is missing there.
    EXPECT_EQ(all_years_have_euer_filing(c.periods, c.filings), c.sent || c.periods.empty()) << c.name;
  }
  // Without filings a year stays open, whereas an empty list of years has nothing to miss.
  EXPECT_FALSE(all_years_have_euer_filing(year, {}));
  EXPECT_TRUE(all_years_have_euer_filing(none, {}));
}

}  // namespace
}  // namespace moraven::tax_calendar
