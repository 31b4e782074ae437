/*
 * Fetches a receipt's original from the workspace, places a read-only copy of it and passes that
 * copy to an opener. For mails a PDF is made from the copy on the way, and a failure there only
 * changes which file is shown. Opener and renderer come in as functions, so the path through here
 * does not depend on a desktop.
 */
#include "receipts/opening.hpp"

#include <gio/gio.h>

#include "i18n/translate.hpp"
#include "receipts/filing.hpp"
#include "storage/files.hpp"

namespace moraven::receipts {

namespace fs = std::filesystem;

namespace {

// ".eml" in any ASCII case.
bool is_mail_file(const fs::path& file) {
  std::string extension = file.extension().string();
  // Only the letters A to Z are changed, independent of the locale.
  for (auto& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension == ".eml";
}

// The mail's PDF written beside its copy (same name, extension "pdf"); none
// when reading, printing or writing fails.
std::optional<fs::path> mail_pdf_beside(const fs::path& copy, const MailRenderer& render_mail) {
  const auto message = storage::read_regular_file(copy, kMaxStoreFileBytes, "");
  if (!message) return std::nullopt;
  const auto pdf = render_mail(*message);
  if (!pdf) return std::nullopt;
  fs::path target = copy;
  target.replace_extension("pdf");
  if (!storage::write_file_atomically(target, *pdf)) return std::nullopt;
  return target;
}

}  // namespace

Status open_original_externally(const fs::path& file) {
  GFile* handle = g_file_new_for_path(file.c_str());
  char* uri = g_file_get_uri(handle);
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  g_object_unref(handle);
  if (opened) return {};
  // The message belongs to the GError, so it is copied before the error is freed.
  std::string text = error != nullptr && error->message != nullptr ? error->message : "";
  if (error != nullptr) g_error_free(error);
  return fail(text);
}

Status open_receipt_original(storage::Storage& storage, const std::string& receipt_id, bool as_stored,
                             const fs::path& opened_originals, const OriginalOpener& open,
                             const MailRenderer& render_mail) {
  auto guard = TRY(storage.read_workspace());
  fs::path original;
  {
    // The connection is locked for the lookup alone and released before copying, printing and
    // opening; the read guard on the workspace stays until the end.
    auto connection = TRY(storage.lock_workspace_connection());
    original = TRY(load_original_location(connection.connection(), guard.root(), receipt_id));
  }
  const fs::path copy = TRY(place_read_only_copy(original, opened_originals));
  fs::path shown = copy;
  if (!as_stored && is_mail_file(copy)) shown = mail_pdf_beside(copy, render_mail).value_or(copy);
  auto opened = open(shown);
  if (!opened) return fail(i18n::translate("core-receipts.originalUnopenable", {{"error", opened.error()}}));
  return {};
}

}  // namespace moraven::receipts
