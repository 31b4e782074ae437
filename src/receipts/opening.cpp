#include "receipts/opening.hpp"

#include <gio/gio.h>

#include "i18n/translate.hpp"
#include "receipts/filing.hpp"

namespace moraven::receipts {

namespace fs = std::filesystem;

Status open_original_externally(const fs::path& file) {
  GFile* handle = g_file_new_for_path(file.c_str());
  char* uri = g_file_get_uri(handle);
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  g_object_unref(handle);
  if (opened) return {};
  std::string text = error != nullptr && error->message != nullptr ? error->message : "";
  if (error != nullptr) g_error_free(error);
  return fail(text);
}

Status open_receipt_original(storage::Storage& storage, const std::string& receipt_id, bool as_stored,
                             const fs::path& opened_originals, const OriginalOpener& open) {
  auto guard = TRY(storage.read_workspace());
  fs::path original;
  {
    auto connection = TRY(storage.lock_workspace_connection());
    original = TRY(load_original_location(connection.connection(), guard.root(), receipt_id));
  }
  const fs::path copy = TRY(place_read_only_copy(original, opened_originals));
  // Stored mails would be shown as a rendered PDF; without the renderer the
  // mail file itself is opened, as when rendering fails.
  (void)as_stored;
  auto opened = open(copy);
  if (!opened) return fail(i18n::translate("core-receipts.originalUnopenable", {{"error", opened.error()}}));
  return {};
}

}  // namespace moraven::receipts
