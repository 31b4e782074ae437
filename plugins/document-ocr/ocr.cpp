/*
 * Answers each image, even an empty one, with one fixed failure.
 */
#include "document-ocr/ocr.hpp"

namespace moraven::document_ocr {

Result<std::string> DocumentOcr::recognize(std::string_view) const {
  return fail("Native OCR is not available on this operating system.");
}

}  // namespace moraven::document_ocr
