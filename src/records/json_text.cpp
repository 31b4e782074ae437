// The tokenizer of the strict text reader, the texts of its failures and the
// number and text forms of the writers.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "records/json_codec.hpp"

namespace moraven::records::detail {

// ---------------------------------------------------------------------------
// Messages.

std::string list_names(const std::string_view* names, std::size_t count) {
  // An empty list gives an empty string, so unknown_field_text and unknown_variant_text deal with
  // a count of zero themselves. Two names read `a` or `b`; three or more read one of `a`, `b`,
  // `c`.
  std::string s;
  if (count == 1) {
    s.push_back('`');
    s.append(names[0]).push_back('`');
  } else if (count == 2) {
    s.push_back('`');
    s.append(names[0]).append("` or `").append(names[1]).push_back('`');
  } else if (count > 2) {
    s.append("one of ");
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) s.append(", ");
      s.push_back('`');
      s.append(names[i]).push_back('`');
    }
  }
  return s;
}

// The key goes into the text as it stands, without escapes and without a length limit.
std::string unknown_field_text(std::string_view key, const std::string_view* keys, std::size_t count) {
  std::string s = "unknown field `";
  s.append(key);
  if (count == 0) {
    s.append("`, there are no fields");
  } else {
    s.append("`, expected ").append(list_names(keys, count));
  }
  return s;
}

std::string unknown_variant_text(std::string_view code, const std::string_view* codes, std::size_t count) {
  std::string s = "unknown variant `";
  s.append(code);
  if (count == 0) {
    s.append("`, there are no variants");
  } else {
    s.append("`, expected ").append(list_names(codes, count));
  }
  return s;
}

std::string missing_field_text(std::string_view key) {
  std::string s = "missing field `";
  s.append(key).push_back('`');
  return s;
}

std::string duplicate_field_text(std::string_view key) {
  std::string s = "duplicate field `";
  s.append(key).push_back('`');
  return s;
}

// Both arguments are string views, so swapping them still compiles and just reads wrongly. The
// first is a finished description, such as the describe_ functions give; the second is a bare
// phrase.
std::string invalid_type_text(std::string_view found, std::string_view expected) {
  std::string s = "invalid type: ";
  s.append(found).append(", expected ").append(expected);
  return s;
}

std::string invalid_value_text(std::string_view found, std::string_view expected) {
  std::string s = "invalid value: ";
  s.append(found).append(", expected ").append(expected);
  return s;
}

// With 0 and the phrase record_length_text builds, the result reads: invalid length 0, expected
// struct GraphSender with 1 element.
std::string invalid_length_text(std::size_t n, std::string_view expected) {
  std::string s = "invalid length ";
  write_integer(s, n);
  s.append(", expected ").append(expected);
  return s;
}

// The singular is used for exactly 1, so a count of 0 reads "0 elements".
std::string record_length_text(std::string_view kind, std::string_view name, std::size_t fields) {
  std::string s(kind);
  s.push_back(' ');
  s.append(name).append(" with ");
  write_integer(s, fields);
  s.append(fields == 1 ? " element" : " elements");
  return s;
}

std::string in_sequence_text(std::size_t fields) {
  std::string s;
  write_integer(s, fields);
  s.append(fields == 1 ? " element in sequence" : " elements in sequence");
  return s;
}

// Taking the full unsigned range keeps the digits of integers above the signed maximum, such as
// 9223372036854775808. Negative integers go through describe_signed.
std::string describe_unsigned(std::uint64_t u) {
  std::string s = "integer `";
  write_integer(s, u);
  s.push_back('`');
  return s;
}

std::string describe_signed(std::int64_t i) {
  std::string s = "integer `";
  write_integer(s, i);
  s.push_back('`');
  return s;
}

namespace {

// Shortest decimal digits of a finite double: value = 0.DIGITS × 10^point
// (the decimal point stands `point` digits after the start of DIGITS).
struct Digits {
  // The shortest round-trip form of a double has at most 17 digits, so 24 places are enough. No
  // terminating zero is stored; readers must go by len.
  char d[24];
  int len = 0;
  // May be negative or greater than len. 0.00012 has the digits 12 and point -3; 1500 has the
  // digits 15 and point 4.
  int point = 0;
  bool negative = false;
};

// Takes the scientific text of to_chars apart: -1.25e-07 gives negative, the digits 125, exponent
// -7 and point -6. Callers must sort out NaN and the infinities first, since their letters would
// be stored as digits.
Digits shortest(double v) {
  Digits out;
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const char* p = buf;
  const char* e = res.ptr;
  if (p < e && *p == '-') {
    out.negative = true;
    ++p;
  }
  int exp = 0;
  for (; p < e && *p != 'e'; ++p) {
    if (*p != '.') out.d[out.len++] = *p;
  }
  if (p < e) {
    ++p;
    bool neg = false;
    // to_chars writes a sign for positive exponents too, as in e+03, so either sign has to be
    // stepped over before the digits are summed.
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    for (; p < e; ++p) exp = exp * 10 + (*p - '0');
    if (neg) exp = -exp;
  }
  // Scientific form has one digit before the decimal point while Digits counts from before the
  // first digit, hence the extra 1: 1.5e+03 gives 3 + 1 = 4. Zero arrives as 0e+00 and becomes the
  // digit 0 with point 1.
  out.point = exp + 1;
  return out;
}

}  // namespace

// Plain decimal with at least one fractional digit: the form messages show.
std::string describe_float(double d) {
  // No exponent is ever used here, so the text grows with the magnitude: 1e300 shows as a 1, 300
  // zeros and ".0".
  std::string s = "floating point `";
  if (!std::isfinite(d)) {
    s.append(std::isnan(d) ? "NaN" : (d < 0 ? "-inf" : "inf"));
  } else {
    const Digits g = shortest(d);
    if (g.negative) s.push_back('-');
    if (g.point <= 0) {
      // The value is below 1, and -point zeros stand between the decimal point and the first
      // digit: the digits 12 with point -3 give 0.00012.
      s.append("0.");
      s.append(static_cast<std::size_t>(-g.point), '0');
      s.append(g.d, static_cast<std::size_t>(g.len));
    } else if (g.point >= g.len) {
      // No digit is left for the fraction. 1500 (digits 15, point 4) is filled up with two zeros.
      // Zero lands here as well, and negative zero shows as -0.0.
      s.append(g.d, static_cast<std::size_t>(g.len));
      s.append(static_cast<std::size_t>(g.point - g.len), '0');
      s.append(".0");
    } else {
      // The point falls inside the digits: 125 with point 2 gives 12.5.
      s.append(g.d, static_cast<std::size_t>(g.point));
      s.push_back('.');
      s.append(g.d + g.point, static_cast<std::size_t>(g.len - g.point));
    }
  }
  s.push_back('`');
  return s;
}

// The writers' form: shortest round trip, ".0" on whole values, exponent form
// from 1e16 up and below 1e-5, null for NaN and the infinities.
void append_double(std::string& out, double d) {
  // JSON has no notation for these values, and shortest needs a finite one, so this test has to
  // come first.
  if (!std::isfinite(d)) {
    out.append("null");
    return;
  }
  const Digits g = shortest(d);
  if (g.negative) out.push_back('-');
  const int len = g.len;
  // kk and k pick the layout. 1e15 has kk 16 and is written out in full; 1e16 has kk 17 and takes
  // the exponent form.
  const int kk = g.point;
  const int k = kk - len;  // value = DIGITS × 10^k
  if (k >= 0 && kk <= 16) {
    // A whole value: k zeros complete it, two for 1500. The ".0" keeps it a floating-point token
    // when read back, because TextReader::number takes digits without a point or exponent for an
    // integer.
    out.append(g.d, static_cast<std::size_t>(len));
    out.append(static_cast<std::size_t>(k), '0');
    out.append(".0");
  } else if (kk > 0 && kk <= 16) {
    out.append(g.d, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(g.d + kk, static_cast<std::size_t>(len - kk));
  } else if (kk > -5 && kk <= 0) {
    // 1e-5 has kk -4 and becomes 0.00001; 1e-6 has kk -5 and falls through to the exponent form.
    out.append("0.");
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(g.d, static_cast<std::size_t>(len));
  } else {
    // One digit stands before the point, so the exponent is kk - 1: the digits 15 with kk -6 give
    // 1.5e-7. A lone digit gets no point and a positive exponent no plus sign, as in 1e16.
    out.push_back(g.d[0]);
    if (len > 1) {
      out.push_back('.');
      out.append(g.d + 1, static_cast<std::size_t>(len - 1));
    }
    out.push_back('e');
    write_integer(out, kk - 1);
  }
}

namespace {

// 0: written as is; 1: needs an escape.
constexpr std::array<std::uint8_t, 256> kEscape = [] {
  // Bytes from 0x7F up stay 0, so DEL and UTF-8 bytes are written unchanged. needs_escape8 must
  // flag the same bytes as this table; otherwise the eight-byte step of append_escaped would run
  // past one that needs an escape.
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  return t;
}();

constexpr char kHex[] = "0123456789abcdef";

// The values 0x01 and 0x80 repeated in eight bytes. Multiplying kOnes by a byte value repeats that
// value, so one subtraction tests eight bytes together.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

inline std::uint64_t load8(const char* p) noexcept {
  // memcpy allows any alignment of p. Eight bytes must be readable there. Byte order does not
  // matter, since the tests ask whether some byte matches, not which one.
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}
inline std::uint64_t has_byte(std::uint64_t x, unsigned char b) noexcept {
  // Bytes equal to b become zero in z, and taking 1 from a zero byte sets its high bit. A borrow
  // can also mark a byte above a real match, so the result tells whether there is a match, not how
  // many.
  const std::uint64_t z = x ^ (kOnes * b);
  return (z - kOnes) & ~z & kHighs;
}
// Some byte of x is below 0x20, a quotation mark or a backslash.
inline bool needs_escape8(std::uint64_t x) noexcept {
  // The ~x term drops bytes whose own high bit is set: 0xA5 minus 0x20 is 0x85, which has the high
  // bit although 0xA5 is not below 0x20.
  return (((x - kOnes * 0x20) & ~x & kHighs) | has_byte(x, '"') | has_byte(x, '\\')) != 0;
}

}  // namespace

// Adds no enclosing quotes and does not check UTF-8. Unescaped stretches are copied in one append:
// run marks the first byte not yet written, p the byte under test. s must not point into out,
// whose buffer may move as it grows.
void append_escaped(std::string& out, std::string_view s) {
  const char* p = s.data();
  const char* e = p + s.size();
  const char* run = p;
  while (p < e) {
    // When a word holds a match its place is not computed. The single-byte step below moves on by
    // one, and the word starting there is tested afresh.
    if (e - p >= 8 && !needs_escape8(load8(p))) {
      p += 8;
      continue;
    }
    const auto c = static_cast<unsigned char>(*p);
    if (kEscape[c] == 0) {
      ++p;
      continue;
    }
    out.append(run, p);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, 6);
      }
    }
    // The byte has already been written in its escaped form; if run stayed behind, it would be
    // written a second time.
    run = ++p;
  }
  out.append(run, e);
}

// The text in double quotes with the escapes messages show: \" \\ \n \r \t
// \0 and \u{..} for the other control characters.
std::string describe_string(std::string_view s) {
  std::string out = "string \"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      case 0:
        out.append("\\0");
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out.append("\\u{");
          if (c >= 16) out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
          out.push_back('}');
        } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
          const auto cc = static_cast<unsigned char>(s[++i]);
          out.append("\\u{");
          out.push_back(kHex[cc >> 4]);
          out.push_back(kHex[cc & 15]);
          out.push_back('}');
        } else {
          // Other bytes are copied one at a time, so the remaining multi-byte characters come out
          // unchanged.
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

// Scalars show their value, arrays and objects just their kind, so the text does not grow with the
// nesting.
std::string describe_value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::null:
      return "null";
    case Value::Kind::boolean:
      return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::unsigned_integer:
      return describe_unsigned(v.as_unsigned());
    case Value::Kind::negative_integer:
      return describe_signed(v.as_negative());
    case Value::Kind::floating:
      return describe_float(v.as_double());
    case Value::Kind::string:
      return describe_string(v.as_string());
    case Value::Kind::array:
      return "sequence";
    case Value::Kind::object:
      return "map";
  }
  return "null";
}

// ---------------------------------------------------------------------------
// The tokenizer.

bool TextReader::fail_at(const char* after, std::string message) {
  // Stores a pointer rather than a line and column; the scan for those is left to append_position.
  // The false result lets callers fail and return in one statement.
  error = std::move(message);
  error_at = after;
  return false;
}

void TextReader::append_position() {
  // Without a recorded place the current read position is used. Clamping to the text keeps a
  // pointer one past the last byte from being counted as a column.
  const char* at = error_at != nullptr ? error_at : p;
  if (at < start) at = start;
  if (at > end) at = end;
  // Lines count from 1. The column is the number of bytes from the line start to the fault, so a
  // fault just after the first byte has column 1 and one just after a newline has column 0. A
  // two-byte letter counts as two.
  std::size_t line = 1;
  const char* line_start = start;
  for (const char* q = start; q < at; ++q) {
    if (*q == '\n') {
      ++line;
      line_start = q + 1;
    }
  }
  error.append(" at line ");
  write_integer(error, line);
  error.append(" column ");
  write_integer(error, static_cast<std::size_t>(at - line_start));
}

namespace {

// Bytes a string may hold without a closer look: printable ASCII except the
// quotation mark and the backslash.
inline std::uint64_t load8r(const char* p) noexcept {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}
// Every byte of x is printable ASCII other than the quotation mark and the backslash.
inline bool plain8(std::uint64_t x) noexcept {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  const std::uint64_t q = x ^ (ones * '"');
  const std::uint64_t b = x ^ (ones * '\\');
  // The first term turns away bytes with the high bit set, which need utf8_length. The others find
  // control bytes, quotation marks and backslashes the way needs_escape8 does. 0x7F passes, as it
  // does in kPlain.
  return ((x & highs) | ((x - ones * 0x20) & ~x & highs) | ((q - ones) & ~q & highs) |
          ((b - ones) & ~b & highs)) == 0;
}

constexpr std::array<std::uint8_t, 256> kPlain = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = 1;
  t['"'] = 0;
  t['\\'] = 0;
  return t;
}();

// Length of a valid UTF-8 sequence at p (lead byte >= 0x80), or 0.
inline int utf8_length(const unsigned char* p, const unsigned char* e) {
  // The length is tested before later bytes are read, so a sequence cut off by the end counts as
  // invalid. Leads 80 to C1 and F5 to FF are refused outright.
  const unsigned char c = p[0];
  if (c >= 0xC2 && c <= 0xDF) {
    return (e - p >= 2 && (p[1] & 0xC0) == 0x80) ? 2 : 0;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (e - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
    // After E0, a second byte below A0 would be an overlong form of a code point under U+0800.
    // After ED, one above 9F would encode a surrogate.
    if (c == 0xE0 && p[1] < 0xA0) return 0;
    if (c == 0xED && p[1] > 0x9F) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (e - p < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
    // After F0, a second byte below 90 is overlong; after F4, one above 8F lies beyond U+10FFFF.
    if (c == 0xF0 && p[1] < 0x90) return 0;
    if (c == 0xF4 && p[1] > 0x8F) return 0;
    return 4;
  }
  return 0;
}

// Surrogates are not checked here; string_slow rules them out beforehand. For U+00E4, 0xE4 >> 6 is
// 3 and gives C3, and the low six bits 0x24 give A4.
inline void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// p must stand on the opening quotation mark. Without escapes out views the input itself; with one
// it views scratch, which the next escaped string overwrites. Callers that keep the text must copy
// it before reading on.
bool TextReader::string(std::string_view& out) {
  const char* s = ++p;  // past the opening quote
  // Invalid UTF-8 is only noted until the closing quotation mark, so a control character, a bad
  // escape or an early end of the text found later in the string is reported in its place.
  bool bad_utf8 = false;
  for (;;) {
    while (end - p >= 8 && plain8(load8r(p))) p += 8;
    while (p < end && kPlain[static_cast<unsigned char>(*p)] != 0) ++p;
    if (p >= end) return fail_at(end, "EOF while parsing a string");
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      if (bad_utf8) {
        ++p;
        return fail_here("invalid unicode code point");
      }
      out = std::string_view(s, static_cast<std::size_t>(p - s));
      ++p;
      return true;
    }
    if (c == '\\') {
      if (bad_utf8) break;  // the slow path checks again
      return string_slow(s, out);
    }
    if (c < 0x20) {
      ++p;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    const int n =
        utf8_length(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end));
    if (n == 0) {
      // Moving on by a single byte has the next one judged on its own: in C3 28 the 28 is then
      // read as an ordinary parenthesis.
      bad_utf8 = true;
      ++p;
    } else {
      p += n;
    }
  }
  return string_slow(s, out);
}

// Takes over at the first backslash: s is the first byte after the opening quotation mark, p the
// backslash. Everything between them is copied as it is, and decoded text is appended from there
// on.
bool TextReader::string_slow(const char* s, std::string_view& out) {
  scratch.assign(s, p);
  // string does not hand over its own flag, so it is worked out again from the copied bytes.
  bool bad_utf8 = false;
  // Re-check what was copied for invalid UTF-8 (only reached after a fault).
  for (std::size_t i = 0; i < scratch.size();) {
    const auto c = static_cast<unsigned char>(scratch[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const int n = utf8_length(reinterpret_cast<const unsigned char*>(scratch.data() + i),
                              reinterpret_cast<const unsigned char*>(scratch.data() + scratch.size()));
    if (n == 0) {
      bad_utf8 = true;
      ++i;
    } else {
      i += static_cast<std::size_t>(n);
    }
  }
  for (;;) {
    if (p >= end) return fail_at(end, "EOF while parsing a string");
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      ++p;
      if (bad_utf8) return fail_here("invalid unicode code point");
      out = scratch;
      return true;
    }
    if (c == '\\') {
      ++p;
      if (p >= end) return fail_at(end, "EOF while parsing a string");
      // The escape letter is consumed before it is judged, so an unknown escape is reported just
      // past its letter.
      const char e = *p++;
      switch (e) {
        case '"':
          scratch.push_back('"');
          break;
        case '\\':
          scratch.push_back('\\');
          break;
        case '/':
          scratch.push_back('/');
          break;
        case 'b':
          scratch.push_back('\b');
          break;
        case 'f':
          scratch.push_back('\f');
          break;
        case 'n':
          scratch.push_back('\n');
          break;
        case 'r':
          scratch.push_back('\r');
          break;
        case 't':
          scratch.push_back('\t');
          break;
        case 'u': {
          auto hex4 = [&](std::uint32_t& v) {
            // Fewer than four bytes left counts as the end of the text, even if a closing
            // quotation mark is among them. Otherwise the first non-hex byte is consumed and the
            // fault lies just past it.
            if (end - p < 4) {
              p = end;
              return fail_at(end, "EOF while parsing a string");
            }
            v = 0;
            for (int i = 0; i < 4; ++i) {
              const int h = hex_value(*p++);
              if (h < 0) return fail_here("invalid escape");
              v = v * 16 + static_cast<std::uint32_t>(h);
            }
            return true;
          };
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end - p < 2) {
              p = end;
              return fail_at(end, "EOF while parsing a string");
            }
            if (p[0] != '\\' || p[1] != 'u') {
              p += 1;
              return fail_here("unexpected end of hex escape");
            }
            p += 2;
            std::uint32_t lo = 0;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          append_utf8(scratch, cp);
          break;
        }
        default:
          return fail_here("invalid escape");
      }
      continue;
    }
    if (c < 0x20) {
      ++p;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c < 0x80) {
      // The run is never empty: quotation marks, backslashes and control bytes were handled above,
      // so this byte is plain and the loop moves forward.
      const char* run = p;
      while (p < end && kPlain[static_cast<unsigned char>(*p)] != 0) ++p;
      scratch.append(run, p);
      continue;
    }
    const int n =
        utf8_length(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end));
    if (n == 0) {
      // The bad byte is kept so that the scan can go on, but the flag refuses the string at its
      // closing quotation mark, before out is set.
      bad_utf8 = true;
      scratch.push_back(static_cast<char>(c));
      ++p;
    } else {
      scratch.append(p, static_cast<std::size_t>(n));
      p += n;
    }
  }
}

// Each byte is consumed before it is compared, so the fault counts the wrong byte. What follows
// the word is not looked at: nullx passes here, and the x is left for the caller's next step.
bool TextReader::literal(std::string_view word) {
  ++p;  // the first letter was checked by the caller
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (p >= end) return fail_at(end, "EOF while parsing a value");
    if (*p++ != word[i]) return fail_here("expected ident");
  }
  return true;
}

// p must stand on a minus sign or a digit, as *p is read without an end test. The grammar is
// checked by hand first; conversion comes after, on a token known to be well formed.
bool TextReader::number(Number& out) {
  const char* b = p;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
    if (p >= end) return fail_at(end, "EOF while parsing a value");
    if (*p < '0' || *p > '9') {
      ++p;
      return fail_here("invalid number");
    }
  }
  std::uint64_t mag = 0;
  bool overflow = false;
  if (*p == '0') {
    ++p;
    // A leading zero must stand alone: 01 is refused, while 0, 0.5 and 0e1 pass.
    if (p < end && *p >= '0' && *p <= '9') return fail_peek("invalid number");
  } else {
    while (p < end && *p >= '0' && *p <= '9') {
      const auto digit = static_cast<std::uint64_t>(*p - '0');
      // Tests before multiplying, as the product would wrap unnoticed. With mag
      // 1844674407370955161 a digit of 5 still fits and 6 does not. The flag stays set, and from
      // then on mag is meaningless.
      if (mag > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
      mag = mag * 10 + digit;
      ++p;
    }
  }
  bool is_float = false;
  if (p < end && *p == '.') {
    is_float = true;
    ++p;
    if (p >= end) return fail_at(end, "EOF while parsing a value");
    if (*p < '0' || *p > '9') return fail_peek("invalid number");
    while (p < end && *p >= '0' && *p <= '9') ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    is_float = true;
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p >= end) return fail_at(end, "EOF while parsing a value");
    if (*p < '0' || *p > '9') {
      ++p;
      return fail_here("invalid number");
    }
    while (p < end && *p >= '0' && *p <= '9') ++p;
  }
  out.begin = b;
  out.end = p;
  out.big = false;
  if (!is_float && !overflow) {
    if (!negative) {
      out.kind = Number::Kind::unsigned_integer;
      out.u = mag;
      return true;
    }
    // 2^63 is the magnitude of the smallest int64_t. Negating as unsigned avoids the signed
    // overflow that negating it as int64_t would cause.
    if (mag != 0 && mag <= (std::uint64_t{1} << 63)) {
      out.kind = Number::Kind::negative_integer;
      out.i = static_cast<std::int64_t>(0 - mag);
      return true;
    }
    // -0 and magnitudes beyond the signed range are floating-point values.
  }
  out.kind = Number::Kind::floating;
  // Marks a token written as an integer but too large for either integer kind, so it can be told
  // from a true fraction. -0 is floating but not big; -9223372036854775809 is both.
  out.big = !is_float && (overflow || (negative && mag != 0));
  double d = 0;
  const auto res = std::from_chars(b, p, d);
  // from_chars gives no usable value when the number is out of range in either direction. strtod
  // tells the two apart: 1e400 becomes infinity and is refused, 1e-400 underflows and is accepted.
  if (res.ec == std::errc::result_out_of_range || res.ptr != p) {
    std::string copy(b, p);
    errno = 0;
    d = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(d)) return fail_here("number out of range");
  }
  out.d = d;
  return true;
}

// Skipped values go through the same checks as kept ones, so bad strings, numbers out of range and
// too deep nesting still fail the read.
bool TextReader::skip_value() {
  const int c = peek();
  switch (c) {
    case '"': {
      std::string_view s;
      return string(s);
    }
    case '{': {
      if (!enter()) return false;
      // 1 means another member follows, 0 that the object has ended, and a negative result that a
      // fault has been recorded. array_first and array_next follow the same rule.
      int more = object_first();
      while (more == 1) {
        std::string_view k;
        if (!string(k) || !colon() || !skip_value()) return false;
        more = object_next();
      }
      if (more < 0) return false;
      leave();
      return true;
    }
    case '[': {
      if (!enter()) return false;
      int more = array_first();
      while (more == 1) {
        if (!skip_value()) return false;
        more = array_next();
      }
      if (more < 0) return false;
      leave();
      return true;
    }
    case 'n':
      return literal("null");
    case 't':
      return literal("true");
    case 'f':
      return literal("false");
    case -1:
      return fail_peek("EOF while parsing a value");
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        return number(n);
      }
      return fail_peek("expected value");
  }
}

bool TextReader::value(Value& out, bool keep_order) {
  const int c = peek();
  switch (c) {
    case '"': {
      std::string_view s;
      if (!string(s)) return false;
      // The view may point into scratch, so the value takes its own copy.
      out = Value(std::string(s));
      return true;
    }
    case '{': {
      if (!enter()) return false;
      Object obj;
      int more = object_first();
      while (more == 1) {
        std::string_view k;
        if (!string(k)) return false;
        // The key must be copied before its value is read: an escaped string inside the value
        // would overwrite scratch, which k may be viewing.
        std::string key(k);
        if (!colon()) return false;
        // The member is added empty and filled in place. The reference holds because nothing is
        // added to obj until the nested read returns.
        Value& slot = obj.push_back(std::move(key), Value{});
        if (!value(slot, keep_order)) return false;
        more = object_next();
      }
      if (more < 0) return false;
      leave();
      // Done once the members are complete. keep_order is passed down, so nested objects are
      // treated in the same way.
      if (!keep_order) obj.normalize();
      out = Value(std::move(obj));
      return true;
    }
    case '[': {
      if (!enter()) return false;
      Array arr;
      int more = array_first();
      while (more == 1) {
        arr.emplace_back();
        if (!value(arr.back(), keep_order)) return false;
        more = array_next();
      }
      if (more < 0) return false;
      leave();
      out = Value(std::move(arr));
      return true;
    }
    case 'n':
      if (!literal("null")) return false;
      out = Value();
      return true;
    case 't':
      if (!literal("true")) return false;
      out = Value(true);
      return true;
    case 'f':
      if (!literal("false")) return false;
      out = Value(false);
      return true;
    case -1:
      return fail_peek("EOF while parsing a value");
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!number(n)) return false;
        switch (n.kind) {
          case Number::Kind::unsigned_integer:
            out = Value(n.u);
            break;
          case Number::Kind::negative_integer:
            out = Value(n.i);
            break;
          case Number::Kind::floating:
            // Integers beyond both 64-bit ranges arrive here too, as the nearest double; the big
            // mark is not consulted.
            out = Value(n.d);
            break;
        }
        return true;
      }
      return fail_peek("expected value");
  }
}

// Scalars are read in full before they are refused, so a malformed one reports its own fault and a
// well-formed one is blamed just past its end.
bool TextReader::invalid_type(std::string_view expected) {
  const int c = peek();
  switch (c) {
    case 'n':
      if (!literal("null")) return false;
      return fail_here(invalid_type_text("null", expected));
    case 't':
      if (!literal("true")) return false;
      return fail_here(invalid_type_text("boolean `true`", expected));
    case 'f':
      if (!literal("false")) return false;
      return fail_here(invalid_type_text("boolean `false`", expected));
    case '"': {
      std::string_view s;
      if (!string(s)) return false;
      return fail_here(invalid_type_text(describe_string(s), expected));
    }
    case '[':
      // Arrays and objects are not entered, so the fault lies before the opening bracket: column 0
      // when it is the first byte.
      return fail_here(invalid_type_text("sequence", expected));
    case '{':
      return fail_here(invalid_type_text("map", expected));
    case -1:
      return fail_peek("EOF while parsing a value");
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!number(n)) return false;
        switch (n.kind) {
          case Number::Kind::unsigned_integer:
            return fail_here(invalid_type_text(describe_unsigned(n.u), expected));
          case Number::Kind::negative_integer:
            return fail_here(invalid_type_text(describe_signed(n.i), expected));
          case Number::Kind::floating:
            return fail_here(invalid_type_text(describe_float(n.d), expected));
        }
      }
      return fail_peek("expected value");
  }
}

}  // namespace moraven::records::detail

namespace moraven::records {

std::string missing_key_text(std::string_view command, std::string_view key) {
  std::string s = "command ";
  s.append(command).append(" missing required key ").append(key);
  return s;
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  // The text names the key before the command, the reverse of the parameter order. All three are
  // string views, so mixed-up arguments would compile.
  std::string s = "invalid args `";
  s.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return s;
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  std::string s = "command ";
  s.append(command)
      .append(" expected a value for key ")
      .append(key)
      .append(" but the IPC call used a bytes payload");
  return s;
}

std::string expected_list(const std::string_view* names, std::size_t count) {
  return detail::list_names(names, count);
}

std::string format_double(double d) {
  // NaN and the infinities come out as null, the rule of append_double.
  std::string s;
  detail::append_double(s, d);
  return s;
}

std::string describe_double(double d) {
  // The frame is 16 characters in front and one backtick behind, hence 17. For 12.5 the full text
  // has 21 characters and 4 remain. A change to the wording in describe_float has to be matched
  // here.
  std::string s = detail::describe_float(d);
  // Without the "floating point `" frame.
  return s.substr(16, s.size() - 17);
}

}  // namespace moraven::records
