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
[[nodiscard]] Result<CloudObject> dropbox_upload(const CloudAuth& auth, const std::string& vault_path,
                                                 const std::string& bytes);
[[nodiscard]] Status dropbox_delete(const CloudAuth& auth, const CloudObject& object);
// The vault folder and its kind folders, when they are not there yet.
[[nodiscard]] Status dropbox_prepare_folders(const CloudAuth& auth);

// True only for a 409 whose "error_summary" is the summary or begins with it and "/".
bool dropbox_error_is(long status, std::string_view body, std::string_view summary);

}  // namespace moraven::cloud
