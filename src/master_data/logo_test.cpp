/*
 * Checks the logo lookup in two layers. The plain tests feed texts, tags and addresses straight to
 * the pure functions. The fixture tests run fetch_partner_logo against a local HTTPS stub and
 * compare the paths it was asked for, so they pin the order and number of requests as well as the
 * result.
 */
#include "master_data/logo.hpp"

#include <gtest/gtest.h>

#include "master_data/checks.hpp"
#include "master_data/https_stub.hpp"
#include "master_data/network.hpp"

namespace moraven::master_data {
namespace {

TEST(PartnerLogo, the_domain_comes_from_the_website_else_from_a_business_mail_address) {
  struct Case {
    std::string_view website, email;
    std::optional<std::string> domain;
  };
  for (const auto& c :
       {Case{"", "", std::nullopt}, Case{"acme.de", "x@other.de", "acme.de"},
        Case{"http://Shop.Acme.DE/x", "", "shop.acme.de"}, Case{"intranet", "x@acme.de", std::nullopt},
        Case{"https://10.0.0.1", "", std::nullopt}, Case{"", "Info@ACME.de", "acme.de"},
        Case{"", "a@b@acme.de", "acme.de"}, Case{"", "me@gmail.com", std::nullopt},
        Case{"", "me@mail.gmx.de", std::nullopt}, Case{"gmx.de", "", "gmx.de"},
        Case{"", "no address", std::nullopt}}) {
    EXPECT_EQ(logo_domain(c.website, c.email), c.domain) << c.website << " " << c.email;
  }
  EXPECT_TRUE(url_within_domain("https://cdn.acme.de/a.png", "www.acme.de"));
  // The host ends in the same letters, but no dot comes before them.
  EXPECT_FALSE(url_within_domain("https://evilacme.de/a.png", "acme.de"));
}

TEST(PartnerLogo, icon_links_are_ordered_apple_touch_first_then_by_size) {
  // Four links survive, ranked 180 for the apple-touch icon without a size, then 192, 16 and 0.
  // The others drop out for their SVG type, .SVG path, http scheme, foreign domain or rel.
  const std::string page = R"(<html><head>
    <link rel="icon" sizes="16x16" href="/i16.png">
    <LINK REL='icon' sizes="192x192 any" href='/i192.png?a=1&amp;b=2'>
    <link rel="apple-touch-icon" href="/apple.png">
    <link rel="icon" type="image/svg+xml" href="/vector">
    <link rel="icon" href="/LOGO.SVG">
    <link rel="icon" href="http://acme.de/plain.png">
    <link rel="icon" href="https://other.de/x.png">
    <link rel="shortcut icon" href="//cdn.acme.de/fav.ico">
    <link rel="stylesheet" href="/style.css">)";
  EXPECT_EQ(icon_candidates(page, "https://acme.de/", "acme.de"),
            (std::vector<std::string>{"https://acme.de/apple.png", "https://acme.de/i192.png?a=1&b=2",
                                      "https://acme.de/i16.png", "https://cdn.acme.de/fav.ico"}));
}

TEST(PartnerLogo, images_are_recognised_by_their_first_bytes_and_addresses_by_their_range) {
  EXPECT_EQ(image_type("GIF89a..."), "image/gif");
  EXPECT_EQ(image_type("\x89PNG\r\n"), "image/png");
  EXPECT_EQ(image_type("RIFF1234WEBPVP8"), "image/webp");
  // Built with a length, since the bytes begin with a NUL.
  EXPECT_EQ(image_type(std::string("\x00\x00\x01\x00", 4)), "image/x-icon");
  EXPECT_EQ(image_type("<html>"), std::nullopt);
  for (std::string_view blocked : {"127.0.0.1", "10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.1.1",
                                   "169.254.169.254", "0.0.0.0", "100.64.0.1", "::1", "::", "fe80::1",
                                   "fd00::1", "::ffff:127.0.0.1", "::ffff:192.168.0.1", "not an address"})
    EXPECT_FALSE(is_public_address(blocked)) << blocked;
  for (std::string_view open : {"8.8.8.8", "172.32.0.1", "2a00:1450:4001:80b::200e", "::ffff:8.8.8.8"})
    EXPECT_TRUE(is_public_address(open)) << open;
}

// Starts the stub and trusts its certificate authority for the length of one test. `server` is a
// member, so it is ready before the constructor body asks for its authority. The destructor
// withdraws the trust again, or it would carry over into later tests.
class PartnerLogoLookup : public ::testing::Test {
 protected:
  PartnerLogoLookup() { trust_test_authority(server.ca()); }
  ~PartnerLogoLookup() override { trust_test_authority(std::nullopt); }
  // Both options are needed: the stub listens on loopback and on a port of its own.
  LogoOptions local() const { return {true, static_cast<std::uint16_t>(server.port())}; }
  test::HttpsStub server{{"acme.localhost", "www.acme.localhost"}};
};

TEST_F(PartnerLogoLookup, the_best_icon_that_is_an_image_becomes_a_data_url) {
  server.answer(
      "/",
      {200,
       R"(<link rel="icon" sizes="16x16" href="/i16.png"><link rel="icon" sizes="192x192" href="/i192.png">
                         <link rel="apple-touch-icon" href="/apple.png">)",
       "text/html; charset=utf-8"});
  // The apple-touch icon ranks first but is missing, so the lookup goes on to the 192 icon. That
  // one succeeds, which is why /i16.png does not appear among the targets.
  server.answer("/apple.png", {404, "gone"});
  server.answer("/i192.png", {200, "GIF89a-icon", "image/gif"});
  auto logo = fetch_partner_logo("acme.localhost", "", local());
  ASSERT_TRUE(logo);
  EXPECT_EQ(*logo, "data:image/gif;base64," + encode_base64("GIF89a-icon"));
  std::vector<std::string> targets;
  for (const auto& seen : server.seen()) targets.push_back(seen.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/", "/apple.png", "/i192.png"}));
}

TEST_F(PartnerLogoLookup, a_redirect_within_the_domain_is_followed_and_four_tries_are_the_most) {
  // The redirect costs a request but no icon try, as the limit of four counts icons alone.
  server.answer("/", {301, "", "", true, "https://www.acme.localhost/home"});
  server.answer("/home",
                {200,
                 R"(<link rel="icon" sizes="1x1" href="/a.png"><link rel="icon" sizes="2x2" href="/b.png">
                             <link rel="icon" sizes="3x3" href="/c.png"><link rel="icon" sizes="4x4" href="/d.png">)",
                 "text/html"});
  // The two fallback paths are answered as well, yet stay unasked: the four linked icons, largest
  // first, have used up the tries.
  for (std::string icon : {"/a.png", "/b.png", "/c.png", "/d.png", "/apple-touch-icon.png", "/favicon.ico"})
    server.answer(icon, {404, "gone"});
  EXPECT_EQ(fetch_partner_logo("acme.localhost", "", local()), std::nullopt);
  std::vector<std::string> targets;
  for (const auto& seen : server.seen()) targets.push_back(seen.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/", "/home", "/d.png", "/c.png", "/b.png", "/a.png"}));
}

TEST_F(PartnerLogoLookup, a_domain_on_the_loopback_address_is_never_contacted_by_the_command) {
  // An image is on offer, so the empty result comes from the refused address and not from a lack
  // of icons.
  server.answer("/favicon.ico", {200, "GIF89a", "image/gif"});
  EXPECT_EQ(fetch_partner_logo("acme.localhost", "", {false, static_cast<std::uint16_t>(server.port())}),
            std::nullopt);
  // Shows that the refusal comes before any request reaches the server.
  EXPECT_TRUE(server.seen().empty());
}

}  // namespace
}  // namespace moraven::master_data
