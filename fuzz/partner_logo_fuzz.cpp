// Feeds an arbitrary home page to the search for icon links and arbitrary
// bytes to the icon's type check. The input is the page; its first line
// also serves as a single link tag. Nothing may crash; every candidate is
// an address within the partner's domain.

#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "master_data/logo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  const std::string_view page = fuzz::text_of(data, size);
  constexpr std::string_view base = "https://www.beispiel.de/";
  constexpr std::string_view domain = "beispiel.de";
  for (const std::string& url : master_data::icon_candidates(page, base, domain))
    if (!master_data::url_within_domain(url, domain)) std::abort();
  if (auto link = master_data::parse_icon_link(page.substr(0, page.find('\n')), base, domain))
    if (!master_data::url_within_domain(link->url, domain)) std::abort();
  (void)master_data::image_type(page);
  (void)master_data::logo_domain(page.substr(0, 300), "");
  (void)master_data::is_public_address(page.substr(0, 64));
  return 0;
}
