/*
 * Tests the rules for signatures, feeds, addresses and archives without a server, by signing texts
 * and archives in memory with real key pairs. The helpers build a feed that is valid by default
 * and verify it against a fixed address, target and program version 2.0.0. Each case then changes
 * one thing, and comparing the exact error text shows which check refused it.
 */
#include "updates/feed.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "updates/signature.hpp"
#include "updates/update_fixture.hpp"

namespace moraven::updates {
namespace {

using test::Signer;

const Signer& signer() {
  // Made at the first use and kept for the whole run, so a signature made anywhere in this file
  // can be verified against the same key.
  static Signer s;
  return s;
}
const Signer& stranger() {
  static Signer s;
  return s;
}

Address feed_address() {
  return *check_update_address("https://updates.example.test/updates/linux/latest.json");
}

// `platforms_extra` lands behind the Linux entry inside the same object, so it must begin with a
// comma. The package signature "sig" is a mere placeholder: verifying a feed copies it into the
// release without testing it.
std::string feed_text(std::string_view version, std::string_view platforms_extra = "",
                      std::string_view url = "https://updates.example.test/files/moraven.tar") {
  return fmt::format(
      R"({{"version":"{}","notes":"Neu","platforms":{{"linux-x86_64":{{"url":"{}","signature":"sig"}}{}}}}})",
      version, url, platforms_extra);
}

Result<std::optional<VerifiedRelease>> verify(const std::string& feed, const std::string& signature,
                                              std::optional<Version> floor = std::nullopt,
                                              std::string_view program = "2.0.0") {
  return verify_update_feed(feed, signature, signer().public_key(), feed_address(), "linux-x86_64",
                            *parse_version(program), floor);
}

TEST(UpdateSignatures, only_a_prehashed_signature_of_the_same_key_over_the_same_bytes_holds) {
  ASSERT_TRUE(signer().ok() && stranger().ok()) << "minisign could not make a key pair";
  const std::string bytes = "the signed bytes";
  const std::string good = signer().sign(bytes);
  EXPECT_TRUE(verify_detached_signature(bytes, good, signer().public_key()));
  // White space around the signature text is tolerated, but the signed bytes are exact: the next
  // check adds a single line end to them and fails.
  EXPECT_TRUE(verify_detached_signature(bytes, "\n " + good + "\r\n", signer().public_key()));
  EXPECT_FALSE(verify_detached_signature(bytes + "\n", good, signer().public_key()));
  EXPECT_FALSE(verify_detached_signature("The signed bytes", good, signer().public_key()));
  EXPECT_FALSE(verify_detached_signature(bytes, good, stranger().public_key()));
  EXPECT_FALSE(verify_detached_signature(bytes, stranger().sign(bytes), signer().public_key()));
  // The key and the bytes are right here; only the kind of signature differs, as it is made over
  // the raw bytes and not over their hash.
  EXPECT_FALSE(
      verify_detached_signature(bytes, signer().sign(bytes, /*legacy=*/true), signer().public_key()));
  EXPECT_FALSE(verify_detached_signature(bytes, "not base64!", signer().public_key()));
  EXPECT_FALSE(verify_detached_signature(bytes, good, "garbage"));
  // A changed trusted comment breaks the global signature.
  auto text = *decode_base64(good);
  auto at = text.find("release");
  ASSERT_NE(at, std::string::npos);
  // Both words have seven letters, so everything else in the decoded text keeps its place and only
  // the comment differs. The assertion before it matters because replace() throws for a position
  // of npos.
  text.replace(at, 7, "Release");
  EXPECT_FALSE(verify_detached_signature(bytes, test::base64(text), signer().public_key()));
}

TEST(UpdateFeed, a_signed_feed_is_read_only_after_its_signature_holds) {
  struct Case {
    std::string name;
    std::string feed;
    std::string signature;
    std::string error;  // empty: accepted
  };
  const std::string good = feed_text("2.1.0");
  const std::string unsigned_text = i18n::translate("core-storage.feedUnsigned");
  // An empty signature asks the loop to sign the feed properly, which proves that the last three
  // refusals come from the content. The feed's form is strict, so an unknown member such as
  // pub_date is enough to refuse it, and a leading "v" makes the version invalid.
  std::vector<Case> cases = {
      {"the signed feed", good, signer().sign(good), ""},
      {"one byte more", good + "\n", signer().sign(good), unsigned_text},
      {"another key", good, stranger().sign(good), unsigned_text},
      {"over the raw file", good, signer().sign(good, true), unsigned_text},
      {"not UTF-8", good, "\xff\xfe", unsigned_text},
      {"not Base64", good, "@@@@", unsigned_text},
      {"an extra member", R"({"version":"2.1.0","pub_date":"x","platforms":{}})", "",
       i18n::translate("core-storage.feedFormatUnknown")},
      {"not a version", feed_text("v2.1.0"), "", i18n::translate("core-storage.feedVersionInvalid")},
      {"another target only",
       R"({"version":"2.1.0","platforms":{"windows-x86_64":{"url":"https://updates.example.test/a","signature":"s"}}})",
       "",
       i18n::translate("core-storage.feedWithoutPlatform",
                       {{"version", "2.1.0"}, {"target", "linux-x86_64"}})},
  };
  for (auto& c : cases) {
    if (c.signature.empty()) c.signature = signer().sign(c.feed);
    auto result = verify(c.feed, c.signature);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      ASSERT_TRUE(result->has_value()) << c.name;
      EXPECT_EQ(normal_form((*result)->version), "2.1.0");
      EXPECT_EQ((*result)->notes, "Neu");
      EXPECT_EQ((*result)->package.text, "https://updates.example.test/files/moraven.tar");
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
  }
}

TEST(UpdateFeed, versions_not_newer_than_the_program_offer_nothing_and_the_floor_refuses_older_ones) {
  // Signs whatever feed it is given, so that only the version rules can decide the outcome.
  auto check = [](std::string feed, std::optional<Version> floor = std::nullopt) {
    return verify(feed, signer().sign(feed), floor);
  };
  // Equal, older, and a pre-release of the running version, which ranks below 2.0.0. All three are
  // successes without a release, not errors.
  for (const char* version : {"2.0.0", "1.9.0", "2.0.0-beta.1"}) {
    auto result = check(feed_text(version));
    ASSERT_TRUE(result) << version;
    EXPECT_FALSE(result->has_value()) << version;
  }
  // An older version without an entry for this target is no update either: the version rule comes first.
  auto older = check(R"({"version":"1.0.0","platforms":{}})");
  ASSERT_TRUE(older);
  EXPECT_FALSE(older->has_value());
  // A pre-release of the next version ranks above 2.0.0 and is therefore offered.
  EXPECT_TRUE(check(feed_text("2.0.1-beta.1"))->has_value());

  // 2.1.0 is newer than the program, so the floor alone refuses it; a feed exactly at the floor is
  // accepted below.
  auto below = check(feed_text("2.1.0"), parse_version("2.2.0"));
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error(),
            i18n::translate("core-storage.feedBelowFloor", {{"version", "2.1.0"}, {"floor", "2.2.0"}}));
  EXPECT_TRUE(check(feed_text("2.2.0"), parse_version("2.2.0")));
}

TEST(UpdateFeed, a_package_must_come_from_the_update_server_itself) {
  struct Case {
    const char* url;
    bool accepted;
  } cases[] = {
      {"https://updates.example.test/any/path.tar?x=1", true},
      {"https://updates.example.test:443/a.tar", true},
      {"https://other.example.test/a.tar", false},
      {"https://updates.example.test:8443/a.tar", false},
      {"http://updates.example.test/a.tar", false},
      {"https://user@updates.example.test/a.tar", false},
      {"https://updates.example.test/a.tar#part", false},
      {"not an address", false},
  };
  // Each address is tried twice, directly and inside a correctly signed feed, so a valid signature
  // is shown not to excuse a package from elsewhere.
  for (const auto& c : cases) {
    EXPECT_EQ(check_download_address(c.url, feed_address()).has_value(), c.accepted) << c.url;
    std::string feed = feed_text("2.1.0", "", c.url);
    auto result = verify(feed, signer().sign(feed));
    if (c.accepted) {
      EXPECT_TRUE(result) << c.url;
    } else {
      ASSERT_FALSE(result) << c.url;
      EXPECT_EQ(result.error(), i18n::translate("core-storage.feedAddressInvalid"));
    }
  }
}

TEST(UpdateAddresses, only_plain_https_addresses_are_update_addresses) {
  EXPECT_EQ(check_update_address("").error(), i18n::translate("core-storage.updatesNotConfigured"));
  for (const char* insecure : {"http://updates.example.test/latest.json",
                               "https://a:b@updates.example.test/x", "https://updates.example.test/x#y"})
    EXPECT_EQ(check_update_address(insecure).error(), i18n::translate("core-storage.updateAddressInsecure"))
        << insecure;
  // The suffix belongs to the path and so goes before the query, while the written port is kept.
  EXPECT_EQ(
      signature_address(*check_update_address("https://u.example.test:8443/updates/linux/latest.json?c=1")),
      "https://u.example.test:8443/updates/linux/latest.json.sig?c=1");
}

TEST(UpdateArchive, the_installer_must_match_its_signature_and_carry_the_announced_version) {
  // Signs the very archive it is given, so the signature step passes and the version step is what
  // the cases below reach.
  auto release_for = [](const std::string& archive) {
    return VerifiedRelease{*parse_address("https://updates.example.test/a.tar"),
                           signer().sign(archive),
                           {},
                           *parse_version("2.1.0")};
  };
  const std::string good = test::tar({{"moraven/bin/moraven", "ELF"}, {"moraven/VERSION", "2.1.0\n"}});
  auto release = release_for(good);
  EXPECT_TRUE(verify_update_archive(good, release, signer().public_key()));

  std::string tampered = good;
  // The first member has a 512-byte header and three bytes of content, so byte 600 is mere
  // padding. Reading the version would not notice the change; the signature does, because it
  // covers the whole archive.
  tampered[600] ^= 1;
  EXPECT_EQ(verify_update_archive(tampered, release, signer().public_key()).error(),
            i18n::translate("core-storage.archiveSignatureMismatch"));

  // No VERSION at all; a text that is no version; two files, where the first with 2.0.9 wins
  // although the second would match; and one that lies two folders deep and is not considered.
  struct Case {
    std::string archive;
    std::string error;
  } cases[] = {
      {test::tar({{"moraven/bin/moraven", "ELF"}}), i18n::translate("core-storage.archiveVersionUnreadable")},
      {test::tar({{"moraven/VERSION", "2.1.0.0"}}),
       i18n::translate("core-storage.archiveVersionMismatch",
                       {{"bundled", "2.1.0.0"}, {"version", "2.1.0"}})},
      {test::tar({{"moraven/VERSION", "2.0.9"}, {"VERSION", "2.1.0"}}),
       i18n::translate("core-storage.archiveVersionMismatch", {{"bundled", "2.0.9"}, {"version", "2.1.0"}})},
      {test::tar({{"a/b/VERSION", "2.1.0"}}), i18n::translate("core-storage.archiveVersionUnreadable")},
  };
  for (const auto& c : cases) {
    auto result = verify_update_archive(c.archive, release_for(c.archive), signer().public_key());
    // Stops the test if an archive was accepted, since there would be no error to read on the next
    // line.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

}  // namespace
}  // namespace moraven::updates
