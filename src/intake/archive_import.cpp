/*
 * Imports the receipts of a ZIP archive held in memory in two passes. The first reads only the
 * directory, sorts the entries and checks the limits of the whole archive, so a refusal comes
 * before anything is imported. The second unpacks the candidates one by one, XML first, and hands
 * each to import_document; from there on a failure only adds a line to the summary. The outer
 * function holds the workspace guard and the connection lock around both passes and supplies the
 * default currency.
 */
#include "intake/archive_import.hpp"

#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/sqlite.hpp"
#include "i18n/translate.hpp"
#include "intake/document_import.hpp"
#include "storage/file_types.hpp"
#include "storage/granted_paths.hpp"
#include "workspace/settings.hpp"

namespace moraven::intake {

namespace {

namespace fs = std::filesystem;

// One byte more than an original may hold, so that the file checks refuse
// an entry that unpacks to more than its declared size.
constexpr std::uint64_t kMaxEntryReadBytes = storage::kMaxOriginalBytes + 1;
// The declared size is only the archive's own statement, so it may reserve no more than this ahead
// of the data: an entry that declares 50 MiB but holds 100 bytes costs 1 MiB at most.
constexpr std::size_t kMaxInitialBuffer = 1'048'576;

// zip_discard closes without writing changes back, which suits an archive that is only read.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
// An entry has to be closed before its archive; the import loop does so at the end of each pass,
// while the archive lives until the function returns.
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Where an entry lies inside the archive, "/" and "\" both separating.
struct EntryPath {
  // Holds no empty part, "." or "..", and resolve_entry_path returns at least one component, which
  // file_name needs for back().
  std::vector<std::string> components;
  std::string joined() const {
    std::string out;
    for (std::size_t i = 0; i < components.size(); ++i) out += (i ? "/" : "") + components[i];
    return out;
  }
  const std::string& file_name() const { return components.back(); }
};

// None for a name that is absolute or climbs out through "..".
std::optional<EntryPath> resolve_entry_path(std::string_view raw) {
  if (raw.empty() || raw.front() == '/' || raw.front() == '\\') return std::nullopt;
  if (raw.size() >= 2 && raw[1] == ':') return std::nullopt;  // a drive letter
  if (raw.find('\0') != std::string_view::npos) return std::nullopt;
  EntryPath path;
  std::size_t at = 0;
  // The bound is <= because `at` ends at size + 1, one past the last separator or the end. Without
  // a further separator find_first_of gives npos, which min turns into the end of the name.
  while (at <= raw.size()) {
    const std::size_t end = std::min(raw.find_first_of("/\\", at), raw.size());
    const std::string_view part = raw.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    // ".." removes the folder before it and fails when none is left: "a/../b.pdf" becomes "b.pdf",
    // but "a/../../b.pdf" gives none.
    if (part == "..") {
      if (path.components.empty()) return std::nullopt;
      path.components.pop_back();
      continue;
    }
    path.components.emplace_back(part);
  }
  if (path.components.empty()) return std::nullopt;
  return path;
}

// These entries leave no trace in the summary, unlike unsupported types, which are listed as
// skipped. The test for a missing path has to come first, since the later ones dereference it.
bool is_passed_over(std::string_view raw, const std::optional<EntryPath>& path, bool link) {
  if (raw.ends_with('/') || raw.ends_with('\\') || link || !path) return true;
  // Folders count too, so "a/.cache/b.pdf" is passed over just like ".b.pdf".
  for (const auto& component : path->components)
    if (component.starts_with('.')) return true;
  if (path->components.front() == "__MACOSX") return true;
  return !database::is_valid_utf8(path->file_name());
}

// Archives made on Unix keep the file mode in the upper 16 bits of the attributes, so octal
// 0120777 masked with S_IFMT gives S_IFLNK. Other systems use these bits differently, hence the
// test of the system. Unreadable attributes count as no link.
bool is_symbolic_link(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// The path without the file's extension, in lower case.
std::string key_of(const EntryPath& path) {
  std::string joined = path.joined();
  // Cuts the extension and its dot: "Belege/Rechnung.PDF" loses 3 + 1 characters and ends as
  // "belege/rechnung". The folder stays in the key, so equal names in different folders do not
  // match.
  if (auto extension = storage::file_extension(path.file_name()))
    joined.resize(joined.size() - extension->size() - 1);
  std::string lower;
  // The root locale makes the result independent of the machine's language; Turkish rules, for
  // example, would lower "I" to a dotless letter.
  icu::UnicodeString::fromUTF8(joined).toLower(icu::Locale::getRoot()).toUTF8String(lower);
  return lower;
}

// What the second pass needs from the first. The entry is reopened by index, because a ZIP may
// hold the same name twice.
struct Candidate {
  zip_uint64_t index = 0;
  std::string fileName;
  std::string mimeType;
  std::uint64_t declaredSize = 0;
  std::string key;
};

std::string prefixed(std::string_view name, std::string_view message) {
  return std::string(name) + ": " + std::string(message);
}

std::string zip_text(zip_t* archive) { return zip_strerror(archive); }

// Reads at most `limit` bytes; the buffer starts at the declared size, at
// most 1 MiB, and grows as the data arrive.
Result<std::string> read_entry(zip_file_t* file, std::uint64_t declared, std::uint64_t limit) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({declared, kMaxInitialBuffer, limit})));
  char chunk[65'536];
  // Reaching the limit is no error here. The caller passes one byte more than is allowed and
  // recognises the excess by the size.
  while (bytes.size() < limit) {
    const std::uint64_t wanted = std::min<std::uint64_t>(sizeof chunk, limit - bytes.size());
    const zip_int64_t got = zip_fread(file, chunk, wanted);
    // Drops the bytes read so far, so a damaged entry is not imported in part.
    if (got < 0) return fail(zip_error_strerror(zip_file_get_error(file)));
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

Result<ZipArchive> open_archive(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, and it is not copied either, so `bytes` must
  // outlive the returned archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return fail(std::string());
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    // libzip takes over the source only when opening succeeds; after a failure it must be freed
    // here.
    zip_source_free(source);
    return fail(std::string());
  }
  return ZipArchive(archive);
}

}  // namespace

Result<ReceiptImportSummary> import_receipt_archive_entries(database::Connection& connection,
                                                            const fs::path& root,
                                                            std::string_view archive_name,
                                                            std::string_view archive_bytes,
                                                            std::string_view default_currency) {
  const auto refuse = [&](std::string message) { return fail(prefixed(archive_name, message)); };
  if (archive_bytes.size() > kMaxArchiveBytes)
    return refuse(i18n::translate("core-receipts.archiveTooLarge", {{"mb", 200}}));
  // Looks at the archive as a whole, so the program's own data are refused before any entry is
  // considered as a receipt.
  if (auto own = storage::refuse_protected_app_data(archive_bytes); !own) return refuse(own.error());
  auto opened = open_archive(archive_bytes);
  if (!opened) return refuse(i18n::translate("core-receipts.archiveDamaged"));
  zip_t* archive = opened->get();
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return refuse(i18n::translate("core-receipts.archiveDamaged"));
  if (static_cast<std::uint64_t>(count) > kMaxArchiveEntries)
    return refuse(i18n::translate("core-receipts.archiveTooManyEntries", {{"max", kMaxArchiveEntries}}));

  ReceiptImportSummary summary;
  std::vector<Candidate> candidates;
  std::uint64_t declared_total = 0;
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Raw gives the stored bytes without conversion, so the path rules see the name as the archive
    // has it.
    const char* raw_name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (raw_name == nullptr || zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0) {
      summary.errors.push_back(i18n::translate("core-receipts.archiveEntryUnopenable",
                                               {{"index", index}, {"error", zip_text(archive)}}));
      continue;
    }
    const std::string_view raw(raw_name);
    const auto path = resolve_entry_path(raw);
    if (is_passed_over(raw, path, is_symbolic_link(archive, index))) continue;
    const auto mime = storage::mime_type_of_extension(path->file_name());
    if (!mime) {
      summary.skipped.push_back(path->joined());
      continue;
    }
    // An entry without a stated size counts as 0, so only the limits on the bytes actually read
    // apply to it.
    const std::uint64_t declared = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
    if (declared > storage::kMaxOriginalBytes) {
      summary.errors.push_back(
          prefixed(path->file_name(), i18n::translate("core-receipts.originalTooLarge")));
      continue;
    }
    // Tested before the entry is added, so exactly kMaxArchiveReceipts pass and the next one
    // refuses the archive. Skipped and oversized entries have left the loop by now and do not
    // count.
    if (candidates.size() == kMaxArchiveReceipts)
      return refuse(i18n::translate("core-receipts.archiveTooManyReceipts", {{"max", kMaxArchiveReceipts}}));
    declared_total += declared;
    if (declared_total > kMaxArchiveTotalBytes)
      return refuse(i18n::translate("core-receipts.archiveTotalTooLarge"));
    candidates.push_back({index, path->file_name(), std::string(*mime), declared, key_of(*path)});
  }
  // An archive of nothing but passed-over entries ends here, while a single skipped file or error
  // is enough for a summary.
  if (candidates.empty() && summary.errors.empty() && summary.skipped.empty())
    return refuse(i18n::translate("core-receipts.archiveWithoutReceipts"));

  summary.sourceCount = candidates.size();
  // XML goes first so that imported_xml is filled before a PDF is compared with it; within both
  // groups the archive's order is kept.
  std::stable_partition(candidates.begin(), candidates.end(),
                        [](const Candidate& c) { return c.mimeType == "application/xml"; });
  // Key and file name of every XML e-invoice of this archive now in the books.
  std::vector<std::pair<std::string, std::string>> imported_xml;
  std::uint64_t read_total = 0;
  for (const Candidate& candidate : candidates) {
    const auto entry_error = [&](std::string message) {
      summary.errors.push_back(prefixed(candidate.fileName, message));
    };
    ZipFile file(zip_fopen_index(archive, candidate.index, 0));
    if (!file) {
      entry_error(i18n::translate("core-receipts.zipEntryUnopenable", {{"error", zip_text(archive)}}));
      continue;
    }
    // The second bound is what remains of the total plus one byte, and that byte lets the check
    // below notice an excess. It cannot underflow, since the loop ends once read_total passes the
    // total.
    auto bytes = read_entry(file.get(), candidate.declaredSize,
                            std::min(kMaxEntryReadBytes, kMaxArchiveTotalBytes + 1 - read_total));
    if (!bytes) {
      entry_error(i18n::translate("core-receipts.zipEntryUnreadable", {{"error", bytes.error()}}));
      continue;
    }
    read_total += bytes->size();
    // Earlier candidates may already be in the books, so this becomes an error in the summary
    // instead of a refusal, and the rest is not read.
    if (read_total > kMaxArchiveTotalBytes) {
      summary.errors.push_back(prefixed(archive_name, i18n::translate("core-receipts.archiveTotalTooLarge")));
      break;
    }
    if (candidate.mimeType == "application/pdf") {
      // Folder and name alone make a PDF the copy of an invoice; its content is not compared.
      const auto xml = std::find_if(imported_xml.begin(), imported_xml.end(),
                                    [&](const auto& known) { return known.first == candidate.key; });
      if (xml != imported_xml.end()) {
        summary.duplicates.push_back(prefixed(
            candidate.fileName, i18n::translate("core-receipts.copyOfEInvoice", {{"invoice", xml->second}})));
        continue;
      }
    }
    auto outcome =
        import_document(connection, root, ImportFile{candidate.fileName, candidate.mimeType, *bytes},
                        default_currency, CountTrashed::no);
    // A duplicate is in the books as well, so when the same archive is imported again, its PDF is
    // still recognised as a copy.
    const bool in_books = outcome || outcome.error().kind == ImportFailureKind::Duplicate;
    if (outcome) {
      summary.receipts.push_back(std::move(*outcome));
    } else if (outcome.error().kind == ImportFailureKind::Duplicate) {
      summary.duplicates.push_back(prefixed(candidate.fileName, outcome.error().message));
    } else {
      entry_error(outcome.error().message);
    }
    if (candidate.mimeType == "application/xml" && in_books)
      imported_xml.emplace_back(candidate.key, candidate.fileName);
  }
  return summary;
}

Result<ReceiptImportSummary> import_receipt_archive_into_workspace(storage::Storage& storage,
                                                                   std::string_view archive_name,
                                                                   std::string_view archive_bytes) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  const auto settings = TRY(workspace::load_workspace_state(connection.connection(), guard.root()));
  auto summary = import_receipt_archive_entries(connection.connection(), guard.root(), archive_name,
                                                archive_bytes, settings.defaultCurrency);
  // Also counted when the archive was refused, because the summary is not unwrapped above; only a
  // failed lock or settings read returns before this.
  storage.tracking().revision.fetch_add(1);
  return summary;
}

}  // namespace moraven::intake
