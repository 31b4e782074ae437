/*
 * Runs the store against a temporary folder and an in-memory keyring that the tests can inspect,
 * lock or overwrite. Several tests write through one store and read back through a second one on
 * the same file and keyring, which shows what reached the disk rather than what is held in memory.
 * The last test goes through the process-wide functions instead.
 */
#include "storage/credential_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "i18n/translate.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::storage {
namespace {

namespace fs = std::filesystem;
using platform::folders::MemorySecretStore;

// A keyring the test can look into and change behind the store's back.
class SharedKeyring final : public platform::folders::SecretStore {
 public:
  // The store takes sole ownership of its keyring, so this wrapper shares the inner one between
  // the test and any number of stores.
  explicit SharedKeyring(std::shared_ptr<MemorySecretStore> inner) : inner_(std::move(inner)) {}
  Result<std::optional<std::string>> read(const std::string& s, const std::string& u) override {
    return inner_->read(s, u);
  }
  Status write(const std::string& s, const std::string& u, const std::string& t) override {
    return inner_->write(s, u, t);
  }

 private:
  std::shared_ptr<MemorySecretStore> inner_;
};

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::vector<fs::path> set_aside_files(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("credentials-unreadable-")) found.push_back(entry.path());
  }
  return found;
}

// The order of the members matters: make() uses dir and keyring and hands out a callback into
// reports, so store has to come last. The callback captures this, so a fixture must stay where it
// was built.
struct Fixture {
  testing::TempDir dir;
  std::shared_ptr<MemorySecretStore> keyring = std::make_shared<MemorySecretStore>();
  std::vector<std::string> reports;
  std::unique_ptr<CredentialStore> store = make();

  std::unique_ptr<CredentialStore> make() {
    return std::make_unique<CredentialStore>(dir / "credentials.bin", std::make_unique<SharedKeyring>(keyring),
                                             [this](const std::string& text) { reports.push_back(text); });
  }
  fs::path file() const { return dir / "credentials.bin"; }
};

TEST(CredentialStore, a_first_read_makes_the_key_and_writes_no_file) {
  Fixture f;
  EXPECT_EQ(*f.store->get("a", "b"), std::nullopt);
  const auto key = *f.keyring->read("de.moraven.credentials", "file-key-v1");
  ASSERT_TRUE(key);
  // 32 key bytes make 11 groups of 4 characters; the last group holds only 2 bytes and so ends in
  // one '='.
  EXPECT_EQ(key->size(), 44u);
  EXPECT_EQ(key->back(), '=');
  EXPECT_FALSE(fs::exists(f.file()));
}

TEST(CredentialStore, writes_the_sealed_map_in_byte_order_with_a_fresh_nonce) {
  Fixture f;
  ASSERT_TRUE(f.store->put("a", "x", "1"));
  ASSERT_TRUE(f.store->put("B", "y", "2"));
  const std::string first = read_all(f.file());
  // std::map sorts by byte value, and 'B' (0x42) comes before 'a' (0x61) although it was stored
  // later.
  const std::string json = R"({"B":{"y":"2"},"a":{"x":"1"}})";
  // 50 bytes surround the JSON: 22 of header, 12 of nonce and 16 of tag.
  EXPECT_EQ(first.size(), 50 + json.size());
  EXPECT_TRUE(first.starts_with("MORAVEN-CREDENTIALS-1\n"));
  ASSERT_TRUE(f.store->put("B", "y", "2"));
  // The entries are unchanged; the fresh nonce alone makes the bytes differ.
  EXPECT_NE(read_all(f.file()), first);
  // Another process with the same key reads the same entries.
  auto other = f.make();
  EXPECT_EQ(*other->get("B", "y"), "2");
  EXPECT_EQ(*other->get("a", "x"), "1");
}

TEST(CredentialStore, deleting_the_last_account_removes_the_service) {
  Fixture f;
  ASSERT_TRUE(f.store->put("s", "a", "1"));
  ASSERT_TRUE(f.store->remove("s", "a"));
  ASSERT_TRUE(f.store->remove("s", "missing"));
  // Reading the file with a fresh store shows an empty map.
  auto other = f.make();
  EXPECT_EQ(*other->get("s", "a"), std::nullopt);
  // 52 is the fixed 50 bytes plus the two braces of an empty map; a service left behind without
  // accounts would make it 58.
  EXPECT_EQ(read_all(f.file()).size(), 52u);
}

TEST(CredentialStore, an_unreadable_file_is_set_aside_reported_and_the_store_starts_empty) {
  // The first has 33 bytes, below the minimum of 50. The second is long enough with 62 but has an
  // X where the header ends in a newline. The third has the right header but only 42 bytes.
  const std::vector<std::string> damaged = {
      std::string(33, 'x'),
      "MORAVEN-CREDENTIALS-1X" + std::string(40, 'a'),
      "MORAVEN-CREDENTIALS-1\n" + std::string(20, 'a'),
  };
  for (const auto& bytes : damaged) {
    Fixture f;
    ASSERT_TRUE(f.store->put("s", "a", "1"));
    std::ofstream(f.file(), std::ios::binary | std::ios::trunc) << bytes;
    // A new store is needed, since f.store has its map in memory and would not look at the file
    // again.
    auto store = f.make();
    auto first = store->get("s", "a");
    ASSERT_FALSE(first);
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(first.error(), f.reports[0]);
    const auto aside = set_aside_files(f.dir.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_all(aside[0]), bytes);
    EXPECT_EQ(*store->get("s", "a"), std::nullopt);
  }
}

TEST(CredentialStore, one_flipped_byte_makes_the_file_unreadable) {
  Fixture f;
  ASSERT_TRUE(f.store->put("s", "a", "secret"));
  std::string bytes = read_all(f.file());
  // Header and nonce fill bytes 0 to 33, so byte 40 lies in the ciphertext, and the tag no longer
  // matches.
  bytes[40] = static_cast<char>(bytes[40] ^ 1);
  std::ofstream(f.file(), std::ios::binary | std::ios::trunc) << bytes;
  auto store = f.make();
  EXPECT_FALSE(store->get("s", "a"));
  EXPECT_EQ(set_aside_files(f.dir.path()).size(), 1u);
}

TEST(CredentialStore, a_key_that_is_not_canonical_base64_of_32_bytes_makes_the_keychain_unavailable) {
  // Before a single '=', the last character carries 6 bits of which only 4 belong to the key; 'B'
  // sets one of the 2 spare bits, which encoding the bytes again brings to light.
  const std::vector<std::string> keys = {
      std::string(43, 'A'),
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==",  // 31 bytes
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAB=",  // stray bits
  };
  for (const auto& key : keys) {
    Fixture f;
    ASSERT_TRUE(f.keyring->write("de.moraven.credentials", "file-key-v1", key));
    auto read = f.store->get("s", "a");
    ASSERT_FALSE(read) << key;
    EXPECT_EQ(read.error(), i18n::translate("core-storage.keychainUnavailable"));
    // An unusable key is left in the keyring, not replaced by a fresh one.
    EXPECT_EQ(*f.keyring->read("de.moraven.credentials", "file-key-v1"), key);
  }
}

TEST(CredentialStore, a_locked_keyring_fails_and_the_next_call_loads_again) {
  Fixture f;
  f.keyring->set_unavailable(true);
  EXPECT_FALSE(f.store->get("s", "a"));
  f.keyring->set_unavailable(false);
  EXPECT_TRUE(f.store->get("s", "a"));
}

TEST(CredentialStore, a_failed_write_keeps_the_previous_value) {
  Fixture f;
  ASSERT_TRUE(f.store->put("s", "a", "old"));
  // A folder in the file's place makes the rename of every new file fail.
  fs::remove(f.file());
  fs::create_directories(f.file() / "blocker");
  auto put = f.store->put("s", "a", "new");
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error(), i18n::translate("core-storage.credentialsUnsaved"));
  // The old value comes from memory, where the map is exchanged only after a successful save.
  EXPECT_EQ(*f.store->get("s", "a"), "old");
  // The one entry is the blocking folder itself, so the failed write left no temporary file
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(f.dir.path()), fs::directory_iterator()), 1);
}

TEST(CredentialStore, replacing_an_absent_entry_stores_nothing) {
  Fixture f;
  ASSERT_TRUE(f.store->replace_existing("s", "a", "x"));
  EXPECT_EQ(*f.store->get("s", "a"), std::nullopt);
  ASSERT_TRUE(f.store->put("s", "a", "1"));
  ASSERT_TRUE(f.store->replace_existing("s", "a", "2"));
  EXPECT_EQ(*f.store->get("s", "a"), "2");
}

// Each put copies the map, changes the copy and writes it. Without one lock around all of this,
// two threads could start from the same map and the later write would lose the other's account.
TEST(CredentialStore, concurrent_puts_keep_every_account) {
  Fixture f;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] { EXPECT_TRUE(f.store->put("s", "account-" + std::to_string(i), "v")); });
  }
  for (auto& t : threads) t.join();
  auto other = f.make();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(*other->get("s", "account-" + std::to_string(i)), "v");
}

struct Floor {
  std::string version;
};

}  // namespace
}  // namespace moraven::storage

namespace moraven::records {
// A specialisation must stand in a namespace enclosing its template and before its first use,
// which is why the test's namespaces close above and open again below.
template <>
inline constexpr auto json_form<storage::Floor> = record("Floor", Strict, always("version", &storage::Floor::version));
}  // namespace moraven::records

namespace moraven::storage {
namespace {

// The process-wide store can be set up once per process; this is the one test that does.
TEST(CredentialStore, the_record_routines_tell_missing_damaged_and_stored_entries_apart) {
  testing::TempDir dir;
  // Has to come before the set-up, while there is no store and the access must fail.
  ASSERT_FALSE(get_credential("s", "a"));
  ASSERT_TRUE(init_credential_store_with(dir.path(), std::make_unique<MemorySecretStore>()));
  const std::string subject = "the checked update state";
  EXPECT_EQ(*load_credential_json<Floor>("de.moraven.updates", "feed", subject), std::nullopt);
  ASSERT_TRUE(store_credential_json("de.moraven.updates", "feed", Floor{"1.2.0"}, subject));
  EXPECT_EQ((*load_credential_json<Floor>("de.moraven.updates", "feed", subject))->version, "1.2.0");
  // The first text is cut off; the second is a complete record with a stray character after it,
  // which must not pass either.
  for (const char* damaged : {"{", R"({"version":"1"}x)"}) {
    ASSERT_TRUE(put_credential("de.moraven.updates", "feed", damaged));
    auto read = load_credential_json<Floor>("de.moraven.updates", "feed", subject);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), i18n::translate("core-storage.credentialDamaged", {{"subject", subject}}));
  }
  // Saving an entry that was deleted meanwhile stores nothing.
  ASSERT_TRUE(delete_credential("de.moraven.updates", "feed"));
  ASSERT_TRUE(save_credential_json("de.moraven.updates", "feed", Floor{"2.0.0"}, subject));
  EXPECT_EQ(*get_credential("de.moraven.updates", "feed"), std::nullopt);
}

}  // namespace
}  // namespace moraven::storage
