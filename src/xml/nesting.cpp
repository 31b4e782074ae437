#include "xml/reader.hpp"

namespace moraven::xml {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The position of the first ">" after `from` that is not inside a quoted
// attribute value.
std::size_t tag_end(std::string_view text, std::size_t from) {
  char quote = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return npos;
}

// Where scanning goes on after a construct ending in `terminator`, searched
// from `from`; npos when the terminator is missing.
std::size_t after(std::string_view text, std::string_view terminator, std::size_t from) {
  const std::size_t at = text.find(terminator, from);
  return at == npos ? npos : at + terminator.size();
}

}  // namespace

bool nesting_within_limit(std::string_view text) {
  std::size_t depth = 0;
  std::size_t i = 0;
  while (true) {
    const std::size_t open = text.find('<', i);
    if (open == npos) return true;
    const std::string_view rest = text.substr(open);
    if (rest.starts_with("<!--")) {
      i = after(text, "-->", open + 4);
    } else if (rest.starts_with("<![CDATA[")) {
      i = after(text, "]]>", open + 9);
    } else if (rest.starts_with("<?")) {
      i = after(text, "?>", open + 2);
    } else if (rest.starts_with("<!")) {
      i = after(text, ">", open + 2);
    } else if (rest.starts_with("</")) {
      if (depth > 0) --depth;
      i = after(text, ">", open + 2);
    } else {
      const std::size_t close = tag_end(text, open + 1);
      // A start tag without its ">" still counts as opened; it ends the scan.
      if (close == npos || text[close - 1] != '/') ++depth;
      if (depth > kMaxXmlDepth) return false;
      i = close == npos ? npos : close + 1;
    }
    if (i == npos) return true;
  }
}

}  // namespace moraven::xml
