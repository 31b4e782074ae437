// The Linux installer: unpacking a tar made by Python's tarfile, refusing
// hostile archives, swapping the folders, and the whole path from the
// command to the restart against a local update server.

#include "updates/installer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "i18n/translate.hpp"
#include "platform/folders/secret_store.hpp"
#include "storage/credential_store.hpp"
#include "updates/update_fixture.hpp"

namespace moraven::updates {
namespace {

namespace fs = std::filesystem;
using test::slurp;

// A tar written by Python's tarfile; `members` are Python statements over
// `add(name, data=b"", kind=tarfile.REGTYPE, link="", mode=0o644)`.
std::string python_tar(const testing::TempDir& dir, const std::string& members) {
  // The stream is a temporary, so the script is flushed and closed at the end of this statement,
  // before Python reads it.
  std::ofstream(dir / "make.py")
      << "import io, sys, tarfile\n"
         "t = tarfile.open(sys.argv[1], 'w', format=tarfile.USTAR_FORMAT)\n"
         "def add(name, data=b'', kind=tarfile.REGTYPE, link='', mode=0o644):\n"
         "    i = tarfile.TarInfo(name); i.type = kind; i.linkname = link; i.mode = mode\n"
         "    i.size = len(data) if kind == tarfile.REGTYPE else 0\n"
         "    t.addfile(i, io.BytesIO(data) if kind == tarfile.REGTYPE else None)\n"
      << members << "\nt.close()\n";
  // Without this, a failed run could hand back the archive of an earlier call in the same folder.
  fs::remove(dir / "out.tar");
  EXPECT_EQ(testing::run_command(
                fmt::format("python3 '{}' '{}'", (dir / "make.py").string(), (dir / "out.tar").string())),
            0);
  return slurp(dir / "out.tar");
}

// "web" has no entry of its own here, so unpacking has to make it as the parent of index.html. The
// first member is a folder without content, which puts the header of VERSION at 512.
const std::string kRelease =
    "add('moraven-2.1.0', kind=tarfile.DIRTYPE, mode=0o755)\n"
    "add('moraven-2.1.0/VERSION', b'2.1.0\\n')\n"
    "add('moraven-2.1.0/moraven', b'#!/bin/sh\\necho new\\n', mode=0o755)\n"
    "add('moraven-2.1.0/web/index.html', b'<p>new</p>')\n";

// An installation folder of version 2.0.0 inside a temporary folder.
struct Installation {
  // `dir` must stay declared before `folder`, whose initializer uses it; members are initialized
  // in the order of declaration.
  testing::TempDir dir;
  fs::path folder = dir / "moraven";
  Installation() {
    fs::create_directories(folder / "web");
    std::ofstream(folder / "VERSION") << "2.0.0\n";
    std::ofstream(folder / "moraven") << "old";
    std::ofstream(folder / "web" / "index.html") << "<p>old</p>";
  }
  // The names beside the installation folder: nothing left over after any outcome.
  [[nodiscard]] std::vector<std::string> siblings() const {
    // python_tar puts its script and archive into the same folder, so those two names are left
    // out. The installation folder itself is in the list.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename() != "make.py" && entry.path().filename() != "out.tar")
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Checks the content and the neighbours together: a staging folder or a folder kept aside that
  // was not cleaned up makes this false even when the old files are intact.
  [[nodiscard]] bool untouched() const {
    return slurp(folder / "moraven") == "old" && slurp(folder / "web" / "index.html") == "<p>old</p>" &&
           siblings() == std::vector<std::string>{"moraven"};
  }
};

// The real rename, in the shape install_folder expects: 0 for success, -1 for failure.
int plain_rename(const fs::path& from, const fs::path& to) { return ::rename(from.c_str(), to.c_str()); }

TEST(FolderInstall, a_checked_tar_replaces_the_installation_folder_and_keeps_executable_bits) {
  Installation installed;
  std::string archive = python_tar(installed.dir, kRelease);
  ASSERT_TRUE(install_folder(archive, "2.1.0", "moraven", installed.folder, plain_rename));
  EXPECT_EQ(slurp(installed.folder / "moraven"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(slurp(installed.folder / "web" / "index.html"), "<p>new</p>");
  EXPECT_EQ(slurp(installed.folder / "VERSION"), "2.1.0\n");
  struct stat info {};
  ASSERT_EQ(::stat((installed.folder / "moraven").c_str(), &info), 0);
  // The packed mode 0755 passes through (0755 & 0755) | 0600 and stays 0755, whatever the umask of
  // the test run is.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_EQ(installed.siblings(), std::vector<std::string>{"moraven"});
}

TEST(FolderInstall, unpacked_folders_left_by_an_interrupted_installation_go_with_the_next_one) {
  Installation installed;
  // Both names end in six characters like those from mkdtemp, so the length check in
  // remove_leftovers matches the first. The inner folder shows that removal covers a filled
  // folder.
  for (const char* name : {".moraven.new-a1b2c3", ".moraven.old-x9y8z7"})
    fs::create_directories(installed.dir / name / "web");
  // It has the right role and length but another program's name, so it tests the prefix comparison
  // alone.
  fs::create_directories(installed.dir / ".other.new-a1b2c3");  // not ours
  std::string archive = python_tar(installed.dir, kRelease);
  ASSERT_TRUE(install_folder(archive, "2.1.0", "moraven", installed.folder, plain_rename));
  // A folder kept aside may be someone's only copy and stays.
  EXPECT_EQ(installed.siblings(),
            (std::vector<std::string>{".moraven.old-x9y8z7", ".other.new-a1b2c3", "moraven"}));
}

TEST(FolderInstall, a_tar_without_a_top_folder_is_installed_as_it_is) {
  Installation installed;
  // VERSION sits at the top and has no line end, so this covers the staging folder being renamed
  // itself and a version text with nothing to strip.
  std::string archive =
      python_tar(installed.dir, "add('VERSION', b'2.1.0')\nadd('moraven', b'new', mode=0o755)");
  // Written with a trailing slash, the folder is still the one replaced.
  ASSERT_TRUE(install_folder(archive, "2.1.0", "moraven", installed.folder / "", plain_rename));
  EXPECT_EQ(slurp(installed.folder / "moraven"), "new");
  EXPECT_EQ(installed.siblings(), std::vector<std::string>{"moraven"});
  // The old "web" is gone because the folder is replaced as a whole; files of the old version are
  // not merged into the new one.
  EXPECT_FALSE(fs::exists(installed.folder / "web"));
}

TEST(FolderInstall, hostile_or_wrong_archives_are_refused_and_the_installation_stays_untouched) {
  // `unpacks` tells which stage refuses: false means unpack_installer fails, true means it
  // succeeds and the later checks of install_folder must catch the package.
  struct Case {
    const char* what;
    std::string members;
    bool unpacks;  // the archive itself is harmless, only its version is wrong
  };
  // A valid VERSION member for the cases to build on, so that the version comparison is not what
  // refuses them.
  const std::string version = "add('moraven-2.1.0/VERSION', b'2.1.0')\n";
  const std::vector<Case> cases = {
      {"a name with ..", version + "add('moraven-2.1.0/../../evil', b'x')", false},
      {"a name that climbs at the start", "add('../evil', b'x')\n" + version, false},
      {"an absolute name", version + "add('/tmp/moraven-evil', b'x')", false},
      {"a symbolic link", version + "add('moraven-2.1.0/lib', kind=tarfile.SYMTYPE, link='/etc')", false},
      {"a hard link", version + "add('moraven-2.1.0/passwd', kind=tarfile.LNKTYPE, link='/etc/passwd')",
       false},
      {"a character device", version + "add('moraven-2.1.0/tty', kind=tarfile.CHRTYPE)", false},
      {"a block device", version + "add('moraven-2.1.0/disk', kind=tarfile.BLKTYPE)", false},
      {"a named pipe", version + "add('moraven-2.1.0/pipe', kind=tarfile.FIFOTYPE)", false},
      {"a member named twice", version + "add('moraven-2.1.0/a', b'1')\nadd('moraven-2.1.0/a', b'2')", false},
      {"another version", "add('moraven-2.1.0/VERSION', b'2.2.0')\nadd('moraven-2.1.0/moraven', b'x')", true},
      {"no version at all", "add('moraven-2.1.0/moraven', b'x')", true},
      {"two top folders", version + "add('other/moraven', b'x')", true},
      {"no program", version + "add('moraven-2.1.0/web/index.html', b'x')", true},
      {"a program that cannot be started", version + "add('moraven-2.1.0/moraven', b'x', mode=0o644)", true},
  };
  // Each case gets a fresh installation, so what one archive leaves behind cannot hide or cause a
  // failure in the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation installed;
    std::string archive = python_tar(installed.dir, c.members);
    // Unpacking needs an empty folder of its own, since write_member refuses a file that exists
    // already. It also keeps this first unpacking out of the siblings checked below.
    testing::TempDir probe;
    EXPECT_EQ(static_cast<bool>(unpack_installer(archive, probe.path())), c.unpacks);
    auto answer = install_folder(archive, "2.1.0", "moraven", installed.folder, plain_rename);
    ASSERT_FALSE(answer);
    // The caller sees the same translated message for every case, whichever stage refused.
    EXPECT_EQ(answer.error(), i18n::translate("core-storage.updateNotInstalled"));
    EXPECT_TRUE(installed.untouched());
    // The absolute name would have landed outside both temporary folders, where `untouched` does
    // not look.
    EXPECT_FALSE(fs::exists("/tmp/moraven-evil"));
  }
}

TEST(FolderInstall, a_member_larger_than_the_download_or_a_damaged_header_is_refused) {
  Installation installed;
  std::string archive = python_tar(installed.dir, kRelease);
  // Headers at 0 (folder), 512 (VERSION), 1536 (moraven): the archive ends inside the third one,
  // or in the middle of the program's content, or a name byte of the third no longer matches its checksum.
  std::string cut = archive.substr(0, 1536 + 100);
  // Leaves four bytes after the third header. The member needs one block, and 4 / 512 gives none,
  // so the size check refuses it before anything is read past the end.
  std::string short_content = archive.substr(0, 1536 + 512 + 4);
  std::string damaged = archive;
  // Byte 10 of "moraven-2.1.0/moraven" is the "1" of the version. Flipping its lowest bit makes it
  // "0", a valid name still, and lowers the sum by one, so the checksum alone has to notice.
  damaged[1536 + 10] ^= 1;
  // The empty string ends without an end marker, like the cut archive. The block of "x" is a full
  // header whose checksum field holds no octal digit.
  for (const auto& bad : {cut, short_content, damaged, std::string(), std::string(512, 'x')}) {
    testing::TempDir probe;
    EXPECT_FALSE(unpack_installer(bad, probe.path()));
    EXPECT_FALSE(install_folder(bad, "2.1.0", "moraven", installed.folder, plain_rename));
    // In the first three archives VERSION is unpacked before the failure, so this also shows that
    // a half-filled staging folder is removed.
    EXPECT_TRUE(installed.untouched());
  }
}

TEST(FolderInstall, a_failure_in_the_middle_of_the_swap_puts_the_old_folder_back) {
  Installation installed;
  std::string archive = python_tar(installed.dir, kRelease);
  // Call 1 moves the old folder aside, call 2 moves the new one in. Failing the second hits the
  // moment when the installation path is empty.
  int calls = 0;
  auto second_fails = [&](const fs::path& from, const fs::path& to) {
    return ++calls == 2 ? -1 : plain_rename(from, to);
  };
  // With the first rename failing nothing has moved yet, and just the two new sibling folders have
  // to go.
  auto first_fails = [&](const fs::path&, const fs::path&) { return -1; };
  EXPECT_FALSE(install_folder(archive, "2.1.0", "moraven", installed.folder, second_fails));
  // The count stays at two because putting the old folder back does not go through the parameter;
  // otherwise a third call would show here.
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(installed.untouched());
  EXPECT_FALSE(install_folder(archive, "2.1.0", "moraven", installed.folder, first_fails));
  EXPECT_TRUE(installed.untouched());
  // The same archive installs once the renames work.
  EXPECT_TRUE(install_folder(archive, "2.1.0", "moraven", installed.folder, plain_rename));
}

TEST(FolderInstall, a_missing_or_unwritable_installation_folder_is_not_installed_into) {
  Installation installed;
  std::string archive = python_tar(installed.dir, kRelease);
  // The parent exists and is writable, so it is the check of the folder itself that refuses.
  EXPECT_EQ(install_folder(archive, "2.1.0", "moraven", installed.dir / "absent", plain_rename).error(),
            i18n::translate("core-storage.updateNotInstalled"));
  // VERSION is a regular file, so the path exists but is not a folder.
  EXPECT_FALSE(install_folder(archive, "2.1.0", "moraven", installed.folder / "VERSION", plain_rename));
  // The root has no last name part to build sibling names from, and no parent to put them in.
  EXPECT_FALSE(install_folder(archive, "2.1.0", "moraven", "/", plain_rename));
  EXPECT_FALSE(
      install_folder(archive, "2.1.0", "moraven", "moraven", plain_rename));  // not an absolute folder
  EXPECT_TRUE(installed.untouched());
  if (::geteuid() != 0) {  // permissions do not bind the superuser
    // The installation folder itself stays writable, so the early check passes and creating the
    // staging folder beside it is what fails. Read and execute rights remain so the parent can
    // still be listed.
    fs::permissions(installed.dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(install_folder(archive, "2.1.0", "moraven", installed.folder, plain_rename));
    // Given back before the checks, and so that the temporary folder can be deleted at the end.
    fs::permissions(installed.dir.path(), fs::perms::owner_all);
    EXPECT_TRUE(installed.untouched());
  }
}

// Runs the real restart_into in a child process, because a successful exec would replace the test
// program. The script stands in for the new binary and writes down the arguments it got.
TEST(FolderInstall, the_restart_replaces_the_process_by_the_new_binary_with_the_same_arguments) {
  testing::TempDir dir;
  fs::path binary = dir / "moraven";
  std::ofstream(binary) << "#!/bin/sh\necho \"$@\" > '" << (dir / "started").string() << "'\n";
  fs::permissions(binary, fs::perms::owner_all);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must leave through _exit: returning would run the rest of the test and its
  // destructors a second time and delete the folder the parent still needs. Status 3 tells a
  // failed exec from the script's own 0.
  if (child == 0) {
    restart_into(binary);
    ::_exit(3);  // only when the exec failed
  }
  int status = 0;
  // Waiting also makes sure the script has finished writing "started" before it is read.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The script sees this test program's own arguments after its name.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string expected;
  // Starts at the NUL after the program name, so that name is skipped, and stops at the last NUL.
  // "test", "--a" and "--b" give "--a --b", the way echo joins its arguments with single spaces.
  // Without arguments the text stays empty and echo writes a bare line end.
  for (std::size_t at = all.find('\0'); at != std::string::npos && at + 1 < all.size();) {
    auto end = all.find('\0', at + 1);
    if (!expected.empty()) expected += ' ';
    expected += all.substr(at + 1, end - at - 1);
    at = end;
  }
  EXPECT_EQ(slurp(dir / "started"), expected + "\n");
}

// Puts a FolderUpdater on a temporary installation into the application, so the commands run the
// whole way through feed, download and folder swap.
class FolderUpdaterServer : public test::ServerFixture {
 protected:
  FolderUpdaterServer() {
    app->states().put(std::make_shared<PublishedUpdate>());
    FolderUpdater::Options options;
    // `rename` is left unset, so the constructor supplies the real one and the folders are truly
    // swapped.
    options.installation = installed.folder;
    // Records the path instead of starting it: the default would replace the test process.
    // Capturing `this` requires the fixture to outlive the updater's last restart call.
    options.exec = [this](const fs::path& binary) { restarted.push_back(binary); };
    // Stored under the base type Updater, not under FolderUpdater, which is the type the template
    // argument names.
    app->states().put<Updater>(std::make_shared<FolderUpdater>(settings, app->blocking_executor(), options));
  }

  // Publishes `archive` as the installer of `version`, signed.
  void publish(std::string_view version, const std::string& archive) {
    // The order matters: the archive's signature is part of the feed text, and the feed's own
    // signature covers that finished text. Doubled braces in the format string stand for single
    // ones in the JSON.
    server.serve("/files/moraven.tar", archive);
    std::string feed = fmt::format(
        R"({{"version":"{}","notes":null,"platforms":{{"linux-x86_64":{{"url":"{}/files/moraven.tar","signature":"{}"}}}}}})",
        version, server.base(), signer.sign(archive));
    server.serve("/updates/linux/latest.json", feed);
    server.serve("/updates/linux/latest.json.sig", signer.sign(feed));
  }
  // Members are constructed before the body of the constructor runs, so `installed` and
  // `restarted` are ready when the options refer to them.
  Installation installed;
  std::vector<fs::path> restarted;
};

TEST_F(FolderUpdaterServer, a_checked_release_is_installed_into_the_folder_and_the_new_binary_started) {
  ASSERT_TRUE(server.running() && signer.ok());
  publish("2.1.0", python_tar(installed.dir, kRelease));
  // The check has to come before the installation, which names the version it expects from it.
  ASSERT_TRUE(call("check_app_update").ok());
  auto answer = call("install_app_update", R"({"expectedVersion":"2.1.0"})");
  ASSERT_TRUE(answer.ok()) << answer.text();
  EXPECT_EQ(slurp(installed.folder / "moraven"), "#!/bin/sh\necho new\n");
  // Exactly one start, with the path in the installation folder and not in the staging folder the
  // binary was unpacked to.
  EXPECT_EQ(restarted, std::vector<fs::path>{installed.folder / "moraven"});
}

TEST_F(FolderUpdaterServer, a_feed_that_moved_on_after_the_download_installs_nothing) {
  ASSERT_TRUE(server.running() && signer.ok());
  // Kept in a variable because the same bytes are signed again for the second feed.
  std::string archive = python_tar(installed.dir, kRelease);
  publish("2.1.0", archive);
  ASSERT_TRUE(call("check_app_update").ok());
  // The feed now announces 2.2.0 while the checked package is 2.1.0: the
  // updater reads the feed itself and the package's version no longer matches.
  std::string feed = fmt::format(
      R"({{"version":"2.2.0","notes":null,"platforms":{{"linux-x86_64":{{"url":"{}/files/other.tar","signature":"{}"}}}}}})",
      server.base(), signer.sign(archive));
  // The feed and its signature are replaced together; a new feed with the old signature would test
  // the signature check instead of the version comparison.
  server.serve("/updates/linux/latest.json", feed);
  server.serve("/updates/linux/latest.json.sig", signer.sign(feed));
  EXPECT_EQ(call("install_app_update", R"({"expectedVersion":"2.1.0"})").text(),
            i18n::translate("core-storage.updateNotInstalled"));
  EXPECT_TRUE(installed.untouched());
  // A refused installation must not lead to a restart, which would start the old version again for
  // nothing.
  EXPECT_TRUE(restarted.empty());
}

}  // namespace
}  // namespace moraven::updates
