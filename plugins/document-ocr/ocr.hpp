#pragma once
// The "document-ocr" plug-in. This platform has no
// native text recognition and no document scanner: the interface recognises
// text itself.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace moraven::document_ocr {

inline constexpr std::string_view kPluginName = "document-ocr";
inline constexpr std::size_t kNativeImageLimit = 20971520;

// The plug-in's state; it holds nothing on this platform.
struct DocumentOcr {
  // The engine's answer to an image within the size limit.
  [[nodiscard]] Result<std::string> recognize(std::string_view image) const;
};

}  // namespace moraven::document_ocr
