/*
 * Checks how the country class and VAT id of a partner reach a settled receipt. The cases read the
 * recipient out of invoice data, resolve partner records through their merge links into a lookup
 * map, and mark receipts from both sources. The marking test builds its map by hand, so it does
 * not depend on the merge logic.
 */
#include "tax/partner_vat.hpp"

#include <gtest/gtest.h>

#include "tax/test_support.hpp"

namespace moraven::tax {
namespace {

using records::Receipt;
using testing::json;
using testing::receipt_of;
using testing::settled;

records::Customer partner(std::string id, std::string country, std::string vat_id,
                          std::optional<std::string> merged_into = std::nullopt) {
  records::Customer customer;
  customer.id = std::move(id);
  customer.country = std::move(country);
  customer.vatId = std::move(vat_id);
  customer.mergedInto = std::move(merged_into);
  return customer;
}

TEST(InvoiceRecipientTaxIds, read_the_recipient_of_an_issued_document) {
  Receipt issued = receipt_of("income", 100);
  EXPECT_EQ(invoice_recipient_tax_ids(issued), std::nullopt);
  EXPECT_EQ(partner_vat_country_class(issued), (CountryTaxClass{CountryClass::no_recipient, false}));
  issued.invoiceData = json(R"({"recipient":{"country":"Österreich","vatId":"U12345678"}})");
  EXPECT_EQ(invoice_recipient_tax_ids(issued),
            (std::pair<std::string, std::string>("Österreich", "U12345678")));
  EXPECT_EQ(partner_vat_country_class(issued), (CountryTaxClass{CountryClass::eu_member, true}));
  // A recipient given as plain text still counts as named, so the result is two empty texts and
  // not nullopt as above.
  issued.invoiceData = json(R"({"recipient":"Someone"})");
  EXPECT_EQ(invoice_recipient_tax_ids(issued), (std::pair<std::string, std::string>("", "")));
}

TEST(PartnerLookupMaps, follow_merged_partners_to_the_one_that_remains) {
  // "old" takes id and class from "new", not from its own country. "gone" points to an id that is
  // not in the list and keeps its own country. The two loop records point at each other, so the
  // walk has to end by itself; both have the same country, so the result does not depend on where
  // it ends.
  std::vector<records::Customer> partners = {
      partner("old", "Deutschland", "", "new"), partner("new", "Frankreich", "FR12345678901"),
      partner("gone", "Schweiz", "", "missing"), partner("loop-a", "Polen", "", "loop-b"),
      partner("loop-b", "Polen", "", "loop-a")};
  std::map<std::string, PartnerTaxIds> map = partner_lookup_maps(partners);
  EXPECT_EQ(map.at("old"), (PartnerTaxIds{"FR12345678901", {CountryClass::eu_member, true}}));
  EXPECT_EQ(map.at("gone").taxClass.countryClass, CountryClass::third_country);
  EXPECT_EQ(map.at("loop-a").taxClass.countryClass, CountryClass::eu_member);
}

TEST(MarkPartnerVatIds, prefer_the_recipient_then_the_partner_then_unknown) {
  std::map<std::string, PartnerTaxIds> map = {{"p", {"ATU1", {CountryClass::eu_member, true}}}};
  Receipt by_partner = receipt_of("expense", 10, "a");
  by_partner.partnerId = "p";
  Receipt by_recipient = receipt_of("income", 10, "b");
  // Same partner as the first receipt, so DE123 in place of ATU1 shows that the recipient wins.
  by_recipient.partnerId = "p";
  by_recipient.invoiceData = json(R"({"recipient":{"country":"Deutschland","vatId":"de 123"}})");
  Receipt unknown = receipt_of("expense", 10, "c");
  unknown.partnerId = "q";
  std::vector<SettledReceipt> receipts = {settled(by_partner), settled(by_recipient), settled(unknown)};
  mark_partner_vat_ids(receipts, map);
  EXPECT_EQ(receipts[0].partnerVatId, "ATU1");
  EXPECT_EQ(receipts[0].countryClass, CountryClass::eu_member);
  EXPECT_TRUE(receipts[0].countryFlag);
  EXPECT_EQ(receipts[1].partnerVatId, "DE123");
  EXPECT_EQ(receipts[1].countryClass, CountryClass::germany);
  // "q" is not in the map, which gives unknown and not no_recipient.
  EXPECT_EQ(receipts[2].countryClass, CountryClass::unknown);
  EXPECT_EQ(receipts[2].partnerVatId, "");
}

}  // namespace
}  // namespace moraven::tax
