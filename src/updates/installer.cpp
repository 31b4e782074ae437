// The Linux installer: a checked tar becomes a new installation folder that
// takes the place of the old one; the old one is kept aside until the new one
// is in place and is put back on every failure.

#include "updates/installer.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "i18n/translate.hpp"
#include "updates/version.hpp"

namespace moraven::updates {
namespace fs = std::filesystem;
namespace {

// Reads a numeric tar header field: leading spaces are skipped, and the digits end at the first
// NUL, space or the end of the field. The eight bytes "0000644" plus NUL give 420, which is 0644.
// A field without a digit gives none instead of zero, so a blank size or checksum counts as
// damage.
std::optional<std::uint64_t> octal(std::string_view field) {
  std::size_t at = 0;
  while (at < field.size() && field[at] == ' ') ++at;
  std::uint64_t value = 0;
  bool digits = false;
  for (; at < field.size(); ++at) {
    char c = field[at];
    if (c == '\0' || c == ' ') break;
    // The bound is tested before multiplying: a value above UINT64_MAX / 8 would lose its top bits
    // in the next step. Bytes outside 0 to 7, such as those of a binary-coded size, end the
    // reading with none.
    if (c < '0' || c > '7' || value > (UINT64_MAX >> 3)) return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
    digits = true;
  }
  if (!digits) return std::nullopt;
  return value;
}

// A name that fills its whole field has no NUL; find then gives npos and substr returns the full
// field.
std::string_view until_nul(std::string_view field) { return field.substr(0, field.find('\0')); }

// The member's path below the target, or none for a name that could leave it.
std::optional<std::vector<std::string>> member_path(std::string_view name) {
  // One leading "./" goes, so "./web/a" becomes "web/a". The test for a leading slash comes after
  // this, which is why ".//etc" is refused as well.
  if (name.starts_with("./")) name.remove_prefix(2);
  while (name.ends_with('/')) name.remove_suffix(1);
  if (name.empty() || name.starts_with('/')) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (true) {
    auto slash = name.find('/', at);
    auto part = name.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    // Refusing ".." anywhere, even where it would stay inside as in "a/../b", means the caller can
    // join the parts without resolving them. An empty part comes from a doubled slash.
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return parts;
}

// An existing folder counts as success, because a folder can be made first as the parent of one
// member and then be listed itself. lstat does not follow links, so a symbolic link to a folder is
// not accepted in its place.
Status make_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return {};
  struct stat info {};
  if (errno == EEXIST && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return fail(fmt::format("cannot create folder {}: {}", path.string(), std::strerror(errno)));
}

Status write_member(const fs::path& path, std::string_view content, unsigned mode) {
  // A fresh file only: a second member of the same name is refused.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fail(fmt::format("cannot create {}: {}", path.string(), std::strerror(errno)));
  std::size_t done = 0;
  while (done < content.size()) {
    // write may take fewer bytes than offered, so the loop goes on from `done`. EINTR means
    // nothing was written and the same range is tried again.
    auto written = ::write(fd, content.data() + done, content.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ::close(fd);
      return fail(fmt::format("cannot write {}", path.string()));
    }
    done += static_cast<std::size_t>(written);
  }
  // open filters its mode through the umask; fchmod sets the exact bits, which the program needs
  // to stay executable. fsync brings out delayed write errors here, while the old installation is
  // still in place.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0 || ::close(fd) != 0)
    return fail(fmt::format("cannot finish {}", path.string()));
  return {};
}

std::optional<std::string> read_small_file(const fs::path& path) {
  std::error_code error;
  // If file_size fails it returns the largest value of its type, which is also above 64, so an
  // unreadable size ends in none too. The type is checked without following a symbolic link.
  if (!fs::is_regular_file(fs::symlink_status(path, error)) || fs::file_size(path, error) > 64)
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  if (!in && !in.eof()) return std::nullopt;
  return out.str();
}

// The unpacked program: the folder itself, or its one folder, holding VERSION.
std::optional<fs::path> unpacked_root(const fs::path& staging) {
  std::error_code error;
  // With VERSION at the top, the staging folder itself becomes the installation; install_folder
  // must then not look for a wrapper folder to remove.
  if (fs::is_regular_file(fs::symlink_status(staging / "VERSION", error))) return staging;
  std::optional<fs::path> only;
  for (const auto& entry : fs::directory_iterator(staging, error)) {
    // A second entry without a VERSION at the top leaves no single candidate, so the package is
    // refused rather than one folder being picked.
    if (only) return std::nullopt;
    only = entry.path();
  }
  if (only && fs::is_directory(fs::symlink_status(*only, error)) &&
      fs::is_regular_file(fs::symlink_status(*only / "VERSION", error)))
    return only;
  return std::nullopt;
}

// An empty folder of a unique name beside `installation`.
std::optional<fs::path> sibling_folder(const fs::path& installation, std::string_view role) {
  // For /opt/moraven and the role "new" this gives /opt/.moraven.new-XXXXXX. The shared parent
  // matters because rename cannot move a folder between file systems.
  std::string pattern =
      (installation.parent_path() / fmt::format(".{}.{}-XXXXXX", installation.filename().string(), role))
          .string();
  // mkdtemp writes the chosen letters into `pattern` itself, so the string holds the real path
  // afterwards. It creates the folder with mode 0700, which is why install_folder widens the mode
  // of the new root before the swap.
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return fs::path(pattern);
}

// Errors are dropped because this runs for cleaning up, where the outcome of the installation is
// already decided. An unpacked folder that remains is picked up by remove_leftovers in the next
// installation.
void remove_quietly(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
}

// Unpacked folders an interrupted installation left beside `installation`.
// Folders kept aside are left alone: one may be the only copy of a program.
void remove_leftovers(const fs::path& installation) {
  std::error_code error;
  std::string own = "." + installation.filename().string() + ".";
  // The paths are collected first and removed after the loop, since changing a folder while
  // iterating over it leaves open which entries are still seen.
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(installation.parent_path(), error)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with(own)) continue;
    std::string_view rest = std::string_view(name).substr(own.size());
    // Ten characters are "new-" and the six letters from mkdtemp; the pattern in sibling_folder
    // and this test have to change together.
    if (rest.starts_with("new-") && rest.size() == 10 && fs::is_directory(entry.symlink_status(error)))
      found.push_back(entry.path());
  }
  for (const auto& path : found) remove_quietly(path);
}

// One translated message stands for every refusal of an installation; the detailed reason from
// unpack_installer does not reach the caller of install_folder.
Status not_installed() { return fail(i18n::translate("core-storage.updateNotInstalled")); }

}  // namespace

// Walks the archive in 512-byte steps: a header, then the content rounded up to whole blocks.
// Members are written as they are met, so a failure leaves the earlier ones in `into`, and the
// caller has to remove that folder.
Status unpack_installer(std::string_view archive, const fs::path& into) {
  std::size_t at = 0;
  bool ended = false;
  while (at + 512 <= archive.size()) {
    std::string_view header = archive.substr(at, 512);
    // A header of zeros marks the end of the archive. Without it the loop runs out of data and the
    // result is a failure, which catches a download cut off between two members.
    if (header.find_first_not_of('\0') == std::string_view::npos) {
      ended = true;
      break;
    }
    unsigned sum = 0;
    // The checksum covers the header with its own eight bytes counted as spaces. The bytes are
    // added as unsigned, or a name outside ASCII would give a different sum where char is signed.
    for (std::size_t i = 0; i < 512; ++i)
      sum += (i >= 148 && i < 156) ? unsigned{' '} : static_cast<unsigned char>(header[i]);
    auto recorded = octal(header.substr(148, 8));
    if (!recorded || *recorded != sum) return fail("damaged header");
    // Comparing five of the six bytes accepts the magic whether a NUL or a space follows it.
    if (!header.substr(257, 6).starts_with("ustar")) return fail("not a ustar archive");
    std::string name(until_nul(header.substr(0, 100)));
    // Longer paths are split in ustar: the prefix field holds the leading folders and is joined
    // with a slash. The joined name is what member_path checks, so neither half escapes the test.
    if (auto prefix = until_nul(header.substr(345, 155)); !prefix.empty())
      name = std::string(prefix) + "/" + name;
    if (name.find('\0') != std::string::npos) return fail("damaged name");
    auto size = octal(header.substr(124, 12));
    auto mode = octal(header.substr(100, 8));
    if (!size || !mode) return fail(fmt::format("damaged header of {}", name));
    // Rounds up: 0 bytes take no block, 6 bytes take one, 513 take two. Twelve octal digits hold
    // at most 36 bits, so adding 511 cannot overflow.
    std::uint64_t blocks = (*size + 511) / 512;
    // The loop condition guarantees that a whole header is there, so the subtraction cannot wrap.
    // Comparing block counts avoids a sum that a huge size could push past the end.
    if (blocks > (archive.size() - at - 512) / 512)
      return fail(fmt::format("{} is beyond the archive", name));
    char type = header[156];
    // Both '0' and NUL mark a regular file and '5' a folder. Links, devices and pipes stop the
    // whole unpacking instead of being skipped.
    if (type != '0' && type != '\0' && type != '5')
      return fail(fmt::format("{} is neither a file nor a folder", name));
    // An archive packed from "." lists that folder itself. It stands for `into`, which exists
    // already, and member_path would refuse the name.
    bool bare_dot = name == "./" || name == ".";
    if (!bare_dot) {
      auto parts = member_path(name);
      if (!parts) return fail(fmt::format("{} lies outside the installation", name));
      fs::path target = into;
      // Parents are made on demand, because an archive may hold "web/index.html" without an entry
      // for "web".
      for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
        target /= (*parts)[i];
        TRY(make_folder(target));
      }
      target /= parts->back();
      if (type == '5') {
        if (*size != 0) return fail(fmt::format("folder {} has content", name));
        TRY(make_folder(target));
      } else {
        // Owner-writable, no set-id bits: the program's files, not the packer's.
        unsigned permissions = (static_cast<unsigned>(*mode) & 0755) | 0600;
        TRY(write_member(target, archive.substr(at + 512, *size), permissions));
      }
    }
    // A 6-byte file whose header is at 512 moves `at` to 512 + 512 + 512 = 1536, the next header.
    at += 512 + blocks * 512;
  }
  if (!ended) return fail("archive without end");
  return {};
}

std::optional<fs::path> running_installation() {
  std::error_code error;
  auto exe = fs::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

void restart_into(const fs::path& binary) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  // The arguments are separated by NULs, and an empty one between two NULs is kept as an empty
  // word. The name the program was started under stays the first word.
  for (std::size_t at = 0; at < all.size();) {
    auto end = all.find('\0', at);
    if (end == std::string::npos) end = all.size();
    words.emplace_back(all.substr(at, end - at));
    at = end + 1;
  }
  if (words.empty()) words.push_back(binary.string());
  // The pointers refer to the strings in `words`, which must not change from here until execv.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // A successful execv drops the stdio buffers with the old process image, so pending output is
  // written first.
  std::fflush(nullptr);
  ::execv(binary.c_str(), argv.data());
  // Reached only if execv failed; the old process then keeps running and the function returns.
  std::fprintf(stderr, "log error app restartAfterUpdate %s\n", std::strerror(errno));
}

FolderUpdater::FolderUpdater(std::shared_ptr<const UpdateSettings> settings, asio::any_io_executor blocking,
                             Options options)
    : settings_(std::move(settings)), blocking_(std::move(blocking)), options_(std::move(options)) {
  // An empty function would throw when called, so both steps get a working default here.
  if (!options_.rename)
    options_.rename = [](const fs::path& from, const fs::path& to) {
      return ::rename(from.c_str(), to.c_str());
    };
  if (!options_.exec) options_.exec = restart_into;
}

std::shared_ptr<FolderUpdater> FolderUpdater::for_running_program(
    std::shared_ptr<const UpdateSettings> settings, asio::any_io_executor blocking) {
  Options options;
  std::error_code error;
  // The path is taken before any swap: the kernel's link follows the running binary when its
  // folder is renamed, while restart needs the original place. If reading fails, the installation
  // stays empty and build refuses.
  auto exe = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    options.installation = exe.parent_path();
    options.program = exe.filename().string();
  }
  return std::make_shared<FolderUpdater>(std::move(settings), std::move(blocking), std::move(options));
}

// A refused address leaves the earlier endpoint in place. The calls build on each other:
// set_endpoint, build, prepare, install, restart.
bool FolderUpdater::set_endpoint(const Address& feed) {
  if (!check_update_address(feed.text)) return false;
  endpoint_ = feed;
  return true;
}

Status FolderUpdater::build(std::string_view running, std::chrono::seconds) {
  // The feed requests keep their own limits; the whole installation stays within them.
  if (!endpoint_ || !parse_version(running) || options_.installation.empty()) return fail("not set up");
  running_ = std::string(running);
  return {};
}

asio::awaitable<Result<bool>> FolderUpdater::prepare() {
  // Cleared first, so that after a failed or empty check install refuses instead of using the
  // version of an earlier one.
  prepared_.reset();
  if (!endpoint_ || !running_) co_return false;
  // A copy, so the endpoint can replace the feed address without touching the shared settings.
  UpdateSettings settings = *settings_;
  settings.feed_address = endpoint_->text;
  auto release = co_await fetch_update_feed(settings, blocking_);
  if (!release) co_return fail(release.error());
  if (!*release) co_return false;
  // install_folder compares this text exactly with the package's VERSION, so that file has to hold
  // the normal form.
  auto version = normal_form((*release)->version);
  // Any version other than the running one is an update here; the caller has
  // already decided that it is newer.
  if (version == *running_) co_return false;
  prepared_ = version;
  co_return true;
}

Status FolderUpdater::install(std::string_view installer) {
  if (!prepared_) return not_installed();
  return install_folder(installer, *prepared_, options_.program, options_.installation, options_.rename);
}

Status install_folder(std::string_view installer, std::string_view version, std::string_view program,
                      const fs::path& given, const RenameFolder& rename) {
  // "/opt/moraven/" normalizes to a path with an empty last part; its parent is "/opt/moraven".
  // The root folder still has no name after this and is refused, as is a relative path.
  fs::path installation = given.lexically_normal();
  if (!installation.has_filename()) installation = installation.parent_path();
  std::error_code error;
  if (!installation.has_filename() || !installation.is_absolute() ||
      !fs::is_directory(fs::symlink_status(installation, error)) || ::access(installation.c_str(), W_OK) != 0)
    return not_installed();
  remove_leftovers(installation);
  auto staging = sibling_folder(installation, "new");
  if (!staging) return not_installed();  // the folder beside it cannot be written
  auto discard = [&] { remove_quietly(*staging); };

  if (!unpack_installer(installer, *staging)) {
    discard();
    return not_installed();
  }
  auto root = unpacked_root(*staging);
  auto bundled = root ? read_small_file(*root / "VERSION") : std::nullopt;
  std::string_view text = bundled ? std::string_view(*bundled) : std::string_view{};
  // One line end, "\n" or "\r\n", is allowed after the version; any other extra character makes
  // the comparison fail.
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  // A package without a program that can be started would leave nothing to restart.
  bool startable = root && fs::is_regular_file(fs::symlink_status(*root / program, error)) &&
                   ::access((*root / program).c_str(), X_OK) == 0;
  if (!bundled || text != version || !startable) {
    discard();
    return not_installed();
  }
  (void)::chmod(root->c_str(), 0755);

  // The empty folder reserves a unique name: renaming a folder onto an empty one replaces it.
  auto aside = sibling_folder(installation, "old");
  if (!aside) {
    discard();
    return not_installed();
  }
  // If this rename fails the installation has not moved and `aside` is still empty, so removing it
  // loses nothing.
  if (rename(installation, *aside) != 0) {
    remove_quietly(*aside);
    discard();
    return not_installed();
  }
  // Between the two renames no folder stands at the installation path. The way back calls ::rename
  // directly, not the parameter, and if that fails the old copy stays in `aside` and its path is
  // logged.
  if (rename(*root, installation) != 0) {
    // The old installation goes back where it was.
    if (::rename(aside->c_str(), installation.c_str()) != 0)
      std::fprintf(stderr, "log error app restoreInstallation %s\n", aside->c_str());
    discard();
    return not_installed();
  }
  remove_quietly(*aside);
  // When the root was the staging folder itself, the rename has already moved it away; otherwise
  // the emptied wrapper is left to remove.
  if (*root != *staging) discard();
  return {};
}

void FolderUpdater::restart() { options_.exec(options_.installation / options_.program); }

}  // namespace moraven::updates
