/*
 * Turns raw IMAP folder names into readable UTF-8 and puts folder lists and folder choices into a
 * fixed form. A name is split at its "&...-" runs; each run goes from base64 to UTF-16 bytes, then
 * through decode_utf16be_next one code point at a time into UTF-8. If any run fails, the whole raw
 * name is returned, so a half-decoded name is never shown. The functions keep no state between
 * calls.
 */
#include "imap/folder_names.hpp"

#include <algorithm>

#include "i18n/labels.hpp"
#include "i18n/translate.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::imap {

namespace {

// Picks the length of the UTF-8 sequence from the size of the code point. U+00FC falls in the
// second branch: 0xC0 | 3 and 0x80 | 0x3C give C3 BC. Surrogates must not be passed in, since they
// are not checked here; decode_run stops at an unpaired one first.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  // Modified UTF-7 has "," where ordinary base64 has "/", because "/" is a common folder
  // separator. "=" has no value, so a padded run is rejected.
  if (c == ',') return 63;
  return -1;
}

// One "&...-" run: its characters, or none when it does not decode.
std::optional<std::string> decode_run(std::string_view run) {
  std::string bytes;
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : run) {
    const int value = base64_value(c);
    if (value < 0) return std::nullopt;
    // Bits already used move out at the top of the unsigned buffer, which is well defined. Only
    // the lowest `bits` bits are still waiting to be written.
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // The leftover bits must be zero and the bytes must form whole 16-bit units. "APw" is 18 bits:
  // bytes 00 FC and two zero bits, so it passes. "AP" leaves one byte and the bits 1111, so it
  // fails.
  if ((buffer & ((1U << bits) - 1)) != 0 || bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  std::size_t at = 0;
  while (true) {
    const Utf16Step step = decode_utf16be_next(bytes, at);
    if (std::holds_alternative<std::monostate>(step)) return out;
    if (std::holds_alternative<UnpairedSurrogate>(step)) return std::nullopt;
    append_utf8(out, std::get<char32_t>(step));
  }
}

std::string lower_case(std::string_view text) { return i18n::lower_case(text); }

}  // namespace

Utf16Step decode_utf16be_next(std::string_view bytes, std::size_t& at) {
  const auto unit_at = [&](std::size_t i) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]));
  };
  // `at` stays where it is at the end, so further calls give the same answer. A single trailing
  // byte also counts as the end; decode_run rejects odd lengths beforehand.
  if (bytes.size() < at + 2) return std::monostate{};
  const std::uint16_t unit = unit_at(at);
  at += 2;
  if (unit < 0xD800 || unit > 0xDFFF) return static_cast<char32_t>(unit);
  if (unit >= 0xDC00) return UnpairedSurrogate{unit};
  if (bytes.size() < at + 2) return UnpairedSurrogate{unit};
  const std::uint16_t low = unit_at(at);
  // Only the first unit has been consumed at this point, so the next call reads the unit after it
  // as a character of its own.
  if (low < 0xDC00 || low > 0xDFFF) return UnpairedSurrogate{unit};
  at += 2;
  // Each half carries ten bits. D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
  return static_cast<char32_t>(0x10000 + ((unit - 0xD800) * 0x400) + (low - 0xDC00));
}

std::string decode_imap_folder_name(std::string_view raw) {
  std::string out;
  std::size_t at = 0;
  while (at < raw.size()) {
    const auto amp = raw.find('&', at);
    if (amp == std::string_view::npos) {
      out += raw.substr(at);
      break;
    }
    out += raw.substr(at, amp - at);
    // "-" is not in the base64 alphabet, so the first one after "&" closes the run. When it
    // follows directly, "&-" stands for a plain "&".
    const auto dash = raw.find('-', amp + 1);
    if (dash == std::string_view::npos) return std::string(raw);
    if (dash == amp + 1) {
      out += '&';
    } else {
      const auto decoded = decode_run(raw.substr(amp + 1, dash - amp - 1));
      if (!decoded) return std::string(raw);
      out += *decoded;
    }
    at = dash + 1;
  }
  return out;
}

void sorted_unique_folders(std::vector<records::MailFolder>& folders, std::string_view preferred) {
  std::stable_sort(folders.begin(), folders.end(), [&](const records::MailFolder& a, const records::MailFolder& b) {
    const bool a_first = a.id == preferred;
    const bool b_first = b.id == preferred;
    // Each rule decides only when the two folders differ in it, which keeps the order consistent
    // for the sort. The preferred id is tested first, so it leads even if it is kAllMailboxes.
    if (a_first != b_first) return a_first;
    const bool a_all = a.id == kAllMailboxes;
    const bool b_all = b.id == kAllMailboxes;
    if (a_all != b_all) return b_all;
    return lower_case(a.name) < lower_case(b.name);
  });
  folders.erase(std::unique(folders.begin(), folders.end(),
                            [](const records::MailFolder& a, const records::MailFolder& b) { return a.id == b.id; }),
                folders.end());
}

Result<std::vector<std::string>> normalize_selected_folders(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& name : names) {
    const auto trimmed = tax::trim_white_space(name);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  // std::unique removes only neighbouring repeats, so the sort has to come first. The count is
  // checked after that: 25 entries with 5 repeats make 20 names and pass.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  if (out.empty() || out.size() > kMaxSelectedFolders)
    return fail(i18n::translate("core-mail.folderCount", {{"max", std::to_string(kMaxSelectedFolders)}}));
  if (std::any_of(out.begin(), out.end(), [](const std::string& n) { return n.size() > 255; }))
    return fail(i18n::translate("core-mail.selectedFolderInvalid"));
  return out;
}

records::MailFolder all_mailboxes_option() {
  return {.id = std::string(kAllMailboxes), .name = i18n::translate("core-mail.allMailboxes")};
}

// One exact match is enough, whatever other names are in the list. Nothing is trimmed here, so "
// __all__" does not match.
bool selects_all_mailboxes(const std::vector<std::string>& names) {
  return std::find(names.begin(), names.end(), kAllMailboxes) != names.end();
}

}  // namespace moraven::imap
