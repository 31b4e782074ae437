#pragma once
// Creating or changing an account: its settings checked against the real
// servers (the IMAP login and folders, the SMTP login) and the account saved
// only when every check passed; and the folders of a mailbox to choose from.

#include <string>
#include <vector>

#include "app/blocking_within.hpp"
#include "mail_accounts/accounts_status.hpp"
#include "mail_accounts/configuration.hpp"

namespace moraven::mail_accounts {

// The whole check of a command may take this long.
inline constexpr std::chrono::seconds kAccountCheckLimit{45};

// The text when the check ran out of time.
[[nodiscard]] std::string check_too_long_message(MailProvider provider);

// Blocking bodies of `save_mail_account` and `inspect_mailbox`. The save
// asks the gate before it writes, so a check given up on saves nothing.
[[nodiscard]] Result<MailAccountsStatus> check_and_save_mail_account(MailAccountConfiguration configuration,
                                                                     MailAccountLock& lock, app::CommitGate& gate);
[[nodiscard]] Result<records::MailboxFolders> list_mailbox_folders(const MailAccountConfiguration& configuration,
                                                                   MailAccountLock& lock);

}  // namespace moraven::mail_accounts
