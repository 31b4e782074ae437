#include "app/command_registry.hpp"

#include <optional>
#include <string>

#include "i18n/language.hpp"
#include "i18n/language_file.hpp"
#include "i18n/language_json.hpp"
#include "storage/storage.hpp"

namespace moraven::i18n {

void register_commands(app::CommandRegistry& registry) {
  registry.sync("app_language", [](app::Call&) -> app::Reply {
    if (auto language = chosen_language()) return app::Reply::value(std::string(language_code(*language)));
    return app::Reply::null();
  });
  registry.sync("set_language", [](app::Call& call) -> app::Reply {
    auto storage = TRY(call.state<storage::Storage>("storage"));
    // Read through the optional form: the registry's plain form does not
    // compile for enumerations yet. Absent (or null) is the missing-key error.
    auto language = TRY(call.arg<std::optional<Language>>("language"));
    if (!language)
      return app::Reply::failure(records::invalid_args_text(call.command(), "language",
                                                            records::missing_key_text(call.command(), "language")));
    return app::Reply::from(save_language(*storage, *language));
  });
}

}  // namespace moraven::i18n
