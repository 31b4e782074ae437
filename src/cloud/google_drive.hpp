#pragma once
// The Google Drive client: the vault as flat-named files in the hidden
// application space "appDataFolder", reached through the Drive API (v3):
// listing, the change feed, downloads, uploads (multipart below 5 MiB,
// resumable in 8 MiB chunks above) and deletions. Every request goes through
// send_google_request.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/auth.hpp"
#include "cloud/index.hpp"
#include "core/result.hpp"
#include "platform/http/http.hpp"
#include "records/json_form.hpp"

namespace moraven::cloud {

// The file fields asked for everywhere.
inline constexpr std::string_view kGoogleFileFields = "id,name,mimeType,size,md5Checksum,modifiedTime,trashed";
inline constexpr std::uint64_t kGoogleMultipartLimit = 5'242'880;
inline constexpr std::uint64_t kGoogleChunk = 8'388'608;

struct GoogleFile {
  std::string id;
  std::string name;
  std::optional<std::string> mimeType;
  std::optional<std::string> size;
  std::optional<std::string> md5Checksum;
  std::optional<std::string> modifiedTime;
  bool trashed = false;
};

constexpr auto record_form(records::FormOf<GoogleFile>) {
  return records::record("File", records::Lenient, records::always("id", &GoogleFile::id),
                         records::always("name", &GoogleFile::name),
                         records::optional_default("mimeType", &GoogleFile::mimeType),
                         records::optional_default("size", &GoogleFile::size),
                         records::optional_default("md5Checksum", &GoogleFile::md5Checksum),
                         records::optional_default("modifiedTime", &GoogleFile::modifiedTime),
                         records::defaulted("trashed", &GoogleFile::trashed));
}

struct GoogleFileList {
  std::vector<GoogleFile> files;
  std::optional<std::string> nextPageToken;
};

constexpr auto record_form(records::FormOf<GoogleFileList>) {
  return records::record("FileList", records::Lenient, records::defaulted("files", &GoogleFileList::files),
                         records::optional_default("nextPageToken", &GoogleFileList::nextPageToken));
}

struct GoogleStartPageToken {
  std::string startPageToken;
};

constexpr auto record_form(records::FormOf<GoogleStartPageToken>) {
  return records::record("StartPageToken", records::Lenient,
                         records::always("startPageToken", &GoogleStartPageToken::startPageToken));
}

struct GoogleChange {
  std::string fileId;
  bool removed = false;
  std::optional<GoogleFile> file;
};

constexpr auto record_form(records::FormOf<GoogleChange>) {
  return records::record("Change", records::Lenient, records::always("fileId", &GoogleChange::fileId),
                         records::defaulted("removed", &GoogleChange::removed),
                         records::optional_default("file", &GoogleChange::file));
}

struct GoogleChangeList {
  std::vector<GoogleChange> changes;
  std::optional<std::string> nextPageToken;
  std::optional<std::string> newStartPageToken;
};

constexpr auto record_form(records::FormOf<GoogleChangeList>) {
  return records::record("ChangeList", records::Lenient, records::defaulted("changes", &GoogleChangeList::changes),
                         records::optional_default("nextPageToken", &GoogleChangeList::nextPageToken),
                         records::optional_default("newStartPageToken", &GoogleChangeList::newStartPageToken));
}

// The index entry of a file; "core-storage.googleObjectSizeInvalid" for a
// size that is no unsigned 64-bit decimal.
[[nodiscard]] Result<CloudObject> google_object_size(const GoogleFile& file);
// Folders and ignored names are not; a foreign name is an error.
[[nodiscard]] Result<bool> is_vault_file(const GoogleFile& file);
// The vault files of one page, untrashed, in the page's order.
[[nodiscard]] Result<std::vector<CloudObject>> google_listing_entries(const std::vector<GoogleFile>& files);
// {"name": …, "parents": ["appDataFolder"]}.
records::Value google_file_metadata(std::string_view object_name);
// The multipart/related body of a one-request upload.
[[nodiscard]] Result<std::string> google_multipart_body(std::string_view boundary, std::string_view object_name,
                                                        std::string_view bytes);
// An https address of the upload base's host and port whose path is the
// base's path plus "/files", without user, password or fragment.
bool is_google_upload_session_url(std::string_view address, std::string_view upload_base);
// The next offset a 308 answer to the chunk [offset, end) confirms.
[[nodiscard]] Result<std::uint64_t> google_upload_progress(const platform::http::Answer& answer,
                                                           std::uint64_t offset, std::uint64_t end);
// A file id that is blank or holds "/" cannot go into an address.
[[nodiscard]] Status check_google_file_id(std::string_view id);

struct GoogleListing {
  std::vector<CloudObject> objects;
  std::string cursor;  // the start page token taken before the listing
};

struct GoogleChanges {
  std::vector<CloudObjectChange> changes;
  std::string cursor;
};

[[nodiscard]] Result<GoogleListing> google_listing(const CloudAuth& auth);
[[nodiscard]] Result<GoogleChanges> google_changes(const CloudAuth& auth, const std::string& cursor);
[[nodiscard]] Result<std::string> google_download(const CloudAuth& auth, const CloudObject& object,
                                                  std::uint64_t cap);
[[nodiscard]] Result<CloudObject> google_upload(const CloudAuth& auth, const std::string& vault_path,
                                                const std::string& bytes);
// A file already gone counts as deleted.
[[nodiscard]] Status google_delete(const CloudAuth& auth, const CloudObject& object);

}  // namespace moraven::cloud
