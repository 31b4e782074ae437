#pragma once
// The "document-ocr" plug-in and the module marks. This platform has no
// native text recognition and no document scanner: the interface recognises
// text itself.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/json.hpp"

namespace moraven::storage {
class Storage;
}

namespace moraven::document_ocr {

inline constexpr std::string_view kPluginName = "document-ocr";
inline constexpr std::size_t kNativeImageLimit = 20971520;

// The plug-in's state; it holds nothing on this platform.
struct DocumentOcr {
  // The engine's answer to an image within the size limit.
  [[nodiscard]] Result<std::string> recognize(std::string_view image) const;
};

enum class ModuleId { banking, qonto, paypal, incomeTax };

// Marks a module used or unused in the workspace settings, as a settings
// change the vault carries to the other devices; answers the refreshed snapshot.
[[nodiscard]] Result<std::string> set_module_used_in_workspace(storage::Storage& storage, ModuleId module,
                                                               bool used);

}  // namespace moraven::document_ocr

namespace moraven::records {
template <>
inline constexpr auto json_codes<document_ocr::ModuleId> = codes("banking", "qonto", "paypal", "incomeTax");
}  // namespace moraven::records
