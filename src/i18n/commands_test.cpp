/*
 * Runs the two language commands through the application's dispatcher, with storage set up in a
 * temporary folder. The fixture registers the commands and puts the storage among the
 * application's states; a test then sends JSON arguments and checks the reply. The chosen language
 * outlives a fixture, so it is reset before and after each test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "i18n/language.hpp"
#include "i18n/translate.hpp"
#include "storage/opening.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::i18n {
// Has to match the definition in commands.cpp; a different signature would still compile here and
// fail only when linking.
void register_commands(app::CommandRegistry& registry);
}

namespace moraven::i18n {
namespace {

class LanguageCommandsTest : public ::testing::Test {
 protected:
  // EXPECT does not leave the constructor on failure, so the state is tested again before it is
  // dereferenced.
  LanguageCommandsTest() : app(app::RuntimeOptions{1, 1}) {
    reset_interface_language();
    register_commands(app.commands());
    storage::StartupFolders folders{dir / "Documents", dir / "home", dir / "config"};
    std::filesystem::create_directories(folders.config);
    auto state = storage::storage_without_workspace(folders, std::nullopt);
    EXPECT_TRUE(state) << (state ? "" : state.error());
    if (state) app.states().put(*state);
  }
  ~LanguageCommandsTest() override { reset_interface_language(); }

  app::Reply call(std::string name, std::string_view args = "{}") {
    return app::invoke_command(app, std::move(name), args);
  }

  // Declared before `app`, so the folder is created first and destroyed last.
  testing::TempDir dir;
  app::Application app;
};

// Also fixes the exact bytes of language.json, with no spaces and no final line break.
TEST_F(LanguageCommandsTest, answers_null_before_any_choice_and_the_code_afterwards) {
  EXPECT_EQ(call("app_language"), app::Reply::null());
  EXPECT_EQ(call("set_language", R"({"language":"fr"})"), app::Reply::null());
  EXPECT_EQ(call("app_language"), app::Reply::json(R"("fr")"));
  std::ifstream in(dir / "config" / "language.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"language":"fr"})");
}

// Covers an unknown code, wrong case, a wrong type and a missing key, which share one error
// prefix. English is chosen first, so a refused call that altered the choice would show up.
TEST_F(LanguageCommandsTest, refuses_a_code_outside_the_seven_and_changes_nothing) {
  ASSERT_EQ(call("set_language", R"({"language":"en"})"), app::Reply::null());
  for (std::string_view args : {R"({"language":"it"})", R"({"language":"EN"})", R"({"language":5})", "{}"}) {
    auto reply = call("set_language", args);
    EXPECT_FALSE(reply.ok()) << args;
    EXPECT_TRUE(reply.text().starts_with("invalid args `language` for command `set_language`: ")) << reply.text();
  }
  EXPECT_EQ(call("app_language"), app::Reply::json(R"("en")"));
}

TEST_F(LanguageCommandsTest, names_the_accepted_codes_when_the_code_is_unknown) {
  auto reply = call("set_language", R"({"language":"it"})");
  for (std::string_view code : {"de", "en", "es", "fr", "tr", "pl", "hr"})
    EXPECT_NE(reply.text().find(code), std::string::npos) << reply.text();
}

// A plain file takes the folder's place, so language.json cannot be created beneath it. The failed
// save must leave the earlier choice, Croatian, in force.
TEST_F(LanguageCommandsTest, reports_a_configuration_folder_that_cannot_be_written) {
  ASSERT_EQ(call("set_language", R"({"language":"hr"})"), app::Reply::null());
  std::filesystem::remove_all(dir / "config");
  std::ofstream(dir / "config") << "a file where the folder was";
  auto reply = call("set_language", R"({"language":"es"})");
  EXPECT_FALSE(reply.ok());
  EXPECT_EQ(call("app_language"), app::Reply::json(R"("hr")"));
}

}  // namespace
}  // namespace moraven::i18n
