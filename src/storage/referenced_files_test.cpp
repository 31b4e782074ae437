/*
 * Checks which names and hashes are found in stored JSON, by writing rows straight into a
 * temporary workspace's database. The fixture's helpers insert the rows and run the listing, and
 * the tests compare the whole result, so an extra name fails as surely as a missing one.
 */
#include "storage/referenced_files.hpp"

#include <gtest/gtest.h>

#include "database/settings.hpp"
#include "records/json.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::storage {
namespace {

// Each helper takes the connection guard for its own call and gives it up on return, so the
// helpers can follow one another within a test.
class ReferencedFiles : public ::testing::Test {
 protected:
  void run(const std::string& sql, const database::SqlValues& values = {}) {
    auto guard = workspace.storage().lock_connection_for_swap();
    auto done = guard.connection().run(sql, values);
    // A failed assertion leaves only this helper, so the test that called it runs on with the row
    // missing.
    ASSERT_TRUE(done) << done.error();
  }
  void receipt(const std::string& id, const std::string& invoice_json, const char* deleted_at = nullptr) {
    run("INSERT INTO receipts(id, vendor, invoice_date, created_at, invoice_json, deleted_at) "
        "VALUES(?1, 'V', '2026-01-02', '2026-01-02T00:00:00+00:00', ?2, ?3)",
        {id, invoice_json, deleted_at ? database::SqlValue(std::string(deleted_at)) : database::SqlValue()});
  }
  Result<std::vector<std::string>> referenced() {
    auto guard = workspace.storage().lock_connection_for_swap();
    return referenced_document_files(guard.connection());
  }

  testing::TempWorkspace workspace;
};

// The trashed r1 and the live r3 share a logo, which is listed once. The number 7 given as a
// pdfFile and the empty filing event f2 add nothing, so five names remain.
TEST_F(ReferencedFiles, lists_logos_profile_files_protocols_and_assessments_in_that_order) {
  receipt("r1", R"({"profile":{"logoFile":"aaa.png"}})", "2026-02-01T00:00:00+00:00");
  // The quoted word in another key's text takes part but names nothing.
  receipt("r2", R"({"profile":{"note":"see \"logoFile\""}})");
  receipt("r3", R"({"profile":{"logoFile":"aaa.png"}})");
  run("INSERT INTO settings(key, value) VALUES('invoice_profile', ?1)",
      {std::string(R"({"logoFile":"bbb.png","legalTerms":{"pdfFile":"ccc.pdf"},"legalWithdrawal":{"pdfFile":7}})")});
  run("INSERT INTO filing_events(event_id, payload_json) VALUES('f1', ?1), ('f2', '{}')",
      {std::string(R"({"protocolFile":"ddd.pdf"})")});
  run("INSERT INTO tax_events(event_id, payload_json) VALUES('t1', ?1)",
      {std::string(R"({"assessment":{"document":"eee.pdf"}})")});
  auto files = referenced();
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(*files, (std::vector<std::string>{"aaa.png", "bbb.png", "ccc.pdf", "ddd.pdf", "eee.pdf"}));
}

// The receipt's logo is valid and is read first, yet it must not come back as a partial list.
TEST_F(ReferencedFiles, a_stored_profile_that_is_not_json_fails_the_whole_listing) {
  receipt("r1", R"({"profile":{"logoFile":"aaa.png"}})");
  run("INSERT INTO settings(key, value) VALUES('invoice_profile', '{broken')");
  EXPECT_FALSE(referenced());
}

TEST(InvoiceProfileFiles, a_logo_given_as_data_url_names_only_the_two_pdfs) {
  auto profile = records::parse_json(
      R"({"logoDataUrl":"data:image/png;base64,AA==","legalTerms":{"pdfFile":"t.pdf"},)"
      R"("legalWithdrawal":{"pdfFile":"w.pdf"}})");
  ASSERT_TRUE(profile);
  EXPECT_EQ(invoice_profile_object_files(*profile), (std::vector<std::string>{"t.pdf", "w.pdf"}));
}

// The hash h1 appears in both receipts but once in the set. The document with only a name and the
// attempt with no documents add nothing.
TEST_F(ReferencedFiles, delivered_legal_documents_count_for_trashed_receipts_too) {
  receipt("r1", R"({"deliveryHistory":[{"legalDocuments":[{"sha256":"h1"},{"name":"x"}]},{"legalDocuments":[]}]})",
          "2026-02-01T00:00:00+00:00");
  receipt("r2", R"({"deliveryHistory":[{"legalDocuments":[{"sha256":"h2"},{"sha256":"h1"}]}]})");
  auto guard = workspace.storage().lock_connection_for_swap();
  auto hashes = delivered_document_hashes(guard.connection());
  ASSERT_TRUE(hashes) << hashes.error();
  EXPECT_EQ(*hashes, (std::set<std::string>{"h1", "h2"}));
}

}  // namespace
}  // namespace moraven::storage
