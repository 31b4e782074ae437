// The address and the situations of stored pre-filled data documents.
#include "elster_filing/vast_documents.hpp"
#include "elster_filing/vast_xml.hpp"

#include <gtest/gtest.h>

namespace moraven::elster_filing {
namespace {

TEST(VastAmounts, are_read_in_cents_without_rounding) {
  EXPECT_EQ(parse_vast_amount("1234.5"), 123450);
  EXPECT_EQ(parse_vast_amount("12"), 1200);
  EXPECT_EQ(parse_vast_amount(" -7.05 "), -705);
  // Digits past the cent are cut off, not rounded, so the result is 399 and not 400.
  EXPECT_EQ(parse_vast_amount("3.999"), 399);
  EXPECT_FALSE(parse_vast_amount("1,50"));
  EXPECT_FALSE(parse_vast_amount(".5"));
  // The euros alone, about 1.27e18, would fit into a signed 64-bit number, but a hundred times as
  // many cents would not. No value is expected instead of a wrapped one.
  EXPECT_FALSE(parse_vast_amount("000001269339261771273544.00"));
  // Only one sign may precede the digits.
  EXPECT_FALSE(parse_vast_amount("+-9223372036854775807"));
  EXPECT_EQ(parse_vast_amount("1000000000000.00"), 100'000'000'000'000);
}

TEST(VastDocuments, the_address_bank_account_and_tax_number) {
  // The first text isn't XML and must not keep the other two from being read.
  const std::vector<std::string> documents{
      "not xml",
      "<VaSt_Pers1><NatPers><StrAdr><Str> Hauptstr. </Str><HausNr>12</HausNr><HausNrZu>a</HausNrZu><Plz>80331</Plz>"
      "<Ort>München</Ort></StrAdr><IBAN> de12 3456 7890 </IBAN></NatPers></VaSt_Pers1>",
      "<VaSt_Pers3><Steuernummer> 181/815/08155 </Steuernummer></VaSt_Pers3>"};
  EXPECT_EQ(read_vast_address(documents),
            (VastAddress{"Hauptstr.", "12", "a", "80331", "München", "DE1234567890", "181/815/08155"}));
  EXPECT_EQ(read_vast_address({}), VastAddress{});
}

TEST(VastDocuments, situations_are_sorted_and_named_once) {
  // "benefits" has two sources here, `KurzArbGeld` and `VaSt_LErsL`, yet is expected once.
  // "pensions" comes from `VaSt_RBM` alone, as the `VBez` amount is zero.
  const std::vector<std::string> documents{
      "<VaSt_RBM/>",
      "<VaSt_ZUW><Einzel><ArtBeguenstigter>06</ArtBeguenstigter></Einzel></VaSt_ZUW>",
      "<VaSt_LStB><Klasse> 6 </Klasse><KurzArbGeld><Betrag>120.00</Betrag></KurzArbGeld><VBez>0</VBez>"
      "<Grossbuchstaben>SF</Grossbuchstaben></VaSt_LStB>",
      "<VaSt_LErsL/>"};
  EXPECT_EQ(read_prefilled_tax_data(documents),
            (std::vector<std::string>{"benefits", "freeTransport", "partyDonations", "pensions", "taxClass6"}));
}

}  // namespace
}  // namespace moraven::elster_filing
