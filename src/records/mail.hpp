#pragma once
// Mail and import replies: the folders of a mailbox, the read position of a
// folder, a guess of server settings, the outcomes of mail and file imports,
// and the mail import log kept in the settings.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "records/form_helpers.hpp"
#include "records/json.hpp"
#include "records/receipt.hpp"

namespace moraven::records {

struct MailFolder {
  std::string id;    // the name as the server sends it
  std::string name;  // decoded for display
};

struct MailboxFolders {
  std::vector<MailFolder> folders;
};

// How far one IMAP folder has been read.
struct MailboxCursor {
  std::uint32_t uidValidity = 0;
  std::uint32_t lastUid = 0;
  friend bool operator==(const MailboxCursor&, const MailboxCursor&) = default;
};

enum class SmtpSecurity { tls, startTls };

// A mail the provider accepted: when (RFC 3339 in UTC, "+00:00") and through
// which channel ("smtp" or "microsoft").
struct EmailSendResult {
  std::string acceptedAt;
  std::string channel;
  friend bool operator==(const EmailSendResult&, const EmailSendResult&) = default;
};

// Why a sending failed, in the user's language; `uncertain` when the mail
// may nevertheless have reached the server.
struct MailSendFailure {
  bool uncertain = false;
  std::string message;
  friend bool operator==(const MailSendFailure&, const MailSendFailure&) = default;
};

// How an account sends through a mail server.
struct SmtpConfiguration {
  std::string host;
  std::uint16_t port = 0;
  SmtpSecurity security = SmtpSecurity::tls;
  std::string username;
  std::string password;
  std::string fromName;
  std::string fromEmail;
  friend bool operator==(const SmtpConfiguration&, const SmtpConfiguration&) = default;
};

struct MailServerGuess {
  std::string providerName;
  std::optional<std::string> oauthProvider;
  std::string emailAddress;
  std::string username;
  std::string imapHost;
  std::uint16_t imapPort = 0;
  std::string smtpHost;
  std::uint16_t smtpPort = 0;
  SmtpSecurity smtpSecurity = SmtpSecurity::tls;
};

// An issued document that a mail touched: a bounce, a reply, a quote decision.
struct SignalledDocument {
  std::string receiptId;
  std::string label;
  bool bounced = false;
  std::optional<std::string> decision;
  friend bool operator==(const SignalledDocument&, const SignalledDocument&) = default;
};

// The outcome of a mail import run; `Status` is the mail module's summary of
// all mail accounts, nested as it is.
template <class Status>
struct MailImportOutcomeOf {
  std::vector<Receipt> receipts;
  std::vector<std::string> errors;
  std::vector<std::string> duplicates;
  std::uint64_t messagesScanned = 0;
  std::uint64_t ignoredItems = 0;
  std::vector<SignalledDocument> bounced;
  std::vector<SignalledDocument> decided;
  std::uint64_t updatedDocuments = 0;
  Status status;
};

struct ReceiptImportOutcome {
  std::vector<Receipt> receipts;
  std::vector<std::string> errors;
  std::vector<std::string> duplicates;
  std::vector<std::string> skipped;
  std::uint64_t sourceCount = 0;
};

// One attachment of a mail as the mail import hands it on.
struct MailAttachment {
  std::string fileName;
  std::string mimeType;
  std::string bytes;
};

// Why one document was not imported: its content is there already, a check
// refused it, or the workspace or the disk failed (worth trying again later).
enum class ImportFailureKind { Duplicate, Refused, Failed };

struct ImportFailure {
  ImportFailureKind kind = ImportFailureKind::Failed;
  std::string message;  // translated
};

// The outcome of importing one document: the stored receipt, or why not.
using DocumentImport = std::expected<Receipt, ImportFailure>;

// --- The mail import log. Its records skip keys they do not know, so a log
// written by a later version still reads.

enum class DocumentOutcome { imported, duplicate, rejected, failed };
using ImportOutcome = DocumentOutcome;

struct LoggedDocument {
  std::string fileName;
  DocumentOutcome outcome = DocumentOutcome::imported;
  std::optional<std::string> receiptId;
  friend bool operator==(const LoggedDocument&, const LoggedDocument&) = default;
};

struct LoggedMail {
  std::string id;
  std::string accountId;
  std::string checkedAt;
  std::optional<std::string> receivedAt;
  std::optional<std::string> from;
  std::optional<std::string> subject;
  std::vector<LoggedDocument> documents;
  std::vector<SignalledDocument> signals;
  friend bool operator==(const LoggedMail&, const LoggedMail&) = default;
};

struct AccountCheck {
  std::string accountId;
  std::string checkedAt;
  std::uint64_t messagesScanned = 0;
  std::uint64_t imported = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t ignoredItems = 0;
  std::optional<std::string> error;
  friend bool operator==(const AccountCheck&, const AccountCheck&) = default;
};

struct MailImportLog {
  std::vector<AccountCheck> accounts;
  std::vector<LoggedMail> mails;
  friend bool operator==(const MailImportLog&, const MailImportLog&) = default;
};

// --- JSON forms.
// clang-format off

template <>
inline constexpr auto json_form<MailFolder> = record("MailFolder", Strict,
    always("id", &MailFolder::id),
    always("name", &MailFolder::name));

template <>
inline constexpr auto json_form<MailboxFolders> = record("MailboxFolders", Strict,
    always("folders", &MailboxFolders::folders));

template <>
inline constexpr auto json_form<MailboxCursor> = record("MailboxCursor", Strict,
    always("uidValidity", &MailboxCursor::uidValidity),
    always("lastUid", &MailboxCursor::lastUid));

template <>
inline constexpr auto json_codes<SmtpSecurity> = codes("tls", "start-tls");

template <>
inline constexpr auto json_form<EmailSendResult> = record("EmailSendResult", Lenient,
    always("acceptedAt", &EmailSendResult::acceptedAt),
    always("channel", &EmailSendResult::channel));

template <>
inline constexpr auto json_form<SmtpConfiguration> = record("SmtpConfiguration", Strict,
    always("host", &SmtpConfiguration::host),
    always("port", &SmtpConfiguration::port),
    always("security", &SmtpConfiguration::security),
    always("username", &SmtpConfiguration::username),
    always("password", &SmtpConfiguration::password),
    always("fromName", &SmtpConfiguration::fromName),
    always("fromEmail", &SmtpConfiguration::fromEmail));

template <>
inline constexpr auto json_form<MailServerGuess> = record("MailServerGuess", Strict,
    always("providerName", &MailServerGuess::providerName),
    optional("oauthProvider", &MailServerGuess::oauthProvider),
    always("emailAddress", &MailServerGuess::emailAddress),
    always("username", &MailServerGuess::username),
    always("imapHost", &MailServerGuess::imapHost),
    always("imapPort", &MailServerGuess::imapPort),
    always("smtpHost", &MailServerGuess::smtpHost),
    always("smtpPort", &MailServerGuess::smtpPort),
    always("smtpSecurity", &MailServerGuess::smtpSecurity));

template <>
inline constexpr auto json_form<SignalledDocument> = record("SignalledDocument", Lenient,
    always("receiptId", &SignalledDocument::receiptId),
    always("label", &SignalledDocument::label),
    always("bounced", &SignalledDocument::bounced),
    unless_absent("decision", &SignalledDocument::decision));

template <class S>
inline constexpr auto json_form<MailImportOutcomeOf<S>> = record("MailImportOutcome", Strict,
    always("receipts", &MailImportOutcomeOf<S>::receipts),
    always("errors", &MailImportOutcomeOf<S>::errors),
    always("duplicates", &MailImportOutcomeOf<S>::duplicates),
    always("messagesScanned", &MailImportOutcomeOf<S>::messagesScanned),
    always("ignoredItems", &MailImportOutcomeOf<S>::ignoredItems),
    always("bounced", &MailImportOutcomeOf<S>::bounced),
    always("decided", &MailImportOutcomeOf<S>::decided),
    always("updatedDocuments", &MailImportOutcomeOf<S>::updatedDocuments),
    always("status", &MailImportOutcomeOf<S>::status));

template <>
inline constexpr auto json_form<ReceiptImportOutcome> = record("ReceiptImportOutcome", Strict,
    always("receipts", &ReceiptImportOutcome::receipts),
    always("errors", &ReceiptImportOutcome::errors),
    always("duplicates", &ReceiptImportOutcome::duplicates),
    always("skipped", &ReceiptImportOutcome::skipped),
    always("sourceCount", &ReceiptImportOutcome::sourceCount));

template <>
inline constexpr auto json_codes<DocumentOutcome> = codes("imported", "duplicate", "rejected", "failed");

template <>
inline constexpr auto json_form<LoggedDocument> = record("LoggedDocument", Lenient,
    always("fileName", &LoggedDocument::fileName),
    always("outcome", &LoggedDocument::outcome),
    unless_absent("receiptId", &LoggedDocument::receiptId));

template <>
inline constexpr auto json_form<LoggedMail> = record("LoggedMail", Lenient,
    always("id", &LoggedMail::id),
    always("accountId", &LoggedMail::accountId),
    always("checkedAt", &LoggedMail::checkedAt),
    unless_absent("receivedAt", &LoggedMail::receivedAt),
    unless_absent("from", &LoggedMail::from),
    unless_absent("subject", &LoggedMail::subject),
    defaulted("documents", &LoggedMail::documents),
    defaulted("signals", &LoggedMail::signals));

template <>
inline constexpr auto json_form<AccountCheck> = record("AccountCheck", Lenient,
    always("accountId", &AccountCheck::accountId),
    always("checkedAt", &AccountCheck::checkedAt),
    always("messagesScanned", &AccountCheck::messagesScanned),
    always("imported", &AccountCheck::imported),
    always("duplicates", &AccountCheck::duplicates),
    always("ignoredItems", &AccountCheck::ignoredItems),
    unless_absent("error", &AccountCheck::error));

template <>
inline constexpr auto json_form<MailImportLog> = record("MailImportLog", Lenient,
    always("accounts", &MailImportLog::accounts),
    always("mails", &MailImportLog::mails));

// clang-format on

}  // namespace moraven::records
