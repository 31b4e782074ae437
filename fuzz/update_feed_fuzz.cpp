// Feeds arbitrary bytes to the update feed's readers: the feed record, the
// download address it names, the detached signature and the installer's
// bundled version. The input is "<feed>\n--signature--\n<signature>". A
// feed with a bad signature is never taken.

#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "records/json.hpp"
#include "updates/feed.hpp"
#include "updates/signature.hpp"

namespace {
// A public key nobody holds the secret of: no input can be signed with it.
constexpr std::string_view kPublicKey = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  const auto parts = fuzz::parts_of(fuzz::text_of(data, size), "\n--signature--\n", 2);
  const std::string_view feed_bytes = parts[0];
  const std::string_view signature = parts.size() > 1 ? parts[1] : std::string_view();
  auto feed_address = updates::parse_address("https://updates.moraven.de/feed.json");
  if (!feed_address) std::abort();
  (void)updates::parse_address(feed_bytes.substr(0, 512));
  (void)updates::check_update_address(feed_bytes.substr(0, 512));
  if (auto feed = records::read_json<updates::Feed>(feed_bytes)) {
    for (const auto& [target, platform] : feed->platforms)
      (void)updates::check_download_address(platform.url, *feed_address);
  }
  const auto program = updates::parse_version("1.0.0");
  if (!program) std::abort();
  auto verified = updates::verify_update_feed(feed_bytes, signature, kPublicKey, *feed_address,
                                              "linux-x86_64", *program, std::nullopt);
  if (verified) std::abort();  // nothing here is signed with that key
  (void)updates::verify_detached_signature(feed_bytes, signature, kPublicKey);
  (void)updates::installer_version_text(feed_bytes);
  return 0;
}
