#pragma once
// The ELSTER transfer document: the envelope with its transfer header and
// payload header around the form data, and the common frame of the
// declarations that travel under the procedure "ElsterErklaerung".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "elster/vat_statement.hpp"

namespace moraven::elster {

inline constexpr std::string_view kTransferNamespace = "http://www.elster.de/elsterxml/schema/v11";

// The per-transfer values every check, send and retrieval fills in.
struct TransferSettings {
  std::string manufacturerId;
  std::string productVersion = "2.0.0";
  std::string creationDate;  // YYYYMMDD
  bool testMarker = false;
  bool corrected = false;
};

// Who files: from the invoice profile, with the tax number in its 13-digit
// ELSTER form.
struct Sender {
  std::string name;
  std::string street;
  std::string postalCode;
  std::string city;
  std::string taxNumber;
  std::string vatId;
};

struct EnvelopeHeader {
  std::string procedure;
  std::string dataKind;
  std::string recipientId;
  std::string recipient;
  std::optional<std::string> target;
};

struct FormDescriptor {
  std::string dataKind;
  std::string schemaWord;
  std::string formNumber;
};

// A complete transfer document and the data kind and version ERiC is told.
struct DeclarationData {
  std::string xml;
  std::string dataKindVersion;
};

// The payload is inserted unchanged; sender and settings texts are escaped.
std::string build_elster_envelope(const EnvelopeHeader& header, const Sender& sender,
                                  const TransferSettings& settings, std::string_view payload);

// The tax-office number that opens a 13-digit tax number; empty when the
// number is too short.
std::string tax_office_of(std::string_view elster_tax_number);

// A declaration form of a year around its content (inserted unchanged, as
// are the extra Vorsatz text and the target).
DeclarationData build_declaration_data(const FormDescriptor& form, std::int32_t year, std::string_view content,
                                       std::string_view extra_vorsatz, const std::optional<std::string>& target,
                                       const Sender& sender, const TransferSettings& settings);

// The message of the first hint that blocks a filing, in the user's language.
std::optional<std::string> first_blocking_hint_error(const VatStatement& statement);
std::optional<std::string> incomplete_message(const std::optional<std::string>& hint);

}  // namespace moraven::elster
