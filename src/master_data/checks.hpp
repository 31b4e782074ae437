#pragma once
// The one check every partner and service passes before it is accepted,
// wherever it comes from (the interface, an import, a capture, the vault).

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/master_data.hpp"

namespace moraven::master_data {

[[nodiscard]] Status check_service_data(const records::Service& service);
[[nodiscard]] Status check_partner_data(const records::Customer& partner);
[[nodiscard]] Status check_partner_logo(std::string_view logo);
[[nodiscard]] bool check_reading_template(const records::ReadingTemplate& reading);

// Standard base64 with "=" fill; nothing for any other text.
[[nodiscard]] std::optional<std::string> decode_base64(std::string_view text);
[[nodiscard]] std::string encode_base64(std::string_view bytes);

}  // namespace moraven::master_data
