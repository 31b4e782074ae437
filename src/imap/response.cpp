/*
 * Finds where a server response ends in the received bytes and splits it into nested items.
 * complete_response_length follows the announced literals by length, so line breaks within them do
 * not count as the end. Reader then walks the text with a single position, calling itself for
 * lists. Both use literal_at_end, so they agree on what a literal announcement is. Bad input gives
 * an empty result, not an exception.
 */
#include "imap/response.hpp"

#include <charconv>

namespace moraven::imap {

namespace {

// Changes ASCII letters only, so comparisons do not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The literal length a line announces at its end ("{123}" or "{123+}").
std::optional<std::size_t> literal_at_end(std::string_view line) {
  if (line.empty() || line.back() != '}') return std::nullopt;
  const auto open = line.rfind('{');
  if (open == std::string_view::npos) return std::nullopt;
  // Takes what lies between the braces: for "{123+}" first "123+", then "123" once the plus is
  // removed.
  std::string_view digits = line.substr(open + 1, line.size() - open - 2);
  if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
  std::size_t length = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  // Everything between the braces must be digits. An empty count, other characters and a number
  // too large for size_t give none.
  if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return length;
}

// A recursive-descent reader over one response. It holds a view, so the text must outlive it; the
// items get copies and do not depend on it. After a false return the position and the partly
// filled output are of no use.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Reads items up to the end of the line, or up to the closing parenthesis when in_list is set. A
  // line end inside a list and a ")" outside one are both errors.
  bool items(std::vector<Item>& out, bool in_list) {
    while (true) {
      while (at_ < text_.size() && text_[at_] == ' ') ++at_;
      if (at_ >= text_.size() || text_[at_] == '\r' || text_[at_] == '\n') return !in_list;
      const char c = text_[at_];
      if (c == ')') {
        if (!in_list) return false;
        ++at_;
        return true;
      }
      Item item;
      if (c == '(') {
        ++at_;
        item.kind = Item::Kind::list;
        // The nested call consumes the matching ")", so this loop goes on right after the list.
        if (!items(item.items, true)) return false;
      } else if (c == '"') {
        if (!quoted_string(item)) return false;
      } else if (c == '{') {
        if (!literal(item)) return false;
      } else if (!atom(item)) {
        return false;
      }
      out.push_back(std::move(item));
    }
  }

 private:
  bool quoted_string(Item& item) {
    item.kind = Item::Kind::string;
    for (++at_; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        // Steps over the backslash so the next character is taken as it is, which keeps an escaped
        // quote from ending the string. A backslash at the very end is an error.
        if (++at_ >= text_.size()) return false;
      } else if (c == '\r' || c == '\n') {
        return false;
      }
      item.text += text_[at_];
    }
    return false;
  }

  bool literal(Item& item) {
    const auto close = text_.find('}', at_);
    if (close == std::string_view::npos) return false;
    const auto length = literal_at_end(text_.substr(at_, close - at_ + 1));
    if (!length || text_.substr(close + 1, 2) != "\r\n") return false;
    // Skips "}" and CRLF. The check above has found these bytes, so start is at most the text size
    // and the subtraction below cannot wrap.
    const std::size_t start = close + 3;
    if (text_.size() - start < *length) return false;
    item.kind = Item::Kind::string;
    item.text = std::string(text_.substr(start, *length));
    at_ = start + *length;
    return true;
  }

  // An atom; brackets belong to it with what they hold ("BODY[]",
  // "[UIDVALIDITY 5]"), spaces inside them included.
  bool atom(Item& item) {
    // Counts open brackets. While one is open, spaces and parentheses are part of the atom, so
    // "[UIDVALIDITY 5]" is one item; a line end there is an error.
    int depth = 0;
    const std::size_t start = at_;
    for (; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (c == '[') ++depth;
      if (c == ']') --depth;
      if (depth > 0) {
        if (c == '\r' || c == '\n') return false;
        continue;
      }
      if (c == ' ' || c == '(' || c == ')' || c == '\r' || c == '\n' || c == '"' || c == '{') break;
    }
    // Success must mean that the position moved, or the loop in items would not end.
    if (at_ == start || depth != 0) return false;
    item.text = std::string(text_.substr(start, at_ - start));
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

bool Item::is(std::string_view atom) const {
  if (kind != Kind::atom || text.size() != atom.size()) return false;
  for (std::size_t i = 0; i < atom.size(); ++i)
    if (lower(text[i]) != lower(atom[i])) return false;
  return true;
}

std::optional<std::size_t> complete_response_length(std::string_view received) {
  std::size_t at = 0;
  while (true) {
    const auto end = received.find("\r\n", at);
    if (end == std::string_view::npos) return std::nullopt;
    const auto literal = literal_at_end(received.substr(at, end - at));
    if (!literal) return end + 2;
    const std::size_t after = end + 2 + *literal;
    // The first test catches a literal length so large that the sum wraps around. The second waits
    // for the rest of the literal.
    if (after < end || received.size() < after) return std::nullopt;
    // The response's line continues after the literal and may announce another one, so the search
    // resumes there.
    at = after;
  }
}

std::optional<std::vector<Item>> parse_response(std::string_view response) {
  std::vector<Item> items;
  Reader reader(response);
  if (!reader.items(items, false)) return std::nullopt;
  return items;
}

std::optional<std::uint32_t> response_code_number(std::string_view line, std::string_view code) {
  // The bracket and the space are part of the search text, so a longer code that merely begins
  // with the wanted one does not match.
  const std::string wanted = "[" + std::string(code) + " ";
  std::size_t at = 0;
  for (; at + wanted.size() <= line.size(); ++at) {
    bool same = true;
    for (std::size_t i = 0; i < wanted.size() && same; ++i) same = lower(line[at + i]) == lower(wanted[i]);
    if (same) break;
  }
  if (at + wanted.size() > line.size()) return std::nullopt;
  const char* begin = line.data() + at + wanted.size();
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(begin, line.data() + line.size(), value);
  // "]" must follow the digits directly. "[UIDNEXT x]", a number beyond 32 bits and a line that
  // ends after the digits give none.
  if (error != std::errc{} || end == begin || end == line.data() + line.size() || *end != ']') return std::nullopt;
  return value;
}

std::optional<std::string> quoted_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Neither character can be escaped in a quoted string, and a line break would end the command
    // line early.
    if (c == '\r' || c == '\n') return std::nullopt;
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace moraven::imap
