/*
 * Checks both ways the paging guard ends a loop, and the message each one gives.
 */
#include "diagnostics/paging.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"

namespace moraven::diagnostics {
namespace {

TEST(PagingGuard, the_thousandth_new_token_passes_and_the_next_call_fails_even_for_a_new_one) {
  PagingState state{"Google Drive", {}};
  // Tokens "0" to "999" fill the set to 1000 entries, so the next call fails on the size before
  // its token is looked at.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(guard_next_page(state, std::to_string(i))) << i;
  auto refused = guard_next_page(state, "new");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            i18n::translate("core-storage.tooManyPages", {{"provider", "Google Drive"}, {"pages", 1000}}));
}

// The first token is repeated after another one, which a comparison with only the previous token
// would miss.
TEST(PagingGuard, a_token_seen_before_fails_also_when_it_was_the_first) {
  PagingState state{"Dropbox", {}};
  ASSERT_TRUE(guard_next_page(state, "first"));
  ASSERT_TRUE(guard_next_page(state, "second"));
  auto repeated = guard_next_page(state, "first");
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error(), i18n::translate("core-storage.repeatedPage", {{"provider", "Dropbox"}}));
}

}  // namespace
}  // namespace moraven::diagnostics
