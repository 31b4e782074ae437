/*
 * Connects a Microsoft mailbox by a sign-in in the browser. connect_microsoft_account first runs
 * sign_in_steps against a time limit: it checks the configuration, opens the browser, exchanges
 * the code and reads the address, but stores nothing. store_sign_in then writes the token and
 * after it the account list. The add and reconnect functions change only the vector they are given
 * and return the credential id they replaced, so that the caller can forget the old token once the
 * list is saved. The connect command holds the mailbox lock around all of this.
 */
#include "mail_accounts/microsoft_sign_in.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "browser_sign_in/loopback_callback.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "mail_graph/graph_client.hpp"
#include "mail_graph/mail_services.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::mail_accounts {

using namespace asio::experimental::awaitable_operators;
namespace http = platform::http;

namespace {

constexpr std::string_view kMicrosoft = "Microsoft";

std::string trimmed(std::string_view text) { return std::string(tax::trim_white_space(text)); }

// What the browser part of a sign-in hands to the store part.
struct SignedIn {
  // exchange_code lets a token through only with a refresh token that is not blank.
  http::OAuthToken token;
  // The address Graph reports, which may differ from the user name typed in the settings.
  std::string address;
};

// The code exchanged for tokens, then the signed-in address read from Graph.
Result<SignedIn> exchange_code(const http::Client& client, const mail_graph::MailServices& services,
                               const browser_sign_in::AuthorizationGrant& grant, const std::string& scopes) {
  // OAuth ties the code to the request that obtained it, so the verifier and the redirect address
  // must be the ones from the grant.
  std::vector<std::pair<std::string, std::string>> fields = {{"client_id", services.client_id},
                                                             {"code", grant.code},
                                                             {"code_verifier", grant.code_verifier},
                                                             {"grant_type", "authorization_code"},
                                                             {"redirect_uri", grant.redirect_uri}};
  // Left out when none is configured, rather than sent as an empty field.
  if (!services.client_secret.empty()) fields.emplace_back("client_secret", services.client_secret);
  fields.emplace_back("scope", scopes);
  auto answer = client.send(browser_sign_in::token_request(mail_graph::microsoft_token_url(services), fields));
  if (!answer)
    return fail(i18n::translate("core-mail.signInUnreachable", {{"provider", kMicrosoft}, {"error", answer.error()}}));
  auto token = TRY(http::request_oauth_token(std::move(*answer), kMicrosoft));
  // Access tokens expire after a short time; without a refresh token the user would soon have to
  // sign in again, so this fails right away.
  if (!token.refreshToken || trimmed(*token.refreshToken).empty())
    return fail(i18n::translate("core-mail.microsoftNoRefresh"));
  // A token state without credential id: a 401 here is not renewed.
  auto state = std::make_shared<mail_graph::MailTokenState>(std::nullopt, client, token.accessToken);
  auto graph = mail_graph::new_graph_client(state);
  auto read = mail_graph::graph_get<mail_graph::GraphProfile>(graph, "/me?$select=mail,userPrincipalName");
  // The three outcomes without a profile are dealt with one by one, because std::get below throws
  // if the variant holds another type.
  if (std::holds_alternative<mail_graph::GraphNotFound>(read)) return fail(mail_graph::graph_api_error("Microsoft Graph", 404));
  if (auto* error = std::get_if<mail_graph::GraphError>(&read)) return fail(error->text);
  if (auto* status = std::get_if<mail_graph::GraphStatus>(&read))
    return fail(mail_graph::graph_api_error("Microsoft Graph", status->status));
  const auto& profile = std::get<mail_graph::GraphProfile>(read);
  std::optional<std::string> address;
  if (profile.mail && !trimmed(*profile.mail).empty()) {
    address = profile.mail;
  } else if (profile.userPrincipalName && !trimmed(*profile.userPrincipalName).empty()) {
    address = profile.userPrincipalName;
  }
  if (!address) return fail(i18n::translate("core-mail.microsoftNoAddress"));
  return SignedIn{std::move(token), std::move(*address)};
}

// Stores the token and the account; a failure leaves neither behind.
Result<MailAccountsStatus> store_sign_in(MailAccountLock& lock, const MailAccountConfiguration& configuration,
                                         bool can_send, SignedIn signed_in) {
  // Loaded anew and changed in memory; nothing reaches the stored list before the save below.
  MailAccountStore store = TRY(lock.load());
  // A reconnect gets a new credential id as well, so the old token stays untouched until the new
  // list is saved.
  const MicrosoftSignIn sign_in{database::new_uuid_v4(), signed_in.address};
  // Written before the account, so that a saved account does not name a token that is still to
  // come.
  TRY(mail_graph::write_mail_token(sign_in.credential_id,
                                   mail_graph::Token{signed_in.token.accessToken, signed_in.token.refreshToken,
                                                     signed_in.token.expiresAt, can_send}));
  auto previous = configuration.id
                      ? reconnect_microsoft_mail_account(store.accounts, *configuration.id, sign_in)
                      : add_microsoft_mail_account(store.accounts, configuration, can_send, sign_in);
  // A refused add or reconnect and a failed save end in the same status, so one clean-up covers
  // both.
  Status saved = previous ? lock.save(store) : Status(fail(previous.error()));
  if (!saved) {
    (void)mail_graph::forget_mail_sign_in(sign_in.credential_id);
    return fail(saved.error());
  }
  // Empty for a new account. The old token is forgotten only now, because until the save the
  // stored account still refers to it.
  if (*previous) (void)mail_graph::forget_mail_sign_in(**previous);
  return mail_accounts_status_of(store);
}

// The pointer leads into the store and holds only while that store lives and its list is
// unchanged; null if no account has the id.
const StoredMailAccount* find_account(const MailAccountStore& store, std::string_view id) {
  for (const auto& account : store.accounts)
    if (account.id == id) return &account;
  return nullptr;
}

// Everything up to the signed-in address: checks, the browser, the exchange.
asio::awaitable<Result<SignedIn>> sign_in_steps(const app::Call& call, MailAccountConfiguration& configuration,
                                                MailAccountLock& lock, bool& can_send) {
  const auto prepared = co_await app::run_blocking(call, [&]() -> Result<std::string> {
    // Trims the caller's configuration in place, and store_sign_in later works with the trimmed
    // values.
    TRY(validate_mail_account(configuration));
    const MailAccountStore store = TRY(lock.load());
    if (!configuration.id) {
      TRY(check_mail_account_limit(store.accounts));
      // A new account asks for the send right as the settings say.
      can_send = configuration.sendEnabled;
      return configuration.username;
    }
    const StoredMailAccount* existing = find_account(store, *configuration.id);
    if (!existing) return fail(i18n::translate("core-mail.accountRemoved"));
    // A reconnect keeps the send right the account already has, whatever the settings say now.
    can_send = existing->oauthSendEnabled;
    return existing->username;
  });
  if (!prepared) co_return fail(prepared.error());
  const mail_graph::MailServices services = mail_graph::mail_services();
  if (services.client_id.empty())
    co_return fail(i18n::translate("core-mail.clientIdMissing", {{"provider", kMicrosoft}}));
  // The exchange below dereferences this client, so its absence has to end the sign-in here.
  if (!lock.http()) co_return fail(i18n::translate("core-mail.oauthUnconfigured", {{"provider", kMicrosoft}}));
  // The same scopes go into the browser request and the code exchange. They depend on can_send,
  // which the blocking step above has set by now.
  const std::string scopes = mail_graph::microsoft_mail_scopes(can_send);
  browser_sign_in::LoopbackSignIn browser{
      {std::string(kMicrosoft), mail_graph::microsoft_authorize_url(services), services.client_id, scopes,
       {{"prompt", "select_account"}}, *prepared},
      "localhost",
      services.open_browser,
      std::chrono::seconds(300)};
  auto grant = co_await browser_sign_in::sign_in_through_browser(std::move(browser));
  if (!grant) co_return fail(grant.error());
  co_return co_await app::run_blocking(call, [&] { return exchange_code(*lock.http(), services, *grant, scopes); });
}

}  // namespace

// Ends in one of three ways: an account with this address gains the send right, it is refused as
// already connected, or a new account is added.
Result<std::optional<std::string>> add_microsoft_mail_account(std::vector<StoredMailAccount>& accounts,
                                                              const MailAccountConfiguration& configuration,
                                                              bool send_granted, const MicrosoftSignIn& sign_in) {
  for (auto& account : accounts) {
    if (account.provider != configuration.provider || !same_login_name(account.username, sign_in.address)) continue;
    // A second sign-in that brings the send right upgrades the account and leaves its id, label
    // and folders alone.
    if (send_granted && !account.oauthSendEnabled) {
      account.oauthSendEnabled = true;
      auto previous = std::exchange(account.oauthCredentialId, sign_in.credential_id);
      // The account can send from now on, which bears on who may be a default sender.
      normalize_default_senders(accounts);
      return previous;
    }
    return fail(i18n::translate("core-mail.alreadyConnected",
                                {{"provider", configuration.provider == MailProvider::imap ? "IMAP" : "Microsoft"}}));
  }
  StoredMailAccount account;
  account.id = database::new_uuid_v4();
  account.provider = configuration.provider;
  account.label = configuration.label;
  account.oauthCredentialId = sign_in.credential_id;
  // The signed-in address is stored, not configuration.username, since the user may have picked
  // another account in the browser.
  account.username = sign_in.address;
  account.incoming = new_stored_incoming({}, 0, {configuration.provider == MailProvider::imap ? "INBOX" : "inbox"},
                                         configuration.unreadOnly, configuration.lookbackDays);
  account.oauthSendEnabled = send_granted;
  account.senderName = configuration.fromName;
  // An account without the send right does not become a default sender, even if the settings ask
  // for it.
  account.defaultSender = configuration.defaultSender && send_granted;
  account.defaultReminderSender = configuration.defaultReminderSender && send_granted;
  put_mail_account(accounts, std::nullopt, std::move(account));
  // A success that holds an empty optional: there is no earlier token to forget.
  return std::optional<std::string>{};
}

Result<std::optional<std::string>> reconnect_microsoft_mail_account(std::vector<StoredMailAccount>& accounts,
                                                                    std::string_view account_id,
                                                                    const MicrosoftSignIn& sign_in) {
  for (auto& account : accounts) {
    if (account.id != account_id) continue;
    // The import state belongs to the connected mailbox, so a sign-in with another address must
    // not take it over.
    if (!same_login_name(account.username, sign_in.address))
      return fail(i18n::translate("core-mail.signInOtherAccount",
                                  {{"address", sign_in.address}, {"connected", account.username}}));
    // Only the credential id changes; the old one goes back to the caller.
    return std::exchange(account.oauthCredentialId, sign_in.credential_id);
  }
  return fail(i18n::translate("core-mail.accountRemoved"));
}

asio::awaitable<Result<MailAccountsStatus>> connect_microsoft_account(const app::Call& call,
                                                                      MailAccountConfiguration configuration,
                                                                      std::shared_ptr<MailAccountLock> lock) {
  if (configuration.provider != MailProvider::microsoft)
    co_return fail(i18n::translate("core-mail.oauthUnconfigured", {{"provider", "IMAP"}}));
  // Filled in by sign_in_steps through a reference and read by store_sign_in.
  bool can_send = false;
  asio::steady_timer limit(co_await asio::this_coro::executor, kSignInLimit);
  // The first to finish cancels the other; index 1 means that the timer won.
  auto outcome = co_await (sign_in_steps(call, configuration, *lock, can_send) ||
                           limit.async_wait(asio::use_awaitable));
  if (outcome.index() == 1) co_return fail(i18n::translate("core-mail.signInTooLong", {{"provider", kMicrosoft}}));
  auto signed_in = std::move(std::get<0>(outcome));
  // A failed sign-in also counts as finished and arrives at index 0, so its error has to be
  // checked separately.
  if (!signed_in) co_return fail(signed_in.error());
  // Nothing cuts in between storing the token and saving the store.
  co_return co_await app::run_blocking(call, [&] { return store_sign_in(*lock, configuration, can_send, std::move(*signed_in)); });
}

}  // namespace moraven::mail_accounts
