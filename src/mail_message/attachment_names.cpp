/*
 * Turns free text such as an uploaded file's name or an invoice number into attachment file names.
 * The text is split into code points, loses a matching extension, has unwanted characters
 * replaced, is trimmed and cut, and then gets the extension back. Working on whole characters
 * keeps the cut from splitting a UTF-8 sequence.
 */
#include "mail_message/attachment_names.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

#include "tax/unicode_text.hpp"

namespace moraven::mail_message {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The code points of a UTF-8 text with the byte where each starts; an
// ill-formed byte counts as one character of its own.
struct Character {
  std::size_t at = 0;
  std::size_t size = 0;
  UChar32 code = 0;
};

std::vector<Character> characters_of(std::string_view text) {
  std::vector<Character> out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 code = 0;
    // U8_NEXT moves i past the sequence and sets a negative code when it is ill-formed; the caller
    // later turns such an entry into "-".
    U8_NEXT(bytes, i, length, code);
    out.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(i - start), code});
  }
  return out;
}

}  // namespace

std::string file_name_with_extension(std::string_view name, std::string_view extension,
                                     std::string_view default_stem) {
  const std::string_view trimmed = tax::trim_white_space(name);
  auto characters = characters_of(trimmed);
  // Drop the name's own extension when it is the wanted one.
  if (characters.size() >= 4 && characters[characters.size() - 4].code == '.') {
    // For "Rechnung März.PDF" the fourth character from the end is the dot, and "PDF" equals "pdf"
    // without regard to ASCII case, so "Rechnung März" remains.
    const std::string_view own = trimmed.substr(characters[characters.size() - 4].at + 1);
    bool same = own.size() == extension.size();
    for (std::size_t i = 0; same && i < own.size(); ++i) same = ascii_lower(own[i]) == ascii_lower(extension[i]);
    if (same) characters.resize(characters.size() - 4);
  }
  std::vector<std::string> mapped;
  mapped.reserve(characters.size());
  for (const auto& c : characters) {
    // The sign test comes first, so ill-formed input never reaches the ICU lookups.
    const bool keep = c.code >= 0 && (u_isalpha(c.code) || u_isdigit(c.code) || c.code == '-' || c.code == '.' ||
                                      c.code == '_');
    mapped.push_back(keep ? std::string(trimmed.substr(c.at, c.size)) : std::string("-"));
  }
  // Only the ends are trimmed, and "_" is not: "-_x_-" becomes "_x_". A name made of dots alone
  // ends up empty and takes the default stem.
  std::size_t first = 0, last = mapped.size();
  while (first < last && (mapped[first] == "-" || mapped[first] == ".")) ++first;
  while (last > first && (mapped[last - 1] == "-" || mapped[last - 1] == ".")) --last;
  // Each entry is one character, so 120 entries may be more than 120 bytes.
  if (last - first > 120) last = first + 120;
  std::string stem;
  for (std::size_t i = first; i < last; ++i) stem += mapped[i];
  if (stem.empty()) stem = default_stem;
  return stem + "." + std::string(extension);
}

AttachmentNames attachment_file_names(const AttachmentNamesRequest& request) {
  AttachmentNames names;
  // The ".pdf" added here is the one taken off inside the call, so an invoice number that itself
  // ends in ".pdf" keeps that ending in the stem.
  names.document = file_name_with_extension(
      request.originalFileName ? *request.originalFileName : "Dokument_" + request.invoiceNumber + ".pdf", "pdf",
      "Rechnung");
  if (request.reminderLabel)
    names.reminder =
        file_name_with_extension(*request.reminderLabel + "_" + request.invoiceNumber + ".pdf", "pdf", "Rechnung");
  if (request.xrechnung) names.xrechnung = file_name_with_extension(request.invoiceNumber + ".xml", "xml", "XRechnung");
  return names;
}

}  // namespace moraven::mail_message
