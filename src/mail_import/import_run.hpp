#pragma once
// One mail import run over every receiving account: each account scanned,
// its documents imported as receipts and its signals applied to the issued
// documents, its new positions stored only when nothing of it failed, and
// the run written to the mail import log.

#include <asio/awaitable.hpp>
#include <chrono>

#include "app/command_registry.hpp"
#include "mail_accounts/accounts_status.hpp"
#include "records/mail.hpp"
#include "storage/storage.hpp"

namespace moraven::mail_import {

using MailImportReport = records::MailImportOutcomeOf<mail_accounts::MailAccountsStatus>;

// How long a run waits for a sync of the vault to end.
inline constexpr std::chrono::milliseconds kSyncWait{120'000};

// Takes the mailbox lock for the whole run. `manual`: the person asked for
// it, so a whole Microsoft mailbox works out its folders anew.
[[nodiscard]] asio::awaitable<Result<MailImportReport>> scan_mail_import(const app::Call& call,
                                                                         mail_accounts::MailAccountLock& lock,
                                                                         storage::Storage& storage, bool manual);

// The own addresses: every account's user name and SMTP sender, lower-cased,
// those with an "@".
[[nodiscard]] std::vector<std::string> own_mail_addresses(const mail_accounts::MailAccountStore& store);

}  // namespace moraven::mail_import
