/*
 * Checks an account's settings against its mail servers and stores the account only after those
 * checks succeed. Saving runs in a fixed order: local validation, the incoming side, the SMTP
 * login, then password and credential, and finally the commit gate and the write. Microsoft
 * accounts take their folders from Graph with a stored credential, while IMAP accounts log in with
 * the given configuration. Changes are made to a loaded store, so an error on the way leaves the
 * saved accounts as they were. Folder listing shares the same lookups but writes nothing.
 */
#include "mail_accounts/account_check.hpp"

#include <algorithm>

#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "imap/folder_list.hpp"
#include "imap/folder_names.hpp"
#include "mail_graph/graph_client.hpp"
#include "smtp/transport.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::mail_accounts {

namespace {

// Gives null both for no id and for an unknown id, so callers that treat these differently must
// test the id themselves. The pointer refers into the store's vector and is valid only until that
// vector changes.
const StoredMailAccount* find_account(const MailAccountStore& store, const std::optional<std::string>& id) {
  if (!id) return nullptr;
  const auto found = std::find_if(store.accounts.begin(), store.accounts.end(),
                                  [&](const StoredMailAccount& a) { return a.id == *id; });
  return found == store.accounts.end() ? nullptr : &*found;
}

// The folders of a connected Microsoft account: the inbox first, then its
// folder tree from Graph, the whole mailbox last.
Result<std::vector<records::MailFolder>> list_microsoft_folders(const StoredMailAccount* existing,
                                                                MailAccountLock& lock) {
  // Graph needs a credential that is already stored, so a Microsoft mailbox cannot be listed for
  // an account that has not been saved with one.
  if (!existing || existing->provider != MailProvider::microsoft || !existing->oauthCredentialId)
    return fail(i18n::translate("core-mail.credentialMissing", {{"provider", "Microsoft"}}));
  if (!lock.http()) return fail(i18n::translate("core-mail.oauthUnconfigured", {{"provider", "Microsoft"}}));
  auto client = mail_graph::new_graph_client(TRY(mail_graph::open_mail_token(*existing->oauthCredentialId, *lock.http())));
  auto folders = TRY(mail_graph::walk_graph_folders(client, {}));
  // Added before the ordering step so that the whole-mailbox entry goes through it with the
  // others, and so that choosing it passes the folder check on saving.
  folders.push_back(imap::all_mailboxes_option());
  imap::sorted_unique_folders(folders, "inbox");
  return folders;
}

}  // namespace

// An IMAP account gets the text about the server, any other provider the one about the network.
std::string check_too_long_message(MailProvider provider) {
  return i18n::translate(provider == MailProvider::imap ? "core-mail.checkTooLongServer"
                                                        : "core-mail.checkTooLongNetwork");
}

Result<MailAccountsStatus> check_and_save_mail_account(MailAccountConfiguration configuration, MailAccountLock& lock,
                                                       app::CommitGate& gate) {
  TRY(validate_mail_account(configuration));
  MailAccountStore store = TRY(lock.load());
  // Stays null for a new account; below, null therefore means that there are no stored values to
  // fall back on.
  const StoredMailAccount* existing = nullptr;
  if (!configuration.id) {
    // The limit matters only when an account is added; editing does not change their number.
    TRY(check_mail_account_limit(store.accounts));
  } else {
    // An id without a match means the account was removed in the meantime; saving it would bring
    // it back, so this is an error.
    existing = find_account(store, configuration.id);
    if (!existing) return fail(i18n::translate("core-mail.accountRemoved"));
    if (existing->provider != configuration.provider) return fail(i18n::translate("core-mail.providerFixed"));
  }
  const bool microsoft = configuration.provider == MailProvider::microsoft;
  std::optional<records::SmtpConfiguration> smtp;
  if (microsoft) {
    // The stored credential is carried over further down, so a different user name is refused
    // rather than paired with it.
    if (oauth_account_changed(existing, configuration.username))
      return fail(i18n::translate("core-mail.oauthAccountFixed"));
    // Sending can be kept or switched off here, but not switched on: the stored account must
    // already have it enabled.
    if (configuration.sendEnabled && (!existing || !existing->oauthSendEnabled))
      return fail(i18n::translate("core-mail.sendGrantMissing"));
  } else if (configuration.sendEnabled) {
    // Built before the incoming server is contacted, so faulty send settings fail without waiting
    // for a login. The SMTP login itself is tried later.
    smtp = TRY(build_smtp_configuration(configuration, existing));
  }

  // Stays empty when receiving is off, and the account is then stored without an incoming side.
  std::optional<StoredIncoming> incoming;
  if (configuration.receiveEnabled && microsoft) {
    const auto listed = TRY(list_microsoft_folders(existing, lock));
    if (configuration.folders.empty())
      return fail(i18n::translate("core-mail.providerFolderRequired", {{"provider", "Microsoft"}}));
    // One folder that the mailbox no longer offers refuses the whole save, so no partial selection
    // is stored.
    for (const auto& wanted : configuration.folders)
      if (std::none_of(listed.begin(), listed.end(), [&](const records::MailFolder& f) { return f.id == wanted; }))
        return fail(i18n::translate("core-mail.providerFolderUnavailable", {{"provider", "Microsoft"}, {"folder", wanted}}));
    incoming = build_stored_incoming(configuration, configuration.folders, existing);
  } else if (configuration.receiveEnabled) {
    // Normalized names are used both for the comparison with the server's list and for storing, so
    // what was checked is what is saved.
    auto selection = TRY(imap::normalize_selected_folders(configuration.folders));
    const auto login = TRY(imap_login_for(configuration, existing));
    // This one call tests the login and also fetches the folders that the selection is compared
    // with.
    const auto folders = TRY(imap::connect_imap(login, lock.imap_options()));
    for (const auto& wanted : selection) {
      const bool listed =
          std::any_of(folders.begin(), folders.end(), [&](const records::MailFolder& f) { return f.id == wanted; });
      if (!listed)
        return fail(i18n::translate("core-mail.folderUnavailable", {{"folder", imap::decode_imap_folder_name(wanted)}}));
    }
    incoming = build_stored_incoming(configuration, std::move(selection), existing);
  }

  std::optional<records::SmtpConfiguration> outgoing;
  // The configuration returned by the check is stored, not the one passed in.
  if (smtp) outgoing = TRY(smtp::check_smtp_account(std::move(*smtp), lock.smtp_options()));

  std::string shared_password;
  if (!microsoft) {
    // Tells resolve_account_password which server the shared password is for. With receiving on it
    // is the IMAP server, even if sending is on too; with sending alone it is the SMTP server,
    // unless that has its own credentials. Otherwise the value stays at its default.
    PasswordServer server;
    if (configuration.receiveEnabled) {
      server = ImapServer{.host = configuration.imapHost, .port = configuration.imapPort};
    } else if (configuration.sendEnabled && !configuration.separateSmtpCredentials) {
      server = SmtpServer{.host = configuration.smtpHost, .port = configuration.smtpPort,
                          .security = configuration.smtpSecurity};
    }
    shared_password = TRY(resolve_account_password(configuration, existing, server));
  }
  std::optional<std::string> credential;
  if (microsoft && existing) {
    // The folder listing makes the same test, but it runs only when receiving is on; this one also
    // covers accounts that do not receive.
    if (!existing->oauthCredentialId)
      return fail(i18n::translate("core-mail.credentialMissing", {{"provider", "Microsoft"}}));
    credential = existing->oauthCredentialId;
  }

  StoredMailAccount account;
  // An edited account keeps its id; a new one gets a fresh UUID.
  account.id = configuration.id.value_or(database::new_uuid_v4());
  account.provider = configuration.provider;
  account.oauthCredentialId = credential;
  account.label = configuration.label;
  account.username = configuration.username;
  account.sharedPassword = std::move(shared_password);
  account.incoming = std::move(incoming);
  account.outgoing = std::move(outgoing);
  account.oauthSendEnabled = microsoft && configuration.sendEnabled;
  account.senderName = std::string(tax::trim_white_space(configuration.fromName));
  // This and the two default flags are cleared when sending is off, so an account that cannot send
  // is not stored as a default sender.
  account.separateSmtpCredentials = configuration.separateSmtpCredentials && configuration.sendEnabled;
  account.defaultSender = configuration.defaultSender && configuration.sendEnabled;
  account.defaultReminderSender = configuration.defaultReminderSender && configuration.sendEnabled;

  // The position is taken before the vector is changed, since that may leave the existing pointer
  // dangling: a pointer to the third account gives 2. No index means a new account.
  std::optional<std::size_t> index;
  if (existing) index = static_cast<std::size_t>(existing - store.accounts.data());
  put_mail_account(store.accounts, index, std::move(account));
  // Nothing is written once the command has stopped waiting for the checks.
  if (!gate.commit()) return fail(check_too_long_message(configuration.provider));
  // The first write to storage; until here only the loaded store was changed. The status returned
  // afterwards is built from that same store.
  TRY(lock.save(store));
  return mail_accounts_status_of(store);
}

Result<records::MailboxFolders> list_mailbox_folders(const MailAccountConfiguration& configuration,
                                                     MailAccountLock& lock) {
  const MailAccountStore store = TRY(lock.load());
  // An unknown id is no error by itself here: the Microsoft path then reports a missing
  // credential, while the IMAP path goes on with the given configuration.
  const StoredMailAccount* existing = find_account(store, configuration.id);
  if (configuration.provider == MailProvider::microsoft)
    return records::MailboxFolders{.folders = TRY(list_microsoft_folders(existing, lock))};
  const auto login = TRY(imap_login_for(configuration, existing));
  return records::MailboxFolders{.folders = TRY(imap::connect_imap(login, lock.imap_options()))};
}

}  // namespace moraven::mail_accounts
