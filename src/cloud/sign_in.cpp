/*
 * Signs in to Dropbox through an authorization page and keeps the access tokens of Dropbox and
 * Google Drive usable. begin_dropbox_sign_in leaves state, verifier and deadline in
 * auth.pending_dropbox, guarded by pending_mutex, and complete_dropbox_callback picks them up,
 * exchanges the code and stores the token. From then on cloud_access_token reads the stored
 * credential and renews it when needed. The exchange and the renewal share post_token_form and the
 * endpoint data taken from cloud_services().
 */
#include "cloud/sign_in.hpp"

#include <chrono>

#include "browser_sign_in/oauth_steps.hpp"
#include "cloud/index.hpp"
#include "cloud/services.hpp"
#include "i18n/translate.hpp"
#include "platform/http/http.hpp"

namespace moraven::cloud {

namespace http = platform::http;
using namespace browser_sign_in;

namespace {

struct TokenEndpoint {
  std::string label;  // "Dropbox" or "Google"
  std::string url;
  std::string client_id;
  std::string client_secret;
};

// Anything but Dropbox gets Google's endpoint, so WebDAV must not be passed in. Dropbox has an
// empty secret, which keeps that field out of the renewal form.
TokenEndpoint token_endpoint(CloudProvider provider) {
  const CloudServices services = cloud_services();
  if (provider == CloudProvider::dropbox) return {"Dropbox", services.dropbox_token_url, services.dropbox_app_key, {}};
  return {"Google", services.google_token_url, services.google_client_id, services.google_client_secret};
}

// The fields a=1 and b=2 become "a=1&b=2". Names and values are both escaped, so a separator
// inside a value cannot split it.
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields)
    body += (body.empty() ? "" : "&") + http::query_component(name) + "=" + http::query_component(value);
  return body;
}

}  // namespace

// A transport error goes back unworded, because the exchange and the renewal report it with
// different messages.
Result<http::Answer> post_token_form(const CloudAuth& auth, const std::string& url,
                                     const std::vector<std::pair<std::string, std::string>>& fields) {
  http::Request request(http::Method::post, url);
  request.header("Content-Type", "application/x-www-form-urlencoded").body(form_body(fields)).limit(65536);
  return auth.client().send(request);
}

Result<std::string> begin_dropbox_sign_in(CloudAuth& auth) {
  const CloudServices services = cloud_services();
  // Without the app's registration the page could only show an error.
  if (services.dropbox_app_key.empty()) return fail(i18n::translate("core-storage.dropboxClientIdMissing"));
  // The state comes back in the callback and ties it to this sign-in. The verifier is kept for the
  // code exchange.
  const std::string verifier = random_url_token(96);
  const std::string state = random_url_token(48);
  // Dropbox issues a refresh token only for offline access. Without one, cloud_access_token could
  // not renew the access token once it runs out.
  const AuthorizationRequest request{"Dropbox",
                                     services.dropbox_authorize_url,
                                     services.dropbox_app_key,
                                     "files.metadata.read files.content.read files.content.write",
                                     {{"force_reapprove", "true"}, {"token_access_type", "offline"}}};
  std::string url = TRY(authorization_url(request, kCloudRedirectUri, verifier, state));
  // The pending sign-in is set after the URL has been built, so a failure there leaves an earlier
  // one in place. The steady clock keeps changes of the system time from moving the deadline.
  std::lock_guard hold(auth.pending_mutex);
  auth.pending_dropbox = PendingDropboxSignIn{state, verifier, std::chrono::steady_clock::now() + std::chrono::seconds(300)};
  return url;
}

Result<bool> complete_dropbox_callback(storage::Storage& storage, CloudAuth& auth, std::string_view callback_url) {
  if (!http::parse_url(callback_url)) return fail(i18n::translate("core-storage.oauthCallbackInvalid"));
  if (!matches_redirect_uri(callback_url, kCloudRedirectUri))
    return fail(i18n::translate("core-storage.oauthCallbackForeign"));
  PendingDropboxSignIn pending;
  {
    // The lock covers just the copy and the reset, not the requests that follow. A callback with a
    // foreign state leaves the pending sign-in for the genuine one.
    std::lock_guard hold(auth.pending_mutex);
    if (!auth.pending_dropbox) return fail(i18n::translate("core-storage.cloudSignInExpired"));
    pending = *auth.pending_dropbox;
    // A matching state uses the sign-in up, whatever follows.
    if (callback_state_matches(callback_url, pending.state)) auth.pending_dropbox.reset();
  }
  // The deadline itself already counts as expired, so a callback exactly 300 seconds after the
  // start is refused.
  if (pending.expires <= std::chrono::steady_clock::now())
    return fail(i18n::translate("core-storage.cloudSignInExpired"));
  const std::string code = TRY(authorization_code_from_callback(callback_url, pending.state, "Dropbox"));
  const TokenEndpoint endpoint = token_endpoint(CloudProvider::dropbox);
  if (endpoint.client_id.empty()) return fail(i18n::translate("core-storage.dropboxClientIdMissing"));
  // OAuth requires the same redirect address here as in the authorization request, hence the
  // shared constant.
  auto answer = post_token_form(auth, endpoint.url,
                          {{"client_id", endpoint.client_id},
                           {"code", code},
                           {"code_verifier", pending.code_verifier},
                           {"grant_type", "authorization_code"},
                           {"redirect_uri", std::string(kCloudRedirectUri)}});
  if (!answer)
    return fail(i18n::translate("core-mail.signInUnreachable", {{"provider", "Dropbox"}, {"error", answer.error()}}));
  const auto token = TRY(http::request_oauth_token(std::move(*answer), "Dropbox"));
  TRY(store_cloud_credential(auth, CloudProvider::dropbox, {token.accessToken, token.refreshToken, token.expiresAt}));
  const bool connected = TRY(has_cloud_credential(auth, CloudProvider::dropbox));
  // The old index may belong to another account, whose cursor and entries would mislead the next
  // sync.
  TRY(forget_provider_index(storage, provider_id(CloudProvider::dropbox)));
  return connected;
}

Result<std::string> cloud_access_token(const CloudAuth& auth, CloudProvider provider) {
  const auto stored = TRY(load_cloud_credential(auth, provider));
  if (!stored)
    return fail(i18n::translate("core-storage.cloudNotConnected",
                                {{"provider", std::string(provider_display_name(provider))}}));
  // A token that is still good is returned without a request.
  if (!token_expires_at(stored->expiresAt, stored->refreshToken.has_value())) return stored->accessToken;
  const TokenEndpoint endpoint = token_endpoint(provider);
  // With the token run out and no refresh token, only a new sign-in helps.
  if (!stored->refreshToken) return fail(i18n::translate("core-mail.signInExpired", {{"provider", endpoint.label}}));
  if (endpoint.client_id.empty())
    return fail(i18n::translate("core-mail.clientIdMissing", {{"provider", endpoint.label}}));
  std::vector<std::pair<std::string, std::string>> fields = {
      {"client_id", endpoint.client_id}, {"refresh_token", *stored->refreshToken}, {"grant_type", "refresh_token"}};
  if (!endpoint.client_secret.empty()) fields.emplace_back("client_secret", endpoint.client_secret);
  auto answer = post_token_form(auth, endpoint.url, fields);
  if (!answer)
    return fail(i18n::translate("core-mail.signInNotRenewed", {{"provider", endpoint.label}, {"error", answer.error()}}));
  const auto renewed = TRY(http::request_oauth_token(std::move(*answer), endpoint.label));
  // A renewal may come without a new refresh token. The old one is then stored again, since losing
  // it would make the next renewal fail as expired.
  TRY(store_cloud_credential(auth, provider,
                             {renewed.accessToken, renewed.refreshToken ? renewed.refreshToken : stored->refreshToken,
                              renewed.expiresAt}));
  return renewed.accessToken;
}

}  // namespace moraven::cloud
