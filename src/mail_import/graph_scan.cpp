/*
 * Scans the folders of one Microsoft account and keeps, for each, the link at which the next run
 * continues. list_graph_messages settles the folder list, then GraphFolderScan pages through each
 * folder and hands every message that passes the filters to fetch_graph_attachments. Position is
 * kept at two levels: a link per folder, and done or failed markers per message for pages that
 * must be read again. Links are changed in a copy returned only on success, while documents, notes
 * and markers go straight into the result and outlast a failure.
 */
#include "mail_import/graph_scan.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "diagnostics/paging.hpp"
#include "i18n/translate.hpp"
#include "imap/folder_names.hpp"
#include "mail_import/graph_message.hpp"
#include "mail_import/imap_scan.hpp"
#include "mail_message/mailbox.hpp"

namespace moraven::mail_import {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using mail_graph::GraphClient;
using mail_graph::GraphMessage;

constexpr std::string_view kGraph = "Microsoft Graph";
// Bounds one folder's reading in one run; the next link is kept, so a larger folder continues in
// the following run.
constexpr std::size_t kMaxFolderPages = 1000;
// The folders a whole-mailbox import leaves out.
constexpr std::string_view kLeftOut[] = {"junkemail", "sentitems", "drafts", "deleteditems", "outbox"};

// Folder lists by credential id, shared by all scans in the process and gone when it ends. Hold
// the mutex for any access to lists.
struct KeptLists {
  std::mutex mutex;
  std::map<std::string, GraphFolderList> lists;
};

KeptLists& kept_lists() {
  static KeptLists kept;
  return kept;
}

// Name and value both go through the encoder, since the filter contains spaces and colons and the
// parameter names a dollar sign.
std::string form_pair(std::string_view name, std::string_view value) {
  return mail_graph::graph_path_segment(name) + "=" + mail_graph::graph_path_segment(value);
}

std::optional<std::string> address_of(const std::optional<mail_graph::GraphSender>& sender) {
  if (!sender) return std::nullopt;
  return sender->emailAddress.address;
}

// Where the reading of each folder stands, and what one account's scan found.
class GraphFolderScan {
 public:
  GraphFolderScan(GraphClient& client, const std::vector<std::string>& own, const mail_accounts::StoredIncoming& incoming,
                  MailScanResult& result, Clock::time_point now)
      : client_(client), own_(own), incoming_(incoming), result_(result), now_(now),
        settings_{own, incoming.providerSourceIds} {}

  // Reads one folder from its start; a failure ends the account's scan.
  Status read(const std::string& folder, std::optional<Clock::time_point> new_folder_start,
              std::map<std::string, std::string>& links);

 private:
  // stop ends the current folder at the current page; the scan still goes on to the other folders.
  enum class Handled { next, stop };
  Result<Handled> handle(const GraphMessage& message, std::vector<std::string>& page_handled);
  [[nodiscard]] Clock::time_point lookback() const {
    return lookback_start(incoming_.lookbackDays, lookback_reference(incoming_), now_);
  }
  // Start for a folder whose link has expired: an hour before the last check, so that mail
  // arriving around that check is not missed. Messages met twice are caught by their keys. Without
  // a readable check time the full lookback applies.
  [[nodiscard]] Clock::time_point resume() const {
    if (const auto checked = rfc3339_moment(incoming_.lastCheckedAt)) return *checked - 3600s;
    return lookback();
  }
  // True if an earlier run left any trace of the message, be it a document or a failed marker.
  [[nodiscard]] bool knows_prefix(const std::string& prefix) const {
    return std::any_of(incoming_.providerSourceIds.begin(), incoming_.providerSourceIds.end(),
                       [&](const std::string& id) { return id.starts_with(prefix); });
  }

  GraphClient& client_;
  const std::vector<std::string>& own_;
  const mail_accounts::StoredIncoming& incoming_;
  MailScanResult& result_;
  Clock::time_point now_;
  GraphImportSettings settings_;
};

Status GraphFolderScan::read(const std::string& folder, std::optional<Clock::time_point> new_folder_start,
                             std::map<std::string, std::string>& links) {
  const auto stored = links.find(folder);
  std::string address;
  std::optional<std::string> start_link;
  // A stored link wins over any start time, because it already carries the exact position.
  if (stored != links.end()) {
    address = stored->second;
    start_link = stored->second;
  } else if (new_folder_start) {
    // Takes the earlier of the two starts, but nothing from more than an hour before the account
    // was connected. With new_folder_start on day 5, the lookback on day 1 and the connection on
    // day 3 at 10:00, reading begins on day 3 at 09:00.
    auto since = std::min(*new_folder_start, lookback());
    if (const auto connected = rfc3339_moment(incoming_.connectedAt)) since = std::max(since, *connected - 3600s);
    address = TRY(build_graph_message_query(client_, folder, since));
    start_link = address;
  } else {
    // start_link stays empty here, so if the folder turns out to be gone no link is kept for it.
    address = TRY(build_graph_message_query(client_, folder, lookback()));
  }
  if (result_.limits_reached()) {
    // Deferred: a later run reads it from the same moment.
    if (stored == links.end()) links[folder] = address;
    return {};
  }

  diagnostics::PagingState pages{std::string(mail_graph::kMicrosoftProvider), {}};
  TRY(diagnostics::guard_next_page(pages, address));
  std::optional<std::string> keep = start_link;
  bool restarted = false;
  std::size_t read_pages = 0;
  for (;;) {
    // Status 410 is passed along so that it comes back as GraphStatus and can be answered by a
    // restart instead of ending the scan as an error.
    auto read = mail_graph::graph_get<mail_graph::GraphPage<GraphMessage>>(client_, address, "odata.maxpagesize=25", 410);
    ++read_pages;
    if (std::holds_alternative<mail_graph::GraphNotFound>(read)) {
      result_.notes.push_back(i18n::translate("core-mail.microsoftFolderGone"));
      // Goes back to the link the folder started with, dropping any progress made in this run.
      keep = start_link;
      break;
    }
    if (std::holds_alternative<mail_graph::GraphStatus>(read)) {
      // The delta link ran out: the folder is read anew once.
      if (restarted) return fail(mail_graph::graph_api_error(kGraph, 410));
      restarted = true;
      address = TRY(build_graph_message_query(client_, folder, resume()));
      // Forgets the expired link, so that it is not stored again if the new reading brings no link
      // of its own.
      keep.reset();
      continue;
    }
    if (const auto* error = std::get_if<mail_graph::GraphError>(&read)) return fail(error->text);
    auto& page = std::get<0>(read);
    std::vector<std::string> page_handled;
    bool stopped = false;
    for (const auto& message : page.value) {
      if (TRY(handle(message, page_handled)) == Handled::stop) {
        stopped = true;
        break;
      }
    }
    if (stopped) {
      // This page is read again next time; its finished messages are
      // passed over by their done markers.
      keep = address;
      break;
    }
    // Handed on only when the whole page is finished and the kept link lies beyond it. A page that
    // will be read again still depends on its done markers.
    std::move(page_handled.begin(), page_handled.end(), std::back_inserter(result_.handledPrefixes));
    if (page.nextLink) {
      // Stored before the limit check, so a run that ends here continues with the next page.
      keep = *page.nextLink;
      if (result_.limits_reached() || read_pages >= kMaxFolderPages) break;
      TRY(diagnostics::guard_next_page(pages, *page.nextLink));
      address = *page.nextLink;
      continue;
    }
    // The delta link closes the round: asked next time, it returns what has changed since.
    if (page.deltaLink) keep = *page.deltaLink;
    break;
  }
  // Without a link the folder counts as new in the next run and gets its start time worked out
  // again.
  if (keep) links[folder] = *keep;
  else links.erase(folder);
  return {};
}

Result<GraphFolderScan::Handled> GraphFolderScan::handle(const GraphMessage& message,
                                                         std::vector<std::string>& page_handled) {
  const std::string prefix = "microsoft:" + message.id + "/";
  const std::string done = prefix + "done";
  if (settings_.known(done)) {
    page_handled.push_back(prefix);
    return Handled::next;
  }
  // Delta answers also report deleted messages, as entries with nothing left to fetch.
  if (message.removed && !message.removed->is_null()) return Handled::next;
  // A message begun while unread is still finished after someone has opened it, because its prefix
  // is already known.
  if (incoming_.unreadOnly && message.isRead && !knows_prefix(prefix)) return Handled::next;
  const auto from = address_of(message.from);
  if (mail_message::references_own_message(message.internetMessageId, from, own_)) return Handled::next;
  std::vector<std::string> recipients;
  for (const auto* list : {&message.toRecipients, &message.ccRecipients})
    for (const auto& recipient : *list)
      if (recipient.emailAddress.address) recipients.push_back(*recipient.emailAddress.address);
  if (sent_from_own_to_others(from, recipients, own_)) return Handled::next;
  // Comes after the filters, so messages that need no download are passed over even in a full run.
  // Stopping here leaves no marker, and the message is met again with its page.
  if (result_.limits_reached()) return Handled::stop;

  ++result_.messagesScanned;
  // Cleared for each message, as a hint left by an earlier one would make a lasting failure look
  // temporary.
  client_.retry_hint = false;
  const auto fetched = fetch_graph_attachments(client_, message, settings_, result_);
  if (fetched && *fetched == MessageFetch::notDone) return Handled::stop;
  if (!fetched) {
    // A temporary failure leaves no marker, so it does not count towards giving the message up.
    if (client_.retry_hint) {
      result_.notes.push_back(fetched.error());
      return Handled::stop;
    }
    // Counts lasting failures across runs by the first marker not yet known: the first failure
    // stores "failed", the second "failed-again", and both stop the folder so that the message is
    // tried again. In the third run both are known, the loop falls through and the message is
    // marked done. New markers are not visible to known() within the same run.
    for (const std::string& marker : {prefix + "failed", prefix + "failed-again"}) {
      if (settings_.known(marker)) continue;
      result_.newSourceIds.push_back(marker);
      result_.notes.push_back(fetched.error());
      return Handled::stop;
    }
    // The third lasting failure: the message is given up.
    ++result_.ignoredItems;
    const auto sender = graph_sender_text(message);
    result_.notes.push_back(
        sender ? i18n::translate("core-mail.microsoftMessageSkipped", {{"sender", *sender}, {"error", fetched.error()}})
               : i18n::translate("core-mail.microsoftMessageSkippedUnnamed", {{"error", fetched.error()}}));
  }
  result_.newSourceIds.push_back(done);
  page_handled.push_back(prefix);
  return Handled::next;
}

// The folders of the whole mailbox without the left-out ones.
Result<std::vector<std::string>> whole_mailbox_folders(GraphClient& client) {
  std::set<std::string> excluded;
  for (const auto name : kLeftOut) {
    auto read = mail_graph::graph_get<mail_graph::GraphFolder>(client, "/me/mailFolders/" + std::string(name) + "?$select=id");
    // The well-known names are resolved to ids because the folder walk works with ids. A folder
    // the mailbox does not have is simply not excluded.
    if (auto* folder = std::get_if<0>(&read)) {
      excluded.insert(folder->id);
    } else if (const auto* error = std::get_if<mail_graph::GraphError>(&read)) {
      return fail(error->text);
    }
  }
  std::vector<std::string> folders;
  for (const auto& choice : TRY(mail_graph::walk_graph_folders(client, excluded))) folders.push_back(choice.id);
  return folders;
}

}  // namespace

Result<std::string> build_graph_message_query(const GraphClient& client, const std::string& folder,
                                              Clock::time_point since) {
  // The address is absolute, like the links Graph returns, so both can be stored and followed
  // alike. The time is rounded down to the second and compared inclusively: 10:00:00.7 becomes
  // 10:00:00, and nothing from that second is lost.
  const std::string address =
      client.base + "/me/mailFolders/" + mail_graph::graph_path_segment(folder) + "/messages/delta?" +
      form_pair("changeType", "created") + "&" +
      form_pair("$select", "id,receivedDateTime,isRead,hasAttachments,internetMessageId,from,toRecipients,ccRecipients") +
      "&" +
      form_pair("$filter", "receivedDateTime ge " + mail_signals::utc_seconds_text(std::chrono::floor<std::chrono::seconds>(since)));
  if (!platform::http::parse_url(address)) return fail(i18n::translate("core-mail.microsoftRequestInvalid"));
  return address;
}

Result<GraphScan> list_graph_messages(const std::optional<GraphFolderList>& kept, GraphClient& client,
                                      const std::vector<std::string>& own_addresses,
                                      const mail_accounts::StoredIncoming& incoming, bool manual,
                                      MailScanResult& result) {
  const auto now = Clock::now();
  const bool whole = imap::selects_all_mailboxes(incoming.folders);
  GraphScan scan{.deltaLinks = incoming.microsoftDeltaLinks, .keep = std::nullopt};
  std::vector<std::string> folders;
  std::optional<Clock::time_point> new_folder_start;
  // A kept list serves for a day. An empty one forces a new walk, as does a manual run.
  if (kept && !manual && whole && !kept->folders.empty() && now - kept->workedOutAt < 86'400s) {
    folders = kept->folders;
    scan.keep = kept;
  } else if (whole) {
    // Folders new since the list was last worked out are read from then on.
    if (kept) {
      // The extra hour covers folders created while the list was being worked out. Folders with a
      // stored link ignore this start.
      new_folder_start = kept->workedOutAt - 3600s;
    } else if (const auto checked = rfc3339_moment(incoming.lastCheckedAt); checked && !incoming.microsoftDeltaLinks.empty()) {
      // The kept list is gone, for instance after a restart, but links show that the account was
      // scanned before. That list may have been a day old at the last check, so a check on day 3
      // at 12:00 gives day 2 at 11:00.
      new_folder_start = *checked - 86'400s - 3600s;
    }
    folders = TRY(whole_mailbox_folders(client));
    scan.keep = GraphFolderList{folders, now};
  } else {
    folders = incoming.folders;
  }

  GraphFolderScan reader(client, own_addresses, incoming, result, now);
  // The first failing folder ends the scan, and link changes from the folders before it are
  // discarded with the copy. Their messages will be met again and passed over by their done
  // markers.
  for (const auto& folder : folders) TRY(reader.read(folder, new_folder_start, scan.deltaLinks));

  if (whole) {
    // A folder gone from the whole mailbox is simply gone once the list is
    // worked out again.
    const std::string gone = i18n::translate("core-mail.microsoftFolderGone");
    const auto removed = std::erase(result.notes, gone);
    // Emptying the list makes the next run walk the folders again, while workedOutAt survives as
    // the start for new ones. With folders chosen by name, the note stays for the user.
    if (removed > 0 && scan.keep) scan.keep->folders.clear();
  }
  return scan;
}

std::optional<GraphFolderList> kept_graph_folder_list(const std::string& credential_id) {
  auto& kept = kept_lists();
  std::lock_guard guard(kept.mutex);
  const auto found = kept.lists.find(credential_id);
  if (found == kept.lists.end()) return std::nullopt;
  // Returns a copy made under the lock, so the caller can use it freely while other scans replace
  // the entry.
  return found->second;
}

void keep_graph_folder_list(const std::string& credential_id, std::optional<GraphFolderList> list) {
  auto& kept = kept_lists();
  std::lock_guard guard(kept.mutex);
  // An empty list argument removes the entry, so the next whole-mailbox scan has to work the
  // folders out anew.
  if (list) kept.lists[credential_id] = std::move(*list);
  else kept.lists.erase(credential_id);
}

}  // namespace moraven::mail_import
