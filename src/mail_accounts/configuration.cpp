/*
 * Checks an account as entered and derives from it what is stored and what is used to log in.
 * validate_mail_account comes first, because it trims the configuration in place and the builders
 * copy the user name from it unchanged. imap_login_for and build_smtp_configuration both go
 * through resolve_account_password, which decides whether a stored password may stand in for an
 * empty field. build_stored_incoming makes a fresh incoming part and then copies back as much of
 * the old import state as still fits. Nothing here keeps state or saves: the account stored before
 * is passed in, and is null for a new one.
 */
#include "mail_accounts/configuration.hpp"

#include <algorithm>

#include "i18n/translate.hpp"
#include "imap/folder_names.hpp"
#include "mail_message/mailbox.hpp"
#include "outbox/events.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::mail_accounts {

namespace {

std::string trimmed(std::string_view text) { return std::string(tax::trim_white_space(text)); }

// Counts the UTF-8 bytes that do not continue a character, so the label limit is in characters,
// not bytes. An umlaut stored as C3 BC counts once: C3 & C0 is C0, while BC & C0 is 80 and is
// skipped.
std::size_t scalar_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The user name must match exactly here, case included, which is stricter than same_login_name. A
// missing account or an empty stored password gives false.
bool reusable_password(const MailAccountConfiguration& configuration, const StoredMailAccount* existing) {
  return existing && existing->username == trimmed(configuration.username) && !existing->sharedPassword.empty();
}

}  // namespace

// " Mail.Example.com" equals "mail.example.com", but letters outside ASCII are compared byte for
// byte. The sizes are compared first, so std::equal cannot read past the end of b.
bool same_login_name(std::string_view a, std::string_view b) {
  a = tax::trim_white_space(a);
  b = tax::trim_white_space(b);
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

Status validate_mail_account(MailAccountConfiguration& configuration) {
  configuration.label = trimmed(configuration.label);
  configuration.username = trimmed(configuration.username);
  const std::size_t length = scalar_count(configuration.label);
  // Measured after trimming, so a label of nothing but white space has length 0 and fails.
  if (length < 1 || length > 100 || mail_message::has_control_character(configuration.label))
    return fail(i18n::translate("core-mail.labelInvalid"));
  if (!configuration.receiveEnabled && !configuration.sendEnabled)
    return fail(i18n::translate("core-mail.directionRequired"));
  const auto days = configuration.lookbackDays;
  if (days != 0 && days != 7 && days != 30 && days != 90) return fail(i18n::translate("core-mail.lookbackInvalid"));
  if (configuration.provider == MailProvider::microsoft) {
    // A Microsoft account must receive; it cannot be set up for sending alone.
    if (!configuration.receiveEnabled) return fail(i18n::translate("core-mail.oauthReceiveRequired"));
    configuration.fromName = trimmed(configuration.fromName);
    if (!mail_message::is_valid_display_name(configuration.fromName))
      return fail(i18n::translate("core-mail.senderNameInvalid"));
  }
  return {};
}

// Asks whether one more account fits, so it belongs before adding. A reconnect skips it, as it
// adds none.
Status check_mail_account_limit(const std::vector<StoredMailAccount>& accounts) {
  if (accounts.size() >= kMaxMailAccounts)
    return fail(i18n::translate("core-mail.tooManyAccounts", {{"max", kMaxMailAccounts}}));
  return {};
}

StoredIncoming new_stored_incoming(std::string host, std::uint16_t port, std::vector<std::string> folders,
                                   bool unread_only, std::uint16_t lookback_days) {
  StoredIncoming incoming{.host = std::move(host), .port = port, .folders = std::move(folders),
                          .unreadOnly = unread_only};
  incoming.lookbackDays = lookback_days;
  // Other look-backs leave connectedAt empty.
  if (lookback_days == 0) incoming.connectedAt = outbox::utc_now_text();
  return incoming;
}

// A Microsoft part is stored with an empty host and port 0, so two of them match here and only the
// user name tells them apart.
bool same_incoming_server(const StoredIncoming& incoming, std::string_view host, std::uint16_t port) {
  return same_login_name(incoming.host, host) && incoming.port == port;
}

// The security mode counts too: the same host and port with another mode is a different server,
// and a stored password is not carried over to it.
bool same_smtp_server(const records::SmtpConfiguration& outgoing, std::string_view host, std::uint16_t port,
                      records::SmtpSecurity security) {
  return same_login_name(outgoing.host, host) && outgoing.port == port && outgoing.security == security;
}

// False without an existing account, since there is nothing it could differ from.
bool oauth_account_changed(const StoredMailAccount* existing, std::string_view username) {
  return existing && !same_login_name(existing->username, username);
}

Result<std::string> resolve_account_password(const MailAccountConfiguration& configuration,
                                             const StoredMailAccount* existing, const PasswordServer& server) {
  // A password that was typed in wins, whatever the server.
  if (!configuration.password.empty()) return configuration.password;
  // Past this line existing is not null, which the visitor below relies on.
  if (!reusable_password(configuration, existing)) return fail(i18n::translate("core-mail.passwordRequired"));
  // A stored password never goes to a server it was not entered for.
  const bool same_server = std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        // With no server named, the match of the user name is enough.
        if constexpr (std::is_same_v<S, std::monostate>) {
          return true;
        } else if constexpr (std::is_same_v<S, ImapServer>) {
          // A password stored for port 993 of a host is refused for port 143 of the same host.
          return existing->incoming && same_incoming_server(*existing->incoming, s.host, s.port);
        } else {
          // The shared password counts as entered for the SMTP server only if the account really
          // sends with it: no separate credentials, and the same user name on both sides.
          return !existing->separateSmtpCredentials && existing->outgoing &&
                 same_smtp_server(*existing->outgoing, s.host, s.port, s.security) &&
                 existing->outgoing->username == existing->username;
        }
      },
      server);
  if (!same_server) return fail(i18n::translate("core-mail.passwordForNewServer"));
  return existing->sharedPassword;
}

Result<records::SmtpConfiguration> build_smtp_configuration(const MailAccountConfiguration& configuration,
                                                            const StoredMailAccount* existing) {
  std::string username;
  std::string password;
  if (configuration.separateSmtpCredentials) {
    // Trimmed here because validate_mail_account leaves this field as it was entered.
    username = trimmed(configuration.smtpUsername);
    if (!configuration.smtpPassword.empty()) {
      password = configuration.smtpPassword;
    } else if (existing && existing->outgoing &&
               same_smtp_server(*existing->outgoing, configuration.smtpHost, configuration.smtpPort,
                                configuration.smtpSecurity) &&
               existing->outgoing->username == username) {
      // Taken from the outgoing part, not from sharedPassword: separate credentials have a
      // password of their own.
      password = existing->outgoing->password;
    } else {
      return fail(i18n::translate("core-mail.smtpPasswordRequired"));
    }
  } else {
    username = configuration.username;
    password = TRY(resolve_account_password(
        configuration, existing,
        SmtpServer{.host = configuration.smtpHost, .port = configuration.smtpPort, .security = configuration.smtpSecurity}));
  }
  return records::SmtpConfiguration{.host = configuration.smtpHost, .port = configuration.smtpPort,
                                    .security = configuration.smtpSecurity, .username = std::move(username),
                                    .password = std::move(password), .fromName = configuration.fromName,
                                    .fromEmail = configuration.fromEmail};
}

Result<imap::ImapLogin> imap_login_for(const MailAccountConfiguration& configuration, const StoredMailAccount* existing) {
  auto password = TRY(resolve_account_password(
      configuration, existing, ImapServer{.host = configuration.imapHost, .port = configuration.imapPort}));
  return imap::ImapLogin{.host = configuration.imapHost, .port = configuration.imapPort,
                         .username = configuration.username, .password = std::move(password)};
}

// Works in stages: another user or server keeps nothing, a changed unread-only choice keeps at
// most the times, and otherwise the positions of the folders still selected are kept too.
StoredIncoming build_stored_incoming(const MailAccountConfiguration& configuration, std::vector<std::string> folders,
                                     const StoredMailAccount* existing) {
  const bool microsoft = configuration.provider == MailProvider::microsoft;
  std::string host = microsoft ? std::string() : configuration.imapHost;
  const std::uint16_t port = microsoft ? 0 : configuration.imapPort;
  StoredIncoming incoming = new_stored_incoming(host, port, std::move(folders), configuration.unreadOnly,
                                                configuration.lookbackDays);
  if (!existing || !same_login_name(existing->username, configuration.username) || !existing->incoming ||
      !same_incoming_server(*existing->incoming, host, port))
    return incoming;
  const StoredIncoming& old = *existing->incoming;
  // With a look-back of 0 the start must not move when the account is saved again; a new
  // connectedAt would leave out mail that came in between.
  if (configuration.lookbackDays == 0) {
    incoming.lastCheckedAt = old.lastCheckedAt;
    // An account that changes from 7 days to 0 may have no old moment, and then the fresh one
    // stands.
    if (old.connectedAt) incoming.connectedAt = old.connectedAt;
  }
  // The old positions were reached under the other unread-only choice, so they are dropped and the
  // folders start anew.
  if (old.unreadOnly != configuration.unreadOnly) return incoming;
  incoming.lastCheckedAt = old.lastCheckedAt;
  const bool everything = imap::selects_all_mailboxes(incoming.folders);
  const auto selected = [&](const std::string& folder) {
    return everything || std::find(incoming.folders.begin(), incoming.folders.end(), folder) != incoming.folders.end();
  };
  if (microsoft) {
    // The link of a folder no longer selected is dropped, so selecting it again later starts
    // without one.
    for (const auto& [folder, link] : old.microsoftDeltaLinks)
      if (selected(folder)) incoming.microsoftDeltaLinks.emplace(folder, link);
    incoming.providerSourceIds = old.providerSourceIds;
  } else {
    for (const auto& [folder, cursor] : old.cursors)
      if (selected(folder)) incoming.cursors.emplace(folder, cursor);
    for (const auto& id : old.providerSourceIds) {
      // The closing colon keeps INBOX from matching the ids of a folder named INBOX2.
      const bool kept = std::any_of(incoming.folders.begin(), incoming.folders.end(),
                                    [&](const std::string& folder) { return id.starts_with("imap:" + folder + ":"); });
      if (kept) incoming.providerSourceIds.push_back(id);
    }
  }
  return incoming;
}

}  // namespace moraven::mail_accounts
