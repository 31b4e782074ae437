/*
 * Turns a filled-in registration questionnaire into one XML document and hands it to the envelope
 * builder. The helpers make the pieces: element() escapes a value and drops the tag when nothing
 * is left, while wrap() nests content that is already XML. build_registration() checks the answers
 * as it goes, builds the general, business, income and VAT blocks as strings and joins them at the
 * end. A missing answer or unreadable date returns a failure before the envelope is built.
 */
#include "elster_filing/registration_xml.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "elster/xml_text.hpp"
#include "i18n/translate.hpp"
#include "tax/dates.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::elster_filing {

namespace {

std::string trimmed(std::string_view text) { return std::string(tax::trim_white_space(text)); }

// The element with the cleaned text, or nothing when that is empty.
std::string element(std::string_view name, std::string_view value) {
  const std::string text = elster::escape_xml_text(value);
  if (text.empty()) return "";
  return fmt::format("<{0}>{1}</{0}>", name, text);
}

// Unlike element(), this writes the tag even around empty content and escapes nothing, so the
// content must be finished XML.
std::string wrap(std::string_view name, std::string_view content) { return fmt::format("<{0}>{1}</{0}>", name, content); }

Result<std::string> registration_date(std::string_view text) {
  auto date = tax::german_date(trimmed(text));
  if (!date) return fail(i18n::translate("core-accounting.registrationDate", {{"date", std::string(text)}}));
  return *date;
}

// Drops separators and letters alike, so "12 345/678" becomes "12345678". A value without digits
// becomes empty, and element() then leaves its tag out.
std::string ascii_digits(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

// Splits the house number at its first non-digit, because number and suffix have separate tags:
// "12 a" gives HausNr 12 and HausNrZu a. A number that starts with a letter lands wholly in
// HausNrZu, with HausNr left out.
std::string build_registration_address(const RegistrationAddress& address) {
  const std::string number = trimmed(address.houseNumber);
  std::size_t digits = 0;
  while (digits < number.size() && number[digits] >= '0' && number[digits] <= '9') ++digits;
  std::string rest = number.substr(digits);
  // When the rest is empty or made only of separators, the search returns npos and erase() clears
  // all of it, so no suffix tag is written.
  rest.erase(0, rest.find_first_not_of(" -/"));
  return wrap("Adrkette", wrap("StrAdr", element("Str", address.street) + element("HausNr", number.substr(0, digits)) +
                                             element("HausNrZu", trimmed(rest)) + element("Plz", address.postcode) +
                                             element("Ort", address.city)));
}

// The trailing text is finished XML that goes inside NatPers unescaped. The owner passes the
// address and marital status this way, the spouse nothing. A birth date that can't be read fails
// the whole form, for the spouse as well.
Result<std::string> build_registration_person(const RegistrationPerson& person, std::string_view trailing) {
  const std::string birth = TRY(registration_date(person.birthDate));
  return wrap("NatPers", element("AnredeId", person.salutation) + element("Vorname", person.firstName) +
                             element("Name", person.lastName) + element("Titel", person.title) +
                             element("GebName", person.birthName) + element("GebDat", birth) +
                             element("Berufsbez", person.profession) +
                             element("PersIdNr", ascii_digits(person.idNumber)) +
                             element("Religion", person.religion) + std::string(trailing));
}

std::string registration_income(std::string_view name, std::int64_t first, std::int64_t next) {
  return wrap(name, fmt::format("<GruendJahrA>{}</GruendJahrA><FolgeJahrA>{}</FolgeJahrA>", first, next));
}

bool blank(std::string_view text) { return tax::trim_white_space(text).empty(); }

}  // namespace

Result<elster::DeclarationData> build_registration(const Registration& r, const elster::TransferSettings& settings) {
  const std::string incomplete = i18n::translate("core-accounting.registrationIncomplete");
  const std::string office = trimmed(r.office);
  if (office.size() != 4) return fail(incomplete);
  // These answers are required of the owner only. A field holding just spaces is refused like an
  // empty one.
  for (const std::string* text : {&r.person.firstName, &r.person.lastName, &r.person.birthDate, &r.person.religion,
                                  &r.address.city, &r.description, &r.startDate, &r.iban}) {
    if (blank(*text)) return fail(incomplete);
  }
  std::string marital;
  // Only these two status codes let a spouse block through; with another code a stored spouse is
  // ignored.
  const bool with_spouse = r.maritalStatus == "002" || r.maritalStatus == "003";
  if (!r.maritalStatus.empty()) {
    const std::string since = TRY(registration_date(r.maritalSince));
    marital = wrap("StandEhe", element("Merker", r.maritalStatus) + element("Von", since));
  }
  const std::string owner = TRY(build_registration_person(r.person, build_registration_address(r.address) + marital));
  std::string spouse;
  if (with_spouse && r.spouse) spouse = wrap("Ehegatte", TRY(build_registration_person(*r.spouse, "")));

  std::string iban;
  // Keeps ASCII letters and digits in upper case, so "de12 3456" becomes "DE123456" before the
  // prefix check. The cast is needed because the character functions are undefined for negative
  // values, and the 0x80 limit keeps out bytes of UTF-8 letters that a locale might count as
  // alphanumeric.
  for (const char c : r.iban) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 && static_cast<unsigned char>(c) < 0x80) {
      iban += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  if (iban.size() < 2 || !iban.starts_with("DE")) return fail(i18n::translate("core-accounting.registrationIban"));

  std::string moved;
  const std::string moved_in = trimmed(r.movedIn);
  // The move-in date switches this block on and then needs the previous address. A previous
  // address without the date is not written.
  if (!moved_in.empty()) {
    if (!r.previousAddress) return fail(i18n::translate("core-accounting.registrationPreviousAddress"));
    auto date = tax::german_date(moved_in);
    if (!date) return fail(i18n::translate("core-accounting.registrationDate", {{"date", moved_in}}));
    moved = wrap("BisherigeVerhaeltnisse", element("ZugezogenAm", *date) + build_registration_address(*r.previousAddress));
  }
  const std::string general =
      wrap("AllgAngaben", wrap("Inhaber", owner) + spouse + wrap("ArtTaet", element("GewerbeArt", r.description)) +
                              wrap("BankKonto", element("Iban", iban) + "<Steuerart>3</Steuerart>" +
                                                    wrap("Kontoinhaber", "<RolleKontoinhaber>01</RolleKontoinhaber>")) +
                              moved);

  const std::string start = TRY(registration_date(r.startDate));
  std::string company = element("AbwFirmenname", r.businessName);
  if (!r.website.empty()) company += wrap("Komm", wrap("Web", element("Adresse", r.website)));
  company += r.businessAddress ? build_registration_address(*r.businessAddress)
                               : "<AdrBetr><EntsprichtWohnanschrift>true</EntsprichtWohnanschrift></AdrBetr>";
  std::string business = wrap("Unternehmen", company) +
                         "<Geschaeftsleitung><EntsprichtWohnanschrift>true</EntsprichtWohnanschrift></Geschaeftsleitung>" +
                         wrap("Gruendungsangaben", wrap("GruendungsForm", "<GruendungsArt>1</GruendungsArt>" +
                                                                              element("UebertrStichtag", start))) +
                         wrap("BetrBeginn", element("Betriebsbeginn", start));
  if (!blank(r.earlierBusiness)) {
    business += wrap("BisherigeBetrieblicheVerhaeltnisse",
                     "<AusuebungTaetigkeitDreiJahre>true</AusuebungTaetigkeitDreiJahre>" +
                         element("VorherigeTaetigkeitArt", r.earlierBusiness) +
                         element("VorherigeTaetigkeitStNr", ascii_digits(r.earlierTaxNumber)));
  }

  // This check must come before the income block: the choice below tests only for "trade", so an
  // unknown activity would otherwise be filed as EinkSelbst.
  if (r.activity != "trade" && r.activity != "profession" && r.activity != "self-employed") return fail(incomplete);
  std::string income =
      registration_income(r.activity == "trade" ? "EinkGewBetr" : "EinkSelbst", r.profitFirstYear, r.profitNextYear);
  // One given wage figure is enough for the block, and the missing year counts as 0. With neither,
  // the block is left out.
  if (r.wagesFirstYear || r.wagesNextYear) {
    income += registration_income("EinkNichtSelbst", r.wagesFirstYear.value_or(0), r.wagesNextYear.value_or(0));
  }
  const std::string assessment = wrap("FestsetzungsAngaben", wrap("VoraussichtlicheEinkuenfte", income));
  // The limit is inclusive: a first-year turnover of 25000 still counts as small, 25001 does not.
  // When small, the taxation basis is left out and the payable amount is 0.
  const bool small = r.smallBusiness && r.turnoverFirstYear <= 25000;
  std::string basis;
  if (!small) {
    // The reason for cash taxation is itself the tag name, so {0} both opens and closes it. Trade
    // and self-employed share the turnover reason.
    basis = r.cashBasis ? fmt::format("<SollIstVersteuerung><AuswahlSollIstVerst>2</AuswahlSollIstVerst><{0}>true</{0}>"
                                      "</SollIstVersteuerung>",
                                      r.activity == "profession" ? "IstVerstUStGrundFreierBeruf" : "IstVerstUStGrundUmsatz")
                        : "<SollIstVersteuerung><AuswahlSollIstVerst>1</AuswahlSollIstVerst></SollIstVersteuerung>";
  }
  // Negative turnover estimates are raised to 0, unlike the profits above, which are written as
  // given.
  std::string vat = fmt::format("<GesUmsatz><GruendJahr>{}</GruendJahr><FolgeJahr>{}</FolgeJahr></GesUmsatz>",
                                std::max<std::int64_t>(r.turnoverFirstYear, 0),
                                std::max<std::int64_t>(r.turnoverNextYear, 0));
  vat += r.smallBusiness ? "<KleinunternehmerRegelung><KleinUnternUSt>true</KleinUnternUSt></KleinunternehmerRegelung>"
                         : "<KleinunternehmerRegelung><KleinUnternUStVerzicht>true</KleinUnternUStVerzicht>"
                           "</KleinunternehmerRegelung>";
  vat += fmt::format("<ZahllastUeberschuss><Auswahl>1</Auswahl><Betrag>{}</Betrag></ZahllastUeberschuss>",
                     small ? 0 : std::max<std::int64_t>(r.vatPayable, 0));
  vat += basis;
  if (r.requestVatId) vat += "<UStIdNr><UStIdAntrag><MerkerAntragUStId>true</MerkerAntragUStId></UStIdAntrag></UStIdNr>";

  const std::string document =
      R"(<FsE_EUn xmlns="http://finkonsens.de/elster/elsterfse/eun/v202501" version="202501"><EUn>)"
      "<FragebogenTyp>AUFNTAET</FragebogenTyp><Ordnungskriterium><OrdNrArt>O</OrdNrArt></Ordnungskriterium>" +
      general + wrap("Betrieb", business) + assessment +
      "<GewinnErmittlgsAngaben><GewinnErmittlung>01</GewinnErmittlung></GewinnErmittlgsAngaben>" +
      wrap("Umsatzsteuer", vat) + "</EUn></FsE_EUn>";

  // The sender comes from the owner's own answers and uses the home address even when a business
  // address was given.
  const elster::Sender sender{trimmed(r.person.firstName) + " " + trimmed(r.person.lastName),
                              trimmed(r.address.street) + " " + trimmed(r.address.houseNumber),
                              trimmed(r.address.postcode), trimmed(r.address.city), "", ""};
  const elster::EnvelopeHeader header{"ElsterFSE", "EUn", "F", office, std::nullopt};
  return elster::DeclarationData{elster::build_elster_envelope(header, sender, settings, document),
                                 std::string(kRegistrationDataKind)};
}

}  // namespace moraven::elster_filing
