#include "elster/envelope.hpp"

#include <fmt/format.h>

#include "elster/xml_text.hpp"
#include "i18n/translate.hpp"

namespace moraven::elster {

namespace {

std::string element(std::string_view name, std::string_view content) {
  return fmt::format("<{0}>{1}</{0}>", name, content);
}

// Whether the byte starts a UTF-8 character (is not a continuation byte).
bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

}  // namespace

std::string build_elster_envelope(const EnvelopeHeader& header, const Sender& sender,
                                  const TransferSettings& settings, std::string_view payload) {
  std::string out = R"(<?xml version="1.0" encoding="UTF-8"?>)";
  out += fmt::format(R"(<Elster xmlns="{}"><TransferHeader version="11">)", kTransferNamespace);
  out += element("Verfahren", header.procedure);
  out += element("DatenArt", header.dataKind);
  out += element("Vorgang", "send-Auth");
  if (settings.testMarker) out += element("Testmerker", "700000004");
  if (header.target) out += R"(<Empfaenger id="L">)" + element("Ziel", *header.target) + "</Empfaenger>";
  out += element("HerstellerID", escape_xml_text(settings.manufacturerId));
  out += element("DatenLieferant", escape_xml_text(sender.name + ";" + sender.street + ";" + sender.postalCode + ";" +
                                                   sender.city));
  out += R"(<Datei><Verschluesselung>CMSEncryptedData</Verschluesselung><Kompression>GZIP</Kompression></Datei>)";
  out += R"(</TransferHeader><DatenTeil><Nutzdatenblock><NutzdatenHeader version="11">)";
  out += element("NutzdatenTicket", "1");
  out += fmt::format(R"(<Empfaenger id="{}">{}</Empfaenger>)", header.recipientId,
                     escape_xml_text(header.recipient));
  out += "<Hersteller>" + element("ProduktName", "Moraven") +
         element("ProduktVersion", escape_xml_text(settings.productVersion)) + "</Hersteller>";
  out += "</NutzdatenHeader>" + element("Nutzdaten", payload);
  out += "</Nutzdatenblock></DatenTeil></Elster>";
  return out;
}

std::string tax_office_of(std::string_view elster_tax_number) {
  if (elster_tax_number.size() < 4) return "";
  if (elster_tax_number.size() > 4 && !starts_character(elster_tax_number[4])) return "";
  return std::string(elster_tax_number.substr(0, 4));
}

DeclarationData build_declaration_data(const FormDescriptor& form, std::int32_t year, std::string_view content,
                                       std::string_view extra_vorsatz, const std::optional<std::string>& target,
                                       const Sender& sender, const TransferSettings& settings) {
  const std::string year_text = std::to_string(year);
  std::string declaration =
      fmt::format(R"(<E{0} xmlns="http://finkonsens.de/elster/elstererklaerung/{1}/e{0}/v{2}" version="{2}">)",
                  form.formNumber, form.schemaWord, year_text);
  declaration += content;
  declaration += "<Vorsatz>";
  declaration += element("Unterfallart", form.formNumber);
  declaration += element("Vorgang", "01");
  declaration += element("StNr", escape_xml_text(sender.taxNumber));
  declaration += extra_vorsatz;
  declaration += element("Zeitraum", year_text);
  declaration += element("AbsName", escape_xml_text(sender.name));
  declaration += element("AbsStr", escape_xml_text(sender.street));
  declaration += element("AbsPlz", escape_xml_text(sender.postalCode));
  declaration += element("AbsOrt", escape_xml_text(sender.city));
  declaration += element("Copyright", "Moraven");
  declaration += element("OrdNrArt", "S");
  declaration += "<Rueckuebermittlung>" + element("Bescheid", "2") + "</Rueckuebermittlung>";
  declaration += "</Vorsatz>";
  declaration += fmt::format("</E{}>", form.formNumber);

  const EnvelopeHeader header{"ElsterErklaerung", form.dataKind, "F", tax_office_of(sender.taxNumber), target};
  return {build_elster_envelope(header, sender, settings, declaration), form.dataKind + "_" + year_text};
}

std::optional<std::string> first_blocking_hint_error(const VatStatement& statement) {
  for (const auto& hint : statement.hints) {
    if (hint.severity == tax::VatHintSeverity::action) return incomplete_message(hint.message);
  }
  return std::nullopt;
}

std::optional<std::string> incomplete_message(const std::optional<std::string>& hint) {
  if (!hint) return std::nullopt;
  return i18n::translate("core-accounting.elsterIncomplete", {{"hint", *hint}});
}

}  // namespace moraven::elster
