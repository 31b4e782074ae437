/*
 * Maps vault paths to object names and back, and words provider failures for the user. Dropbox
 * names are the path behind a folder prefix; the other providers get a flat prefix and an encoded
 * path. Both directions run the path through classify_vault_path, so a path it refuses neither
 * becomes a name nor comes out of one. Names from a listing enter through listed_vault_path, which
 * sets ignored files aside before the strict mapping.
 */
#include "cloud/naming.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "app/payload_bytes.hpp"
#include "database/sqlite.hpp"
#include "i18n/translate.hpp"
#include "vault/folder_vault.hpp"
#include "vault/layout.hpp"

namespace moraven::cloud {

namespace {

std::string dropbox_folder_prefix() { return "/" + std::string(vault::kVaultFolderName) + "/"; }

std::string encode_flat(std::string_view path) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(path.data());
  std::string text = app::encode_base64(std::span<const std::uint8_t>(bytes, path.size()));
  while (!text.empty() && text.back() == '=') text.pop_back();
  std::ranges::replace(text, '+', '-');
  std::ranges::replace(text, '/', '_');
  return text;
}

std::optional<std::string> decode_flat(std::string_view text) {
  std::string standard(text);
  for (char& c : standard) {
    // Characters that encode_flat never writes are refused, so a padded or standard Base64
    // spelling does not become a second name for the same path. The check must come before the
    // replacements, which put + and / into the text.
    if (c == '+' || c == '/' || c == '=') return std::nullopt;
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (standard.size() % 4 != 0) standard.push_back('=');
  auto bytes = app::decode_base64_strict(standard);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

Result<std::string> provider_object_name(CloudProvider provider, std::string_view vault_path) {
  // Called only for its error; the class itself is not needed.
  TRY(vault::classify_vault_path(vault_path));
  if (provider == CloudProvider::dropbox) return dropbox_folder_prefix() + std::string(vault_path);
  return std::string(kFlatPrefix) + encode_flat(vault_path);
}

Result<std::string> vault_path_of_object(CloudProvider provider, std::string_view object_name) {
  std::string path;
  if (provider == CloudProvider::dropbox) {
    const std::string prefix = dropbox_folder_prefix();
    // The bare folder name fails too, since it leaves no path behind the prefix.
    if (!object_name.starts_with(prefix) || object_name.size() == prefix.size())
      return fail(i18n::translate("core-storage.dropboxObjectOutside"));
    path = object_name.substr(prefix.size());
  } else {
    if (!object_name.starts_with(kFlatPrefix))
      return fail(i18n::translate("core-storage.cloudForeignFile", {{"file", escaped_object_name(object_name)}}));
    auto decoded = decode_flat(object_name.substr(kFlatPrefix.size()));
    if (!decoded) return fail(i18n::translate("core-storage.cloudObjectNameInvalid"));
    if (!database::is_valid_utf8(*decoded)) return fail(i18n::translate("core-storage.cloudObjectNameNotUtf8"));
    path = std::move(*decoded);
  }
  // A name can decode well and still hold no vault path, such as ../vault.json, so the result is
  // checked as well.
  TRY(vault::classify_vault_path(path));
  return path;
}

Result<std::optional<std::string>> listed_vault_path(CloudProvider provider, std::string_view object_name) {
  const auto slash = object_name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? object_name : object_name.substr(slash + 1);
  // Must come before the mapping, which would refuse desktop.ini in a flat container as a foreign
  // file. Only the part after the last slash counts, so the Dropbox folder does not hide the file
  // name.
  if (vault::is_ignored_vault_file(last)) return std::optional<std::string>{};
  return std::optional<std::string>(TRY(vault_path_of_object(provider, object_name)));
}

std::string provider_error(std::string_view provider, long status, std::string_view body) {
  const std::string name(provider);
  if (status == 401) return i18n::translate("core-storage.providerSignInExpired", {{"provider", name}});
  if (body.find("storageQuotaExceeded") != std::string_view::npos ||
      body.find("insufficient_space") != std::string_view::npos)
    return i18n::translate("core-storage.providerStorageFull", {{"provider", name}});
  // The first 240 characters, not bytes.
  std::size_t end = 0;
  // end moves on by whole characters, so the cut never splits one: 240 characters of two bytes
  // each keep 480 bytes. A byte that does not decode counts as one character.
  for (int characters = 0; end < body.size() && characters < 240; ++characters) {
    char32_t code = 0;
    std::size_t length = 1;
    if (!database::decode_utf8(body, end, code, length)) length = 1;
    end += length;
  }
  return i18n::translate("core-storage.providerError",
                         {{"provider", name}, {"status", static_cast<std::int64_t>(status)},
                          {"detail", std::string(body.substr(0, end))}});
}

Status check_cloud_entry_count(std::size_t listed) {
  if (listed > kMaxListedObjects) return fail(i18n::translate("core-storage.cloudVaultTooManyEntries"));
  return {};
}

std::string escaped_object_name(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    char32_t code = 0;
    std::size_t length = 1;
    if (!database::decode_utf8(name, i, code, length)) {
      code = static_cast<unsigned char>(name[i]);
      length = 1;
    }
    switch (code) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (code < 0x20 || (code >= 0x7f && code < 0xa0)) out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(code));
        else out.append(name.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace moraven::cloud
