#pragma once
// The income-tax declaration as ELSTER data: its entries ordered by the
// forms' element order, rendered, with the identification numbers, inside
// the transfer envelope; and the check and send of a year's declaration.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/result.hpp"
#include "elster/envelope.hpp"
#include "eric/processing.hpp"
#include "income_tax_return/declaration.hpp"
#include "records/filing.hpp"
#include "records/income_tax.hpp"
#include "storage/storage.hpp"
#include "workspace/settings.hpp"

namespace moraven::income_tax_return {

// Path without instance numbers to its position, built once.
[[nodiscard]] const std::unordered_map<std::string, std::size_t>& income_tax_element_order();

[[nodiscard]] Result<elster::DeclarationData> build_income_tax_transfer(
    const IncomeTaxDeclaration& declaration, const records::IncomeTaxInputs& inputs,
    const elster::Sender& sender, const elster::TransferSettings& settings);

struct IncomeTaxSubmission {
  records::IncomeTaxInputs inputs;
  IncomeTaxDeclaration declaration;
  workspace::WorkspaceSettings settings;
};

// Refuses a year without stored inputs with "core-accounting.incomeTaxInputsMissing".
[[nodiscard]] Result<IncomeTaxSubmission> prepare_income_tax_submission(storage::Storage& storage,
                                                                        std::int32_t year);

[[nodiscard]] Result<eric::CheckReply> check_income_tax(storage::Storage& storage, std::int32_t year);
// Records the filing of kind "income-tax" for the year; a second send corrects the first.
[[nodiscard]] Result<records::Filing> send_income_tax(storage::Storage& storage, std::int32_t year,
                                                      const std::optional<std::string>& pin);

}  // namespace moraven::income_tax_return
