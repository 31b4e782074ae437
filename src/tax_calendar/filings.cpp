#include "tax_calendar/filings.hpp"

#include <algorithm>

#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "outbox/events.hpp"
#include "receipts/logo.hpp"
#include "records/json.hpp"
#include "storage/files.hpp"
#include "tax/period.hpp"
#include "tax_events/tax_event_store.hpp"
#include "vault/filing_events.hpp"

namespace moraven::tax_calendar {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kFilingFormat = 5;

// Protocols of the income-tax declaration and of the registration
// questionnaire stay in the workspace's own folder and are not named in the
// filing; all others travel with the synced originals.
bool kept_in_workspace(std::string_view kind) { return kind == "income-tax" || kind == "registration"; }

// The protocol's file name among the synced originals, or none when it could
// not be kept there.
std::optional<std::string> keep_protocol(const fs::path& root, const FilingRequest& request) {
  if (request.protocol.empty()) return std::nullopt;
  const std::string hash = storage::sha256_hex(request.protocol);
  if (!kept_in_workspace(request.kind)) {
    std::string name = hash + ".pdf";
    if (!receipts::store_synced_original(root, name, request.protocol)) return std::nullopt;
    return name;
  }
  // The period becomes part of a file name: only a period key may.
  if (!tax::parse_period_key(request.period)) return std::nullopt;
  const fs::path folder = root / "Einkommensteuer";
  if (storage::create_folder(folder)) return std::nullopt;
  const std::string prefix = request.kind == "registration" ? "Fragebogen-" : "";
  // Not being able to keep it changes nothing in the filing.
  (void)storage::write_file_atomically(folder / (prefix + request.period + "-" + hash.substr(0, 12) + ".pdf"),
                                       request.protocol);
  return std::nullopt;
}

}  // namespace

Result<records::Filing> record_filing(database::Connection& connection, const fs::path& root,
                                      const FilingRequest& request) {
  std::optional<std::string> protocol_file = keep_protocol(root, request);
  records::Filing filing{.formatVersion = kFilingFormat,
                         .eventId = database::new_uuid_v4(),
                         .deviceId = TRY(database::local_device_id(connection)),
                         .sentAt = tax_events::utc_recording_time(),
                         .kind = request.kind,
                         .period = request.period,
                         .transferTicket = request.transferTicket,
                         .recordSha256 = storage::sha256_hex(request.record),
                         .protocolFile = std::move(protocol_file),
                         .corrects = request.corrects,
                         .reported = request.reported,
                         .revoked = request.revoked};
  TRY(outbox::ensure_change_fits_sync(
      outbox::Event{outbox::EventKind::filing, filing.eventId, records::to_value(filing)}));
  TRY(vault::store_filing_event(connection, filing, std::nullopt));
  return filing;
}

Result<records::Filing> record_filing_locked(storage::Storage& storage, const FilingRequest& request) {
  auto workspace = TRY(storage.read_workspace());
  auto guard = TRY(storage.lock_workspace_connection());
  return record_filing(guard.connection(), workspace.root(), request);
}

bool all_years_have_euer_filing(std::span<const tax::PeriodDescription> years,
                                std::span<const records::Filing> filings) {
  return std::ranges::all_of(years, [&](const tax::PeriodDescription& year) {
    return std::ranges::any_of(filings, [&](const records::Filing& filing) {
      return filing.kind == "euer" && filing.period == year.key;
    });
  });
}

bool euer_sent_for_periods(std::span<const tax::PeriodDescription> periods,
                           std::span<const records::Filing> filings) {
  return !periods.empty() && all_years_have_euer_filing(periods, filings);
}

}  // namespace moraven::tax_calendar
