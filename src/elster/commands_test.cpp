// The ELSTER commands through the dispatcher.
#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "app/dispatcher.hpp"
#include "records/json.hpp"
#include "testing/temp_workspace.hpp"
#include "vault/filing_events.hpp"

namespace moraven::elster {
void register_commands(app::CommandRegistry& registry);

namespace {

records::Filing filing(std::string id, std::string sent_at, std::string period) {
  records::Filing out;
  out.eventId = std::move(id);
  out.deviceId = "7e6d5c4b-3a29-4817-a6f5-e4d3c2b1a098";
  out.sentAt = std::move(sent_at);
  out.kind = "vat-return";
  out.period = std::move(period);
  out.transferTicket = "et1";
  out.recordSha256 = std::string(64, 'a');
  out.reported = {"83:1200"};
  return out;
}

TEST(ElsterCommands, elster_filings_lists_every_filing_newest_first) {
  testing::TempWorkspace ws;
  app::Application app(app::RuntimeOptions{1, 1});
  register_commands(app.commands());
  app.states().put(ws.shared());

  auto empty = app::invoke_command(app, "elster_filings", "{}");
  ASSERT_TRUE(empty.ok()) << empty.text();
  EXPECT_EQ(empty.text(), "[]");

  {
    auto guard = ws.storage().lock_workspace_connection();
    ASSERT_TRUE(guard);
    for (const auto& f : {filing("5b1e6f0a-3c2d-4e8f-9a7b-1c2d3e4f5a6b", "2026-02-10T08:00:00+00:00", "2026-01"),
                          filing("0d9c8b7a-6f5e-4d3c-8b2a-19f8e7d6c5b4", "2026-03-10T08:00:00+00:00", "2026-02")})
      ASSERT_TRUE(vault::store_filing_event(guard->connection(), f, std::nullopt));
  }
  auto listed = app::invoke_command(app, "elster_filings", "{}");
  ASSERT_TRUE(listed.ok()) << listed.text();
  auto filings = records::read_json<std::vector<records::Filing>>(listed.text());
  ASSERT_TRUE(filings) << filings.error();
  ASSERT_EQ(filings->size(), 2u);
  EXPECT_EQ((*filings)[0].period, "2026-02");
  EXPECT_EQ((*filings)[1].period, "2026-01");
  app.shutdown();
}

}  // namespace
}  // namespace moraven::elster
