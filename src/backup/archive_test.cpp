// Writing and checking backup archives: the format as written, the refusals
// while writing, and every kind of hostile archive refused without a change.
#include "backup/archive.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include "backup/adoption.hpp"
#include "backup/export_guards.hpp"
#include "backup/restore.hpp"
#include "backup/test_support.hpp"
#include "core/failure_points.hpp"
#include "i18n/translate.hpp"
#include "testing/temp_dir.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::backup {
namespace {

using namespace test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Holds copies of what a test needs from an archive entry, so the checks can run after the archive
// is closed again.
struct Entry {
  std::string name;
  std::int32_t method = 0;
  std::uint16_t dos_date = 0;
};

// Lists the entries in the order of the archive's own index, which is what lets a test check the
// position of the first two names. It reads through libzip directly and not through the scan, so a
// mistake in the scan can't hide one in the writing.
std::vector<Entry> archive_entries(const fs::path& archive) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  // Throws because the ASSERT macros of GoogleTest work only in functions returning void; the
  // exception fails the calling test.
  if (zip == nullptr) throw std::runtime_error("unreadable archive");
  std::vector<Entry> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
    // The name in the stat record points to memory owned by the open archive. Storing it as a
    // std::string copies it before the archive is discarded below.
    entries.push_back({stat.name, stat.comp_method, 0});
  }
  // Releases the handle without writing anything back, which suits an archive opened for reading.
  zip_discard(zip);
  return entries;
}

std::vector<std::string> names_of(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

// GoogleTest builds a new fixture object for every test, so each one starts with its own workspace
// of two receipts and its own output folder. A test may therefore delete or add files without
// affecting the next one.
class BackupArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    // One PDF and one XML file make both compression methods appear in the archive. The upper-case
    // suffix also checks that the choice between them doesn't depend on case.
    add_receipt(ws.storage(), ws.root(), "aaaaaaaa-0000-4000-8000-000000000001", "scan.PDF", "%PDF-1.4 one",
                true);
    add_receipt(ws.storage(), ws.root(), "aaaaaaaa-0000-4000-8000-000000000002", "invoice.xml", "<x>two</x>");
  }
  // Exports to the separate output folder, because targets among the workspace's own data are
  // refused. A failed export throws its message, so a test that merely needs an archive stops here
  // with the reason.
  fs::path write(const std::string& name = "backup.zip") {
    const fs::path target = out / name;
    auto written = export_backup_to_file(ws.storage(), target);
    if (!written) throw std::runtime_error(written.error());
    return target;
  }
  testing::TempWorkspace ws;
  testing::TempDir out;
};

TEST_F(BackupArchive, writes_the_entries_in_their_fixed_order_and_unzip_accepts_the_archive) {
  // The fixture puts nothing into this folder, so the test adds a file to have an entry from it to
  // look for.
  spit(ws.root() / "Einkommensteuer" / "bescheid.txt", "notice");
  const fs::path archive = write();
  // unzip with -t reads every entry and compares its checksum, so a second implementation besides
  // libzip confirms the archive.
  EXPECT_EQ(run_shell("unzip -tq " + shell_quoted(archive.string()) + " >/dev/null"), 0);
  const auto entries = archive_entries(archive);
  const auto names = names_of(entries);
  // Must stop the test when the list is too short, since the next lines index into it without a
  // check of their own.
  ASSERT_GE(names.size(), 5u);
  EXPECT_EQ(names[0], "moraven.sqlite3");
  EXPECT_EQ(names[1], "manifest.json");
  // A superset check: the order after the first two entries is left open, and further entries
  // don't fail it. The PDF is expected twice, below originals and below Belege.
  EXPECT_THAT(names, ::testing::IsSupersetOf({"originals/2025/scan.PDF", "originals/2025/invoice.xml",
                                              "Belege/2025/scan.PDF", "Einkommensteuer/bescheid.txt"}));
  for (const auto& entry : entries) {
    // Both copies of scan.PDF must be stored as they are. Everything else, including the database
    // and the manifest, must be deflated.
    const bool stored = entry.name.ends_with(".PDF");
    EXPECT_EQ(entry.method, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE) << entry.name;
  }
  // No folder entries, nothing of the inbox, the backups or the companions.
  for (const auto& name : names) {
    EXPECT_FALSE(name.ends_with("/")) << name;
    EXPECT_FALSE(name.starts_with("Sicherungen")) << name;
  }
  // The modification time is the smallest MS-DOS date.
  EXPECT_EQ(run_shell("unzip -Z -T " + shell_quoted(archive.string()) + " | grep -q 19800101.000000"), 0);
}

TEST_F(BackupArchive, the_manifest_begins_with_createdAt_and_names_the_product) {
  // The initialiser fills the fields in declaration order: createdAt, formatVersion, product. The
  // comparison is exact, so a change of indentation, key order or a newline at the end fails it.
  const std::string text = manifest_text({"2026-01-02T03:04:05.5+00:00", 2, "Moraven"});
  EXPECT_EQ(text,
            "{\n  \"createdAt\": \"2026-01-02T03:04:05.5+00:00\",\n  \"formatVersion\": 2,\n  \"product\": "
            "\"Moraven\"\n}");
  using namespace std::chrono;
  // A whole second as the base, so the fraction in each line below comes solely from what is added
  // to it.
  const sys_seconds base = sys_days{2026y / 1 / 2} + 3h + 4min + 5s;
  EXPECT_EQ(backup_time_text(base), "2026-01-02T03:04:05+00:00");
  // Fraction digits come in groups of three: 120 ms gives .120 and not .12, 123456 us gives six
  // digits and 123456789 ns gives nine. With no fraction the point is left out as well.
  EXPECT_EQ(backup_time_text(base + 120ms), "2026-01-02T03:04:05.120+00:00");
  EXPECT_EQ(backup_time_text(base + 123456us), "2026-01-02T03:04:05.123456+00:00");
  // Time points convert implicitly only when nothing is lost, so this line compiles only where
  // system_clock counts in nanoseconds.
  EXPECT_EQ(backup_time_text(base + 123456789ns), "2026-01-02T03:04:05.123456789+00:00");
  // Ties the writer to the reader: whatever fraction the current time has, the text written must
  // pass the check for a valid date-time.
  EXPECT_TRUE(is_rfc3339_date_time(backup_time_text(system_clock::now())));
  // The same text without an offset is refused; the no-offset case further down checks this for a
  // whole archive.
  EXPECT_FALSE(is_rfc3339_date_time("2026-01-02T03:04:05"));
}

TEST_F(BackupArchive, replacing_an_existing_archive_happens_only_after_the_check) {
  const fs::path target = out / "backup.zip";
  spit(target, "old content");
  // The hook lets every step pass except the move onto the target. The export thus fails at the
  // last moment at which the old file must still be intact.
  set_failure_point([](std::string_view step) -> Status {
    if (step == "backup:move-to-target") return fail(std::string("stopped"));
    return {};
  });
  EXPECT_FALSE(export_backup_to_file(ws.storage(), target));
  // The hook isn't tied to this fixture, so it has to be cleared before the second export, which
  // would otherwise stop at the same step. Clearing it ahead of the ASSERT below also keeps it out
  // of later tests.
  set_failure_point(nullptr);
  EXPECT_EQ(slurp(target), "old content");
  // The unfinished archive lies beside the target under a name with this prefix and must be gone
  // after a failure.
  EXPECT_THAT(names_starting(out.path(), ".backup-"), ::testing::IsEmpty());
  ASSERT_TRUE(export_backup_to_file(ws.storage(), target));
  EXPECT_EQ(run_shell("unzip -tq " + shell_quoted(target.string()) + " >/dev/null"), 0);
}

TEST_F(BackupArchive, refuses_a_symbolic_link_below_originals_and_leaves_no_target) {
  // The link has an ordinary PDF name and points to a file outside the workspace. Only a look at
  // the file type, not at the name, can tell it from an original.
  fs::create_symlink("/etc/passwd", ws.root() / "originals" / "2025" / "link.pdf");
  const auto written = export_backup_to_file(ws.storage(), out / "backup.zip");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), i18n::translate("core-storage.backupSpecialFiles"));
  EXPECT_FALSE(fs::exists(out / "backup.zip"));
  EXPECT_THAT(names_starting(out.path(), ".backup-"), ::testing::IsEmpty());
}

TEST_F(BackupArchive, a_receipt_whose_original_is_gone_cannot_be_backed_up) {
  // Removes the file but leaves its receipt in the database, so the two disagree. The message must
  // name the missing file by its path relative to the workspace.
  fs::remove(ws.root() / "originals" / "2025" / "invoice.xml");
  const auto written = export_backup_to_file(ws.storage(), out / "backup.zip");
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(), HasSubstr("originals/2025/invoice.xml"));
  EXPECT_FALSE(fs::exists(out / "backup.zip"));
}

TEST_F(BackupArchive, a_workspace_without_its_filing_folder_cannot_be_backed_up) {
  fs::remove_all(ws.root() / "Belege");
  const auto written = export_backup_to_file(ws.storage(), out / "backup.zip");
  ASSERT_FALSE(written);
  // The cause is filled in as an empty text, leaving the fixed part of the message to compare.
  // This works as long as the placeholder stands at the end of the translated text.
  EXPECT_THAT(written.error(),
              StartsWith(i18n::translate("core-storage.workspaceNotBackedUp", {{"error", ""}})));
}

TEST_F(BackupArchive, targets_inside_the_workspace_data_are_refused_before_anything_is_written) {
  const std::string refused =
      i18n::translate("core-storage.exportIntoWorkspace", {{"backups", "Sicherungen"}});
  struct Case {
    fs::path target;
    bool allowed;
  };
  // The paths needn't exist, as "deep/er" shows. The entry with "x/.." becomes the database's -wal
  // file once normalised, so comparing just the first component would let it through. The
  // workspace root itself is refused, while Sicherungen and Einkommensteuer are allowed.
  const std::vector<Case> cases = {
      {ws.root() / "originals" / "b.zip", false},
      {ws.root() / "Belege" / "deep" / "er" / "b.zip", false},
      {ws.root() / "moraven.sqlite3", false},
      {ws.root() / "x" / ".." / "moraven.sqlite3-wal", false},
      {ws.root(), false},
      {ws.root() / "Sicherungen" / "b.zip", true},
      {ws.root() / "Einkommensteuer" / "b.zip", true},
  };
  for (const auto& c : cases) {
    const auto checked = refuse_export_into_workspace(ws.root(), c.target);
    EXPECT_EQ(bool(checked), c.allowed) << c.target;
    // The error may be read only when the check failed, hence the condition.
    if (!checked) EXPECT_EQ(checked.error(), refused);
  }
  // Checks that the export itself applies the guard, not just that the guard works when called
  // alone.
  EXPECT_FALSE(export_backup_to_file(ws.storage(), ws.root() / "originals" / "b.zip"));
  EXPECT_FALSE(fs::exists(ws.root() / "originals" / "b.zip"));
}

TEST(BackupNames, compresses_everything_but_files_that_are_compressed_already) {
  struct Case {
    const char* name;
    bool compress;
  };
  // Covers suffixes in both cases, and a name without any suffix, which counts as worth
  // compressing.
  for (const Case& c : std::vector<Case>{{"a.pdf", false},
                                         {"a.PDF", false},
                                         {"b.jpeg", false},
                                         {"c.JPG", false},
                                         {"d.png", false},
                                         {"e.webp", false},
                                         {"f.xml", true},
                                         {"g.txt", true},
                                         {"noextension", true}}) {
    EXPECT_EQ(worth_compressing(c.name), c.compress) << c.name;
  }
}

TEST(BackupNames, entry_names_of_stored_paths_stay_below_their_folder) {
  // The paths are plain text for this function; nothing below this folder has to exist on the
  // machine running the test.
  const fs::path old_root = "/home/a/Moraven";
  EXPECT_EQ(backup_entry_name("/home/a/Moraven/originals/2025/x.pdf", "originals", old_root),
            "originals/2025/x.pdf");
  // The file lies below the old root but in another folder than the one asked for, which gives no
  // name, just like a path outside the root or a relative one.
  EXPECT_EQ(backup_entry_name("/home/a/Moraven/Belege/x.pdf", "originals", old_root), std::nullopt);
  EXPECT_EQ(backup_entry_name("/elsewhere/x.pdf", "originals", old_root), std::nullopt);
  EXPECT_EQ(backup_entry_name("relative/x.pdf", "originals", old_root), std::nullopt);
  // The text begins with the originals folder, yet the path resolves to /home/a/Moraven/x.pdf. A
  // plain prefix comparison would accept it.
  EXPECT_EQ(backup_entry_name("/home/a/Moraven/originals/../x.pdf", "originals", old_root), std::nullopt);
}

// --- Hostile archives.

constexpr std::string_view kMaker = R"PY(
import shutil, sqlite3, struct, sys, tempfile, zipfile, os
case, good, out = sys.argv[1], sys.argv[2], sys.argv[3]
src = zipfile.ZipFile(good)
db = src.read('moraven.sqlite3')
manifest = src.read('manifest.json')
def write(entries):
    with zipfile.ZipFile(out, 'w') as z:
        for item in entries:
            if isinstance(item, zipfile.ZipInfo):
                z.writestr(item[0] if False else item, b'x')
            else:
                z.writestr(item[0], item[1])
def base(extra=()):
    write([('moraven.sqlite3', db), ('manifest.json', manifest)] + list(extra))
def with_schema(sql):
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, 'db')
    open(path, 'wb').write(db)
    con = sqlite3.connect(path); con.executescript(sql); con.commit(); con.close()
    data = open(path, 'rb').read(); shutil.rmtree(folder)
    write([('moraven.sqlite3', data), ('manifest.json', manifest)])
if case == 'dotdot': base([('originals/../evil', b'x')])
elif case == 'absolute': base([('/tmp/evil', b'x')])
elif case == 'backslash': base([('originals\\evil', b'x')])
elif case == 'dotslash': base([('./originals/evil', b'x')])
elif case == 'unknown': base([('other/file', b'x')])
elif case == 'folder-unknown': base([('other/', b'')])
elif case == 'duplicate': base([('originals/a', b'x'), ('originals/a', b'y')])
elif case == 'symlink':
    info = zipfile.ZipInfo('originals/link'); info.create_system = 3; info.external_attr = 0o120777 << 16
    with zipfile.ZipFile(out, 'w') as z:
        z.writestr('moraven.sqlite3', db); z.writestr('manifest.json', manifest); z.writestr(info, '/etc/passwd')
elif case == 'newer': write([('moraven.sqlite3', db), ('manifest.json', b'{"createdAt":"2026-01-01T00:00:00+00:00","formatVersion":3,"product":"Moraven"}')])
elif case == 'version-256': write([('moraven.sqlite3', db), ('manifest.json', b'{"createdAt":"2026-01-01T00:00:00+00:00","formatVersion":256,"product":"Moraven"}')])
elif case == 'other-product': write([('moraven.sqlite3', db), ('manifest.json', b'{"createdAt":"2026-01-01T00:00:00+00:00","formatVersion":2,"product":"Other"}')])
elif case == 'no-offset': write([('moraven.sqlite3', db), ('manifest.json', b'{"createdAt":"2026-01-01T00:00:00","formatVersion":2,"product":"Moraven"}')])
elif case == 'bad-manifest': write([('moraven.sqlite3', db), ('manifest.json', b'not json')])
elif case == 'large-manifest': write([('moraven.sqlite3', db), ('manifest.json', b' ' * 65537)])
elif case == 'no-manifest': write([('moraven.sqlite3', db)])
elif case == 'no-database': write([('manifest.json', manifest)])
elif case == 'empty': write([])
elif case == 'not-zip': open(out, 'wb').write(b'this is no archive' * 100)
elif case == 'triggers': with_schema("CREATE TRIGGER t AFTER UPDATE ON receipts BEGIN DELETE FROM settings; END;")
elif case == 'views': with_schema("CREATE VIEW v AS SELECT 1;")
elif case == 'newer-database': with_schema("PRAGMA user_version = 1000;")
elif case == 'lying-size':
    with zipfile.ZipFile(out, 'w', compression=zipfile.ZIP_STORED) as z:
        z.writestr('moraven.sqlite3', db); z.writestr('manifest.json', manifest); z.writestr('originals/big', b'y' * 100)
    data = bytearray(open(out, 'rb').read())
    at = data.rfind(b'PK\x01\x02')
    struct.pack_into('<I', data, at + 24, 50)
    local = data.rfind(b'PK\x03\x04')
    struct.pack_into('<I', data, local + 22, 50)
    open(out, 'wb').write(bytes(data))
elif case == 'encrypted':
    folder = tempfile.mkdtemp()
    open(os.path.join(folder, 'moraven.sqlite3'), 'wb').write(db)
    open(os.path.join(folder, 'manifest.json'), 'wb').write(manifest)
    os.system("cd '%s' && zip -q -P secret '%s' moraven.sqlite3 manifest.json" % (folder, out))
    shutil.rmtree(folder)
elif case == 'too-many':
    n = 1000001; local = []; central = []; off = 0
    for i in range(n):
        name = b'originals/%x' % i
        lh = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0x21, 0, 0, 0, len(name), 0) + name
        central.append(struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 0, 0, 0x21, 0, 0, 0, len(name), 0, 0, 0, 0, 0, off) + name)
        local.append(lh); off += len(lh)
    cd = b''.join(central)
    tail = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, n, n, len(cd), off)
    tail += struct.pack('<IIQI', 0x07064b50, 0, off + len(cd), 1)
    tail += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xffff, 0xffff, 0xffffffff, 0xffffffff, 0)
    open(out, 'wb').write(b''.join(local) + cd + tail)
else: sys.exit('unknown case ' + case)
)PY";

// One row of the table below. The name selects the branch of the Python script, names the archive
// file and, with its hyphens replaced, the test. The key is that of the expected message.
struct HostileCase {
  const char* name;
  const char* key;
  // The entry name to be filled into the message, written exactly as in the archive, with the
  // closing slash for a folder. Null means the message is translated without arguments.
  const char* placeholder = nullptr;
};

// Combines the fixture with the parameter, so each case gets a fresh workspace and can export its
// own good archive.
class HostileArchive : public BackupArchive, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileArchive, is_refused_with_its_message_and_changes_nothing) {
  const HostileCase c = GetParam();
  // The script takes the database and manifest from this valid archive, so a refusal comes from
  // the one thing the case alters and not from made-up content.
  const fs::path good = write("good.zip");
  const fs::path maker = out / "maker.py";
  spit(maker, kMaker);
  const fs::path hostile = out / (std::string(c.name) + ".zip");
  // The script ends with an error for a name it doesn't know, so a typing mistake in the table
  // stops here. Needs python3, and the encrypted case needs the zip command too.
  ASSERT_EQ(run_shell("python3 " + shell_quoted(maker.string()) + " " + c.name + " " +
                      shell_quoted(good.string()) + " " + shell_quoted(hostile.string()) + " 2>/dev/null"),
            0);
  // Taken after the good archive was exported, so that whatever the export does to the workspace
  // isn't counted as a change.
  const std::string before = receipts_dump(ws.storage(), ws.root());
  const std::string files_before = files_dump(ws.root());
  const std::string expected = c.placeholder == nullptr
                                   ? i18n::translate(c.key)
                                   : i18n::translate(c.key, {{"name", std::string(c.placeholder)}});

  // Inspection and restore are separate entry points and must both refuse the archive with the
  // same message.
  const auto inspected = check_backup_import(ws.storage(), hostile);
  ASSERT_FALSE(inspected);
  EXPECT_EQ(inspected.error(), expected);
  // Missing originals are accepted here so that they can't be the reason for the refusal.
  const auto restored =
      restore_backup_archive(ws.storage(), hostile, MissingOriginals::accepted, std::nullopt);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(), expected);

  EXPECT_EQ(receipts_dump(ws.storage(), ws.root()), before);
  EXPECT_EQ(files_dump(ws.root()), files_before);
  // Neither kind of working folder may remain in the workspace after a refused restore.
  EXPECT_THAT(names_starting(ws.root(), ".backup-restore-"), ::testing::IsEmpty());
  EXPECT_THAT(names_starting(ws.root(), ".restore-"), ::testing::IsEmpty());
  EXPECT_FALSE(fs::exists(ws.root() / "Sicherungen" / "moraven-vor-wiederherstellung-"))
      << "no safety backup";
  // The storage must still have its workspace open, so the user can go on working after a refusal.
  EXPECT_TRUE(ws.storage().workspace_root());
}

// Several cases sit just past a limit: the large manifest has 65537 bytes against 65536 allowed,
// and too-many has 1000001 entries against 1000000. Version 3 counts as newer, but 256 doesn't fit
// the 8-bit version field, where it would wrap to 0, and makes the manifest invalid. In lying-size
// both headers declare 50 bytes for an entry of 100. The empty archive lacks both required entries
// and reports the database.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileArchive,
    ::testing::Values(HostileCase{"dotdot", "core-storage.backupUnsafePath"},
                      HostileCase{"absolute", "core-storage.backupUnsafePath"},
                      HostileCase{"backslash", "core-storage.backupUnsafePath"},
                      HostileCase{"dotslash", "core-storage.backupUnsafePath"},
                      HostileCase{"unknown", "core-storage.backupUnknownEntry", "other/file"},
                      HostileCase{"folder-unknown", "core-storage.backupUnknownEntry", "other/"},
                      HostileCase{"duplicate", "core-storage.backupDuplicateEntries"},
                      HostileCase{"symlink", "core-storage.backupSymlinks"},
                      HostileCase{"newer", "core-storage.backupNewer"},
                      HostileCase{"version-256", "core-storage.backupManifestInvalid"},
                      HostileCase{"other-product", "core-storage.backupFormatUnknown"},
                      HostileCase{"no-offset", "core-storage.backupFormatUnknown"},
                      HostileCase{"bad-manifest", "core-storage.backupManifestInvalid"},
                      HostileCase{"large-manifest", "core-storage.backupManifestInvalid"},
                      HostileCase{"no-manifest", "core-storage.backupManifestMissing"},
                      HostileCase{"no-database", "core-storage.backupDatabaseMissing"},
                      HostileCase{"empty", "core-storage.backupDatabaseMissing"},
                      HostileCase{"not-zip", "core-storage.backupUnreadable"},
                      HostileCase{"triggers", "core-storage.backupDatabaseDamaged"},
                      HostileCase{"views", "core-storage.backupDatabaseDamaged"},
                      HostileCase{"newer-database", "core-storage.backupNewer"},
                      HostileCase{"lying-size", "core-storage.backupIncomplete"},
                      HostileCase{"encrypted", "core-storage.backupEncrypted"},
                      HostileCase{"too-many", "core-storage.backupTooManyFiles"}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so "folder-unknown"
      // becomes "folder_unknown". The names must stay distinct after the replacement.
      std::string name = info.param.name;
      std::ranges::replace(name, '-', '_');
      return name;
    });

}  // namespace
}  // namespace moraven::backup
