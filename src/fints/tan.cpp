/*
 * Recognises a TAN challenge in a bank answer and prepares it for the user, keeping it with its
 * order reference in the dialog as pending. The order reference and the return codes alone decide
 * whether there is a challenge. Text and image are extras: the text passes through a small tag
 * filter, the image through a length-checked binary reader, and a challenge without either still
 * counts.
 */
#include "fints/tan.hpp"

#include <cctype>

#include "fints/parameters.hpp"

namespace moraven::fints {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Slashes at both ends and case are dropped, so "br/", "/BR" and "br /" all give "br". An
// attribute stays in the name, so "p class=x" matches no known tag.
std::string tag_name(std::string_view inside) {
  while (!inside.empty() && inside.front() == '/') inside.remove_prefix(1);
  while (!inside.empty() && inside.back() == '/') inside.remove_suffix(1);
  std::string name(trim(inside));
  for (auto& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// Two bytes, high byte first. The caller must have checked that at + 1 is within the bytes.
std::size_t read_length(std::string_view bytes, std::size_t at) {
  return (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) << 8) |
         static_cast<unsigned char>(bytes[at + 1]);
}

std::optional<ChallengeImage> read_image(std::string_view bytes) {
  if (bytes.size() < 2) return std::nullopt;
  const auto type_length = read_length(bytes, 0);
  // Both length fields must fit before the second is read. For image/png the type length is 9, so
  // the data length stands at 11 and the data at 13.
  if (2 + type_length + 2 > bytes.size()) return std::nullopt;
  std::string type(bytes.substr(2, type_length));
  const auto data_length = read_length(bytes, 2 + type_length);
  const auto data_at = 4 + type_length;
  // The subtraction cannot wrap, as the check above proved that data_at is at most the size.
  if (data_length == 0 || data_length > bytes.size() - data_at) return std::nullopt;
  if (type != "image/png" && type != "image/jpeg" && type != "image/gif") return std::nullopt;
  return ChallengeImage{std::move(type), std::string(bytes.substr(data_at, data_length))};
}

}  // namespace

std::string clean_challenge_text(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto open = text.find('<', at);
    if (open == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    const auto close = text.find('>', open + 1);
    if (close == std::string_view::npos) {
      out.push_back('<');
      at = open + 1;
      continue;
    }
    const auto name = tag_name(text.substr(open + 1, close - open - 1));
    if (name == "br" || name == "li" || name == "p") {
      // Adjacent break tags give a single line feed, and none is put at the start.
      if (!out.empty() && out.back() != '\n') out.push_back('\n');
      at = close + 1;
    } else if (name == "b" || name == "i" || name == "u" || name == "ul" || name == "ol") {
      at = close + 1;
    } else {
      // Only the bracket is copied and the scan resumes right behind it, so a known tag after a
      // plain "less than" sign is still found.
      out.push_back('<');
      at = open + 1;
    }
  }
  return std::string(trim(out));
}

std::optional<UserChallenge> read_tan_challenge(FintsDialog& dialog, const std::vector<FintsSegment>& answer,
                                                ChallengeOrigin origin) {
  const FintsSegment* hitan = nullptr;
  for (const auto& segment : answer)
    if (segment.name == "HITAN") {
      hitan = &segment;
      break;
    }
  if (hitan == nullptr) return std::nullopt;
  const auto reference = segment_element(*hitan, 2, 0);
  // "noref" is the bank's way of saying that no TAN is needed for this order.
  if (!reference || *reference == "noref") return std::nullopt;
  const bool app_approval = has_return_code(answer, 3955);
  if (!has_return_code(answer, 30) && !app_approval) return std::nullopt;
  UserChallenge shown;
  // Code 3955 means approval in an app, whatever the current method says.
  if (app_approval) {
    shown.decoupled = true;
  } else if (const auto* method = current_tan_method(dialog)) {
    shown.decoupled = method->decoupled;
  }
  if (const auto text = segment_element(*hitan, 3, 0); text && *text != "nochallenge")
    shown.text = clean_challenge_text(*text);
  if (hitan->elements.size() > 4 && !hitan->elements[4].empty()) shown.image = read_image(hitan->elements[4][0]);
  // Nothing above writes to the dialog, so an answer without a challenge leaves an earlier pending
  // one in place.
  dialog.pending_challenge = TanChallenge{*reference, shown, origin};
  return shown;
}

}  // namespace moraven::fints
