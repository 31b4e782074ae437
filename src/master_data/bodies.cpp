/*
 * Wraps master-data operations in the locking they need and shapes their answers. Changes run
 * through change_then_snapshot, which takes the read guard, then the connection, and answers with
 * the workspace as JSON; lookups take the same guards in the same order and return the operation's
 * own result. The exchange-rate functions go to the network instead, and the daily one locks the
 * connection just to store a quote or to fall back on stored ones. Failures leave through TRY, and
 * since a snapshot is built after the change, an error from it does not mean that nothing was
 * stored.
 */
#include "master_data/bodies.hpp"

#include <atomic>

#include "i18n/translate.hpp"
#include "master_data/network.hpp"
#include "master_data/saving.hpp"
#include "workspace/bodies.hpp"

namespace moraven::master_data {

namespace {

// Shared by the whole process and atomic, so it can be replaced while another thread is loading it
// for a deletion.
std::atomic<Compaction> compaction{&compact_database};

// Runs `work` on the locked connection, then answers the snapshot with
// the read guard still held.
template <class Work>
Result<std::string> change_then_snapshot(storage::Storage& storage, Work work) {
  // Declared outside the inner block so that it outlives the connection: its root is still needed
  // for the snapshot.
  auto guard = TRY(storage.read_workspace());
  {
    // The block ends the connection's lifetime before the snapshot, whose loader receives the
    // storage and not this connection.
    auto connection = TRY(storage.lock_workspace_connection());
    // Just the error of `work` matters here; if it fails, the function returns at once and no
    // snapshot is built.
    TRY(work(connection.connection()));
  }
  return workspace::load_workspace_snapshot(storage, guard.root());
}

}  // namespace

// The replacement stays in force for later deletions until this is called again, so a test that
// swaps the step has to put compact_database back itself.
void set_compaction_for_tests(Compaction replacement) { compaction = replacement; }

Result<std::string> save_customer_body(storage::Storage& storage, records::Customer partner) {
  return change_then_snapshot(storage, [&](database::Connection& c) -> Status {
    // Moving out of the captured partner relies on change_then_snapshot calling the lambda once; a
    // second call would see a moved-from record.
    TRY(store_partner(c, std::move(partner), ProgramMarks::from_stored_row));
    return {};
  });
}

Result<std::string> save_service_body(storage::Storage& storage, records::Service service) {
  return change_then_snapshot(storage, [&](database::Connection& c) -> Status {
    TRY(store_service(c, std::move(service), ProgramMarks::from_stored_row));
    return {};
  });
}

Result<std::vector<PartnerMatch>> match_partners_body(storage::Storage& storage,
                                                      const records::Customer& candidate) {
  // Nothing is changed, so no snapshot is built. Both guards are held until the matches have been
  // computed.
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  return match_partner_candidate(connection.connection(), candidate);
}

Result<std::string> capture_partner_body(storage::Storage& storage, const records::Customer& candidate) {
  return change_then_snapshot(storage, [&](database::Connection& c) -> Status {
    // The transaction is opened here, around the save. If the save fails, TRY leaves the lambda
    // before commit() is reached, and a failed commit becomes the error of the whole call.
    auto transaction = TRY(database::Transaction::begin(c));
    TRY(save_partner_candidate(c, candidate, candidate.role));
    return transaction.commit();
  });
}

Result<std::string> merge_master_data_body(storage::Storage& storage, std::string_view entity_type,
                                           std::string_view source_id, std::string_view target_id) {
  // Unlike capture_partner_body this opens no transaction of its own; the status of
  // merge_master_records is passed on unchanged.
  return change_then_snapshot(storage, [&](database::Connection& c) {
    return merge_master_records(c, entity_type, source_id, target_id);
  });
}

Result<std::string> set_master_archived_body(storage::Storage& storage, std::string_view entity_type,
                                             std::string_view entity_id, bool archived) {
  return change_then_snapshot(storage, [&](database::Connection& c) {
    return set_master_archived_state(c, entity_type, entity_id, archived);
  });
}

// The optional inside the result keeps two cases apart: an error means the lookup failed, while an
// empty optional is a successful answer without any text.
Result<std::optional<std::string>> partner_deletion_obstacle_body(storage::Storage& storage,
                                                                  std::string_view id) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  return find_partner_references(connection.connection(), id);
}

Result<std::string> delete_partner_body(storage::Storage& storage, std::string_view id,
                                        const diagnostics::Diagnostics* log) {
  return change_then_snapshot(storage, [&](database::Connection& c) -> Status {
    // A failed deletion returns here, so compaction is not tried. Compaction itself runs on the
    // same locked connection and is finished before the snapshot is built. Without a log its
    // failure goes unreported.
    TRY(delete_partner_events(c, id));
    // The deletion is committed; a compaction that fails only leaves the
    // file larger than it needs to be.
    if (auto compacted = compaction.load()(c); !compacted && log != nullptr)
      (void)diagnostics::record_diagnostic(*log, diagnostics::DiagnosticLevel::error, "master_data",
                                           "compact", std::nullopt, std::nullopt, compacted.error());
    return {};
  });
}

Result<MasterDuplicates> master_data_duplicates_body(storage::Storage& storage) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  return find_master_duplicates(connection.connection());
}

// The locks are released on return, so the stored data may have changed by the time
// save_master_import_body is called with the rows.
Result<MasterImportResult> read_master_import_body(storage::Storage& storage, std::string_view bytes) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  return parse_master_import(bytes, connection.connection());
}

Result<std::string> save_master_import_body(storage::Storage& storage,
                                            std::vector<records::Customer> partners,
                                            std::vector<records::Service> services) {
  // Both lists go to one call and share one status. They are moved, which again relies on the
  // lambda running once.
  return change_then_snapshot(storage, [&](database::Connection& c) {
    return save_master_import_rows(c, std::move(partners), std::move(services));
  });
}

Result<records::Quote> exchange_rate_quote_body(storage::Storage& storage, std::string_view currency,
                                                std::string_view date, std::chrono::year_month_day today,
                                                const diagnostics::Diagnostics* log) {
  // Checked before any request is made. A refused currency or date is returned directly and does
  // not reach the fallback on stored quotes.
  const auto asked = TRY(validate_quote_request(currency, date, today));
  const std::string base = service_address(&storage, kEcbServiceSetting, kEcbServiceDefault);
  const std::string not_found = i18n::translate("core-receipts.noDailyRate");
  // The lambda is called on the spot so that TRY inside it leaves the lambda and not the function.
  // A failed fetch, an unreadable body or a missing quote thus all end up in `fresh` and lead to
  // the stored quotes below. No lock is held while the network is being waited for.
  auto fresh = [&]() -> Result<records::Quote> {
    auto body = TRY(fetch_ecb_rates(base, daily_rate_path(currency, asked), not_found));
    auto quotes = TRY(parse_daily_quotes(body, currency, date));
    auto chosen = select_quote(quotes, currency, date, today);
    if (!chosen) return fail(not_found);
    chosen->cached = false;
    return *chosen;
  }();
  // The same pattern keeps a failed lock or cache write in `cached`, where it cannot replace the
  // quote. The connection is released when the inner lambda ends, before the diagnostic is
  // written.
  if (fresh) {
    // The quote is good whatever becomes of its cache entry.
    auto cached = [&]() -> Status {
      auto connection = TRY(storage.lock_workspace_connection());
      return cache_quote(connection.connection(), {*fresh});
    }();
    if (!cached && log != nullptr)
      (void)diagnostics::record_diagnostic(*log, diagnostics::DiagnosticLevel::error, "exchange_rates",
                                           "cache", std::nullopt, std::nullopt, cached.error());
    return *fresh;
  }
  // Reached when no fresh quote was found. An error while reading the stored quotes is returned as
  // it is; if there is merely no suitable one, the message carries the error of the fresh attempt.
  auto connection = TRY(storage.lock_workspace_connection());
  auto offline = TRY(quote_exchange_rate(connection.connection(), currency, date, today));
  if (offline) return *offline;
  return fail(i18n::translate("core-receipts.noOfflineRate", {{"error", fresh.error()}}));
}

// Uses no connection and no stored rates, so a failed fetch is final here. The storage is passed
// on as a pointer, for looking up the service address.
Result<records::MonthlyExchangeRate> monthly_exchange_rate_body(storage::Storage* storage,
                                                                std::string_view currency,
                                                                std::string_view month,
                                                                std::chrono::year_month_day today) {
  // Comes first because the month is then used for the label in the message and for the request
  // path.
  TRY(validate_monthly_request(currency, month, today));
  const std::string not_found = i18n::translate(
      "core-receipts.noMonthlyRateFor", {{"currency", currency}, {"month", format_month_label(month)}});
  const std::string base = service_address(storage, kEcbServiceSetting, kEcbServiceDefault);
  auto body = TRY(fetch_ecb_rates(base, monthly_rate_path(currency, month), not_found));
  return parse_monthly_rate(body, currency, month);
}

}  // namespace moraven::master_data
