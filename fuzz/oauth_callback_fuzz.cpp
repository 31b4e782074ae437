// Feeds arbitrary bytes as the request target a browser (or anything else on
// this computer) sends to the sign-in's loopback listener. Nothing may crash;
// a code is handed out only for the expected state, and is never empty.

#include <cstdlib>
#include <string>

#include "browser_sign_in/oauth_steps.hpp"
#include "fuzz/fuzz_support.hpp"
#include "platform/http/http.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  static const std::string state = "4f1c2b9a7e6d5c3b1a0f9e8d7c6b5a4f3e2d1c0b9a8f7e6d";
  const auto url = platform::http::parse_url("http://localhost" + std::string(fuzz::text_of(data, size)));
  if (!url) return 0;
  const bool matches = browser_sign_in::callback_state_matches(url->full, state);
  const auto code = browser_sign_in::authorization_code_from_callback(url->full, state, "Google");
  if (code && (!matches || code->empty())) std::abort();
  return 0;
}
