/*
 * Pins down the shared sign-in steps with fixed inputs: the exact text of an authorization URL,
 * the order in which a callback's faults are reported, and the one-minute margin of token expiry.
 * No network or browser is involved; only the random tokens and the expiry checks depend on the
 * run. Error texts are compared through `translate`, so the tests do not depend on the interface
 * language.
 */
#include "browser_sign_in/oauth_steps.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "i18n/translate.hpp"

namespace moraven::browser_sign_in {
namespace {

TEST(OAuthSteps, random_tokens_are_lower_case_hexadecimal_of_the_asked_length) {
  EXPECT_EQ(random_url_token(0), "");
  const std::string token = random_url_token(96);
  EXPECT_EQ(token.size(), 96u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Without hyphens, the version digit of a UUID follows the first 8 and 4 digits and so stands at
  // index 12. A version 4 UUID has a 4 there.
  EXPECT_EQ(token[12], '4');
  EXPECT_NE(random_url_token(48), random_url_token(48));
}

TEST(OAuthSteps, the_authorization_url_carries_the_standard_parameters_then_the_extra_ones) {
  const AuthorizationRequest request{"Dropbox", "https://auth.example/oauth2/authorize", "key 1", "a b",
                                     {{"force_reapprove", "true"}}};
  // The S256 challenge of the verifier from RFC 7636's example.
  EXPECT_EQ(authorization_url(request, "moraven://oauth/callback", "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", "s1")
                .value(),
            "https://auth.example/oauth2/authorize?client_id=key+1&redirect_uri=moraven%3A%2F%2Foauth%2Fcallback&"
            "response_type=code&scope=a+b&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&"
            "code_challenge_method=S256&state=s1&force_reapprove=true");
  // The endpoint is parsed before anything is appended, so a text that is no URL gives an error
  // and not a half-built address.
  EXPECT_FALSE(authorization_url({"Dropbox", "no url", "k", "s", {}}, "r", "v", "s").has_value());
}

TEST(OAuthSteps, the_callback_must_return_to_its_address_with_the_state_and_a_code) {
  EXPECT_TRUE(matches_redirect_uri("moraven://oauth/callback?code=1&state=s", "moraven://oauth/callback"));
  EXPECT_FALSE(matches_redirect_uri("moraven://oauth/other?code=1", "moraven://oauth/callback"));
  // A wrong state ahead of the right one does not hide it.
  EXPECT_TRUE(callback_state_matches("moraven://oauth/callback?state=x&state=s", "s"));
  EXPECT_FALSE(callback_state_matches("moraven://oauth/callback", "s"));
  // Fixes the address, the state "s" and the provider, so that each case below differs only in its
  // query.
  const auto code = [](const std::string& query) {
    return authorization_code_from_callback("moraven://oauth/callback?" + query, "s", "Dropbox");
  };
  EXPECT_EQ(code("code=abc&state=s").value(), "abc");
  EXPECT_EQ(code("code=abc&state=t").error(), i18n::translate("core-mail.signInStateInvalid", {{"provider", "Dropbox"}}));
  EXPECT_EQ(code("state=s&error=access_denied").error(),
            i18n::translate("core-mail.signInDenied", {{"provider", "Dropbox"}, {"error", "access_denied"}}));
  // The description wins although the error code comes first in the query, and its plus sign is
  // read as a space.
  EXPECT_EQ(code("state=s&error=x&error_description=Nicht+erlaubt").error(),
            i18n::translate("core-mail.signInDenied", {{"provider", "Dropbox"}, {"error", "Nicht erlaubt"}}));
  // An empty code is treated like a missing one.
  EXPECT_EQ(code("state=s&code=").error(), i18n::translate("core-mail.signInNoCode", {{"provider", "Dropbox"}}));
}

TEST(OAuthSteps, a_renewable_token_counts_as_expired_a_minute_early_and_one_without_expiry_only_then) {
  EXPECT_TRUE(token_expires_at(std::nullopt, true));
  EXPECT_FALSE(token_expires_at(std::nullopt, false));
  // An unreadable time counts as expired even without the early margin, so the token is not used
  // on a guess.
  EXPECT_TRUE(token_expires_at("not a time", false));
  EXPECT_TRUE(token_expires_at("2020-01-01T00:00:00Z", false));
  EXPECT_FALSE(token_expires_at("2999-01-01T00:00:00+00:00", true));
  // 30 seconds lies between the two thresholds of 0 and 60 seconds, so the same time must count as
  // expired early and as valid otherwise.
  const auto soon = std::chrono::system_clock::now() + std::chrono::seconds(30);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(soon.time_since_epoch()).count();
  std::time_t at = seconds;
  char text[32];
  // The "Z" promises UTC, hence `gmtime` and not local time. Dropping the fraction moves the
  // expiry by less than a second, far from either threshold.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&at));
  EXPECT_TRUE(token_expires_at(std::string(text), true));
  EXPECT_FALSE(token_expires_at(std::string(text), false));
}

TEST(OAuthSteps, a_login_hint_is_sent_trimmed_after_the_state_and_an_existing_query_is_kept) {
  AuthorizationRequest request{"Microsoft", "https://login.example/authorize?tenant=x", "id", "Mail.Read", {{"prompt", "select_account"}}, "  a@example.org "};
  const std::string url = authorization_url(request, "http://localhost:1", "v", "s").value();
  EXPECT_TRUE(url.starts_with("https://login.example/authorize?tenant=x&client_id=id&")) << url;
  // This fixes the order at the end: the state, then the hint, then the extra parameters. The hint
  // has lost its outer spaces, and its "@" is sent as "%40".
  EXPECT_TRUE(url.ends_with("&state=s&login_hint=a%40example.org&prompt=select_account")) << url;
  request.login_hint = "   ";
  EXPECT_EQ(authorization_url(request, "http://localhost:1", "v", "s").value().find("login_hint"), std::string::npos);
}

}  // namespace
}  // namespace moraven::browser_sign_in
