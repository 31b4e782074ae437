/*
 * Pins down the version rules and the reading of the updater's public key from a configuration
 * text. The version tests run parse_version, compare, normal_form and compare_versions over tables
 * of texts, including ones that must be refused. The configuration tests check the embedded text
 * first and then small JSON texts in which the key is present, missing or of another type.
 */
#include "updates/version.hpp"

#include <gtest/gtest.h>

#include "updates/config.hpp"

namespace moraven::updates {
namespace {

TEST(Versions, order_by_numbers_then_pre_release_then_build_metadata) {
  const char* ascending[] = {"1.9.9",         "2.0.0-alpha",   "2.0.0-alpha.1", "2.0.0-alpha.beta",
                             "2.0.0-beta.2",  "2.0.0-beta.11", "2.0.0-rc.1",    "2.0.0",
                             "2.0.0+build.1", "2.0.1",         "2.1.1-beta.1",  "10.0.0"};
  // Neighbours are compared in both directions, so a compare that returned the same sign for
  // swapped arguments would fail.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_version(ascending[i]), b = parse_version(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(compare(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare(*b, *a), 0);
    EXPECT_EQ(compare(*a, *a), 0);
  }
}

TEST(Versions, texts_that_are_not_semantic_versions_do_not_read) {
  // "+2.0.0" fails on its numbers: the plus at the start leaves an empty head, which splits into
  // one part instead of three.
  for (const char* text : {"", "v2.0.0", "2.0", "2.0.0.0", " 2.0.0", "2.0.0 ", "02.0.0", "2.0.0-", "2.0.0-01",
                           "2.0.0+", "2.0.0-a..b", "+2.0.0"})
    EXPECT_FALSE(parse_version(text)) << text;
  EXPECT_EQ(normal_form(*parse_version("2.1.0-beta.1+exp.sha")), "2.1.0-beta.1+exp.sha");
}

TEST(Versions, the_store_rule_compares_three_plain_numbers) {
  struct Case {
    const char* candidate;
    // "2.1.0-beta" is a semantic version but not newer here, because its third part "0-beta" is
    // not all digits.
    bool newer;
  } cases[] = {{"2.0.1", true},  {"10.0.0", true}, {"+2.1.0", true},   {"2.0.0", false},
               {"1.9.9", false}, {"2.1", false},   {"2.1.0.1", false}, {"2.1.0-beta", false}};
  for (const auto& c : cases) EXPECT_EQ(compare_versions("2.0.0", c.candidate), c.newer) << c.candidate;
  EXPECT_FALSE(compare_versions("2.0", "3.0.0"));
}

TEST(UpdateConfiguration, the_embedded_text_carries_the_signing_key) {
  auto key = read_updater_public_key(embedded_update_configuration());
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 152u);
  // Equal addresses show that the calls return a reference to one and the same object.
  EXPECT_EQ(&updater_public_key(), &updater_public_key());
  EXPECT_EQ(updater_public_key(), key);
}

TEST(UpdateConfiguration, anything_but_a_text_under_plugins_updater_pubkey_is_no_key) {
  // An empty text still counts as a key, which keeps it apart from a missing one. Names are
  // case-sensitive, and text after the closing brace makes the whole configuration unreadable.
  struct Case {
    const char* text;
    std::optional<std::string> key;
  } cases[] = {
      {R"({"plugins":{"updater":{"pubkey":"abc"}}})", "abc"},
      {R"({"plugins":{"updater":{"pubkey":""}}})", ""},
      {R"({"build":{}})", std::nullopt},
      {R"({"plugins":[]})", std::nullopt},
      {R"({"plugins":{"updater":"x"}})", std::nullopt},
      {R"({"plugins":{"updater":{"pubkey":null}}})", std::nullopt},
      {R"({"plugins":{"updater":{"pubkey":true}}})", std::nullopt},
      {R"({"plugins":{"updater":{"pubkey":1}}})", std::nullopt},
      {R"({"plugins":{"updater":{"pubkey":["a"]}}})", std::nullopt},
      {R"({"plugins":{"updater":{"pubkey":{}}}})", std::nullopt},
      {R"({"Plugins":{"updater":{"pubkey":"abc"}}})", std::nullopt},
      {R"({"plugins":{"updater":{"pubkey":"abc"}}} x)", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_updater_public_key(c.text), c.key) << c.text;
}

}  // namespace
}  // namespace moraven::updates
