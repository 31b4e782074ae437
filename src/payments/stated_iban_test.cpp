/*
 * Feeds small CII and UBL invoices to the IBAN search and checks which single IBAN comes back, or
 * that none does.
 */
#include "payments/stated_iban.hpp"

#include <gtest/gtest.h>

namespace moraven::payments {
namespace {

// Spaced on purpose: the invoices below state the same IBAN without spaces, so leaving it out
// works only if both are normalised.
constexpr std::string_view kOwn = "DE89 3704 0044 0532 0130 00";

// Builds an invoice with two payee accounts, so that each case only has to choose the pair of
// IBANs.
std::string cii(std::string_view first, std::string_view second) {
  return std::string(R"(<rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100" )"
                     R"(xmlns:ram="urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100">)"
                     "<ram:PayeePartyCreditorFinancialAccount><ram:IBANID>") +
         std::string(first) +
         "</ram:IBANID></ram:PayeePartyCreditorFinancialAccount><ram:PayeePartyCreditorFinancialAccount><ram:IBANID>" +
         std::string(second) + "</ram:IBANID></ram:PayeePartyCreditorFinancialAccount></rsm:CrossIndustryInvoice>";
}

TEST(StatedIban, the_one_other_iban_is_offered_and_the_own_one_does_not_count) {
  EXPECT_EQ(single_iban_in_xml(cii("DE89370400440532013000", "de02 1203 0000 0000 2020 51"), kOwn),
            "DE02120300000000202051");
  EXPECT_EQ(single_iban_in_xml(cii("DE02120300000000202051", "DE02120300000000202051"), kOwn),
            "DE02120300000000202051");
  // Two different foreign IBANs leave no single answer, so none is offered.
  EXPECT_FALSE(single_iban_in_xml(cii("DE02120300000000202051", "GB82WEST12345698765432"), kOwn).has_value());
  // The second value differs from the own IBAN in its last digit alone, so its check digits no
  // longer fit and it does not count as another IBAN.
  EXPECT_FALSE(single_iban_in_xml(cii("DE89370400440532013000", "DE89370400440532013001"), kOwn).has_value());
  EXPECT_FALSE(single_iban_in_xml("no xml at all", kOwn).has_value());
}

TEST(StatedIban, a_ubl_payee_account_id_is_read) {
  // The invoice number RE-1 is also an element named ID, but stands outside the financial account.
  const std::string ubl =
      R"(<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2" )"
      R"(xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2" )"
      R"(xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">)"
      R"(<cbc:ID>RE-1</cbc:ID><cac:PaymentMeans><cac:PayeeFinancialAccount><cbc:ID>GB82WEST12345698765432</cbc:ID>)"
      R"(</cac:PayeeFinancialAccount></cac:PaymentMeans></Invoice>)";
  EXPECT_EQ(single_iban_in_xml(ubl, ""), "GB82WEST12345698765432");
}

}  // namespace
}  // namespace moraven::payments
