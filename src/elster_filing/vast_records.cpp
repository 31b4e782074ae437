/*
 * Merges the stored pre-filled documents into a person's inputs and returns the updated copy. The
 * texts are parsed once, grouped by root element, and each group goes to the reader for its part
 * of the record. Names, title and birth date only fill blanks, whereas amounts are replaced by the
 * documents' totals, so reading the same documents again doesn't double them. Where a kind of
 * document is absent, its fields keep their earlier values.
 */
#include "elster_filing/vast_records.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>

#include "elster_filing/vast_xml.hpp"
#include "xml/limits.hpp"

namespace moraven::elster_filing {

namespace {

using Roots = std::vector<const xml::XmlElement*>;

// The result points into `documents`, which must stay alive and unchanged while the pointers are
// in use. The order of the documents is kept, and some readers rely on it to find the last one.
Roots roots_named(const std::vector<xml::XmlDocument>& documents, std::string_view name) {
  Roots roots;
  for (const auto& document : documents) {
    if (document.root.localName == name) roots.push_back(&document.root);
  }
  return roots;
}

std::int64_t sum_over(const Roots& roots, std::string_view name) {
  std::int64_t total = 0;
  for (const auto* root : roots) total += node_amount_cents(*root, name);
  return total;
}

bool blank(std::string_view text) { return trimmed(text).empty(); }

// An unsigned 8-bit decimal number, untrimmed, with one "+" allowed.
std::optional<std::uint8_t> small_number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  // `std::from_chars` accepts no plus sign, so one is removed first. With "++6" the second plus
  // remains and the text is rejected.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint8_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Both conditions are needed: the error covers values such as 256 that don't fit into 8 bits,
  // and the end position covers trailing characters, as in "6a".
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Fills in only what is still blank, so names that were entered already win over the documents.
void read_names(records::PersonInputs& person, const xml::XmlElement& natural) {
  const auto text = [&](std::string_view name) { return trimmed(element_text(natural, name).value_or("")); };
  if (const std::string first = normalize_name_case(text("Vorname")); blank(person.firstName) && !first.empty()) {
    person.firstName = first;
  }
  std::string last;
  for (const auto* part : {"NamensVorsatz", "Name", "NamensZusatz"}) {
    const std::string piece = normalize_name_case(text(part));
    // Skipping empty parts keeps stray spaces out of the joined name.
    if (piece.empty()) continue;
    if (!last.empty()) last += ' ';
    last += piece;
  }
  // The last name is taken as a whole or not at all; a prefix from the documents is never added to
  // an existing name.
  if (blank(person.lastName) && !last.empty()) person.lastName = last;
  if (const std::string title = text("Titel"); blank(person.title) && !title.empty()) person.title = title;
  if (auto birth = parse_vast_date(text("GebDat")); blank(person.birthDate) && birth) person.birthDate = *birth;
}

void read_religion(records::PersonInputs& person, const std::vector<xml::XmlDocument>& documents) {
  static const std::map<std::string, std::string, std::less<>> kCodes{
      {"--", "11"}, {"ev", "02"}, {"rk", "03"}, {"ak", "04"}, {"rf", "05"}, {"fr", "07"}};
  for (const auto* root : roots_named(documents, "VaSt_Pers2")) {
    auto religion = element_text(*root, "Religion");
    if (!religion) continue;
    // The first document with a religion entry decides. "ev" is stored as "02"; a code outside the
    // table leaves the present value alone, and later documents aren't consulted.
    if (auto code = kCodes.find(trimmed(*religion)); code != kCodes.end()) person.religion = code->second;
    return;
  }
}

// Both dates are empty if the statement covers the whole year or gives no usable period.
struct Employer {
  std::string name;
  std::string from;
  std::string to;
};

Employer employer_of(const xml::XmlElement& statement) {
  Employer employer{trimmed(element_text(statement, "ArbGName").value_or("")), "", ""};
  for (const auto* element : xml::elements_in_order(statement)) {
    if (element->localName != "Zeitraum") continue;
    const auto from = parse_vast_date(element_text(*element, "Von").value_or(""));
    const auto to = parse_vast_date(element_text(*element, "Bis").value_or(""));
    // A period from 1 January to 31 December says nothing special and is left out, while 1 March
    // to 31 December is kept. Both dates must be readable, so a half-open period never arises.
    if (from && to && !(from->ends_with("-01-01") && to->ends_with("-12-31"))) {
      employer.from = *from;
      employer.to = *to;
    }
    break;
  }
  return employer;
}

// Sets the wage and insurance figures to the totals over the statements, then matches the
// employers to the commutes. The insurance fields written here are different ones from those of
// `read_health_insurance`, so neither reader undoes the other.
void read_wages(records::PersonInputs& person, const Roots& statements) {
  if (statements.empty()) return;
  if (!person.wages) person.wages = records::Wages{};
  records::Wages& wages = *person.wages;
  wages.taxClass = 1;
  // Searches from the last statement backwards, so the latest readable tax class in document order
  // wins. If none can be read, class 1 stays.
  for (auto it = statements.rbegin(); it != statements.rend(); ++it) {
    if (auto tax_class = small_number(element_text(**it, "Klasse"))) {
      wages.taxClass = *tax_class;
      break;
    }
  }
  wages.grossCents = sum_over(statements, "BruttoArbLohn");
  wages.wageTaxCents = sum_over(statements, "LSteuer");
  wages.solidarityCents = sum_over(statements, "Soli");
  wages.churchTaxCents = sum_over(statements, "ArbnKiSteuer");
  wages.partnerChurchTaxCents = sum_over(statements, "EhegKiSteuer");
  wages.commuteTaxFreeCents = sum_over(statements, "StFreiArbgLeistg");
  wages.commuteFlatTaxedCents = sum_over(statements, "PauschArbgLeistg");
  auto& insurance = person.insurance;
  insurance.pensionEmployeeCents = sum_over(statements, "ArbnAnteilRenVers") + sum_over(statements, "ArbnAnteilBerufsVers");
  insurance.pensionEmployerCents = sum_over(statements, "ArbgAnteilRenVers") + sum_over(statements, "ArbgAnteilBerufsVers");
  insurance.healthEmployeeCents = sum_over(statements, "ArbnAnteilKrankVers");
  insurance.careEmployeeCents = sum_over(statements, "ArbnAnteilPflegVers");
  insurance.unemploymentCents = sum_over(statements, "ArbnAnteilArblVers");
  insurance.healthSubsidyCents = sum_over(statements, "StFreiGeKrankVers") + sum_over(statements, "StFreiPrKrankVers");
  insurance.careSubsidyCents = sum_over(statements, "StFreiGePflegVers");

  std::vector<Employer> employers;
  for (const auto* statement : statements) employers.push_back(employer_of(*statement));
  // Only the employer and the period are set, so whatever else an existing commute holds is kept.
  const auto take = [](records::Commute& commute, const Employer& employer) {
    commute.employer = employer.name;
    commute.from = employer.from;
    commute.to = employer.to;
  };
  // A single commute without an employer is taken to belong to the single employer. Otherwise the
  // loop below would find no match by name and add a second commute beside it.
  if (employers.size() == 1 && wages.commutes.size() == 1 && wages.commutes[0].employer.empty()) {
    take(wages.commutes[0], employers[0]);
    return;
  }
  for (const auto& employer : employers) {
    auto existing = wages.commutes.end();
    // An empty name is no key: it would match a commute whose employer is still blank, so such an
    // employer gets a new entry.
    if (!wages.commutes.empty() && !employer.name.empty()) {
      existing = std::ranges::find(wages.commutes, employer.name, &records::Commute::employer);
    }
    if (existing != wages.commutes.end()) {
      take(*existing, employer);
    } else {
      wages.commutes.push_back({employer.name, "", employer.from, employer.to, 0, 0, 0});
    }
  }
}

// Sorts each contribution by its kind code and by whether it is private, and replaces the stored
// figures with the sums. All sums start at zero, so a kind that doesn't occur is stored as zero
// once there is a document.
void read_health_insurance(records::PersonInputs& person, const Roots& documents) {
  if (documents.empty()) return;
  std::int64_t statutory_health = 0, sick_pay = 0, statutory_care = 0, private_health = 0, private_care = 0,
               refunded = 0, extra = 0;
  for (const auto* root : documents) {
    for (const auto* data : xml::elements_in_order(*root)) {
      if (data->localName != "Beitragsdaten") continue;
      const std::int64_t amount = parse_vast_amount(element_text(*data, "Betrag").value_or("")).value_or(0);
      // A missing marker compares unequal to "2", so the contribution counts as statutory.
      const bool is_private = element_text(*data, "MerkmalBeitragArt") == "2";
      const std::string kind = element_text(*data, "BetragArt").value_or("");
      if (kind == "01") {
        (is_private ? private_health : statutory_health) += amount;
      } else if (kind == "02") {
        (is_private ? private_health : statutory_health) += amount;
        // Sick pay is a part of the health total, not an amount beside it: statutory entries of
        // 1000.00 under "01" and 200.00 under "02" give 1200.00 for health, of which 200.00 is
        // sick pay.
        if (!is_private) sick_pay += amount;
      } else if (kind == "05") {
        (is_private ? private_care : statutory_care) += amount;
      } else if (kind == "06" || kind == "07" || kind == "10") {
        refunded += amount;
      } else if (kind == "11") {
        extra += amount;
      }
    }
  }
  auto& insurance = person.insurance;
  insurance.statutoryHealthCents = statutory_health;
  insurance.statutorySickPayCents = sick_pay;
  insurance.statutoryCareCents = statutory_care;
  insurance.privateHealthCents = private_health;
  insurance.privateCareCents = private_care;
  insurance.refundedCents = refunded;
  // Only what exceeds the private health contributions is extra: 300.00 against 250.00 leaves
  // 50.00, and 200.00 against 250.00 gives zero, not a negative amount.
  insurance.privateExtraCents = std::max<std::int64_t>(extra - private_health, 0);
}

void read_disability(records::PersonInputs& person, const Roots& documents) {
  if (documents.empty()) return;
  // Only the last document counts, as its degree and marks replace earlier ones.
  const xml::XmlElement& last = *documents.back();
  const auto degree = small_number(element_text(last, "Grad"));
  // Returns before the record is created or changed, so an unreadable degree leaves neither an
  // empty record nor new marks beside an old degree.
  if (!degree) return;
  if (!person.disability) person.disability = records::Disability{};
  const auto marked = [&](std::string_view name) { return trimmed(element_text(last, name).value_or("")) == "1"; };
  person.disability->degree = *degree;
  person.disability->walking = marked("MerkzeichenG");
  person.disability->exceptionalWalking = marked("MerkzeichenaG");
  // Any one of the three marks is enough for this flag.
  person.disability->severe = marked("MerkzeichenBl") || marked("MerkzeichenTBl") || marked("MerkzeichenH");
}

// Adds up individual and collective donations, whose codes and amounts sit in differently named
// elements. Entries with the excluded codes are left out here and lead to the "partyDonations" tag
// in `read_prefilled_tax_data`. An entry without a code is counted, and an unreadable amount adds
// zero.
void read_donations(records::PersonInputs& person, const Roots& documents) {
  if (documents.empty()) return;
  std::int64_t total = 0;
  for (const auto* root : documents) {
    for (const auto* element : xml::elements_in_order(*root)) {
      if (element->localName == "Einzel") {
        const auto kind = element_text(*element, "ArtBeguenstigter").value_or("");
        if (kind != "05" && kind != "06" && kind != "07" && kind != "08") {
          total += parse_vast_amount(element_text(*element, "Betrag").value_or("")).value_or(0);
        }
      } else if (element->localName == "Sammel") {
        if (element_text(*element, "ArtBeguenstigterSammel") != "33") {
          total += parse_vast_amount(element_text(*element, "GesamtBetrag").value_or("")).value_or(0);
        }
      }
    }
  }
  // Set even when every entry was excluded, so the total can become zero.
  person.donationsTransmittedCents = total;
}

}  // namespace

records::PersonInputs read_vast_records(records::PersonInputs person, const std::vector<std::string>& texts) {
  // Must stay in scope until the last reader is done, as the readers work on pointers into it.
  const auto documents = parse_documents(texts);
  if (const auto* natural = find_natural_person(documents)) read_names(person, *natural);
  read_religion(person, documents);
  read_wages(person, roots_named(documents, "VaSt_LStB"));
  read_health_insurance(person, roots_named(documents, "VaSt_KRV"));
  // The check for an empty group keeps an existing figure from being replaced by a sum of zero.
  if (const auto pensions = roots_named(documents, "VaSt_RUE"); !pensions.empty()) {
    person.insurance.ruerupCents = sum_over(pensions, "Betrag");
  }
  read_disability(person, roots_named(documents, "VaSt_GDB"));
  read_donations(person, roots_named(documents, "VaSt_ZUW"));
  return person;
}

}  // namespace moraven::elster_filing
