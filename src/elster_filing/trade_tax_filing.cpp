/*
 * Checks or sends the trade-tax return of one year. Both entry points first gather the computed
 * return and the workspace settings, and a failure there ends the call before a form is built.
 * They then hand the shared filing steps a builder that turns the return into ELSTER data once
 * sender and transfer settings are known.
 */
#include "elster_filing/trade_tax_filing.hpp"

#include "database/query.hpp"
#include "elster_filing/filing_steps.hpp"
#include "elster_filing/trade_tax_xml.hpp"
#include "i18n/translate.hpp"
#include "tax_calendar/trade_tax_return.hpp"

namespace moraven::elster_filing {

namespace {

Result<TradeTaxData> gather(storage::Storage& storage, std::int32_t year) {
  auto computed = TRY(tax_calendar::trade_tax_return_of_year(storage, year));
  // The calculation can succeed and still have no return to give; that case becomes an error here,
  // so later code can rely on a return being present.
  if (!computed) return fail(i18n::translate("core-accounting.elsterTradeTaxIncomplete"));
  auto read = TRY(storage.read_workspace());
  auto guard = TRY(storage.lock_workspace_connection());
  workspace::WorkspaceSettings settings = TRY(workspace::load_workspace_state(guard.connection(), read.root()));
  return TradeTaxData{std::move(*computed), std::move(settings)};
}

FormBuilder trade_tax_builder(const TradeTaxData& data) {
  // The lambda keeps only a reference, so the data must outlive the builder. Both callers hold it
  // in a local variable until the filing step returns.
  return [&data](const elster::Sender& sender, const elster::TransferSettings& transfer) {
    return build_trade_tax(data.tradeTax, sender, transfer);
  };
}

}  // namespace

Result<TradeTaxData> trade_tax_data_task(storage::Storage& storage, std::int32_t year) {
  auto data = gather(storage, year);
  if (!data) return fail(database::replace_disk_full_text(data.error()));
  return data;
}

Result<eric::CheckReply> check_trade_tax(storage::Storage& storage, std::int32_t year) {
  const TradeTaxData data = TRY(trade_tax_data_task(storage, year));
  return check_form(&data.settings, false, trade_tax_builder(data));
}

Result<records::Filing> send_trade_tax(storage::Storage& storage, std::int32_t year,
                                       const std::optional<std::string>& pin) {
  const TradeTaxData data = TRY(trade_tax_data_task(storage, year));
  return submit_form(storage, {"trade-tax", std::to_string(year), {}, false}, &data.settings, pin,
                     trade_tax_builder(data));
}

}  // namespace moraven::elster_filing
