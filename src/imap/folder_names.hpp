#pragma once
// Mailbox folder names: modified UTF-7 decoded for display, the order of a
// folder list, the user's folder choice, and the whole-mailbox choice.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "records/mail.hpp"

namespace moraven::imap {

inline constexpr std::string_view kAllMailboxes = "__all__";
inline constexpr std::size_t kMaxSelectedFolders = 20;

// The next character of big-endian UTF-16 bytes from `at`: a code point,
// none at the end, or the 16-bit unit of an unpaired surrogate.
struct UnpairedSurrogate {
  std::uint16_t unit;
};
using Utf16Step = std::variant<std::monostate, char32_t, UnpairedSurrogate>;
[[nodiscard]] Utf16Step decode_utf16be_next(std::string_view bytes, std::size_t& at);

// The name decoded from modified UTF-7; a name that does not decode is
// given back as it came.
[[nodiscard]] std::string decode_imap_folder_name(std::string_view raw);

// The preferred folder first, the whole mailbox last, the others by their
// lower-cased names; repeated ids dropped.
void sorted_unique_folders(std::vector<records::MailFolder>& folders, std::string_view preferred);

// Trimmed, without empty names, sorted and without repeats; 1 to 20 names
// of at most 255 bytes ("core-mail.folderCount", "core-mail.selectedFolderInvalid").
[[nodiscard]] Result<std::vector<std::string>> normalize_selected_folders(const std::vector<std::string>& names);

[[nodiscard]] records::MailFolder all_mailboxes_option();
[[nodiscard]] bool selects_all_mailboxes(const std::vector<std::string>& names);

}  // namespace moraven::imap
