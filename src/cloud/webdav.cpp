/*
 * Turns a stored login into a checked target and runs WebDAV requests against the one folder it
 * names. The target's folder URL ends in a slash, so a request needs only an encoded object name
 * appended. Requests pass through one function that adds the login and retries; callers judge the
 * status themselves and turn a bad one into a translated hint. Uploads go to a temporary name
 * first and are then moved into place.
 */
#include "cloud/webdav.hpp"

#include <span>

#include "app/payload_bytes.hpp"
#include "cloud/naming.hpp"
#include "core/failure_points.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "vault/publishing.hpp"

namespace moraven::cloud {

namespace http = platform::http;

namespace {

// Tests code points, not bytes: "À" is C3 80 and passes as 192, though its second byte alone, 128,
// would look like a control character. A byte that doesn't decode is judged by its own value.
bool has_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    std::size_t length = 1;
    if (!database::decode_utf8(text, i, code, length)) code = static_cast<unsigned char>(text[i]);
    if (code < 32 || (code >= 127 && code <= 159)) return true;
    i += length;
  }
  return false;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Only the user name is trimmed; spaces around a password belong to it.
std::string basic_authorization(const Configuration& configuration) {
  const std::string login = std::string(trimmed(configuration.username)) + ":" + configuration.password;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(login.data());
  return "Basic " + app::encode_base64(std::span<const std::uint8_t>(bytes, login.size()));
}

}  // namespace

Result<WebdavTarget> check_webdav_address(std::shared_ptr<const CloudAuth> auth, const Configuration& configuration) {
  const auto url = http::parse_url(trimmed(configuration.endpoint));
  if (!url) return fail(i18n::translate("core-storage.webdavAddressInvalid"));
  // Basic authentication merely encodes the login, so anything but https is refused. A login,
  // query or fragment in the address is refused too, because the URL built below takes over only
  // scheme, host, port and path.
  if (url->scheme != "https" || url->host.empty() || url->user || url->password || url->query || url->fragment)
    return fail(i18n::translate("core-storage.webdavAddressInsecure"));
  const std::string_view user = trimmed(configuration.username);
  // The first colon ends the user name in Basic authentication, so a name containing one would
  // shift part of itself into the password.
  if (user.empty() || user.find(':') != std::string_view::npos || has_control(user) ||
      configuration.password.empty() || has_control(configuration.password))
    return fail(i18n::translate("core-storage.webdavLoginMissing"));
  const std::string_view folder = trimmed(configuration.folder);
  // The limit of 100 counts bytes, so "ä" uses two. Separators and dot names are refused to keep
  // the folder a single path segment.
  if (folder.empty() || folder.size() > 100 || folder == "." || folder == ".." ||
      folder.find_first_of("/\\") != std::string_view::npos || has_control(folder))
    return fail(i18n::translate("core-storage.webdavFolderNameInvalid"));
  std::string path = url->path.empty() ? "/" : url->path;
  if (!path.starts_with('/')) return fail(i18n::translate("core-storage.webdavPathInvalid"));
  // With folder "vault", "/dav/" becomes "/dav" and then "/dav/vault/"; an empty path becomes "/",
  // then "", then "/vault/".
  if (path.ends_with('/')) path.pop_back();
  if (configuration.nextcloud) path += "/remote.php/dav/files/" + http::query_component(user);
  path += "/" + http::query_component(folder) + "/";
  std::string origin = url->scheme + "://" + url->host;
  if (url->port) origin += ":" + *url->port;
  // The configuration is kept as entered, which is why basic_authorization trims the user name
  // again.
  return WebdavTarget{origin + path, configuration, std::move(auth)};
}

// Refuses names that could leave the folder. An empty name passes and yields the folder's own URL.
Result<std::string> check_webdav_object_name(const WebdavTarget& target, std::string_view name) {
  if (name.find_first_of("/\\") != std::string_view::npos || name == "." || name == "..")
    return fail(i18n::translate("core-storage.webdavObjectNameUnsafe"));
  return target.folder_url + http::query_component(name);
}

// Succeeds with whatever status the server sends; only a refused name or a missing answer is an
// error, so callers must check the status.
Result<http::Answer> webdav_request(const WebdavTarget& target, http::Method method, std::string_view name,
                                    const std::vector<http::Header>& headers, std::string body,
                                    std::uint64_t limit) {
  auto request = http::RepeatableRequest::webdav(method, TRY(check_webdav_object_name(target, name)), std::move(body));
  request.header("Authorization", basic_authorization(target.configuration));
  for (const auto& header : headers) request.header(header.name, header.value);
  request.limit(limit);
  auto answer = http::send_with_retry(target.auth->client(), request, "WebDAV");
  if (!answer) return fail(i18n::translate("core-storage.webdavUnreachable"));
  return std::move(*answer);
}

Result<std::string> webdav_get(const WebdavTarget& target, std::string_view name, std::uint64_t limit) {
  auto answer = TRY(webdav_request(target, http::Method::get, name, {}, {}, limit));
  // Checked before the body is read, so that a server's error page is never returned as an
  // object's content.
  if (answer.status < 200 || answer.status > 299) return fail(webdav_status_hint(answer.status));
  auto body = http::read_body_limited(std::move(answer), limit);
  if (!body) return fail(i18n::translate("core-storage.webdavObjectIncomplete"));
  return std::move(*body);
}

Status webdav_put_and_move(const WebdavTarget& target, std::string_view name, const std::string& bytes) {
  const std::string temporary = ".moraven-upload-" + database::new_uuid_v4();
  bool moved = false;
  // A lambda, so that an early return from TRY leaves only these steps and the cleanup after them
  // still runs.
  auto write = [&]() -> Status {
    auto put = TRY(webdav_request(target, http::Method::put, temporary, {}, bytes));
    if (put.status < 200 || put.status > 299) return fail(webdav_status_hint(put.status));
    // Only the temporary object is there, which the listing skips.
    crash_point("webdav:put");
    const std::string destination = TRY(check_webdav_object_name(target, name));
    // "Overwrite: F" forbids replacing an existing object; the server then answers 412 and both
    // objects are still there to compare.
    auto move = TRY(webdav_request(target, http::Method::move, temporary,
                                   {{"Destination", destination}, {"Overwrite", "F"}}, {}));
    // Only 201, a newly created destination, counts as moved. 204 would report a replaced one and
    // fails below.
    if (move.status == 201) {
      moved = true;
      return {};
    }
    if (move.status != 412) return fail(webdav_status_hint(move.status));
    const std::string path = TRY(vault_path_of_object(CloudProvider::webdav, name));
    // The new size is the limit: with 500 bytes to upload, an existing object of 501 already fails
    // in this read, before the comparison.
    const std::string existing = TRY(webdav_get(target, name, bytes.size()));
    return vault::check_entry_unchanged(path, bytes, existing);
  };
  Status result = write();
  // Also runs after a failed PUT, which may have left something behind, and after a 412 whose
  // comparison succeeded. Its own outcome is dropped so that it can't hide the result of the
  // upload.
  if (!moved) (void)webdav_request(target, http::Method::delete_, temporary, {}, {});
  return result;
}

// The hint is a message key too, translated first and then inserted into the outer message beside
// the number. Codes without a case, such as 500, get the general hint.
std::string webdav_status_hint(long status) {
  std::string_view hint = "core-storage.webdavHintOther";
  if (status == 401) hint = "core-storage.webdavHintLogin";
  else if (status == 403) hint = "core-storage.webdavHintRights";
  else if (status == 404 || status == 409) hint = "core-storage.webdavHintAddress";
  else if (status == 405 || status == 501) hint = "core-storage.webdavHintMethods";
  else if (status == 423) hint = "core-storage.webdavHintLocked";
  else if (status == 507) hint = "core-storage.webdavHintFull";
  else if (status >= 301 && status <= 399) hint = "core-storage.webdavHintRedirect";
  return i18n::translate("core-storage.webdavStatus",
                         {{"status", static_cast<std::int64_t>(status)}, {"hint", i18n::translate(hint)}});
}

// Stored credentials pass the same checks as newly entered ones on each load. They are read before
// `auth` is moved into the target.
Result<WebdavTarget> webdav_configuration_for_sync(std::shared_ptr<const CloudAuth> auth) {
  auto stored = TRY(load_webdav_credentials(auth->credential_service()));
  if (!stored) return fail(i18n::translate("core-storage.webdavSignInAgain"));
  return check_webdav_address(std::move(auth), *stored);
}

}  // namespace moraven::cloud
