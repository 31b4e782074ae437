/*
 * Checking and sending share one path: load the year's figures, wrap them in a form builder and
 * hand both to the common filing steps. The form is therefore built from the figures in the same
 * way in both cases. If loading fails, the error is returned and no filing step runs.
 */
#include "elster_filing/annual_filing.hpp"

#include "elster/vat_annual_xml.hpp"
#include "elster_filing/annual_figures.hpp"
#include "elster_filing/filing_steps.hpp"

namespace moraven::elster_filing {

namespace {

// The returned builder keeps a reference to the figures, not a copy, so they must outlive it. Both
// callers hold them in a local variable until the filing step has returned; passing a temporary
// and storing the builder would leave it dangling.
FormBuilder annual_builder(const AnnualVatFigures& figures) {
  return [&figures](const elster::Sender& sender, const elster::TransferSettings& transfer) {
    const elster::AnnualVatInput input{figures.obligations.statement, figures.obligations.prepaymentsCents,
                                       figures.obligations.agreed};
    return elster::build_vat_annual(figures.year, input, sender, transfer);
  };
}

}  // namespace

Result<eric::CheckReply> check_annual(storage::Storage& storage, std::int32_t year) {
  const AnnualVatFigures figures = TRY(load_annual_vat_figures(storage, year));
  return check_form(&figures.settings, false, annual_builder(figures));
}

Result<records::Filing> send_annual(storage::Storage& storage, std::int32_t year,
                                    const std::optional<std::string>& pin) {
  const AnnualVatFigures figures = TRY(load_annual_vat_figures(storage, year));
  return submit_form(storage, {"vat-annual", std::to_string(year), {}, false}, &figures.settings, pin,
                     annual_builder(figures));
}

}  // namespace moraven::elster_filing
