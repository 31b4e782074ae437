/*
 * Keeps one log of mail import runs as JSON text under a single settings key. Every change is a
 * full cycle: load the log, edit it in memory and, when there is something to save, write the
 * whole text back. The two functions that take a connection leave locking to their caller. The two
 * that take the storage lock the workspace connection first and hold its guard until the work is
 * done.
 */
#include "mail_log/import_log.hpp"

#include <algorithm>
#include <iterator>

#include "database/settings.hpp"

namespace moraven::mail_log {

Result<records::MailImportLog> load_mail_import_log(database::Connection& connection) {
  const auto text = TRY(database::read_setting(connection, kImportLogKey));
  // An absent setting and a text that does not parse both give the empty log, so callers need not
  // tell them apart.
  if (!text) return records::MailImportLog{};
  return records::read_json<records::MailImportLog>(*text).value_or(records::MailImportLog{});
}

namespace {

// A mail scanned again shows what its earlier entry showed where it has nothing new.
void merge_with_earlier(records::LoggedMail& mail, const records::LoggedMail& earlier) {
  if (mail.documents.empty()) mail.documents = earlier.documents;
  // Each earlier document is handed out once. Two duplicates both named "a.pdf" therefore take the
  // first and the second earlier "a.pdf", not the first one twice.
  std::vector<bool> used(earlier.documents.size(), false);
  for (auto& document : mail.documents) {
    if (document.outcome != records::DocumentOutcome::duplicate) continue;
    for (std::size_t i = 0; i < earlier.documents.size(); ++i) {
      if (used[i] || earlier.documents[i].fileName != document.fileName) continue;
      document = earlier.documents[i];
      used[i] = true;
      break;
    }
  }
  if (mail.signals.empty()) mail.signals = earlier.signals;
}

}  // namespace

Status append_mail_import_log(database::Connection& connection, std::vector<records::AccountCheck> checks,
                              std::vector<records::LoggedMail> mails) {
  records::MailImportLog log = TRY(load_mail_import_log(connection));
  // Old checks must go before the new ones are added, or the new ones would match their own
  // account ids and be erased too.
  std::erase_if(log.accounts, [&](const records::AccountCheck& stored) {
    return std::any_of(checks.begin(), checks.end(), [&](const auto& c) { return c.accountId == stored.accountId; });
  });
  std::move(checks.begin(), checks.end(), std::back_inserter(log.accounts));
  for (auto& mail : mails) {
    // Merging has to come before the erase below, which removes the earlier entry it copies from.
    const auto earlier = std::find_if(log.mails.begin(), log.mails.end(), [&](const auto& m) { return m.id == mail.id; });
    if (earlier != log.mails.end()) merge_with_earlier(mail, *earlier);
  }
  std::erase_if(log.mails, [&](const records::LoggedMail& stored) {
    return std::any_of(mails.begin(), mails.end(), [&](const auto& m) { return m.id == stored.id; });
  });
  // Stored mails go behind the new ones, so the cut takes the end of the list: 3 new and 199 kept
  // mails make 202, and the last 2 are dropped.
  std::move(log.mails.begin(), log.mails.end(), std::back_inserter(mails));
  if (mails.size() > kMaxLoggedMails) mails.resize(kMaxLoggedMails);
  log.mails = std::move(mails);
  return database::write_setting(connection, kImportLogKey, records::write_json(log));
}

Status prune_mail_import_log(database::Connection& connection, std::string_view account_id) {
  records::MailImportLog log = TRY(load_mail_import_log(connection));
  const std::size_t removed =
      std::erase_if(log.accounts, [&](const records::AccountCheck& c) { return c.accountId == account_id; }) +
      std::erase_if(log.mails, [&](const records::LoggedMail& m) { return m.accountId == account_id; });
  // A damaged text loads as empty and removes nothing, so it stays stored unchanged.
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
