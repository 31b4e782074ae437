/*
 * Writes, copies, moves, hashes and reads files through POSIX descriptors, and turns text into
 * paths and file names. The atomic writers meet in the ContentWriter overload of
 * write_file_atomically, which lends the open temporary file to the writer as an OutputFile and
 * then hands its path to move_file. Fd owns each descriptor opened here, while OutputFile only
 * borrows one. System errors travel as std::error_code and become user texts through
 * describe_io_error where a Status or Result is returned.
 */
#include "storage/files.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/failure_points.hpp"
#include "database/sqlite.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"

namespace moraven::storage {

namespace fs = std::filesystem;

namespace {

// Call this right after the failed call, because a later library call may overwrite errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Sole owner of one descriptor; a failed open is held as -1, which close() passes over. Calling
// close() directly is the way to learn of a close error, since the destructor drops it.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  std::error_code close() {
    if (fd_ < 0) return {};
    const int rc = ::close(fd_);
    // Cleared even when ::close fails, so that the destructor cannot close a number the system may
    // have reused by then.
    fd_ = -1;
    return rc == 0 ? std::error_code{} : last_error();
  }

 private:
  int fd_;
};

std::error_code sync_folder(const fs::path& folder) {
  // An empty folder comes from a target without a parent path, which lies in the working
  // directory.
  Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return last_error();
  if (::fsync(fd.get()) != 0) return last_error();
  return {};
}

std::error_code copy_stream(int from, OutputFile& to) {
  std::array<char, 64 * 1024> buffer{};
  while (true) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      // A signal arrived before any data did, so the read is simply repeated.
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) return {};
    if (auto error = to.write_raw(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return error;
  }
}

}  // namespace

std::error_code OutputFile::write_raw(std::string_view bytes) {
  // ::write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers the
  // remaining 6.
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // Without progress the loop would never end, so zero written bytes count as an error.
    if (written == 0) return std::make_error_code(std::errc::io_error);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status OutputFile::write(std::string_view bytes) {
  if (auto error = write_raw(bytes)) return fail(describe_io_error(error));
  return {};
}

Status write_file_atomically(const fs::path& target, const ContentWriter& writer) {
  // Refuses paths that name no file, such as "dir/" or "/", before any folder is created.
  if (target.empty() || !target.has_filename() || target == target.root_path()) {
    return fail(i18n::translate("core-storage.filePathInvalid"));
  }
  const fs::path parent = target.parent_path();
  if (!parent.empty()) {
    if (auto error = create_folder(parent)) return fail(describe_io_error(error));
  }
  // The temporary file sits in the target's own folder so that the rename stays within one folder
  // and can replace the target in one step.
  const fs::path temporary = (parent.empty() ? fs::path() : parent) / ("." + database::new_uuid_v4() + ".part");
  // O_EXCL makes a name clash fail instead of overwriting a file that is already there.
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd.valid()) return fail(describe_io_error(last_error()));
  // Errors of the clean-up are dropped so that the caller gets the first cause.
  auto discard = [&] {
    fd.close();
    std::error_code ignored;
    fs::remove(temporary, ignored);
  };
  OutputFile file(fd.get());
  if (auto written = writer(file); !written) {
    discard();
    return written;
  }
  // The content must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete content.
  if (::fsync(fd.get()) != 0) {
    // Taken before discard, whose close and remove may change errno.
    const auto error = last_error();
    discard();
    return fail(describe_io_error(error));
  }
  // Some write errors show only at close, so the target is not replaced until close has succeeded.
  if (auto error = fd.close()) {
    discard();
    return fail(describe_io_error(error));
  }
  crash_point("file:written");
  if (auto moved = move_file(temporary, target); !moved) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return moved;
  }
  crash_point("file:renamed");
  // The rename itself lives in the folder; flush it too so it survives a crash.
  (void)sync_folder(parent);
  return {};
}

Status write_file_atomically(const fs::path& target, std::string_view bytes) {
  return write_file_atomically(target, [bytes](OutputFile& file) { return file.write(bytes); });
}

// The source is opened inside the writer, so an unreadable source discards the temporary file and
// leaves the target as it was, though missing parent folders of the target exist by then.
Status copy_file_atomically(const fs::path& source, const fs::path& target) {
  return write_file_atomically(target, [&](OutputFile& file) -> Status {
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return fail(describe_io_error(last_error()));
    if (auto error = copy_stream(in.get(), file)) return fail(describe_io_error(error));
    return {};
  });
}

Status move_file(const fs::path& source, const fs::path& target) {
  std::error_code error;
  fs::rename(source, target, error);
  if (!error) return {};
  const fs::path a = source.parent_path();
  const fs::path b = target.parent_path();
  // Within one folder no copy is tried and the source stays for the caller to clean up, as
  // write_file_atomically does.
  if (a == b) return fail(describe_io_error(error));
  std::error_code exists_error;
  // Must be asked before the open below creates the target, so that a failed copy removes only a
  // file that was not there before. symlink_status does not follow links, so a dangling link
  // counts as existing.
  const bool existed = fs::exists(fs::symlink_status(target, exists_error));
  std::error_code failure;
  {
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) {
      failure = last_error();
    } else {
      Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      if (!out.valid()) {
        failure = last_error();
      } else {
        OutputFile file(out.get());
        failure = copy_stream(in.get(), file);
        if (!failure && ::fsync(out.get()) != 0) failure = last_error();
        // The close runs in any case, but its error is kept only if nothing failed earlier.
        if (auto closed = out.close(); !failure && closed) failure = closed;
      }
    }
  }
  std::error_code ignored;
  if (failure && !existed) fs::remove(target, ignored);
  fs::remove(source, ignored);
  if (failure) return fail(describe_io_error(failure));
  return {};
}

bool is_file_locked_error(const std::error_code& error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

// A folder that already exists is no error.
std::error_code create_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  return error;
}

// Unlike fs::remove, this reports a missing file as an error.
std::error_code remove_file_path(const fs::path& file) {
  if (::unlink(file.c_str()) != 0) return last_error();
  return {};
}

namespace {

std::string hex_of(const unsigned char* digest, unsigned length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  // The high half of each byte comes first: 0xA7 becomes "a7", and the 32 bytes of a SHA-256
  // become 64 characters.
  for (unsigned i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0F];
  }
  return text;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return hex_of(digest, length);
}

Result<std::string> sha256_file_hex(const fs::path& file) { return TRY(sha256_file_digest(file)).sha256; }

// The constructor starts the digest, update may then run any number of times, and hex() finishes
// it once; after that the context takes no more data.
Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_, EVP_sha256(), nullptr); }
Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(context_); }
void Sha256Stream::update(std::string_view bytes) { EVP_DigestUpdate(context_, bytes.data(), bytes.size()); }
std::string Sha256Stream::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(context_, digest, &length);
  return hex_of(digest, length);
}

// Hashes and counts in the same pass, so size is the number of bytes the digest covers even if the
// file changes meanwhile.
Result<FileDigest> sha256_file_digest(const fs::path& file) {
  Fd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return fail(describe_io_error(last_error()));
  Sha256Stream digest;
  std::array<char, 64 * 1024> buffer{};
  std::uint64_t size = 0;
  while (true) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(describe_io_error(last_error()));
    }
    if (got == 0) break;
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    size += static_cast<std::uint64_t>(got);
  }
  return FileDigest{digest.hex(), size};
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<fs::path> path_from_text(std::string_view text) {
  if (text.size() < 5 || !text.starts_with("file:")) return fs::path(text);
  const auto refused = [] { return fail(i18n::translate("core-storage.notGranted")); };
  std::string_view rest = text.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return refused();
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return refused();
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return refused();
  // Query and fragment are cut before decoding, so an escaped "%3F" survives as a question mark in
  // the name: "/a%3Fb?x" becomes "/a?b".
  if (const auto end = rest.find_first_of("?#"); end != std::string_view::npos) rest = rest.substr(0, end);
  std::string decoded;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%') {
      // An escape needs two digits after the percent sign, so a text ending in "%4" is refused.
      if (i + 2 >= rest.size()) return refused();
      const int high = hex_value(rest[i + 1]);
      const int low = hex_value(rest[i + 2]);
      if (high < 0 || low < 0) return refused();
      const char byte = static_cast<char>(high * 16 + low);
      // A decoded zero byte would end the path early in system calls, and a decoded slash would
      // add a separator the URL did not show.
      if (byte == '\0' || byte == '/') return refused();
      decoded += byte;
      i += 2;
    } else {
      decoded += rest[i];
    }
  }
  return fs::path(decoded);
}

Result<std::string> read_regular_file(const fs::path& file, std::uint64_t limit, const std::string& too_large) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe; the type
  // check below then refuses it.
  Fd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!in.valid()) return fail(describe_io_error(last_error()));
  struct stat info {};
  // Asks the open descriptor, not the path, so the checks apply to the very file that is read.
  if (::fstat(in.get(), &info) != 0) return fail(describe_io_error(last_error()));
  if (!S_ISREG(info.st_mode)) return fail(i18n::translate("core-storage.notARegularFile"));
  if (static_cast<std::uint64_t>(info.st_size) > limit) return fail(too_large);
  std::string bytes;
  std::array<char, 64 * 1024> buffer{};
  while (true) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(describe_io_error(last_error()));
    }
    if (got == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
    // The file may grow after fstat, so the limit is checked again on what was really read;
    // exactly limit bytes still pass.
    if (bytes.size() > limit) return fail(too_large);
  }
  return bytes;
}

namespace {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Covers white space, control characters, separators and wildcards, and the invisible marks that
// change text direction and could make a name display differently from its characters.
bool is_replaced(char32_t c) {
  if (is_unicode_space(c)) return true;
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == '"' || c == '*' || c == ',' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\' ||
      c == '|')
    return true;
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

// Works in stages: trim, replace, join, drop trailing dots, then guard device names. For example "
// a/b: c " is trimmed to "a/b: c", replaced to "a-b--c" and joined to "a-b-c".
std::string safe_file_name(std::string_view text) {
  // Split into characters, trim white space at both ends.
  struct Piece {
    char32_t code;
    std::string_view bytes;
  };
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    char32_t code = 0;
    (void)database::decode_utf8(text, i, code, length);
    pieces.push_back({code, text.substr(i, length)});
    i += length;
  }
  std::size_t begin = 0;
  std::size_t end = pieces.size();
  while (begin < end && is_unicode_space(pieces[begin].code)) ++begin;
  while (end > begin && is_unicode_space(pieces[end - 1].code)) --end;
  std::string replaced;
  for (std::size_t i = begin; i < end; ++i) {
    if (is_replaced(pieces[i].code)) {
      replaced += '-';
    } else {
      replaced += pieces[i].bytes;
    }
  }
  // Joining only the non-empty pieces collapses runs of dashes and drops those at either end,
  // including dashes that were in the text from the start.
  std::string joined;
  std::size_t start = 0;
  while (start <= replaced.size()) {
    const std::size_t dash = replaced.find('-', start);
    const std::string piece = replaced.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
    if (!piece.empty()) {
      if (!joined.empty()) joined += '-';
      joined += piece;
    }
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  while (!joined.empty() && joined.back() == '.') joined.pop_back();
  // Windows reserves device names whatever their case or extension, so only the part before the
  // first dot is compared, in upper case: "con.txt" becomes "_con.txt".
  std::string stem = joined.substr(0, joined.find('.'));
  for (auto& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static constexpr std::array<std::string_view, 6> kNames = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  bool device = std::find(kNames.begin(), kNames.end(), stem) != kNames.end();
  if ((stem.starts_with("COM") || stem.starts_with("LPT"))) {
    const std::string_view tail = std::string_view(stem).substr(3);
    // COM and LPT are reserved with one digit from 1 to 9, so "COM10" passes unchanged. The
    // superscript digits take several bytes in UTF-8 and are therefore compared as strings.
    if ((tail.size() == 1 && tail[0] >= '1' && tail[0] <= '9') || tail == "¹" || tail == "²" || tail == "³")
      device = true;
  }
  if (device) return "_" + joined;
  // Reached for empty text and for text made up of replaced characters, dashes or dots alone.
  if (joined.empty()) return "Ohne-Angabe";
  return joined;
}

namespace {

// A trailing slash yields an empty part, which is skipped, so "a/b/" equals "a/./b". The root
// stays a part of its own and keeps "/a" apart from "a".
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path) {
    const std::string text = part.string();
    if (text.empty() || text == ".") continue;
    parts.push_back(text);
  }
  return parts;
}

}  // namespace

bool same_path_components(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

// Whole components are compared, so "/a/bc" does not lie in "/a/b" although the text begins alike.
bool path_starts_with(const fs::path& path, const fs::path& folder) {
  const auto p = components(path);
  const auto f = components(folder);
  // Also keeps std::equal from reading past the end of p.
  if (f.size() > p.size()) return false;
  return std::equal(f.begin(), f.end(), p.begin());
}

// The second attempt helps when path was already written with links resolved but folder was not.
// Only folder is resolved, and it must exist; otherwise the answer is false.
bool path_within(const fs::path& path, const fs::path& folder) {
  if (path_starts_with(path, folder)) return true;
  std::error_code error;
  const fs::path canonical = fs::canonical(folder, error);
  if (error) return false;
  return path_starts_with(path, canonical);
}

bool is_content_file_name(std::string_view name, std::initializer_list<std::string_view> extensions) {
  // 66 is 64 digits, the dot and at least one character of extension; checking the length first
  // keeps the indexing below in range.
  if (name.size() < 66 || name[64] != '.') return false;
  for (std::size_t i = 0; i < 64; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  const std::string_view extension = name.substr(65);
  // Everything after the dot must equal a listed extension, with case, so neither "PDF" nor
  // "pdf.zip" matches "pdf".
  return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

}  // namespace moraven::storage
