// The registration questionnaire: reading the answers, its ELSTER data and
// its check and send through the dispatcher.
#include "elster_filing/registration_xml.hpp"

#include <gtest/gtest.h>

#include "elster_filing/registration_filing.hpp"
#include "elster_filing/test_support.hpp"
#include "i18n/translate.hpp"

namespace moraven::elster_filing {
namespace {

// Holds the required keys and no others. Several values are untidy on purpose: a spaced ID number,
// a house number range, a small-letter IBAN with a hyphen, and a loss in the first year.
constexpr const char* kMinimal =
    R"({"office":"9181","person":{"firstName":"Erika","lastName":"Muster","birthDate":"1990-04-01",)"
    R"("idNumber":"12 345 678 901","religion":"11"},"address":{"street":"Hauptstraße","houseNumber":"12 - 14",)"
    R"("postcode":"80331","city":"München"},"activity":"profession","description":"Übersetzungen",)"
    R"("startDate":"2026-02-01","iban":"de89 3704-0044 0532 0130 00","profitFirstYear":-2500,"profitNextYear":30000,)"
    R"("turnoverFirstYear":25000,"turnoverNextYear":40000,"smallBusiness":true})";

Registration minimal() { return records::read_json<Registration>(kMinimal).value(); }

// A fixed creation date keeps the built documents independent of the day the tests run.
const elster::TransferSettings kSettings{.manufacturerId = "M", .creationDate = "20260110"};

// A failed build reports its error and gives an empty text, so searches for an expected element
// fail as well.
std::string document(const Registration& r) {
  auto data = build_registration(r, kSettings);
  EXPECT_TRUE(data) << data.error();
  return data ? data->xml : "";
}

TEST(RegistrationRecord, the_required_keys_alone_are_enough_and_defaults_fill_the_rest) {
  const Registration r = minimal();
  EXPECT_TRUE(r.maritalStatus.empty());
  EXPECT_FALSE(r.spouse);
  EXPECT_FALSE(r.wagesFirstYear);
  EXPECT_EQ(r.vatPayable, 0);
  EXPECT_FALSE(r.cashBasis);
  std::string with_null = kMinimal;
  // Position 1 is just behind the opening brace, so the new key becomes the first member.
  with_null.insert(1, R"("spouse":null,)");
  EXPECT_FALSE(records::read_json<Registration>(with_null)->spouse);
  std::string null_status = kMinimal;
  null_status.insert(1, R"("maritalStatus":null,)");
  // Unlike the spouse above, a defaulted key may be absent but not null.
  EXPECT_FALSE(records::read_json<Registration>(null_status));
  std::string fraction = kMinimal;
  // Swaps the five characters of -2500 for a fraction, which an integer field must refuse.
  fraction.replace(fraction.find("-2500"), 5, "2500.5");
  EXPECT_FALSE(records::read_json<Registration>(fraction));
  std::string extra = kMinimal;
  extra.replace(extra.find(R"("city":"München")"), 16, R"("city":"München","email":"x")");
  auto refused = records::read_json<Registration>(extra);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("email"), std::string::npos) << refused.error();
}

TEST(RegistrationData, the_questionnaire_carries_its_own_sender) {
  const std::string xml = document(minimal());
  EXPECT_NE(xml.find("<DatenArt>EUn</DatenArt>"), std::string::npos);
  EXPECT_NE(xml.find(R"(<Empfaenger id="F">9181</Empfaenger>)"), std::string::npos);
  // The sender line is put together from the person and address in the questionnaire, joined by
  // semicolons; no invoice profile is involved.
  EXPECT_NE(xml.find("<DatenLieferant>Erika Muster;Hauptstraße 12 - 14;80331;München</DatenLieferant>"),
            std::string::npos);
  // The range "12 - 14" is split into the leading number and what follows the dash.
  EXPECT_NE(xml.find("<HausNr>12</HausNr><HausNrZu>14</HausNrZu>"), std::string::npos);
  EXPECT_NE(xml.find("<PersIdNr>12345678901</PersIdNr>"), std::string::npos);
  // Comes from "de89 3704-0044 0532 0130 00": letters raised, spaces and the hyphen removed.
  EXPECT_NE(xml.find("<Iban>DE89370400440532013000</Iban>"), std::string::npos);
  EXPECT_NE(xml.find("<EinkSelbst><GruendJahrA>-2500</GruendJahrA><FolgeJahrA>30000</FolgeJahrA></EinkSelbst>"),
            std::string::npos);
  // vatPayable was not given, so its default of 0 is written. The block closes right after it, so
  // no taxation basis is stated.
  EXPECT_NE(xml.find("<Betrag>0</Betrag></ZahllastUeberschuss></Umsatzsteuer>"), std::string::npos) << xml;
  // An empty title leaves the element out and does not write an empty one.
  EXPECT_EQ(xml.find("Titel"), std::string::npos);
}

// Changes one registration step by step, so each expectation builds on the settings above it.
TEST(RegistrationData, marital_status_moves_wages_and_the_taxation_basis) {
  Registration r = minimal();
  r.maritalStatus = "004";
  r.maritalSince = "2020-05-01";
  // The spouse stays set for both statuses below, so only the status code decides whether it is
  // written.
  r.spouse = r.person;
  std::string xml = document(r);
  // The date 2020-05-01 is turned into the German order, 01.05.2020.
  EXPECT_NE(xml.find("<StandEhe><Merker>004</Merker><Von>01.05.2020</Von></StandEhe>"), std::string::npos);
  EXPECT_EQ(xml.find("<Ehegatte>"), std::string::npos);
  r.maritalStatus = "002";
  EXPECT_NE(document(r).find("<Ehegatte><NatPers>"), std::string::npos);
  // Status 002 is still set, so the empty date is refused, and the message carries that empty
  // text.
  r.maritalSince = "";
  EXPECT_EQ(build_registration(r, kSettings).error(), i18n::translate("core-accounting.registrationDate", {{"date", ""}}));
  // Starts afresh, or the missing marital date would hide the error expected next.
  r = minimal();
  r.movedIn = "2026-01-01";
  EXPECT_EQ(build_registration(r, kSettings).error(), i18n::translate("core-accounting.registrationPreviousAddress"));
  // Spaces alone count as no move, so no previous address is asked for.
  r.movedIn = "   ";
  EXPECT_TRUE(build_registration(r, kSettings));
  // Only the second year is given; the first must then appear as 0 and not be missing.
  r.wagesNextYear = 12000;
  EXPECT_NE(document(r).find("<EinkNichtSelbst><GruendJahrA>0</GruendJahrA><FolgeJahrA>12000</FolgeJahrA>"),
            std::string::npos);
  // Four answers change together, while smallBusiness stays true from the minimal set. The
  // expected text is their joint result and does not show which answer brings which element.
  r.turnoverFirstYear = 25001;
  r.vatPayable = 900;
  r.cashBasis = true;
  r.activity = "self-employed";
  xml = document(r);
  EXPECT_NE(xml.find("<Betrag>900</Betrag></ZahllastUeberschuss><SollIstVersteuerung><AuswahlSollIstVerst>2"
                     "</AuswahlSollIstVerst><IstVerstUStGrundUmsatz>true</IstVerstUStGrundUmsatz>"),
            std::string::npos)
      << xml;
}

TEST(RegistrationData, refusals) {
  Registration r = minimal();
  // An Austrian IBAN, refused although its form is otherwise ordinary.
  r.iban = "AT611904300234573201";
  EXPECT_EQ(build_registration(r, kSettings).error(), i18n::translate("core-accounting.registrationIban"));
  // Shorter than a country code: it must end in the same refusal.
  r.iban = "D";
  EXPECT_EQ(build_registration(r, kSettings).error(), i18n::translate("core-accounting.registrationIban"));
  r = minimal();
  // filing_office would cut this to 9181 and accept it; building the data refuses the fifth digit.
  r.office = "91811";
  EXPECT_EQ(build_registration(r, kSettings).error(), i18n::translate("core-accounting.registrationIncomplete"));
  r = minimal();
  r.activity = "artist";
  EXPECT_EQ(build_registration(r, kSettings).error(), i18n::translate("core-accounting.registrationIncomplete"));
  r = minimal();
  // The one case here that still builds. Without a leading number, the whole text goes into the
  // second element and the first is left out.
  r.address.houseNumber = "a";
  const std::string xml = document(r);
  EXPECT_EQ(xml.find("<HausNr>"), std::string::npos);
  EXPECT_NE(xml.find("<HausNrZu>a</HausNrZu>"), std::string::npos);
}

class RegistrationFiling : public test::ElsterWorkspace {};

TEST_F(RegistrationFiling, checked_without_sender_data_and_sent_under_the_office) {
  // With an empty profile check_sender_data would refuse, so a passing check shows that the
  // questionnaire does not need it.
  set_setting("invoice_profile", "{}");
  accept_notice();
  auto checked = call("elster_check_registration", std::string(R"({"registration":)") + kMinimal + "}");
  ASSERT_TRUE(checked.ok()) << checked.text();
  EXPECT_EQ(checked.text(), R"({"findings":[],"error":null})") << eric_.last_data();
  EXPECT_NE(eric_.journal().find("EricBearbeiteVorgang ElsterFSE_EUn_202501 flags=256 test"), std::string::npos);
  // No tax number was converted, which would have needed the sender's own number.
  EXPECT_EQ(eric_.journal().find("EricMakeElsterStnr"), std::string::npos);

  // No PIN is passed, so the send works without a stored certificate.
  auto sent = call("elster_send_registration", std::string(R"({"registration":)") + kMinimal + "}");
  ASSERT_TRUE(sent.ok()) << sent.text();
  const auto filing = records::read_json<records::Filing>(sent.text()).value();
  EXPECT_EQ(filing.kind, "registration");
  // The filing's period field carries the office number.
  EXPECT_EQ(filing.period, "9181");

  std::string blank_office = kMinimal;
  // A leading space makes the first of the four characters something other than a digit, so
  // filing_office gives nothing and the send stops before any data is built.
  blank_office.replace(blank_office.find(R"("office":"9181")"), 15, R"("office":" 9181")");
  auto refused = call("elster_send_registration", R"({"registration":)" + blank_office + "}");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.text(), i18n::translate("core-accounting.registrationIncomplete"));
  // Checking does not go through filing_office, so the same answers pass there.
  EXPECT_TRUE(call("elster_check_registration", R"({"registration":)" + blank_office + "}").ok());
}

}  // namespace
}  // namespace moraven::elster_filing
