/*
 * Reads the selected folders of one mailbox over a single IMAP session and answers how far each
 * was read. A folder is searched from its stored UID or, without one, by date; the UIDs found are
 * walked in ascending order, sizes and dates first, then the bodies. The cursor moves only past
 * UIDs that are dealt with, so a walk cut short by a run limit goes on from there in a later run.
 * All folders add to one scan result, so its counters limit them together.
 */
#include "mail_import/imap_scan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <cstdio>
#include <set>
#include <span>

#include "i18n/translate.hpp"
#include "imap/folder_names.hpp"
#include "imap/response.hpp"
#include "outbox/events.hpp"

namespace moraven::mail_import {

namespace {

using namespace std::chrono_literals;
using imap::CommandFault;
using imap::Item;
using Clock = std::chrono::system_clock;

// 60 MiB (60 * 1024 * 1024), checked against the announced size before a fetch and against the
// real length after it.
constexpr std::uint64_t kMaxMessageBytes = 62'914'560;
constexpr std::size_t kSizeBatch = 100;
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string tr(std::string_view key) { return i18n::translate(key); }

// Takes only an atom that is a number from end to end: "42" gives 42, while "42a", an empty text
// or 4294967296, one past the 32-bit range, give none.
std::optional<std::uint32_t> number(const Item& item) {
  std::uint32_t value = 0;
  const auto& t = item.text;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (item.kind != Item::Kind::atom || error != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return value;
}

// The value after `name` in a FETCH list.
const Item* fetch_value(const std::vector<Item>& list, std::string_view name) {
  // The list is flat name and value pairs, so the step of two keeps a value that reads like a name
  // from being taken for one.
  for (std::size_t i = 0; i + 1 < list.size(); i += 2)
    if (list[i].is(name)) return &list[i + 1];
  return nullptr;
}

// The data lists of the "n FETCH (...)" answers.
std::vector<const std::vector<Item>*> fetch_lists(const imap::CommandAnswer& answer) {
  // The pointers lead into `answer`, which has to outlive the returned list.
  std::vector<const std::vector<Item>*> lists;
  for (const auto& items : answer.untagged)
    if (items.size() == 3 && items[1].is("FETCH") && items[2].kind == Item::Kind::list) lists.push_back(&items[2].items);
  return lists;
}

struct SizeEntry {
  std::uint64_t size = 0;
  std::optional<std::int64_t> internalDate;
};

// Asks about all given UIDs in one command; there must be at least one, as an empty set is no
// valid command. A UID the server leaves out is missing from the map, not an error.
Result<std::map<std::uint32_t, SizeEntry>> fetch_imap_sizes(imap::ImapSession& session,
                                                            std::span<const std::uint32_t> uids) {
  std::string set;
  for (const auto uid : uids) set += (set.empty() ? "" : ",") + std::to_string(uid);
  const auto& o = session.options();
  const auto answer = session.command("UID FETCH " + set + " (UID RFC822.SIZE INTERNALDATE)", {o.limit(30s), o.limit(30s)});
  if (!answer) {
    switch (answer.error()) {
      case CommandFault::acceptTimeout: return fail(tr("core-mail.mailboxTimeout"));
      case CommandFault::incomplete: return fail(tr("core-mail.sizesIncomplete"));
      default: return fail(tr("core-mail.sizesUnreadable"));
    }
  }
  std::map<std::uint32_t, SizeEntry> sizes;
  for (const auto* list : fetch_lists(*answer)) {
    const Item* uid = fetch_value(*list, "UID");
    const Item* size = fetch_value(*list, "RFC822.SIZE");
    if (!uid || !size || !number(*uid) || !number(*size)) continue;
    SizeEntry entry{.size = *number(*size)};
    if (const Item* date = fetch_value(*list, "INTERNALDATE")) entry.internalDate = parse_internal_date(date->text);
    sizes[*number(*uid)] = entry;
  }
  return sizes;
}

// The calendar date of the moment in local time, one day earlier.
std::chrono::year_month_day search_date(Clock::time_point start) {
  // SINCE compares dates without time or zone, so a day of slack keeps messages near the boundary
  // from being missed: 5 May 10:00 local time asks from 4 May. A first visit then drops the
  // surplus by the exact INTERNALDATE.
  const std::time_t t = Clock::to_time_t(start - 24h);
  std::tm local{};
  localtime_r(&t, &local);
  return std::chrono::year_month_day(std::chrono::year(local.tm_year + 1900),
                                     std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                     std::chrono::day(static_cast<unsigned>(local.tm_mday)));
}

// The UID a remembered source id names ("imap:F:V:UID/..."), if any.
std::optional<std::uint32_t> uid_of_known_key(std::string_view id, std::string_view prefix) {
  // With the prefix "imap:INBOX:7:" the id "imap:INBOX:7:42/1" gives 42. Ids from another folder
  // or UIDVALIDITY do not match, as their UIDs mean nothing here.
  if (!id.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = id.substr(prefix.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::uint32_t uid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + slash, uid);
  if (error != std::errc{} || end != rest.data() + slash || slash == 0) return std::nullopt;
  return uid;
}

class FolderScan {
 public:
  FolderScan(imap::ImapSession& session, const mail_accounts::StoredMailAccount& account,
             const std::vector<std::string>& own, MailScanResult& result)
      : session_(session), incoming_(*account.incoming), own_(own), result_(result) {}

  // The folder's new cursor; none when it is passed over; a failure of the account.
  Result<std::optional<records::MailboxCursor>> scan(const std::string& folder);

 private:
  imap::ImapSession& session_;
  const mail_accounts::StoredIncoming& incoming_;
  const std::vector<std::string>& own_;
  MailScanResult& result_;
};

bool walk_stops(const MailScanResult& r) {
  return r.messagesScanned > kMaxRunMessages - 1 || r.documents.size() > kMaxRunDocuments - 1 || r.bytes >= kMaxRunBytes;
}

Result<std::optional<records::MailboxCursor>> FolderScan::scan(const std::string& folder) {
  const auto& o = session_.options();
  const auto stored = incoming_.cursors.find(folder);
  const bool has_stored = stored != incoming_.cursors.end();
  // A folder with a stored position can wait for a later run. One without goes on even at the
  // limits, so that it gets a starting cursor.
  if (has_stored && walk_stops(result_)) return std::optional<records::MailboxCursor>{};

  const auto name = imap::quoted_string(folder);
  if (!name) return fail(tr("core-mail.selectedFolderUnopenable"));
  const auto examined = session_.command("EXAMINE " + *name, {o.limit(30s), o.limit(30s)});
  if (!examined) {
    if (examined.error() == CommandFault::acceptTimeout) return fail(tr("core-mail.folderTimeout"));
    // A refusal concerns this folder alone, so it becomes a note and the others are still read;
    // other failures end the account's scan.
    if (examined.error() == CommandFault::refused) {
      result_.notes.push_back(
          i18n::translate("core-mail.folderUnopenable", {{"folder", imap::decode_imap_folder_name(folder)}}));
      return std::optional<records::MailboxCursor>{};
    }
    return fail(tr("core-mail.selectedFolderUnopenable"));
  }
  std::optional<std::uint32_t> validity;
  std::optional<std::uint32_t> next;
  const auto look = [&](std::string_view line) {
    if (!validity) validity = imap::response_code_number(line, "UIDVALIDITY");
    if (!next) next = imap::response_code_number(line, "UIDNEXT");
  };
  for (const auto& items : examined->untagged) {
    std::string line;
    for (const auto& item : items) line += item.text + " ";
    look(line);
  }
  look(examined->status);
  if (!validity) return fail(tr("core-mail.noStableIds"));

  // A changed UIDVALIDITY voids the stored UID: with {7, 120} stored and 8 announced, previous is
  // 0 and the folder is read by date like a new one.
  const std::uint32_t previous = has_stored && stored->second.uidValidity == *validity ? stored->second.lastUid : 0;
  const bool first_visit = previous == 0;
  const auto now = Clock::now();
  const auto window = lookback_start(incoming_.lookbackDays, lookback_reference(incoming_), now);
  const std::int64_t window_seconds = std::chrono::duration_cast<std::chrono::seconds>(window.time_since_epoch()).count();
  const std::string prefix = fmt::format("imap:{}:{}:", folder, *validity);

  const auto searched = session_.command(
      "UID SEARCH " + imap_search_criteria(previous, incoming_.unreadOnly, search_date(window)), {o.limit(30s), o.limit(30s)});
  if (!searched) return fail(tr(searched.error() == CommandFault::acceptTimeout ? "core-mail.searchTimeout" : "core-mail.searchFailed"));
  std::set<std::uint32_t> found;
  for (const auto& items : searched->untagged) {
    if (items.empty() || !items[0].is("SEARCH")) continue;
    // "UID 121:*" also returns the highest existing message when its UID is below 121, so the
    // comparison keeps it from being read again.
    for (std::size_t i = 1; i < items.size(); ++i)
      if (const auto uid = number(items[i]); uid && *uid > previous) found.insert(*uid);
  }
  // Remembered messages above the position join in even if the search omits them, for example when
  // only unread ones are asked for and they have been read since.
  for (const auto& id : incoming_.providerSourceIds)
    if (const auto uid = uid_of_known_key(id, prefix); uid && *uid > previous) found.insert(*uid);
  std::vector<std::uint32_t> candidates(found.begin(), found.end());

  const auto cursor = [&](std::uint32_t last) { return std::optional(records::MailboxCursor{*validity, last}); };
  // On a first visit with nothing to read, the cursor goes right before UIDNEXT: 501 gives 500,
  // and the next run searches from 501. Without UIDNEXT it is 0, and the next visit is a first one
  // again.
  if (candidates.empty()) return cursor(first_visit ? (next && *next > 0 ? *next - 1 : 0) : previous);
  std::uint32_t last = first_visit ? candidates.front() - 1 : previous;
  if (!first_visit && walk_stops(result_)) return cursor(last);

  // Only a date that was read can make a message older; a missing entry or date answers false.
  const auto older = [&](const std::map<std::uint32_t, SizeEntry>& sizes, std::uint32_t uid) {
    const auto entry = sizes.find(uid);
    return entry != sizes.end() && entry->second.internalDate && *entry->second.internalDate < window_seconds;
  };
  auto sizes = TRY(fetch_imap_sizes(session_, std::span(candidates).first(std::min(kSizeBatch, candidates.size()))));
  if (first_visit) {
    // Passes over whole batches older than the look-back without opening a message. With 250
    // candidates and the first 100 too old, last becomes the 100th UID and the next 100 are asked
    // about. A younger or undated message ends this.
    while (candidates.size() > kSizeBatch &&
           std::all_of(candidates.begin(), candidates.begin() + kSizeBatch, [&](std::uint32_t uid) { return older(sizes, uid); })) {
      last = candidates[kSizeBatch - 1];
      candidates.erase(candidates.begin(), candidates.begin() + kSizeBatch);
      sizes = TRY(fetch_imap_sizes(session_, std::span(candidates).first(std::min(kSizeBatch, candidates.size()))));
    }
    // Earlier folders used up the limits. The cursor still passes the leading older messages,
    // because a later visit from a stored UID no longer checks dates.
    if (walk_stops(result_)) {
      for (const auto uid : candidates) {
        if (!older(sizes, uid)) break;
        last = uid;
      }
      return cursor(last);
    }
  }
  const std::size_t room = static_cast<std::size_t>(kMaxRunMessages - std::min(result_.messagesScanned, kMaxRunMessages));
  if (candidates.size() > room) candidates.resize(room);

  for (const auto uid : candidates) {
    if (walk_stops(result_)) break;
    const std::string key = prefix + std::to_string(uid);
    const auto entry = sizes.find(uid);
    if (entry == sizes.end() || (first_visit && older(sizes, uid))) {
      last = uid;
      continue;
    }
    const std::uint64_t size = entry->second.size;
    // Never fetched, but marked handled and passed by the cursor, so it does not come back in
    // later runs.
    if (size > kMaxMessageBytes) {
      ++result_.messagesScanned;
      ++result_.ignoredItems;
      result_.handledPrefixes.push_back(key + "/");
      last = uid;
      continue;
    }
    // Checked before the fetch; last still lies before this UID, so a later run starts with it.
    if (result_.bytes + size > kMaxRunBytes) break;
    result_.bytes += size;
    ++result_.messagesScanned;
    // 30 seconds plus one for each full 256 KiB: 60 MiB asks for 30 + 240 = 270 seconds.
    const auto limit = o.limit(std::chrono::seconds(30 + size / 262'144));
    // PEEK leaves the message unread on the server. The answer is named BODY[] without PEEK, hence
    // the name looked up below.
    const auto fetched = session_.command(fmt::format("UID FETCH {} (UID BODY.PEEK[])", uid), {limit, limit});
    if (!fetched) {
      if (fetched.error() == CommandFault::acceptTimeout) return fail(tr("core-mail.messageTimeout"));
      if (fetched.error() == CommandFault::incomplete) return fail(tr("core-mail.messageIncomplete"));
      return fail(tr("core-mail.messageUnreadable"));
    }
    const Item* body = nullptr;
    for (const auto* list : fetch_lists(*fetched)) {
      const Item* got = fetch_value(*list, "UID");
      // A server may slip in FETCH data about other messages, so the answer is matched by UID.
      if (!got || number(*got) != uid) continue;
      body = fetch_value(*list, "BODY[]");
      break;
    }
    // An unusable body counts as ignored and the cursor still passes it; otherwise one such
    // message would hold up the folder.
    if (!body || body->kind != Item::Kind::string || body->text.size() > kMaxMessageBytes) {
      ++result_.ignoredItems;
    } else if (!add_fetched_message(result_, body->text, key, own_)) {
      // last is not moved, so a later run fetches this message again.
      break;
    }
    // The slash ends the UID, so the prefix for 42 does not match ids of 420.
    result_.handledPrefixes.push_back(key + "/");
    last = uid;
  }
  return cursor(last);
}

}  // namespace

std::optional<Clock::time_point> rfc3339_moment(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto millis = outbox::parse_rfc3339_millis(*text);
  if (!millis) return std::nullopt;
  return Clock::time_point(std::chrono::milliseconds(*millis));
}

std::optional<Clock::time_point> lookback_reference(const mail_accounts::StoredIncoming& incoming) {
  // The connection time stands in only when there is no last check; an unreadable last check gives
  // none.
  return rfc3339_moment(incoming.lastCheckedAt ? incoming.lastCheckedAt : incoming.connectedAt);
}

Clock::time_point lookback_start(std::uint16_t lookback_days, std::optional<Clock::time_point> reference,
                                 Clock::time_point now) {
  // Zero days count from the reference with an hour of overlap. Without a reference the line below
  // gives `now` itself.
  if (reference && lookback_days == 0) return *reference - 3600s;
  return now - std::chrono::seconds(static_cast<std::int64_t>(lookback_days) * 86'400);
}

std::string imap_search_criteria(std::uint32_t last_uid, bool unread_only, std::chrono::year_month_day since) {
  std::string criteria;
  // 0 stands for no position, as IMAP never assigns that UID. Adding one to UINT32_MAX would wrap
  // to 0, hence the cap.
  if (last_uid > 0) {
    criteria = fmt::format("UID {}:*", last_uid == UINT32_MAX ? last_uid : last_uid + 1);
  } else {
    criteria = fmt::format("SINCE {}-{}-{:04}", static_cast<unsigned>(since.day()),
                           kMonths[static_cast<unsigned>(since.month()) - 1], static_cast<int>(since.year()));
  }
  if (unread_only) criteria += " UNSEEN";
  return criteria;
}

std::optional<std::int64_t> parse_internal_date(std::string_view text) {
  // dd-Mon-yyyy hh:mm:ss +zzzz, the day possibly with a leading space.
  const std::string t(text);
  unsigned day = 0, year = 0, hour = 0, minute = 0, second = 0;
  char month[4] = {};
  char sign = 0;
  unsigned zone = 0;
  // All eight fields must be read. %u skips the leading space of a one-digit day, and %3s leaves
  // room for the closing zero in month[4].
  if (std::sscanf(t.c_str(), "%u-%3s-%u %u:%u:%u %c%4u", &day, month, &year, &hour, &minute, &second, &sign, &zone) != 8)
    return std::nullopt;
  const auto found = std::find(kMonths.begin(), kMonths.end(), std::string_view(month));
  if (found == kMonths.end() || (sign != '+' && sign != '-')) return std::nullopt;
  const std::chrono::year_month_day date(std::chrono::year(static_cast<int>(year)),
                                         std::chrono::month(static_cast<unsigned>(found - kMonths.begin() + 1)),
                                         std::chrono::day(day));
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  // The zone is read as one decimal number: 0530 becomes 530, which gives 5 * 3600 + 30 * 60 =
  // 19800 seconds.
  const std::int64_t offset = (zone / 100) * 3600 + (zone % 100) * 60;
  const std::int64_t local = std::chrono::sys_days(date).time_since_epoch().count() * 86'400 + hour * 3600 + minute * 60 + second;
  return sign == '+' ? local - offset : local + offset;
}

// The account must have `incoming` set. The first failure returns at once and drops the cursors
// gathered so far, while `result` may already hold messages of earlier folders; it is to be used
// only on success.
Result<Cursors> scan_imap_account(const mail_accounts::StoredMailAccount& account,
                                  const std::vector<std::string>& own_addresses, MailScanResult& result,
                                  const imap::ImapOptions& options) {
  const auto& incoming = *account.incoming;
  imap::ImapLogin login{.host = incoming.host, .port = incoming.port, .username = account.username,
                        .password = account.sharedPassword};
  TRY(imap::check_imap_settings(login));
  const auto folders = TRY(imap::normalize_selected_folders(incoming.folders));
  auto session = TRY(imap::ImapSession::open(login, options));
  Cursors cursors;
  FolderScan scan(*session, account, own_addresses, result);
  for (const auto& folder : folders) {
    // No cursor means the folder was passed over; leaving it out keeps its stored position.
    if (auto cursor = TRY(scan.scan(folder))) cursors[folder] = *cursor;
  }
  session->logout();
  return cursors;
}

}  // namespace moraven::mail_import
