/*
 * Files a copy of a sent message over one IMAP session: log in, list the folders, choose the Sent
 * folder, search it for the Message-ID and append if nothing is found. Each step can end the work
 * with its own translated message. file_sent_copy owns the session and logs out whether or not the
 * filing succeeded. The folder name stays in the server's raw form throughout and is decoded only
 * for comparison.
 */
#include "imap/sent_copy.hpp"

#include <algorithm>
#include <array>

#include "i18n/labels.hpp"
#include "i18n/translate.hpp"
#include "imap/folder_names.hpp"

namespace moraven::imap {

namespace {

using namespace std::chrono_literals;

std::string tr(std::string_view key) { return i18n::translate(key); }

// A Message-ID that can stand in a quoted search string as it is.
bool searchable(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    // Printable ASCII without the space, and without the two characters that would need escaping
    // in quotes.
    return c >= 0x21 && c <= 0x7E && c != '\\' && c != '"';
  });
}

// Whether a copy with the Message-ID is in the folder already; none when
// the folder cannot be searched.
Result<bool> already_filed(ImapSession& session, const std::string& folder, std::string_view message_id) {
  const auto& o = session.options();
  const auto fault_text = [](CommandFault fault) {
    return tr(fault == CommandFault::acceptTimeout ? "core-mail.sentFolderTimeout" : "core-mail.sentFolderUnsearchable");
  };
  // EXAMINE opens the folder read-only, so the search changes nothing in it. The quoted name is
  // dereferenced unchecked: the caller must have made sure that the folder name can be quoted.
  const auto examined = session.command("EXAMINE " + *quoted_string(folder), {o.limit(30s), o.limit(30s)});
  if (!examined) return fail(fault_text(examined.error()));
  // A HEADER search matches parts of the value. With the angle brackets, "b@x" does not match a
  // mail whose id is "<ab@x>".
  const auto searched = session.command("UID SEARCH HEADER Message-ID \"<" + std::string(message_id) + ">\"",
                                        {o.limit(30s), o.limit(30s)});
  if (!searched) return fail(fault_text(searched.error()));
  for (const auto& items : searched->untagged)
    if (!items.empty() && items[0].is("SEARCH") && items.size() > 1) return true;
  return false;
}

Status file_in_session(ImapSession& session, std::string_view message, std::string_view message_id) {
  const auto listed = list_folders(session);
  if (!listed) {
    switch (listed.error()) {
      case CommandFault::acceptTimeout: return fail(tr("core-mail.folderListTimeout"));
      case CommandFault::incomplete: return fail(tr("core-mail.foldersIncomplete"));
      default: return fail(tr("core-mail.foldersUnloadable"));
    }
  }
  const auto folder = choose_sent_folder(*listed);
  if (!folder) return fail(tr("core-mail.noSentFolder"));
  // The name goes out quoted as LOGIN quotes, so no character in it can end
  // the command early.
  const auto name = quoted_string(*folder);
  // Must come before the search, because already_filed relies on the name being quotable.
  if (!name) return fail(tr("core-mail.sentCopyNotFiled"));
  // An id that cannot be searched skips the duplicate check, and the mail is filed anyway.
  if (searchable(message_id) && TRY(already_filed(session, *folder, message_id))) return {};
  const auto& o = session.options();
  // One more second for each full 256 KiB: a 10 MiB message gets 30 + 40 = 70 seconds before
  // options.limit is applied.
  const auto limit = o.limit(std::chrono::seconds(30 + message.size() / 262'144));
  const auto appended = session.append(*name, "\\Seen", message, {limit, limit});
  if (!appended)
    return fail(tr(appended.error() == CommandFault::acceptTimeout ? "core-mail.sentFolderTimeout"
                                                                   : "core-mail.sentCopyNotFiled"));
  return {};
}

}  // namespace

std::optional<std::string> choose_sent_folder(const std::vector<ListedFolder>& folders) {
  // The attribute is looked for in all folders first, so a marked folder wins over one named
  // "Sent" that is listed earlier.
  for (const auto& folder : folders)
    if (has_folder_attribute("\\Sent", folder.attributes)) return folder.name;
  constexpr std::array<std::string_view, 7> names = {"sent",     "sent items",        "sent messages",
                                                     "sent mail", "gesendet",         "gesendete objekte",
                                                     "gesendete elemente"};
  for (const auto& folder : folders) {
    std::string shown = i18n::lower_case(decode_imap_folder_name(folder.name));
    // Keeps the part after the last separator: "INBOX.Gesendete Objekte" is compared as "gesendete
    // objekte". The match is exact, so "Sent Items Archive" is not taken.
    if (const auto cut = shown.find_last_of("/."); cut != std::string::npos) shown = shown.substr(cut + 1);
    if (std::find(names.begin(), names.end(), shown) != names.end()) return folder.name;
  }
  return std::nullopt;
}

Status file_sent_copy(const ImapLogin& login, std::string_view message, std::string_view message_id,
                      const ImapOptions& options) {
  auto session = TRY(ImapSession::open(login, options));
  // The result is kept until after the logout, so a failed filing also ends the session properly.
  const Status filed = file_in_session(*session, message, message_id);
  session->logout();
  return filed;
}

}  // namespace moraven::imap
