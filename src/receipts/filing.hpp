#pragma once
// The browsable copies of originals under "Belege": where a receipt's filed
// copy belongs, a free name there, moving a copy whose place changed, and the
// read-only copies through which originals are opened.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/query.hpp"
#include "database/sqlite.hpp"
#include "i18n/language.hpp"
#include "records/receipt.hpp"

namespace moraven::receipts {

using database::FileMove;
using records::Receipt;

struct FilingSettings {
  std::filesystem::path storeRoot;
  std::string hierarchy = "year-month-category";
};

struct FilingTarget {
  std::filesystem::path folder;
  std::string stem;
  std::string extension;
};

// How many clash numbers ("-2" and on) the search for a free name tries.
inline constexpr int kMaxClashNumber = 10'000;

// `safe_file_name` of the text, cut to at most `max_bytes` bytes of UTF-8.
std::string file_name_part(std::string_view text, std::size_t max_bytes);
std::string original_file_extension(std::string_view file_name);

FilingTarget filing_folder_path(const Receipt& receipt, const FilingSettings& settings);
// Creates the folder and picks the first free name; fails once every clash
// number up to kMaxClashNumber is taken.
[[nodiscard]] Result<std::filesystem::path> free_filing_path(const Receipt& receipt,
                                                             const FilingSettings& settings,
                                                             int max_clash_number = kMaxClashNumber);
// Moves a filed copy whose place no longer fits the receipt, inside the
// connection's open transaction, whose journal records the move first; the
// move that undoes it, or nothing (also on every failure).
std::optional<FileMove> refile_receipt_document(database::Connection& connection, Receipt& receipt,
                                                const FilingSettings& settings);
void apply_optional_file_move(const std::optional<FileMove>& move);

std::string relative_store_path(std::string_view root, std::string_view path);
[[nodiscard]] Result<std::string> document_group_of_type(std::string_view document_type);

// The workspace's folder of originals and of synced originals.
std::filesystem::path originals_dir(const std::filesystem::path& root);
// The canonical path of a stored original inside the originals folder.
[[nodiscard]] Result<std::filesystem::path> check_original_file(const std::filesystem::path& root,
                                                                std::string_view stored_path);
inline constexpr std::uint64_t kMaxStoreFileBytes = 52'428'800;
[[nodiscard]] Result<std::string> read_store_file(const std::filesystem::path& root, std::string_view path);

// A read-only copy of the source in the folder. An existing copy of the same
// name is reused only when its content is the source's.
[[nodiscard]] Result<std::filesystem::path> place_read_only_copy(const std::filesystem::path& source,
                                                                 const std::filesystem::path& folder);
[[nodiscard]] Result<std::filesystem::path> load_original_location(database::Connection& connection,
                                                                   const std::filesystem::path& root,
                                                                   std::string_view receipt_id);

std::string original_file_error(i18n::Language language, std::string_view receipt_id,
                                const std::optional<std::string>& file_name, bool changed);

}  // namespace moraven::receipts
