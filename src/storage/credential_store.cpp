/*
 * Keeps a map of secrets, from service to account to text, in one encrypted file whose key is held
 * by a keyring. The first access fetches or creates the key and decrypts the file into memory;
 * later calls work on that map. A change is made on a copy, sealed and written to disk, and only
 * then taken over in memory, all under the store's mutex. The free functions at the end pass calls
 * on to one process-wide store, which must be set up before they can succeed.
 */
#include "storage/credential_store.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>

#include "i18n/translate.hpp"
#include "storage/files.hpp"
#include "storage/sealed_bytes.hpp"

namespace moraven::storage {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "MORAVEN-CREDENTIALS-1\n";
constexpr std::size_t kNonceSize = kSealNonceSize;
constexpr std::size_t kTagSize = kSealTagSize;
constexpr std::size_t kKeySize = kSealKeySize;

std::string keychain_unavailable() { return i18n::translate("core-storage.keychainUnavailable"); }

Result<std::string> random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    return fail(keychain_unavailable());
  }
  return bytes;
}

std::string base64_encode(std::string_view bytes) {
  // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock adds a NUL:
  // 32 bytes give 4 * 11 = 44 characters in a buffer of 45, and the resize drops the NUL.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// The key as the keyring holds it: canonical standard Base64 of 32 bytes.
std::optional<std::string> decode_credential_key(const std::string& text) {
  if (text.size() != 44) return std::nullopt;
  std::string bytes(33, '\0');
  // EVP_DecodeBlock counts padding as zero bytes and returns -1 for text that is not Base64, so
  // the buffer needs 44 / 4 * 3 = 33 bytes although a key has 32.
  const int length =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (length != 33) return std::nullopt;  // 44 characters decode to 33 bytes, the last one padding
  bytes.resize(kKeySize);
  // Canonical: encoding the bytes again gives the same text (padding and stray bits included).
  if (base64_encode(bytes) != text) return std::nullopt;
  return bytes;
}

std::string utc_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &parts);
  return buffer;
}

}  // namespace

// Each call draws a new nonce, because ChaCha20-Poly1305 must not use one nonce twice under the
// same key. The nonce stands in the clear between header and ciphertext, where open_credentials
// finds it.
Result<std::string> seal_credentials(const std::string& key, const CredentialMap& services) {
  const std::string nonce = TRY(random_bytes(kNonceSize));
  const std::optional<std::string> sealed = seal_bytes(key, nonce, kHeader, records::write_json(services));
  if (!sealed) return fail(keychain_unavailable());
  return std::string(kHeader) + nonce + *sealed;
}

std::optional<CredentialMap> open_credentials(const std::string& key, std::string_view bytes) {
  // The shortest possible store has 22 bytes of header, 12 of nonce and 16 of tag, 50 in all. This
  // check comes first because substr throws when its start lies beyond the end.
  if (bytes.size() < kHeader.size() + kNonceSize + kTagSize) return std::nullopt;
  if (bytes.substr(0, kHeader.size()) != kHeader) return std::nullopt;
  const std::optional<std::string> plain = open_sealed_bytes(
      key, bytes.substr(kHeader.size(), kNonceSize), kHeader, bytes.substr(kHeader.size() + kNonceSize));
  if (!plain) return std::nullopt;
  auto services = records::read_json<CredentialMap>(*plain);
  if (!services) return std::nullopt;
  return std::move(*services);
}

CredentialStore::CredentialStore(fs::path file, std::unique_ptr<platform::folders::SecretStore> keyring,
                                 std::function<void(const std::string&)> report)
    : file_(std::move(file)), keyring_(std::move(keyring)), report_(std::move(report)) {}

// Returns the key from the keyring and creates it on first use. A failed read is kept apart from
// an absent key: a new key made after a mere failure could replace the one that an existing file
// is sealed with.
Result<std::string> CredentialStore::file_key() {
  const std::string service(kCredentialKeyService);
  const std::string user(kCredentialKeyUser);
  auto stored = keyring_->read(service, user);
  if (!stored) return fail(keychain_unavailable());
  if (!*stored) {
    const std::string fresh = TRY(random_bytes(kKeySize));
    if (!keyring_->write(service, user, base64_encode(fresh))) return fail(keychain_unavailable());
    // Reading the key back makes sure that the key in use is the one the keyring really holds;
    // otherwise the file might be sealed with a key that is gone at the next start.
    stored = keyring_->read(service, user);
    if (!stored || !*stored) return fail(keychain_unavailable());
  }
  auto key = decode_credential_key(**stored);
  if (!key) return fail(keychain_unavailable());
  return *key;
}

// Expects the caller to hold mutex_. loaded_ stays empty on every failure except the setting aside
// of a file, so after a locked keyring the next call tries again from the start.
Status CredentialStore::ensure_loaded() {
  if (loaded_) return {};
  if (!keyring_) return fail(keychain_unavailable());
  std::string key = TRY(file_key());
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as present and fails at the
  // open below instead of passing for an empty store.
  if (!fs::exists(fs::symlink_status(file_, error))) {
    // exists is also false when the status could not be determined, for instance for lack of
    // permission. Only a file that is really absent may start an empty map, as the next save would
    // otherwise replace stored secrets.
    if (error && error != std::errc::no_such_file_or_directory) return fail(keychain_unavailable());
    loaded_ = Loaded{std::move(key), {}};
    return {};
  }
  std::ifstream in(file_, std::ios::binary);
  if (!in) return fail(keychain_unavailable());
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return fail(keychain_unavailable());
  if (auto services = open_credentials(key, buffer.str())) {
    loaded_ = Loaded{std::move(key), std::move(*services)};
    return {};
  }
  // The file cannot be opened with this key. It is kept under a name of its
  // own, never read again and never overwritten, and the user is told once;
  // the store then starts empty.
  const fs::path aside = file_.parent_path() / ("credentials-unreadable-" + utc_stamp());
  fs::rename(file_, aside, error);
  // After a failed rename loaded_ stays empty, so no save can write over the unreadable file.
  if (error) return fail(keychain_unavailable());
  // Set before the failure is returned: this call reports the loss, and the next one finds an
  // empty, usable store.
  loaded_ = Loaded{std::move(key), {}};
  const std::string text =
      i18n::translate("core-storage.credentialStoreSetAside", {{"file", aside.string()}});
  if (report_) report_(text);
  return fail(text);
}

Status CredentialStore::save(const CredentialMap& services) {
  const std::string bytes = TRY(seal_credentials(loaded_->key, services));
  if (!write_file_atomically(file_, bytes)) return fail(i18n::translate("core-storage.credentialsUnsaved"));
  return {};
}

Result<std::optional<std::string>> CredentialStore::get(const std::string& service,
                                                        const std::string& account) {
  std::lock_guard lock(mutex_);
  TRY(ensure_loaded());
  const auto s = loaded_->services.find(service);
  // An absent entry is a success without a value; an error means that the store itself could not
  // be loaded.
  if (s == loaded_->services.end()) return std::optional<std::string>{};
  const auto a = s->second.find(account);
  if (a == s->second.end()) return std::optional<std::string>{};
  return std::optional<std::string>(a->second);
}

Status CredentialStore::put(const std::string& service, const std::string& account,
                            const std::string& secret) {
  std::lock_guard lock(mutex_);
  TRY(ensure_loaded());
  CredentialMap changed = loaded_->services;
  changed[service][account] = secret;
  // When saving fails, TRY returns here and the map in memory keeps its previous entries.
  TRY(save(changed));
  loaded_->services = std::move(changed);
  return {};
}

Status CredentialStore::remove(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  TRY(ensure_loaded());
  CredentialMap changed = loaded_->services;
  const auto s = changed.find(service);
  if (s == changed.end() || s->second.erase(account) == 0) return {};
  if (s->second.empty()) changed.erase(s);
  TRY(save(changed));
  loaded_->services = std::move(changed);
  return {};
}

// Lookup and write share one lock, so an entry that another thread has removed is not brought
// back. Success does not tell whether the entry was replaced or absent.
Status CredentialStore::replace_existing(const std::string& service, const std::string& account,
                                         const std::string& secret) {
  std::lock_guard lock(mutex_);
  TRY(ensure_loaded());
  CredentialMap changed = loaded_->services;
  const auto s = changed.find(service);
  if (s == changed.end()) return {};
  const auto a = s->second.find(account);
  if (a == s->second.end()) return {};
  a->second = secret;
  TRY(save(changed));
  loaded_->services = std::move(changed);
  return {};
}

// --- The process-wide store.

namespace {

std::mutex& global_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<CredentialStore>& global_store() {
  static std::shared_ptr<CredentialStore> store;
  return store;
}

// Hands out a shared pointer so that the global lock is held only for the copy, not during keyring
// and file work.
std::shared_ptr<CredentialStore> current_store() {
  std::lock_guard lock(global_mutex());
  return global_store();
}

}  // namespace

Status init_credential_store_with(const fs::path& config_folder,
                                  std::unique_ptr<platform::folders::SecretStore> keyring,
                                  std::function<void(const std::string&)> report) {
  std::lock_guard lock(global_mutex());
  // The first caller wins; a later keyring and report are dropped. The keyring is not read here,
  // so a locked one shows only at the first access.
  if (global_store()) return {};
  global_store() = std::make_shared<CredentialStore>(config_folder / "credentials.bin", std::move(keyring),
                                                     std::move(report));
  return {};
}

Status init_credential_store(const fs::path& config_folder, std::function<void(const std::string&)> report) {
  // Spares opening the system's store a second time. Two threads may both pass this point; the
  // check under the lock in init_credential_store_with then decides.
  if (current_store()) return {};
  auto keyring = platform::folders::open_system_secret_store();
  if (!keyring) return fail(keychain_unavailable());
  return init_credential_store_with(config_folder, std::move(*keyring), std::move(report));
}

Result<std::optional<std::string>> get_credential(const std::string& service, const std::string& account) {
  auto store = current_store();
  if (!store) return fail(keychain_unavailable());
  return store->get(service, account);
}

Status put_credential(const std::string& service, const std::string& account, const std::string& secret) {
  auto store = current_store();
  if (!store) return fail(keychain_unavailable());
  return store->put(service, account, secret);
}

Status delete_credential(const std::string& service, const std::string& account) {
  auto store = current_store();
  if (!store) return fail(keychain_unavailable());
  return store->remove(service, account);
}

// An absent entry counts as saved, as in replace_existing, and each cause of failure ends in the
// same text naming the subject.
Status save_credential_text(const std::string& service, const std::string& account, const std::string& text,
                            const std::string& subject) {
  auto store = current_store();
  if (!store || !store->replace_existing(service, account, text))
    return fail(credential_unsaved_error(subject));
  return {};
}

std::string credential_unsaved_error(const std::string& subject) {
  return i18n::translate("core-storage.credentialUnsaved", {{"subject", subject}});
}

std::string credential_unreadable_error(const std::string& subject) {
  return i18n::translate("core-storage.credentialUnreadable", {{"subject", subject}});
}

std::string credential_damaged_error(const std::string& subject) {
  return i18n::translate("core-storage.credentialDamaged", {{"subject", subject}});
}

}  // namespace moraven::storage
