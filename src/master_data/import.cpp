/*
 * Turns the bytes of a CSV file into partner or service records and, in a separate step, stores
 * such records. Reading picks the delimiter and the kind of table from the header, maps each row
 * through lists of column names and sorts it into new, existing or skipped. Saving takes its
 * records from the caller, not from the earlier read, so it checks them again and writes them
 * inside one transaction. Both steps share the row limit and the key functions that decide when
 * two records count as the same.
 */
#include "master_data/import.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <unordered_set>

#include "database/sqlite.hpp"
#include "i18n/translate.hpp"
#include "master_data/checks.hpp"
#include "master_data/events.hpp"
#include "master_data/keys.hpp"
#include "master_data/matching.hpp"
#include "master_data/saving.hpp"
#include "master_data/tables.hpp"
#include "tax/bank_values.hpp"

namespace moraven::master_data {

using csv_transfer::CsvRecord;
using csv_transfer::decode_text_utf8_or_cp1252;
using csv_transfer::read_csv_records;

namespace {

using Synonyms = std::span<const std::string_view>;

// The lists hold lower-case names because headers are compared with them exactly. The order inside
// a list is a ranking: Row::value tries the first name in every column before it turns to the
// second.
constexpr std::string_view kFirstName[] = {"vorname", "first name", "firstname", "given name"};
constexpr std::string_view kLastName[] = {"nachname", "familienname", "last name", "lastname", "surname"};
constexpr std::string_view kName[] = {
    "name",        "kunde",    "kundenname",    "lieferant", "lieferantenname", "kontakt",
    "kontaktname", "customer", "customer name", "supplier",  "supplier name"};
constexpr std::string_view kCompany[] = {"firma",        "firmenname",       "firma/name",
                                         "unternehmen",  "unternehmensname", "company",
                                         "company name", "organisation",     "organization"};
constexpr std::string_view kContact[] = {"ansprechpartner", "ansprechperson", "kontaktperson",
                                         "contact person"};
constexpr std::string_view kStreet[] = {"straße", "strasse", "straße und hausnummer",
                                        "street", "adresse", "address"};
constexpr std::string_view kHouse[] = {"hausnummer", "hausnr.", "hausnr", "house number"};
constexpr std::string_view kVat[] = {"ust-id",
                                     "ust-idnr",
                                     "ust-idnr.",
                                     "ustid",
                                     "ust-identifikationsnummer",
                                     "umsatzsteuer-id",
                                     "umsatzsteuer-identifikationsnummer",
                                     "vat id",
                                     "vat number"};
constexpr std::string_view kPostal[] = {"plz", "postleitzahl", "zip", "zip code", "postal code", "postcode"};
constexpr std::string_view kCity[] = {"ort", "stadt", "city", "town"};
constexpr std::string_view kCountry[] = {"land", "country"};
constexpr std::string_view kEmail[] = {"e-mail", "email", "e-mail-adresse", "e-mail adresse", "mail"};
constexpr std::string_view kWebsite[] = {"website", "webseite", "homepage", "internet", "url"};
constexpr std::string_view kIban[] = {"iban"};
constexpr std::string_view kNotes[] = {"notiz", "notizen", "bemerkung", "bemerkungen", "notes"};
constexpr std::string_view kType[] = {"typ", "art", "rolle", "kontaktart", "kontakttyp", "type", "role"};
constexpr std::string_view kSupplierNumber[] = {"lieferantennummer", "lieferanten-nr.", "lieferantennr",
                                                "supplier number"};
constexpr std::string_view kCustomerNumber[] = {"kundennummer", "kunden-nr.", "kundennr", "customer number"};
// "name" also stands in kName. That is no conflict, because the price column and not this list
// decides between partners and services.
constexpr std::string_view kServiceName[] = {
    "bezeichnung", "artikel",     "artikelname", "artikelbezeichnung",
    "produkt",     "produktname", "leistung",    "leistungsbezeichnung",
    "titel",       "title",       "name",        "description"};
constexpr std::string_view kDetails[] = {"beschreibung", "details", "langtext", "details text"};
constexpr std::string_view kUnit[] = {"einheit", "unit"};
constexpr std::string_view kRate[] = {"steuersatz", "ust",     "ust.",         "ust-satz",
                                      "mwst",       "mwst.",   "umsatzsteuer", "umsatzsteuersatz",
                                      "vat rate",   "tax rate"};
constexpr std::string_view kPrice[] = {"preis",      "einzelpreis",   "nettopreis", "preis netto",
                                       "netto",      "verkaufspreis", "vk netto",   "price",
                                       "unit price", "net price"};

// One header from these four lists is enough to accept a delimiter. Columns such as an e-mail
// address or a first name do not count, so a file with only "E-Mail;Telefon" is refused.
bool recognised(const std::string& header) {
  for (Synonyms list : {Synonyms(kCompany), Synonyms(kName), Synonyms(kLastName), Synonyms(kServiceName)})
    for (auto s : list)
      if (header == s) return true;
  return false;
}

bool service_marker(const std::string& header) {
  return std::find(std::begin(kPrice), std::end(kPrice), header) != std::end(kPrice);
}

// A view of one record through the header. It owns nothing, so both the headers and the record
// must outlive it.
struct Row {
  const std::vector<std::string>* headers;
  const CsvRecord* record;

  // Looks for the first synonym whose column holds text. With "firma" empty and "unternehmen"
  // filled, the second one is returned; the result is empty when none has a value.
  std::string value(Synonyms synonyms) const {
    for (auto synonym : synonyms) {
      for (std::size_t i = 0; i < headers->size(); ++i) {
        if ((*headers)[i] != synonym) continue;
        // A record may have fewer cells than the header; a missing cell counts as empty.
        if (i < record->cells.size()) {
          std::string cell = trim_text(record->cells[i]);
          if (!cell.empty()) return cell;
        }
        // Only the first column of a given name is read. After an empty cell the search goes on
        // with the next synonym, not with a second column of the same name.
        break;
      }
    }
    return {};
  }
};

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The root locale keeps the result independent of the system language, which matters for letters
// such as the Turkish i.
std::string lower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(std::string(text));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The name comes from the company, else from first and last name, else from the general name
// column. When a company is given, the person moves to the contact name unless the row has its own
// contact column.
records::Customer partner_of(const Row& row) {
  records::Customer p;
  std::string first = row.value(kFirstName);
  std::string last = row.value(kLastName);
  const std::string named = row.value(kName);
  // Tables with "Vorname" and "Name" use the latter for the family name: "Hans" and "Müller"
  // become "Hans Müller". Without a first name the general name is left alone here and serves as
  // the last fallback below.
  if (last.empty() && !first.empty()) last = named;
  const std::string person = trim_text(first + " " + last);
  const std::string company = row.value(kCompany);
  p.name = !company.empty() ? company : !person.empty() ? person : named;
  const std::string contact = row.value(kContact);
  if (!company.empty()) {
    p.contactName = !contact.empty() ? contact : !person.empty() ? person : named;
  } else {
    p.contactName = contact;
  }
  // Trimming removes the joining space when the street or the house number is missing.
  p.street = trim_text(row.value(kStreet) + " " + row.value(kHouse));
  p.vatId = row.value(kVat);
  p.postalCode = row.value(kPostal);
  p.city = row.value(kCity);
  p.email = row.value(kEmail);
  p.website = row.value(kWebsite);
  p.notes = row.value(kNotes);
  p.country = row.value(kCountry);
  // An absent country is filled in only when the VAT id does not speak against it: no id or one
  // with DE gives "Deutschland", while "ATU12345678" leaves the field empty.
  if (p.country.empty()) {
    const std::string vat = ascii_upper(p.vatId);
    if (vat.empty() || (vat.size() >= 2 && vat.starts_with("DE"))) p.country = "Deutschland";
  }
  // An IBAN that cannot be normalized is dropped, but the row itself stays importable.
  p.iban = tax::normalize_iban(row.value(kIban)).value_or("");
  return p;
}

// Nothing while the role is open.
std::optional<records::PartnerRole> role_of(const Row& row) {
  // The type text and the number columns add up. "Lieferant" together with a filled customer
  // number gives both roles, as does a type that names the two.
  const std::string type = lower(row.value(kType));
  const bool supplier = contains(type, "lieferant") || contains(type, "supplier") ||
                        contains(type, "vendor") || !row.value(kSupplierNumber).empty();
  const bool customer =
      contains(type, "kunde") || contains(type, "customer") || !row.value(kCustomerNumber).empty();
  if (supplier && customer) return records::PartnerRole::both;
  if (customer) return records::PartnerRole::customer;
  if (supplier) return records::PartnerRole::supplier;
  return std::nullopt;
}

// Nothing when the row gives no valid price.
std::optional<double> price_of(const std::string& text) {
  // The cut text serves only the separator check below, so that a currency sign does not count as
  // decimals. The full text still goes to the amount parser.
  std::string_view cut = text;
  while (!cut.empty() && !std::isdigit(static_cast<unsigned char>(cut.back()))) cut.remove_suffix(1);
  std::size_t separators = 0;
  std::size_t last = 0;
  for (std::size_t i = 0; i < cut.size(); ++i)
    if (cut[i] == '.' || cut[i] == ',') {
      ++separators;
      last = i;
    }
  // A single separator with three or more digits behind it is ambiguous: "1.234" may be a thousand
  // or a fraction. Here 5 - 1 - 1 = 3, so it is refused. "12,50" leaves 2 digits and passes, and
  // "1.234,50" passes because it has two separators.
  if (separators == 1 && cut.size() - last - 1 >= 3) return std::nullopt;
  auto cents = tax::parse_amount_cents(text);
  if (!cents) return std::nullopt;
  return static_cast<double>(*cents) / 100.0;
}

// "19 %" loses its sign, is trimmed to "19" and becomes 1900 cents, which maps to 19.0. An empty
// cell means 19; a readable rate outside the three cases, such as 16, gives nothing and the row is
// skipped.
std::optional<double> rate_of(std::string text) {
  while (!text.empty() && text.back() == '%') text.pop_back();
  text = trim_text(text);
  if (text.empty()) return 19.0;
  auto cents = tax::parse_amount_cents(text);
  if (!cents) return std::nullopt;
  switch (*cents) {
    case 1900:
      return 19.0;
    case 700:
      return 7.0;
    case 0:
      return 0.0;
    default:
      return std::nullopt;
  }
}

std::string too_large() {
  return i18n::translate("core-receipts.masterImportTooLarge", {{"count", kImportRowLimit}});
}

}  // namespace

Result<MasterImportResult> parse_master_import(std::string_view bytes, database::Connection& connection) {
  const std::string text = decode_text_utf8_or_cp1252(bytes);
  std::optional<char> delimiter;
  std::vector<std::string> headers;
  // The first delimiter that yields a known header wins, so the order matters. A file with a
  // single "Name" column has no delimiter at all and is accepted with the semicolon.
  for (char candidate : {';', ',', '\t'}) {
    auto records = read_csv_records(text, candidate);
    if (records.empty() || !records.front().readable) continue;
    std::vector<std::string> names = csv_transfer::csv_record_fields(records.front());
    if (std::any_of(names.begin(), names.end(), recognised)) {
      delimiter = candidate;
      headers = std::move(names);
      break;
    }
  }
  if (!delimiter) return fail(i18n::translate("core-receipts.masterImportUnrecognized"));
  auto all = read_csv_records(text, *delimiter);
  std::vector<CsvRecord> rows;
  for (std::size_t i = 1; i < all.size(); ++i) {
    if (!all[i].readable) continue;
    // Blank rows leave before the limit is checked, so they neither count towards it nor appear as
    // skipped.
    if (std::all_of(all[i].cells.begin(), all[i].cells.end(),
                    [](const std::string& c) { return trim_text(c).empty(); }))
      continue;
    rows.push_back(std::move(all[i]));
  }
  if (rows.size() > kImportRowLimit) return fail(too_large());

  MasterImportResult result;
  // A single price column turns the whole file into services, even when it also has a company
  // column.
  if (std::any_of(headers.begin(), headers.end(), service_marker)) {
    const auto stored = TRY(load_services(connection));
    std::unordered_set<std::string> keys;
    for (const auto& s : stored) keys.insert(service_key(s));
    for (const auto& record : rows) {
      const Row row{&headers, &record};
      records::Service s;
      s.description = row.value(kServiceName);
      s.details = row.value(kDetails);
      s.unit = row.value(kUnit);
      // The default has to be set before the key is built, since the unit is part of it. Otherwise
      // a row without a unit would not match a stored service in "Stück".
      if (s.unit.empty()) s.unit = "Stück";
      auto price = price_of(row.value(kPrice));
      auto rate = rate_of(row.value(kRate));
      if (!price || !rate) {
        result.skipped.push_back(record.line);
        continue;
      }
      s.unitPrice = *price;
      s.vatRate = *rate;
      if (!check_service_data(s)) {
        result.skipped.push_back(record.line);
        continue;
      }
      // The set holds the stored keys and those of earlier rows, so a repetition inside the file
      // also counts as existing.
      if (!keys.insert(service_key(s)).second) {
        ++result.existing;
        continue;
      }
      result.services.push_back(std::move(s));
    }
    return result;
  }
  const auto stored = TRY(load_partners(connection));
  std::unordered_set<std::string> keys;
  PartyFinder known_parties;
  for (const auto& p : stored) {
    keys.insert(partner_key(p));
    known_parties.add(party_keys(p));
  }
  for (const auto& record : rows) {
    const Row row{&headers, &record};
    records::Customer p = partner_of(row);
    const auto role = role_of(row);
    if (!check_partner_data(p)) {
      result.skipped.push_back(record.line);
      continue;
    }
    PartyKeys party = party_keys(p);
    // Two tests apply: the party keys find the same partner by the matching rules, and the partner
    // key compares name, e-mail and postal code. Either hit is enough.
    if (known_parties.first_same(party) || keys.contains(partner_key(p))) {
      ++result.existing;
      continue;
    }
    // Accepted rows join both lookups so that later rows of the same file are compared with them
    // too.
    keys.insert(partner_key(p));
    known_parties.add(std::move(party));
    // The index is taken before the push, when the size equals the position this partner is about
    // to get.
    if (!role) result.openRoles.push_back(static_cast<std::uint32_t>(result.partners.size()));
    // An open role is stored as customer for now; openRoles tells the caller which entries rest on
    // this default.
    p.role = role.value_or(records::PartnerRole::customer);
    result.partners.push_back(std::move(p));
  }
  return result;
}

Status save_master_import_rows(database::Connection& connection, std::vector<records::Customer> partners,
                               std::vector<records::Service> services) {
  // The limit holds for both lists together: 3000 partners and 2001 services are refused.
  if (partners.size() + services.size() > kImportRowLimit) return fail(too_large());
  // Every TRY below leaves the function before the commit, so one bad record discards those
  // written ahead of it.
  auto transaction = TRY(database::Transaction::begin(connection));
  for (auto& p : partners) {
    TRY(check_partner_data(p));
    // An id sent by the caller must not survive, or the import could take over the record that
    // already has it.
    p.id.clear();
    // Fresh records: the marks only the program sets start empty.
    p.archivedAt.reset();
    p.mergedInto.reset();
    p.createdAt.clear();
    // A confirmation sent by the caller is kept only when was_issued accepts it.
    if (p.vatConfirmation && !was_issued(*p.vatConfirmation)) p.vatConfirmation.reset();
    prepare_partner_for_store(p);
    // The key is built after the prepare step, so that it fits the record as it is written.
    TRY(upsert_master_row(connection, partner_key(p), p));
    TRY(append_upsert_event(connection, p));
  }
  for (auto& s : services) {
    TRY(check_service_data(s));
    s.id.clear();
    s.archivedAt.reset();
    s.mergedInto.reset();
    s.createdAt.clear();
    prepare_service_for_store(s);
    TRY(upsert_master_row(connection, service_key(s), s));
    TRY(append_upsert_event(connection, s));
  }
  return transaction.commit();
}

}  // namespace moraven::master_data
