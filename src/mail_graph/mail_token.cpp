/*
 * Keeps a Microsoft sign-in usable: reads, stores and deletes its token, renews it with the
 * refresh token and sends Graph requests with it. An operation starts in mail_access_token, which
 * renews an expiring token beforehand; graph_request_with_retry then asks the token state for
 * another one after a 401. Both ways of renewing take the same mutex per credential id and read
 * the store again under it, so a waiting caller uses the stored result instead of renewing twice.
 */
#include "mail_graph/mail_token.hpp"

#include <map>

#include "browser_sign_in/oauth_steps.hpp"
#include "i18n/translate.hpp"
#include "mail_graph/mail_services.hpp"
#include "storage/credential_store.hpp"

namespace moraven::mail_graph {

namespace http = platform::http;

namespace {

std::string subject() { return i18n::translate("core-storage.subjectCloudSignIn", {{"provider", kMicrosoftProvider}}); }

std::string provider_text(std::string_view key) { return i18n::translate(key, {{"provider", kMicrosoftProvider}}); }

// Renewals of one stored sign-in never run side by side: the second caller
// finds the token the first one stored.
std::mutex& renewal_mutex(const std::string& credential_id) {
  // guard protects only the map. Entries are never removed and each mutex sits in its own
  // allocation, so the returned reference stays valid after guard is released.
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>> mutexes;
  std::lock_guard hold(guard);
  auto& slot = mutexes[credential_id];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

bool needs_renewal(const Token& token) {
  return browser_sign_in::token_expires_at(token.expiresAt, token.refreshToken.has_value());
}

// The refresh-token grant, the renewed token stored under the same id.
Result<Token> renew(const Token& stored, const http::Client& client, const std::string& credential_id) {
  const MailServices services = mail_services();
  // Both checks come before the network: without a refresh token or a client id the request could
  // not succeed.
  if (!stored.refreshToken) return fail(provider_text("core-mail.signInExpired"));
  if (services.client_id.empty()) return fail(provider_text("core-mail.clientIdMissing"));
  std::vector<std::pair<std::string, std::string>> fields = {
      {"client_id", services.client_id}, {"refresh_token", *stored.refreshToken}, {"grant_type", "refresh_token"}};
  if (!services.client_secret.empty()) fields.emplace_back("client_secret", services.client_secret);
  fields.emplace_back("scope", microsoft_mail_scopes(stored.canSend));
  auto answer = client.send(browser_sign_in::token_request(microsoft_token_url(services), fields));
  if (!answer)
    return fail(i18n::translate("core-mail.signInNotRenewed", {{"provider", kMicrosoftProvider}, {"error", answer.error()}}));
  const auto fresh = TRY(http::request_oauth_token(std::move(*answer), kMicrosoftProvider));
  // An answer may omit the refresh token; the old one is then kept, or the next renewal would have
  // nothing to send.
  Token renewed{fresh.accessToken, fresh.refreshToken ? fresh.refreshToken : stored.refreshToken, fresh.expiresAt,
                stored.canSend};
  // Stored before it is returned, so callers waiting on the renewal mutex find it; a failed write
  // fails the renewal.
  TRY(write_mail_token(credential_id, renewed));
  return renewed;
}

}  // namespace

std::string microsoft_mail_scopes(bool can_send) {
  std::string scopes = "offline_access openid profile email User.Read Mail.Read";
  if (can_send) scopes += " Mail.Send";
  return scopes;
}

Result<std::optional<Token>> read_mail_token(const std::string& credential_id) {
  return storage::load_credential_json<Token>(std::string(kMicrosoftTokenService), credential_id, subject());
}

Status write_mail_token(const std::string& credential_id, const Token& token) {
  return storage::store_credential_json(std::string(kMicrosoftTokenService), credential_id, token, subject());
}

Status forget_mail_sign_in(const std::string& credential_id) {
  if (!storage::delete_credential(std::string(kMicrosoftTokenService), credential_id))
    return fail(provider_text("core-mail.signInNotRemoved"));
  return {};
}

std::string mail_provider_disconnected() { return provider_text("core-mail.providerDisconnected"); }

std::string MailTokenState::access_token() const {
  std::lock_guard hold(mutex_);
  return access_token_;
}

Result<std::optional<std::string>> MailTokenState::refresh() {
  if (!credential_id_) return std::optional<std::string>{};
  // The flag is set before the attempt, so a failed renewal also uses up the only one.
  if (renewed_.exchange(true)) return std::optional<std::string>{};
  std::lock_guard single(renewal_mutex(*credential_id_));
  const auto stored = TRY(read_mail_token(*credential_id_));
  if (!stored) return fail(mail_provider_disconnected());
  std::string token;
  // If this state still holds "A" and the store has "B", "B" is taken over without a request.
  if (stored->accessToken != access_token()) {
    // Another operation renewed it meanwhile.
    token = stored->accessToken;
  } else {
    if (!stored->refreshToken) return std::optional<std::string>{};
    token = TRY(renew(*stored, client_, *credential_id_)).accessToken;
  }
  // Locked only now: access_token() above takes the same non-recursive mutex, and readers need not
  // wait for the network.
  std::lock_guard hold(mutex_);
  access_token_ = token;
  return std::optional<std::string>(token);
}

Result<std::shared_ptr<MailTokenState>> mail_access_token(const Token& token, const http::Client& client,
                                                          const std::string& credential_id) {
  if (!needs_renewal(token)) return std::make_shared<MailTokenState>(credential_id, client, token.accessToken);
  std::lock_guard single(renewal_mutex(credential_id));
  // A renewal that finished while this one waited left a usable token.
  const auto stored = TRY(read_mail_token(credential_id));
  if (stored && !needs_renewal(*stored))
    return std::make_shared<MailTokenState>(credential_id, client, stored->accessToken);
  // The stored token goes first, since its refresh token may have been replaced after the caller
  // read its copy; that copy serves when nothing is stored.
  const Token renewed = TRY(renew(stored.value_or(token), client, credential_id));
  return std::make_shared<MailTokenState>(credential_id, client, renewed.accessToken);
}

bool is_graph_address(std::string_view address) {
  const auto base = http::parse_url(mail_services().graph_base);
  const auto url = http::parse_url(address);
  if (!base || !url) return false;
  // Compares parsed parts, not a text prefix: graph.microsoft.com.example begins like the real
  // host. An address with a user or password is refused too.
  return url->scheme == base->scheme && url->host == base->host && url->port == base->port && !url->user &&
         !url->password;
}

Result<http::Answer> graph_request_with_retry(const http::RepeatableRequest& request, MailTokenState& state,
                                              std::string_view context) {
  if (!is_graph_address(request.once().address()))
    return fail(i18n::translate("core-mail.apiAnswerInvalid", {{"provider", "Microsoft Graph"}}));
  // Works on a copy, so the second try does not start with the first try's Authorization header.
  const auto with_token = [&](const std::string& token) {
    http::RepeatableRequest copy = request;
    copy.header("Authorization", "Bearer " + token);
    return copy;
  };
  auto answer = TRY(http::send_with_retry(state.client(), with_token(state.access_token()), context));
  if (answer.status != 401) return answer;
  const auto renewed = TRY(state.refresh());
  // Without a new token the caller gets the 401 as an ordinary answer, not as an error.
  if (!renewed) return answer;
  return http::send_with_retry(state.client(), with_token(*renewed), context);
}

}  // namespace moraven::mail_graph
