#include "xml/limits.hpp"

#include <gtest/gtest.h>

#include <string>

namespace moraven::xml {
namespace {

std::string nested(std::size_t depth, std::string_view open = "<e>", std::string_view inner = "") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += "</e>";
  return text;
}

// A root with `children` empty elements: 1 + children element nodes.
std::string flat(std::size_t children) {
  std::string text = "<r>";
  for (std::size_t i = 0; i < children; ++i) text += "<b/>";
  return text + "</r>";
}

std::optional<XmlReadFailure> read_failure(std::string_view text, XmlReadOptions options = {}) {
  auto document = parse_limited_xml(text, options);
  if (document) return std::nullopt;
  return document.error().kind;
}

std::optional<XmlLimitError> limit_failure(std::string_view bytes, std::uint64_t max_bytes = 1u << 20,
                                           std::uint32_t max_nodes = 200000) {
  auto document = parse_xml_with_limits(bytes, max_bytes, max_nodes);
  if (document) return std::nullopt;
  return document.error();
}

TEST(XmlNesting, reads_128_open_elements_and_refuses_the_129th) {
  EXPECT_EQ(read_failure(nested(128)), std::nullopt);
  EXPECT_EQ(read_failure(nested(129)), XmlReadFailure::tooDeep);
  EXPECT_EQ(limit_failure(nested(129)), XmlLimitError::TooComplex);
}

TEST(XmlNesting, counts_only_what_really_opens_an_element) {
  struct Case {
    const char* what;
    std::string text;
    bool within;
  };
  std::string side_by_side = nested(128, "<e>", "<b/><b/><b x='1'/>");
  std::string unclosed_tag;
  for (int i = 0; i < 128; ++i) unclosed_tag += "<e>";
  const Case cases[] = {
      {"self-closing elements side by side", side_by_side, true},
      {"a '>' inside a quoted value does not end the tag", nested(129, "<e a=\"/>\">"), false},
      {"the same with single quotes", nested(129, "<e a='x/>'>"), false},
      {"end tags without open elements keep the depth at 0", "</x></x>" + nested(129), false},
      {"a '<' in a comment, CDATA section or instruction is no tag",
       nested(128, "<e>", "<!-- <a> --><![CDATA[<a>]]><?pi <a>?>"), true},
      {"an empty comment is complete", nested(128, "<e>", "<!----><a/>"), true},
      {"a start tag without '>' counts and ends the scan", unclosed_tag + "<e", false},
      {"which alone passes", unclosed_tag, true},
      {"an unclosed comment ends the scan", "<!-- " + nested(200), true},
  };
  for (const Case& c : cases) EXPECT_EQ(nesting_within_limit(c.text), c.within) << c.what;
}

TEST(XmlNesting, leaves_an_unclosed_comment_to_the_reader_which_finds_it_malformed) {
  EXPECT_EQ(read_failure("<a><!-- never closed " + nested(200)), XmlReadFailure::malformed);
}

TEST(XmlReader, refuses_every_document_type_declaration_before_any_entity_is_expanded) {
  const std::string laughs =
      "<!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"
      "<lolz>&lol3;</lolz>";
  for (const std::string& text : {laughs, std::string("<!DOCTYPE a><a/>"),
                                  std::string("<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>")}) {
    auto document = parse_limited_xml(text);
    ASSERT_FALSE(document) << text;
    EXPECT_EQ(document.error().kind, XmlReadFailure::doctype);
    EXPECT_EQ(document.error().message, "document type declarations are not allowed");
    EXPECT_EQ(limit_failure(text), XmlLimitError::DtdRefused);
  }
  // Without a declaration no entity but the predefined five exists.
  EXPECT_EQ(read_failure("<a>&lol;</a>"), XmlReadFailure::malformed);
}

TEST(XmlReader, resolves_the_predefined_entities_and_character_references) {
  auto document = parse_limited_xml("<a t=\"&lt;&#x41;&#66;\">&amp;&#228;&quot;&apos;&gt;</a>");
  ASSERT_TRUE(document) << document.error().message;
  EXPECT_EQ(document->root.attribute("t"), "<AB");
  EXPECT_EQ(document->root.text(), "&\xC3\xA4\"'>");
}

TEST(XmlReader, counts_elements_texts_comments_and_instructions_against_the_node_limit) {
  const std::string five = "<a>x<!--c--><?p d?>y</a>";
  EXPECT_EQ(read_failure(five, {5}), std::nullopt);
  auto refused = parse_limited_xml(five, {4});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, XmlReadFailure::nodeLimit);
  EXPECT_EQ(refused.error().message, "the document has more than 4 nodes");
  EXPECT_EQ(limit_failure(flat(199999)), std::nullopt);
  EXPECT_EQ(limit_failure(flat(200000)), XmlLimitError::TooComplex);
}

TEST(XmlReader, reports_other_errors_as_malformed_with_their_position) {
  auto document = parse_limited_xml("<a>\n<b></a>");
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().kind, XmlReadFailure::malformed);
  EXPECT_EQ(document.error().message, "mismatched tag at line 2, column 6");
  EXPECT_EQ(limit_failure("<a>\n<b></a>"), XmlLimitError::Malformed);
  EXPECT_EQ(limit_failure(""), XmlLimitError::Malformed);
  EXPECT_EQ(read_failure("<a>\xE4</a>"), XmlReadFailure::malformed);
}

TEST(XmlWithLimits, tests_size_encoding_and_namespace_count_in_that_order) {
  const std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>Gr\xFC\xDF"
      "e</a>";
  const std::string comment_of_xmlns = [] {
    std::string text = "<a><!--";
    for (int i = 0; i < 1025; ++i) text += "xmlns";
    return text + "--></a>";
  }();
  struct Case {
    const char* what;
    std::string bytes;
    std::uint64_t max_bytes;
    std::optional<XmlLimitError> failure;
  };
  const Case cases[] = {
      {"exactly the byte limit", "<a>12</a>", 9, std::nullopt},
      {"one byte more", "<a>12</a>", 8, XmlLimitError::TooLarge},
      {"too large before not UTF-8", latin1, 10, XmlLimitError::TooLarge},
      {"Latin-1 umlauts whatever the declaration", latin1, 1000, XmlLimitError::NotUtf8},
      {"not UTF-8 before too many xmlns", comment_of_xmlns + "\xFC", 100000, XmlLimitError::NotUtf8},
      {"1,025 xmlns, even in a comment", comment_of_xmlns, 100000, XmlLimitError::TooComplex},
      {"1,024 xmlns pass", comment_of_xmlns.substr(0, comment_of_xmlns.size() - 8) + "--></a>", 100000,
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(limit_failure(c.bytes, c.max_bytes), c.failure) << c.what;
}

TEST(XmlWithLimits, drops_any_number_of_leading_byte_order_marks) {
  auto document = parse_xml_with_limits("\xEF\xBB\xBF\xEF\xBB\xBF<a>x</a>", 100, 10);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->root.localName, "a");
  EXPECT_EQ(document->root.text(), "x");
}

TEST(XmlWithLimits, reads_utf8_text_as_utf8_whatever_its_declaration_claims) {
  auto document =
      parse_xml_with_limits("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA4</a>", 100, 10);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->root.text(), "\xC3\xA4");
}

}  // namespace
}  // namespace moraven::xml
