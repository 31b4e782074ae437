/*
 * Turns a path or file URL into the bytes of a receipt file, or into a translated error. The text
 * is first parsed and judged by its shape and extension, then opened once. The remaining checks
 * work from that descriptor: its type, the path the kernel reports for it, the program's own
 * folders, the granted scope and the size. Only then are the bytes read from the same descriptor,
 * and their content is checked last.
 */
#include "document-ocr/granted.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "i18n/translate.hpp"
#include "storage/files.hpp"
#include "storage/granted_paths.hpp"
#include "storage/storage.hpp"

namespace moraven::document_ocr {
namespace {

namespace fs = std::filesystem;

// Closes the descriptor on each early return of the reader. Copying is ruled out because two
// owners would close the same number twice; a negative value stands for a failed open and is left
// alone.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

std::string not_granted() { return i18n::translate("core-storage.notGranted"); }
std::string unsupported() { return i18n::translate("core-storage.unsupportedReceiptFile"); }

std::string unreadable(int error) {
  return i18n::translate(
      "core-storage.fileUnreadable",
      {{"error", storage::describe_io_error(std::error_code(error, std::generic_category()))}});
}

Result<fs::path> path_of(std::string_view text) {
  if (!text.starts_with("file:")) return fs::path(std::string(text));
  std::string uri(text);
  gchar* host = nullptr;
  GError* error = nullptr;
  gchar* name = g_filename_from_uri(uri.c_str(), &host, &error);
  if (error) g_error_free(error);
  bool local = name != nullptr && (host == nullptr || std::string_view(host) == "localhost");
  // The path copies the name before GLib's strings are released; g_free accepts null, so a failed
  // conversion takes the same way out.
  fs::path out = name ? fs::path(name) : fs::path();
  g_free(name);
  g_free(host);
  if (!local) return fail(not_granted());
  return out;
}

// Compares whole path components, so /data/app does not contain /data/application. A folder counts
// as lying within itself.
bool lies_within(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  // The folder is resolved through its links because the path compared with it is already the
  // resolved one. Parts that do not exist yet are tolerated; on other errors the comparison uses
  // the folder as written.
  fs::path f = fs::weakly_canonical(folder, error);
  if (error) f = folder.lexically_normal();
  const fs::path p = path.lexically_normal();
  auto pi = p.begin();
  for (const auto& part : f) {
    if (part.empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != part) return false;
    ++pi;
  }
  return true;
}

}  // namespace

bool is_receipt_file(std::string_view path) {
  static constexpr std::array<std::string_view, 10> extensions = {"pdf",  "xml", "png", "jpg",  "jpeg",
                                                                  "webp", "eml", "zip", "heic", "heif"};
  auto ext = fs::path(std::string(path)).extension().string();
  // Catches both no extension ("README") and a lone dot ("x.").
  if (ext.size() < 2) return false;
  std::string lower;
  for (char c : ext.substr(1)) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return std::find(extensions.begin(), extensions.end(), lower) != extensions.end();
}

Result<std::string> read_granted_file(app::Application& app, storage::Storage& storage,
                                      std::string_view path_or_url, std::uint64_t max_bytes) {
  // A caller can lower the limit but not raise it above the fixed one.
  const std::uint64_t limit = std::min(max_bytes, kGrantedFileLimit);
  const fs::path path = TRY(path_of(path_or_url));
  if (!storage::has_granted_shape(path)) return fail(not_granted());
  if (!is_receipt_file(path.string())) return fail(unsupported());

  // One open; a link in the last place is refused rather than followed.
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
  if (file.get() < 0) {
    if (errno == ELOOP) return fail(i18n::translate("core-storage.notARegularFile"));
    return fail(unreadable(errno));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(unreadable(errno));
  // O_NONBLOCK keeps the open from waiting on a pipe without a writer; pipes, folders and devices
  // then end here.
  if (!S_ISREG(info.st_mode)) return fail(i18n::translate("core-storage.notARegularFile"));

  // Where the handle really is: folders on the way may have been links.
  std::error_code error;
  const fs::path opened = fs::read_symlink(fs::path("/proc/self/fd") / std::to_string(file.get()), error);
  if (error) return fail(unreadable(error.value()));
  struct stat again {};
  // The reported path is only a name and may be stale, for example after the file was deleted or
  // replaced. Device and inode must match the open descriptor before the path is used for the
  // checks below.
  if (::stat(opened.c_str(), &again) != 0 || again.st_dev != info.st_dev || again.st_ino != info.st_ino)
    return fail(not_granted());
  if (!is_receipt_file(opened.string())) return fail(unsupported());
  auto fenced = storage.protected_workspace_paths();
  for (const auto& folder : storage::application_data_folders()) fenced.push_back(folder);
  // The fence comes before the scope check, so a grant that covers the program's own folders does
  // not open them.
  for (const auto& folder : fenced)
    if (lies_within(opened, folder)) return fail(i18n::translate("core-storage.protectedAppData"));
  if (!storage::path_allowed_in_scope(app, opened)) return fail(not_granted());

  const std::string too_large = i18n::translate("core-storage.grantedFileTooLarge");
  if (static_cast<std::uint64_t>(info.st_size) > limit) return fail(too_large);
  std::string bytes;
  std::array<char, 64 * 1024> buffer{};
  while (true) {
    ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(unreadable(errno));
    }
    if (got == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
    // The size from fstat can be outdated when the file grows during the read, so the limit is
    // applied again to what has arrived.
    if (bytes.size() > limit) return fail(too_large);
  }
  TRY(storage::refuse_protected_app_data(bytes));
  return bytes;
}

}  // namespace moraven::document_ocr
