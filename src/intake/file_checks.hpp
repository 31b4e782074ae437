#pragma once
// The gate every imported or attached document passes before anything is
// stored: not empty, not too large, a supported type whose declared MIME type
// and leading bytes fit the name, and for mail files a harmless nesting.

#include <string_view>

#include "core/result.hpp"

namespace moraven::intake {

// The first failing check as a translated message.
[[nodiscard]] Status check_receipt_file(std::string_view file_name, std::string_view mime_type,
                                        std::string_view bytes);

}  // namespace moraven::intake
