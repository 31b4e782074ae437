/*
 * Unpacks a ZIP archive held in memory and gathers the transactions of its XML entries in one
 * statement. Entries are taken in archive order: each is decompressed under the size limits,
 * parsed onto the end of the statement and then thinned of lines that earlier entries already
 * held. Two values carry over from entry to entry, the running total of decompressed bytes and the
 * highest count seen for each transaction key. The first failure ends the whole read, and lines
 * added by entries before it stay in the statement.
 */
#include "statement_files/camt_archive.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>

#include "i18n/labels.hpp"
#include "i18n/translate.hpp"
#include "statement_files/camt_statement.hpp"

namespace moraven::statement_files {

namespace {

// The archive is only read, so it is discarded rather than closed with a write-back.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

std::string unrecognized() { return i18n::translate("core-receipts.statementUnrecognized"); }
std::string too_complex() { return i18n::translate("core-receipts.statementTooComplex"); }

// Answers a null handle on failure. The bytes are not copied: the 0 tells libzip not to free them,
// so the caller's buffer must outlive the archive.
ZipArchive open_archive(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  zip_error_fini(&error);
  // An opened archive owns its source. Only when opening failed does the source still belong to
  // this function and have to be freed.
  if (source && !archive) zip_source_free(source);
  return ZipArchive(archive);
}

// Whether the entry is a camt file: not a directory, its name after the
// last "/" not starting with "." and ending in ".xml" in any letter case.
bool is_xml_entry(std::string_view name) {
  if (name.empty() || name.back() == '/') return false;
  const std::size_t slash = name.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  // The length check keeps the subtraction below from wrapping around for names shorter than the
  // ending.
  if (file.starts_with('.') || file.size() < 4) return false;
  std::string ending(file.substr(file.size() - 4));
  for (char& c : ending) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ending == ".xml";
}

// Letters and digits only, in lower case.
std::string alphanumeric_key(std::string_view text) {
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString kept;
  // Walks whole code points: a character outside the basic plane takes two UTF-16 units, and i
  // moves past both.
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    // Banks may print the same text with other spacing or punctuation, which must not matter:
    // "Müller & Co. 12" becomes "müllerco12". The numeric test also keeps characters such as "½".
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getNumericValue(c) != U_NO_NUMERIC_VALUE)
      kept.append(c);
  }
  std::string out;
  kept.toUTF8String(out);
  return i18n::lower_case(out);
}

// Two lines count as the same transaction when date and amount match exactly and both texts match
// as bare letters and digits. The separator cannot survive in the filtered texts, so "ab" with "c"
// and "a" with "bc" give different keys.
std::string line_key(const StatementLine& line) {
  std::string key = line.date;
  key += '\x1f';
  key += std::to_string(line.amountCents);
  key += '\x1f';
  key += alphanumeric_key(line.counterparty);
  key += '\x1f';
  key += alphanumeric_key(line.purpose);
  return key;
}

// Drops from the lines after `first` the first n occurrences of every key
// that an earlier file of the archive held n times.
void drop_repeated_lines(ParsedStatement& statement, std::size_t first,
                         std::unordered_map<std::string, std::uint32_t>& earlier) {
  std::unordered_map<std::string, std::uint32_t> here;
  std::size_t kept = first;
  for (std::size_t i = first; i < statement.lines.size(); ++i) {
    std::string key = line_key(statement.lines[i]);
    const std::uint32_t count = ++here[key];
    const auto before = earlier.find(key);
    // Counting keeps genuine twins: if an earlier file held a key twice and this one holds it
    // three times, the first two are dropped and the third stays. Repeats within a single file are
    // not dropped on their own account.
    if (before != earlier.end() && count <= before->second) continue;
    // Kept lines move forward over the gaps. The key was made before this move, and a line already
    // in place is not moved onto itself.
    if (kept != i) statement.lines[kept] = std::move(statement.lines[i]);
    ++kept;
  }
  statement.lines.erase(statement.lines.begin() + static_cast<std::ptrdiff_t>(kept), statement.lines.end());
  for (auto& [key, count] : here) {
    auto& stored = earlier[key];
    // The maximum is stored, not the sum, and dropped lines count as well. After files with 2 and
    // 3 occurrences the value is 3, so a further file with 3 adds nothing.
    stored = std::max(stored, count);
  }
}

Result<std::string> read_entry(zip_t* archive, zip_uint64_t index, std::uint64_t& total) {
  ZipFile file(zip_fopen_index(archive, index, 0));
  if (!file) return fail(unrecognized());
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), chunk, sizeof chunk);
    if (got < 0) return fail(unrecognized());
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
    // The limits apply to the bytes really decompressed, not to a size the archive states, and are
    // checked after each chunk, so at most 64 KiB too much is held. An entry of exactly 10485760
    // bytes passes, and five of them use up the archive's limit.
    if (bytes.size() > kMaxArchiveEntryBytes || total + bytes.size() > kMaxArchiveBytes)
      return fail(too_complex());
  }
  total += bytes.size();
  return bytes;
}

}  // namespace

Status parse_camt_archive(std::string_view bytes, ParsedStatement& statement) {
  ZipArchive archive = open_archive(bytes);
  if (!archive) return fail(unrecognized());
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return fail(unrecognized());
  // Folders and files of other kinds count towards this limit too.
  if (static_cast<std::uint64_t>(count) > kMaxArchiveEntries) return fail(too_complex());
  std::unordered_map<std::string, std::uint32_t> earlier;
  std::uint64_t total = 0;
  bool read_any = false;
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    const char* name = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
    if (!name) return fail(unrecognized());
    if (!is_xml_entry(name)) continue;
    const std::string document = TRY(read_entry(archive.get(), index, total));
    // Marks where this entry's lines begin. Lines that were in the statement before are neither
    // compared nor removed.
    const std::size_t first = statement.lines.size();
    TRY(parse_camt(document, statement));
    read_any = true;
    drop_repeated_lines(statement, first, earlier);
  }
  // An archive without a single XML entry is refused, while one whose entries hold no transactions
  // is not refused here.
  if (!read_any) return fail(unrecognized());
  return {};
}

}  // namespace moraven::statement_files
