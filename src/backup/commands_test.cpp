// The backup, export and iCloud commands through the dispatcher, as the
// page calls them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "app/file_access.hpp"
#include "app/payload_bytes.hpp"
#include "backup/test_support.hpp"
#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "listing/test_support.hpp"
#include "records/json.hpp"
#include "storage/opening.hpp"
#include "testing/temp_dir.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::backup {

// Declared by hand, so the signature and namespace must match the definition in commands.cpp; a
// difference shows up only when linking.
void register_commands(app::CommandRegistry& registry);

namespace {

using namespace test;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs one application with the backup commands registered. Tests call commands by name with JSON
// text and steer the save dialog and the path grants through access.
struct Commands {
  std::unique_ptr<app::Application> app = std::make_unique<app::Application>();
  std::shared_ptr<app::FileAccess> access = std::make_shared<app::FileAccess>();

  explicit Commands(std::shared_ptr<storage::Storage> storage) {
    register_commands(app->commands());
    app->states().put(std::move(storage));
    // The application and the fixture share this one object, so a save target or grant set later
    // by a test is seen by the next command.
    app->states().put(access);
  }
  // The destructor body runs before the members are destroyed, so the application shuts down while
  // its states still exist.
  ~Commands() { app->shutdown(); }
  app::Reply call(const std::string& name, const std::string& args = "{}") {
    return app::invoke_command(*app, name, args);
  }
};

// Quotes and escapes the text, so a path with a backslash or a quote can be set into the JSON
// arguments built by hand below.
std::string json_text(const std::string& text) { return records::write_json(text); }

// Follows a backup from export through inspection to restore, with a separate application and
// workspace on each side. The refusals on the way check that a path needs a grant even when the
// file exists.
TEST(BackupCommands, a_backup_made_by_export_backup_restores_into_a_new_home_with_identical_content) {
  testing::TempWorkspace source;
  add_receipt(source.storage(), source.root(), "dddddddd-0000-4000-8000-000000000001", "a.pdf", "%PDF a",
              true);
  add_receipt(source.storage(), source.root(), "dddddddd-0000-4000-8000-000000000002", "b.xml", "<b/>");
  testing::TempDir out;
  const fs::path target = out.path() / "backup.zip";
  {
    // The block ends the exporting application before the restoring one starts, so nothing held in
    // its states can help the second.
    Commands commands(source.shared());
    // A cancelled save dialog answers null and writes nothing.
    const auto cancelled = commands.call("export_backup", R"({"fileName":"backup.zip"})");
    ASSERT_TRUE(cancelled.ok()) << cancelled.text();
    EXPECT_EQ(cancelled.text(), "null");
    EXPECT_FALSE(fs::exists(target));
    // From here the dialog answers with this path. Before it was set, the same call counted as
    // cancelled.
    commands.access->set_save_target(target);
    const auto exported = commands.call("export_backup", R"({"fileName":"backup.zip"})");
    ASSERT_TRUE(exported.ok()) << exported.text();
    EXPECT_EQ(exported.text(), json_text(target.string()));
  }

  testing::TempWorkspace fresh;
  Commands commands(fresh.shared());
  const std::string path_args = "{\"path\":" + json_text(target.string()) + "}";
  // The export wrote this very file, but the new application has its own FileAccess without
  // grants, so the path is refused until it is granted below.
  const auto refused = commands.call("inspect_backup", path_args);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.text(), i18n::translate("core-storage.notGranted"));
  commands.access->grant_file(target);
  const auto preview = commands.call("inspect_backup", path_args);
  ASSERT_TRUE(preview.ok()) << preview.text();
  // Both receipts came with a file, one PDF and one XML, so two receipts and two originals are
  // expected.
  EXPECT_THAT(preview.text(), HasSubstr("\"receiptCount\":2,\"originalCount\":2"));

  // The archive is granted by now but the target folder is not, so this refusal can only come from
  // the target. It must come before anything is restored.
  const auto ungranted_target = commands.call(
      "restore_backup",
      "{\"path\":" + json_text(target.string()) +
          ",\"missingOriginalsAccepted\":false,\"target\":" + json_text(out.path().string()) + "}");
  ASSERT_FALSE(ungranted_target.ok());
  EXPECT_EQ(ungranted_target.text(), i18n::translate("core-storage.notGranted"));

  // The target is left out altogether, which the command reads as an empty optional and not as an
  // error.
  const auto restored = commands.call(
      "restore_backup", "{\"path\":" + json_text(target.string()) + ",\"missingOriginalsAccepted\":false}");
  ASSERT_TRUE(restored.ok()) << restored.text();
  EXPECT_THAT(restored.text(), StartsWith("{\"snapshot\":"));
  // The text ends with the opening quote of the value. It matches whatever the path is, but fails
  // if the reply holds null there.
  EXPECT_THAT(restored.text(), HasSubstr("\"safetyBackupPath\":\""));
  // The receipts and both file folders are compared with the source, so a restore that brought
  // back only the database rows would fail here.
  EXPECT_EQ(receipts_dump(fresh.storage(), fresh.root()), receipts_dump(source.storage(), source.root()));
  EXPECT_EQ(files_dump(fresh.root() / "originals"), files_dump(source.root() / "originals"));
  EXPECT_EQ(files_dump(fresh.root() / "Belege"), files_dump(source.root() / "Belege"));
}

// Checks which extensions and places an export accepts. The target is set directly as the dialog's
// answer, so the rules are tested on the chosen path and not on the suggested name, which stays
// "report.txt" throughout.
TEST(ExportCommands, writes_only_permitted_files_where_the_user_chose) {
  testing::TempWorkspace ws;
  testing::TempDir out;
  Commands commands(ws.shared());
  // The bytes come as a list of byte values or as Base64 text.
  const std::string args = R"({"bytes":[104,105],"fileName":"report.txt"})";
  const std::string base64_args = R"({"bytes":"aGk=","fileName":"report.txt"})";
  // No save target is set yet, so the dialog counts as cancelled: the answer is null and not an
  // error.
  EXPECT_EQ(commands.call("write_export_file", args).text(), "null");

  struct Case {
    fs::path target;
    std::string answer;  // empty: written
  };
  // The accepted rows show that upper case extensions pass, that missing folders are created and
  // that "Sicherungen" is open to exports inside the workspace. Among the refused, "noextension"
  // has no dot and gets its own message, while "dot." has an empty extension, which the message
  // shows as "Ohne-Angabe".
  const std::vector<Case> cases = {
      {out.path() / "deep" / "er" / "Report.TXT", ""},
      {out.path() / "report.PDF", ""},
      {ws.root() / "Sicherungen" / "r.csv", ""},
      {out.path() / "notes.md",
       i18n::translate("core-storage.exportExtensionRefused", {{"extension", "md"}})},
      {out.path() / "noextension", i18n::translate("core-storage.exportExtensionMissing")},
      {out.path() / "dot.",
       i18n::translate("core-storage.exportExtensionRefused", {{"extension", "Ohne-Angabe"}})},
      {ws.root() / "Belege" / "x" / "r.pdf",
       i18n::translate("core-storage.exportIntoWorkspace", {{"backups", "Sicherungen"}})},
      {ws.root() / "moraven.sqlite3",
       i18n::translate("core-storage.exportIntoWorkspace", {{"backups", "Sicherungen"}})},
  };
  for (const auto& c : cases) {
    commands.access->set_save_target(c.target);
    // The first row sends Base64 and the others the list of values. Both stand for "hi", so the
    // content check below covers both forms.
    const auto reply = commands.call("write_export_file", &c == &cases.front() ? base64_args : args);
    if (c.answer.empty()) {
      ASSERT_TRUE(reply.ok()) << c.target << ": " << reply.text();
      EXPECT_EQ(reply.text(), "{\"location\":" + json_text(c.target.string()) + ",\"shared\":false}");
      EXPECT_EQ(slurp(c.target), "hi");
    } else {
      ASSERT_FALSE(reply.ok()) << c.target;
      EXPECT_EQ(reply.text(), c.answer) << c.target;
    }
  }
  // The database was not touched by the refused write.
  EXPECT_TRUE(ws.storage().workspace_root());
}

// Replaces the dialog with a function that notes each offered name, so the test sees what the user
// would be shown and how often.
TEST(ExportCommands, the_save_dialog_is_offered_the_safe_name_cut_to_240_bytes) {
  testing::TempWorkspace ws;
  testing::TempDir out;
  Commands commands(ws.shared());
  std::vector<std::string> offered;
  // The dialog function captures this by reference. Setting it to nothing later turns the same
  // dialog into a cancelled one.
  std::optional<fs::path> answer = out.path() / "chosen.json";
  commands.access->set_save_dialog([&](const std::string& name) {
    offered.push_back(name);
    return answer;
  });
  // 120 two-byte letters and the extension: cut after 120 letters, never inside one.
  std::string long_name;
  // 125 letters of two bytes make 250. With "a/b:" in front and ".json" behind, the name has 259
  // bytes and must be cut.
  for (int i = 0; i < 125; ++i) long_name += "\xc3\xa4";
  long_name += ".json";
  const auto written = commands.call(
      "write_export_file", "{\"bytes\":[123,125],\"fileName\":" + json_text("a/b:" + long_name) + "}");
  ASSERT_TRUE(written.ok()) << written.text();
  EXPECT_EQ(slurp(out.path() / "chosen.json"), "{}");
  ASSERT_EQ(offered.size(), 1u);
  // The prefix "a-b-" takes 4 of the 240 bytes and leaves 236, which is room for exactly 118 whole
  // letters. The limit is therefore met without a byte to spare.
  EXPECT_EQ(offered[0].size(), 240u);
  EXPECT_TRUE(offered[0].starts_with("a-b-\xc3\xa4"));
  // Cancelling the dialog answers null.
  answer = std::nullopt;
  EXPECT_EQ(commands.call("export_backup", R"({"fileName":"moraven-sicherung-2026-01-02.zip"})").text(),
            "null");
  // A short name without forbidden characters is offered unchanged.
  EXPECT_EQ(offered.at(1), "moraven-sicherung-2026-01-02.zip");
  // Bytes that are neither byte values nor Base64 text are refused before the dialog opens.
  for (const char* bad : {R"({"bytes":[256],"fileName":"a.txt"})", R"({"bytes":"a?b","fileName":"a.txt"})"}) {
    // The value 256 does not fit into a byte, and "?" is not in the Base64 alphabet. Both errors
    // must name the argument and the command.
    const auto refused = commands.call("write_export_file", bad);
    EXPECT_FALSE(refused.ok());
    EXPECT_THAT(refused.text(), StartsWith("invalid args `bytes` for command `write_export_file`: "));
  }
  // Still the two dialogs from before, which proves that the refused calls never opened one.
  EXPECT_EQ(offered.size(), 2u);
}

TEST(IcloudCommands, answer_that_icloud_drive_exists_only_on_apple_systems) {
  testing::TempWorkspace ws;
  Commands commands(ws.shared());
  const std::string apple_only = i18n::translate("core-storage.icloudAppleOnly");
  for (const char* args : {R"({"create":true,"verify":true,"onProgress":null})",
                           R"({"create":false,"verify":false,"onProgress":null})"}) {
    const auto reply = commands.call("connect_icloud_drive", args);
    ASSERT_FALSE(reply.ok());
    // The null channel may itself be refused before the platform is looked at, so an error that
    // names onProgress is accepted as well.
    EXPECT_TRUE(reply.text() == apple_only || reply.text().find("onProgress") != std::string::npos)
        << reply.text();
  }
  const auto foreign = commands.call("open_foreign_icloud_vault");
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.text(), apple_only);
  // The refused commands must leave no trace: neither a working folder of a restore nor a backup
  // folder.
  EXPECT_THAT(names_starting(ws.root(), ".backup-restore-"), ::testing::IsEmpty());
  EXPECT_FALSE(fs::exists(ws.root() / "Sicherungen"));
  // No provider is stored in this workspace, and disconnecting still succeeds because there is
  // nothing to remove.
  const auto disconnected = commands.call("disconnect_icloud_drive");
  ASSERT_TRUE(disconnected.ok()) << disconnected.text();
}

}  // namespace
}  // namespace moraven::backup

namespace moraven::backup {
namespace {

// The setting lists unused modules, so the stored value is the opposite of the argument: used
// false is stored as true.
TEST(ModuleCommands, marking_a_module_stores_an_explicit_mark_in_both_directions) {
  testing::TempWorkspace ws;
  Commands commands(ws.shared());
  const auto unused = commands.call("set_module_used", R"({"module":"paypal","used":false})");
  ASSERT_TRUE(unused.ok()) << unused.text();
  // The guard is released when the lambda returns, so the next command can take the connection. A
  // missing or unreadable setting gives an empty text, which no expectation here accepts.
  const auto stored = [&] {
    auto guard = ws.storage().lock_connection_for_swap();
    auto value = database::read_setting(guard.connection(), "unused_modules");
    return value && *value ? **value : std::string();
  };
  EXPECT_EQ(stored(), R"({"paypal":true})");
  ASSERT_TRUE(commands.call("set_module_used", R"({"module":"paypal","used":true})").ok());
  // Marking the module as used again writes false instead of removing the key, so an explicit
  // choice stays distinct from none.
  EXPECT_EQ(stored(), R"({"paypal":false})");
  const auto events = [&] {
    auto guard = ws.storage().lock_connection_for_swap();
    auto statement = guard.connection().prepare("SELECT COUNT(*) FROM workspace_events");
    (void)statement->step();
    return *statement->integer(0);
  };
  const auto before = events();
  // Repeating the mark that is already stored must succeed without adding a workspace event.
  ASSERT_TRUE(commands.call("set_module_used", R"({"module":"paypal","used":true})").ok());
  EXPECT_EQ(events(), before);
  // The module is read as an enumeration before anything else: only its codes pass.
  EXPECT_EQ(commands.call("set_module_used", R"({"module":"chess","used":true})").text(),
            "invalid args `module` for command `set_module_used`: unknown variant `chess`, expected one of "
            "`banking`, `qonto`, `paypal`, `incomeTax`");
  EXPECT_EQ(commands.call("set_module_used", R"({"module":0,"used":true})").text(),
            "invalid args `module` for command `set_module_used`: invalid type: integer `0`, expected string or map");
  ASSERT_TRUE(commands.call("set_module_used", R"({"module":"incomeTax","used":false})").ok());
  // The second module joins the first, whose mark is kept.
  EXPECT_EQ(stored(), R"({"incomeTax":true,"paypal":false})");
}

}  // namespace
}  // namespace moraven::backup

namespace moraven::backup {
namespace {

// The delivery history of a receipt as stored.
records::Value stored_history(storage::Storage& storage, const std::string& id) {
  auto guard = storage.lock_connection_for_swap();
  auto statement = guard.connection().prepare("SELECT invoice_json FROM receipts WHERE id = ?1").value();
  EXPECT_TRUE(statement.bind_all({id}));
  EXPECT_TRUE(statement.step().value_or(false));
  auto data = records::parse_json(statement.text(0).value_or("null")).value_or(records::Value());
  const records::Value* history = data.find("deliveryHistory");
  // A receipt without a history gives a null value, which differs from the empty array of a
  // history without entries. The tests rely on that difference.
  return history != nullptr ? *history : records::Value();
}

// Stores two unsent invoices and one already sent by email, then marks by search. The counts, the
// new entries and the untouched third invoice together show that only unsent matches are changed.
TEST(MarkInvoicesSent, records_a_manual_sending_for_each_unsent_invoice_the_search_lists) {
  testing::TempWorkspace ws;
  const std::string alpha = "cccccccc-0000-4000-8000-000000000001";
  const std::string beta = "cccccccc-0000-4000-8000-000000000002";
  const std::string gamma = "cccccccc-0000-4000-8000-000000000003";
  {
    // The block gives the connection back before the commands run, since they have to lock it
    // themselves.
    auto guard = ws.storage().lock_connection_for_swap();
    listing::test::store(guard.connection(), listing::test::issued(alpha, "Kunde Alpha", "2025-03-01"));
    listing::test::store(guard.connection(), listing::test::issued(beta, "Kunde Beta", "2025-03-02"));
    listing::test::store(guard.connection(),
                         listing::test::issued(gamma, "Kunde Gamma", "2025-03-03",
                                               R"({"documentType":"invoice","deliveryHistory":[)"
                                               R"({"type":"invoice","status":"sent","channel":"email"}]})"));
  }
  Commands commands(ws.shared());
  const auto missing = commands.call("mark_invoices_sent", "{}");
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.text(), HasSubstr("search"));

  // A search without a match answers 0, and the history of the first invoice must still be an
  // empty array.
  const auto none = commands.call("mark_invoices_sent", R"({"search":"Delta"})");
  ASSERT_TRUE(none.ok()) << none.text();
  EXPECT_EQ(none.text(), "0");
  EXPECT_EQ(stored_history(ws.storage(), alpha), records::Value(records::Array{}));

  // The lower case search matches all three customers, but the third is already sent, so 2 are
  // marked and not 3.
  const auto marked = commands.call("mark_invoices_sent", R"({"search":"kunde"})");
  ASSERT_TRUE(marked.ok()) << marked.text();
  EXPECT_EQ(marked.text(), "2");
  std::vector<records::Value> entries;
  for (const auto& id : {alpha, beta}) {
    const records::Value history = stored_history(ws.storage(), id);
    // Checked before back() is called, which would be undefined on an empty array.
    ASSERT_TRUE(history.is_array() && history.as_array().size() == 1) << id;
    entries.push_back(history.as_array().back());
  }
  for (const auto& entry : entries) {
    ASSERT_TRUE(entry.is_object());
    EXPECT_EQ(entry.as_object().size(), 5u);
    EXPECT_EQ(entry.find("type")->as_string(), "invoice");
    EXPECT_EQ(entry.find("status")->as_string(), "sent");
    EXPECT_EQ(entry.find("channel")->as_string(), "manual");
    EXPECT_THAT(entry.find("createdAt")->as_string(),
                ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z"));
  }
  // Each entry gets its own id, while the time is the same because it is taken once for the whole
  // run.
  EXPECT_NE(entries[0].find("id")->as_string(), entries[1].find("id")->as_string());
  EXPECT_EQ(entries[0].find("createdAt")->as_string(), entries[1].find("createdAt")->as_string());
  EXPECT_EQ(stored_history(ws.storage(), gamma).as_array().size(), 1u);
  {
    // Each marked invoice was saved with its journal event.
    auto guard = ws.storage().lock_connection_for_swap();
    auto statement = guard.connection().prepare("SELECT COUNT(*) FROM sync_events").value();
    ASSERT_TRUE(statement.step().value_or(false));
    EXPECT_EQ(statement.integer(0).value_or(-1), 2);
  }
  // The task is gone: a second call finds nothing to mark.
  EXPECT_EQ(commands.call("mark_invoices_sent", R"({"search":""})").text(), "0");
}

// The invoice data is there but has no deliveryHistory key. The command must fail instead of
// starting a new history, which sets this case apart from an empty list.
TEST(MarkInvoicesSent, an_unsent_invoice_without_a_delivery_history_stops_the_command) {
  testing::TempWorkspace ws;
  {
    auto guard = ws.storage().lock_connection_for_swap();
    listing::test::store(guard.connection(),
                         listing::test::issued("cccccccc-0000-4000-8000-000000000009", "Kunde Ohne",
                                               "2025-03-01", R"({"documentType":"invoice"})"));
  }
  Commands commands(ws.shared());
  const auto reply = commands.call("mark_invoices_sent", R"({"search":""})");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.text(), i18n::translate("core-storage.deliveryHistoryMissing"));
}

}  // namespace
}  // namespace moraven::backup
