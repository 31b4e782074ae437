/*
 * Ties file names, MIME types and leading bytes together through one small constant table. A name
 * is cut to its extension by file_extension; mime_type_of_extension and stored_extension build on
 * that, and the MIME checks in turn build on mime_type_of_extension. Content is judged separately,
 * from a lower-case extension and the first bytes. Nothing here opens a file or keeps state, so
 * the calls need no order.
 */
#include "storage/file_types.hpp"

#include <array>

#include "database/sqlite.hpp"
#include "storage/files.hpp"

namespace moraven::storage {

namespace {

struct FileType {
  std::string_view extension;
  std::string_view mime;
};

// The lookup order; extensions are unique.
constexpr std::array<FileType, 7> kFileTypes = {{{"pdf", "application/pdf"},
                                                 {"xml", "application/xml"},
                                                 {"png", "image/png"},
                                                 {"jpg", "image/jpeg"},
                                                 {"jpeg", "image/jpeg"},
                                                 {"webp", "image/webp"},
                                                 {"eml", "message/rfc822"}}};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A to Z are folded, so the locale plays no part and the bytes of multi-byte characters must
// match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Plain char may be signed, and the byte 0xFF would then compare as -1, not as 255.
std::uint8_t byte_at(std::string_view bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

bool has_image_signature(std::string_view bytes) {
  if (bytes.size() >= 8 && bytes.starts_with("\x89PNG\r\n\x1a\n")) return true;
  if (bytes.size() >= 3 && byte_at(bytes, 0) == 0xFF && byte_at(bytes, 1) == 0xD8 &&
      byte_at(bytes, 2) == 0xFF)
    return true;
  // Bytes 4 to 7 carry the RIFF size, which varies from file to file, so they are skipped.
  return bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP";
}

bool starts_like_xml(std::string_view bytes) {
  // A byte order mark is no white space to the loop below and would end in a refusal if it stayed.
  if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  for (char c : bytes) {
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    return c == '<';
  }
  return false;
}

// An mbox separator line, or a first line that starts with a header name of
// visible characters followed by a colon.
bool starts_like_mail(std::string_view bytes) {
  if (bytes.empty()) return false;
  const std::string_view first_line = bytes.substr(0, bytes.find('\n'));
  if (first_line.size() >= 5 && bytes.starts_with("From ")) return true;
  const auto colon = first_line.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  // Codes 33 to 126 exclude the space: "no such: x" fails at index 2, while "From: a" passes with
  // its colon at index 4.
  for (std::size_t i = 0; i < colon; ++i)
    if (byte_at(first_line, i) < 33 || byte_at(first_line, i) > 126) return false;
  return true;
}

}  // namespace

// The view points into file_name and must not outlive it. A name such as "a." gives an empty
// extension, not none.
std::optional<std::string_view> file_extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

std::optional<std::string_view> mime_type_of_extension(std::string_view file_name) {
  const auto extension = file_extension(file_name);
  if (!extension || !database::is_valid_utf8(*extension)) return std::nullopt;
  for (const auto& type : kFileTypes)
    if (equals_ignoring_ascii_case(type.extension, *extension)) return type.mime;
  return std::nullopt;
}

std::optional<std::string_view> extension_of_mime_type(std::string_view mime_type) {
  for (const auto& type : kFileTypes)
    if (type.mime == mime_type) return type.extension;
  return std::nullopt;
}

bool is_supported_extension(std::string_view extension) {
  for (const auto& type : kFileTypes)
    if (type.extension == extension) return true;
  return false;
}

bool mime_matches_extension(std::string_view file_name, std::string_view mime_type) {
  const auto expected = mime_type_of_extension(file_name);
  if (!expected) return false;
  if (mime_type == *expected) return true;
  // A picture declared as another image type passes, in line with content_matches_file_type, which
  // takes any picture signature for any picture extension.
  if (expected->starts_with("image/") && mime_type.starts_with("image/")) return true;
  return *expected == "application/xml" && mime_type == "text/xml";
}

// The first test is needed because mime_matches_extension alone also accepts a PDF name with the
// PDF type.
bool xml_mime_matches(std::string_view file_name, std::string_view mime_type) {
  return mime_type_of_extension(file_name) == "application/xml" &&
         mime_matches_extension(file_name, mime_type);
}

bool content_matches_file_type(std::string_view extension, std::string_view bytes) {
  if (extension == "pdf") return bytes.size() >= 5 && bytes.starts_with("%PDF-");
  if (extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "webp")
    return has_image_signature(bytes);
  if (extension == "xml") return starts_like_xml(bytes);
  if (extension == "eml") return starts_like_mail(bytes);
  return false;
}

// safe_file_name runs last and can still change the text: "a.con" gives "_con", since CON is a
// device name.
std::string stored_extension(std::string_view file_name) {
  const auto extension = file_extension(file_name);
  if (!extension || extension->empty() || !database::is_valid_utf8(*extension)) return "bin";
  std::string lower(*extension);
  for (char& c : lower) c = ascii_lower(c);
  return safe_file_name(lower);
}

// A name without a usable extension becomes "bin" here and so counts as unusual.
bool is_unusual_document_extension(std::string_view path) {
  const std::string extension = stored_extension(path);
  return extension != "pdf" && extension != "png" && extension != "jpg" && extension != "jpeg" &&
         extension != "webp";
}

}  // namespace moraven::storage
