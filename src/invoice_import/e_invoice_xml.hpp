#pragma once
// Recognising an e-invoice: its XML read under the e-invoice limits, and
// whether it is an XRechnung.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "xml/document.hpp"

namespace moraven::invoice_import {

inline constexpr std::uint64_t kMaxEInvoiceBytes = 5'242'880;
inline constexpr std::uint32_t kMaxEInvoiceNodes = 200'000;
inline constexpr std::size_t kMaxEInvoiceElements = 50'000;

enum class EInvoiceSyntax { ubl, cii };

// The syntax of a supported root element (namespace and local name), if any.
std::optional<EInvoiceSyntax> e_invoice_syntax(const xml::XmlElement& root);
// UBL: the root's CustomizationID; CII: the first ID at or below the first
// GuidelineSpecifiedDocumentContextParameter. None for any other root.
std::optional<std::string> profile_identifier(const xml::XmlElement& root);

// The tree, or the translated reason the bytes cannot be read as one.
[[nodiscard]] Result<xml::XmlDocument> read_e_invoice_xml(std::string_view bytes);
// An UBL invoice or credit note, or a CII invoice, whose profile names XRechnung.
[[nodiscard]] Status require_xrechnung_xml(std::string_view bytes);
// Whether the bytes are an e-invoice of a supported syntax (only the root is looked at).
[[nodiscard]] Status check_e_invoice_root(std::string_view bytes);
// A profile identifier of EN 16931 or of one of its German or French profiles.
bool is_en16931_customization(std::string_view identifier);

// The texts of the element's whole subtree, each trimmed, the empty ones
// dropped, joined by one blank; none when nothing is left.
std::optional<std::string> element_text(const xml::XmlElement& element);
// The element itself or the first element below it with the local name.
const xml::XmlElement* find_descendant(const xml::XmlElement& element, std::string_view name);

}  // namespace moraven::invoice_import
