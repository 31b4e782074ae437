#pragma once
// The Dropbox client: the vault as files below "/Moraven-Vault" of the
// application folder, reached through the HTTP API's RPC and content
// endpoints (every request a POST with the bearer token).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/auth.hpp"
#include "cloud/index.hpp"
#include "core/result.hpp"
#include "records/json_value.hpp"

namespace moraven::cloud {

struct DropboxListing {
  std::vector<CloudObject> objects;
  std::string cursor;
};

struct DropboxChanges {
  std::vector<CloudObjectChange> changes;
  std::string cursor;
  bool reset = false;  // the cursor is no longer valid: list afresh
};

// The whole vault folder, page by page; the last page's cursor.
[[nodiscard]] Result<DropboxListing> dropbox_listing(const CloudAuth& auth);
// What changed since the cursor.
[[nodiscard]] Result<DropboxChanges> dropbox_changes(const CloudAuth& auth, const std::string& cursor);
[[nodiscard]] Result<std::string> dropbox_download(const CloudAuth& auth, const std::string& object_key,
                                                   std::uint64_t cap);
// Writes the object without replacing one of that name; an identical one
// already there counts as written, a different one stops the upload.
// The sync pass uploads its root files this way, and any object a batch
// commit could not take this time.
[[nodiscard]] Result<CloudObject> dropbox_upload(const CloudAuth& auth, const std::string& vault_path,
                                                 const std::string& bytes);
// An upload session holding the whole object, opened and closed in one request.
struct DropboxSession {
  std::string path;  // the object's name at Dropbox
  std::string session_id;
  std::uint64_t size = 0;
};

[[nodiscard]] Result<DropboxSession> dropbox_upload_session(const CloudAuth& auth, const std::string& vault_path,
                                                            const std::string& bytes);
// Commits the sessions in one batch (at most 1,000); per session, in order,
// its object, or none when Dropbox asks for it to be tried again.
[[nodiscard]] Result<std::vector<std::optional<CloudObject>>> dropbox_finish_batch(
    const CloudAuth& auth, const std::vector<DropboxSession>& sessions);
// One result of a batch commit: the object, none for a conflict or too many
// writes at once, or the failure as Dropbox's error of status 409.
[[nodiscard]] Result<std::optional<CloudObject>> parse_dropbox_batch_entry(const records::Value& entry);

[[nodiscard]] Status dropbox_delete(const CloudAuth& auth, const CloudObject& object);
// The vault folder and its kind folders, when they are not there yet.
[[nodiscard]] Status dropbox_prepare_folders(const CloudAuth& auth);

// True only for a 409 whose "error_summary" is the summary or begins with it and "/".
bool dropbox_error_is(long status, std::string_view body, std::string_view summary);

}  // namespace moraven::cloud
