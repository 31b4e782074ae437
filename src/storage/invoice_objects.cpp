/*
 * Moves files embedded in an invoice profile as data URLs out into separate name-and-bytes pairs.
 * Each accepted URL is decoded, checked against its declared type and replaced in the profile by a
 * name made from the SHA-256 of the bytes, so equal content of one type gets the same name.
 * Nothing is written to disk here; the caller receives the files to store.
 */
#include "storage/invoice_objects.hpp"

#include "app/payload_bytes.hpp"
#include "storage/file_types.hpp"
#include "storage/files.hpp"

namespace moraven::storage {

std::optional<ObjectFile> externalize_data_url(records::Object& object, ObjectMembers members) {
  const records::Value* value = object.find(members.dataUrl);
  if (value == nullptr || !value->is_string() || !value->as_string().starts_with("data:")) return std::nullopt;
  const std::string_view url = value->as_string();
  const auto marker = url.find(";base64,", 5);
  if (marker == std::string_view::npos) return std::nullopt;
  // For "data:image/png;base64,AAAA" the marker is at 14: the type is the 9 characters from 5, and
  // the payload starts at 22.
  const auto extension = extension_of_mime_type(url.substr(5, marker - 5));
  if (!extension) return std::nullopt;
  const auto decoded = app::decode_base64_strict(url.substr(marker + 8));
  if (!decoded) return std::nullopt;
  std::string bytes(decoded->begin(), decoded->end());
  if (!content_matches_file_type(*extension, bytes)) return std::nullopt;
  std::string name = sha256_hex(bytes) + "." + std::string(*extension);
  // Rebuild the object without the data URL member, keeping the order of the rest.
  records::Object rebuilt;
  for (const auto& member : object)
    if (member.key != members.dataUrl) rebuilt.push_back(member.key, member.value);
  // The object changes only after all checks have passed. Since value and url refer into the old
  // content, neither may be used from here on.
  object = std::move(rebuilt);
  object.set(std::string(members.file), name);
  return ObjectFile{std::move(name), std::move(bytes)};
}

std::vector<ObjectFile> externalize_invoice_objects(records::Value& profile) {
  std::vector<ObjectFile> files;
  if (!profile.is_object()) return files;
  records::Object& object = profile.as_object();
  if (auto file = externalize_data_url(object, kLogoMembers)) files.push_back(std::move(*file));
  for (std::string_view document : {"legalTerms", "legalWithdrawal"}) {
    records::Value* member = object.find(document);
    if (member == nullptr || !member->is_object()) continue;
    if (auto file = externalize_data_url(member->as_object(), kPdfMembers)) files.push_back(std::move(*file));
  }
  return files;
}

}  // namespace moraven::storage
