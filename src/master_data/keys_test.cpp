/*
 * Pins the exact text that keys, ids and time stamps take, with expected values written out in
 * full. The groups build on each other: normalised fields form a key, and the key is hashed into a
 * name-based id. A change in normalisation therefore shows up first in the key tests and then as
 * different ids for the same partner or service.
 */
#include "master_data/keys.hpp"

#include <gtest/gtest.h>

#include "master_data/test_support.hpp"

namespace moraven::master_data {
namespace {

// The bars survive because they separate the fields of a key. Lower-casing goes beyond ASCII, ½
// and Ⅻ count as digits, and the ideographic space U+3000 is trimmed like a tab.
TEST(MasterKeys, normalize_key_keeps_letters_digits_and_bars_in_lower_case) {
  struct Case {
    std::string_view in, out;
  };
  for (const auto& c : {Case{"  ACME  ", "acme"}, Case{"A.B.C. GmbH & Co. KG", "abcgmbhcokg"},
                        Case{"---", ""}, Case{"Müller GmbH||D-123", "müllergmbh||d123"}, Case{"ΟΔΟΣ", "οδος"},
                        Case{"Straße ½ Ⅻ", "straße½ⅻ"}, Case{"\u3000Tab\t", "tab"}}) {
    EXPECT_EQ(normalize_key(c.in), c.out) << c.in;
  }
}

TEST(MasterKeys, partner_and_service_keys_join_their_fields) {
  // The empty mail field still leaves its bar, hence the two in a row.
  EXPECT_EQ(partner_key(test::partner("Müller GmbH", "D-123")), "müllergmbh||d123");
  EXPECT_EQ(partner_key(test::partner("Müller GmbH", "1", "", "a@b.de")),
            partner_key(test::partner("müller gmbh", "1", "", "a@b.de")));
  EXPECT_NE(partner_key(test::partner("Mueller GmbH")), partner_key(test::partner("Müller GmbH")));
  auto beratung = test::service("Beratung", 95.5, 19);
  // The fixed number of decimals keeps prices apart once the point is dropped: 95.5 becomes 955000
  // and 9.55 becomes 95500, while unpadded both would read 955.
  EXPECT_EQ(service_key(beratung), "beratung|stunde|955000|1900");
  EXPECT_NE(service_key(test::service("Beratung", 9.55, 7)), service_key(beratung));
  EXPECT_EQ(service_key(test::service("X", 9.55, 7)), "x|stunde|95500|700");
}

TEST(MasterKeys, name_based_ids_are_version_five_in_the_url_namespace) {
  // The third group starts with 5, the version digit.
  EXPECT_EQ(master_uuid("customer", "acme||"), "7faacab7-db2d-58d0-ae8e-8632a36f2c16");
  EXPECT_EQ(master_uuid("service", "beratung|stunde|955000|1900"), "f4513f95-6c21-544a-8f70-a0a957dd3719");
  EXPECT_EQ(derived_partner_id(test::partner("ACME")), "7faacab7-db2d-58d0-ae8e-8632a36f2c16");
  EXPECT_NE(derived_partner_id(test::partner("ACME", "", "DE1")), derived_partner_id(test::partner("ACME")));
}

TEST(MasterKeys, uuids_are_read_in_every_textual_form) {
  for (std::string_view ok :
       {"7faacab7-db2d-58d0-ae8e-8632a36f2c16", "7FAACAB7DB2D58D0AE8E8632A36F2C16",
        "{7faacab7-db2d-58d0-ae8e-8632a36f2c16}", "urn:uuid:7faacab7-db2d-58d0-ae8e-8632a36f2c16"})
    EXPECT_TRUE(parses_as_uuid(ok)) << ok;
  // The last two fail on a "g" that is no hex digit and on braces around the form without hyphens.
  for (std::string_view bad :
       {"", "7faacab7", "7faacab7-db2d-58d0-ae8e-8632a36f2c1g", "{7faacab7db2d58d0ae8e8632a36f2c16}"})
    EXPECT_FALSE(parses_as_uuid(bad)) << bad;
  EXPECT_TRUE(is_canonical_uuid("7faacab7-db2d-58d0-ae8e-8632a36f2c16"));
  EXPECT_FALSE(is_canonical_uuid("7FAACAB7-DB2D-58D0-AE8E-8632A36F2C16"));
}

TEST(MasterKeys, times_are_written_with_the_fewest_exact_fraction_digits) {
  using namespace std::chrono;
  const SystemTime base = sys_days{2025y / 3 / 1} + 9h + 15min + 2s;
  EXPECT_EQ(rfc3339_text(base), "2025-03-01T09:15:02+00:00");
  EXPECT_EQ(rfc3339_text(base + 123ms), "2025-03-01T09:15:02.123+00:00");
  // Digits come in groups of three, so 123400 µs keeps its two zeros.
  EXPECT_EQ(rfc3339_text(base + 123400us), "2025-03-01T09:15:02.123400+00:00");
  EXPECT_EQ(rfc3339_text(base + 123456700ns), "2025-03-01T09:15:02.123456700+00:00");
  EXPECT_TRUE(is_rfc3339_date_time("2025-03-01T09:15:02.123+01:00"));
  EXPECT_TRUE(is_rfc3339_date_time("2025-03-01T09:15:02Z"));
  // The form is right, but 30 February does not exist; the next text lacks an offset.
  EXPECT_FALSE(is_rfc3339_date_time("2025-02-30T09:15:02Z"));
  EXPECT_FALSE(is_rfc3339_date_time("2025-03-01T09:15:02"));
}

}  // namespace
}  // namespace moraven::master_data
