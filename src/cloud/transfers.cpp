/*
 * Sends each download, upload and deletion to the module of the provider named in the context and
 * gives all three the same form of result. WebDAV calls first need the checked target stored in
 * the context, while Dropbox and Google Drive work through its shared auth. Nothing is kept
 * between calls.
 */
#include "cloud/transfers.hpp"

#include "cloud/dropbox.hpp"
#include "cloud/google_drive.hpp"
#include "cloud/naming.hpp"
#include "i18n/translate.hpp"

namespace moraven::cloud {

namespace http = platform::http;

namespace {

std::string display(const RunContext& context) { return std::string(provider_display_name(context.provider)); }

std::unexpected<std::string> not_connected(const RunContext& context) {
  return fail(i18n::translate("core-storage.cloudNotConnected", {{"provider", display(context)}}));
}

}  // namespace

// The pointer leads into `context` itself, so it is valid only while that context lives and keeps
// its target.
Result<const WebdavTarget*> require_webdav_target(const RunContext& context) {
  if (!context.webdav) return fail(i18n::translate("core-storage.webdavNotConnected"));
  return &*context.webdav;
}

Result<std::string> download_cloud_object(const RunContext& context, const CloudObject& object,
                                          const std::string& vault_path, std::uint64_t cap) {
  std::string bytes;
  switch (context.provider) {
    case CloudProvider::webdav:
      bytes = TRY(webdav_get(*TRY(require_webdav_target(context)), object.object_key, cap));
      break;
    case CloudProvider::dropbox:
      bytes = TRY(dropbox_download(*context.auth, object.object_key, cap));
      break;
    case CloudProvider::googleDrive:
      bytes = TRY(google_download(*context.auth, object, cap));
      break;
  }
  // A size of 0 counts as not announced and is not compared. An announced 10 with 7 bytes received
  // fails here, so a truncated object never reaches the caller.
  if (object.size != 0 && object.size != bytes.size())
    return fail(i18n::translate("core-storage.providerObjectIncomplete",
                                {{"provider", display(context)}, {"path", vault_path}}));
  return bytes;
}

Result<CloudObject> upload_cloud_object(const RunContext& context, const std::string& vault_path,
                                        const std::string& bytes) {
  switch (context.provider) {
    case CloudProvider::webdav: {
      const WebdavTarget& target = *TRY(require_webdav_target(context));
      const std::string name = TRY(provider_object_name(CloudProvider::webdav, vault_path));
      TRY(webdav_put_and_move(target, name, bytes));
      // Built from what was sent, without asking the server again; the two empty fields stay
      // unknown.
      return CloudObject{name, name, std::nullopt, std::nullopt, bytes.size()};
    }
    case CloudProvider::dropbox:
      return dropbox_upload(*context.auth, vault_path, bytes);
    case CloudProvider::googleDrive:
      return google_upload(*context.auth, vault_path, bytes);
  }
  // Reached only by a provider value outside the three cases, since each of them returns.
  return not_connected(context);
}

Status delete_cloud_object(const RunContext& context, const CloudObject& object) {
  switch (context.provider) {
    case CloudProvider::webdav: {
      auto answer =
          TRY(webdav_request(*TRY(require_webdav_target(context)), http::Method::delete_, object.object_key, {}, {}));
      // 404 counts as success: the object is already gone, so a deletion can be repeated.
      if ((answer.status >= 200 && answer.status <= 299) || answer.status == 404) return {};
      return fail(webdav_status_hint(answer.status));
    }
    case CloudProvider::dropbox:
      return dropbox_delete(*context.auth, object);
    case CloudProvider::googleDrive:
      return google_delete(*context.auth, object);
  }
  return not_connected(context);
}

}  // namespace moraven::cloud
