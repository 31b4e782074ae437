#include "receipts/logo.hpp"

#include <span>

#include "app/payload_bytes.hpp"
#include "database/io_error.hpp"
#include "receipts/filing.hpp"
#include "receipts/rows.hpp"
#include "receipts/validation.hpp"
#include "storage/file_types.hpp"
#include "storage/files.hpp"
#include "vault/apply.hpp"

namespace moraven::receipts {

namespace fs = std::filesystem;

namespace {

records::Object* profile_object(Receipt& receipt) {
  if (!receipt.invoiceData || !receipt.invoiceData->is_object()) return nullptr;
  records::Value* profile = receipt.invoiceData->as_object().find("profile");
  if (profile == nullptr || !profile->is_object()) return nullptr;
  return &profile->as_object();
}

const records::Value* stored_logo(const std::optional<Receipt>& previous) {
  if (!previous || !previous->invoiceData || !previous->invoiceData->is_object()) return nullptr;
  const records::Value* profile = previous->invoiceData->find("profile");
  if (profile == nullptr || !profile->is_object()) return nullptr;
  return profile->find("logoDataUrl");
}

}  // namespace

std::optional<std::string_view> extension_of_mime(std::string_view mime_type) {
  return storage::extension_of_mime_type(mime_type);
}

std::optional<std::string_view> mime_of_content_extension(std::string_view extension) {
  if (!storage::is_supported_extension(extension)) return std::nullopt;
  return storage::mime_type_of_extension("original." + std::string(extension));
}

std::optional<std::pair<std::string, std::string>> externalize_data_url(records::Object& object,
                                                                        std::string_view data_url_member,
                                                                        std::string_view file_member) {
  const records::Value* value = object.find(data_url_member);
  if (value == nullptr || !value->is_string() || !value->as_string().starts_with("data:"))
    return std::nullopt;
  const std::string_view url = value->as_string();
  const auto marker = url.find(";base64,", 5);
  if (marker == std::string_view::npos) return std::nullopt;
  const auto extension = extension_of_mime(url.substr(5, marker - 5));
  if (!extension) return std::nullopt;
  const auto decoded = app::decode_base64_strict(url.substr(marker + 8));
  if (!decoded) return std::nullopt;
  std::string bytes(decoded->begin(), decoded->end());
  if (!content_matches_file_type(*extension, bytes)) return std::nullopt;
  std::string name = storage::sha256_hex(bytes) + "." + std::string(*extension);
  // Rebuild the object without the data URL member, keeping the order of the rest.
  records::Object rebuilt;
  for (const auto& member : object)
    if (member.key != data_url_member) rebuilt.push_back(member.key, member.value);
  object = std::move(rebuilt);
  object.set(std::string(file_member), name);
  return std::pair{std::move(name), std::move(bytes)};
}

Status store_synced_original(const fs::path& root, std::string_view file_name, std::string_view bytes) {
  const fs::path folder = vault::synced_originals_dir(root);
  const fs::path target = folder / std::string(file_name);
  std::error_code error;
  if (fs::exists(fs::symlink_status(target, error))) return {};
  if (auto failed = storage::create_folder(folder)) return fail(database::describe_io_error(failed));
  return storage::write_file_atomically(target, bytes);
}

Result<Receipt> store_invoice_logo(database::Connection& connection, const fs::path& root, Receipt receipt,
                                   const std::optional<std::string>& reference_document_id) {
  std::optional<Receipt> previous = TRY(load_receipt_by_id(connection, receipt.id));
  if (!previous && reference_document_id)
    previous = TRY(load_receipt_by_id(connection, *reference_document_id));
  records::Object* profile = profile_object(receipt);
  if (profile == nullptr) return receipt;
  const records::Value* before = stored_logo(previous);
  const records::Value* now = profile->find("logoDataUrl");
  if (before != nullptr && now != nullptr && *before == *now) return receipt;
  if (auto file = externalize_data_url(*profile, "logoDataUrl", "logoFile"))
    TRY(store_synced_original(root, file->first, file->second));
  return receipt;
}

void inline_invoice_logo(const fs::path& root, Receipt& receipt) {
  records::Object* profile = profile_object(receipt);
  if (profile == nullptr) return;
  const records::Value* file = profile->find("logoFile");
  if (file == nullptr || !file->is_string()) return;
  const std::string name = file->as_string();
  // The name comes from stored or synced data: only a content name may be
  // joined to the folder, so it can never point elsewhere.
  if (!storage::is_content_file_name(name, {"pdf", "xml", "png", "jpg", "webp", "eml"})) return;
  const auto mime = mime_of_content_extension(name.substr(name.rfind('.') + 1));
  if (!mime) return;
  auto bytes = storage::read_regular_file(vault::synced_originals_dir(root) / name, kMaxStoreFileBytes, "");
  if (!bytes) return;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  profile->set("logoDataUrl", "data:" + std::string(*mime) + ";base64," +
                                  app::encode_base64(std::span<const std::uint8_t>(data, bytes->size())));
}

}  // namespace moraven::receipts
