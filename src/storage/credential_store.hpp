#pragma once
// Secrets of the program (mail passwords, sign-in tokens, the bank
// connections, the ELSTER certificate) in one encrypted file,
// "credentials.bin" in the configuration folder. Only the file's key lives
// in the operating system's credential store.
//
// File: "MORAVEN-CREDENTIALS-1\n", a fresh 12-byte nonce, then the
// ChaCha20-Poly1305 ciphertext of the compact JSON map and its 16-byte tag,
// the header line being the associated data.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/folders/secret_store.hpp"
#include "records/json.hpp"

namespace moraven::storage {

using CredentialMap = std::map<std::string, std::map<std::string, std::string>>;

inline constexpr std::string_view kCredentialKeyService = "de.moraven.credentials";
inline constexpr std::string_view kCredentialKeyUser = "file-key-v1";

class CredentialStore {
 public:
  // `report` receives the text when a store file had to be set aside
  // (for the diagnostics log); it may be empty.
  CredentialStore(std::filesystem::path file, std::unique_ptr<platform::folders::SecretStore> keyring,
                  std::function<void(const std::string&)> report = {});

  [[nodiscard]] Result<std::optional<std::string>> get(const std::string& service, const std::string& account);
  [[nodiscard]] Status put(const std::string& service, const std::string& account, const std::string& secret);
  [[nodiscard]] Status remove(const std::string& service, const std::string& account);
  // Replaces an existing entry's secret; stores nothing when it is absent.
  [[nodiscard]] Status replace_existing(const std::string& service, const std::string& account,
                                        const std::string& secret);

  const std::filesystem::path& file() const { return file_; }

 private:
  struct Loaded {
    std::string key;
    CredentialMap services;
  };
  Status ensure_loaded();
  Result<std::string> file_key();
  Status save(const CredentialMap& services);

  std::filesystem::path file_;
  std::unique_ptr<platform::folders::SecretStore> keyring_;
  std::function<void(const std::string&)> report_;
  std::mutex mutex_;
  std::optional<Loaded> loaded_;
};

// The sealed bytes of a map under a key (32 bytes), and the way back.
[[nodiscard]] Result<std::string> seal_credentials(const std::string& key, const CredentialMap& services);
// None when the bytes are not a readable store under this key.
std::optional<CredentialMap> open_credentials(const std::string& key, std::string_view bytes);

// --- The process-wide store.

// Sets the store up once, with the system's credential store; a later call
// leaves it as it is. Failure: "core-storage.keychainUnavailable".
[[nodiscard]] Status init_credential_store(const std::filesystem::path& config_folder,
                                           std::function<void(const std::string&)> report = {});
// Sets the process-wide store up with a given keyring (tests, other platforms).
[[nodiscard]] Status init_credential_store_with(const std::filesystem::path& config_folder,
                                                std::unique_ptr<platform::folders::SecretStore> keyring,
                                                std::function<void(const std::string&)> report = {});

[[nodiscard]] Result<std::optional<std::string>> get_credential(const std::string& service,
                                                                const std::string& account);
[[nodiscard]] Status put_credential(const std::string& service, const std::string& account,
                                    const std::string& secret);
[[nodiscard]] Status delete_credential(const std::string& service, const std::string& account);

std::string credential_unsaved_error(const std::string& subject);

// Record routines: the record's compact JSON form is the secret.
template <class T>
[[nodiscard]] Status store_credential_json(const std::string& service, const std::string& account, const T& record,
                                           const std::string& subject) {
  if (!put_credential(service, account, records::write_json(record))) return fail(credential_unsaved_error(subject));
  return {};
}

[[nodiscard]] Status save_credential_text(const std::string& service, const std::string& account,
                                          const std::string& text, const std::string& subject);

template <class T>
[[nodiscard]] Status save_credential_json(const std::string& service, const std::string& account, const T& record,
                                          const std::string& subject) {
  return save_credential_text(service, account, records::write_json(record), subject);
}

std::string credential_unreadable_error(const std::string& subject);
std::string credential_damaged_error(const std::string& subject);

template <class T>
[[nodiscard]] Result<std::optional<T>> load_credential_json(const std::string& service, const std::string& account,
                                                            const std::string& subject) {
  auto secret = get_credential(service, account);
  if (!secret) return fail(credential_unreadable_error(subject));
  if (!*secret) return std::optional<T>{};
  auto record = records::read_json<T>(**secret);
  if (!record) return fail(credential_damaged_error(subject));
  return std::optional<T>(std::move(*record));
}

}  // namespace moraven::storage
