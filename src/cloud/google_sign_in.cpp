/*
 * Connects a Google Drive account: it waits for the cloud operation lock without blocking a
 * thread, then runs the browser sign-in and trades the returned code for a token. The lock is
 * taken by a separate function, which must have returned true before the sign-in starts. Waiting
 * for the browser is asynchronous, while the token request and the storage work run through
 * run_blocking.
 */
#include "cloud/google_sign_in.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>

#include "browser_sign_in/cancel_signal.hpp"
#include "browser_sign_in/loopback_callback.hpp"
#include "cloud/index.hpp"
#include "cloud/services.hpp"
#include "cloud/sign_in.hpp"
#include "i18n/translate.hpp"

namespace moraven::cloud {

namespace {

constexpr std::string_view kGoogle = "Google";
// Only the application's hidden data space, nothing else of the Drive.
constexpr std::string_view kDriveAppDataScope = "https://www.googleapis.com/auth/drive.appdata";

}  // namespace

asio::awaitable<bool> take_operation_lock_unless_cancelled() {
  const auto cancel = browser_sign_in::browser_sign_in_cancel().subscribe();
  asio::steady_timer pause(co_await asio::this_coro::executor);
  // Polls every 50 ms, so the executor can do other work between tries. The signal is looked at
  // only after a failed try, so a free lock wins over a cancel. After true the lock belongs to the
  // caller, who must release it.
  while (!CloudAuth::operation_lock().try_lock()) {
    if (cancel->fired()) co_return false;
    pause.expires_after(std::chrono::milliseconds(50));
    co_await pause.async_wait(asio::use_awaitable);
  }
  co_return true;
}

asio::awaitable<Result<bool>> sign_in_to_google_drive(const app::Call& call, storage::Storage& storage,
                                                      const CloudAuth& auth) {
  // A local copy, so the client id sent to the browser and the one sent with the code stay the
  // same even if the services are replaced meanwhile.
  const CloudServices services = cloud_services();
  if (services.google_client_id.empty() || services.google_client_secret.empty())
    co_return fail(i18n::translate("core-mail.clientIdMissing", {{"provider", std::string(kGoogle)}}));
  browser_sign_in::LoopbackSignIn sign_in;
  // Offline access asks Google for a refresh token, and the forced consent makes it issue one
  // again for an account that agreed before.
  sign_in.request = {std::string(kGoogle),
                     services.google_authorize_url,
                     services.google_client_id,
                     std::string(kDriveAppDataScope),
                     {{"access_type", "offline"}, {"prompt", "consent"}},
                     std::nullopt};
  sign_in.open_browser = services.open_browser;
  auto grant = co_await browser_sign_in::sign_in_through_browser(std::move(sign_in));
  if (!grant) co_return fail(grant.error());
  co_return co_await app::run_blocking(call, [&]() -> Result<bool> {
    auto answer = post_token_form(auth, services.google_token_url,
                                  {{"client_id", services.google_client_id},
                                   {"code", grant->code},
                                   {"code_verifier", grant->code_verifier},
                                   {"grant_type", "authorization_code"},
                                   {"redirect_uri", grant->redirect_uri},
                                   {"client_secret", services.google_client_secret}});
    if (!answer)
      return fail(i18n::translate("core-mail.signInUnreachable",
                                  {{"provider", std::string(kGoogle)}, {"error", answer.error()}}));
    // A refused code returns here, before anything is stored, so an earlier sign-in and its index
    // stay as they were. The index is forgotten only once the new token is stored.
    const auto token = TRY(platform::http::request_oauth_token(std::move(*answer), kGoogle));
    TRY(store_cloud_credential(auth, CloudProvider::googleDrive, {token.accessToken, token.refreshToken, token.expiresAt}));
    const bool connected = TRY(has_cloud_credential(auth, CloudProvider::googleDrive));
    TRY(forget_provider_index(storage, provider_id(CloudProvider::googleDrive)));
    return connected;
  });
}

}  // namespace moraven::cloud
