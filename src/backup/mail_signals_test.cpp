// Applying mail signals in the workspace.
#include "backup/mail_signals.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/temp_workspace.hpp"

namespace moraven::backup {
namespace {

// Each outcome joins the signal with a value from the settings, so one comparison shows the order,
// the number of calls and that the settings reached every call.
TEST(MailSignals, applies_every_signal_in_order_under_one_set_of_settings) {
  testing::TempWorkspace ws;
  std::vector<std::string> signals = {"bounce", "reply", "decision"};
  const ApplyMailSignal<std::string, std::string> apply =
      [](database::Connection&, const workspace::WorkspaceSettings& settings, const std::string& signal) {
        return signal + "@" + settings.defaultCurrency;
      };
  auto outcomes = apply_mail_signals_in_workspace(ws.storage(), signals, apply);
  ASSERT_TRUE(outcomes) << outcomes.error();
  EXPECT_THAT(*outcomes, ::testing::ElementsAre("bounce@EUR", "reply@EUR", "decision@EUR"));
}

// The error set on the storage has to come back unchanged, before the first signal is handed over.
TEST(MailSignals, a_workspace_that_is_not_available_applies_no_signal) {
  testing::TempWorkspace ws;
  ws.storage().set_startup_error(std::string("not open"));
  // The counter shows that the function was not called at all; the error alone would not rule out
  // that outcomes were produced and then dropped.
  int applied = 0;
  const ApplyMailSignal<int, int> apply = [&](database::Connection&, const workspace::WorkspaceSettings&,
                                              const int& signal) {
    ++applied;
    return signal;
  };
  auto outcomes = apply_mail_signals_in_workspace(ws.storage(), std::vector<int>{1, 2}, apply);
  ASSERT_FALSE(outcomes);
  EXPECT_EQ(outcomes.error(), "not open");
  EXPECT_EQ(applied, 0);
}

}  // namespace
}  // namespace moraven::backup
