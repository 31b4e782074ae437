/*
 * Pins down which notations of amounts and IBANs are accepted and which give no value. The amount
 * table goes through parse_amount_cents, while the two other tests call parse_decimal_digits and
 * normalize_iban directly.
 */
#include "tax/bank_values.hpp"

#include <gtest/gtest.h>

namespace moraven::tax {
namespace {

// The near pairs matter most: "1.000.000" is a million because three digits follow the last point,
// whereas "1.000.00" is one thousand because only two do.
TEST(BankValues, amounts_read_as_banks_write_them) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> cents;
  };
  // Some literals are split in two because a \x escape takes in every hex digit that follows;
  // joined, the 234 would become part of the escape.
  for (const Case& c : {Case{"1.234,56", 123456},
                        Case{"1,234.56", 123456},
                        Case{"12,5", 1250},
                        Case{"-12,34 EUR", -1234},
                        Case{"12,34-", -1234},
                        Case{"EUR -12,34", -1234},
                        Case{"\xE2\x82\xAC 1\xC2\xA0"
                             "234,00",
                             123400},
                        Case{"1\xE2\x80\xAF"
                             "234,00",
                             123400},  // a narrow no-break space
                        Case{"1\xE3\x80\x80"
                             "234",
                             123400},  // an ideographic space
                        Case{"1.234", 123400},
                        Case{"12,345", 1234500},
                        Case{"1.000.000", 100000000},
                        Case{"1.000.00", 100000},
                        Case{",50", 50},
                        Case{"+12", 1200},
                        Case{"1234.567", 123456700},  // the first group may be longer
                        Case{".123,45", 12345},       // or empty
                        Case{"1.23,45", std::nullopt},
                        Case{"12.3456", std::nullopt},
                        Case{"--12", std::nullopt},
                        Case{"-+12", std::nullopt},
                        Case{"", std::nullopt},
                        Case{"-", std::nullopt},
                        Case{"EUR", std::nullopt},
                        Case{"100000000000", 10'000'000'000'000},
                        Case{"100000000000,01", std::nullopt},
                        Case{"0000000000000001", std::nullopt}}) {
    // The limit itself is allowed and one cent more is not. The last case has the value 1 but
    // sixteen digits, which is too many.
    EXPECT_EQ(parse_amount_cents(c.text), c.cents) << c.text;
  }
}

// The fraction "05" is 5 cents and not 50, since its first digit counts tens.
TEST(BankValues, decimal_digits_take_two_fraction_digits_and_zeros_after_them) {
  EXPECT_EQ(parse_decimal_digits("12", "5000"), 1250);
  EXPECT_EQ(parse_decimal_digits("12", "5001"), std::nullopt);
  EXPECT_EQ(parse_decimal_digits("", "05"), 5);
  EXPECT_EQ(parse_decimal_digits("7", ""), 700);
  EXPECT_EQ(parse_decimal_digits("", ""), std::nullopt);
  EXPECT_EQ(parse_decimal_digits("1a", ""), std::nullopt);
}

TEST(BankValues, an_iban_loses_its_white_space_and_nothing_else) {
  EXPECT_EQ(normalize_iban("de89 3704 0044 0532 0130 00"), "DE89370400440532013000");
  EXPECT_EQ(normalize_iban("DE89\xC2\xA0"
                           "3704\t0044\xE2\x80\xAF"
                           "0532\n013000"),
            "DE89370400440532013000");
  // With hyphens or points the text has 27 characters, inside the allowed length, so it is the
  // character check that refuses it.
  EXPECT_EQ(normalize_iban("DE89-3704-0044-0532-0130-00"), std::nullopt);
  EXPECT_EQ(normalize_iban("DE89.3704.0044.0532.0130.00"), std::nullopt);
  // Only the last digit differs from the valid number, which breaks the mod 97 check; the next
  // text fails on its 12 characters.
  EXPECT_EQ(normalize_iban("DE89370400440532013001"), std::nullopt);
  EXPECT_EQ(normalize_iban("DE8937040044"), std::nullopt);
  EXPECT_EQ(normalize_iban(""), std::nullopt);
}

}  // namespace
}  // namespace moraven::tax
