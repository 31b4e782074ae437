// Completing a person's inputs from pre-filled tax data documents.
#include "elster_filing/vast_records.hpp"

#include <gtest/gtest.h>

#include "elster_filing/vast_xml.hpp"

namespace moraven::elster_filing {
namespace {

// The dotted and the eight-digit notation lead to the same ISO text, while a well-formed but
// impossible day such as 31 February is refused. A single lowercase letter keeps a name as
// written, hence "de Vries" keeps its small "de".
TEST(VastText, dates_and_names_as_the_documents_write_them) {
  EXPECT_EQ(parse_vast_date("24.12.1980"), "1980-12-24");
  EXPECT_EQ(parse_vast_date("19801224"), "1980-12-24");
  EXPECT_FALSE(parse_vast_date("31.02.1980"));
  EXPECT_EQ(normalize_name_case("MÜLLER-LÜDENSCHEIDT"), "Müller-Lüdenscheidt");
  EXPECT_EQ(normalize_name_case("VON DER HEIDE"), "Von Der Heide");
  EXPECT_EQ(normalize_name_case("de Vries"), "de Vries");
}

// The given first name "Eva" wins over ERIKA, while the empty last name is filled from the prefix
// and the name together. Religion follows the opposite rule: the "11" already there gives way to
// "03", read from "rk". The third text is not XML and must not disturb the reading of the other
// two.
TEST(VastRecords, names_fill_only_blanks_and_religion_is_replaced) {
  records::PersonInputs person;
  person.firstName = "Eva";
  person.religion = "11";
  const auto completed = read_vast_records(
      person, {"<VaSt_Pers1><NatPers><Vorname>ERIKA</Vorname><NamensVorsatz>VON</NamensVorsatz><Name>MEIER</Name>"
               "<GebDat>24.12.1980</GebDat></NatPers></VaSt_Pers1>",
               "<VaSt_Pers2><Religion>rk</Religion></VaSt_Pers2>", "not xml"});
  EXPECT_EQ(completed.firstName, "Eva");
  EXPECT_EQ(completed.lastName, "Von Meier");
  EXPECT_EQ(completed.birthDate, "1980-12-24");
  EXPECT_EQ(completed.religion, "03");
}

TEST(VastRecords, wage_statements_sum_and_name_their_employers) {
  records::PersonInputs person;
  person.wages = records::Wages{};
  person.wages->commutes = {{"", "Büro", "", "", 200, 12, 12}};
  const auto one = read_vast_records(
      person, {"<VaSt_LStB><Klasse>3</Klasse><BruttoArbLohn>30000.00</BruttoArbLohn><ArbGName> Firma A </ArbGName>"
               "<Zeitraum><Von>01.03.2025</Von><Bis>31.12.2025</Bis></Zeitraum></VaSt_LStB>"});
  ASSERT_EQ(one.wages->commutes.size(), 1u);
  // The single statement fills the blank employer, with its padding trimmed, and both blank dates.
  // "Büro" and the numbers stay as they were.
  EXPECT_EQ(one.wages->commutes[0], (records::Commute{"Firma A", "Büro", "2025-03-01", "2025-12-31", 200, 12, 12}));
  EXPECT_EQ(one.wages->taxClass, 3);

  // There are no commutes to begin with, so one is expected per statement. Gross pay adds up as
  // 3,000,000 + 1,200,050 = 4,200,050 cents, and the class 3 of the first statement survives a
  // second one that names none.
  const auto two = read_vast_records(
      records::PersonInputs{},
      {"<VaSt_LStB><Klasse>3</Klasse><BruttoArbLohn>30000.00</BruttoArbLohn><ArbGName>A</ArbGName>"
       "<Zeitraum><Von>01.01.2025</Von><Bis>31.12.2025</Bis></Zeitraum></VaSt_LStB>",
       "<VaSt_LStB><BruttoArbLohn>12000.50</BruttoArbLohn><ArbGName>B</ArbGName></VaSt_LStB>"});
  EXPECT_EQ(two.wages->grossCents, 4200050);
  EXPECT_EQ(two.wages->taxClass, 3);
  ASSERT_EQ(two.wages->commutes.size(), 2u);
  // With two statements the start date stays empty, although the first statement names a period.
  EXPECT_EQ(two.wages->commutes[0].from, "");
  EXPECT_EQ(two.wages->commutes[1].employer, "B");
}

TEST(VastRecords, insurance_disability_and_donations) {
  const auto completed = read_vast_records(
      records::PersonInputs{},
      {"<VaSt_KRV><Beitragsdaten><Betrag>500.00</Betrag><MerkmalBeitragArt>2</MerkmalBeitragArt><BetragArt>11"
       "</BetragArt></Beitragsdaten><Beitragsdaten><Betrag>300.00</Betrag><MerkmalBeitragArt>2</MerkmalBeitragArt>"
       "<BetragArt>01</BetragArt></Beitragsdaten></VaSt_KRV>",
       "<VaSt_GDB><Grad>50</Grad><MerkzeichenG> 1 </MerkzeichenG></VaSt_GDB>",
       "<VaSt_ZUW><Einzel><ArtBeguenstigter>06</ArtBeguenstigter><Betrag>100</Betrag></Einzel></VaSt_ZUW>",
       "<VaSt_RUE><Betrag>1200.00</Betrag></VaSt_RUE>"});
  // The entry with BetragArt 01 gives the 30000 cents, and the extra amount is the other entry
  // less this one: 50000 - 30000 = 20000.
  EXPECT_EQ(completed.insurance.privateHealthCents, 30000);
  EXPECT_EQ(completed.insurance.privateExtraCents, 20000);
  EXPECT_EQ(completed.insurance.ruerupCents, 120000);
  ASSERT_TRUE(completed.disability);
  EXPECT_EQ(completed.disability->degree, 50);
  EXPECT_TRUE(completed.disability->walking);
  // A donation with ArtBeguenstigter 06 is expected to leave this total at 0.
  EXPECT_EQ(completed.donationsTransmittedCents, 0);
}

}  // namespace
}  // namespace moraven::elster_filing
