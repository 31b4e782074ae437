#include "xml/document.hpp"

#include <gtest/gtest.h>

#include "xml/limits.hpp"

namespace moraven::xml {
namespace {

constexpr std::string_view kInvoice =
    "<?xml version=\"1.0\"?>\n"
    "<rsm:Invoice xmlns:rsm=\"urn:rsm\" xmlns=\"urn:ram\" xmlns:x=\"urn:x\">\n"
    "  <!-- seller first -->\n"
    "  <Seller id=\"7\" x:role=\"main\"><Name>ACME <![CDATA[& Co]]> GmbH</Name></Seller>\n"
    "  <rsm:Line><Name>Pens</Name></rsm:Line>\n"
    "  <Empty/>\n"
    "</rsm:Invoice>";

TEST(XmlDocument, gives_every_element_and_attribute_its_namespace_and_local_name) {
  auto document = parse_limited_xml(kInvoice);
  ASSERT_TRUE(document) << document.error().message;
  const XmlElement& root = document->root;
  EXPECT_EQ(root.namespaceUri, "urn:rsm");
  EXPECT_EQ(root.localName, "Invoice");
  EXPECT_TRUE(root.attributes.empty());  // namespace declarations are no attributes

  const XmlElement* seller = root.first_child("Seller");
  ASSERT_NE(seller, nullptr);
  EXPECT_EQ(seller->namespaceUri, "urn:ram");
  ASSERT_EQ(seller->attributes.size(), 2u);
  EXPECT_EQ(seller->attributes[1].namespaceUri, "urn:x");
  EXPECT_EQ(seller->attributes[1].localName, "role");
  EXPECT_EQ(seller->attribute("id"), "7");
  EXPECT_EQ(seller->attribute("role"), std::nullopt);  // only attributes without namespace
}

TEST(XmlDocument, keeps_texts_in_order_and_joins_character_data_with_cdata) {
  auto document = parse_limited_xml(kInvoice);
  ASSERT_TRUE(document);
  const XmlElement& root = document->root;
  EXPECT_EQ(root.first_child("Seller")->first_child("Name")->text(), "ACME & Co GmbH");
  // The white space between elements stays as texts; the comment is gone.
  ASSERT_EQ(root.children.size(), 8u);
  EXPECT_EQ(*root.children[0].text(), "\n  ");
  EXPECT_EQ(*root.children[1].text(), "\n  ");
  EXPECT_EQ(root.text(), "\n  ");
  EXPECT_EQ(root.first_child("Empty")->text(), std::nullopt);
}

TEST(XmlDocument, walks_all_elements_in_document_order) {
  auto document = parse_limited_xml(kInvoice);
  ASSERT_TRUE(document);
  std::vector<std::string> names;
  for (const XmlElement* element : elements_in_order(document->root)) names.push_back(element->localName);
  EXPECT_EQ(names, (std::vector<std::string>{"Invoice", "Seller", "Name", "Line", "Name", "Empty"}));
  std::vector<std::string> children;
  for (const XmlElement* element : document->root.child_elements()) children.push_back(element->localName);
  EXPECT_EQ(children, (std::vector<std::string>{"Seller", "Line", "Empty"}));
}

}  // namespace
}  // namespace moraven::xml
