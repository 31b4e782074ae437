/*
 * Reads a JSON subset by recursive descent and quotes strings for writing. document() reads one
 * value and insists that only space follows it; value() and members() call each other for nested
 * objects, and string() decodes both keys and texts. They all move the shared position forward
 * through the text, and the first error ends the read and reports that position.
 */
#include "i18n/text_tree.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace moraven::i18n {

namespace {

// Bounds the recursion. The outermost object is read at depth 0, so the sixteenth nested one is at
// depth 15 and still accepted, while one more inside it, at depth 16, is refused.
constexpr int max_depth = 16;

// Holds only a view, so the document's bytes must stay alive while reading; the resulting tree
// owns its strings. The position is never set back, so one reader serves one document.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Result<TextTree> document() {
    skip_space();
    TextTree tree;
    TRY(value(tree, 0));
    skip_space();
    if (pos_ != text_.size()) return error("trailing characters");
    return tree;
  }

 private:
  std::unexpected<std::string> error(std::string_view what) const {
    return fail(fmt::format("{} at byte {}", what, pos_));
  }

  void skip_space() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  // Expects space to be skipped already. The output is assigned only after the whole string or
  // object has been read, so a nested error leaves it untouched.
  Status value(TextTree& out, int depth) {
    if (pos_ >= text_.size()) return error("unexpected end");
    if (text_[pos_] == '"') {
      std::string s;
      TRY(string(s));
      out.value = std::move(s);
      return {};
    }
    if (text_[pos_] == '{') {
      if (depth >= max_depth) return error("nesting too deep");
      TextObject object;
      TRY(members(object, depth + 1));
      out.value = std::move(object);
      return {};
    }
    return error("expected a string or an object");
  }

  // Starts on the opening brace and, on success, ends just past the matching closing one. Members
  // keep the order of the document.
  Status members(TextObject& object, int depth) {
    ++pos_;  // '{'
    skip_space();
    // The empty object is settled here because the loop demands a key on each round, which is also
    // why a comma before the closing brace is refused.
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return {};
    }
    for (;;) {
      skip_space();
      if (pos_ >= text_.size() || text_[pos_] != '"') return error("expected a key");
      std::string key;
      TRY(string(key));
      for (const auto& [existing, ignored] : object)
        if (existing == key) return error(fmt::format("duplicate key \"{}\"", key));
      skip_space();
      if (pos_ >= text_.size() || text_[pos_] != ':') return error("expected ':'");
      ++pos_;
      skip_space();
      TextTree member;
      TRY(value(member, depth));
      object.emplace_back(std::move(key), std::move(member));
      skip_space();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        return {};
      }
      return error("expected ',' or '}'");
    }
  }

  // Each digit shifts the value left by four bits and fills the gap, so 20ac gives 0x20AC. On
  // success the position is just past the fourth digit.
  Result<std::uint32_t> hex4() {
    if (pos_ + 4 > text_.size()) return error("short \\u escape");
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return error("bad \\u escape");
    }
    return v;
  }

  // The code point's range decides the number of bytes: 0x20AC falls below 0x10000 and becomes E2
  // 82 AC. Surrogates must be combined or refused before this call, as string() does.
  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  Status string(std::string& out) {
    ++pos_;  // opening quote
    for (;;) {
      if (pos_ >= text_.size()) return error("unterminated string");
      char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return {};
      }
      // Where char is signed, bytes of multi-byte UTF-8 characters are negative; without the cast
      // they would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return error("control character in string");
      if (c != '\\') {
        out += c;
        ++pos_;
        continue;
      }
      ++pos_;
      if (pos_ >= text_.size()) return error("unterminated string");
      char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp = TRY(hex4());
          // Characters above 0xFFFF are written as two escapes, so a high surrogate must be
          // followed directly by a low one.
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 2 > text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
              return error("lone surrogate");
            pos_ += 2;
            std::uint32_t low = TRY(hex4());
            if (low < 0xDC00 || low > 0xDFFF) return error("lone surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return error("lone surrogate");
          }
          append_utf8(out, cp);
          break;
        }
        default: return error("bad escape");
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

Result<TextTree> parse_text_tree(std::string_view document) { return Reader(document).document(); }

// Reading the result back with parse_text_tree gives the same bytes.
std::string json_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        else out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace moraven::i18n
