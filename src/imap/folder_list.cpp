/*
 * Fetches an IMAP account's folders and turns them into folder records. connect_imap opens a
 * session, has list_folders send one LIST command and check the answer, drops folders that cannot
 * be selected and decodes the names of the rest. Faults from the listing become translated
 * messages here, while an error from opening the session is passed on.
 */
#include "imap/folder_list.hpp"

#include <algorithm>
#include <array>

#include "i18n/translate.hpp"
#include "imap/folder_names.hpp"

namespace moraven::imap {

namespace {

using namespace std::chrono_literals;

// Folds only A to Z, whatever the locale. The size test must come first, since std::equal reads as
// many characters from b as a has.
bool same_ascii_case_blind(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

constexpr std::array<std::string_view, 11> kWellKnown = {"\\Noinferiors", "\\Noselect", "\\Marked", "\\Unmarked",
                                                         "\\All",         "\\Archive",  "\\Drafts", "\\Flagged",
                                                         "\\Junk",        "\\Sent",     "\\Trash"};

}  // namespace

// For a name in the table, "\NOSELECT" matches "\Noselect"; any other name has to match byte for
// byte.
bool has_folder_attribute(std::string_view wanted, const std::vector<std::string>& attributes) {
  const bool well_known = std::any_of(kWellKnown.begin(), kWellKnown.end(),
                                      [&](std::string_view k) { return same_ascii_case_blind(k, wanted); });
  return std::any_of(attributes.begin(), attributes.end(), [&](const std::string& a) {
    return well_known ? same_ascii_case_blind(a, wanted) : a == wanted;
  });
}

std::expected<std::vector<ListedFolder>, CommandFault> list_folders(ImapSession& session) {
  const auto& options = session.options();
  // In IMAP, an empty reference with the pattern * asks for names at all levels of the hierarchy.
  auto answer = session.command(R"(LIST "" *)", {options.limit(30s), options.limit(30s)});
  if (!answer) return std::unexpected(answer.error());
  std::vector<ListedFolder> folders;
  for (const auto& items : answer->untagged) {
    // A server may mix other untagged responses into the answer, so these are skipped rather than
    // treated as errors.
    if (items.empty() || !items[0].is("LIST")) continue;
    // The four items are the word LIST, the attributes, the hierarchy delimiter and the name. One
    // malformed entry rejects the whole answer, so a caller does not mistake a partial list for a
    // full one.
    if (items.size() != 4 || items[1].kind != Item::Kind::list || items[3].kind == Item::Kind::list)
      return std::unexpected(CommandFault::incomplete);
    ListedFolder folder{.attributes = {}, .name = items[3].text};
    for (const auto& attribute : items[1].items) folder.attributes.push_back(attribute.text);
    folders.push_back(std::move(folder));
  }
  return folders;
}

Result<std::vector<records::MailFolder>> connect_imap(const ImapLogin& login, const ImapOptions& options) {
  auto session = TRY(ImapSession::open(login, options));
  const auto listed = list_folders(*session);
  if (!listed) {
    switch (listed.error()) {
      case CommandFault::acceptTimeout: return fail(i18n::translate("core-mail.folderListTimeout"));
      case CommandFault::incomplete: return fail(i18n::translate("core-mail.foldersIncomplete"));
      default: return fail(i18n::translate("core-mail.foldersUnloadable"));
    }
  }
  std::vector<records::MailFolder> folders;
  for (const auto& folder : *listed) {
    if (has_folder_attribute("\\Noselect", folder.attributes)) continue;
    // The id keeps the undecoded name from the LIST answer; only the name field is decoded.
    folders.push_back({.id = folder.name, .name = decode_imap_folder_name(folder.name)});
  }
  sorted_unique_folders(folders, "INBOX");
  // Checked after the filter, so an account whose folders are all marked \Noselect also ends here.
  if (folders.empty()) return fail(i18n::translate("core-mail.noSelectableFolders"));
  session->logout();
  return folders;
}

}  // namespace moraven::imap
