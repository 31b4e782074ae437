#pragma once
// What a mail's texts and attachments must pass before it may leave, and the
// HTML version of a body with its optional logo.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "mail_message/mime_message.hpp"

namespace moraven::mail_message {

inline constexpr std::size_t kMaxSubjectCharacters = 300;
inline constexpr std::size_t kMaxBodyCharacters = 100'000;
inline constexpr std::size_t kMaxHtmlBytes = 400'000;
inline constexpr std::size_t kMaxLogoBytes = 524'288;
inline constexpr std::size_t kMinPdfBytes = 5;
inline constexpr std::size_t kMaxPdfBytes = 20'971'520;

// "core-mail.subjectInvalid" or "core-mail.bodyInvalid", the subject first.
[[nodiscard]] Status check_subject_and_body(std::string_view subject, std::string_view body);

// 5 bytes to 20 MiB that begin with "%PDF-"; else the translated `message_key`.
[[nodiscard]] Status check_pdf_attachment(std::string_view bytes, std::string_view message_key);

// multipart/alternative of the text part and the HTML (with a PNG or JPEG
// data URL logo, a multipart/related of the HTML and the logo as "cid:logo").
[[nodiscard]] Result<MimeObject> build_html_alternative(const MimeObject& text, std::string_view html,
                                                        std::optional<std::string_view> logo);

// The body of a mail: the text/plain part, or its HTML alternative.
[[nodiscard]] Result<MimeObject> mail_body(std::string_view body, const std::optional<std::string>& html,
                                           const std::optional<std::string>& logo);

}  // namespace moraven::mail_message
