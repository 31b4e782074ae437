#pragma once
// Connecting a Microsoft 365 mail account through the browser: the sign-in
// with PKCE on a loopback redirect, the code exchange, the signed-in address
// from Graph, the token stored and the account added or signed in again.

#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>

#include "app/command_registry.hpp"
#include "mail_accounts/accounts_status.hpp"
#include "mail_accounts/configuration.hpp"

namespace moraven::mail_accounts {

// The whole sign-in may take this long once the mailbox lock is held.
inline constexpr std::chrono::seconds kSignInLimit{330};

// The body of `connect_mail_account`; the caller holds the mailbox lock.
[[nodiscard]] asio::awaitable<Result<MailAccountsStatus>> connect_microsoft_account(
    const app::Call& call, MailAccountConfiguration configuration, std::shared_ptr<MailAccountLock> lock);

// The store's side of a sign-in: a new account, or a new sign-in of one
// already connected; the account's previous credential id, if any.
struct MicrosoftSignIn {
  std::string credential_id;
  std::string address;
};
[[nodiscard]] Result<std::optional<std::string>> add_microsoft_mail_account(std::vector<StoredMailAccount>& accounts,
                                                                            const MailAccountConfiguration& configuration,
                                                                            bool send_granted,
                                                                            const MicrosoftSignIn& sign_in);
[[nodiscard]] Result<std::optional<std::string>> reconnect_microsoft_mail_account(
    std::vector<StoredMailAccount>& accounts, std::string_view account_id, const MicrosoftSignIn& sign_in);

}  // namespace moraven::mail_accounts
