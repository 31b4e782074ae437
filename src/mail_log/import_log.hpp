#pragma once
// The mail import log (settings key "mail_import_log_v1"): the latest check
// of each mail account and the mails the import runs logged. A damaged log
// reads as an empty one; the next run writes a new one over it.

#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/mail.hpp"
#include "storage/storage.hpp"

namespace moraven::mail_log {

inline constexpr std::string_view kImportLogKey = "mail_import_log_v1";
inline constexpr std::size_t kMaxLoggedMails = 200;

[[nodiscard]] Result<records::MailImportLog> load_mail_import_log(database::Connection& connection);
// Adds one run: its checks replace the accounts' earlier ones, its mails go
// first (a mail logged again keeps what the earlier entry showed), and the
// log keeps the newest 200 mails.
[[nodiscard]] Status append_mail_import_log(database::Connection& connection, std::vector<records::AccountCheck> checks,
                                            std::vector<records::LoggedMail> mails);
// Removes the account's checks and mails; writes only when something went.
[[nodiscard]] Status prune_mail_import_log(database::Connection& connection, std::string_view account_id);

// The body of `mail_import_log`.
[[nodiscard]] Result<records::MailImportLog> mail_import_log(storage::Storage& storage);
// Run when a mail account is deleted.
[[nodiscard]] Status prune_account_import_log(storage::Storage& storage, std::string_view account_id);

}  // namespace moraven::mail_log
