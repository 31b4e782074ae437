#pragma once
// The IBAN an e-invoice states for its payment, offered in the payment
// dialog when the partner has none stored.

#include <optional>
#include <string>
#include <string_view>

namespace moraven::payments {

// The one IBAN among the account elements of the XML text (CII's IBANID,
// UBL's financial account ID, or an element named IBAN) once the company's
// own IBAN is left out; none when no other or more than one distinct IBAN
// is named, or the text is no XML.
[[nodiscard]] std::optional<std::string> single_iban_in_xml(std::string_view text, std::string_view own_iban);

}  // namespace moraven::payments
