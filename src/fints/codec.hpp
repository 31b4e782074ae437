#pragma once
// The FinTS 3.0 text syntax: a message is segments ended by "'", a segment
// data elements joined by "+", a data element components joined by ":".
// "?" escapes the next byte; "@LEN@" at the start of a component takes LEN
// bytes as they are. Answers are read here into segments, with the PIN/TAN
// envelope (HNVSD) opened, and their return values picked out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace moraven::fints {

// One segment of an answer. The segment number and the reference segment
// are not kept. Components are bytes as they came (byte fields too).
struct FintsSegment {
  std::string name;  // the header's first component, as UTF-8
  std::uint32_t version = 0;
  std::vector<std::vector<std::string>> elements;
};

// The most separators one answer may hold.
inline constexpr std::size_t kMaxFintsSeparators = 200000;

// The segments, or the text of "core-receipts.fintsAnswerInvalid".
[[nodiscard]] Result<std::vector<FintsSegment>> parse_fints_message(std::string_view bytes);

// The same with every HNVSD replaced, in place, by the segments of its payload.
[[nodiscard]] Result<std::vector<FintsSegment>> parse_fints_answer(std::string_view bytes);

// Puts "?" before each of ' + : ? @.
[[nodiscard]] std::string escape_fints_value(std::string_view text);

// Data element `element`, component `component` (both from 0, after the
// header) read as ISO 8859-1; none when missing or empty.
[[nodiscard]] std::optional<std::string> segment_element(const FintsSegment& segment, std::size_t element,
                                                         std::size_t component);

struct FintsReturnValue {
  std::uint32_t code = 0;
  std::string text;
  std::vector<std::string> parameters;
};

// One data element of HIRMG or HIRMS; none when its code is no number.
[[nodiscard]] std::optional<FintsReturnValue> parse_return_value(const std::vector<std::string>& element);

// Every return value of HIRMG and HIRMS, in the order of the answer.
[[nodiscard]] std::vector<FintsReturnValue> answer_return_values(const std::vector<FintsSegment>& segments);

[[nodiscard]] bool has_return_code(const std::vector<FintsSegment>& segments, std::uint32_t code);

// An unsigned decimal number that fits 32 bits, with an optional leading "+".
[[nodiscard]] std::optional<std::uint32_t> parse_fints_number(std::string_view text);

}  // namespace moraven::fints
