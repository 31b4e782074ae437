// Feeds arbitrary bytes to the reader of FinTS bank answers. Nothing may
// crash; a refusal has a text; every segment read has a name; and the
// return values and text accessors work on whatever was read.

#include <cstdlib>

#include "fints/codec.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  auto segments = fints::parse_fints_answer(fuzz::text_of(data, size));
  if (!segments) {
    if (segments.error().empty()) std::abort();
    return 0;
  }
  for (const auto& segment : *segments) {
    if (segment.name.empty()) std::abort();
    for (std::size_t e = 0; e < segment.elements.size() && e < 4; ++e)
      for (std::size_t c = 0; c < segment.elements[e].size() && c < 4; ++c)
        if (auto text = fints::segment_element(segment, e, c); text && text->empty()) std::abort();
  }
  (void)fints::answer_return_values(*segments);
  return 0;
}
