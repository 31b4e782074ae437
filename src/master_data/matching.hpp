#pragma once
// When two partner records name the same business party, and the places
// where partners enter the books without the user picking one: matching a
// typed or read partner, capturing a candidate, the recipient and catalogue
// lines of an issued invoice, and the partner behind a receipt.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/json.hpp"
#include "records/master_data.hpp"
#include "records/receipt.hpp"

namespace moraven::master_data {

struct PartnerMatch {
  std::string id;
  bool exact = false;
  double similarity = 0;
  friend bool operator==(const PartnerMatch&, const PartnerMatch&) = default;
};

constexpr auto record_form(records::FormOf<PartnerMatch>) {
  return records::record("PartnerMatch", records::Strict, records::always("id", &PartnerMatch::id),
                         records::always("exact", &PartnerMatch::exact),
                         records::always("similarity", &PartnerMatch::similarity));
}

[[nodiscard]] bool same_partner(const records::Customer& a, const records::Customer& b);
// The normalised texts that `same_partner` compares, kept for many
// comparisons, and a set of partners that answers "is one of them the same
// party?" without comparing every member.
struct PartyKeys {
  std::string vat, name, postal;
};
[[nodiscard]] PartyKeys party_keys(const records::Customer& partner);
[[nodiscard]] bool same_party(const PartyKeys& a, const PartyKeys& b);

class PartyFinder {
 public:
  // The position the partner was added as.
  std::size_t add(PartyKeys keys);
  // The first added position that is the same party, if any.
  [[nodiscard]] std::optional<std::size_t> first_same(const PartyKeys& keys) const;

 private:
  std::vector<PartyKeys> keys_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_vat_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_name_;
};

[[nodiscard]] double name_similarity(std::string_view a, std::string_view b);
[[nodiscard]] std::string recipient_text(const records::Value& value, std::string_view key);
[[nodiscard]] records::Customer partner_from_recipient(const records::Value& recipient,
                                                       std::string_view created_at);
[[nodiscard]] bool matches_recipient(const records::Customer& recipient, const records::Customer& stored);

// Matching over an already loaded list (the command loads it).
[[nodiscard]] Result<std::vector<PartnerMatch>> match_partner_candidate(
    std::span<const records::Customer> partners, const records::Customer& candidate);
[[nodiscard]] Result<std::vector<PartnerMatch>> match_partner_candidate(database::Connection& connection,
                                                                        const records::Customer& candidate);
// Runs in the caller's transaction.
[[nodiscard]] Result<records::Customer> save_partner_candidate(database::Connection& connection,
                                                               const records::Customer& candidate,
                                                               records::PartnerRole role);
[[nodiscard]] Status capture_invoice_catalog(database::Connection& connection, const records::Value& invoice,
                                             std::string_view created_at);
void strip_add_to_catalog(records::Value& invoice);

struct PartnerIndex {
  std::span<const records::Customer> partners;
  std::unordered_map<std::string, std::string> merged;
  std::unordered_map<std::string, std::string> names;
  std::unordered_map<std::string, std::optional<std::string>> recipients;
};

[[nodiscard]] PartnerIndex index_partners(std::span<const records::Customer> partners);
[[nodiscard]] std::optional<std::string> recipient_partner(PartnerIndex& index,
                                                           const records::Receipt& receipt);
[[nodiscard]] std::string resolve_merged_id(std::string id,
                                            const std::unordered_map<std::string, std::string>& merged);

[[nodiscard]] Result<std::optional<std::string>> partner_archived_state(database::Connection& connection,
                                                                        std::string_view id);
[[nodiscard]] Result<std::string> partner_iban_by_id(
    database::Connection& connection, const std::optional<std::string>& id,
    const std::unordered_map<std::string, std::string>& merged);
// Opens its own transaction.
[[nodiscard]] Status merge_partner_reading(database::Connection& connection, std::string_view partner_id,
                                           const records::ReadingTemplate& reading);

}  // namespace moraven::master_data
