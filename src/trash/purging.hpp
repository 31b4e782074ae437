#pragma once
// Removing the files of trashed receipts whose time in the trash is over.
// The rows and their journal events stay; only the document paths are
// cleared. A file that anything else still needs is never removed: another
// receipt's path or content, a legal document sent with an invoice, a file
// named by stored settings or events, or any version of a receipt in an
// unresolved sync conflict.

#include <cstdint>
#include <filesystem>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "storage/storage.hpp"
#include "trash/listing.hpp"

namespace moraven::trash {

enum class TrashedFile : std::uint8_t {
  absent,   // no such file
  removed,
  kept,     // access denied or locked: tried again by a later purge
};

// Removes one file of an expired receipt; it must be a regular file inside
// the workspace, else "core-receipts.trashFileOutside".
[[nodiscard]] Result<TrashedFile> check_trashed_file(const std::filesystem::path& path,
                                                     const std::filesystem::path& canonical_root);

// The number of files removed.
[[nodiscard]] Result<std::uint64_t> purge_expired_trash(database::Connection& connection,
                                                        const std::filesystem::path& root,
                                                        std::uint16_t retention_days, const RetentionHolds& holds,
                                                        const Clock& clock = Clock::system());

// The purge with the cached holds; a removed file moves the workspace's
// change counter so that every cached read is computed again.
[[nodiscard]] Status purge_expired_trash_cached(storage::Storage& storage, database::Connection& connection,
                                                const std::filesystem::path& root, std::uint16_t retention_days);

// The same for the open workspace with its own retention; takes the
// workspace read lock and the connection.
[[nodiscard]] Status purge_open_workspace_trash(storage::Storage& storage);

// Hands the purge and the expiry rule to the vault's publishing pass.
void install_trash_steps();

}  // namespace moraven::trash
