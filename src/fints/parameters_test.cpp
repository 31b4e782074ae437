/*
 * Pins the exact text of request bodies and the state of the dialog after bank parameters are
 * read. Answers are written in FinTS syntax, where an apostrophe closes a segment and "?" escapes
 * the next character. The method list is also tested directly on components, which makes the
 * offsets within a record visible.
 */
#include "fints/parameters.hpp"

#include <gtest/gtest.h>

#include "fints/test_support.hpp"

namespace moraven::fints {
namespace {

using testing::answer;

TEST(FintsParameters, IdentificationFallsBackToTheUserAndSystemIdZero) {
  FintsDialog dialog;
  dialog.access.bankCode = "12030000";
  dialog.access.user = "a+b";
  dialog.product_id = "PRODUCT";
  const auto segments = fints_init_segments(dialog);
  EXPECT_EQ(segments[0].body, "280:12030000+a?+b+0+1");
  EXPECT_EQ(segments[1].body, "0+0+1+PRODUCT+2.0");
  dialog.access.customer = "K1";
  dialog.access.systemId = "S";
  EXPECT_EQ(fints_init_segments(dialog)[0].body, "280:12030000+K1+S+1");
}

TEST(FintsParameters, AMediumNameLandsEscapedInDataElementEleven) {
  FintsDialog dialog;
  // Set by hand, as no HITANS is read in this test.
  dialog.hktan_version = 7;
  EXPECT_EQ(fints_tan_segment(dialog, "HKIDN").body, "4+HKIDN");
  dialog.access.medium = "Handy+1";
  const auto segment = fints_tan_segment(dialog, "HKKAZ");
  EXPECT_EQ(segment.body, "4+HKKAZ+++++++++Handy?+1");
  EXPECT_EQ(segment.version, 7U);
}

TEST(FintsParameters, TheHighestAcceptedVersionsAreTaken) {
  FintsDialog dialog;
  // In a segment header the version follows the segment number: HIKAZS has number 6 but version 4,
  // below the accepted 5, and HITANS 5 is below 6.
  read_bank_parameters(dialog, answer("HITANS:5:5+1+1+1+J:N:0:942:2:X:decoupled:1:App'HIKAZS:6:4+1'"));
  EXPECT_EQ(dialog.hktan_version, 0U);
  EXPECT_FALSE(dialog.mt940_version);
  EXPECT_FALSE(dialog.access.tanVersion);
  // The same dialog now gets accepted versions. Method 921 belongs to HITANS 6 and must vanish
  // beside version 7, and camt.053 stands before camt.052 so that taking the first format would
  // fail.
  read_bank_parameters(dialog, answer("HITANS:5:6+1+1+1+J:N:0:921:2:X:HHD:1:Alt'"
                                      "HITANS:6:7+1+1+1+J:N:0:942:2:X:Decoupled:1:App'"
                                      "HIKAZS:7:7+1'HITABS:8:5+1'"
                                      "HICAZS:9:1+1+1+1+450:N:N:urn?:camt.053.001.02:urn?:camt.052.001.08'"
                                      "HIPINS:10:1+1+1+1+5:6:6:::HKKAZ:J:HKSPA:N:HKTAN:J'"));
  EXPECT_EQ(dialog.hktan_version, 7U);
  EXPECT_EQ(dialog.access.tanVersion, 7U);
  ASSERT_EQ(dialog.tan_methods.size(), 1U);
  // The last flag is true although the family is written with a capital D.
  EXPECT_EQ(dialog.tan_methods[0], (BankTanMethod{"942", "App", false, true}));
  EXPECT_EQ(dialog.mt940_version, 7U);
  EXPECT_EQ(dialog.tan_media_version, 5U);
  EXPECT_EQ(dialog.camt_format, "urn:camt.052.001.08");
  EXPECT_EQ(dialog.tan_required_segments, (std::set<std::string>{"HKKAZ", "HKTAN"}));
}

TEST(FintsParameters, TanMethodsAreFoundAnywhereAndChipTanByFamilyNeverOffered) {
  std::vector<std::string> c = {"J", "N", "0"};
  const auto add = [&](std::vector<std::string> method) {
    // Padding to 19 components makes offset 18 exist but stay empty, so these methods need no
    // medium.
    method.resize(19);
    c.insert(c.end(), method.begin(), method.end());
  };
  // HHDOPT1 stands at offset 2, which is not examined; the family at offset 3 is HHD, so 910 is
  // kept.
  add({"910", "2", "HHDOPT1", "HHD", "1", "chipTAN manuell"});
  add({"911", "2", "X", "hhdopt1", "1", "chipTAN optisch"});
  add({"912", "2", "X", "HHDUSB1", "1", "chipTAN USB"});
  // This and the next two each break one rule: process 3, a function above 997, an empty name.
  add({"913", "3", "X", "HHD", "1", "Prozess drei"});
  add({"999", "2", "X", "HHD", "1", "Einschritt"});
  add({"914", "2", "X", "HHD", "1", ""});
  // Cut to 18 components first, so that the appended "2" lands exactly on offset 18.
  auto medium = std::vector<std::string>{"915", "1", "X", "mTAN", "1", "SMS"};
  medium.resize(18);
  medium.push_back("2");
  c.insert(c.end(), medium.begin(), medium.end());
  const auto methods = read_tan_methods(c);
  ASSERT_EQ(methods.size(), 2U);
  EXPECT_EQ(methods[0], (BankTanMethod{"910", "chipTAN manuell", false, false}));
  EXPECT_EQ(methods[1], (BankTanMethod{"915", "SMS", true, false}));
}

}  // namespace
}  // namespace moraven::fints
