/*
 * Refuses the next page once the page limit is reached or a token comes back.
 */
#include "diagnostics/paging.hpp"

#include "i18n/translate.hpp"

namespace moraven::diagnostics {

Status guard_next_page(PagingState& state, std::string_view token) {
  // Tested before the insert, so at the limit even a new token is refused.
  if (state.seen.size() >= max_pages)
    return fail(
        i18n::translate("core-storage.tooManyPages", {{"provider", state.provider}, {"pages", max_pages}}));
  if (!state.seen.emplace(token).second)
    return fail(i18n::translate("core-storage.repeatedPage", {{"provider", state.provider}}));
  return {};
}

}  // namespace moraven::diagnostics
