/*
 * Lists, follows, fetches, stores and deletes the vault's files in Drive's hidden application
 * space. Each operation gets an access token, builds its request with authorized, passes it
 * through send, and turns the answer into CloudObject entries, file contents or a status. The
 * cursor returned by google_listing is where google_changes starts, and that returns the cursor
 * for the next round. Uploads split by size into a single request or a session of chunks. TRY
 * returns the first failure to the caller, so a listing or change feed that breaks on a later page
 * gives no partial result.
 */
#include "cloud/google_drive.hpp"

#include <algorithm>
#include <charconv>

#include "cloud/answers.hpp"
#include "cloud/google_requests.hpp"
#include "cloud/naming.hpp"
#include "cloud/services.hpp"
#include "cloud/sign_in.hpp"
#include "database/uuid.hpp"
#include "diagnostics/paging.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"

namespace moraven::cloud {

namespace http = platform::http;

namespace {

constexpr std::string_view kGoogle = "Google Drive";
constexpr std::string_view kFolderType = "application/vnd.google-apps.folder";

// Accepts tab and the characters from space to "~". Bytes above 0x7f fail whether char is signed
// or not, and an empty text passes, so callers check for content themselves.
bool is_visible_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
}

// Digits with an optional leading "+", within 64 bits.
std::optional<std::uint64_t> unsigned_decimal(std::string_view text) {
  // Only one sign is dropped: "+5" is 5, while "++5" fails the digit check below.
  if (text.starts_with('+')) text.remove_prefix(1);
  // Refuses "-1", blanks and a lone "+", which is empty by now.
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still be too large: 18446744073709551616 is one past the range and ends here.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Joins the pairs into "?a=1&b=2". Values are escaped but names are not, so names must be plain
// literals. A further parameter can be appended with "&" as long as at least one pair was given.
std::string query(std::initializer_list<std::pair<std::string_view, std::string>> pairs) {
  std::string text;
  for (const auto& [name, value] : pairs)
    text += (text.empty() ? "?" : "&") + std::string(name) + "=" + http::query_component(value);
  return text;
}

std::string file_address(const CloudServices& services, std::string_view id) {
  // Drive ids are letters, digits, "-" and "_"; anything else is escaped,
  // so an id can never reach another path or add a query.
  return services.google_drive_base + "/files/" + http::query_component(id);
}

// Builds a request with the token and the size limit for JSON answers; google_download replaces
// that limit with its own.
http::RepeatableRequest authorized(http::Method method, std::string address, const std::string& token,
                                   std::string body = {}) {
  auto request = http::RepeatableRequest::api(method, std::move(address), std::move(body));
  request.header("Authorization", "Bearer " + token).limit(kProviderJsonLimit);
  return request;
}

// The context is a translation key, resolved here. An answer with an error status can still arrive
// as a value, so callers look at the status where it matters. creates_file marks a request whose
// repetition could leave a second file behind.
Result<http::Answer> send(const CloudAuth& auth, const http::RepeatableRequest& request, std::string_view context,
                          bool creates_file = false) {
  return send_google_request(auth, request, i18n::translate(context), creates_file);
}

// Both ways of uploading end here. The size in the entry is the one Drive reports, which is why
// the upload requests ask for the file fields.
Result<CloudObject> uploaded_file(http::Answer&& answer) {
  return google_object_size(TRY(read_provider_json<GoogleFile>(std::move(answer), kGoogle)));
}

Result<CloudObject> multipart_upload(const CloudAuth& auth, const std::string& token, const std::string& name,
                                     const std::string& bytes) {
  wait_google_slot();
  // The file's bytes go into the body unescaped, so the boundary must not occur in them; a fresh
  // UUID for each upload makes that practically certain.
  const std::string boundary = "moraven-" + database::new_uuid_v4();
  auto request = authorized(http::Method::post,
                            cloud_services().google_upload_base + "/files" +
                                query({{"uploadType", "multipart"}, {"fields", std::string(kGoogleFileFields)}}),
                            token, TRY(google_multipart_body(boundary, name, bytes)));
  // Must name the very boundary the body was built with, or the parts cannot be told apart.
  request.header("Content-Type", "multipart/related; boundary=" + boundary);
  // Drive allows several files of one name, so repeating this request after a lost answer could
  // create a duplicate; hence the true.
  return uploaded_file(TRY(send(auth, request, "core-storage.googleObjectNotUploaded", true)));
}

// Opens a session with the metadata alone, then sends the bytes in chunks to the address Drive
// returns. Each 308 answer says how far Drive has got, and a 2xx answer ends the upload with the
// finished file.
Result<CloudObject> resumable_upload(const CloudAuth& auth, const std::string& token, const std::string& name,
                                     const std::string& bytes) {
  wait_google_slot();
  const CloudServices services = cloud_services();
  auto start = authorized(http::Method::post,
                          services.google_upload_base + "/files" +
                              query({{"uploadType", "resumable"}, {"fields", std::string(kGoogleFileFields)}}),
                          token, records::write_value(google_file_metadata(name)));
  // Content-Type describes this request's JSON; the two X-Upload headers announce the type and
  // full length of the bytes that follow.
  start.header("Content-Type", "application/json; charset=UTF-8")
      .header("X-Upload-Content-Type", "application/octet-stream")
      .header("X-Upload-Content-Length", std::to_string(bytes.size()));
  const auto started = TRY(send(auth, start, "core-storage.googleUploadNotStarted"));
  // Checked here because only a header of this answer is used and its body is never parsed.
  if (started.status < 200 || started.status > 299) return fail(provider_error_from_answer(started, kGoogle));
  const auto session = started.header("Location");
  // The vault's bytes will go to this address, and it comes from an answer, so it must lie at the
  // configured upload base.
  if (!session || !is_visible_ascii(*session) || !is_google_upload_session_url(*session, services.google_upload_base))
    return fail(i18n::translate("core-storage.googleUploadSessionInvalid"));
  const std::uint64_t total = bytes.size();
  std::uint64_t offset = 0;
  while (true) {
    // Reached when Drive confirms every byte but still answers 308. It also keeps an empty file
    // out of the loop, where end - 1 would wrap around; google_upload sends empty files in one
    // request.
    if (offset >= total) return fail(i18n::translate("core-storage.googleUploadIncomplete"));
    // 20,000,000 bytes make three chunks, starting at 0, 8,388,608 and 16,777,216, the last one
    // 3,222,784 bytes long.
    const std::uint64_t end = std::min(offset + kGoogleChunk, total);
    // The session address is the authorization of the chunks.
    auto chunk = http::RepeatableRequest::put(*session, bytes.substr(offset, end - offset));
    // The range names its last byte inclusively, so the first of those chunks is "bytes
    // 0-8388607/20000000".
    chunk.header("Content-Range", "bytes " + std::to_string(offset) + "-" + std::to_string(end - 1) + "/" +
                                      std::to_string(total))
        .limit(kProviderJsonLimit);
    auto answer = TRY(send(auth, chunk, "core-storage.googleUploadInterrupted"));
    if (answer.status >= 200 && answer.status <= 299) return uploaded_file(std::move(answer));
    if (answer.status != 308) return fail(provider_error_from_answer(answer, kGoogle));
    // May lie before end when Drive kept only part of the chunk; the next round sends the rest
    // again from there.
    offset = TRY(google_upload_progress(answer, offset, end));
  }
}

}  // namespace

Result<CloudObject> google_object_size(const GoogleFile& file) {
  // A file without a size counts as 0 bytes, while a size that is present but malformed is an
  // error.
  const auto size = unsigned_decimal(file.size.value_or("0"));
  if (!size) return fail(i18n::translate("core-storage.googleObjectSizeInvalid"));
  return CloudObject{file.id, file.name, file.md5Checksum, file.modifiedTime, *size};
}

Result<bool> is_vault_file(const GoogleFile& file) {
  // Comes before the name check, so a folder with a foreign name is skipped instead of failing the
  // listing. A file without a MIME type is not taken for a folder.
  if (file.mimeType == kFolderType) return false;
  return TRY(listed_vault_path(CloudProvider::googleDrive, file.name)).has_value();
}

Result<std::vector<CloudObject>> google_listing_entries(const std::vector<GoogleFile>& files) {
  std::vector<CloudObject> objects;
  for (const auto& file : files) {
    // Trashed files are dropped before their name is looked at, so one with a foreign name does no
    // harm. An untrashed one fails the whole page.
    if (file.trashed || !TRY(is_vault_file(file))) continue;
    objects.push_back(TRY(google_object_size(file)));
  }
  return objects;
}

records::Value google_file_metadata(std::string_view object_name) {
  records::Object metadata;
  metadata.push_back("name", records::Value(std::string(object_name)));
  // Without this parent the file would land in the user's visible Drive, where listings of the
  // hidden space do not find it.
  metadata.push_back("parents", records::Value(records::Array{records::Value("appDataFolder")}));
  return records::Value(std::move(metadata));
}

Result<std::string> google_multipart_body(std::string_view boundary, std::string_view object_name,
                                          std::string_view bytes) {
  const std::string metadata = records::write_value(google_file_metadata(object_name));
  std::string body;
  // With a 44-character boundary, as multipart_upload makes it, delimiters and part headers take
  // 241 bytes, so 256 spares a second allocation.
  body.reserve(bytes.size() + metadata.size() + 256);
  const std::string delimiter = "--" + std::string(boundary);
  body.append(delimiter).append("\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n");
  body.append(metadata);
  body.append("\r\n").append(delimiter).append("\r\nContent-Type: application/octet-stream\r\n\r\n");
  body.append(bytes);
  // The line break before a delimiter belongs to the delimiter, so the file's bytes arrive without
  // an extra ending.
  body.append("\r\n").append(delimiter).append("--\r\n");
  return body;
}

bool is_google_upload_session_url(std::string_view address, std::string_view upload_base) {
  const auto session = http::parse_url(address);
  const auto base = http::parse_url(upload_base);
  if (!session || !base || session->scheme != "https" || !http::url_is_plain(address)) return false;
  if (session->host != base->host) return false;
  // A missing port counts as 443, so an address that spells out ":443" matches a base that does
  // not.
  const auto port_of = [](const http::UrlParts& parts) { return parts.port.value_or("443"); };
  if (port_of(*session) != port_of(*base)) return false;
  std::string base_path = base->path;
  if (base_path.ends_with('/')) base_path.pop_back();
  // The whole path must match, not just its beginning: anything deeper than "/files" is refused.
  return session->path == base_path + "/files";
}

Result<std::uint64_t> google_upload_progress(const http::Answer& answer, std::uint64_t offset, std::uint64_t end) {
  const auto invalid = [] { return fail(i18n::translate("core-storage.googleUploadProgressInvalid")); };
  const auto range = answer.header("Range");
  // "bytes=0-" is eight characters, so a usable value has at least nine. A 308 without a Range
  // header means that nothing was stored and is refused as well.
  if (!range || !is_visible_ascii(*range) || range->size() < 9 || !range->starts_with("bytes=0-")) return invalid();
  const auto last = unsigned_decimal(std::string_view(*range).substr(8));
  // Adding one to the largest value would wrap to 0.
  if (!last || *last == UINT64_MAX) return invalid();
  const std::uint64_t next = *last + 1;
  // Progress must be real and within what was sent. For the chunk [8388608, 16777216),
  // "bytes=0-9999999" gives 10000000, but "bytes=0-8388607" gives the old offset and fails. As the
  // offset grows each time, the upload loop comes to an end.
  if (next <= offset || next > end) return invalid();
  return next;
}

Status check_google_file_id(std::string_view id) {
  const auto first = id.find_first_not_of(" \t\r\n\f\v");
  // An empty id has no first character either, so it is refused together with the blank ones.
  if (first == std::string_view::npos || id.find('/') != std::string_view::npos)
    return fail(i18n::translate("core-storage.googleFileIdInvalid"));
  return {};
}

Result<GoogleListing> google_listing(const CloudAuth& auth) {
  const std::string token = TRY(cloud_access_token(auth, CloudProvider::googleDrive));
  const CloudServices services = cloud_services();
  // The token comes first, so that what changes during the listing shows in the next change feed.
  auto state = TRY(send(auth,
                        authorized(http::Method::get,
                                   services.google_drive_base + "/changes/startPageToken" +
                                       query({{"spaces", "appDataFolder"}}),
                                   token),
                        "core-storage.googleChangeStateUnreachable"));
  GoogleListing listing;
  listing.cursor = TRY(read_provider_json<GoogleStartPageToken>(std::move(state), kGoogle)).startPageToken;
  diagnostics::PagingState guard{std::string(kGoogle), {}};
  std::optional<std::string> page_token;
  while (true) {
    // The first page has no token; each later one must pass the guard before it is requested.
    if (page_token) TRY(diagnostics::guard_next_page(guard, *page_token));
    std::string address = services.google_drive_base + "/files" +
                          query({{"spaces", "appDataFolder"},
                                 {"q", "trashed = false"},
                                 {"fields", "nextPageToken,files(" + std::string(kGoogleFileFields) + ")"},
                                 {"pageSize", "1000"}});
    if (page_token) address += "&pageToken=" + http::query_component(*page_token);
    auto answer = TRY(send(auth, authorized(http::Method::get, address, token), "core-storage.googleVaultUnreachable"));
    const auto page = TRY(read_provider_json<GoogleFileList>(std::move(answer), kGoogle));
    for (auto& object : TRY(google_listing_entries(page.files))) listing.objects.push_back(std::move(object));
    // Counted after each page, so an oversized vault stops the listing early instead of after its
    // last page.
    TRY(check_cloud_entry_count(listing.objects.size()));
    if (!page.nextPageToken) return listing;
    page_token = page.nextPageToken;
  }
}

Result<GoogleChanges> google_changes(const CloudAuth& auth, const std::string& cursor) {
  // Blanks around a stored cursor are cut off, and a cursor of nothing but blanks fails before any
  // request is made.
  const auto first = cursor.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return fail(i18n::translate("core-storage.googleCursorMissing"));
  const auto last = cursor.find_last_not_of(" \t\r\n\f\v");
  const std::string token = TRY(cloud_access_token(auth, CloudProvider::googleDrive));
  const CloudServices services = cloud_services();
  diagnostics::PagingState guard{std::string(kGoogle), {}};
  GoogleChanges result;
  std::string page_token = cursor.substr(first, last - first + 1);
  while (true) {
    TRY(diagnostics::guard_next_page(guard, page_token));
    const std::string address =
        services.google_drive_base + "/changes" +
        query({{"pageToken", page_token},
               {"spaces", "appDataFolder"},
               {"includeRemoved", "true"},
               {"pageSize", "1000"},
               {"fields", "nextPageToken,newStartPageToken,changes(fileId,removed,file(" +
                              std::string(kGoogleFileFields) + "))"}});
    auto answer = TRY(send(auth, authorized(http::Method::get, address, token), "core-storage.googleChangesUnreachable"));
    const auto page = TRY(read_provider_json<GoogleChangeList>(std::move(answer), kGoogle));
    for (const auto& change : page.changes) {
      // A file that is removed, missing from the change or trashed becomes a deletion known by its
      // id alone. Folders and ignored names fall through both branches and leave no entry.
      if (change.removed || !change.file || change.file->trashed) {
        result.changes.push_back({change.fileId, std::nullopt});
      } else if (TRY(is_vault_file(*change.file))) {
        result.changes.push_back({change.fileId, TRY(google_object_size(*change.file))});
      }
    }
    if (page.nextPageToken) {
      page_token = *page.nextPageToken;
      continue;
    }
    // The last page brings the cursor for next time. If it does not, the token of this page is
    // kept, so the next call reads the page again and skips nothing.
    result.cursor = page.newStartPageToken.value_or(page_token);
    return result;
  }
}

Result<std::string> google_download(const CloudAuth& auth, const CloudObject& object, std::uint64_t cap) {
  TRY(check_google_file_id(object.remote_id));
  const std::string token = TRY(cloud_access_token(auth, CloudProvider::googleDrive));
  auto request = authorized(http::Method::get, file_address(cloud_services(), object.remote_id) + query({{"alt", "media"}}),
                            token);
  // Replaces the limit for JSON answers, since a file may be larger or must be smaller than that.
  request.limit(cap);
  return read_object_body(TRY(send(auth, request, "core-storage.googleObjectUnreachable")), kGoogle, cap);
}

Result<CloudObject> google_upload(const CloudAuth& auth, const std::string& vault_path, const std::string& bytes) {
  const std::string token = TRY(cloud_access_token(auth, CloudProvider::googleDrive));
  const std::string name = TRY(provider_object_name(CloudProvider::googleDrive, vault_path));
  // Exactly 5,242,880 bytes already take the session route. Neither route looks for an existing
  // file of this name, so each upload adds another file.
  if (bytes.size() < kGoogleMultipartLimit) return multipart_upload(auth, token, name, bytes);
  return resumable_upload(auth, token, name, bytes);
}

Status google_delete(const CloudAuth& auth, const CloudObject& object) {
  const std::string token = TRY(cloud_access_token(auth, CloudProvider::googleDrive));
  TRY(check_google_file_id(object.remote_id));
  auto answer = TRY(send(auth, authorized(http::Method::delete_, file_address(cloud_services(), object.remote_id), token),
                         "core-storage.googleObjectNotDeleted"));
  // Counting 404 as success lets a deletion be repeated when its first answer was lost.
  if ((answer.status >= 200 && answer.status <= 299) || answer.status == 404) return {};
  return fail(provider_error_from_answer(answer, kGoogle));
}

}  // namespace moraven::cloud
