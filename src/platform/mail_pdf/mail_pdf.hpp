#pragma once
// A stored mail as an A4 PDF: the header lines above the mail's HTML body,
// its inline images embedded, laid out and printed by a hidden web view with
// JavaScript off and no route to the program's commands.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace moraven::diagnostics {
class Diagnostics;
}

namespace moraven::platform::mail_pdf {

// "&" first, then "<", ">" and the double quote.
[[nodiscard]] std::string escape_html(std::string_view text);

// The page the web view prints; none when the bytes are no mail or it has no HTML body.
[[nodiscard]] std::optional<std::string> mail_page_html(std::string_view message);

// The PDF bytes, or none; a failure of the rendering itself is written to
// the diagnostics log when one is given.
[[nodiscard]] std::optional<std::string> render_mail_as_pdf(
    std::string_view message, const diagnostics::Diagnostics* log,
    std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace moraven::platform::mail_pdf
