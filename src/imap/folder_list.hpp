#pragma once
// The folders of a mailbox: the account check lists them after the login,
// keeps the selectable ones and names them for display.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "imap/session.hpp"
#include "records/mail.hpp"

namespace moraven::imap {

struct ListedFolder {
  std::vector<std::string> attributes;  // "\Noselect", "\Sent", ...
  std::string name;                     // as the server sends it
};

// Whether one of the attributes is the wanted one: the well-known ones
// ("\Sent", "\Noselect", ...) without regard to letter case, any other by
// its exact text.
[[nodiscard]] bool has_folder_attribute(std::string_view wanted, const std::vector<std::string>& attributes);

// LIST "" "*" of a logged-in session, answered in full.
[[nodiscard]] std::expected<std::vector<ListedFolder>, CommandFault> list_folders(ImapSession& session);

// Logs in, lists the selectable folders ("INBOX" first), logs out.
[[nodiscard]] Result<std::vector<records::MailFolder>> connect_imap(const ImapLogin& login, const ImapOptions& options);

}  // namespace moraven::imap
