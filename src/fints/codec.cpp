/*
 * Splits FinTS bytes into segments in a single pass and picks values out of them.
 * `parse_fints_answer` parses the outer message, then parses the payload of each HNVSD segment the
 * same way and splices the result in at that place. Return values are looked up in such a flat
 * list, so callers need its output rather than that of `parse_fints_message` to see codes inside
 * the envelope. Components stay raw bytes until an accessor converts them from ISO 8859-1 to
 * UTF-8.
 */
#include "fints/codec.hpp"

#include <limits>

#include "fints/latin1.hpp"
#include "i18n/translate.hpp"

namespace moraven::fints {

namespace {

std::string invalid() { return i18n::translate("core-receipts.fintsAnswerInvalid"); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of a byte field "@DIGITS@" starting at `at` (the first "@"),
// with the position of its first data byte; none when it is no byte field.
std::optional<std::pair<std::uint64_t, std::size_t>> byte_field_at(std::string_view bytes, std::size_t at) {
  std::size_t digits_end = at + 1;
  std::uint64_t length = 0;
  while (digits_end < bytes.size() && is_digit(bytes[digits_end])) {
    const auto digit = static_cast<std::uint64_t>(bytes[digits_end] - '0');
    // Tests before multiplying, so the length cannot wrap: at 1844674407370955161 a further digit
    // 5 still fits 64 bits, a 6 does not.
    if (length > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    length = length * 10 + digit;
    ++digits_end;
  }
  // "@@" and "@12" without a closing "@" are no byte fields. For "@3@abc" the result is length 3
  // with data starting at offset 3.
  if (digits_end == at + 1 || digits_end >= bytes.size() || bytes[digits_end] != '@') return std::nullopt;
  return std::pair{length, digits_end + 1};
}

// Moves the data elements out of `current`, so the caller must reset it afterwards. The header
// needs a name, a segment number and a version: "HIRMG:3:2" gives version 2, and the 3 is dropped
// unchecked. A lone "'" has only one empty component and fails.
Result<FintsSegment> finish_segment(std::vector<std::vector<std::string>>& current) {
  auto& header = current.front();
  if (header.size() < 3 || header[0].empty()) return fail(invalid());
  const auto version = parse_fints_number(header[2]);
  if (!version) return fail(invalid());
  FintsSegment segment;
  segment.name = latin1_to_utf8(header[0]);
  segment.version = *version;
  segment.elements.assign(std::make_move_iterator(current.begin() + 1), std::make_move_iterator(current.end()));
  return segment;
}

}  // namespace

std::optional<std::uint32_t> parse_fints_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value never gets near its own limit, however long
    // the text is.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

Result<std::vector<FintsSegment>> parse_fints_message(std::string_view bytes) {
  std::vector<FintsSegment> segments;
  // There is always one element with one component, possibly empty, so `current.back().back()` is
  // valid from the first byte on.
  std::vector<std::vector<std::string>> current{{std::string()}};
  std::size_t separators = 0;
  // True only before a segment's first byte. Line breaks there separate segments and are skipped;
  // later ones belong to the data.
  const auto untouched = [&] { return current.size() == 1 && current[0].size() == 1 && current[0][0].empty(); };
  // Bounds how many vectors an answer can make the parser build. Escaped separators and those
  // inside byte fields are not counted.
  const auto count_separator = [&]() -> bool { return ++separators <= kMaxFintsSeparators; };
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const char c = bytes[at];
    // Taken anew for each byte because adding elements or components can move the one it refers
    // to.
    auto& component = current.back().back();
    switch (c) {
      case '\r':
      case '\n':
        if (!untouched()) component.push_back(c);
        break;
      case '+':
        if (!count_separator()) return fail(invalid());
        current.push_back({std::string()});
        break;
      case ':':
        if (!count_separator()) return fail(invalid());
        current.back().emplace_back();
        break;
      case '\'': {
        if (!count_separator()) return fail(invalid());
        segments.push_back(TRY(finish_segment(current)));
        current = {{std::string()}};
        break;
      }
      case '?':
        // An escape as the last byte has nothing to escape, so the message is invalid.
        if (at + 1 >= bytes.size()) return fail(invalid());
        component.push_back(bytes[++at]);
        break;
      case '@': {
        // A byte field is recognised only at the start of a component; elsewhere, or when
        // malformed, "@" is ordinary text.
        const auto field = component.empty() ? byte_field_at(bytes, at) : std::nullopt;
        if (!field) {
          component.push_back(c);
          break;
        }
        const auto [length, start] = *field;
        // `start` is at most the size, so the subtraction cannot wrap, whereas `start + length`
        // could.
        if (length > bytes.size() - start) return fail(invalid());
        component.append(bytes.substr(start, static_cast<std::size_t>(length)));
        // Stops on the last data byte because the loop adds one. For "@3@abc" at 0, `at` becomes 5
        // and the next round starts at 6.
        at = start + static_cast<std::size_t>(length) - 1;
        break;
      }
      default:
        component.push_back(c);
    }
  }
  return segments;
}

Result<std::vector<FintsSegment>> parse_fints_answer(std::string_view bytes) {
  auto outer = TRY(parse_fints_message(bytes));
  std::vector<FintsSegment> segments;
  segments.reserve(outer.size());
  for (auto& segment : outer) {
    if (segment.name != "HNVSD") {
      segments.push_back(std::move(segment));
      continue;
    }
    // An envelope without a payload adds no segments and is not an error.
    if (segment.elements.empty() || segment.elements[0].empty()) continue;
    // The payload is parsed with a fresh separator count. An HNVSD inside it is kept as an
    // ordinary segment, not opened again.
    auto inner = TRY(parse_fints_message(segment.elements[0][0]));
    for (auto& part : inner) segments.push_back(std::move(part));
  }
  return segments;
}

// "a+b@c" becomes "a?+b?@c". The text is not converted to ISO 8859-1 here.
std::string escape_fints_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\'' || c == '+' || c == ':' || c == '?' || c == '@') out.push_back('?');
    out.push_back(c);
  }
  return out;
}

// A missing and an empty component give the same result. Binary data should be read from
// `elements` directly, since the conversion changes bytes above 127.
std::optional<std::string> segment_element(const FintsSegment& segment, std::size_t element, std::size_t component) {
  if (element >= segment.elements.size()) return std::nullopt;
  const auto& components = segment.elements[element];
  if (component >= components.size() || components[component].empty()) return std::nullopt;
  return latin1_to_utf8(components[component]);
}

// Component 0 is the code, 2 the text and those from 3 on the parameters; component 1 is skipped.
// A missing text stays empty.
std::optional<FintsReturnValue> parse_return_value(const std::vector<std::string>& element) {
  if (element.empty()) return std::nullopt;
  const auto code = parse_fints_number(element[0]);
  if (!code) return std::nullopt;
  FintsReturnValue value;
  value.code = *code;
  if (element.size() > 2) value.text = latin1_to_utf8(element[2]);
  for (std::size_t i = 3; i < element.size(); ++i) value.parameters.push_back(latin1_to_utf8(element[i]));
  return value;
}

std::vector<FintsReturnValue> answer_return_values(const std::vector<FintsSegment>& segments) {
  std::vector<FintsReturnValue> values;
  for (const auto& segment : segments) {
    if (segment.name != "HIRMG" && segment.name != "HIRMS") continue;
    for (const auto& element : segment.elements)
      if (auto value = parse_return_value(element)) values.push_back(std::move(*value));
  }
  return values;
}

// Codes compare as numbers, so "0020" in an answer matches 20. Callers must leave out the leading
// zeros, as 0020 in C++ is octal for 16.
bool has_return_code(const std::vector<FintsSegment>& segments, std::uint32_t code) {
  for (const auto& value : answer_return_values(segments))
    if (value.code == code) return true;
  return false;
}

}  // namespace moraven::fints
