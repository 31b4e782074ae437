#pragma once
// The income-tax view of a year: the inputs (stored, proposed from the year
// before, or unsaved ones of a preview) beside what the program derives for
// the year: the business figures, the estimate, the reasons why no
// declaration can be built yet, the pre-filled documents, the recorded
// notice, the notes and the identification-number problems.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backup/report_pieces.hpp"
#include "core/result.hpp"
#include "country/de/income_tax_estimate.hpp"
#include "income_tax_return/declaration.hpp"
#include "income_tax_return/inputs_store.hpp"
#include "records/income_tax.hpp"
#include "records/json_form.hpp"
#include "storage/storage.hpp"
#include "tax_events/tax_event.hpp"

namespace moraven::income_tax_return {

enum class ProfitState : std::uint8_t { no_business, open, known };

struct TradeTaxFigures {
  bool measureFromNotice = false;
  std::int64_t earningsCents = 0;
  bool estimated = false;  // the trade tax was computed here from the municipal rate
  double rate = 0;         // percent, when estimated
  std::optional<std::int64_t> tradeTaxCents;
  std::int64_t measureCents = 0;
};

// The year's figures of the workspace's own business.
struct BusinessTaxFigures {
  ProfitState state = ProfitState::no_business;
  std::int64_t profitCents = 0;
  std::string activity;
  std::string description;
  std::optional<TradeTaxFigures> tradeTax;
};

struct IncomeTaxView {
  std::int32_t year = 0;
  std::optional<records::IncomeTaxInputs> inputs;
  bool proposed = false;
  std::vector<IncomeTaxStop> stops;
  std::vector<std::string> missing;
  std::optional<country::de::IncomeTaxEstimate> estimate;
  std::vector<TaxDocumentSummary> documents;
  bool partnerRequested = false;
  std::vector<country::de::AllowanceNote> tips;
  std::optional<tax_events::Assessment> notice;
  std::int64_t childBenefitCents = 0;
  std::string businessTaxNumber;
  std::vector<backup::IdNumberProblem> idProblems;
};

[[nodiscard]] Result<BusinessTaxFigures> business_tax_figures(storage::Storage& storage, std::int32_t year);
[[nodiscard]] Result<std::int64_t> business_home_office_days(storage::Storage& storage, std::int32_t year);

// The figures as the estimate and the declaration take them; none without a business.
[[nodiscard]] std::optional<country::de::BusinessFigures> estimate_figures_of(
    const BusinessTaxFigures& figures);
// The spouse's business of a joint return; none otherwise.
[[nodiscard]] std::optional<country::de::BusinessFigures> partner_figures_of(
    const records::IncomeTaxInputs& inputs);

// The declaration of the year with the stop "documents" when a stored
// pre-filled document shows what the declaration does not carry.
[[nodiscard]] Result<IncomeTaxDeclaration> income_tax_declaration_xml(
    storage::Storage& storage, std::int32_t year, const records::IncomeTaxInputs& inputs,
    const std::optional<country::de::BusinessFigures>& own,
    const std::optional<country::de::BusinessFigures>& partner);

[[nodiscard]] Result<IncomeTaxView> income_tax_overview(storage::Storage& storage, std::int32_t year,
                                                        const std::optional<records::IncomeTaxInputs>& inputs,
                                                        bool proposed);
// The stored inputs of the year, else the carry-over of the year before.
[[nodiscard]] Result<IncomeTaxView> income_tax_view_of_year(storage::Storage& storage, std::int32_t year);

// The commands' bodies; every failure text passes the full-disk check.
[[nodiscard]] Result<IncomeTaxView> income_tax_return_task(storage::Storage& storage, std::int32_t year);
[[nodiscard]] Result<IncomeTaxView> income_tax_preview_task(storage::Storage& storage, std::int32_t year,
                                                            const records::IncomeTaxInputs& inputs);
[[nodiscard]] Result<IncomeTaxView> save_income_tax_inputs_task(
    storage::Storage& storage, std::int32_t year, const std::optional<records::IncomeTaxInputs>& inputs);
[[nodiscard]] Result<std::optional<records::IncomeTaxInputs>> income_tax_previous_task(
    storage::Storage& storage, std::int32_t year);

constexpr auto record_form(records::FormOf<IncomeTaxView>) {
  using V = IncomeTaxView;
  return records::record("IncomeTaxView", records::Strict, records::always("year", &V::year),
                         records::always("inputs", &V::inputs), records::always("proposed", &V::proposed),
                         records::always("stops", &V::stops), records::always("missing", &V::missing),
                         records::always("estimate", &V::estimate),
                         records::always("documents", &V::documents),
                         records::always("partnerRequested", &V::partnerRequested),
                         records::always("tips", &V::tips), records::unless_absent("notice", &V::notice),
                         records::always("childBenefitCents", &V::childBenefitCents),
                         records::always("businessTaxNumber", &V::businessTaxNumber),
                         records::always("idProblems", &V::idProblems));
}

}  // namespace moraven::income_tax_return
