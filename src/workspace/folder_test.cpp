/*
 * Builds real folders and databases under temporary directories and checks what choosing, moving
 * and reopening a workspace leaves behind on disk, in the receipts and in the location file. The
 * path rules are tested first on plain functions, then whole moves through move_workspace_root,
 * and finally the JSON commands through the dispatcher. The receipt helpers hold the workspace
 * connection only until they return, so a test can seed rows, move the workspace and read the rows
 * back in turn. Failure cases check both the message and that the old workspace stays in use.
 */
#include "workspace/folder.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "app/file_access.hpp"
#include "database/settings.hpp"
#include "database/workspace_database.hpp"
#include "storage/granted_paths.hpp"
#include "i18n/translate.hpp"
#include "storage/computer_binding.hpp"
#include "storage/location_file.hpp"
#include "testing/temp_workspace.hpp"
#include "workspace/bodies.hpp"

namespace moraven::workspace {
// Declared by hand and outside the unnamed namespace. Inside it, the name would mean a separate
// function local to this file, and the call in Commands would find no definition.
void register_commands(app::CommandRegistry& registry);
namespace {

namespace fs = std::filesystem;

// Returns void because the ASSERT macros leave with a plain return. A failed ASSERT ends only this
// helper, so the calling test carries on with the failure already recorded.
void insert_receipt(storage::Storage& storage, const std::string& id, const std::optional<std::string>& original,
                    const std::optional<std::string>& filed) {
  auto connection = storage.lock_workspace_connection();
  ASSERT_TRUE(connection);
  // The return type is spelled out because the two branches return different types. An absent path
  // becomes monostate and is stored as SQL NULL, not as an empty string.
  const auto value = [](const std::optional<std::string>& text) -> database::SqlValue {
    if (text) return *text;
    return std::monostate{};
  };
  ASSERT_TRUE(connection->connection().run(
      "INSERT INTO receipts(id, vendor, invoice_date, created_at, original_path, filed_path) "
      "VALUES(?1, 'A', '2025-01-01', 'now', ?2, ?3)",
      {id, value(original), value(filed)}));
}

// Answers original_path first and filed_path second, with nullopt for a NULL column. EXPECT is
// used here because ASSERT cannot leave a function that returns a value.
std::vector<std::optional<std::string>> stored_paths(storage::Storage& storage, const std::string& id) {
  auto connection = storage.lock_workspace_connection();
  auto statement = connection->connection().prepare("SELECT original_path, filed_path FROM receipts WHERE id = ?1");
  EXPECT_TRUE(statement->bind(1, id));
  EXPECT_TRUE(*statement->step());
  // The star unwraps only the outer result of the read. The optional inside it stays, so NULL and
  // an empty text remain distinguishable.
  return {*statement->optional_text(0), *statement->optional_text(1)};
}

// Covers both outcomes for a chosen folder: it becomes the root itself when it counts as empty and
// is not protected, otherwise its Moraven subfolder does.
TEST(WorkspaceFolder, the_chosen_folder_or_its_moraven_subfolder_becomes_the_root) {
  testing::TempDir dir;
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "busy");
  std::ofstream(dir / "busy" / "notes.txt") << "x";
  fs::create_directories(dir / "occupied" / "Moraven");
  std::ofstream(dir / "occupied" / "x") << "x";
  std::ofstream(dir / "occupied" / "Moraven" / "y") << "y";
  // This folder is empty, so only its entry in protected_folders can send the workspace into the
  // subfolder.
  fs::create_directories(dir / "Documents");
  fs::create_directories(dir / "mac");
  // A lone .DS_Store does not make a folder busy, while the unknown hidden file .other below does.
  // The exception is for this name, not for hidden files in general.
  std::ofstream(dir / "mac" / ".DS_Store") << "x";
  fs::create_directories(dir / "hidden");
  std::ofstream(dir / "hidden" / ".other") << "x";
  const std::vector<fs::path> protected_folders = {dir / "Documents"};
  // The answers are canonical paths. Where the temporary directory is reached through a link,
  // comparing with dir.path() directly would fail.
  const fs::path base = fs::canonical(dir.path());

  EXPECT_EQ(*resolve_new_workspace_folder(dir / "empty", protected_folders), base / "empty");
  EXPECT_EQ(*resolve_new_workspace_folder(dir / "busy", protected_folders), base / "busy" / "Moraven");
  EXPECT_EQ(*resolve_new_workspace_folder(dir / "Documents", protected_folders), base / "Documents" / "Moraven");
  EXPECT_EQ(*resolve_new_workspace_folder(dir / "mac", protected_folders), base / "mac");
  EXPECT_EQ(*resolve_new_workspace_folder(dir / "hidden", protected_folders), base / "hidden" / "Moraven");
  // The folder is busy, so the choice falls to its Moraven subfolder. That one holds y but no
  // database, so neither place can be used and the error names the subfolder.
  auto occupied = resolve_new_workspace_folder(dir / "occupied", protected_folders);
  ASSERT_FALSE(occupied);
  EXPECT_EQ(occupied.error(), i18n::translate("core-storage.pickedFolderOccupied",
                                              {{"folder", (base / "occupied" / "Moraven").string()},
                                               {"file", "moraven.sqlite3"}}));
  // Opening the stream creates a file of zero bytes. Its name alone turns the subfolder into an
  // acceptable root, although y is still there.
  std::ofstream(dir / "occupied" / "Moraven" / "moraven.sqlite3") << "";
  EXPECT_EQ(*resolve_new_workspace_folder(dir / "occupied", protected_folders), base / "occupied" / "Moraven");
}

TEST(WorkspaceFolder, a_target_inside_or_around_the_workspace_is_refused) {
  testing::TempDir dir;
  fs::create_directories(dir / "w" / "inner");
  // The three targets are the workspace itself, a folder within it and the folder that contains
  // it. All give the same message.
  for (const fs::path target : {dir / "w", dir / "w" / "inner", dir.path()}) {
    auto checked = ensure_relocation_target(dir / "w", target);
    ASSERT_FALSE(checked) << target;
    EXPECT_EQ(checked.error(), i18n::translate("core-storage.relocationTargetInside"));
  }
}

// A stored path is rebased only if it lies below one of the two old roots and, within that root,
// below the anchor folder. These paths need not exist on the disk.
TEST(WorkspaceFolder, stored_paths_move_only_from_below_the_anchor_folders) {
  const OldRoots roots{"/old", "/real/old"};
  EXPECT_EQ(std::get<std::string>(rebase_stored_path("/old/originals/a.pdf", roots, "/new", "originals")),
            "/new/originals/a.pdf");
  // Matches through the second spelling of the root: /real/old is replaced by /new, and the rest,
  // Belege/2025/a.pdf, is kept.
  EXPECT_EQ(std::get<std::string>(rebase_stored_path("/real/old/Belege/2025/a.pdf", roots, "/new", "Belege")),
            "/new/Belege/2025/a.pdf");
  // A missing path gives monostate rather than Outside, so a receipt without a document does not
  // count as one that lies elsewhere.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(rebase_stored_path(std::nullopt, roots, "/new", "originals")));
  // One path has a foreign root, one has the right root but the wrong anchor, and the last starts
  // with the right text but resolves to /old/x.pdf, which is no longer below originals.
  for (const char* outside : {"/elsewhere/originals/a.pdf", "/old/Belege/a.pdf", "/old/originals/../x.pdf"}) {
    EXPECT_TRUE(std::holds_alternative<Outside>(rebase_stored_path(std::string(outside), roots, "/new", "originals")))
        << outside;
  }
}

TEST(Relocation, moves_documents_and_database_and_relinks_every_receipt) {
  testing::TempWorkspace workspace;
  const fs::path root = workspace.root();
  std::ofstream(root / "originals" / "a.pdf") << "pdf";
  fs::create_directories(root / "Belege" / "2025");
  std::ofstream(root / "Belege" / "2025" / "a.pdf") << "pdf";
  // The backup folder needs no content: its presence is what makes the move report backupsLeft,
  // and it must not appear in the target.
  fs::create_directories(root / "Sicherungen");
  insert_receipt(workspace.storage(), "r1", (root / "originals" / "a.pdf").string(),
                 (root / "Belege" / "2025" / "a.pdf").string());
  // A receipt with two NULL paths must pass through the relinking unchanged and must not stop the
  // move.
  insert_receipt(workspace.storage(), "r2", std::nullopt, std::nullopt);
  const fs::path target = workspace.home() / "Moved";
  fs::create_directories(target);

  auto moved = move_workspace_root(workspace.storage(), target);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_TRUE(moved->backupsLeft);
  EXPECT_EQ(workspace.storage().read_workspace()->root(), fs::canonical(target));
  const fs::path canonical_target = fs::canonical(target);
  // Both columns are compared with canonical paths, each rebased below its own folder: originals
  // for the first and Belege for the second.
  EXPECT_EQ(stored_paths(workspace.storage(), "r1"),
            (std::vector<std::optional<std::string>>{(canonical_target / "originals" / "a.pdf").string(),
                                                     (canonical_target / "Belege" / "2025" / "a.pdf").string()}));
  EXPECT_EQ(stored_paths(workspace.storage(), "r2"), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
  EXPECT_TRUE(fs::exists(target / "originals" / "inbox"));
  EXPECT_FALSE(fs::exists(target / "Einkommensteuer"));
  EXPECT_FALSE(fs::exists(target / "Sicherungen"));
  // The first star unwraps the result of reading the file, the second the optional location in it.
  EXPECT_EQ(**storage::read_storage_location(workspace.folders().config / "storage-location.json"), canonical_target);
  // The old folder loses its computer marker but keeps its database file, so the move leaves a
  // copy behind instead of deleting the source.
  EXPECT_FALSE(fs::exists(root / ".moraven-computer"));
  EXPECT_TRUE(fs::exists(root / "moraven.sqlite3"));
  // Taken after the stored_paths calls, because each of them locks the same connection for itself.
  auto connection = workspace.storage().lock_workspace_connection();
  EXPECT_EQ(*database::read_setting(connection->connection(), "storage_kind"), "custom");
}

TEST(Relocation, a_link_inside_the_documents_stops_the_move_and_empties_the_target) {
  testing::TempWorkspace workspace;
  // Creating a link does not require its target to exist, so the test does not depend on
  // /etc/hostname being there. The link itself is what stops the move.
  fs::create_symlink("/etc/hostname", workspace.root() / "originals" / "link.pdf");
  const fs::path target = workspace.home() / "Moved";
  fs::create_directories(target);
  auto moved = move_workspace_root(workspace.storage(), target);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), i18n::translate("core-storage.transferSpecialFiles"));
  // is_empty needs the folder to exist, so this also shows that the target folder itself survives
  // and only its contents are gone.
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_EQ(workspace.storage().read_workspace()->root(), workspace.root());
  EXPECT_EQ(**storage::read_storage_location(workspace.folders().config / "storage-location.json"), workspace.root());
}

TEST(Relocation, a_receipt_outside_the_workspace_stops_the_move_naming_it) {
  testing::TempWorkspace workspace;
  // One bad path is enough to refuse the whole move. The message carries the receipt id so that
  // the entry can be found.
  insert_receipt(workspace.storage(), "r-out", std::string("/somewhere/else.pdf"), std::nullopt);
  const fs::path target = workspace.home() / "Moved";
  fs::create_directories(target);
  auto moved = move_workspace_root(workspace.storage(), target);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), i18n::translate("core-storage.receiptOutsideWorkspace", {{"id", "r-out"}}));
  EXPECT_TRUE(fs::is_empty(target));
}

TEST(Relocation, when_the_location_file_cannot_be_switched_the_old_workspace_stays_open_and_named) {
  testing::TempWorkspace workspace;
  const fs::path location = workspace.folders().config / "storage-location.json";
  // A folder in the file's place makes every rewrite of it fail.
  fs::remove(location);
  // The child keeps the folder from being empty, so it cannot simply be removed or replaced by a
  // file either.
  fs::create_directories(location / "blocker");
  const fs::path target = workspace.home() / "Moved";
  fs::create_directories(target);
  auto moved = move_workspace_root(workspace.storage(), target);
  ASSERT_FALSE(moved);
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_EQ(workspace.storage().read_workspace()->root(), workspace.root());
  // The root alone would not show that the old database is still usable, so a row is written
  // through its connection as well.
  auto connection = workspace.storage().lock_workspace_connection();
  ASSERT_TRUE(connection);
  EXPECT_TRUE(connection->connection().run("INSERT INTO settings(key, value) VALUES('still', 'open')"));
  // The marker must be in the old folder again after the failed move. On a machine that yields no
  // fingerprint there is none to expect, hence the second condition.
  EXPECT_TRUE(fs::exists(workspace.root() / ".moraven-computer") || !storage::machine_fingerprint());
}

TEST(Relocation, moving_to_the_current_folder_moves_nothing) {
  testing::TempWorkspace workspace;
  // The added dot and trailing separator spell the same folder differently. The move must
  // recognise it and succeed, although ensure_relocation_target would refuse an equal folder.
  auto moved = move_workspace_root(workspace.storage(), workspace.root() / "." / "");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_FALSE(moved->backupsLeft);
}

// The commands through the dispatcher, as the page calls them.
struct Commands {
  // Declared before folders, whose initialiser reads it. Members are built in declaration order,
  // so swapping the two would use an unbuilt directory.
  testing::TempDir home;
  storage::StartupFolders folders = testing::startup_folders_in(home.path());
  std::unique_ptr<app::Application> app = std::make_unique<app::Application>();
  // Kept here as well as in the application's states, so a test can grant a folder between two
  // calls and the commands see it.
  std::shared_ptr<app::FileAccess> access = std::make_shared<app::FileAccess>();

  // The commands and both states have to be in place before the first call. The storage is shared,
  // so a test that keeps its own pointer can inspect it afterwards.
  explicit Commands(std::shared_ptr<storage::Storage> storage) {
    register_commands(app->commands());
    app->states().put(std::move(storage));
    app->states().put(access);
  }
  // Runs before the members are destroyed, so the application shuts down while its states and
  // folders still exist.
  ~Commands() { app->shutdown(); }
  app::Reply call(const std::string& name, const std::string& args = "{}") {
    return app::invoke_command(*app, name, args);
  }
};

TEST(WorkspaceCommands, the_first_start_choice_ends_in_a_workspace_and_refuses_a_second_set_up) {
  testing::TempDir home;
  const auto folders = testing::startup_folders_in(home.path());
  // The database put into the documents folder is what startup finds, and it leads to the question
  // being asked instead of a workspace being opened. It is closed again before startup runs.
  fs::create_directories(folders.documents);
  { ASSERT_TRUE(database::open_workspace_database(folders.documents / "moraven.sqlite3")); }
  auto storage = storage::open_storage_at_startup(folders);
  ASSERT_TRUE(storage);
  Commands commands(*storage);
  const auto choice = commands.call("workspace_choice");
  ASSERT_TRUE(choice.ok()) << choice.text();
  EXPECT_NE(choice.text().find("\"existing\":true"), std::string::npos);
  EXPECT_EQ(choice.text().find("cloudSynced"), std::string::npos);

  // A null folder is accepted but a missing local is not, and the error has to name the missing
  // argument.
  const auto missing_local = commands.call("create_first_workspace", R"({"folder":null})");
  ASSERT_FALSE(missing_local.ok());
  EXPECT_NE(missing_local.text().find("`local`"), std::string::npos);

  const auto created = commands.call("create_first_workspace", R"({"local":true,"folder":null})");
  ASSERT_TRUE(created.ok()) << created.text();
  EXPECT_EQ(created.text(), "null");
  EXPECT_EQ((*storage)->read_workspace()->root(), folders.local);
  // Once a workspace is set up there is no choice left, so the answer turns into null. The second
  // set-up below is refused for the same reason, even though its arguments are valid.
  EXPECT_EQ(commands.call("workspace_choice").text(), "null");
  const auto again = commands.call("create_first_workspace", R"({"local":true})");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.text(), i18n::translate("core-storage.workspaceAlreadySetUp"));
}

TEST(WorkspaceBodies, picking_an_existing_workspace_relinks_it_to_its_new_place) {
  testing::TempDir home;
  const auto folders = testing::startup_folders_in(home.path());
  // A workspace last used under /media/old, now found in a chosen folder.
  const fs::path found = home / "Found";
  fs::create_directories(found);
  {
    auto connection = database::open_workspace_database(found / "moraven.sqlite3");
    ASSERT_TRUE(connection);
    // The stored root is the only record of the former place. Relinking compares the receipt paths
    // with it, so /media/old need not exist.
    ASSERT_TRUE(database::write_setting(*connection, "storage_root", "/media/old"));
    ASSERT_TRUE(connection->run(
        "INSERT INTO receipts(id, vendor, invoice_date, created_at, original_path) "
        "VALUES('r1', 'A', '2025-01-01', 'n', '/media/old/originals/x.pdf')"));
  }
  fs::create_directories(folders.documents);
  { ASSERT_TRUE(database::open_workspace_database(folders.documents / "moraven.sqlite3")); }
  auto storage = storage::open_storage_at_startup(folders);
  ASSERT_TRUE(storage && (*storage)->pending_choice());
  auto set_up = set_up_first_workspace(**storage, false, found);
  ASSERT_TRUE(set_up) << set_up.error();
  const fs::path root = fs::canonical(found);
  EXPECT_EQ(stored_paths(**storage, "r1")[0], (root / "originals" / "x.pdf").string());
  auto connection = (*storage)->lock_workspace_connection();
  // The stored root must change along with the receipts, or the next opening would take /media/old
  // for the former place again.
  EXPECT_EQ(*database::read_setting(connection->connection(), "storage_root"), root.string());
}

TEST(WorkspaceBodies, locating_refuses_while_a_workspace_is_open) {
  testing::TempWorkspace workspace;
  // Even the folder of the open workspace itself is refused, so the check looks at whether one is
  // open and not at which one.
  auto located = open_existing_workspace(workspace.storage(), workspace.root());
  ASSERT_FALSE(located);
  EXPECT_EQ(located.error(), i18n::translate("core-storage.workspaceAlreadyOpen"));
}

TEST(WorkspaceCommands, paths_the_user_never_picked_are_refused_before_any_work) {
  testing::TempWorkspace workspace;
  Commands commands(workspace.shared());
  storage::grant_workspace_scope(*commands.app, workspace.storage());
  EXPECT_TRUE(storage::path_allowed_in_scope(*commands.app, workspace.root() / "originals" / "a.pdf"));
  // The database lies in the same granted root as the document above, so the exclusion must win
  // over the grant for the folder.
  EXPECT_FALSE(storage::path_allowed_in_scope(*commands.app, workspace.root() / "moraven.sqlite3"));
  const fs::path target = workspace.home() / "Moved";
  fs::create_directories(target);
  // The same folder is given plainly, through a parent step and as a relative name. None was
  // granted, so all three get the same message.
  for (const std::string path : {target.string(), (target / ".." / "Moved").string(), std::string("Moved")}) {
    const auto reply = commands.call("set_storage_root", R"({"path":")" + path + R"("})");
    ASSERT_FALSE(reply.ok()) << path;
    EXPECT_EQ(reply.text(), i18n::translate("core-storage.notGranted"));
  }
  // The grant is the only thing that changes between the refused call and the next one, which
  // succeeds with the first of the spellings.
  commands.access->grant_folder(target);
  const auto moved = commands.call("set_storage_root", R"({"path":")" + target.string() + R"("})");
  ASSERT_TRUE(moved.ok()) << moved.text();
  // No backup folder was made in this workspace, so the answer is false here and true in the
  // relocation test that creates one.
  EXPECT_NE(moved.text().find("\"backupsLeft\":false"), std::string::npos);
  // The database of the moved workspace is fenced off from the page.
  EXPECT_FALSE(storage::path_allowed_in_scope(*commands.app, fs::canonical(target) / "moraven.sqlite3-wal"));
  EXPECT_TRUE(storage::path_allowed_in_scope(*commands.app, fs::canonical(target) / "Sicherungen" / "a.zip"));
  // The old folder stays granted, and its database stays fenced off.
  EXPECT_FALSE(storage::path_allowed_in_scope(*commands.app, workspace.root() / "moraven.sqlite3"));
  EXPECT_FALSE(storage::path_allowed_in_scope(*commands.app, workspace.folders().config / "credentials.bin"));
}

TEST(WorkspaceCommands, settings_for_another_folder_are_refused_and_the_theme_alone_changes) {
  testing::TempWorkspace workspace;
  Commands commands(workspace.shared());
  // The page sends the root it believes to be open. A different one means its view is stale, so
  // the change is refused before the theme is touched.
  const auto other = commands.call("set_theme", R"({"storageRoot":"/other","theme":"dark"})");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.text(), i18n::translate("core-storage.workspaceChangedMeanwhile"));
  const std::string root = workspace.root().string();
  // A slash is added to the root here, and the command must still take it for the same folder.
  const auto dark = commands.call("set_theme", R"({"storageRoot":")" + root + R"(/","theme":"dark"})");
  ASSERT_TRUE(dark.ok()) << dark.text();
  EXPECT_NE(dark.text().find("\"theme\":\"dark\""), std::string::npos);
  const auto update =
      commands.call("update_settings", R"({"settings":{"storageRoot":")" + root + R"(","trashRetentionDays":7}})");
  ASSERT_TRUE(update.ok()) << update.text();
  EXPECT_NE(update.text().find("\"trashRetentionDays\":7"), std::string::npos);
  // The patch named only the retention, so the theme set by the earlier command has to survive.
  EXPECT_NE(update.text().find("\"theme\":\"dark\""), std::string::npos);
  // 70000 exceeds the 3650 days that validation allows and also 65535, the largest 16-bit value.
  const auto too_many =
      commands.call("update_settings", R"({"settings":{"storageRoot":")" + root + R"(","trashRetentionDays":70000}})");
  EXPECT_FALSE(too_many.ok());
}

TEST(WorkspaceCommands, a_full_database_answers_the_storage_full_message) {
  testing::TempWorkspace workspace;
  Commands commands(workspace.shared());
  {
    auto connection = workspace.storage().lock_workspace_connection();
    auto statement = connection->connection().prepare("PRAGMA page_count");
    ASSERT_TRUE(*statement->step());
    const auto pages = *statement->integer(0);
    // Limiting the file to its present page count leaves no room to grow. SQLite keeps this limit
    // per connection, so it works only because the command writes through this same connection.
    // The block ends before the call to release it.
    ASSERT_TRUE(connection->connection().execute("PRAGMA max_page_count = " + std::to_string(pages)));
  }
  const std::string root = workspace.root().string();
  // The 200000 characters of notes need many new pages, so the write fails for lack of space and
  // not because of validation.
  const auto reply = commands.call("update_settings", R"({"settings":{"storageRoot":")" + root +
                                                          R"(","invoiceProfile":{"notes":")" +
                                                          std::string(200000, 'n') + R"("}}})");
  ASSERT_FALSE(reply.ok());
  EXPECT_NE(reply.text().find(i18n::translate("core-storage.storageFull")), std::string::npos) << reply.text();
  // SQLite's own wording must not reach the page next to the translated message.
  EXPECT_EQ(reply.text().find("database or disk is full"), std::string::npos);
}

TEST(WorkspaceCommands, locating_the_workspace_after_a_failed_start_opens_it_there) {
  testing::TempDir home;
  const auto folders = testing::startup_folders_in(home.path());
  auto storage = testing::failed_start_storage(folders, home / "Lost");
  const fs::path found = home / "Found";
  fs::create_directories(found);
  { ASSERT_TRUE(database::open_workspace_database(found / "moraven.sqlite3")); }
  Commands commands(storage);
  const std::string args = R"({"path":")" + found.string() + R"("})";
  // The folder holds a usable database already, so the refusal comes from the missing grant alone.
  EXPECT_EQ(commands.call("locate_workspace", args).text(), i18n::translate("core-storage.notGranted"));
  commands.access->grant_folder(found);
  const auto located = commands.call("locate_workspace", args);
  ASSERT_TRUE(located.ok()) << located.text();
  EXPECT_EQ(storage->read_workspace()->root(), fs::canonical(found));
  EXPECT_EQ(**storage::read_storage_location(folders.config / "storage-location.json"), fs::canonical(found));
  // The same arguments fail now that the workspace is open, and with a different message than
  // before the grant.
  EXPECT_EQ(commands.call("locate_workspace", args).text(), i18n::translate("core-storage.workspaceAlreadyOpen"));
}

TEST(WorkspaceCommands, bootstrap_answers_the_snapshot_and_retries_a_failed_start) {
  testing::TempDir home;
  const auto folders = testing::startup_folders_in(home.path());
  const fs::path elsewhere = home / "Elsewhere";
  auto storage = testing::failed_start_storage(folders, elsewhere);
  Commands commands(storage);
  const auto first = commands.call("bootstrap");
  ASSERT_FALSE(first.ok());
  { ASSERT_TRUE(database::open_workspace_database(elsewhere / "moraven.sqlite3")); }
  // Bootstrap tries the failed start again by itself. The database now exists at the expected
  // place, so no other command is needed in between.
  const auto second = commands.call("bootstrap");
  ASSERT_TRUE(second.ok()) << second.text();
  EXPECT_NE(second.text().find("\"settings\""), std::string::npos);
  // A further call with the workspace open must answer as well, since a page may load more than
  // once.
  EXPECT_TRUE(commands.call("bootstrap").ok());
}

}  // namespace
}  // namespace moraven::workspace
