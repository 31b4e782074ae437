/*
 * Works out where the filed copy of a receipt belongs under "Belege", finds a free name there and
 * moves a copy whose receipt has changed. filing_folder_path only computes folder, stem and
 * extension; free_filing_path and refile_receipt_document build on it and touch the disk. The
 * second half deals with the stored originals: each path read from a row passes through
 * check_original_file, which resolves it and keeps it inside the originals folder, before the file
 * is read or its location handed out.
 */
#include "receipts/filing.hpp"

#include <fmt/format.h>

#include <array>
#include <system_error>

#include "core/failure_points.hpp"
#include "database/file_move_journal.hpp"
#include "database/io_error.hpp"
#include "i18n/translate.hpp"
#include "receipts/validation.hpp"
#include "storage/files.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::receipts {

namespace fs = std::filesystem;

namespace {

// Cuts to at most `max_bytes` on a character boundary.
std::string cut_utf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // The byte at `end` is the first one dropped. While it is a continuation byte (10xxxxxx) the cut
  // would split a character, so it moves back: two two-byte letters cut to 3 bytes become one
  // letter of 2 bytes.
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// Meant for non-invoice documents only: whatever is neither a quote nor a delivery note lands in
// the last folder.
std::string_view document_folder(const Receipt& receipt) {
  if (tax::is_quote(receipt)) return "Angebote";
  if (tax::is_delivery_note(receipt)) return "Lieferscheine";
  return "Auftragsbestätigungen";
}

// Files that desktop systems create by themselves; a folder holding nothing else counts as empty.
constexpr std::array<std::string_view, 3> kSystemFiles = {".DS_Store", "Thumbs.db", "desktop.ini"};

bool is_system_file(const std::string& name) {
  return std::find(kSystemFiles.begin(), kSystemFiles.end(), name) != kSystemFiles.end();
}

// False for empty text, so a lone "-" at the end of a name is not taken for a clash number.
bool is_ascii_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Removes the folders a move left empty, from `folder` up to (not including) "Belege".
void tidy_empty_folders(fs::path folder, const fs::path& belege) {
  while (true) {
    // Checked before anything is deleted, so neither "Belege" itself nor a folder outside it is
    // removed.
    if (storage::same_path_components(folder, belege) || !storage::path_starts_with(folder, belege)) return;
    std::error_code error;
    std::vector<fs::path> system_files;
    fs::directory_iterator it(folder, error);
    if (error) return;
    for (const auto& entry : it) {
      const std::string name = entry.path().filename().string();
      // The first other entry, a subfolder included, ends the work. System files are collected and
      // deleted only after the whole folder was read, so a folder that stays keeps them.
      if (!is_system_file(name)) return;
      system_files.push_back(entry.path());
    }
    for (const auto& file : system_files) fs::remove(file, error);
    // Removes a directory only when it is empty, so a file added in the meantime stops the climb
    // to the parent.
    if (!fs::remove(folder, error) || error) return;
    folder = folder.parent_path();
  }
}

// Looks at the entry itself and not at a link's target, so a link that points nowhere still counts
// as a taken name.
bool entry_exists(const fs::path& path) {
  std::error_code error;
  (void)fs::symlink_status(path, error);
  return !error && fs::exists(fs::symlink_status(path, error));
}

}  // namespace

// The text is made a safe name first, because the limit applies to the result. The cut may leave a
// separator at the end, so the name is cleaned once more: "ab/cd" cut to 3 bytes ends as "ab".
std::string file_name_part(std::string_view text, std::size_t max_bytes) {
  std::string safe = storage::safe_file_name(text);
  if (safe.size() <= max_bytes) return safe;
  return storage::safe_file_name(cut_utf8(safe, max_bytes));
}

// Names without a dot, or with their only dot in front such as ".pdf", give "bin". Only ASCII
// letters are lower-cased: "Foto.JPG" gives "jpg".
std::string original_file_extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "bin";
  std::string extension(file_name.substr(dot + 1));
  if (!database::is_valid_utf8(extension)) return "bin";
  for (auto& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return storage::safe_file_name(extension);
}

FilingTarget filing_folder_path(const Receipt& receipt, const FilingSettings& settings) {
  const std::string& date = receipt.invoiceDate;
  const std::string year = date.substr(0, std::min<std::size_t>(4, date.size()));
  // Expects dates like "2026-08-14", which gives "2026" and "08". The length is tested because
  // substr throws when it starts beyond the end of the text.
  const std::string month = date.size() >= 7 ? date.substr(5, 2) : std::string();
  FilingTarget target;
  target.folder = settings.storeRoot / "Belege";
  const bool by_year = settings.hierarchy == "year-category" || settings.hierarchy == "category-year";
  // These documents have no income or expense level and no category. A hierarchy by year only
  // drops the month for them as well.
  if (tax::is_non_invoice_document(receipt)) {
    target.folder /= fs::path(std::string(document_folder(receipt)));
    target.folder /= year;
    if (!by_year) target.folder /= month;
    target.extension = "pdf";
  } else {
    const std::string category = file_name_part(receipt.category, 80);
    target.folder /= receipt.kind == "income" ? "Einnahmen" : "Ausgaben";
    if (settings.hierarchy == "year-category") {
      target.folder /= year;
      target.folder /= category;
    } else if (settings.hierarchy == "category-year") {
      // Any other value, an unknown one included, is filed by year, month and category.
      target.folder /= category;
      target.folder /= year;
    } else {
      target.folder /= year;
      target.folder /= month;
      target.folder /= category;
    }
    target.extension = receipt.originalFileName ? original_file_extension(*receipt.originalFileName) : "pdf";
  }
  // The decimal point becomes a hyphen: 119.5 is written as "119-50" and -20 as "-20-00".
  std::string amount = fmt::format("{:.2f}", receipt.grossAmount);
  std::replace(amount.begin(), amount.end(), '.', '-');
  // Only a truly empty number gets this placeholder; a number made of spaces goes through
  // file_name_part like any other text.
  const std::string number = receipt.invoiceNumber.empty() ? file_name_part("ohne-nummer", 40)
                                                           : file_name_part(receipt.invoiceNumber, 40);
  target.stem = fmt::format("{}_{}_{}_{}-{}", receipt.invoiceDate, file_name_part(receipt.vendor, 80), number,
                            amount, storage::safe_file_name(receipt.currency));
  return target;
}

// The name is not reserved: until the caller creates the file, another call returns the same path.
Result<fs::path> free_filing_path(const Receipt& receipt, const FilingSettings& settings,
                                  int max_clash_number) {
  const FilingTarget target = filing_folder_path(receipt, settings);
  if (auto error = storage::create_folder(target.folder)) return fail(database::describe_io_error(error));
  fs::path candidate = target.folder / (target.stem + "." + target.extension);
  // The plain name counts as the first, so clash numbers start at 2. A bound of 3 allows the plain
  // name, "-2" and "-3".
  for (int n = 2; entry_exists(candidate); ++n) {
    if (n > max_clash_number) return fail(i18n::translate("core-storage.filePathInvalid"));
    candidate = target.folder / fmt::format("{}-{}.{}", target.stem, n, target.extension);
  }
  return candidate;
}

// On success receipt.filedPath holds the new path, but only in the object; saving the row is left
// to the caller. Nothing is returned both when the copy already fits and when the move failed.
std::optional<FileMove> refile_receipt_document(database::Connection& connection, Receipt& receipt,
                                                const FilingSettings& settings) {
  if (!receipt.filedPath) return std::nullopt;
  const FilingTarget target = filing_folder_path(receipt, settings);
  const fs::path current(*receipt.filedPath);
  const std::string extension =
      current.has_extension() ? current.extension().string().substr(1) : std::string();
  const std::string stem = current.stem().string();
  // A copy stays when folder and extension fit and its stem is the target stem, alone or with a
  // clash number. Without the second case a copy ending in "-2" would be moved to another name
  // although its receipt had not changed.
  if (storage::same_path_components(current.parent_path(), target.folder) &&
      database::is_valid_utf8(extension) && extension == target.extension && database::is_valid_utf8(stem) &&
      stem.starts_with(target.stem)) {
    const std::string_view rest = std::string_view(stem).substr(target.stem.size());
    if (rest.empty() || (rest.front() == '-' && is_ascii_digits(rest.substr(1)))) return std::nullopt;
  }
  std::error_code error;
  // A missing copy, or a link in its place, is left alone.
  if (!fs::is_regular_file(fs::symlink_status(current, error))) return std::nullopt;
  auto free = free_filing_path(receipt, settings);
  if (!free) return std::nullopt;
  // Already points backwards, from the new place to the old one. It is journalled before the
  // rename, so a stop just after the rename still leaves a record of how to undo it.
  FileMove undo{.from = *free, .to = current};
  if (!database::journal_file_move(connection, undo)) return std::nullopt;
  fs::rename(current, *free, error);
  if (error) return std::nullopt;
  crash_point("filing:moved");
  // Must follow the rename, since the old folder still held the copy until then.
  tidy_empty_folders(current.parent_path(), settings.storeRoot / "Belege");
  receipt.filedPath = free->string();
  return undo;
}

// The result of the move is dropped, so callers do not learn whether the undo worked.
void apply_optional_file_move(const std::optional<FileMove>& move) {
  if (move) (void)database::apply_file_move(*move);
}

// A path outside the root comes back unchanged. The root itself would be "." and is turned into an
// empty string; separators become forward slashes.
std::string relative_store_path(std::string_view root, std::string_view path) {
  const fs::path r(root);
  const fs::path p(path);
  if (!storage::path_starts_with(p, r)) return std::string(path);
  std::string rest = p.lexically_relative(r).generic_string();
  if (rest == ".") rest.clear();
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return rest;
}

// Matches exact lower-case names. Credit notes and cancellations share the group of invoices; an
// unknown type is an error and gets no default group.
Result<std::string> document_group_of_type(std::string_view type) {
  if (type == "quote") return std::string("quote");
  if (type == "invoice" || type == "credit-note" || type == "cancellation") return std::string("invoice");
  if (type == "delivery-note") return std::string("delivery-note");
  if (type == "order-confirmation") return std::string("order-confirmation");
  return fail(i18n::translate("core-receipts.documentTypeUnknown", {{"kind", type}}));
}

fs::path originals_dir(const fs::path& root) { return root / "originals"; }

// Both paths are made canonical before they are compared, which resolves ".." and links. A link
// inside the originals folder that leads elsewhere is therefore refused, and a root that is itself
// reached through a link still works.
Result<fs::path> check_original_file(const fs::path& root, std::string_view stored_path) {
  std::error_code error;
  const fs::path folder = fs::canonical(originals_dir(root), error);
  if (error) return fail(database::describe_io_error(error));
  const fs::path file = fs::canonical(fs::path(stored_path), error);
  if (error) {
    // Only a missing original gets its own message; a missing originals folder was already
    // reported above as an I/O error.
    if (error == std::errc::no_such_file_or_directory)
      return fail(i18n::translate("core-receipts.originalMissing"));
    return fail(database::describe_io_error(error));
  }
  // The folder passes the prefix test against itself, hence the separate comparison.
  if (!fs::is_regular_file(file, error) || !storage::path_starts_with(file, folder) ||
      storage::same_path_components(file, folder))
    return fail(i18n::translate("core-receipts.originalOutsideStore"));
  return file;
}

Result<std::string> read_store_file(const fs::path& root, std::string_view path) {
  const fs::path file = TRY(check_original_file(root, path));
  return storage::read_regular_file(file, kMaxStoreFileBytes,
                                    i18n::translate("core-receipts.originalTooLarge"));
}

Result<fs::path> place_read_only_copy(const fs::path& source, const fs::path& folder) {
  if (auto error = storage::create_folder(folder)) return fail(database::describe_io_error(error));
  // A path ending in a separator has no file name, and the dot names would point at a folder
  // instead of a copy in it.
  if (!source.has_filename() || source.filename() == "." || source.filename() == "..")
    return fail(i18n::translate("core-receipts.originalPathInvalid"));
  const fs::path copy = folder / source.filename();
  std::error_code error;
  bool reuse = false;
  // The entry itself is examined, so a link of that name is not reused as a copy.
  if (fs::is_regular_file(fs::symlink_status(copy, error))) {
    // A copy of the same name may come from another receipt or an older
    // version of the original: it is reused only when its content matches.
    auto copy_hash = storage::sha256_file_hex(copy);
    auto source_hash = storage::sha256_file_hex(source);
    // An unreadable source ends the call, while an unreadable copy only means that it is written
    // again.
    if (!source_hash) return fail(source_hash.error());
    reuse = copy_hash && *copy_hash == *source_hash;
  }
  if (!reuse) {
    auto bytes = storage::read_regular_file(source, kMaxStoreFileBytes,
                                            i18n::translate("core-receipts.originalTooLarge"));
    if (!bytes) return fail(bytes.error());
    TRY(storage::write_file_atomically(copy, *bytes));
  }
  // Done for a reused copy too, so write permission it has gained since is taken away again.
  fs::permissions(copy, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove, error);
  if (error) return fail(database::describe_io_error(error));
  return copy;
}

// Each obstacle has its own message, tested in this order: no live row, no stored path, a path
// that check_original_file refuses, and a type that does not go with the file's extension.
Result<fs::path> load_original_location(database::Connection& connection, const fs::path& root,
                                        std::string_view receipt_id) {
  auto statement = TRY(connection.prepare(
      "SELECT original_path, mime_type FROM receipts WHERE id = ?1 AND deleted_at IS NULL"));
  TRY(statement.bind_all({std::string(receipt_id)}));
  if (!TRY(statement.step())) return fail(i18n::translate("core-receipts.receiptGone"));
  auto original = TRY(statement.optional_text(0));
  if (!original) return fail(i18n::translate("core-receipts.originalFileMissing"));
  // A missing type is passed on as empty text, so the comparison below also decides that case.
  const std::string mime = TRY(statement.optional_text(1)).value_or("");
  const fs::path checked = TRY(check_original_file(root, *original));
  if (!mime_matches_extension(checked.string(), mime))
    return fail(i18n::translate("core-receipts.originalNotOpenable"));
  return checked;
}

// Takes the language from the caller. The file name is optional, so there is a named and an
// unnamed text for both a changed and a vanished original.
std::string original_file_error(i18n::Language language, std::string_view receipt_id,
                                const std::optional<std::string>& file_name, bool changed) {
  if (file_name) {
    return i18n::translate(language, changed ? "core-receipts.originalChanged" : "core-receipts.originalGone",
                           {{"receipt", receipt_id}, {"file", *file_name}});
  }
  return i18n::translate(
      language, changed ? "core-receipts.originalChangedUnnamed" : "core-receipts.originalGoneUnnamed",
      {{"receipt", receipt_id}});
}

}  // namespace moraven::receipts
