#pragma once
// The special prepayment of the permanent deadline extension: the proposal
// of one eleventh of the previous year's advance payments, and filing the
// application with or without the prepayment as a VAT advance-return
// document.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "elster/envelope.hpp"
#include "elster/vat_statement.hpp"
#include "records/filing.hpp"
#include "records/json.hpp"
#include "storage/storage.hpp"

namespace moraven::elster_filing {

struct SpecialPrepaymentProposal {
  std::int32_t year = 0;
  // [period key, Kz 83 cents] of each advance-return statement of the year before.
  std::vector<records::Value> months;
  std::optional<std::int64_t> previousCents;
  std::optional<std::uint32_t> activeMonths;
  std::int64_t sumCents = 0;
  std::int64_t proposalCents = 0;
};

constexpr auto record_form(records::FormOf<SpecialPrepaymentProposal>) {
  return records::record("SpecialPrepaymentProposal", records::Strict,
                         records::always("year", &SpecialPrepaymentProposal::year),
                         records::always("months", &SpecialPrepaymentProposal::months),
                         records::optional("previousCents", &SpecialPrepaymentProposal::previousCents),
                         records::optional("activeMonths", &SpecialPrepaymentProposal::activeMonths),
                         records::always("sumCents", &SpecialPrepaymentProposal::sumCents),
                         records::always("proposalCents", &SpecialPrepaymentProposal::proposalCents));
}

// The proposal from the statements of the year before (in report order),
// the previous year's recorded prepayment and the founding year.
SpecialPrepaymentProposal propose_special_prepayment(std::int32_t year,
                                                     const std::vector<elster::VatStatement>& previous_year,
                                                     std::optional<std::int64_t> previous_cents,
                                                     std::optional<std::int32_t> founding_year);

[[nodiscard]] Result<SpecialPrepaymentProposal> special_prepayment_proposal(storage::Storage& storage,
                                                                            std::int32_t year);

[[nodiscard]] Result<elster::DeclarationData> build_special_prepayment(std::int32_t year,
                                                                       std::optional<std::int64_t> cents,
                                                                       const elster::Sender& sender,
                                                                       const elster::TransferSettings& settings);

// Records the accepted application as a filing of kind "special-prepayment".
[[nodiscard]] Result<records::Filing> send_extension(storage::Storage& storage, std::int32_t year,
                                                     std::optional<std::int64_t> cents,
                                                     const std::optional<std::string>& pin);

}  // namespace moraven::elster_filing
