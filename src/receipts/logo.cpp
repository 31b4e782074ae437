/*
 * Moves an invoice logo out of a receipt's profile copy into a content-named file, and turns such
 * file names back into data URLs. On the way in, store_invoice_logo compares the new logo with the
 * stored one and hands a changed one to store_synced_original. On the way out, the inline
 * functions for receipts and settings profiles end in inline_invoice_object, which checks the
 * name, reads the bytes through object_bytes and swaps the member. Storing reports its failures,
 * while inlining is silent and leaves the file name in place.
 */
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
#include "vault/layout.hpp"

namespace moraven::receipts {

namespace fs = std::filesystem;

namespace {

// Null when there is no earlier receipt or no data URL in its profile, as with a profile that
// holds just a file name. The pointer leads into previous and lasts no longer than it.
const records::Value* stored_logo(const std::optional<Receipt>& previous) {
  if (!previous || !previous->invoiceData || !previous->invoiceData->is_object()) return nullptr;
  const records::Value* profile = previous->invoiceData->find("profile");
  if (profile == nullptr || !profile->is_object()) return nullptr;
  return profile->find("logoDataUrl");
}

// The bytes of a stored object: the synced copy, else a receipt's original of the same content.
std::optional<std::string> object_bytes(database::Connection& connection, const fs::path& root,
                                        const std::string& name, const std::string& hash) {
  // Any failed read of the synced copy, not just a missing file, leads on to the local originals.
  if (auto bytes = storage::read_regular_file(vault::synced_originals_dir(root) / name, kMaxStoreFileBytes, ""))
    return std::move(*bytes);
  // A failed lookup and a lookup without a hit end alike: no bytes, so the caller keeps the file
  // name.
  const auto local = vault::find_local_original(connection, hash);
  if (!local || !*local) return std::nullopt;
  auto bytes = storage::read_regular_file(**local, kMaxStoreFileBytes, "");
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

std::optional<std::string_view> mime_of_content_extension(std::string_view extension) {
  // The type lookup takes a file name, so the bare extension gets a stem: "png" is asked for as
  // "original.png".
  if (!storage::is_supported_extension(extension)) return std::nullopt;
  return storage::mime_type_of_extension("original." + std::string(extension));
}

Status store_synced_original(const fs::path& root, std::string_view file_name, std::string_view bytes) {
  const fs::path folder = vault::synced_originals_dir(root);
  const fs::path target = folder / std::string(file_name);
  std::error_code error;
  // symlink_status does not follow links, so even a dangling link counts as present and is not
  // replaced. The name stands for the content, so the bytes of an existing file are not compared.
  // If the status cannot be read, the write is still tried.
  if (fs::exists(fs::symlink_status(target, error))) return {};
  if (auto failed = storage::create_folder(folder)) return fail(database::describe_io_error(failed));
  return storage::write_file_atomically(target, bytes);
}

// Returns the receipt to be stored, with a new or changed logo moved to a file. A failed load or
// file write ends the call with an error, so the caller gets no receipt naming a file that was not
// written.
Result<Receipt> store_invoice_logo(database::Connection& connection, const fs::path& root, Receipt receipt,
                                   const std::optional<std::string>& reference_document_id) {
  std::optional<Receipt> previous = TRY(load_receipt_by_id(connection, receipt.id));
  // The referenced document stands in for the earlier version only while no row has this receipt's
  // own id.
  if (!previous && reference_document_id)
    previous = TRY(load_receipt_by_id(connection, *reference_document_id));
  records::Object* profile = invoice_profile_of(receipt);
  if (profile == nullptr) return receipt;
  const records::Value* before = stored_logo(previous);
  const records::Value* now = profile->find("logoDataUrl");
  // A logo that the earlier receipt holds inline and that has not changed stays inline. If the
  // earlier one holds a file name, before is null and the logo goes through the file step again.
  if (before != nullptr && now != nullptr && *before == *now) return receipt;
  // profile points into receipt, so changes made to it here are returned with the receipt.
  if (auto file = storage::externalize_data_url(*profile, storage::kLogoMembers))
    TRY(store_synced_original(root, file->first, file->second));
  return receipt;
}

records::Object* invoice_profile_of(Receipt& receipt) {
  if (!receipt.invoiceData || !receipt.invoiceData->is_object()) return nullptr;
  records::Value* profile = receipt.invoiceData->as_object().find("profile");
  if (profile == nullptr || !profile->is_object()) return nullptr;
  return &profile->as_object();
}

void inline_invoice_object(database::Connection& connection, const fs::path& root, records::Object& object,
                           storage::ObjectMembers members) {
  const records::Value* file = object.find(members.file);
  if (file == nullptr || !file->is_string()) return;
  const std::string name = file->as_string();
  // The name comes from stored or synced data: only a vault object name may
  // be joined to the folder, so it can never point elsewhere.
  const auto entry = vault::classify_vault_path("objects/" + name);
  // Every check and the read come before the first change to object, so each early return leaves
  // it untouched.
  if (!entry || !std::holds_alternative<vault::OriginalEntry>(*entry)) return;
  const auto mime = storage::mime_type_of_extension(name);
  if (!mime) return;
  const auto bytes = object_bytes(connection, root, name, std::get<vault::OriginalEntry>(*entry).hash);
  if (!bytes) return;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  std::string url = "data:" + std::string(*mime) + ";base64," +
                    app::encode_base64(std::span<const std::uint8_t>(data, bytes->size()));
  // Rebuilt without the file member, so the name does not stay beside the data URL. The other
  // members keep their order. Pointers into the old object are invalid afterwards.
  records::Object rebuilt;
  for (const auto& member : object)
    if (member.key != members.file) rebuilt.push_back(member.key, member.value);
  object = std::move(rebuilt);
  object.set(std::string(members.dataUrl), std::move(url));
}

void inline_invoice_profile_objects(database::Connection& connection, const fs::path& root,
                                    records::Value& profile) {
  if (!profile.is_object()) return;
  records::Object& object = profile.as_object();
  // The documents are looked up after this call because it may replace the object's members, and a
  // pointer found earlier would dangle.
  inline_invoice_object(connection, root, object, storage::kLogoMembers);
  for (std::string_view document : {"legalTerms", "legalWithdrawal"}) {
    records::Value* member = object.find(document);
    // A legal document may also be plain text, which has no file to inline.
    if (member != nullptr && member->is_object())
      inline_invoice_object(connection, root, member->as_object(), storage::kPdfMembers);
  }
}

void inline_invoice_logo(database::Connection& connection, const fs::path& root, Receipt& receipt) {
  if (records::Object* profile = invoice_profile_of(receipt))
    inline_invoice_object(connection, root, *profile, storage::kLogoMembers);
}

}  // namespace moraven::receipts
