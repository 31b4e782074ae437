#include "invoice_import/e_invoice_xml.hpp"

#include "i18n/translate.hpp"
#include "invoice_import/reading_rules.hpp"
#include "master_data/keys.hpp"
#include "xml/limits.hpp"

namespace moraven::invoice_import {

namespace {

constexpr std::string_view kUblInvoice = "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2";
constexpr std::string_view kUblCreditNote = "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2";
constexpr std::string_view kCii = "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100";

std::string_view limit_message_key(xml::XmlLimitError error) {
  switch (error) {
    case xml::XmlLimitError::TooLarge:
      return "core-receipts.eInvoiceTooLarge";
    case xml::XmlLimitError::NotUtf8:
      return "core-receipts.eInvoiceNotUtf8";
    case xml::XmlLimitError::DtdRefused:
      return "core-receipts.eInvoiceDtd";
    case xml::XmlLimitError::TooComplex:
      return "core-receipts.eInvoiceTooComplex";
    case xml::XmlLimitError::Malformed:
      break;
  }
  return "core-receipts.eInvoiceMalformed";
}

void collect_texts(const xml::XmlElement& element, std::string& joined) {
  for (const xml::XmlNode& node : element.children) {
    if (const xml::XmlElement* inner = node.element()) {
      collect_texts(*inner, joined);
      continue;
    }
    const std::string piece = master_data::trim_text(*node.text());
    if (piece.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
}

}  // namespace

std::optional<EInvoiceSyntax> e_invoice_syntax(const xml::XmlElement& root) {
  if ((root.localName == "Invoice" && root.namespaceUri == kUblInvoice) ||
      (root.localName == "CreditNote" && root.namespaceUri == kUblCreditNote))
    return EInvoiceSyntax::ubl;
  if (root.localName == "CrossIndustryInvoice" && root.namespaceUri == kCii) return EInvoiceSyntax::cii;
  return std::nullopt;
}

std::optional<std::string> profile_identifier(const xml::XmlElement& root) {
  const std::optional<EInvoiceSyntax> syntax = e_invoice_syntax(root);
  if (syntax == EInvoiceSyntax::ubl) return child_text(&root, "CustomizationID");
  if (syntax == EInvoiceSyntax::cii)
    return descendant_text(find_descendant(root, "GuidelineSpecifiedDocumentContextParameter"), "ID");
  return std::nullopt;
}

bool is_en16931_customization(std::string_view identifier) {
  const std::string folded = ascii_lower(identifier);
  return folded.starts_with("urn:cen.eu:en16931:2017") || folded.find("xrechnung") != std::string::npos ||
         folded.find("factur-x") != std::string::npos || folded.find("zugferd") != std::string::npos;
}

std::optional<std::string> element_text(const xml::XmlElement& element) {
  std::string joined;
  collect_texts(element, joined);
  if (joined.empty()) return std::nullopt;
  return joined;
}

const xml::XmlElement* find_descendant(const xml::XmlElement& element, std::string_view name) {
  if (element.localName == name) return &element;
  for (const xml::XmlNode& node : element.children)
    if (const xml::XmlElement* inner = node.element())
      if (const xml::XmlElement* found = find_descendant(*inner, name)) return found;
  return nullptr;
}

Result<xml::XmlDocument> read_e_invoice_xml(std::string_view bytes) {
  auto document = xml::parse_xml_with_limits(bytes, kMaxEInvoiceBytes, kMaxEInvoiceNodes);
  if (!document) return fail(i18n::translate(limit_message_key(document.error())));
  if (xml::elements_in_order(document->root).size() > kMaxEInvoiceElements)
    return fail(i18n::translate("core-receipts.eInvoiceTooComplex"));
  return std::move(*document);
}

Status check_e_invoice_root(std::string_view bytes) {
  const xml::XmlDocument document = TRY(read_e_invoice_xml(bytes));
  if (!e_invoice_syntax(document.root)) return fail(i18n::translate("core-receipts.xmlUnsupported"));
  return {};
}

Status require_xrechnung_xml(std::string_view bytes) {
  const xml::XmlDocument document = TRY(read_e_invoice_xml(bytes));
  if (ascii_lower(profile_identifier(document.root).value_or("")).find("xrechnung") == std::string::npos)
    return fail(i18n::translate("core-receipts.noXrechnung"));
  return {};
}

}  // namespace moraven::invoice_import
