/*
 * Builds the keys, ids and time texts that partners and services are compared and stored with.
 * Names are reduced to lower-case letters and digits, joined into keys with '|', and a key can be
 * hashed into an id that comes out the same wherever it is computed. A change to the reduction,
 * the field order or the number formats therefore changes keys and derived ids alike. The clock is
 * a shared, replaceable value behind a mutex, which the time functions read through a copy.
 */
#include "master_data/keys.hpp"

#include <fmt/format.h>
#include <openssl/sha.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <mutex>

#include "database/sqlite.hpp"

namespace moraven::master_data {

namespace {

// The fixed host of the program's own name-based identifiers. Never change
// it: ids of captured partners and services are compared across devices.
constexpr std::string_view kIdHost = "moraven.local";

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Decides which characters survive in a key. The '|' stays because it separates the fields;
// spaces, punctuation and symbols go.
bool keeps(UChar32 c) {
  if (c == '|') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts 32 hex digits, the form with dashes, and either of them after "urn:uuid:". Braces are
// accepted around the dashed form only. Any other length, a misplaced dash or a character that is
// no hex digit gives nothing.
std::optional<std::array<unsigned char, 16>> uuid_bytes(std::string_view text) {
  std::string_view t = text;
  if (t.size() >= 9) {
    std::string prefix(t.substr(0, 9));
    for (auto& ch : prefix) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (prefix == "urn:uuid:") t.remove_prefix(9);
  }
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  std::string digits;
  if (t.size() == 36) {
    for (std::size_t i = 0; i < 36; ++i) {
      const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash) {
        if (t[i] != '-') return std::nullopt;
      } else {
        digits.push_back(t[i]);
      }
    }
  } else if (t.size() == 32) {
    digits = std::string(t);
  } else {
    return std::nullopt;
  }
  std::array<unsigned char, 16> out{};
  // Both forms above leave exactly 32 characters, so the index 2 * i + 1 stays in range. The pair
  // "6b" becomes 6 * 16 + 11 = 107.
  for (std::size_t i = 0; i < 16; ++i) {
    const int hi = hex_value(digits[2 * i]);
    const int lo = hex_value(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return out;
}

std::string uuid_text(const std::array<unsigned char, 16>& b) {
  std::string out;
  for (std::size_t i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the usual groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out += fmt::format("{:02x}", b[i]);
  }
  return out;
}

std::mutex clock_mutex;
// Takes no lock itself: callers must hold clock_mutex while they use the reference.
Clock& clock_slot() {
  static Clock clock = Clock::system();
  return clock;
}

}  // namespace

// Removes Unicode white space, including the no-break space, from both ends. Bytes that do not
// decode stop the trimming and stay in the text.
std::string trim_text(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  char32_t code = 0;
  std::size_t length = 0;
  while (begin < end && database::decode_utf8(text, begin, code, length) && u_isUWhiteSpace(code))
    begin += length;
  // Walk back one character at a time from the end.
  while (end > begin) {
    // Steps back over UTF-8 continuation bytes to the start of the last character. The decoded
    // length must then end exactly at the current end, or the tail is not one whole character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!database::decode_utf8(text, start, code, length) || start + length != end || !u_isUWhiteSpace(code))
      break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

// Counts the bytes that start a character. "Müller" has 7 bytes but gives 6, as the second byte of
// "ü" is a continuation byte.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

// The ASCII branch is a shortcut and must keep the same characters as the Unicode branch, or equal
// names would get different keys. "ACME GmbH||10115" becomes "acmegmbh||10115".
std::string normalize_key(std::string_view text) {
  // Plain ASCII needs no Unicode tables.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '|')
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
  }
  const std::string trimmed = trim_text(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(trimmed);
  u.toLower(icu::Locale::getRoot());
  icu::UnicodeString kept;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    if (keeps(c)) kept.append(c);
    // Characters beyond the basic plane take two UTF-16 units; a step of one would land in the
    // middle of them.
    i += U16_LENGTH(c);
  }
  return to_utf8(kept);
}

// Unlike normalize_key this drops '|' as well, since the text is a single name without fields to
// separate.
std::string compact_name_key(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(std::string(text));
  u.toLower(icu::Locale::getRoot());
  icu::UnicodeString kept;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    if (c != '|' && keeps(c)) kept.append(c);
    i += U16_LENGTH(c);
  }
  return to_utf8(kept);
}

std::string partner_key(const Customer& partner) {
  return normalize_key(partner.name + "|" + partner.email + "|" + partner.postalCode);
}

std::string service_key(const Service& service) {
  return normalize_key(fmt::format("{}|{}|{:.4f}|{:.2f}", service.description, service.unit,
                                   service.unitPrice, service.vatRate));
}

bool parses_as_uuid(std::string_view text) { return uuid_bytes(text).has_value(); }

// Writing the bytes back must give the same text, which rules out capitals, braces, the prefix and
// the form without dashes.
bool is_canonical_uuid(std::string_view text) {
  auto bytes = uuid_bytes(text);
  return bytes && uuid_text(*bytes) == text;
}

// A name-based UUID of version 5: the SHA-1 of the namespace bytes followed by the name. The same
// kind and key always give the same id.
std::string master_uuid(std::string_view kind, std::string_view key) {
  // The URL namespace of RFC 4122.
  static constexpr std::array<unsigned char, 16> kUrlNamespace = {
      0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  std::string name = fmt::format("https://{}/{}/{}", kIdHost, kind, key);
  std::string input(reinterpret_cast<const char*>(kUrlNamespace.data()), kUrlNamespace.size());
  input += name;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  std::array<unsigned char, 16> b{};
  // The digest has 20 bytes, of which the first 16 are used.
  for (std::size_t i = 0; i < 16; ++i) b[i] = digest[i];
  // The upper half of byte 6 carries the version 5, and the top two bits of byte 8 carry the
  // variant.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x50);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  return uuid_text(b);
}

std::string derived_partner_id(const Customer& partner) {
  const std::string vat = normalize_key(partner.vatId);
  std::string key = partner_key(partner);
  // The VAT id is added only when present, so a partner without one gets its id from the plain
  // partner key.
  if (!vat.empty()) key += "|" + vat;
  return master_uuid("customer", key);
}

std::string rfc3339_text(SystemTime at) {
  const auto nanos = std::chrono::time_point_cast<std::chrono::nanoseconds>(at);
  // Rounding down, not towards zero, keeps the fraction from turning negative for times before
  // 1970.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(nanos);
  const auto fraction = (nanos - seconds).count();
  const auto day = std::chrono::floor<std::chrono::days>(seconds);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{seconds - day};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                time.hours().count(), time.minutes().count(), time.seconds().count());
  // Uses the shortest of no, three, six or nine decimals that loses nothing: half a second gives
  // ".500", and 1500 nanoseconds give ".000001500".
  if (fraction != 0) {
    if (fraction % 1000000 == 0) {
      out += fmt::format(".{:03}", fraction / 1000000);
    } else if (fraction % 1000 == 0) {
      out += fmt::format(".{:06}", fraction / 1000);
    } else {
      out += fmt::format(".{:09}", fraction);
    }
  }
  return out + "+00:00";
}

// The copy is made while the lock is held, so a clock set at the same time cannot be seen half
// changed.
const Clock& master_clock() {
  std::lock_guard lock(clock_mutex);
  return clock_slot();
}

void set_master_clock(Clock clock) {
  std::lock_guard lock(clock_mutex);
  clock_slot() = std::move(clock);
}

std::string now_text() { return rfc3339_text(master_clock().now()); }

bool is_rfc3339_date_time(std::string_view t) {
  auto digits = [&](std::size_t from, std::size_t count) {
    if (from + count > t.size()) return false;
    for (std::size_t i = from; i < from + count; ++i)
      if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    return true;
  };
  // The shortest valid text has 19 characters up to the seconds and a "Z", hence 20. This check
  // also makes the fixed positions below safe to index.
  if (!digits(0, 4) || t.size() < 20 || t[4] != '-' || !digits(5, 2) || t[7] != '-' || !digits(8, 2))
    return false;
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return false;
  if (!digits(11, 2) || t[13] != ':' || !digits(14, 2) || t[16] != ':' || !digits(17, 2)) return false;
  const int month = std::stoi(std::string(t.substr(5, 2)));
  const int day = std::stoi(std::string(t.substr(8, 2)));
  const int year = std::stoi(std::string(t.substr(0, 4)));
  // Tests the real calendar, so 30 February fails, and 29 February passes only in a leap year.
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok()) return false;
  // Second 60 is allowed for leap seconds.
  if (std::stoi(std::string(t.substr(11, 2))) > 23 || std::stoi(std::string(t.substr(14, 2))) > 59 ||
      std::stoi(std::string(t.substr(17, 2))) > 60)
    return false;
  std::size_t i = 19;
  if (i < t.size() && t[i] == '.') {
    ++i;
    const std::size_t start = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    if (i == start) return false;
  }
  // A zone is required: a text that ends after the seconds or the fraction is refused.
  if (i >= t.size()) return false;
  if (t[i] == 'Z' || t[i] == 'z') return i + 1 == t.size();
  if (t[i] != '+' && t[i] != '-') return false;
  if (!digits(i + 1, 2) || i + 3 >= t.size() || t[i + 3] != ':' || !digits(i + 4, 2)) return false;
  // An offset such as "+02:00" takes six characters and must end the text.
  return i + 6 == t.size() && std::stoi(std::string(t.substr(i + 1, 2))) <= 23 &&
         std::stoi(std::string(t.substr(i + 4, 2))) <= 59;
}

}  // namespace moraven::master_data
