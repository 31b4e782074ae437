/*
 * Builds a period's ZIP package with libzip and records it in the database.
 * write_accounting_export reviews the period, has write_accounting_package fill a temporary file
 * beside the target, moves it into place and hashes it; record_accounting_export later stores that
 * hash with the review's figures. PackageWriter only registers entries: libzip pulls the
 * originals' bytes while close() runs, so the buffers, the streams and the review must outlive
 * that call. Originals are read through the original_source callback, and the failure text it
 * leaves behind is what close() reports.
 */
#include "exports/package_archive.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>

#include "accounting/accounting_exports.hpp"
#include "accounting/period_review.hpp"
#include "backup/archive.hpp"
#include "backup/export_guards.hpp"
#include "database/query.hpp"
#include "database/uuid.hpp"
#include "exports/package_manifest.hpp"
#include "i18n/translate.hpp"
#include "original_copies/embedded_invoice_files.hpp"
#include "original_copies/image_page_pdf.hpp"
#include "storage/files.hpp"

namespace moraven::exports {

namespace {

namespace fs = std::filesystem;

// A DOS date packs the years since 1980 from bit 9, the month from bit 5 and the day from bit 0.
// Here that gives 0 + 32 + 1 = 33, the first of January 1980. Every entry gets this stamp, so
// entry times do not depend on when the package is made.
constexpr zip_uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTimeMidnight = 0;
// Upper bound for one read of an original, whatever length libzip asks for.
constexpr std::size_t kChunkBytes = 65'536;

// Must be called directly after the failed system call, since any later call may overwrite errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Changes only A to Z and ignores the locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The lower-cased text after the last dot of an entry name; empty without one.
std::string extension_of(std::string_view name) {
  // The folder part is cut off first, so a dot in a folder name does not count: "a.b/scan" gives
  // an empty text, "a.b/Scan.PNG" gives "png".
  const auto slash = name.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = file.rfind('.');
  return dot == std::string_view::npos ? std::string() : lower_ascii(file.substr(dot + 1));
}

// These formats are already compressed, so deflating them again would cost time for almost no
// gain. The extension must arrive in lower case.
bool is_kept_uncompressed(std::string_view extension) {
  return extension == "pdf" || extension == "png" || extension == "jpg" || extension == "jpeg" ||
         extension == "webp";
}

bool has_pdf_copy(std::string_view extension) {
  return extension == "jpg" || extension == "jpeg" || extension == "png" || extension == "webp" ||
         extension == "eml";
}

// libzip's words, unless the disk or the folder failed it.
std::string zip_text(zip_t* archive) {
  // For a system error libzip's code is an errno value and gets the same wording as other file
  // errors. The error belongs to the archive, so it has to be read before the archive is
  // discarded.
  zip_error_t* error = zip_get_error(archive);
  if (zip_error_system_type(error) == ZIP_ET_SYS)
    return storage::describe_io_error(std::error_code(zip_error_code_system(error), std::generic_category()));
  return zip_strerror(archive);
}

// An original streamed into its entry in chunks, hashed and counted on the
// way; at its end it must be the file the review saw.
struct OriginalStream {
  // Not owned: points into the review's list of originals, which must stay in place until the
  // archive is closed.
  const accounting::PackageOriginal* original = nullptr;
  // Is -1 whenever no file is open; the destructor and the close command both rely on that.
  int fd = -1;
  // Digest and count cover one pass from the first byte to the last.
  storage::Sha256Stream digest;
  std::uint64_t count = 0;
  std::optional<std::string> failure;  // what ended the packing
  zip_error_t error{};

  ~OriginalStream() {
    if (fd >= 0) ::close(fd);
  }
  // Keeps the readable text for PackageWriter::close and gives libzip a generic read error,
  // because the callback can only pass on codes. The -1 is what makes libzip stop.
  zip_int64_t refuse(std::string text) {
    failure = std::move(text);
    zip_error_set(&error, ZIP_ER_READ, EIO);
    return -1;
  }
  // Answers the number of bytes read, 0 at the end of the file and -1 on failure. One call may
  // deliver less than was asked for.
  zip_int64_t read(void* data, zip_uint64_t length) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<zip_uint64_t>(length, kChunkBytes));
    while (true) {
      const ssize_t got = ::read(fd, data, wanted);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return refuse(storage::describe_io_error(last_error()));
      // Only at the end is the whole content known. A file that grew by one byte already fails on
      // the count; one changed at equal length fails on the hash.
      if (got == 0) {
        if (count != original->size || digest.hex() != original->sha256)
          return refuse(i18n::translate("core-accounting.originalChangedDuringExport",
                                        {{"receipt", original->receiptId}}));
        return 0;
      }
      // Hashes the very bytes handed to libzip, so the check covers what was packed and not a
      // separate read.
      digest.update(std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(got)));
      count += static_cast<std::uint64_t>(got);
      return got;
    }
  }
};

// The single entry point through which libzip drives an original; `state` is the stream registered
// in add_original.
zip_int64_t original_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* stream = static_cast<OriginalStream*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      // The file is opened when libzip reaches its entry, not when the entry is added, so a year
      // with many originals does not hold a descriptor for each.
      stream->fd = ::open(stream->original->path.c_str(), O_RDONLY | O_CLOEXEC);
      if (stream->fd < 0) return stream->refuse(storage::describe_io_error(last_error()));
      return 0;
    case ZIP_SOURCE_READ:
      return stream->read(data, length);
    case ZIP_SOURCE_CLOSE:
      if (stream->fd >= 0) ::close(stream->fd);
      // Without the reset the destructor would close the same number again, which might belong to
      // another file by then.
      stream->fd = -1;
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &stream->error);
      if (stat == nullptr) return -1;
      zip_stat_init(stat);
      // The size comes from the review, not from the disk; a file of another length is refused at
      // the end of reading.
      stat->size = stream->original->size;
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&stream->error, data, length);
    case ZIP_SOURCE_FREE:
      // Nothing to release, since the stream belongs to the writer's deque.
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // Seeking is not offered, so libzip has to read an original front to back. The -1 ends the
      // variable argument list.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&stream->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// The archive being written; buffers and streams live until it is closed.
class PackageWriter {
 public:
  explicit PackageWriter(zip_t* archive) : archive_(archive) {}
  ~PackageWriter() {
    // Reached with an open archive on every early return; discarding drops the entries without
    // writing. It runs before the members are destroyed, so libzip can still reach buffers and
    // streams while it frees its sources.
    if (archive_ != nullptr) zip_discard(archive_);
  }
  PackageWriter(const PackageWriter&) = delete;
  PackageWriter& operator=(const PackageWriter&) = delete;

  Status add_bytes(const std::string& name, std::string bytes, bool compress) {
    // The final 0 below tells libzip not to free the data, and it makes no copy. The deque
    // matters: its elements stay put when it grows, whereas a vector would move short strings
    // together with their bytes.
    const std::string& kept = buffers_.emplace_back(std::move(bytes));
    zip_source_t* source = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
    if (source == nullptr) return fail(zip_text(archive_));
    return add(name, source, compress);
  }
  Status add_original(const accounting::PackageOriginal& original, bool compress) {
    // libzip keeps this address until the archive is closed, so the stream also needs the deque's
    // stable elements.
    OriginalStream& stream = streams_.emplace_back();
    stream.original = &original;
    zip_error_init(&stream.error);
    zip_source_t* source = zip_source_function(archive_, original_source, &stream);
    if (source == nullptr) return fail(zip_text(archive_));
    return add(original.archiveName, source, compress);
  }
  // Writes the central directory; the first original that failed names the failure.
  Status close() {
    // On failure zip_close leaves the archive open, so archive_ stays set and the destructor
    // discards it. After success the handle is gone and must be forgotten.
    const int closed = zip_close(archive_);
    if (closed == 0) {
      archive_ = nullptr;
      return {};
    }
    for (const OriginalStream& stream : streams_)
      if (stream.failure) return fail(*stream.failure);
    return fail(zip_text(archive_));
  }

 private:
  Status add(const std::string& name, zip_source_t* source, bool compress) {
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // zip_file_add takes over the source only when it succeeds; after a failure it still belongs
      // to the caller.
      zip_source_free(source);
      return fail(zip_text(archive_));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive_, at, compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0 ||
        zip_file_set_dostime(archive_, at, kDosTimeMidnight, kDosDate1980, 0) != 0)
      return fail(zip_text(archive_));
    return {};
  }

  zip_t* archive_;
  std::deque<std::string> buffers_;
  std::deque<OriginalStream> streams_;
};

// Loads the whole file into memory without a size limit, for the steps that need all bytes at
// once: the PDF copy and the embedded invoice files.
Result<std::string> read_original(const accounting::PackageOriginal& original) {
  return storage::read_regular_file(original.path, std::numeric_limits<std::uint64_t>::max(), std::string());
}

// The one-page PDF beside a picture or mail; none when it cannot be made.
Result<std::optional<std::string>> pdf_copy(const accounting::PackageOriginal& original, std::string_view extension,
                                            const MailRenderer& render_mail) {
  // An unreadable original fails the package, while a picture or mail that cannot be rendered only
  // goes without its copy. A mail with no renderer given and an empty PDF both count as none.
  const std::string bytes = TRY(read_original(original));
  std::optional<std::string> pdf = extension == "eml" ? (render_mail ? render_mail(bytes) : std::nullopt)
                                                      : original_copies::image_page_pdf(bytes);
  if (pdf && pdf->empty()) pdf.reset();
  return pdf;
}

// Replaces the extension: "originale/7/Scan.PNG" becomes "originale/7/Scan-kopie.pdf".
std::string copy_name(std::string_view entry_name) {
  const auto dot = entry_name.rfind('.');
  return std::string(entry_name.substr(0, dot)) + "-kopie.pdf";
}

Status fsync_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(storage::describe_io_error(last_error()));
  const int synced = ::fsync(fd);
  // Saved before close, which may change errno.
  const std::error_code error = last_error();
  ::close(fd);
  if (synced != 0) return fail(storage::describe_io_error(error));
  return {};
}

// A new empty temporary file beside the target.
Result<fs::path> create_temporary_sibling(const fs::path& folder) {
  // Lies in the target's own folder, so the later move need not cross file systems. O_EXCL makes
  // the creation fail rather than reuse an existing file.
  const fs::path temporary = folder / ("." + database::new_uuid_v4() + ".part");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(storage::describe_io_error(last_error()));
  ::close(fd);
  return temporary;
}

}  // namespace

Status write_accounting_package(const std::vector<accounting::PackageEntry>& generated,
                                const accounting::PeriodReview& review, const MailRenderer& render_mail,
                                const fs::path& file) {
  int code = 0;
  zip_t* opened = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  // There is no archive to ask for an error yet, so the text is built from the bare code and
  // copied before the error is released.
  if (opened == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_system_type(&error) == ZIP_ET_SYS
                           ? storage::describe_io_error(std::error_code(zip_error_code_system(&error), std::generic_category()))
                           : zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(text);
  }
  // From here on the writer owns the archive, and each TRY below may simply return.
  PackageWriter writer(opened);
  std::vector<PackageFileEntry> files;
  for (const accounting::PackageEntry& entry : generated) {
    // Every entry is noted here as well as packed. Size and hash refer to the uncompressed bytes,
    // as a reader gets them after unpacking.
    files.push_back({.bytes = entry.bytes.size(), .kind = entry.kind, .path = entry.path,
                     .receiptId = std::nullopt, .sha256 = storage::sha256_hex(entry.bytes)});
    TRY(writer.add_bytes(entry.path, entry.bytes, true));
  }
  for (const accounting::PackageOriginal& original : review.packageOriginals) {
    const std::string extension = extension_of(original.archiveName);
    TRY(writer.add_original(original, !is_kept_uncompressed(extension)));
    // Size and hash are the review's values; they hold for the packed bytes because the stream
    // refuses anything else during close().
    files.push_back({.bytes = original.size, .kind = "original", .path = original.archiveName,
                     .receiptId = original.receiptId, .sha256 = original.sha256});
    if (has_pdf_copy(extension)) {
      if (auto pdf = TRY(pdf_copy(original, extension, render_mail))) {
        const std::string name = copy_name(original.archiveName);
        // The row must be built before the bytes are moved into the writer, otherwise size and
        // hash would describe an emptied string.
        files.push_back({.bytes = pdf->size(), .kind = "pdf-copy", .path = name, .receiptId = original.receiptId,
                         .sha256 = storage::sha256_hex(*pdf)});
        TRY(writer.add_bytes(name, std::move(*pdf), false));
      }
    }
    if (original.issuedPdf) {
      const std::string bytes = TRY(read_original(original));
      for (auto& embedded : original_copies::embedded_e_invoice_files(bytes)) {
        const std::string name = "originale/" + original.receiptId + "/" + embedded.name;
        files.push_back({.bytes = embedded.content.size(), .kind = "original", .path = name,
                         .receiptId = original.receiptId, .sha256 = storage::sha256_hex(embedded.content)});
        TRY(writer.add_bytes(name, std::move(embedded.content), true));
      }
    }
  }
  const std::string created_at = backup::backup_time_text(std::chrono::system_clock::now());
  // Comes last because it lists all entries before it; it does not list itself.
  TRY(writer.add_bytes("manifest.json", package_manifest_text(review, std::move(files), created_at), true));
  // The originals are read and the archive is written here, so a changed original shows up only
  // now. Syncing earlier would miss the content.
  TRY(writer.close());
  return fsync_file(file);
}

Result<PackageExport> write_accounting_export(storage::Storage& storage, const fs::path& target,
                                              std::string_view period, const MailRenderer& render_mail) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage::open_database_connection(guard.root()));
  // Checked before any folder or file is created, so a refused target leaves nothing behind.
  TRY(backup::refuse_export_into_workspace(guard.root(), target));
  PackageExport exported;
  {
    // One read snapshot for the review; it writes nothing.
    auto transaction = TRY(database::Transaction::begin(connection));
    // The block ends the transaction before packing starts, so the snapshot is not held while
    // large files are read.
    exported.review = TRY(
        accounting::review_accounting_snapshot(storage, connection, guard.root(), period, accounting::DatevChecks::run));
    TRY(accounting::read_package_event_logs(connection, exported.review));
  }
  const std::vector<accounting::PackageEntry> generated = TRY(accounting::build_package_entries(exported.review));
  const fs::path folder = TRY(backup::check_parent_folder(target));
  if (!folder.empty())
    if (const std::error_code error = storage::create_folder(folder)) return fail(storage::describe_io_error(error));
  // A bare file name has no parent folder, so the temporary file goes to the current one.
  const fs::path temporary = TRY(create_temporary_sibling(folder.empty() ? fs::path(".") : folder));
  // The status is kept instead of using TRY, so that a failure in packing or moving still removes
  // the temporary file.
  Status written = write_accounting_package(generated, exported.review, render_mail, temporary);
  if (written) written = storage::move_file(temporary, target);
  if (!written) {
    (void)storage::remove_file_path(temporary);
    return fail(written.error());
  }
  exported.archiveHash = TRY(storage::sha256_file_hex(target));
  return exported;
}

Result<accounting::ExportReview> record_accounting_export(storage::Storage& storage, const PackageExport& exported,
                                                          std::string_view destination) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  // A copy, because the export status below is written into the review while `exported` stays
  // const.
  accounting::PeriodReview review = exported.review;
  const tax::TextRange range{review.review.periodStart, review.review.periodEnd};
  const std::string rows_hash = accounting::export_rows_summary(review, range);
  const std::string created_at = backup::backup_time_text(std::chrono::system_clock::now());
  // The row must exist before the status is read, so that the returned history already contains
  // this package.
  TRY(connection->run(
      "INSERT INTO accounting_exports(id, created_at, tax_year, archive_hash, path, receipt_count, format_version, "
      "period_start, period_end, rows_hash) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      {database::new_uuid_v4(), created_at, review.review.taxYear, exported.archiveHash, std::string(destination),
       static_cast<std::int64_t>(review.review.receiptCount), std::int64_t{kPackageFormatVersion},
       review.review.periodStart, review.review.periodEnd, rows_hash}));
  TRY(accounting::accounting_export_status(connection.connection(), review));
  return accounting::export_review_reply(review);
}

}  // namespace moraven::exports
