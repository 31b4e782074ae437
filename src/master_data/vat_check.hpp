#pragma once
// Qualified confirmation of a partner's EU VAT-ID with the federal tax
// office's confirmation service. Stores nothing; the confirmation it
// answers is remembered so that a later save may take it over.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/answers.hpp"
#include "records/json.hpp"
#include "records/master_data.hpp"
#include "storage/storage.hpp"

namespace moraven::master_data {

inline constexpr std::uint64_t kVatAnswerLimit = 65536;

[[nodiscard]] Result<std::string> requester_vat_id(const std::optional<records::Value>& invoice_profile);
[[nodiscard]] Result<std::string> confirmable_vat_id(const records::Customer& partner);
// Turns the service's answer into the confirmation, or the message for its status.
[[nodiscard]] Result<records::VatConfirmation> confirmation_of(const records::Answer& answer,
                                                               const std::string& vat_id,
                                                               const std::string& requester);
// The whole command: the own VAT-ID from the invoice profile, then one POST.
[[nodiscard]] Result<records::VatConfirmation> confirm_vat_id_body(storage::Storage& storage,
                                                                   const records::Customer& partner);

}  // namespace moraven::master_data
