/*
 * Keeps the cloud sign-ins in the credential store and builds the shared state that cloud commands
 * work with. Dropbox and Google Drive tokens are stored as JSON under their provider's id, the
 * WebDAV connection under a fixed account name, all within one credential service. `TRY` passes a
 * store failure on to the caller, so an unreadable entry is not mistaken for a missing one.
 * Signing out deletes the local entry only; revoking a token at the provider is left to the
 * caller.
 */
#include "cloud/auth.hpp"

#include "cloud/services.hpp"
#include "i18n/translate.hpp"
#include "storage/credential_store.hpp"
#include "vault/folder_vault.hpp"

namespace moraven::cloud {

namespace {

constexpr std::string_view kWebdavAccount = "webdav";

std::string webdav_subject() { return i18n::translate("core-storage.subjectWebdavSignIn"); }

}  // namespace

vault::SyncLock& CloudAuth::operation_lock() { return vault::sync_lock(); }

Result<std::shared_ptr<CloudAuth>> new_cloud_auth() {
  using namespace std::chrono_literals;
  auto builder = platform::http::http_client_builder().connect_timeout(15s).read_timeout(60s).whole_timeout(900s);
  // The extra trust anchor is set only when the service configuration names one, and it has to be
  // set before the client is built.
  if (const auto anchor = cloud_services().trust_anchor) builder.trust_anchor(*anchor);
  auto client = builder.build();
  if (!client) return fail(i18n::translate("core-storage.cloudClientUnprepared", {{"error", client.error()}}));
  return std::make_shared<CloudAuth>(std::move(*client));
}

Result<std::optional<OAuthToken>> load_cloud_credential(const CloudAuth& auth, CloudProvider provider) {
  return storage::load_credential_json<OAuthToken>(auth.credential_service(), std::string(provider_id(provider)),
                                                   cloud_sign_in_subject(provider));
}

Status store_cloud_credential(const CloudAuth& auth, CloudProvider provider, const OAuthToken& token) {
  return storage::store_credential_json(auth.credential_service(), std::string(provider_id(provider)), token,
                                        cloud_sign_in_subject(provider));
}

Result<bool> has_cloud_credential(const CloudAuth& auth, CloudProvider provider) {
  // WebDAV holds a connection record instead of an OAuth token, so it needs its own lookup.
  if (provider == CloudProvider::webdav) return TRY(load_webdav_credentials(auth.credential_service())).has_value();
  return TRY(load_cloud_credential(auth, provider)).has_value();
}

Result<std::optional<std::string>> forget_cloud_credentials(CloudAuth& auth, CloudProvider provider) {
  if (provider == CloudProvider::webdav) {
    TRY(forget_webdav_credentials(auth.credential_service()));
    return std::optional<std::string>{};
  }
  // The token is read before the entry is deleted, because afterwards it could no longer be
  // answered for revocation. If reading fails, nothing is deleted.
  const auto token = TRY(load_cloud_credential(auth, provider));
  if (!storage::delete_credential(auth.credential_service(), std::string(provider_id(provider))))
    return fail(i18n::translate("core-storage.cloudSignOutFailed",
                                {{"provider", std::string(provider_display_name(provider))}}));
  // Google Drive gets an empty answer here, so a caller that wants to revoke its token must fetch
  // it with `google_token_to_revoke` before signing out.
  if (provider != CloudProvider::dropbox) return std::optional<std::string>{};
  {
    // The inner block releases the mutex as soon as the slot is cleared. This happens even when no
    // token was stored, so a sign-in still under way is dropped as well.
    std::lock_guard hold(auth.pending_mutex);
    auth.pending_dropbox.reset();
  }
  if (!token) return std::optional<std::string>{};
  return std::optional<std::string>(token->accessToken);
}

Result<std::optional<std::string>> google_token_to_revoke(const CloudAuth& auth) {
  const auto token = TRY(load_cloud_credential(auth, CloudProvider::googleDrive));
  if (!token) return std::optional<std::string>{};
  return std::optional<std::string>(token->refreshToken.value_or(token->accessToken));
}

Result<std::optional<Configuration>> load_webdav_credentials(const std::string& service) {
  return storage::load_credential_json<Configuration>(service, std::string(kWebdavAccount), webdav_subject());
}

Status store_webdav_credentials(const std::string& service, const Configuration& configuration) {
  return storage::store_credential_json(service, std::string(kWebdavAccount), configuration, webdav_subject());
}

Status forget_webdav_credentials(const std::string& service) {
  if (!storage::delete_credential(service, std::string(kWebdavAccount)))
    return fail(i18n::translate("core-storage.webdavSignOutFailed"));
  return {};
}

}  // namespace moraven::cloud
