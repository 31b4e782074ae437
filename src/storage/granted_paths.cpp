/*
 * Decides which paths the page may use and reads the files a user picked. A path passes when its
 * shape is plain, the file-access scope in the application's states allows it and no fenced folder
 * contains it; the fence wins over any grant. The fence is shared state in the same place, created
 * on first use and guarded by its own mutex. Reading a picked file goes further: it opens the file
 * first and then judges the real location, kind, size and content behind that handle.
 * grant_workspace_scope has to run before the fence holds anything.
 */
#include "storage/granted_paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

#include "app/application.hpp"
#include "app/file_access.hpp"
#include "i18n/translate.hpp"
#include "platform/folders/known_folders.hpp"
#include "storage/files.hpp"
#include "storage/storage.hpp"

namespace moraven::storage {

namespace fs = std::filesystem;

namespace {

// The fence of the page's scope. It lives beside the scope the shell keeps.
struct ScopeFence {
  std::mutex mutex;
  std::vector<fs::path> fenced;
};

// Looking up and storing happen under one lock. Without it, two first callers could each create a
// fence, and entries added to the one that was replaced would be lost.
std::shared_ptr<ScopeFence> fence_of(app::Application& app) {
  static std::mutex creation;
  std::lock_guard lock(creation);
  auto fence = app.states().get<ScopeFence>();
  if (!fence) {
    fence = std::make_shared<ScopeFence>();
    app.states().put(fence);
  }
  return fence;
}

// Turns "/x/A.PDF" into "pdf"; a name without an extension gives an empty string.
std::string lower_extension(const fs::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
  // hence the cast.
  for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

bool has_granted_shape(const fs::path& path) {
  if (!path.is_absolute()) return false;
  for (const auto& part : path) {
    // Whole components are compared, so a name such as "..a" is allowed.
    if (part == "." || part == "..") return false;
  }
  // "a/./b" keeps its "." in the text even where iteration folds it.
  const std::string text = path.string();
  // The second test catches a "." at the very end, as in "/a/b/.".
  return text.find("/./") == std::string::npos && !text.ends_with("/.");
}

bool path_allowed_in_scope(app::Application& app, const fs::path& path) {
  // Without a registered FileAccess nothing is allowed.
  auto access = app.states().get<app::FileAccess>();
  if (!access || !access->allows(path)) return false;
  auto fence = fence_of(app);
  std::lock_guard lock(fence->mutex);
  return std::none_of(fence->fenced.begin(), fence->fenced.end(),
                      [&](const fs::path& fenced) { return path_within(path, fenced); });
}

// Shape and scope failures give the same message, so a caller cannot tell them apart. The shape is
// tested first, so the scope is not asked about a path containing "..".
Status ensure_path_granted(app::Application& app, const fs::path& path) {
  if (!has_granted_shape(path) || !path_allowed_in_scope(app, path)) {
    return fail(i18n::translate("core-storage.notGranted"));
  }
  return {};
}

Result<fs::path> granted_path_from_arg(app::Application& app, std::string_view text) {
  const fs::path path = TRY(path_from_text(text));
  TRY(ensure_path_granted(app, path));
  return path;
}

// A folder the platform cannot name is left out, so the list may be shorter than two or empty.
std::vector<fs::path> application_data_folders() {
  std::vector<fs::path> folders;
  if (auto config = platform::folders::config_folder()) folders.push_back(*config);
  if (auto data = platform::folders::data_folder()) folders.push_back(*data);
  return folders;
}

void grant_workspace_scope(app::Application& app, Storage& storage) {
  auto fence = fence_of(app);
  // The fence only grows: a folder granted for an earlier workspace (before
  // a move or a restore) stays granted, so its database must stay fenced.
  std::vector<fs::path> fenced = application_data_folders();
  for (const auto& path : storage.protected_workspace_paths()) {
    // Leaving the backup folder out here keeps it reachable for the page; read_picked_file still
    // refuses it, because it asks for the protected paths itself.
    if (path.filename() == "Sicherungen") continue;
    fenced.push_back(path);
  }
  {
    std::lock_guard lock(fence->mutex);
    for (auto& path : fenced) {
      // Exact duplicates are skipped, so calling this again for the same workspace does not
      // lengthen the fence.
      if (std::find(fence->fenced.begin(), fence->fenced.end(), path) == fence->fenced.end()) {
        fence->fenced.push_back(std::move(path));
      }
    }
  }
  auto root = storage.read_workspace();
  if (!root) return;  // no workspace open: nothing to allow
  if (auto access = app.states().get<app::FileAccess>()) access->grant_folder(root->root());
}

// Succeeds for anything not recognised as program data, including input too short to carry a
// signature and archives that cannot be opened.
Status refuse_protected_app_data(std::string_view bytes) {
  if (bytes.size() < 2) return {};
  // The explicit length keeps the closing zero byte, which belongs to the 16-byte header.
  static constexpr std::string_view kSqliteHeader("SQLite format 3\0", 16);
  const auto refused = [] { return fail(i18n::translate("core-storage.protectedAppData")); };
  if (bytes.size() >= 16 && bytes.substr(0, 16) == kSqliteHeader) return refused();
  if (!bytes.starts_with("PK")) return {};
  zip_error_t error;
  zip_error_init(&error);
  // The 0 means libzip borrows the bytes without freeing them, so they must outlive the archive;
  // it is discarded before this function returns.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return {};
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // Only a successful open hands the source to the archive; after a failure it must be freed
    // here.
    zip_source_free(source);
    return {};
  }
  bool found = false;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count && !found; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (name == nullptr) continue;
    std::string entry(name);
    // Backslashes count as separators too, so "data\moraven.sqlite3" is found like
    // "data/moraven.sqlite3". Only the last component counts: "moraven.sqlite3.txt" does not
    // match.
    std::replace(entry.begin(), entry.end(), '\\', '/');
    if (fs::path(entry).filename() == "moraven.sqlite3") found = true;
  }
  zip_discard(archive);
  if (found) return refused();
  return {};
}

namespace {

// Closes a file descriptor at the end of its scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Takes the errno value as an argument, so it is captured before translating or formatting can
// change it.
std::string unreadable_text(int error) {
  return i18n::translate("core-storage.fileUnreadable",
                         {{"error", describe_io_error(std::error_code(error, std::generic_category()))}});
}

}  // namespace

Result<std::string> read_picked_file(app::Application& app, Storage& storage, std::string_view text,
                                     const PickedFileProfile& profile) {
  const fs::path path = TRY(path_from_text(text));
  if (!has_granted_shape(path)) return fail(i18n::translate("core-storage.notGranted"));
  if (!profile.accepts(path)) return fail(i18n::translate(profile.refusal_key));

  // The file is opened once, a link in the last place refused rather than
  // followed, and every check below is made on what that handle refers to,
  // so nothing can be swapped in between a check and the read.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
  if (file.get() < 0) {
    // ELOOP is what O_NOFOLLOW reports for a link in the last place.
    if (errno == ELOOP) return fail(i18n::translate("core-storage.notARegularFile"));
    return fail(unreadable_text(errno));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(unreadable_text(errno));
  if (!S_ISREG(info.st_mode)) return fail(i18n::translate("core-storage.notARegularFile"));

  // Where the handle really is: folders on the way may have been links.
  std::error_code error;
  const fs::path opened = fs::read_symlink(fs::path("/proc/self/fd") / std::to_string(file.get()), error);
  if (error) return fail(unreadable_text(error.value()));
  struct stat again {};
  // The link under /proc gives only a name. If the file was deleted or replaced meanwhile, that
  // name leads nowhere or to another inode, and the checks below would judge the wrong path.
  if (::stat(opened.c_str(), &again) != 0 || again.st_dev != info.st_dev || again.st_ino != info.st_ino)
    return fail(i18n::translate("core-storage.notGranted"));
  if (!profile.accepts(opened)) return fail(i18n::translate(profile.refusal_key));
  // Protection is tested before the scope, so program data is reported as such even where the page
  // has no grant.
  auto protected_paths = storage.protected_workspace_paths();
  for (const auto& folder : application_data_folders()) protected_paths.push_back(folder);
  for (const auto& fenced : protected_paths) {
    if (path_within(opened, fenced)) return fail(i18n::translate("core-storage.protectedAppData"));
  }
  if (!path_allowed_in_scope(app, opened)) return fail(i18n::translate("core-storage.notGranted"));

  const std::string too_large = i18n::translate("core-storage.grantedFileTooLarge");
  // Refuses a large file before reading any of it. The loop checks again, since the file may grow
  // after fstat.
  if (static_cast<std::uint64_t>(info.st_size) > profile.limit) return fail(too_large);
  std::string bytes;
  std::array<char, 64 * 1024> buffer{};
  while (true) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got < 0) {
      // A signal interrupted the read before any data arrived; trying again loses nothing.
      if (errno == EINTR) continue;
      return fail(unreadable_text(errno));
    }
    if (got == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
    if (bytes.size() > profile.limit) return fail(too_large);
  }
  TRY(refuse_protected_app_data(bytes));
  return bytes;
}

PickedFileProfile receipt_file_profile(std::uint64_t max_bytes) {
  static constexpr std::array<std::string_view, 10> kExtensions = {"pdf", "xml",  "png",  "jpg",  "jpeg",
                                                                   "webp", "eml", "zip", "heic", "heif"};
  // A caller can lower the limit but not raise it: 500 MiB becomes 209715200 bytes, while 1000
  // stays 1000.
  return PickedFileProfile{
      [](const fs::path& path) {
        const std::string extension = lower_extension(path);
        return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
      },
      "core-storage.unsupportedReceiptFile", std::min<std::uint64_t>(max_bytes, 209715200)};
}

}  // namespace moraven::storage
