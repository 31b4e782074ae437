#pragma once
// The pre-filled tax documents of the tax administration: fetching them for
// a person of the return, asking for and activating the right to fetch the
// partner's, and taking them over into the year's inputs.

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "income_tax_return/view.hpp"
#include "records/income_tax.hpp"
#include "storage/storage.hpp"

namespace moraven::income_tax_return {

// `person` "b" fetches for the partner; any other text for the taxpayer.
[[nodiscard]] Result<IncomeTaxView> fetch_tax_documents(storage::Storage& storage, std::int32_t year,
                                                        const std::string& person,
                                                        const std::optional<std::string>& pin,
                                                        const std::optional<std::string>& id_number);
[[nodiscard]] Result<IncomeTaxView> request_partner_documents(
    storage::Storage& storage, std::int32_t year, const std::optional<std::string>& pin,
    const std::optional<records::PersonInputs>& partner);
[[nodiscard]] Result<IncomeTaxView> unlock_partner_documents(storage::Storage& storage, std::int32_t year,
                                                             const std::string& code,
                                                             const std::optional<std::string>& pin,
                                                             const std::optional<std::string>& partner_id);
// The inputs with the stored documents taken over; nothing is saved.
[[nodiscard]] Result<records::IncomeTaxInputs> apply_tax_documents(
    storage::Storage& storage, std::int32_t year, const std::optional<records::IncomeTaxInputs>& inputs);

}  // namespace moraven::income_tax_return
