/*
 * Tests tax notices on a temporary workspace in two ways. TaxNotices sends JSON through the
 * application's command dispatcher, so argument reading and replies are covered along with the
 * stored events. NoticeDocuments calls open_tax_document directly with an opener that records the
 * paths it gets and can be told to fail.
 */
#include "tax_calendar/assessments.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "app/dispatcher.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "tax_events/pending_notices.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::tax_calendar {
void register_commands(app::CommandRegistry& registry);

namespace {

namespace fs = std::filesystem;
using tax_events::FetchedNotice;
using tax_events::RecordedAssessment;

// 64 letters and the extension make a well-formed document name; one letter fewer is refused
// further down.
const std::string kDocument = std::string(64, 'a') + ".pdf";

class TaxNotices : public ::testing::Test {
 protected:
  TaxNotices() : app(app::RuntimeOptions{1, 2}) {
    register_commands(app.commands());
    app.states().put(workspace.shared());
  }
  // The application is shut down before the members are destroyed, while the workspace still
  // exists.
  ~TaxNotices() override { app.shutdown(); }

  app::Reply call(std::string name, const std::string& args) {
    return app::invoke_command(app, std::move(name), args);
  }

  // A refused command fails the test here, while a reply that does not parse comes back as an
  // empty list.
  std::vector<RecordedAssessment> in_force() {
    auto reply = call("tax_assessments", "{}");
    EXPECT_TRUE(reply.ok()) << reply.text();
    return records::read_json<std::vector<RecordedAssessment>>(reply.text())
        .value_or(std::vector<RecordedAssessment>{});
  }

  // Both arguments are raw JSON, so an event id must bring its own quotes. A refusal gets a
  // prefix, which lets one string comparison cover success and failure.
  std::string record(const std::string& assessment, const std::string& replaces = "null") {
    auto reply =
        call("record_assessment", R"({"assessment":)" + assessment + R"(,"replaces":)" + replaces + "}");
    return reply.ok() ? reply.text() : "refused: " + reply.text();
  }

  // The extra text follows the last value directly, so it has to start with a comma, as in
  // ,"colour":"red".
  static std::string trade(int cents, const std::string& extra = "") {
    return R"({"tax":"trade","year":2024,"dated":"2025-03-10","assessedCents":)" + std::to_string(cents) +
           extra + "}";
  }

  // Members are built in this order and destroyed in reverse, so the workspace outlives the
  // application that uses it.
  testing::TempWorkspace workspace;
  app::Application app;
};

TEST_F(TaxNotices, notices_are_recorded_corrected_and_removed_through_the_commands) {
  // With neither an assessment nor an event to replace there is nothing to record or remove, and
  // the command refuses.
  EXPECT_EQ(record("null"), "refused: " + i18n::translate("core-storage.vaultTaxEventInvalid"));
  EXPECT_TRUE(in_force().empty());

  EXPECT_EQ(record(trade(100)), "null");
  const auto first = in_force();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].assessment.assessedCents, 100);
  // The missing document does not appear in the reply as a null field.
  EXPECT_EQ(call("tax_assessments", "{}").text(),
            R"([{"eventId":")" + first[0].eventId +
                R"(","assessment":{"tax":"trade","year":2024,"dated":"2025-03-10","assessedCents":100}}])");

  EXPECT_EQ(record(trade(200), '"' + first[0].eventId + '"'), "null");
  // The first event was replaced by the 200 one, so its id no longer names an assessment in force
  // and the 300 is not recorded.
  EXPECT_EQ(record(trade(300), '"' + first[0].eventId + '"'),
            "refused: " + i18n::translate("core-storage.taxEventUnknown"));
  const auto corrected = in_force();
  ASSERT_EQ(corrected.size(), 1u);
  EXPECT_EQ(corrected[0].assessment.assessedCents, 200);

  EXPECT_EQ(record("null", '"' + corrected[0].eventId + '"'), "null");
  EXPECT_TRUE(in_force().empty());
}

TEST_F(TaxNotices, an_argument_that_does_not_read_is_an_argument_error) {
  const auto refused = record(trade(1, R"(,"colour":"red")"));
  EXPECT_TRUE(
      refused.starts_with("refused: invalid args `assessment` for command `record_assessment`: unknown field "
                          "`colour`"))
      << refused;
}

TEST_F(TaxNotices, recording_a_notice_drops_exactly_the_pending_notices_of_its_document) {
  const std::vector<FetchedNotice> pending{
      {"trade", 2024, "2025-03-10", kDocument},
      {"income", std::nullopt, std::nullopt, std::string(64, 'b') + ".pdf"},
      {"trade", 2023, std::nullopt, kDocument}};
  ASSERT_TRUE(tax_events::save_pending_notices(workspace.storage(), pending));
  // The assessment has the tax, year and date of the first pending notice but names no document,
  // so the list stays as it was.
  EXPECT_EQ(record(trade(1)), "null");
  EXPECT_EQ(tax_events::load_pending_notices(workspace.storage()).value(), pending);
  // Matching goes by document alone: the 2023 entry goes too, and only the one with the other file
  // remains.
  EXPECT_EQ(record(trade(2, R"(,"document":")" + kDocument + '"')), "null");
  EXPECT_EQ(tax_events::load_pending_notices(workspace.storage()).value(),
            std::vector<FetchedNotice>{pending[1]});
}

TEST_F(TaxNotices, an_unreadable_pending_list_fails_the_command_but_the_notice_stays_recorded) {
  {
    auto guard = workspace.storage().lock_workspace_connection().value();
    // The stored value is an object where a list is expected, so loading fails, which happens
    // after the event was appended.
    ASSERT_TRUE(guard->run("INSERT INTO settings(key, value) VALUES('pending_notices', '{}')"));
  }
  const auto refused = record(trade(1, R"(,"document":")" + kDocument + '"'));
  EXPECT_TRUE(refused.starts_with("refused: ")) << refused;
  EXPECT_EQ(in_force().size(), 1u);
}

class NoticeDocuments : public ::testing::Test {
 protected:
  Status open(std::string_view name) {
    return open_tax_document(workspace.storage(), name, opened, [this](const fs::path& file) -> Status {
      // The path is recorded before the refusal, so shown also lists failed attempts.
      shown.push_back(file);
      if (refuse_to_show) return fail("no viewer");
      return {};
    });
  }
  fs::path synced() { return workspace.root() / "originals" / "sync"; }

  testing::TempWorkspace workspace;
  // Built from the workspace, which therefore has to be declared first.
  fs::path opened = workspace.home() / "Originale";
  std::vector<fs::path> shown;
  bool refuse_to_show = false;
};

TEST_F(NoticeDocuments, names_that_are_no_notice_document_and_missing_files_are_refused) {
  fs::create_directories(synced());
  // This file really exists one folder above the synced ones, so "../x.pdf" can only be refused
  // for its name and not for a missing file.
  std::ofstream(synced().parent_path() / "x.pdf") << "secret";
  const std::string missing = i18n::translate("core-accounting.noticeDocumentMissing");
  for (const std::string name : {std::string("../x.pdf"), std::string(63, 'a') + ".pdf", kDocument}) {
    auto refused = open(name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), missing) << name;
  }
  // A folder with a well-formed name is no regular file and gets the same message.
  fs::create_directories(synced() / kDocument);
  EXPECT_EQ(open(kDocument).error(), missing);
  // The refusals came before the opener was called and before the folder for copies was made.
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(fs::exists(opened));
}

TEST_F(NoticeDocuments, a_document_is_shown_through_one_read_only_copy) {
  fs::create_directories(synced());
  std::ofstream(synced() / kDocument) << "%PDF-1.7 notice";
  ASSERT_TRUE(open(kDocument));
  const fs::path copy = opened / kDocument;
  ASSERT_EQ(shown, std::vector<fs::path>{copy});
  EXPECT_EQ((fs::status(copy).permissions() & fs::perms::owner_write), fs::perms::none);
  const auto written = fs::last_write_time(copy);
  ASSERT_TRUE(open(kDocument));
  // An unchanged write time shows that the second call reused the existing copy.
  EXPECT_EQ(fs::last_write_time(copy), written);
  refuse_to_show = true;
  EXPECT_EQ(open(kDocument).error(),
            i18n::translate("core-receipts.originalUnopenable", {{"error", "no viewer"}}));
}

}  // namespace
}  // namespace moraven::tax_calendar
