/*
 * Merges, archives, restores and deletes master records, and lists likely duplicates. A merge is
 * dispatched by entity type, reads both records inside its own transaction, changes them in memory
 * and hands them to write_merge, which checks their versions before writing. The source stays
 * stored as an archived record pointing to the target, which lets old ids be followed. Deleting a
 * partner depends on find_partner_references finding nothing, while find_master_duplicates only
 * reads and reports.
 */
#include "master_data/merging.hpp"

#include <unordered_map>

#include "i18n/translate.hpp"
#include "master_data/events.hpp"
#include "master_data/keys.hpp"
#include "master_data/matching.hpp"
#include "master_data/saving.hpp"
#include "master_data/tables.hpp"
#include "tax/country.hpp"

namespace moraven::master_data {

namespace {

void fill_empty(std::string& target, const std::string& source) {
  if (target.empty()) target = source;
}

// Both records as the transaction reads them, guarded like a save: the rows
// must still hold the versions just read when they are written.
Status write_merge(database::Connection& connection, Table table, const auto& target, const auto& source,
                   const std::string& target_version, const std::string& source_version) {
  // Both versions are checked before the first write, because writing the target changes its
  // stored version. Each row is then followed by its event.
  TRY(ensure_not_changed(connection, table, target.id, target_version));
  TRY(ensure_not_changed(connection, table, source.id, source_version));
  // The parameter is a const reference, so its type is decayed before the comparison; otherwise
  // partners would take the service branch.
  if constexpr (std::is_same_v<std::decay_t<decltype(target)>, records::Customer>) {
    TRY(upsert_master_row(connection, partner_key(target), target));
    TRY(append_upsert_event(connection, target));
    TRY(upsert_master_row(connection, partner_key(source), source));
    TRY(append_upsert_event(connection, source));
  } else {
    TRY(upsert_master_row(connection, service_key(target), target));
    TRY(append_upsert_event(connection, target));
    TRY(upsert_master_row(connection, service_key(source), source));
    TRY(append_upsert_event(connection, source));
  }
  return {};
}

// The target keeps its own values, and the source only fills fields that are empty. If both have
// an IBAN, the target's stays and the source's remains on the archived record.
Status merge_partners(database::Connection& connection, std::string_view source_id,
                      std::string_view target_id, const std::string& now) {
  auto transaction = TRY(database::Transaction::begin(connection));
  auto target = TRY(require_partner(connection, target_id));
  auto source = TRY(require_partner(connection, source_id));
  if (target.archivedAt || source.archivedAt)
    return fail(i18n::translate("core-receipts.mergeOnlyActivePartners"));
  // The versions are copied here because updatedAt is overwritten below, and the check needs the
  // values as they were read.
  const std::string target_version = target.updatedAt;
  const std::string source_version = source.updatedAt;
  if (target.role != source.role) target.role = records::PartnerRole::both;
  fill_empty(target.contactName, source.contactName);
  fill_empty(target.street, source.street);
  fill_empty(target.postalCode, source.postalCode);
  fill_empty(target.city, source.city);
  fill_empty(target.country, source.country);
  fill_empty(target.email, source.email);
  fill_empty(target.vatId, source.vatId);
  fill_empty(target.website, source.website);
  fill_empty(target.iban, source.iban);
  fill_empty(target.notes, source.notes);
  fill_empty(target.logo, source.logo);
  if (!target.reading && source.reading) target.reading = source.reading;
  // A confirmation belongs to one VAT id, so it moves only if it fits the target's. This has to
  // follow the filling of country and VAT id: a target that just took both from the source can
  // take the confirmation too, while one with a different VAT id goes without.
  if (!target.vatConfirmation && source.vatConfirmation &&
      source.vatConfirmation->vatId == tax::normalize_vat_id(target.country, target.vatId))
    target.vatConfirmation = source.vatConfirmation;
  source.archivedAt = now;
  source.mergedInto = std::string(target_id);
  source.updatedAt = now;
  target.updatedAt = now;
  TRY(write_merge(connection, Table::customers, target, source, target_version, source_version));
  return transaction.commit();
}

// Only details and unit are filled in. Description, prices and rates stay those of the target,
// even where the source differs.
Status merge_services(database::Connection& connection, std::string_view source_id,
                      std::string_view target_id, const std::string& now) {
  auto transaction = TRY(database::Transaction::begin(connection));
  auto target = TRY(require_service(connection, target_id));
  auto source = TRY(require_service(connection, source_id));
  if (target.archivedAt || source.archivedAt)
    return fail(i18n::translate("core-receipts.mergeOnlyActiveServices"));
  const std::string target_version = target.updatedAt;
  const std::string source_version = source.updatedAt;
  fill_empty(target.details, source.details);
  fill_empty(target.unit, source.unit);
  source.archivedAt = now;
  source.mergedInto = std::string(target_id);
  source.updatedAt = now;
  target.updatedAt = now;
  TRY(write_merge(connection, Table::services, target, source, target_version, source_version));
  return transaction.commit();
}

}  // namespace

Status merge_master_records(database::Connection& connection, std::string_view entity_type,
                            std::string_view source_id, std::string_view target_id) {
  // With equal ids the source copy would be written last and leave the record archived and merged
  // into itself.
  if (source_id == target_id) return fail(i18n::translate("core-receipts.mergeSameRecord"));
  const std::string now = now_text();
  if (entity_type == "customer") return merge_partners(connection, source_id, target_id, now);
  if (entity_type == "service") return merge_services(connection, source_id, target_id, now);
  return fail(i18n::translate("core-receipts.masterDataTypeUnknown"));
}

Status set_master_archived_state(database::Connection& connection, std::string_view entity_type,
                                 std::string_view entity_id, bool archived) {
  const std::string now = now_text();
  if (entity_type == "customer") {
    auto partner = TRY(require_partner(connection, entity_id));
    if (archived) {
      partner.archivedAt = now;
    } else {
      // Restoring also ends the merge. If mergedInto stayed, lookups through resolve_merged_id
      // would still lead away from the active record.
      partner.archivedAt.reset();
      partner.mergedInto.reset();
    }
    TRY(store_partner(connection, std::move(partner), ProgramMarks::as_given));
    return {};
  }
  if (entity_type == "service") {
    auto service = TRY(require_service(connection, entity_id));
    if (archived) {
      service.archivedAt = now;
    } else {
      service.archivedAt.reset();
      service.mergedInto.reset();
    }
    TRY(store_service(connection, std::move(service), ProgramMarks::as_given));
    return {};
  }
  return fail(i18n::translate("core-receipts.masterDataTypeUnknown"));
}

// A partner is kept if it was merged, if another was merged into it, or if a receipt points to it
// by id or by its invoice recipient. The first hit ends the search.
Result<std::optional<std::string>> find_partner_references(database::Connection& connection,
                                                           std::string_view partner_id) {
  const auto partner = TRY(require_partner(connection, partner_id));
  const std::optional<std::string> kept = i18n::translate("core-receipts.partnerKept");
  if (partner.mergedInto) return kept;
  {
    auto merged = TRY(connection.prepare("SELECT EXISTS(SELECT 1 FROM customers WHERE merged_into = ?1)"));
    TRY(merged.bind_all({std::string(partner_id)}));
    TRY(merged.step());
    if (TRY(merged.integer(0)) != 0) return kept;
  }
  // IS gives 0 for a receipt without a partner id, where = would give NULL. The second condition
  // brings in receipts that name the partner only through their recipient.
  auto rows = TRY(
      connection.prepare("SELECT partner_id IS ?1, json_extract(invoice_json, '$.recipient') FROM receipts "
                         "WHERE partner_id = ?1 OR json_type(invoice_json, '$.recipient') = 'object'"));
  TRY(rows.bind_all({std::string(partner_id)}));
  while (TRY(rows.step())) {
    if (TRY(rows.integer(0)) != 0) return kept;
    auto text = TRY(rows.optional_text(1));
    if (!text) continue;
    auto recipient = records::parse_json(*text);
    // A recipient that cannot be parsed is skipped and does not block the deletion.
    if (!recipient) continue;
    if (matches_recipient(partner_from_recipient(*recipient, ""), partner)) return kept;
  }
  return std::optional<std::string>{};
}

Status delete_partner_events(database::Connection& connection, std::string_view partner_id) {
  {
    auto transaction = TRY(database::Transaction::begin(connection));
    // The check shares the transaction with the delete event, so its answer still holds when the
    // event is written.
    auto obstacle = TRY(find_partner_references(connection, partner_id));
    if (obstacle) return fail(*obstacle);
    TRY(append_master_event(connection, "customer", partner_id, "delete", records::Value()));
    TRY(transaction.commit());
  }
  return {};
}

Status compact_database(database::Connection& connection) {
  // SQLite refuses VACUUM inside a transaction. In WAL mode the rebuilt pages go to the log first,
  // so the checkpoint comes second to move them into the database file and empty the log.
  TRY(connection.execute("VACUUM;"));
  return connection.checkpoint(database::Connection::Checkpoint::truncate);
}

Result<MasterDuplicates> find_master_duplicates(database::Connection& connection) {
  const auto partners = TRY(load_partners(connection));
  const auto services = TRY(load_services(connection));
  MasterDuplicates out;
  {
    // Each partner joins the first group (in opening order) whose first
    // member is the same party; only first members go into the finder.
    PartyFinder firsts;
    // Positions in the finder serve as indexes into groups, so a new first member must be added to
    // both. Comparing with first members only keeps groups clear: for one name without VAT ids,
    // 1000 opens a group, a record without postal code joins it, and 2000 opens its own.
    std::vector<std::vector<std::string>> groups;
    for (const auto& p : partners) {
      if (p.archivedAt) continue;
      PartyKeys keys = party_keys(p);
      if (auto group = firsts.first_same(keys)) {
        groups[*group].push_back(p.id);
        continue;
      }
      firsts.add(std::move(keys));
      groups.push_back({p.id});
    }
    for (auto& ids : groups)
      if (ids.size() > 1) out.customers.push_back(std::move(ids));
  }
  {
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    std::unordered_map<std::string, std::size_t> by_key;
    for (const auto& s : services) {
      if (s.archivedAt) continue;
      const std::string key = service_key(s);
      // For a known key emplace changes nothing and returns the old entry, so it->second is the
      // right group either way. Groups of one are dropped at the end.
      auto [it, fresh] = by_key.emplace(key, groups.size());
      if (fresh) groups.push_back({key, {}});
      groups[it->second].second.push_back(s.id);
    }
    for (auto& [key, ids] : groups)
      if (ids.size() > 1) out.services.push_back(std::move(ids));
  }
  return out;
}

}  // namespace moraven::master_data
