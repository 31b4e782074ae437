#pragma once
// Reading a file the user granted to the page. The file is opened once,
// without following a link at its end, and every check (kind, scope, the
// program's own data, size) is made on what that one handle refers to, so
// nothing can be swapped in between the checks and the read.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace moraven::app {
class Application;
}
namespace moraven::storage {
class Storage;
}

namespace moraven::document_ocr {

inline constexpr std::uint64_t kGrantedFileLimit = 209715200;

// Receipt files: pdf, xml, png, jpg, jpeg, webp, eml, zip, heic and heif, in any letter case.
[[nodiscard]] bool is_receipt_file(std::string_view path);

[[nodiscard]] Result<std::string> read_granted_file(app::Application& app, storage::Storage& storage,
                                                    std::string_view path_or_url, std::uint64_t max_bytes);

}  // namespace moraven::document_ocr
