/*
 * Runs the service and partner checks over tables of small changes to a valid record. Each row
 * starts from a fresh record of the test support, applies one change and compares the outcome, so
 * a row can fail only through its own change. The partner table also compares the message, which
 * shows the order in which the checks run.
 */
#include "master_data/checks.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "i18n/translate.hpp"
#include "master_data/test_support.hpp"
#include "tax/bank_values.hpp"

namespace moraven::master_data {
namespace {

records::ReadingTemplate vendor_at(records::ReadingSpot spot) {
  records::ReadingTemplate t;
  t.vendor = spot;
  return t;
}

// The size is that of the decoded image, which is what the check limits. It must be at least 4, or
// resize would cut into the signature.
std::string png_logo(std::size_t size) {
  std::string bytes = "\x89PNG";
  bytes.resize(size, 'x');
  return "data:image/png;base64," + encode_base64(bytes);
}

TEST(MasterChecks, services_pass_only_within_their_limits) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(records::Service&);
    bool ok;
  };
  // The length limit counts the text as given: 299 letters with two outer spaces make 301
  // characters and fail, though the trimmed text would fit. Negative zero passes because -0.0 >= 0
  // holds.
  const Case cases[] = {
      {"300 characters", [](records::Service& s) { s.description = std::string(300, 'a'); }, true},
      {"301 characters", [](records::Service& s) { s.description = std::string(301, 'a'); }, false},
      {"blank", [](records::Service& s) { s.description = "   "; }, false},
      {"299 and two spaces", [](records::Service& s) { s.description = " " + std::string(299, 'a') + " "; },
       false},
      {"price 0", [](records::Service& s) { s.unitPrice = 0; }, true},
      {"negative price", [](records::Service& s) { s.unitPrice = -1; }, false},
      {"negative zero", [](records::Service& s) { s.unitPrice = -0.0; }, true},
      {"infinite price", [](records::Service& s) { s.unitPrice = INFINITY; }, false},
      {"rate 100", [](records::Service& s) { s.vatRate = 100; }, true},
      {"rate 100.5", [](records::Service& s) { s.vatRate = 100.5; }, false},
      {"discount 100", [](records::Service& s) { s.discountPercent = 100; }, true},
      {"merged into no uuid", [](records::Service& s) { s.mergedInto = "x"; }, false},
      {"id in braces", [](records::Service& s) { s.id = "{7FAACAB7-DB2D-58D0-AE8E-8632A36F2C16}"; }, true},
  };
  for (const auto& c : cases) {
    auto s = test::service("Beratung");
    c.change(s);
    auto checked = check_service_data(s);
    EXPECT_EQ(checked.has_value(), c.ok) << c.what;
    if (!checked) {
      EXPECT_EQ(checked.error(), i18n::translate("core-receipts.serviceDataInvalid"));
    }
  }
}

TEST(MasterChecks, partners_fail_with_the_message_of_their_first_fault) {
  const std::string invalid = i18n::translate("core-receipts.partnerDataInvalid");
  const std::string iban = i18n::translate("core-receipts.partnerIbanInvalid");
  const std::string logo = i18n::translate("core-receipts.partnerLogoInvalid");
  struct Case {
    const char* what;
    void (*change)(records::Customer&);
    // Three messages are possible, so the expected text is kept instead of a bool.
    std::string expected;  // empty: passes
  };
  const Case cases[] = {
      {"punctuation only", [](records::Customer& p) { p.name = "&.-"; }, invalid},
      {"long name before bad iban",
       [](records::Customer& p) {
         // Both values are bad; the overlong name must win because the IBAN is looked at only
         // after the general limits hold.
         p.name = std::string(201, 'a');
         p.iban = "DE00";
       },
       invalid},
      {"iban of spaces", [](records::Customer& p) { p.iban = "   "; }, ""},
      {"iban failing mod 97", [](records::Customer& p) { p.iban = "DE89370400440532013001"; }, iban},
      {"iban with spaces", [](records::Customer& p) { p.iban = "de89 3704 0044 0532 0130 00"; }, ""},
      {"spot on page 0",
       [](records::Customer& p) {
         // The fractions are fine here, so page 0 alone causes the refusal.
         p.reading = vendor_at(records::ReadingSpot{"", 0, 0, 0, 0.1, 0.1});
       },
       invalid},
      {"spot past the edge",
       [](records::Customer& p) {
         // 0.5 + 0.6 = 1.1 runs over the right edge, though each number is within 0 to 1.
         p.reading = vendor_at(records::ReadingSpot{"", 1, 0.5, 0, 0.6, 0.1});
       },
       invalid},
      {"spot within the tolerance",
       [](records::Customer& p) {
         // The sum is 1.0000005, just under the allowed 1.000001.
         p.reading = vendor_at(records::ReadingSpot{"", 1, 0.5, 0, 0.5000005, 0.1});
       },
       ""},
      {"png of 32768 bytes", [](records::Customer& p) { p.logo = png_logo(32768); }, ""},
      {"png of 32769 bytes", [](records::Customer& p) { p.logo = png_logo(32769); }, logo},
      {"gif", [](records::Customer& p) { p.logo = "data:image/png;base64," + encode_base64("GIF89a"); },
       logo},
      {"jpeg type",
       [](records::Customer& p) { p.logo = "data:image/jpeg;base64," + encode_base64("\x89PNG"); }, logo},
  };
  for (const auto& c : cases) {
    auto p = test::partner("ACME");
    c.change(p);
    auto checked = check_partner_data(p);
    if (c.expected.empty()) {
      EXPECT_TRUE(checked) << c.what << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.what;
      EXPECT_EQ(checked.error(), c.expected) << c.what;
    }
  }
}

// The check only asks whether a form exists; this pins the form itself. An empty IBAN has none,
// which is why the partner check must skip blank text before asking.
TEST(MasterChecks, ibans_get_their_one_form) {
  EXPECT_EQ(tax::normalize_iban("de89 3704 0044 0532 0130 00"), "DE89370400440532013000");
  EXPECT_EQ(tax::normalize_iban(""), std::nullopt);
  EXPECT_EQ(tax::normalize_iban("DE89370400440532013001"), std::nullopt);
}

}  // namespace
}  // namespace moraven::master_data
