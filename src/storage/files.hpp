#pragma once
// Safe file writing and the user's texts for file-system failures.
//
// write_file_atomically puts the content into a temporary sibling
// ("." + UUID + ".part"), flushes it to the disk, renames it over the target
// and flushes the folder, so the target holds either its old or its whole new
// content, never a part.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.hpp"
#include "database/io_error.hpp"

struct evp_md_ctx_st;

namespace moraven::storage {

using database::describe_io_error;

// The open temporary file handed to a content writer.
class OutputFile {
 public:
  explicit OutputFile(int fd) : fd_(fd) {}
  // Writes all bytes; a failure is the describe_io_error text.
  [[nodiscard]] Status write(std::string_view bytes);
  // The same, answering the raw error for writers that report it themselves.
  [[nodiscard]] std::error_code write_raw(std::string_view bytes);
  int fd() const { return fd_; }

 private:
  int fd_;
};

using ContentWriter = std::function<Status(OutputFile&)>;

[[nodiscard]] Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes);
[[nodiscard]] Status write_file_atomically(const std::filesystem::path& target, const ContentWriter& writer);
// The full content of `source`, streamed.
[[nodiscard]] Status copy_file_atomically(const std::filesystem::path& source, const std::filesystem::path& target);

// Moves a temporary file of the caller's over the target; across folders it
// falls back to copying.
[[nodiscard]] Status move_file(const std::filesystem::path& source, const std::filesystem::path& target);

// True when another program holds the file.
bool is_file_locked_error(const std::error_code& error);

// Creates the folder with all missing ancestors.
[[nodiscard]] std::error_code create_folder(const std::filesystem::path& folder);
[[nodiscard]] std::error_code remove_file_path(const std::filesystem::path& file);

// SHA-256 as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);
[[nodiscard]] Result<std::string> sha256_file_hex(const std::filesystem::path& file);
// A SHA-256 taken over pieces of content as they pass.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void update(std::string_view bytes);
  // The digest as 64 lower-case hexadecimal characters; the stream is done.
  std::string hex();

 private:
  evp_md_ctx_st* context_;
};
// The SHA-256 of a file together with the number of bytes it was taken over.
struct FileDigest {
  std::string sha256;
  std::uint64_t size = 0;
};
[[nodiscard]] Result<FileDigest> sha256_file_digest(const std::filesystem::path& file);

// A path text from the interface: a "file:" URL becomes its local path, any
// other text is taken as it is.
[[nodiscard]] Result<std::filesystem::path> path_from_text(std::string_view text);

// The bytes of a regular file of at most `limit` bytes; `too_large` is
// answered for a larger one.
[[nodiscard]] Result<std::string> read_regular_file(const std::filesystem::path& file, std::uint64_t limit,
                                                    const std::string& too_large);

// A single file-name component that can be created on every platform.
std::string safe_file_name(std::string_view text);

// Component-wise equality of two paths as written ("." and repeated
// separators do not count).
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);
// True when `path` lies inside `folder` or equals it, component by component.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& folder);
// path_starts_with, or failing that against the folder's canonical form.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// A file name taken from the interface or from stored JSON that may be joined
// to a folder: 64 lower-case hex digits, a dot and one of the extensions.
bool is_content_file_name(std::string_view name, std::initializer_list<std::string_view> extensions);

}  // namespace moraven::storage
