#pragma once
// The seven file types a receipt's original may have, and the small pure
// checks on them that every road of an original shares: document import,
// attaching an original, saving a receipt, data URLs of issued documents and
// the vault's object store.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace moraven::storage {

// An original may hold at most this many bytes (50 MiB; exactly 50 MiB passes).
inline constexpr std::uint64_t kMaxOriginalBytes = 52'428'800;

// The extension of a file name: the text after its last dot; none for a name
// without a dot or a hidden name (".pdf") whose only dot comes first.
std::optional<std::string_view> file_extension(std::string_view file_name);

// The MIME type of the name's extension, compared ignoring ASCII case.
std::optional<std::string_view> mime_type_of_extension(std::string_view file_name);
// The first extension of the table for the MIME type ("image/jpeg" -> "jpg").
std::optional<std::string_view> extension_of_mime_type(std::string_view mime_type);
// True only for one of the seven lower-case extensions, byte for byte.
bool is_supported_extension(std::string_view extension);

// Whether a declared MIME type is acceptable for the file name: the table's
// type, any image type for an image name, or "text/xml" for an XML name.
bool mime_matches_extension(std::string_view file_name, std::string_view mime_type);
// The file is to be read as XML.
bool xml_mime_matches(std::string_view file_name, std::string_view mime_type);
// Whether the leading bytes fit the file type of a lower-case extension.
bool content_matches_file_type(std::string_view extension, std::string_view bytes);

// The extension a stored original is named with: lower case, made safe for
// file names, or "bin" when the name has none or it is not UTF-8.
std::string stored_extension(std::string_view file_name);

// Every file type but PDF and the pictures (PNG, JPEG, WebP), judged by the
// stored extension of the path: such files are neither compressed already
// nor shown as a page of their own.
bool is_unusual_document_extension(std::string_view path);

}  // namespace moraven::storage
