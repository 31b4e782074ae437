// The intake commands through the dispatcher with raw payloads, and one
// import with the built moraven-invoke.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "app/messages.hpp"
#include "i18n/translate.hpp"
#include "intake/archive_import.hpp"
#include "intake/test_support.hpp"
#include "testing/shell.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::intake {
namespace {

namespace fs = std::filesystem;
using testing_support::hand_entered_expense;
using testing_support::IntakeWorkspace;
using testing_support::kPdf;

// Both checks are non-fatal: a refused command or an unreadable reply yields an empty summary, so
// the caller's own expectations fail too instead of the test stopping here.
ReceiptImportSummary summary_of(const app::Reply& reply) {
  EXPECT_TRUE(reply.ok()) << reply.text();
  return records::read_json<ReceiptImportSummary>(reply.text()).value_or(ReceiptImportSummary{});
}

// The same name and header go in three times, so the only things that change the reply are the
// bytes and what the workspace already holds.
TEST(IntakeCommands, a_single_file_answers_a_summary_also_when_it_is_refused) {
  IntakeWorkspace ws;
  const std::string meta = R"({"fileName":"beleg.pdf","mimeType":"application/pdf"})";
  auto stored = summary_of(ws.call_raw("import_receipt_bytes", meta, kPdf));
  EXPECT_EQ(stored.receipts.size(), 1u);
  EXPECT_EQ(stored.sourceCount, 1u);

  // The bytes are hashed again and found under the first receipt. The text names that receipt's
  // vendor, which is "beleg" because the vendor of a PDF is taken from the stem of "beleg.pdf".
  auto again = summary_of(ws.call_raw("import_receipt_bytes", meta, kPdf));
  EXPECT_TRUE(again.receipts.empty());
  EXPECT_EQ(again.duplicates,
            std::vector<std::string>{"beleg.pdf: " +
                                     i18n::translate("core-receipts.importedBefore", {{"vendor", "beleg"}})});
  // Empty bytes are refused by the file check, which runs before the content hash is looked up.
  // The line therefore lands in errors and not in duplicates, and the file still counts as one
  // source.
  auto empty = summary_of(ws.call_raw("import_receipt_bytes", meta, ""));
  EXPECT_EQ(empty.errors,
            std::vector<std::string>{"beleg.pdf: " + i18n::translate("core-receipts.fileEmpty")});
  EXPECT_EQ(empty.sourceCount, 1u);
  EXPECT_TRUE(empty.skipped.empty());
}

// The refusal starts in read_workspace, becomes a Failed outcome in import_document_into_workspace
// and ends as a line in errors. The command itself succeeds, which summary_of checks.
TEST(IntakeCommands, without_an_open_workspace_the_single_file_import_answers_the_refusal_as_a_summary_line) {
  moraven::testing::TempDir home;
  const auto folders = moraven::testing::startup_folders_in(home.path());
  auto storage = moraven::testing::failed_start_storage(folders, home.path() / "lost");
  // Asked from the same storage the command will use, so the test does not depend on the wording
  // of the message.
  const std::string expected = storage->read_workspace().error();
  app::Application app(app::RuntimeOptions{1, 1});
  register_commands(app.commands());
  app.states().put(storage);
  const std::string meta = R"({"fileName":"beleg.pdf","mimeType":"application/pdf"})";
  const std::vector<std::uint8_t> file(kPdf.begin(), kPdf.end());
  const auto summary = summary_of(app::invoke_command(
      app, "import_receipt_bytes", app::RequestBody{app::RawBody{app::make_ipc_payload(meta, file)}}));
  EXPECT_TRUE(summary.receipts.empty());
  EXPECT_EQ(summary.sourceCount, 1u);
  EXPECT_EQ(summary.errors, std::vector<std::string>{"beleg.pdf: " + expected});
  app.shutdown();
}

// Unlike the single-file import, the archive command passes a failure on as the failure of the
// whole command, so the reply is compared with Reply::failure.
TEST(IntakeCommands, a_damaged_archive_fails_the_command_with_its_name) {
  IntakeWorkspace ws;
  auto reply = ws.call_raw("import_receipt_archive",
                           R"({"fileName":"scans.zip","mimeType":"application/zip"})", "PK\x03\x04 nein");
  EXPECT_EQ(reply, app::Reply::failure("scans.zip: " + i18n::translate("core-receipts.archiveDamaged")));
  // The second call is measured by the change counter alone and its reply is dropped: one archive
  // call raises the revision by exactly one, even with an empty archive.
  const auto before = ws.storage().tracking().revision.load();
  (void)ws.call_raw("import_receipt_archive", R"({"fileName":"scans.zip","mimeType":""})", "");
  EXPECT_EQ(ws.storage().tracking().revision.load(), before + 1);
}

// The receipt is saved once and attached to twice. The first attempt carries no version and must
// be turned away, the second carries the version the save returned and succeeds.
TEST(IntakeCommands, attaching_checks_the_version_the_page_saw) {
  IntakeWorkspace ws;
  const auto receipt = ws.save(hand_entered_expense());
  // A null version is a valid header, so this request gets past the reader. It is refused because
  // the saved receipt already has a version event, which null does not match.
  const std::string null_version =
      R"({"receiptId":")" + receipt.id +
      R"(","expectedEventId":null,"fileName":"a.pdf","mimeType":"application/pdf"})";
  EXPECT_EQ(ws.call_raw("attach_receipt_original", null_version, kPdf),
            app::Reply::failure(i18n::translate("core-receipts.changedMeanwhile")));
  const std::string current = R"({"receiptId":")" + receipt.id + R"(","expectedEventId":")" +
                              *receipt.versionEventId +
                              R"(","fileName":"a.pdf","mimeType":"application/pdf"})";
  auto reply = ws.call_raw("attach_receipt_original", current, kPdf);
  ASSERT_TRUE(reply.ok()) << reply.text();
  EXPECT_EQ(records::read_json<records::Receipt>(reply.text()).value().originalFileName, "a.pdf");
}

// Two kinds of bad request are sent to each command: a raw payload whose header has a number as
// the file name, and plain JSON arguments without any raw payload. Both must give the same text.
TEST(IntakeCommands, an_unreadable_header_is_refused_before_any_work) {
  IntakeWorkspace ws;
  for (const std::string name :
       {"import_receipt_bytes", "import_receipt_archive", "attach_receipt_original"}) {
    EXPECT_EQ(ws.call_raw(name, R"({"fileName":1})", kPdf), app::Reply::failure(app::ipc_incomplete_text()))
        << name;
    EXPECT_EQ(app::invoke_command(ws.app, name, R"({"fileName":"a.pdf","mimeType":"application/pdf"})"),
              app::Reply::failure(app::ipc_incomplete_text()))
        << name;
  }
  // Counted after all six calls, so a command that stored something before reading its header
  // would show here.
  EXPECT_EQ(ws.count("SELECT COUNT(*) FROM receipts"), 0);
}

TEST(IntakeInvoke, a_pdf_is_imported_with_moraven_invoke) {
  const fs::path binary = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-invoke";
  if (!fs::exists(binary)) GTEST_SKIP() << "moraven-invoke is not built";
  moraven::testing::TempDir home;
  const std::string meta = R"({"fileName":"Tankquittung.pdf","mimeType":"application/pdf"})";
  const auto payload = app::make_ipc_payload(meta, std::vector<std::uint8_t>(kPdf.begin(), kPdf.end()));
  std::ofstream(home.path() / "body.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
  // The XDG variables are removed and HOME points to the temporary folder, so the program cannot
  // pick up the data folders of whoever runs the test. Paths are quoted because they pass through
  // a shell.
  const std::string command = "cd " + moraven::testing::shell_quoted(home.path().string()) +
                              " && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME=" +
                              moraven::testing::shell_quoted(home.path().string()) + " " +
                              moraven::testing::shell_quoted(binary.string()) +
                              " --raw body.bin import_receipt_bytes >out 2>err </dev/null";
  const int raw = std::system(command.c_str());
  // WEXITSTATUS has a meaning only after a normal exit, so this check has to come first and has to
  // be fatal.
  ASSERT_TRUE(WIFEXITED(raw));
  std::ifstream in(home.path() / "out");
  std::string line;
  std::getline(in, line);
  ASSERT_EQ(WEXITSTATUS(raw), 0) << line;
  auto summary = records::read_json<ReceiptImportSummary>(line);
  ASSERT_TRUE(summary) << line;
  ASSERT_EQ(summary->receipts.size(), 1u) << line;
  EXPECT_EQ(summary->receipts[0].vendor, "Tankquittung");
  // The temporary home must still exist here, since the stored original lies in the data folders
  // the program made below it.
  EXPECT_TRUE(fs::exists(*summary->receipts[0].originalPath));
}

}  // namespace
}  // namespace moraven::intake
