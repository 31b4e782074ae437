/*
 * Takes one import run from the mailboxes into the workspace and then back to the account store.
 * Under the mailbox lock the receiving accounts are scanned one after another; the documents and
 * signals of each successful scan then go into the workspace, and the new positions are saved
 * last. This order matters: a break in between makes messages come again, while saving first could
 * lose them. An account whose import may succeed on another try is left out of the save. One
 * account's failure is reported and does not stop the others.
 */
#include "mail_import/import_run.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>

#include "app/wake_signal.hpp"
#include "i18n/translate.hpp"
#include "intake/document_import.hpp"
#include "mail_import/graph_scan.hpp"
#include "mail_import/imap_scan.hpp"
#include "mail_log/import_log.hpp"
#include "mail_signals/signals.hpp"
#include "outbox/events.hpp"
#include "tax/unicode_text.hpp"
#include "vault/attachment_import.hpp"
#include "vault/binding.hpp"
#include "workspace/settings.hpp"

namespace moraven::mail_import {

namespace {

using mail_accounts::StoredMailAccount;

// With `failure` set the rest is not used. Otherwise the new positions are in `cursors` for IMAP
// and in `graph` for Microsoft.
struct AccountOutcome {
  std::string accountId;
  std::string label;
  std::optional<std::string> failure;
  MailScanResult scan;
  Cursors cursors;
  std::optional<GraphScan> graph;  // a Microsoft account's folder positions
};

// The workspace side of one scanned account.
struct ImportedAccount {
  // Matched by index with the scan's documents, so there must be one result per attachment in the
  // same order, failures included.
  std::vector<records::DocumentImport> documents;
  std::vector<mail_signals::SignalOutcome> signalled;
  std::vector<std::pair<std::string, std::vector<records::SignalledDocument>>> signalsByMessage;
  std::vector<std::string> signalFailures;
  // Set when the workspace or its storage kept signals from being applied; the account's positions
  // are then not saved.
  bool retry = false;
};

std::string labelled(const std::string& label, const std::string& text) { return label + ": " + text; }

// The next raising of the workspace change signal, or the limit.
asio::awaitable<bool> next_workspace_change(app::WakeSignal& signal, std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  const auto waiter = signal.subscribe();
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  // Whichever of signal and timer ends first cancels the other; index 0 is the signal, index 1 the
  // limit.
  const auto outcome = co_await (waiter->wait() || timer.async_wait(asio::use_awaitable));
  co_return outcome.index() == 0;
}

ImportedAccount import_account(storage::Storage& storage, const MailScanResult& scan) {
  ImportedAccount imported;
  std::vector<records::MailAttachment> documents;
  documents.reserve(scan.documents.size());
  for (const auto& document : scan.documents) documents.push_back({document.fileName, document.mediaType, document.bytes});
  imported.documents = vault::import_attachments_not_in_vault(storage, documents, intake::import_document_into_workspace);
  if (scan.signals.empty()) return imported;
  auto read = storage.read_workspace();
  auto guard = storage.lock_workspace_connection();
  // The documents have been through the import by now, so the problem is noted beside their
  // results instead of replacing them, and `retry` makes the messages come again.
  if (!read || !guard) {
    imported.signalFailures.push_back(!read ? read.error() : guard.error());
    imported.retry = true;
    return imported;
  }
  const auto settings = workspace::load_workspace_state(guard->connection(), read->root());
  if (!settings) {
    imported.signalFailures.push_back(settings.error());
    imported.retry = true;
    return imported;
  }
  for (const auto& keyed : scan.signals) {
    auto outcomes = mail_signals::apply_mail_signals(guard->connection(), *settings, keyed.signal);
    if (!outcomes) {
      imported.signalFailures.push_back(outcomes.error().message);
      // Only a storage failure asks for another run. Other failures are just reported, and the
      // remaining signals are still applied either way.
      if (outcomes.error().kind == mail_signals::SignalFailure::Kind::storage) imported.retry = true;
      continue;
    }
    std::vector<records::SignalledDocument> documents;
    for (auto& outcome : *outcomes) {
      // Copied here because the next line moves the outcome away.
      documents.push_back(outcome.document);
      imported.signalled.push_back(std::move(outcome));
    }
    imported.signalsByMessage.emplace_back(keyed.messageKey, std::move(documents));
  }
  return imported;
}

records::DocumentOutcome outcome_of(const records::DocumentImport& result) {
  if (result) return records::DocumentOutcome::imported;
  switch (result.error().kind) {
    case records::ImportFailureKind::Duplicate: return records::DocumentOutcome::duplicate;
    case records::ImportFailureKind::Refused: return records::DocumentOutcome::rejected;
    default: return records::DocumentOutcome::failed;
  }
}

// Applies the committed outcomes to the store as it is now; any account
// gone or no longer receiving stops the whole commit.
Status store_mail_import_results(const std::vector<const AccountOutcome*>& outcomes,
                                 mail_accounts::MailAccountLock& lock) {
  // With nothing to commit the store is left alone, and the last check times stay as they were.
  if (outcomes.empty()) return {};
  auto store = TRY(lock.load());
  for (const auto* outcome : outcomes) {
    const auto found = std::find_if(store.accounts.begin(), store.accounts.end(),
                                    [&](const StoredMailAccount& a) { return a.id == outcome->accountId; });
    // This returns before the save, so no account's position changes although the workspace has
    // the documents; the next run reads the same messages again.
    if (found == store.accounts.end()) return fail(i18n::translate("core-mail.accountRemovedDuringCheck"));
    if (!found->incoming) return fail(i18n::translate("core-mail.receivingDisabled"));
    auto& incoming = *found->incoming;
    // Replaced as a whole, so links of folders the scan did not return are gone. The IMAP cursors
    // below are merged one by one.
    if (outcome->graph) incoming.microsoftDeltaLinks = outcome->graph->deltaLinks;
    for (const auto& [folder, cursor] : outcome->cursors) {
      if (std::find(incoming.folders.begin(), incoming.folders.end(), folder) == incoming.folders.end()) continue;
      const auto stored = incoming.cursors.find(folder);
      // Under the same UIDVALIDITY a position only moves forward: {7, 120} stays when the run
      // answers {7, 100}. Under another one the UIDs cannot be compared, so {8, 5} replaces it.
      if (stored == incoming.cursors.end() || stored->second.uidValidity != cursor.uidValidity ||
          stored->second.lastUid < cursor.lastUid)
        incoming.cursors[folder] = cursor;
    }
    const auto remember = [&](const std::string& id) {
      if (std::find(incoming.providerSourceIds.begin(), incoming.providerSourceIds.end(), id) ==
          incoming.providerSourceIds.end())
        incoming.providerSourceIds.push_back(id);
    };
    for (const auto& document : outcome->scan.documents)
      if (document.sourceId) remember(*document.sourceId);
    for (const auto& id : outcome->scan.newSourceIds) remember(id);
    // Has to follow the remembering above, so that ids added just now go too once their message is
    // handled: "imap:INBOX:7:42/" removes "imap:INBOX:7:42/1". In the other order they would stay
    // in the list.
    std::erase_if(incoming.providerSourceIds, [&](const std::string& id) {
      return std::any_of(outcome->scan.handledPrefixes.begin(), outcome->scan.handledPrefixes.end(),
                         [&](const std::string& prefix) { return id.starts_with(prefix); });
    });
    // Also the reference of a zero-day look-back, so an account left out of the commit keeps its
    // earlier start.
    incoming.lastCheckedAt = outbox::utc_now_text();
  }
  TRY(lock.save(store));
  for (const auto* outcome : outcomes) {
    const auto found = std::find_if(store.accounts.begin(), store.accounts.end(),
                                    [&](const StoredMailAccount& a) { return a.id == outcome->accountId; });
    // Done only after a successful save, so the list in memory does not get ahead of the stored
    // links. The first loop made sure that `found` exists.
    if (outcome->graph && found->oauthCredentialId) keep_graph_folder_list(*found->oauthCredentialId, outcome->graph->keep);
  }
  return {};
}

// A Microsoft 365 account read through Graph with its stored sign-in.
Result<GraphScan> scan_microsoft_account(const StoredMailAccount& account, const std::vector<std::string>& own,
                                         bool manual, MailScanResult& result, mail_accounts::MailAccountLock& lock) {
  if (!account.oauthCredentialId)
    return fail(i18n::translate("core-mail.credentialMissing", {{"provider", "Microsoft"}}));
  if (!lock.http()) return fail(i18n::translate("core-mail.oauthUnconfigured", {{"provider", "Microsoft"}}));
  auto client = mail_graph::new_graph_client(TRY(mail_graph::open_mail_token(*account.oauthCredentialId, *lock.http())));
  return list_graph_messages(kept_graph_folder_list(*account.oauthCredentialId), client, own, *account.incoming, manual,
                             result);
}

}  // namespace

// Draws on all accounts, receiving or not, and answers trimmed addresses with ASCII letters in
// lower case. A login name without @ is left out; doubles can occur.
std::vector<std::string> own_mail_addresses(const mail_accounts::MailAccountStore& store) {
  std::vector<std::string> own;
  const auto add = [&](std::string_view text) {
    std::string address(tax::trim_white_space(text));
    for (char& c : address)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (address.find('@') != std::string::npos) own.push_back(std::move(address));
  };
  for (const auto& account : store.accounts) {
    add(account.username);
    if (account.outgoing) add(account.outgoing->fromEmail);
  }
  return own;
}

asio::awaitable<Result<MailImportReport>> scan_mail_import(const app::Call& call, mail_accounts::MailAccountLock& lock,
                                                           storage::Storage& storage, bool manual) {
  // A sync under way may bring what another device imported already: with
  // a synced vault the run waits for the sync to end, at most two minutes.
  const auto synced = co_await app::run_blocking(call, [&]() -> Result<bool> { return vault::sync_configured(storage); });
  // A failed check counts as not synced. Signal or time-out, the run goes on, so the answer is
  // dropped. The wait comes before the mailbox lock, which is thus not held for its length.
  if (synced && *synced) (void)co_await app::on_own_strand(next_workspace_change(storage.workspace_changed(), kSyncWait));
  storage.workspace_changed().fire();
  // Held until the coroutine ends, so that scan, import and save are one unit for others who take
  // this lock.
  auto hold = co_await lock.mailbox_lock().lock();
  auto loaded = lock.load();
  if (!loaded) co_return fail(loaded.error());
  // Must stay unchanged from here on: `receiving` keeps pointers to its accounts.
  const mail_accounts::MailAccountStore store = std::move(*loaded);
  const auto own = own_mail_addresses(store);
  std::vector<const StoredMailAccount*> receiving;
  for (const auto& account : store.accounts)
    if (account.incoming) receiving.push_back(&account);
  if (receiving.empty()) co_return fail(i18n::translate("core-mail.noReceivingAccount"));

  std::vector<AccountOutcome> outcomes;
  for (const auto* account : receiving) {
    AccountOutcome outcome{.accountId = account->id, .label = account->label};
    if (account->provider == mail_accounts::MailProvider::microsoft) {
      // Captures locals by reference, which works because the coroutine waits for the result
      // before `outcome` is moved.
      const auto scan = [&] { return scan_microsoft_account(*account, own, manual, outcome.scan, lock); };
      auto graph = co_await app::run_blocking(call, scan);
      if (graph) {
        outcome.graph = std::move(*graph);
      } else {
        outcome.failure = graph.error();
      }
    } else {
      const auto scan = [&] { return scan_imap_account(*account, own, outcome.scan, lock.imap_options()); };
      auto cursors = co_await app::run_blocking(call, scan);
      if (cursors) {
        outcome.cursors = std::move(*cursors);
      } else {
        outcome.failure = cursors.error();
      }
    }
    outcomes.push_back(std::move(outcome));
  }

  const std::string checked_at = mail_signals::utc_seconds_text(
      std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
  MailImportReport report;
  std::vector<records::AccountCheck> checks;
  std::vector<records::LoggedMail> mails;
  // Points into `outcomes`, which must not grow or shrink from here on.
  std::vector<const AccountOutcome*> committed;
  for (auto& outcome : outcomes) {
    std::optional<ImportedAccount> imported;
    if (!outcome.failure) {
      const auto work = [&]() -> Result<ImportedAccount> { return import_account(storage, outcome.scan); };
      auto done = co_await app::run_blocking(call, work);
      if (done) {
        imported = std::move(*done);
      } else {
        outcome.failure = done.error();
      }
    }
    if (outcome.failure) {
      // Nothing of the account is kept; its check names why, so the log
      // shows which account is stuck.
      report.errors.push_back(labelled(outcome.label, *outcome.failure));
      // The account is not committed either: its positions and last check time stay, and the next
      // run starts from the same place.
      checks.push_back({.accountId = outcome.accountId, .checkedAt = checked_at, .error = outcome.failure});
      continue;
    }
    std::vector<std::string> texts = outcome.scan.notes;
    // Turns false when a failure calls for another try; the account's positions are then not
    // saved.
    bool keep = true;
    std::uint64_t imported_count = 0, duplicate_count = 0;
    std::vector<records::LoggedDocument> logged;
    for (std::size_t i = 0; i < imported->documents.size(); ++i) {
      const auto& result = imported->documents[i];
      const auto& document = outcome.scan.documents[i];
      records::LoggedDocument entry{.fileName = document.fileName, .outcome = outcome_of(result)};
      if (result) {
        entry.receiptId = result->id;
        report.receipts.push_back(*result);
        ++imported_count;
      } else if (result.error().kind == records::ImportFailureKind::Duplicate) {
        report.duplicates.push_back(labelled(outcome.label, result.error().message));
        ++duplicate_count;
      } else {
        texts.push_back(result.error().message);
        // A refused document is reported and the position still moves on, while a failed one holds
        // the whole account back. With one document imported, one duplicate and one failed, the
        // check counts 1 and 1, and the account's messages come again in the next run.
        if (result.error().kind == records::ImportFailureKind::Failed) keep = false;
      }
      logged.push_back(std::move(entry));
    }
    for (const auto& signalled : imported->signalled) {
      if (signalled.document.bounced) report.bounced.push_back(signalled.document);
      if (signalled.document.decision) report.decided.push_back(signalled.document);
      if (signalled.changed) ++report.updatedDocuments;
    }
    for (const auto& failure : imported->signalFailures) texts.push_back(failure);
    if (imported->retry) keep = false;
    for (const auto& entry : outcome.scan.logEntries) {
      // The account id in front keeps equal message keys of two accounts apart, and a message read
      // again gets the same id.
      records::LoggedMail mail{.id = outcome.accountId + "/" + entry.key, .accountId = outcome.accountId,
                               .checkedAt = checked_at, .receivedAt = entry.receivedAt, .from = entry.from,
                               .subject = entry.subject};
      const std::string prefix = entry.key + "/";
      for (std::size_t i = 0; i < logged.size(); ++i) {
        const auto& id = outcome.scan.documents[i].sourceId;
        // A document belongs to the mail whose key begins its source id; without a source id it
        // appears under no mail. Equal entries are listed once.
        if (id && id->starts_with(prefix) && std::find(mail.documents.begin(), mail.documents.end(), logged[i]) == mail.documents.end())
          mail.documents.push_back(logged[i]);
      }
      for (const auto& [key, documents] : imported->signalsByMessage)
        if (key == entry.key) mail.signals.insert(mail.signals.end(), documents.begin(), documents.end());
      mails.push_back(std::move(mail));
    }
    records::AccountCheck check{.accountId = outcome.accountId, .checkedAt = checked_at,
                                .messagesScanned = outcome.scan.messagesScanned, .imported = imported_count,
                                .duplicates = duplicate_count, .ignoredItems = outcome.scan.ignoredItems};
    if (!texts.empty()) {
      std::string joined;
      for (const auto& text : texts) {
        // The check gets one joined text without the label, the report a labelled entry for each
        // text.
        joined += (joined.empty() ? "" : " ") + text;
        report.errors.push_back(labelled(outcome.label, text));
      }
      check.error = joined;
    }
    checks.push_back(std::move(check));
    // Counted even when the positions are held back, so messages that come again are counted again
    // in the next run.
    report.messagesScanned += outcome.scan.messagesScanned;
    report.ignoredItems += outcome.scan.ignoredItems;
    if (keep) committed.push_back(&outcome);
  }

  // A failure here becomes one more error in the report, so the log below is still written.
  if (auto stored = store_mail_import_results(committed, lock); !stored) report.errors.push_back(stored.error());
  const auto append = [&]() -> Status {
    auto guard = TRY(storage.lock_workspace_connection());
    // Moves both lists out, so this may run only once.
    return mail_log::append_mail_import_log(guard.connection(), std::move(checks), std::move(mails));
  };
  if (auto logged = co_await app::run_blocking(call, append); !logged)
    report.errors.push_back(i18n::translate("core-mail.logUnsaved", {{"error", logged.error()}}));
  // Read after the save, so the report shows the new state. If it cannot be read, the run answers
  // a failure although the imports stand.
  auto status = mail_accounts::load_mail_accounts_status(lock);
  if (!status) co_return fail(status.error());
  report.status = std::move(*status);
  co_return report;
}

}  // namespace moraven::mail_import
