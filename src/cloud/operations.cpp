/*
 * Runs a sync with one provider, connects a WebDAV folder, disconnects a provider and hands out
 * the snapshot left by a failed sync. A sync goes through run_cloud_sync once, or twice when it is
 * to be verified, and the pass result then goes to vault::apply_vault_sync. The steps are ordered
 * so that a failure stops before later state changes: WebDAV credentials are stored after the
 * probe has passed, and a token is revoked after the local records are gone. The sync_provider
 * setting links the commands, since it decides whether a sync without activation runs and whether
 * a disconnect clears the sync settings.
 */
#include "cloud/operations.hpp"

#include <algorithm>

#include "cloud/index.hpp"
#include "cloud/naming.hpp"
#include "cloud/services.hpp"
#include "cloud/sync_run.hpp"
#include "cloud/webdav.hpp"
#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "workspace/bodies.hpp"

namespace moraven::cloud {

namespace http = platform::http;

namespace {

// With no sync_provider stored the answer is false for every provider. The workspace read is taken
// before the connection lock, in the same order as in the disconnect below.
Result<bool> is_sync_provider(storage::Storage& storage, CloudProvider provider) {
  auto read = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  const auto stored = TRY(database::read_setting(connection.connection(), "sync_provider"));
  return stored && *stored == provider_id(provider);
}

// Writes the probe, reads it back, and checks that a second write under its
// name is refused and leaves the first bytes in place.
Status probe_webdav_folder(const WebdavTarget& target, const std::string& name) {
  // Sixteen random bytes: a fresh UUID in its binary form.
  std::string hex = database::new_uuid_v4();
  // The text form has 36 characters, four of them hyphens. The 32 hex digits left are read in
  // pairs, so "0f" becomes the byte 15, and 16 bytes result.
  std::erase(hex, '-');
  std::string first;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    first.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  TRY(webdav_put_and_move(target, name, first));
  if (TRY(webdav_get(target, name, first.size())) != first)
    return fail(i18n::translate("core-storage.webdavReadCheckFailed"));
  // Success is the bad outcome here, because it means the server let a second write take the name.
  // An error of any kind passes as a refusal, so the read that follows has to show that the first
  // bytes survived.
  if (webdav_put_and_move(target, name, "different")) return fail(i18n::translate("core-storage.webdavOverwrites"));
  if (TRY(webdav_get(target, name, 64)) != first) return fail(i18n::translate("core-storage.webdavOverwrites"));
  return {};
}

// Returns nothing, because a failed revocation must not undo a disconnect. Google's answer is
// dropped, while a Dropbox failure is turned into a text and recorded if an operation context was
// given.
void revoke_token(const CloudAuth& auth, CloudProvider provider, const std::string& token,
                  const std::optional<diagnostics::OperationContext>& operation) {
  const CloudServices services = cloud_services();
  if (provider == CloudProvider::googleDrive) {
    http::Request request(http::Method::post, services.google_revoke_url);
    // The token is escaped, since a character such as & or + would otherwise change the meaning of
    // the form body.
    request.header("Content-Type", "application/x-www-form-urlencoded").body("token=" + http::query_component(token));
    (void)auth.client().send(request);
    return;
  }
  http::Request request(http::Method::post, services.dropbox_revoke_url);
  request.header("Authorization", "Bearer " + token);
  auto answer = auth.client().send(request);
  std::optional<std::string> failure;
  // A 401 counts as done: Dropbox no longer accepts the token, so there is nothing left to revoke.
  if (!answer) {
    failure = i18n::translate("core-storage.dropboxUnreachable", {{"error", answer.error()}});
  } else if (!((answer->status >= 200 && answer->status <= 299) || answer->status == 401)) {
    // At most 960 bytes of the body go into the message, and a missing body counts as empty.
    const std::string body = answer->body ? answer->body->substr(0, 960) : std::string();
    failure = provider_error("Dropbox", answer->status, body);
  }
  if (!failure || !operation) return;
  // A copy takes the new action name, so the caller's context keeps its own.
  diagnostics::OperationContext revoke = *operation;
  revoke.action = "revoke";
  (void)revoke.record(diagnostics::DiagnosticLevel::info,
                      i18n::translate("core-storage.cloudRevokeFailed",
                                      {{"name", std::string(provider_display_name(provider))}, {"error", *failure}}));
}

}  // namespace

Result<vault::FolderSyncOutcome> sync_cloud_provider_body(storage::Storage& storage, std::shared_ptr<CloudAuth> auth,
                                                         const CloudSyncRequest& request,
                                                         std::function<void(std::string_view)> progress) {
  // A sync that does not activate ends here, before any request, when another provider or none is
  // the stored one. Activation skips the check, because the provider is not yet the stored one at
  // that point.
  if (!request.activate && !TRY(is_sync_provider(storage, request.provider)))
    return vault::unchanged_sync_outcome(storage, std::nullopt);
  RunContext context{request.provider, auth, std::nullopt, &storage, std::move(progress)};
  const bool webdav = request.provider == CloudProvider::webdav;
  if (webdav) context.webdav = TRY(webdav_configuration_for_sync(auth));
  // Has to come before the first pass, which reads the cursor from the index. For Dropbox and
  // Google Drive a relist request changes nothing.
  if (request.relist && webdav) TRY(invalidate_provider_cursor(storage, request.provider));
  auto first = TRY(run_cloud_sync(context, request.existing));
  // An empty result arises only when an existing vault was asked for and the full listing held no
  // identity object.
  if (!first) return vault::unchanged_sync_outcome(storage, "missing");
  vault::SyncPassResult pass = std::move(*first);
  if (request.verify) {
    // Without this the second pass could take the snapshot just stored as fresh and skip the
    // listing it is meant to repeat.
    if (webdav) TRY(invalidate_provider_cursor(storage, request.provider));
    auto second = TRY(run_cloud_sync(context, false));
    pass = TRY(vault::merge_verified_pass(std::move(pass), std::move(second).value_or(vault::SyncPassResult{})));
  }
  // Stays empty unless the provider is being activated. A failed pass has returned by now, so it
  // never gets as far as handing over a new sync setting.
  std::optional<vault::SyncSetting> channel;
  if (request.activate) channel = vault::SyncSetting::provider(std::string(provider_id(request.provider)));
  return vault::apply_vault_sync(storage, pass, channel);
}

Result<bool> connect_webdav_body(storage::Storage& storage, std::shared_ptr<CloudAuth> auth,
                                 const Configuration& configuration, bool create) {
  const WebdavTarget target = TRY(check_webdav_address(auth, configuration));
  if (create) {
    auto made = TRY(webdav_request(target, http::Method::mkcol, "", {}, {}));
    // WebDAV answers MKCOL with 405 when the name is already taken and with 201 when the folder
    // was created.
    if (made.status == 405) return fail(i18n::translate("core-storage.webdavFolderExists"));
    if (made.status != 201) return fail(webdav_status_hint(made.status));
  }
  // Runs after a creation too, so a folder that cannot be listed fails before anything is stored.
  const auto listing = TRY(webdav_listing(target));
  if (!create && std::ranges::none_of(listing, [](const CloudObject& object) {
        auto path = vault_path_of_object(CloudProvider::webdav, object.object_key);
        return path && *path == vault::kIdentityPath;
      }))
    return fail(i18n::translate("core-storage.webdavNoVault"));
  const std::string probe = ".moraven-check-" + database::new_uuid_v4();
  // The result is kept instead of returned at once, so that the probe object is deleted after a
  // failed check as well.
  Status probed = probe_webdav_folder(target, probe);
  auto removed = webdav_request(target, http::Method::delete_, probe, {}, {});
  // A failed delete replaces the probe's own result. A 404 is accepted, since the probe may never
  // have reached its name.
  if (!removed) probed = fail(removed.error());
  else if (!((removed->status >= 200 && removed->status <= 299) || removed->status == 404))
    probed = fail(webdav_status_hint(removed->status));
  TRY(probed);
  // The old index may describe another folder, and its entries would make objects missing from
  // this one look present.
  TRY(forget_provider_index(storage, provider_id(CloudProvider::webdav)));
  TRY(store_webdav_credentials(auth->credential_service(), configuration));
  return has_cloud_credential(*auth, CloudProvider::webdav);
}

Result<std::string> disconnect_cloud_provider_body(storage::Storage& storage, CloudAuth& auth, CloudProvider provider,
                                                   const std::optional<diagnostics::OperationContext>& operation) {
  std::optional<std::string> token;
  // Google's token must be read before the credentials are forgotten. Dropbox's token comes back
  // from the forgetting itself, and for WebDAV there is none, so nothing is revoked.
  if (provider == CloudProvider::googleDrive) token = TRY(google_token_to_revoke(auth));
  auto forgotten = TRY(forget_cloud_credentials(auth, provider));
  if (provider == CloudProvider::dropbox) token = std::move(forgotten);
  std::string snapshot;
  {
    // The outer block ends the workspace read before the network request below. The inner one
    // gives up the connection lock before the snapshot is loaded, while the read continues.
    auto read = TRY(storage.read_workspace());
    {
      auto connection = TRY(storage.lock_workspace_connection());
      auto& db = connection.connection();
      TRY(forget_cloud_index(db, provider_id(provider)));
      const auto stored = TRY(database::read_setting(db, "sync_provider"));
      if (stored && *stored == provider_id(provider)) {
        // Both settings go in one transaction, so a sync time cannot remain without its provider.
        auto transaction = TRY(database::Transaction::begin(db));
        (void)TRY(database::delete_setting(db, "sync_provider"));
        (void)TRY(database::delete_setting(db, "last_sync_at"));
        TRY(transaction.commit());
      }
    }
    snapshot = TRY(workspace::load_workspace_snapshot(storage, read.root()));
  }
  if (token) revoke_token(auth, provider, *token, operation);
  return snapshot;
}

Result<std::optional<std::string>> take_failed_sync_snapshot(storage::Storage& storage) {
  // The exchange reads and clears the flag in one step, so two calls cannot both see the same
  // failed sync.
  if (!storage.merged_since_snapshot.exchange(false)) return std::optional<std::string>{};
  auto read = TRY(storage.read_workspace());
  return std::optional<std::string>(TRY(workspace::load_workspace_snapshot(storage, read.root())));
}

}  // namespace moraven::cloud
