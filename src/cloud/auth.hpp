#pragma once
// The cloud state every cloud command receives (`CloudAuth`): the cloud HTTP
// client, the Dropbox sign-in waiting for its return, and the operation lock;
// and the sign-ins kept in the credential store: the OAuth tokens of Dropbox
// and Google Drive and the WebDAV connection record.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cloud/providers.hpp"
#include "core/result.hpp"
#include "platform/http/http.hpp"
#include "records/json_form.hpp"
#include "records/replies.hpp"
#include "vault/folder_vault.hpp"

namespace moraven::cloud {

inline constexpr std::string_view kCloudCredentialService = "de.moraven.organizer.cloud";

// A Dropbox sign-in begun and not yet returned; it never leaves memory.
struct PendingDropboxSignIn {
  std::string state;          // 48 characters
  std::string code_verifier;  // 96 characters
  std::chrono::steady_clock::time_point expires;
};

class CloudAuth {
 public:
  explicit CloudAuth(platform::http::Client client) : client_(std::move(client)) {}

  [[nodiscard]] const platform::http::Client& client() const { return client_; }
  [[nodiscard]] const std::string& credential_service() const { return service_; }

  // One cloud or vault operation at a time: the lock the folder vault, the
  // iCloud commands, clearing the sync location and a restore share.
  static vault::SyncLock& operation_lock();

  // The pending Dropbox sign-in, guarded only while it is read or replaced.
  std::mutex pending_mutex;
  std::optional<PendingDropboxSignIn> pending_dropbox;

 private:
  platform::http::Client client_;
  std::string service_{kCloudCredentialService};
};

// The cloud HTTP client (connect 15 s, each read 60 s, a whole request 900 s)
// and an empty sign-in slot; "core-storage.cloudClientUnprepared" when the
// client cannot be built.
[[nodiscard]] Result<std::shared_ptr<CloudAuth>> new_cloud_auth();

// The WebDAV connection as the user gave it.
struct Configuration {
  std::string endpoint;
  std::string username;
  std::string password;
  std::string folder;
  bool nextcloud = false;
  friend bool operator==(const Configuration&, const Configuration&) = default;
};

constexpr auto record_form(records::FormOf<Configuration>) {
  return records::record("Configuration", records::Lenient, records::always("endpoint", &Configuration::endpoint),
                         records::always("username", &Configuration::username),
                         records::always("password", &Configuration::password),
                         records::always("folder", &Configuration::folder),
                         records::always("nextcloud", &Configuration::nextcloud));
}

using records::OAuthToken;

// Dropbox and Google Drive tokens.
[[nodiscard]] Result<std::optional<OAuthToken>> load_cloud_credential(const CloudAuth& auth, CloudProvider provider);
[[nodiscard]] Status store_cloud_credential(const CloudAuth& auth, CloudProvider provider, const OAuthToken& token);
[[nodiscard]] Result<bool> has_cloud_credential(const CloudAuth& auth, CloudProvider provider);
// Removes the provider's sign-in; for Dropbox also the pending sign-in, and
// answers the access token that was stored so that it can be revoked.
[[nodiscard]] Result<std::optional<std::string>> forget_cloud_credentials(CloudAuth& auth, CloudProvider provider);
// The Google token to revoke: the refresh token, else the access token.
[[nodiscard]] Result<std::optional<std::string>> google_token_to_revoke(const CloudAuth& auth);

// The stored WebDAV connection, under the account "webdav".
[[nodiscard]] Result<std::optional<Configuration>> load_webdav_credentials(const std::string& service);
[[nodiscard]] Status store_webdav_credentials(const std::string& service, const Configuration& configuration);
[[nodiscard]] Status forget_webdav_credentials(const std::string& service);

}  // namespace moraven::cloud
