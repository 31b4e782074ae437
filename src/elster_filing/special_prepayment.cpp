/*
 * Works out the special prepayment proposed for a year and files the application for it. For the
 * proposal, gather() reads settings and last year's VAT statements from storage and passes them to
 * propose_special_prepayment(), which only calculates. For the filing, send_extension() loads the
 * settings, then gives submit_form() a callback that builds the XML from the sender and transfer
 * settings it receives.
 */
#include "elster_filing/special_prepayment.hpp"

#include <fmt/format.h>

#include "database/query.hpp"
#include "elster/vat_return_xml.hpp"
#include "elster/xml_text.hpp"
#include "elster_filing/filing_steps.hpp"
#include "reports/vat_return_data.hpp"
#include "reports/year_report_of_calendar_year.hpp"

namespace moraven::elster_filing {

namespace {

bool is_month_key(std::string_view key) { return key.size() == 7 && key[4] == '-'; }

// Uses the settings of two years: last year's decide whether months or quarters are summed, while
// the current ones supply the recorded prepayment and the founding year.
Result<SpecialPrepaymentProposal> gather(storage::Storage& storage, std::int32_t year) {
  const std::string previous_year = std::to_string(year - 1);
  std::filesystem::path root;
  {
    // The first read ends with this block, so it isn't still held while the report calls below
    // work on the same storage.
    auto read = TRY(storage.read_workspace());
    root = read.root();
  }
  const workspace::WorkspaceSettings previous_settings =
      TRY(reports::workspace_settings_of_year(storage, root, previous_year));
  const elster::YearVatStatements statements = TRY(reports::load_year_report(storage, year - 1));
  const bool quarterly = previous_settings.accountingProfile.vatPeriod == "quarterly";
  auto read = TRY(storage.read_workspace());
  auto guard = TRY(storage.lock_workspace_connection());
  const workspace::WorkspaceSettings settings = TRY(workspace::load_workspace_state(guard.connection(), read.root()));
  const auto& profile = settings.accountingProfile;
  std::optional<std::int64_t> previous_cents;
  if (auto found = profile.vatExtensions.find(previous_year); found != profile.vatExtensions.end()) {
    previous_cents = found->second;
  }
  return propose_special_prepayment(year, quarterly ? statements.quarters : statements.months, previous_cents,
                                    profile.foundingYear);
}

}  // namespace

SpecialPrepaymentProposal propose_special_prepayment(std::int32_t year,
                                                     const std::vector<elster::VatStatement>& previous_year,
                                                     std::optional<std::int64_t> previous_cents,
                                                     std::optional<std::int32_t> founding_year) {
  SpecialPrepaymentProposal proposal{.year = year, .previousCents = previous_cents};
  std::int64_t sum = previous_cents.value_or(0);
  std::uint32_t active = 0;
  bool found_active = false;
  for (const auto& statement : previous_year) {
    const std::int64_t cents = statement.balance.taxCents.value_or(0);
    proposal.months.push_back(records::parse_json(fmt::format("[{},{}]", records::write_json(statement.period), cents)).value());
    sum += cents;
    // Only the first month with fields counts, even if its tax is 0: April gives 13 - 4 = 9 active
    // months, and later gaps don't reduce that.
    if (!found_active && !statement.fields.empty() && is_month_key(statement.period)) {
      found_active = true;
      active = 13 - static_cast<std::uint32_t>(std::stoi(statement.period.substr(5, 2)));
    }
  }
  bool scaled = false;
  // A business founded in the asked year or later gets 0. One founded the year before is scaled
  // unless it was active from January, and an older one is not scaled.
  if (founding_year) {
    if (*founding_year >= year) {
      scaled = true;
      active = 0;
    } else if (*founding_year == year - 1 && active < 12) {
      scaled = true;
    }
  }
  if (scaled) {
    // Multiplying before dividing avoids losing cents: 900000 over 9 months becomes 1200000. The
    // test for 0 guards the division when no month was active.
    sum = active != 0 ? sum * 12 / active : 0;
    proposal.activeMonths = active;
  }
  proposal.sumCents = sum;
  // One eleventh, cut to whole euros in a single integer division: 1200000 / 1100 is 1090, times
  // 100 gives 109000 cents. A negative sum, from refunds, proposes 0.
  proposal.proposalCents = std::max<std::int64_t>(sum, 0) / 1100 * 100;
  return proposal;
}

Result<SpecialPrepaymentProposal> special_prepayment_proposal(storage::Storage& storage, std::int32_t year) {
  auto proposal = gather(storage, year);
  if (!proposal) return fail(database::replace_disk_full_text(proposal.error()));
  return proposal;
}

// The presence of cents picks the form, not the amount: 0 still files a prepayment, and only a
// missing value asks for the extension alone. The correction mark Kz10 goes into the prepayment
// form only.
Result<elster::DeclarationData> build_special_prepayment(std::int32_t year, std::optional<std::int64_t> cents,
                                                         const elster::Sender& sender,
                                                         const elster::TransferSettings& settings) {
  const std::string head = fmt::format("<Jahr>{}</Jahr><Steuernummer>{}</Steuernummer><Kz09>{}</Kz09>", year,
                                       elster::escape_xml_text(sender.taxNumber),
                                       elster::escape_xml_text(settings.manufacturerId));
  std::string tax_case;
  if (cents) {
    tax_case = "<Umsatzsteuersondervorauszahlung>" + head + (settings.corrected ? "<Kz10>1</Kz10>" : "") +
               "<Kz38>" + elster::whole_euros(*cents) + "</Kz38></Umsatzsteuersondervorauszahlung>";
  } else {
    tax_case = "<Dauerfristverlaengerung>" + head + "</Dauerfristverlaengerung>";
  }
  return elster::build_ustva(year, tax_case, sender, settings);
}

Result<records::Filing> send_extension(storage::Storage& storage, std::int32_t year, std::optional<std::int64_t> cents,
                                       const std::optional<std::string>& pin) {
  // Declared outside the block so the settings outlive it, while the read and the connection lock
  // are gone before submit_form() gets the same storage.
  workspace::WorkspaceSettings settings;
  {
    auto read = storage.read_workspace();
    if (!read) return fail(database::replace_disk_full_text(read.error()));
    auto guard = storage.lock_workspace_connection();
    if (!guard) return fail(database::replace_disk_full_text(guard.error()));
    auto loaded = workspace::load_workspace_state(guard->connection(), read->root());
    if (!loaded) return fail(database::replace_disk_full_text(loaded.error()));
    settings = std::move(*loaded);
  }
  return submit_form(storage, {"special-prepayment", std::to_string(year), {}, false}, &settings, pin,
                     [&](const elster::Sender& sender, const elster::TransferSettings& transfer) {
                       return build_special_prepayment(year, cents, sender, transfer);
                     });
}

}  // namespace moraven::elster_filing
