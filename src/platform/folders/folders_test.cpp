/*
 * Checks the folder lookup, the machine id reader and both secret stores against real files and a
 * real keyring. The folder tests go through the process environment, so each creates a FakeHome
 * first, which restores the variables when it leaves scope. The system store test starts its own
 * executable a second time inside a private session bus, and an environment variable tells the two
 * runs apart.
 */
#include "platform/folders/known_folders.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/folders/machine_id.hpp"
#include "platform/folders/secret_store.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::platform::folders {
namespace {

namespace fs = std::filesystem;

// Points HOME and the XDG variables at a temporary folder for one test.
class FakeHome {
 public:
  // The old values are saved before anything is changed. Both XDG variables are removed, since
  // values from the developer's session would otherwise win over the temporary HOME.
  FakeHome() {
    save("HOME");
    save("XDG_CONFIG_HOME");
    save("XDG_DATA_HOME");
    ::setenv("HOME", dir_.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
  }
  ~FakeHome() {
    for (const auto& [name, value] : saved_) {
      // A variable that was unset before is removed again, because setting it to an empty text
      // would leave it present.
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  const fs::path& path() const { return dir_.path(); }

 private:
  void save(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // The text is copied at once, as a later setenv may invalidate the pointer that getenv
    // returned.
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  testing::TempDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(KnownFolders, follow_home_and_the_xdg_variables) {
  FakeHome home;
  EXPECT_EQ(*home_folder(), home.path());
  EXPECT_EQ(*config_folder(), home.path() / ".config" / "moraven");
  EXPECT_EQ(*data_folder(), home.path() / ".local" / "share" / "moraven");
  // The temporary home has no user-dirs file yet, and a missing file means no documents folder,
  // not a guess.
  EXPECT_EQ(documents_folder(), std::nullopt);
  ::setenv("XDG_CONFIG_HOME", (home.path() / "cfg").c_str(), 1);
  EXPECT_EQ(*config_folder(), home.path() / "cfg" / "moraven");
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  // A relative value is treated like an unset variable, so the default below HOME comes back.
  EXPECT_EQ(*data_folder(), home.path() / ".local" / "share" / "moraven");
}

TEST(KnownFolders, documents_come_from_the_user_dirs_file) {
  FakeHome home;
  fs::create_directories(home.path() / ".config");
  {
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the lookup reads it.
    std::ofstream(home.path() / ".config" / "user-dirs.dirs") << "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  }
  EXPECT_EQ(documents_folder(), home.path() / "Dokumente");
  {
    // Opening the file again truncates it. "$HOME/" resolves to the home folder itself, which
    // counts as no documents folder.
    std::ofstream(home.path() / ".config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/\"\n";
  }
  EXPECT_EQ(documents_folder(), std::nullopt);
}

TEST(MachineId, reads_the_trimmed_identity_and_nothing_for_an_empty_file) {
  testing::TempDir dir;
  std::ofstream(dir / "id") << "0123456789abcdef0123456789abcdef\n";
  EXPECT_EQ(machine_id(dir / "id"), "0123456789abcdef0123456789abcdef");
  std::ofstream(dir / "empty") << "\n";
  EXPECT_EQ(machine_id(dir / "empty"), std::nullopt);
  EXPECT_EQ(machine_id(dir / "missing"), std::nullopt);
}

TEST(SecretStore, the_memory_store_tells_a_missing_entry_from_a_failure) {
  MemorySecretStore store;
  // The outer result says whether the store worked, the inner optional whether the entry exists.
  // Here the call succeeds and finds nothing.
  EXPECT_EQ(*store.read("s", "u"), std::nullopt);
  ASSERT_TRUE(store.write("s", "u", "secret"));
  EXPECT_EQ(*store.read("s", "u"), "secret");
  store.set_unavailable(true);
  // The entry is still stored, but an unavailable store must report a failure and not a missing
  // entry.
  EXPECT_FALSE(store.read("s", "u"));
}

// Runs against a real keyring: the test starts a private session bus with a
// gnome-keyring-daemon and runs itself again inside it.
TEST(SecretStore, the_system_store_keeps_an_entry_in_a_real_keyring) {
  // The parent run has no such variable: it starts the child and returns. The child run has it and
  // goes straight to the store checks below.
  if (std::getenv("MORAVEN_KEYRING_CHILD") == nullptr) {
    if (std::system("command -v dbus-run-session >/dev/null 2>&1 && command -v gnome-keyring-daemon >/dev/null 2>&1") !=
        0) {
      GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
    }
    testing::TempDir home;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The daemon returns before it owns its bus name; on a busy machine the
    // child would otherwise ask the bus to start a second one, which times out.
    const std::string wait_for_daemon =
        "i=0; until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q \"boolean true\"; "
        "do i=$((i+1)); [ $i -ge 200 ] && break; sleep 0.05; done; ";
    // HOME and XDG_DATA_HOME point into the temporary folder, which keeps the test's keyring files
    // out of the user's own. The wait gives up after 200 rounds of 0.05 s, about 10 s, and the
    // child then runs anyway and reports the failure itself.
    const std::string command =
        "HOME='" + home.path().string() + "' XDG_DATA_HOME='" + home.path().string() +
        "/data' dbus-run-session -- sh -c 'echo pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null "
        "2>&1; " + wait_for_daemon + "MORAVEN_KEYRING_CHILD=1 \"" +
        self + "\" --gtest_filter=SecretStore.the_system_store_keeps_an_entry_in_a_real_keyring' >/dev/null 2>&1";
    // The child's exit status comes back through the shell and the bus wrapper, so zero means that
    // its checks passed. Its output is discarded.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return;
  }
  auto store = open_system_secret_store();
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ(*(*store)->read("de.moraven.test", "user-1"), std::nullopt);
  ASSERT_TRUE((*store)->write("de.moraven.test", "user-1", "first"));
  // A second write under the same service and user must replace the text, not add another entry.
  ASSERT_TRUE((*store)->write("de.moraven.test", "user-1", "second"));
  EXPECT_EQ(*(*store)->read("de.moraven.test", "user-1"), "second");
  EXPECT_EQ(*(*store)->read("de.moraven.test", "user-2"), std::nullopt);
}

}  // namespace
}  // namespace moraven::platform::folders
