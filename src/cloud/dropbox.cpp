/*
 * Keeps vault objects as files at Dropbox and turns its JSON answers into CloudObject values.
 * Requests pass through post, most of them by way of rpc, and the answers through read_json_answer
 * and the small parsers below it. A full listing yields a cursor from which dropbox_changes can go
 * on later. An object is written either in one request by dropbox_upload, or as a closed session
 * that dropbox_finish_batch commits together with others. Paths are checked against the vault
 * folder before a file is read, deleted or accepted from an answer.
 */
#include "cloud/dropbox.hpp"

#include "cloud/answers.hpp"
#include "cloud/naming.hpp"
#include "cloud/services.hpp"
#include "cloud/sign_in.hpp"
#include "diagnostics/paging.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "vault/folder_vault.hpp"
#include "vault/publishing.hpp"

namespace moraven::cloud {

namespace http = platform::http;

namespace {

constexpr std::string_view kDropbox = "Dropbox";

std::string vault_folder() { return "/" + std::string(vault::kVaultFolderName); }

std::string error_body(const http::Answer& answer) { return read_error_excerpt(answer); }

// One POST through the retrying sender: every Dropbox request either reads
// or refuses to act twice (add mode, strict conflicts), so a repeat is safe.
Result<http::Answer> post(const CloudAuth& auth, const std::string& url, const std::string& token,
                          std::vector<http::Header> headers, std::string body, std::string_view context,
                          std::uint64_t limit = kProviderJsonLimit) {
  // The context is a translation key for the sender's failure message. An answer returned from
  // here can still carry an error status, so callers check answer.status or pass the answer to a
  // reader. The limit bounds the size of the answer, not of the body sent.
  auto request = http::RepeatableRequest::api(http::Method::post, url, std::move(body));
  request.header("Authorization", "Bearer " + token);
  for (auto& header : headers) request.header(std::move(header.name), std::move(header.value));
  request.limit(limit);
  return http::send_with_retry(auth.client(), request, i18n::translate(context));
}

Result<http::Answer> rpc(const CloudAuth& auth, std::string_view path, const records::Value& arguments,
                         std::string_view context) {
  // The token is asked for on every call and not kept by the loops, so a long listing does not
  // hang on the token it began with.
  const std::string token = TRY(cloud_access_token(auth, CloudProvider::dropbox));
  return post(auth, cloud_services().dropbox_api_base + std::string(path), token,
              {{"Content-Type", "application/json"}}, records::write_value(arguments), context);
}

Result<records::Value> read_json_answer(http::Answer&& answer) {
  const std::string body = TRY(read_object_body(std::move(answer), kDropbox, kProviderJsonLimit));
  auto value = records::parse_json(body);
  // Two failures share this message: for text that does not parse the parser's error is shown, for
  // valid JSON of another kind the word "object", naming what was expected.
  if (!value || !value->is_object())
    return fail(i18n::translate("core-storage.providerAnswerInvalid",
                                {{"provider", std::string(kDropbox)}, {"error", value ? std::string("object") : value.error()}}));
  return std::move(*value);
}

// A missing member and one that is not a string look the same to callers. Comparing the empty
// result with a text such as "file" is simply false, so tags can be tested without a check first.
std::optional<std::string> text_member(const records::Value& value, std::string_view key) {
  const auto* member = value.find(key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->as_string();
}

records::Value object_of(std::initializer_list<std::pair<std::string, records::Value>> members) {
  records::Object object;
  for (const auto& [key, value] : members) object.push_back(key, value);
  return records::Value(std::move(object));
}

bool inside_vault(std::string_view path) {
  // The closing slash is part of the prefix, so a sibling folder whose name merely begins like the
  // vault's does not match. The size test also turns away the bare folder path with nothing after
  // the slash.
  const std::string prefix = vault_folder() + "/";
  return path.size() > prefix.size() && path.starts_with(prefix);
}

// Only path_display is required; it becomes the object key. The remote id prefers path_lower and
// falls back to the display path, while checksum, time and size stay unset when absent. The folder
// check is repeated here because upload, metadata and batch answers arrive without passing
// is_vault_file.
Result<CloudObject> file_entry(const records::Value& entry) {
  const auto display = text_member(entry, "path_display");
  if (!display || !inside_vault(*display)) return fail(i18n::translate("core-storage.dropboxFileOutside"));
  CloudObject object;
  object.object_key = *display;
  object.remote_id = text_member(entry, "path_lower").value_or(*display);
  object.checksum = text_member(entry, "content_hash");
  object.modified_at = text_member(entry, "server_modified");
  if (const auto* size = entry.find("size"); size != nullptr && size->is_number()) object.size = size->as_unsigned();
  return object;
}

// One answer of the listing endpoints. has_more tells whether the cursor has to be followed now;
// the cursor of the last page is still needed, as the starting point for later changes.
struct Page {
  std::vector<records::Value> entries;
  std::string cursor;
  bool has_more = false;
};

Result<Page> page_of(records::Value answer) {
  Page page;
  const auto cursor = text_member(answer, "cursor");
  const auto* more = answer.find("has_more");
  // Without these two members the paging could neither go on nor know that it is finished, so
  // their absence is an error. Missing entries merely make an empty page.
  if (!cursor || more == nullptr || !more->is_bool())
    return fail(i18n::translate("core-storage.providerAnswerInvalid",
                                {{"provider", std::string(kDropbox)}, {"error", std::string("cursor, has_more")}}));
  page.cursor = *cursor;
  page.has_more = more->as_bool();
  if (const auto* entries = answer.find("entries"); entries != nullptr && entries->is_array())
    page.entries = entries->as_array();
  return page;
}

// A file of the vault folder that the vault does not ignore.
Result<bool> is_vault_file(const records::Value& entry) {
  const auto display = text_member(entry, "path_display");
  if (!display || !inside_vault(*display)) return false;
  // Three outcomes: an error from the path check is passed on, an empty result means the vault
  // ignores the file, and a value means it belongs to the vault.
  return TRY(listed_vault_path(CloudProvider::dropbox, *display)).has_value();
}

// One continue page; none when Dropbox reset the cursor.
Result<std::optional<Page>> continue_page(const CloudAuth& auth, const std::string& cursor) {
  auto answer = TRY(rpc(auth, "/files/list_folder/continue", object_of({{"cursor", records::Value(cursor)}}),
                        "core-storage.dropboxChangesUnreachable"));
  // The reset test has to come before read_json_answer, which takes the answer over. Any other
  // error status is left to that reader.
  if (dropbox_error_is(answer.status, error_body(answer), "reset")) return std::optional<Page>{};
  return std::optional<Page>(TRY(page_of(TRY(read_json_answer(std::move(answer))))));
}

// How an object is committed: added under its name, never renamed, never
// replacing another (an identical file counts as a conflict too).
records::Value commit_arg(const std::string& name) {
  // Direct uploads and batch commits share these settings, so a taken name shows up as a conflict
  // in both. The upload code relies on this to tell a repeated write from a different file.
  return object_of({{"path", records::Value(name)},
                    {"mode", records::Value("add")},
                    {"autorename", records::Value(false)},
                    {"mute", records::Value(true)},
                    {"strict_conflict", records::Value(true)}});
}

}  // namespace

bool dropbox_error_is(long status, std::string_view body, std::string_view summary) {
  if (status != 409) return false;
  auto value = records::parse_json(body);
  if (!value || !value->is_object()) return false;
  const auto text = text_member(*value, "error_summary");
  if (!text) return false;
  // The slash keeps the match to whole parts: "path/conflict" accepts "path/conflict/file" but not
  // "path/conflicts".
  return *text == summary || text->starts_with(std::string(summary) + "/");
}

Result<DropboxListing> dropbox_listing(const CloudAuth& auth) {
  diagnostics::PagingState guard{std::string(kDropbox), {}};
  // The empty path is the root of the application folder, so the answer can hold folders, deleted
  // entries and files outside the vault. The loop below keeps only vault files.
  auto answer = TRY(rpc(auth, "/files/list_folder",
                        object_of({{"path", records::Value("")},
                                   {"recursive", records::Value(true)},
                                   {"include_deleted", records::Value(true)},
                                   {"include_non_downloadable_files", records::Value(false)}}),
                        "core-storage.dropboxVaultUnreachable"));
  Page page = TRY(page_of(TRY(read_json_answer(std::move(answer)))));
  DropboxListing listing;
  while (true) {
    for (const auto& entry : page.entries)
      if (text_member(entry, ".tag") == "file" && TRY(is_vault_file(entry)))
        listing.objects.push_back(TRY(file_entry(entry)));
    // Checked against the running total after each page, so a listing that is too large stops
    // before another page is fetched.
    TRY(check_cloud_entry_count(listing.objects.size()));
    listing.cursor = page.cursor;
    if (!page.has_more) return listing;
    TRY(diagnostics::guard_next_page(guard, page.cursor));
    auto next = TRY(continue_page(auth, page.cursor));
    // A reset halfway makes the objects gathered so far useless as a complete listing, so they are
    // dropped with a failure instead of being returned.
    if (!next) return fail(i18n::translate("core-storage.dropboxListingReset"));
    page = std::move(*next);
  }
}

Result<DropboxChanges> dropbox_changes(const CloudAuth& auth, const std::string& cursor) {
  // A cursor that is empty or only white space is refused before any request is sent.
  if (cursor.find_first_not_of(" \t\r\n") == std::string::npos)
    return fail(i18n::translate("core-storage.dropboxCursorMissing"));
  diagnostics::PagingState guard{std::string(kDropbox), {}};
  DropboxChanges result;
  std::string next_cursor = cursor;
  bool first = true;
  while (true) {
    // The guard sees each cursor before it is used, the caller's own included, and can end the
    // paging with an error.
    TRY(diagnostics::guard_next_page(guard, next_cursor));
    auto page = TRY(continue_page(auth, next_cursor));
    if (!page) {
      // Only the very first request may report a reset, which tells the caller to list afresh. Its
      // result holds no changes and an empty cursor. On a later page changes were already
      // gathered, so it is a failure.
      if (!first) return fail(i18n::translate("core-storage.dropboxListingReset"));
      result.reset = true;
      return result;
    }
    first = false;
    for (const auto& entry : page->entries) {
      const auto tag = text_member(entry, ".tag");
      if (tag == "deleted") {
        if (const auto lower = text_member(entry, "path_lower"); lower && inside_vault(*lower))
          result.changes.push_back({*lower, std::nullopt});
      } else if (tag == "file" && TRY(is_vault_file(entry))) {
        auto object = TRY(file_entry(entry));
        // The change is keyed by the remote id, normally the lower-case path, and not by the
        // object key.
        result.changes.push_back({object.remote_id, object});
      }
    }
    // Stored on each page, so what is returned is the cursor of the last page and the next call
    // starts after everything reported here.
    result.cursor = page->cursor;
    next_cursor = page->cursor;
    if (!page->has_more) return result;
  }
}

Result<std::string> dropbox_download(const CloudAuth& auth, const std::string& object_key, std::uint64_t cap) {
  if (!inside_vault(object_key)) return fail(i18n::translate("core-storage.dropboxObjectOutside"));
  const std::string token = TRY(cloud_access_token(auth, CloudProvider::dropbox));
  // Content endpoints take their arguments as JSON in the Dropbox-API-Arg header, because the body
  // is reserved for file bytes. The cap is given both to the request and to the reader of the
  // body.
  auto answer = TRY(post(auth, cloud_services().dropbox_content_base + "/files/download", token,
                         {{"Dropbox-API-Arg", records::write_value(object_of({{"path", records::Value(object_key)}}))}},
                         {}, "core-storage.dropboxObjectUnreachable", cap));
  return read_object_body(std::move(answer), kDropbox, cap);
}

Result<CloudObject> dropbox_upload(const CloudAuth& auth, const std::string& vault_path, const std::string& bytes) {
  const std::string token = TRY(cloud_access_token(auth, CloudProvider::dropbox));
  const std::string name = TRY(provider_object_name(CloudProvider::dropbox, vault_path));
  const records::Value commit = commit_arg(name);
  auto answer = TRY(post(auth, cloud_services().dropbox_content_base + "/files/upload", token,
                         {{"Dropbox-API-Arg", records::write_value(commit)},
                          {"Content-Type", "application/octet-stream"}},
                         bytes, "core-storage.dropboxObjectNotUploaded"));
  if (answer.status >= 200 && answer.status <= 299) return file_entry(TRY(read_json_answer(std::move(answer))));
  const std::string body = error_body(answer);
  // Only a conflict goes on from here. It also covers a repeat by the retrying sender: if the
  // first attempt was stored but its answer was lost, the second meets its own file, and the
  // comparison below turns that into success.
  if (!dropbox_error_is(answer.status, body, "path/conflict")) return fail(provider_error(kDropbox, answer.status, body));
  // The name is taken: only the same bytes count as written.
  const std::string existing = TRY(dropbox_download(auth, name, bytes.size()));
  TRY(vault::check_entry_unchanged(vault_path, bytes, existing));
  // The download yields only bytes, so the checksum, time and ids of the existing file take a
  // second request.
  auto metadata = TRY(read_json_answer(TRY(rpc(auth, "/files/get_metadata", object_of({{"path", records::Value(name)}}),
                                               "core-storage.dropboxMetadataUnreachable"))));
  if (text_member(metadata, ".tag") != "file") return fail(i18n::translate("core-storage.dropboxMetadataNotFile"));
  return file_entry(metadata);
}

Result<DropboxSession> dropbox_upload_session(const CloudAuth& auth, const std::string& vault_path,
                                              const std::string& bytes) {
  const std::string token = TRY(cloud_access_token(auth, CloudProvider::dropbox));
  const std::string name = TRY(provider_object_name(CloudProvider::dropbox, vault_path));
  if (!inside_vault(name)) return fail(i18n::translate("core-storage.dropboxObjectOutside"));
  // The file does not appear under its name yet; the session only holds its bytes until a batch
  // commits it. "close" says that no more data follows, which the batch commit requires of its
  // sessions.
  auto answer = TRY(post(auth, cloud_services().dropbox_content_base + "/files/upload_session/start", token,
                         {{"Dropbox-API-Arg", records::write_value(object_of({{"close", records::Value(true)}}))},
                          {"Content-Type", "application/octet-stream"}},
                         bytes, "core-storage.dropboxObjectNotUploaded"));
  const auto started = TRY(read_json_answer(std::move(answer)));
  const auto session_id = text_member(started, "session_id");
  if (!session_id)
    return fail(i18n::translate("core-storage.providerAnswerInvalid",
                                {{"provider", std::string(kDropbox)}, {"error", std::string("session_id")}}));
  // The size is kept because the commit must state it as the session's offset.
  return DropboxSession{name, *session_id, bytes.size()};
}

Result<std::optional<CloudObject>> parse_dropbox_batch_entry(const records::Value& entry) {
  if (text_member(entry, ".tag") == "success") return std::optional<CloudObject>(TRY(file_entry(entry)));
  // The chain of tags below "failure", e.g. path, conflict, file: "path/conflict/file".
  std::string summary;
  const records::Value* current = entry.find("failure");
  // Each step goes into the member named by the tag just read. For path, conflict, file the
  // summary grows to "path", "path/conflict" and "path/conflict/file"; file has no member below
  // it, which ends the loop.
  while (current != nullptr && current->is_object()) {
    const auto tag = text_member(*current, ".tag");
    if (!tag) break;
    summary += (summary.empty() ? "" : "/") + *tag;
    current = current->find(*tag);
  }
  // The summary is wrapped like an ordinary error body, and 409 is supplied by hand, so that
  // dropbox_error_is can apply the same matching to a batch entry, which has no status of its own.
  const std::string body = records::write_value(object_of({{"error_summary", records::Value(summary)}}));
  // These three come back as an empty value instead of a failure. A conflict is among them because
  // the file there may be identical, which dropbox_upload finds out. An entry without "failure"
  // leaves the summary empty and falls through to the error.
  for (const char* again : {"path/conflict", "path/too_many_write_operations", "too_many_write_operations"})
    if (dropbox_error_is(409, body, again)) return std::optional<CloudObject>{};
  return fail(provider_error(kDropbox, 409, summary));
}

Result<std::vector<std::optional<CloudObject>>> dropbox_finish_batch(const CloudAuth& auth,
                                                                     const std::vector<DropboxSession>& sessions) {
  records::Array entries;
  for (const auto& session : sessions)
    entries.push_back(object_of({{"cursor", object_of({{"session_id", records::Value(session.session_id)},
                                                       {"offset", records::Value(session.size)}})},
                                 {"commit", commit_arg(session.path)}}));
  const auto finished =
      TRY(read_json_answer(TRY(rpc(auth, "/files/upload_session/finish_batch_v2",
                                   object_of({{"entries", records::Value(std::move(entries))}}),
                                   "core-storage.dropboxObjectNotUploaded"))));
  const auto* results = finished.find("entries");
  // Results are matched to sessions by position alone, so a different count would assign objects
  // to the wrong sessions.
  if (results == nullptr || !results->is_array() || results->as_array().size() != sessions.size())
    return fail(i18n::translate("core-storage.providerAnswerInvalid",
                                {{"provider", std::string(kDropbox)}, {"error", std::string("entries")}}));
  std::vector<std::optional<CloudObject>> objects;
  // One entry with a real failure fails the whole call, even if entries before it were committed;
  // the caller then receives none of their objects.
  for (const auto& result : results->as_array()) objects.push_back(TRY(parse_dropbox_batch_entry(result)));
  return objects;
}

Status dropbox_delete(const CloudAuth& auth, const CloudObject& object) {
  if (!inside_vault(object.object_key)) return fail(i18n::translate("core-storage.dropboxObjectOutside"));
  auto answer = TRY(rpc(auth, "/files/delete_v2", object_of({{"path", records::Value(object.object_key)}}),
                        "core-storage.dropboxObjectNotDeleted"));
  if (answer.status >= 200 && answer.status <= 299) return {};
  const std::string body = error_body(answer);
  // A file that is already gone counts as deleted, so repeating a delete does no harm.
  if (dropbox_error_is(answer.status, body, "path_lookup/not_found")) return {};
  return fail(provider_error(kDropbox, answer.status, body));
}

Status dropbox_prepare_folders(const CloudAuth& auth) {
  // The vault folder comes first, then the folders inside it.
  std::vector<std::string> folders = {vault_folder()};
  for (const char* kind : {"compatibility", "events", "workspace", "master", "payments", "filings", "bank", "tax"})
    folders.push_back(vault_folder() + "/" + kind);
  for (const auto& folder : folders) {
    auto answer = TRY(rpc(auth, "/files/create_folder_v2",
                          object_of({{"path", records::Value(folder)}, {"autorename", records::Value(false)}}),
                          "core-storage.dropboxFolderNotCreated"));
    if (answer.status >= 200 && answer.status <= 299) continue;
    const std::string body = error_body(answer);
    // A conflict means that the name is taken, which is the usual case after the first run, so the
    // loop goes on. With autorename off, no second folder appears under a changed name.
    if (!dropbox_error_is(answer.status, body, "path/conflict")) return fail(provider_error(kDropbox, answer.status, body));
  }
  return {};
}

}  // namespace moraven::cloud
