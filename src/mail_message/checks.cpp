/*
 * Checks the parts of an outgoing mail and builds its body. Texts and PDF bytes pass or give a
 * translated error, while the body functions return a MIME tree that grows with what is given:
 * plain text, text with HTML, or text with HTML and an inline logo.
 */
#include "mail_message/checks.hpp"

#include "app/payload_bytes.hpp"
#include "i18n/translate.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::mail_message {

Status check_subject_and_body(std::string_view subject, std::string_view body) {
  // Lengths count characters, not bytes. Control characters are refused in the subject alone; a
  // body may have line breaks and tabs.
  if (tax::trim_white_space(subject).empty() || tax::character_count(subject) > kMaxSubjectCharacters ||
      has_control_character(subject))
    return fail(i18n::translate("core-mail.subjectInvalid"));
  if (tax::trim_white_space(body).empty() || tax::character_count(body) > kMaxBodyCharacters)
    return fail(i18n::translate("core-mail.bodyInvalid"));
  return {};
}

Status check_pdf_attachment(std::string_view bytes, std::string_view message_key) {
  if (bytes.size() < kMinPdfBytes || bytes.size() > kMaxPdfBytes || !bytes.starts_with("%PDF-"))
    return fail(i18n::translate(message_key));
  return {};
}

Result<MimeObject> build_html_alternative(const MimeObject& text, std::string_view html,
                                          std::optional<std::string_view> logo) {
  if (html.size() > kMaxHtmlBytes) return fail(i18n::translate("core-mail.htmlTooLarge"));
  MimeObject html_part = text_part("html", html);
  if (!logo) return multipart("alternative", {text, html_part});
  for (std::string_view media_type : {"image/png", "image/jpeg"}) {
    const std::string prefix = "data:" + std::string(media_type) + ";base64,";
    // The prefix must match exactly, including lower case.
    if (!logo->starts_with(prefix)) continue;
    const auto image = app::decode_base64_strict(logo->substr(prefix.size()));
    // Bad base64 or an image above the limit leaves the loop and ends in the logoInvalid error
    // below.
    if (!image || image->size() > kMaxLogoBytes) break;
    if (!media_type_usable(media_type)) return fail(i18n::translate("core-mail.logoFailed"));
    MimeObject logo_part = binary_part(
        media_type, std::string_view(reinterpret_cast<const char*>(image->data()), image->size()), "inline",
        std::nullopt);
    // The HTML shows the image through "cid:logo", so this id must stay the same as the one used
    // there.
    set_content_id(logo_part, "logo");
    // Mail programs prefer the last alternative they can show, so the plain text goes first.
    return multipart("alternative", {text, multipart("related", {html_part, logo_part})});
  }
  return fail(i18n::translate("core-mail.logoInvalid"));
}

Result<MimeObject> mail_body(std::string_view body, const std::optional<std::string>& html,
                             const std::optional<std::string>& logo) {
  MimeObject text = text_part("plain", body);
  // Without HTML the logo is not looked at, so even an invalid one causes no error.
  if (!html) return text;
  return build_html_alternative(text, *html, logo ? std::optional<std::string_view>(*logo) : std::nullopt);
}

}  // namespace moraven::mail_message
