#include "mail_log/import_log.hpp"

#include <algorithm>

#include "database/settings.hpp"

namespace moraven::mail_log {

Result<records::MailImportLog> load_mail_import_log(database::Connection& connection) {
  const auto text = TRY(database::read_setting(connection, kImportLogKey));
  if (!text) return records::MailImportLog{};
  return records::read_json<records::MailImportLog>(*text).value_or(records::MailImportLog{});
}

Status prune_mail_import_log(database::Connection& connection, std::string_view account_id) {
  records::MailImportLog log = TRY(load_mail_import_log(connection));
  const std::size_t removed =
      std::erase_if(log.accounts, [&](const records::AccountCheck& c) { return c.accountId == account_id; }) +
      std::erase_if(log.mails, [&](const records::LoggedMail& m) { return m.accountId == account_id; });
  if (removed == 0) return {};
  return database::write_setting(connection, kImportLogKey, records::write_json(log));
}

Result<records::MailImportLog> mail_import_log(storage::Storage& storage) {
  auto guard = TRY(storage.lock_workspace_connection());
  return load_mail_import_log(guard.connection());
}

Status prune_account_import_log(storage::Storage& storage, std::string_view account_id) {
  auto guard = TRY(storage.lock_workspace_connection());
  return prune_mail_import_log(guard.connection(), account_id);
}

}  // namespace moraven::mail_log
