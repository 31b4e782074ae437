#pragma once
// A copy of a sent mail filed in the account's Sent folder, marked as read:
// the folder found by its \Sent attribute or its usual name, and nothing
// filed when a mail with the same Message-ID is there already.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "imap/folder_list.hpp"
#include "imap/session.hpp"

namespace moraven::imap {

// The raw name of the Sent folder among the listed ones, if any.
[[nodiscard]] std::optional<std::string> choose_sent_folder(const std::vector<ListedFolder>& folders);

// Files the message; `message_id` is its Message-ID without angle brackets.
[[nodiscard]] Status file_sent_copy(const ImapLogin& login, std::string_view message, std::string_view message_id,
                                    const ImapOptions& options);

}  // namespace moraven::imap
