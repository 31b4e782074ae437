/*
 * Stages attachments as files in a freshly made folder below "mail-drafts" and clears out old
 * staging folders. A request passes through the name check, the creation of the drafts folder, a
 * purge, the making of a randomly named folder and the writing of each file. Errors travel as a
 * kind with an optional system text and become a translated message only at the end. The purge
 * also runs at set-up, so drafts disappear even if nothing is staged again.
 */
#include "document-share/share.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <random>
#include <system_error>

#include "i18n/translate.hpp"
#include "database/sqlite.hpp"
#include "platform/folders/known_folders.hpp"
#include "storage/files.hpp"

namespace moraven::document_share {
namespace {

namespace fs = std::filesystem;

// Well-formed UTF-8 without ASCII control characters.
bool valid_utf8_without_controls(std::string_view s) {
  // The test looks at decoded characters and moves on by their byte length: "ü" is the two bytes
  // C3 BC but one code point, U+00FC.
  for (std::size_t i = 0; i < s.size();) {
    char32_t code = 0;
    std::size_t length = 1;
    if (!database::decode_utf8(s, i, code, length) || code < 0x20 || code == 0x7F) return false;
    i += length;
  }
  return true;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Device names are matched in any letter case and with any extension, since Windows reserves them
// that way.
bool reserved_device_name(std::string_view name) {
  // The part before the first dot counts, with trailing blanks dropped ("NUL .txt").
  std::string stem = upper(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  // The whole stem has to match: "nul.txt" becomes "NUL" and is reserved, "conference.pdf" becomes
  // "CONFERENCE" and is not.
  static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  if (std::find(plain.begin(), plain.end(), stem) != plain.end()) return true;
  // Exactly one digit may follow, so "COM1" is reserved and "COM10" is free.
  if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' &&
      stem[3] <= '9')
    return true;
  // COM and LPT with a superscript digit (¹ ² ³).
  if ((stem.starts_with("COM") || stem.starts_with("LPT")) &&
      (stem.substr(3) == "\xC2\xB9" || stem.substr(3) == "\xC2\xB2" || stem.substr(3) == "\xC2\xB3"))
    return true;
  return false;
}

std::string io_text(const std::error_code& error) { return storage::describe_io_error(error); }

std::string random_suffix(std::mt19937_64& random) {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Both bounds are inclusive, hence the size minus one. Six draws from 62 characters give about
  // 56.8 billion names.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string out;
  for (int i = 0; i < 6; ++i) out += alphabet[pick(random)];
  return out;
}

}  // namespace

std::optional<fs::path> DocumentShare::local_data_folder() const {
  // An empty or relative XDG_DATA_HOME is passed over in favour of the home folder, so the result
  // does not depend on the working directory.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && fs::path(xdg).is_absolute())
    return fs::path(xdg) / "de.moraven.organizer";
  auto home = platform::folders::home_folder();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / "de.moraven.organizer";
}

ShareResult<bool> DocumentShare::share_with_system(const ShareRequest&) const {
  return std::unexpected(ShareError{ShareError::Kind::NotAvailable, {}});
}

bool is_bare_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of("/\\:") != std::string_view::npos) return false;
  // Windows drops trailing dots and blanks, so such a file would end up under a different name
  // there.
  if (name.back() == '.' || name.back() == ' ') return false;
  if (!valid_utf8_without_controls(name)) return false;
  return !reserved_device_name(name);
}

void purge_old_drafts(const fs::path& drafts, Clock::time_point now) {
  std::error_code error;
  fs::directory_iterator entries(drafts, error);
  // A missing drafts folder, as before the first staging, ends here quietly.
  if (error) return;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return;
    const fs::path entry = it->path();
    // lstat: a link is judged (and removed) as the link, never as what it points to.
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0) continue;
    auto modified = Clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec));
    // Entries dated in the future are kept, and an age of exactly 24 hours is enough for removal.
    // For a folder the time is that of its last added, removed or renamed entry, not of changes
    // inside its files.
    if (modified > now || now - modified < std::chrono::hours(24)) continue;
    // remove_all removes links inside the folder as links, never what they point to.
    std::error_code ignored;
    // A separate error code keeps one entry that cannot be removed from ending the loop for the
    // others.
    fs::remove_all(entry, ignored);
  }
}

ShareResult<std::vector<fs::path>> prepare_attachments(const fs::path& data_folder,
                                                       const std::vector<ShareAttachment>& attachments) {
  // All names are checked before anything is created, so one bad name leaves the disk untouched.
  for (const auto& attachment : attachments)
    if (!is_bare_file_name(attachment.fileName))
      return std::unexpected(ShareError{ShareError::Kind::InvalidFileName, {}});
  const fs::path drafts = data_folder / "mail-drafts";
  std::error_code error;
  fs::create_directories(drafts, error);
  if (error) return std::unexpected(ShareError{ShareError::Kind::Io, io_text(error)});
  struct stat info {};
  // create_directories accepts an existing link to a folder; lstat sees the link itself, so
  // "mail-drafts" must be a real folder.
  if (::lstat(drafts.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return std::unexpected(
        ShareError{ShareError::Kind::Io, io_text(std::make_error_code(std::errc::not_a_directory))});
  purge_old_drafts(drafts);

  std::mt19937_64 random(std::random_device{}());
  fs::path folder;
  for (int attempt = 0; attempt < 65536; ++attempt) {
    fs::path candidate = drafts / ("share-" + random_suffix(random));
    // mkdir tests and creates in one step, so success means the folder is new and belongs to this
    // request alone. Mode 0700 shuts out other users. Only a name already taken leads to another
    // try; other errors end the staging.
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      folder = candidate;
      break;
    }
    if (errno != EEXIST)
      return std::unexpected(
          ShareError{ShareError::Kind::Io, io_text(std::error_code(errno, std::generic_category()))});
  }
  // Still empty only if every attempt met a name already in use.
  if (folder.empty())
    return std::unexpected(
        ShareError{ShareError::Kind::Io, io_text(std::make_error_code(std::errc::file_exists))});

  std::vector<fs::path> written;
  for (const auto& attachment : attachments) {
    fs::path target = folder / attachment.fileName;
    std::string_view bytes(reinterpret_cast<const char*>(attachment.bytes.data()), attachment.bytes.size());
    // Attachments with equal names share one target, so the later content replaces the earlier,
    // and the path is listed once for each.
    if (auto done = storage::write_file_atomically(target, bytes); !done)
      return std::unexpected(ShareError{ShareError::Kind::Io, done.error()});
    written.push_back(target);
  }
  return written;
}

std::string share_error_text(const ShareError& error) {
  switch (error.kind) {
    case ShareError::Kind::NotAvailable:
      return i18n::translate("core-receipts.shareUnavailable");
    case ShareError::Kind::InvalidFileName:
      return i18n::translate("core-receipts.attachmentNameInvalid");
    case ShareError::Kind::Io:
      return i18n::translate("core-receipts.attachmentsUnprepared", {{"error", error.error}});
  }
  // Reached only by a value outside the enumerators; each known kind returns above.
  return {};
}

// Without a data folder there is nothing to clear, and start-up goes on.
void set_up_document_share(const DocumentShare& share) {
  if (auto folder = share.local_data_folder()) purge_old_drafts(*folder / "mail-drafts");
}

}  // namespace moraven::document_share
