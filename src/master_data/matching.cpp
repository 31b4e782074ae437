/*
 * Decides when two partner records mean the same party, and uses that answer to match, store and
 * look up partners. Records are reduced to normalised keys which same_party compares; the
 * candidate functions add a name similarity or a database write on top. An issued invoice passes
 * through capture_invoice_catalog, which turns its recipient into a partner and its flagged lines
 * into services. For receipts, index_partners must build a PartnerIndex first; recipient_partner
 * then reads it and fills its recipient cache. Each row written here is followed by its upsert
 * event, so both belong in one transaction.
 */
#include "master_data/matching.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "database/sqlite.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "master_data/checks.hpp"
#include "master_data/events.hpp"
#include "master_data/keys.hpp"
#include "master_data/saving.hpp"
#include "master_data/tables.hpp"

namespace moraven::master_data {

namespace {

// The characters of a text as code points (a malformed byte counts as one).
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    std::size_t length = 1;
    if (!database::decode_utf8(text, i, code, length)) {
      // The marker lies above the highest Unicode code point, so a bad byte never equals a real
      // character, and two different bad bytes stay different.
      code = 0xFFFD0000u | static_cast<unsigned char>(text[i]);
      length = 1;
    }
    out.push_back(code);
    i += length;
  }
  return out;
}

// The distinct pairs of adjacent characters, sorted.
std::vector<std::uint64_t> bigrams(const std::vector<char32_t>& chars) {
  std::vector<std::uint64_t> out;
  out.reserve(chars.size());
  // The first character fills the high 32 bits and the second the low 32, so equal numbers mean
  // equal pairs. Writing i + 1 < size also keeps an empty text from wrapping around.
  for (std::size_t i = 0; i + 1 < chars.size(); ++i)
    out.push_back((static_cast<std::uint64_t>(chars[i]) << 32) | chars[i + 1]);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

double number_field(const records::Value& line, std::string_view key) {
  const records::Value* v = line.find(key);
  if (v == nullptr || !v->is_number()) return 0;
  return v->as_double();
}

// A merge sets archivedAt as well as mergedInto, so this one test leaves out merged partners too.
bool is_active(const records::Customer& p) { return !p.archivedAt; }

// A candidate from outside becomes a partner in the form a save gives it.
records::Customer prepared_candidate(const records::Customer& candidate) {
  records::Customer p = candidate;
  const std::string created = p.createdAt;
  // The preparation runs on a record without an id; the candidate's own id and creation time are
  // put back afterwards.
  p.id.clear();
  prepare_partner_for_store(p);
  p.id = candidate.id;
  p.createdAt = created;
  // A candidate may carry a confirmation from elsewhere, so it is kept only if was_issued accepts
  // it.
  if (p.vatConfirmation && !was_issued(*p.vatConfirmation)) p.vatConfirmation.reset();
  return p;
}

}  // namespace

bool same_partner(const records::Customer& a, const records::Customer& b) {
  return same_party(party_keys(a), party_keys(b));
}

PartyKeys party_keys(const records::Customer& p) {
  return {normalize_key(p.vatId), normalize_key(p.name), normalize_key(p.postalCode)};
}

// Two VAT ids settle the matter alone, whatever the names say. Otherwise the names must be equal,
// and a postal code only counts against a match when both sides have one. The relation is not
// transitive: with one name and no VAT ids, postal codes 1000 and 2000 both match a record without
// a postal code, but not each other.
bool same_party(const PartyKeys& a, const PartyKeys& b) {
  if (!a.vat.empty() && !b.vat.empty()) return a.vat == b.vat;
  if (a.name != b.name) return false;
  return a.postal.empty() || b.postal.empty() || a.postal == b.postal;
}

std::size_t PartyFinder::add(PartyKeys keys) {
  const std::size_t at = keys_.size();
  // Both indexes read the keys before they are moved into keys_. An empty VAT id is not indexed,
  // since it can never make a match by itself.
  if (!keys.vat.empty()) by_vat_[keys.vat].push_back(at);
  by_name_[keys.name].push_back(at);
  keys_.push_back(std::move(keys));
  return at;
}

// A match needs an equal VAT id or an equal name, so these two buckets hold every possible hit.
// Each entry is still checked with same_party, because records sharing a name may have different
// VAT ids. The lowest position wins, whichever bucket it came from.
std::optional<std::size_t> PartyFinder::first_same(const PartyKeys& keys) const {
  std::optional<std::size_t> best;
  auto consider = [&](std::size_t at) {
    if ((!best || at < *best) && same_party(keys_[at], keys)) best = at;
  };
  if (!keys.vat.empty())
    if (auto it = by_vat_.find(keys.vat); it != by_vat_.end())
      for (std::size_t at : it->second) consider(at);
  if (auto it = by_name_.find(keys.name); it != by_name_.end())
    for (std::size_t at : it->second) consider(at);
  return best;
}

// Twice the number of shared character pairs divided by the pairs of both names, from 0 to 1. For
// "abcd" and "abce" the pairs ab and bc are shared out of three each, giving 4 / 6, or about 0.67.
double name_similarity(std::string_view a, std::string_view b) {
  if (a == b) return 1.0;
  const auto ca = code_points(a);
  const auto cb = code_points(b);
  // Short names have too few pairs to compare, so they score only when equal. Four characters also
  // guarantee at least one pair, which keeps the divisor below from being zero.
  if (ca.size() < 4 || cb.size() < 4) return 0.0;
  const auto pa = bigrams(ca);
  const auto pb = bigrams(cb);
  std::size_t common = 0;
  // Both lists are sorted and free of duplicates, so one pass that advances the smaller side
  // counts each shared pair once.
  for (std::size_t i = 0, j = 0; i < pa.size() && j < pb.size();) {
    if (pa[i] == pb[j]) {
      ++common;
      ++i;
      ++j;
    } else if (pa[i] < pb[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return 2.0 * static_cast<double>(common) / static_cast<double>(pa.size() + pb.size());
}

// A value that is no object, a missing member and a member that is no string all give an empty
// text, so callers need no checks of their own.
std::string recipient_text(const records::Value& value, std::string_view key) {
  const records::Value* member = value.is_object() ? value.find(key) : nullptr;
  if (member == nullptr || !member->is_string()) return {};
  return trim_text(member->as_string());
}

records::Customer partner_from_recipient(const records::Value& recipient, std::string_view created_at) {
  records::Customer p;
  p.role = records::PartnerRole::customer;
  p.name = recipient_text(recipient, "name");
  p.contactName = recipient_text(recipient, "contactName");
  p.street = recipient_text(recipient, "street");
  p.postalCode = recipient_text(recipient, "postalCode");
  p.city = recipient_text(recipient, "city");
  p.country = recipient_text(recipient, "country");
  p.email = recipient_text(recipient, "email");
  p.vatId = recipient_text(recipient, "vatId");
  p.createdAt = std::string(created_at);
  p.updatedAt = now_text();
  // The id is derived from the record, so the fields above must be filled first. It lets
  // matches_recipient compare by id as well as by content.
  p.id = derived_partner_id(p);
  return p;
}

bool matches_recipient(const records::Customer& r, const records::Customer& p) {
  return r.id == p.id || partner_key(r) == partner_key(p) || same_partner(r, p);
}

// Returns the active partners that are the same party or have a similar enough name. The name
// score is computed for exact matches too, so a partner found by VAT id may show a low similarity.
Result<std::vector<PartnerMatch>> match_partner_candidate(std::span<const records::Customer> partners,
                                                          const records::Customer& candidate) {
  TRY(check_partner_data(candidate));
  const PartyKeys wanted = party_keys(candidate);
  std::vector<PartnerMatch> rows;
  for (const auto& p : partners) {
    if (!is_active(p)) continue;
    const PartyKeys keys = party_keys(p);
    const bool exact = same_party(wanted, keys);
    const double similarity = name_similarity(wanted.name, keys.name);
    if (exact || similarity >= 0.65) rows.push_back({p.id, exact, similarity});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const PartnerMatch& a, const PartnerMatch& b) {
    // Exact matches come first, then the higher similarity; the id breaks ties so that the order
    // does not depend on how the partners were loaded.
    if (a.exact != b.exact) return a.exact;
    if (a.similarity != b.similarity) return a.similarity > b.similarity;
    return a.id < b.id;
  });
  return rows;
}

Result<std::vector<PartnerMatch>> match_partner_candidate(database::Connection& connection,
                                                          const records::Customer& candidate) {
  TRY(check_partner_data(candidate));
  const auto partners = TRY(load_partners(connection));
  return match_partner_candidate(partners, candidate);
}

// Finds the stored partner for a candidate, or creates one. An existing partner is returned with
// at most its role widened; the candidate's other fields are not copied into it.
Result<records::Customer> save_partner_candidate(database::Connection& connection,
                                                 const records::Customer& candidate,
                                                 records::PartnerRole role) {
  TRY(check_partner_data(candidate));
  // A candidate with an id names its stored partner directly, and the search by content is
  // skipped.
  std::optional<std::string> target = candidate.id.empty() ? std::nullopt : std::optional(candidate.id);
  std::vector<records::Customer> partners;
  if (!target) {
    partners = TRY(load_partners(connection));
    for (const auto& p : partners) {
      if (!is_active(p) || !same_partner(candidate, p)) continue;
      // A second active match means the choice is unclear, so the call fails instead of picking
      // one.
      if (target) return fail(i18n::translate("core-receipts.partnerAmbiguous"));
      target = p.id;
    }
  }
  if (target) {
    auto stored = TRY(require_partner(connection, *target));
    if (stored.archivedAt) return fail(i18n::translate("core-receipts.partnerArchivedOrMerged"));
    // Nothing needs writing when the role is already covered. Otherwise the partner had the other
    // role, so it now gets both: a supplier saved as a customer keeps its supplier side.
    if (stored.role == role || stored.role == records::PartnerRole::both) return stored;
    stored.role = records::PartnerRole::both;
    stored.updatedAt = now_text();
    TRY(upsert_master_row(connection, partner_key(stored), stored));
    TRY(append_upsert_event(connection, stored));
    return stored;
  }
  // A new partner, trimmed and with its IBAN in the one form, as a save does.
  records::Customer fresh = prepared_candidate(candidate);
  std::string id = derived_partner_id(fresh);
  // The derived id of a deleted partner is not used again; the new record gets a random one.
  if (TRY(partner_was_deleted(connection, id))) id = database::new_uuid_v4();
  // The list is loaded here, since only a candidate without an id gets this far. An archived
  // partner of the same party also blocks the new record, so it is not entered a second time
  // beside the archived one.
  for (const auto& p : partners)
    if (p.id == id || (!is_active(p) && same_partner(fresh, p)))
      return fail(i18n::translate("core-receipts.partnerExists"));
  fresh.id = id;
  fresh.role = role;
  fresh.createdAt = now_text();
  fresh.updatedAt = fresh.createdAt;
  fresh.archivedAt.reset();
  fresh.mergedInto.reset();
  TRY(upsert_master_row(connection, partner_key(fresh), fresh));
  TRY(append_upsert_event(connection, fresh));
  return fresh;
}

Status capture_invoice_catalog(database::Connection& connection, const records::Value& invoice,
                               std::string_view created_at) {
  if (!invoice.is_object()) return {};
  if (const records::Value* recipient = invoice.find("recipient")) {
    records::Customer cand = partner_from_recipient(*recipient, created_at);
    // A recipient without a name or with data that fails the check is passed over, and the
    // catalogue lines are still handled.
    if (!cand.name.empty() && check_partner_data(cand)) {
      const auto partners = TRY(load_partners(connection));
      std::vector<const records::Customer*> active;
      bool inactive_match = false;
      for (const auto& p : partners) {
        if (!matches_recipient(cand, p)) continue;
        if (is_active(p))
          active.push_back(&p);
        else
          inactive_match = true;
      }
      // One active match is saved under its own id, which at most adds the customer role. Several
      // active matches, or archived ones alone, leave the partners untouched.
      if (active.size() == 1) {
        TRY(save_partner_candidate(connection, *active.front(), records::PartnerRole::customer));
      } else if (active.empty() && !inactive_match) {
        // With the derived id still set, the save would look for a stored partner of that id
        // instead of creating one.
        cand.id.clear();
        TRY(save_partner_candidate(connection, cand, records::PartnerRole::customer));
      }
    }
  }
  const records::Value* currency = invoice.find("currency");
  const bool is_eur = currency != nullptr && currency->is_string() && currency->as_string() == "EUR";
  const records::Value* mode = invoice.find("taxMode");
  // A missing tax mode, or one that is no string, counts as standard.
  const bool standard = mode == nullptr || !mode->is_string() || mode->as_string() == "standard";
  double default_rate = 19;
  if (const records::Value* profile = invoice.find("profile")) {
    if (const records::Value* rate = profile->find("defaultVatRate");
        rate && rate->is_number() && rate->as_double() > 0)
      default_rate = rate->as_double();
  }
  const records::Value* lines = invoice.find("lines");
  if (lines == nullptr || !lines->is_array()) return {};
  for (const auto& line : lines->as_array()) {
    if (!line.is_object()) continue;
    const records::Value* flag = line.find("addToCatalog");
    if (flag == nullptr || !flag->is_bool() || !flag->as_bool()) continue;
    records::Service service;
    service.description = recipient_text(line, "description");
    service.details = recipient_text(line, "details");
    service.unit = recipient_text(line, "unit");
    service.unitPrice = number_field(line, "unitPrice");
    // Outside the standard mode the line's own rate is not used. The service gets the profile's
    // default rate if that is above zero, else 19.
    service.vatRate = standard ? number_field(line, "vatRate") : default_rate;
    service.discountPercent = number_field(line, "discountPercent");
    service.createdAt = std::string(created_at);
    service.updatedAt = now_text();
    const std::string key = service_key(service);
    service.id = master_uuid("service", key);
    if (!is_eur || service.description.empty()) continue;
    if (!check_service_data(service)) continue;
    // The query does not ask for archived_at, so an archived service also keeps the line out of
    // the catalogue. A service already there is not updated with the line's price or texts.
    auto found =
        TRY(connection.prepare("SELECT 1 FROM services WHERE id = ?1 OR normalized_key = ?2 LIMIT 1"));
    TRY(found.bind_all({service.id, key}));
    if (TRY(found.step())) continue;
    TRY(upsert_master_row(connection, key, service));
    TRY(append_upsert_event(connection, service));
  }
  return {};
}

// Rebuilds each line without the flag, which only steers the capture. So capture_invoice_catalog
// has to see the invoice before this runs, or it finds no flagged lines.
void strip_add_to_catalog(records::Value& invoice) {
  if (!invoice.is_object()) return;
  records::Value* lines = invoice.as_object().find("lines");
  if (lines == nullptr || !lines->is_array()) return;
  for (auto& line : lines->as_array()) {
    if (!line.is_object()) continue;
    records::Object kept;
    for (const auto& member : line.as_object())
      if (member.key != "addToCatalog") kept.set(member.key, member.value);
    line = records::Value(std::move(kept));
  }
}

// The index keeps a view of the list, not a copy, so the caller's partners must outlive it.
PartnerIndex index_partners(std::span<const records::Customer> partners) {
  PartnerIndex index;
  index.partners = partners;
  for (const auto& p : partners)
    if (p.mergedInto) index.merged[p.id] = *p.mergedInto;
  // Later writes replace earlier ones, so walking backwards leaves the first partner in the list
  // as the owner of a shared name.
  for (auto it = partners.rbegin(); it != partners.rend(); ++it)
    index.names[compact_name_key(it->name)] = it->id;
  return index;
}

std::string resolve_merged_id(std::string id, const std::unordered_map<std::string, std::string>& merged) {
  // A chain without a loop has at most as many links as the map has entries, so the limit never
  // cuts one short. With A to B and B to C, two steps lead from A to C. It also ends the walk if
  // the entries form a loop.
  for (std::size_t step = 0; step < merged.size(); ++step) {
    auto found = merged.find(id);
    if (found == merged.end()) break;
    id = found->second;
  }
  return id;
}

// Takes the receipt's own partner id first, then a match on the invoice recipient, then the vendor
// name. Whatever is found is followed through merges, so the result can differ from the id on the
// receipt.
std::optional<std::string> recipient_partner(PartnerIndex& index, const records::Receipt& receipt) {
  std::optional<std::string> recipient_match;
  if (receipt.invoiceData && receipt.invoiceData->is_object()) {
    if (const records::Value* recipient = receipt.invoiceData->find("recipient")) {
      // The written JSON text is the cache key. A recipient without a match is cached as well, so
      // receipts with the same recipient search the list only once.
      const std::string text = records::write_value(*recipient);
      auto cached = index.recipients.find(text);
      if (cached == index.recipients.end()) {
        const records::Customer cand = partner_from_recipient(*recipient, "");
        std::optional<std::string> found;
        for (const auto& p : index.partners)
          if (matches_recipient(cand, p)) {
            found = p.id;
            break;
          }
        cached = index.recipients.emplace(text, found).first;
      }
      recipient_match = cached->second;
    }
  }
  std::optional<std::string> id = receipt.partnerId ? receipt.partnerId : recipient_match;
  if (!id) {
    auto named = index.names.find(compact_name_key(receipt.vendor));
    if (named == index.names.end()) return std::nullopt;
    id = named->second;
  }
  return resolve_merged_id(*id, index.merged);
}

// Gives none for an active partner. An archived one gives the id it was merged into, or its own id
// if it was not merged; an id without a row is returned as it came.
Result<std::optional<std::string>> partner_archived_state(database::Connection& connection,
                                                          std::string_view id) {
  auto statement =
      TRY(connection.prepare("SELECT archived_at IS NOT NULL, merged_into FROM customers WHERE id = ?1"));
  TRY(statement.bind_all({std::string(id)}));
  if (!TRY(statement.step())) return std::optional<std::string>{std::string(id)};
  if (TRY(statement.integer(0)) == 0) return std::optional<std::string>{};
  auto merged = TRY(statement.optional_text(1));
  return std::optional<std::string>{merged ? *merged : std::string(id)};
}

Result<std::string> partner_iban_by_id(database::Connection& connection, const std::optional<std::string>& id,
                                       const std::unordered_map<std::string, std::string>& merged) {
  if (!id) return std::string{};
  // Merges are followed first, so an old id yields the IBAN of the partner that took over. No id
  // or no such partner gives an empty text, not an error.
  const std::string resolved = resolve_merged_id(*id, merged);
  const auto partners = TRY(load_partners(connection));
  for (const auto& p : partners)
    if (p.id == resolved) return p.iban;
  return std::string{};
}

Status merge_partner_reading(database::Connection& connection, std::string_view partner_id,
                             const records::ReadingTemplate& reading) {
  auto found = TRY(find_stored_partner(connection, partner_id));
  // An unknown or archived partner is no error: the reading is dropped and nothing is written.
  if (!found || found->archivedAt) return {};
  records::Customer partner = std::move(*found);
  // Only the fields present in the new reading replace stored ones, so a reading with just a due
  // date leaves the rest of the template as it was.
  records::ReadingTemplate merged = partner.reading.value_or(records::ReadingTemplate{});
  if (reading.vendor) merged.vendor = reading.vendor;
  if (reading.invoiceDate) merged.invoiceDate = reading.invoiceDate;
  if (reading.invoiceNumber) merged.invoiceNumber = reading.invoiceNumber;
  if (reading.grossAmount) merged.grossAmount = reading.grossAmount;
  if (reading.dueDate) merged.dueDate = reading.dueDate;
  partner.reading = merged;
  partner.updatedAt = now_text();
  auto transaction = TRY(database::Transaction::begin(connection));
  TRY(upsert_master_row(connection, partner_key(partner), partner));
  TRY(append_upsert_event(connection, partner));
  return transaction.commit();
}

}  // namespace moraven::master_data
