// The listing commands through the dispatcher.
#include <gtest/gtest.h>

#include <fstream>

#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "app/dispatcher.hpp"
#include "listing/test_support.hpp"
#include "records/json.hpp"
#include "storage/files.hpp"
#include "vault/apply.hpp"

namespace moraven::listing {
// Declared by hand to reach the definition in commands.cpp; the signature and the namespace must
// match it, or the test does not link.
void register_commands(app::CommandRegistry& registry);

namespace {

// Runs the real commands against a temporary application. The constructor registers them and puts
// in the workspace's shared state before a test can call, since the commands look up their storage
// there.
class ListingCommands : public ::testing::Test, public test::ListingWorkspace {
 protected:
  ListingCommands() : app(app::RuntimeOptions{1, 2}) {
    register_commands(app.commands());
    app.states().put(ws.shared());
  }
  // Shut down in the destructor body, while the application and the workspace of the base class
  // both still exist.
  ~ListingCommands() override { app.shutdown(); }

  // args is the JSON object of the command's arguments, keyed by argument name, such as "request".
  app::Reply call(std::string name, std::string_view args) {
    return app::invoke_command(app, std::move(name), args);
  }

  app::Application app;
};

TEST_F(ListingCommands, receipt_page_answers_a_page_and_refuses_an_unreadable_request_before_any_work) {
  store(test::bill("f0000000-0000-4000-8000-000000000001", "Lieferant", "2025-03-01"));
  auto reply = call("receipt_page", R"({"request":{"page":0,"pageSize":10,"includePayments":true}})");
  ASSERT_TRUE(reply.ok()) << reply.text();
  const auto page = records::parse_json(reply.text()).value();
  // Compared as JSON text, so the check does not depend on how the parser holds numbers.
  EXPECT_EQ(records::write_json(*page.find("totalItems")), "1");
  EXPECT_EQ(records::write_json(*page.find("currencies")), R"(["EUR"])");
  EXPECT_EQ(page.find("items")->as_array().size(), 1u);

  // The command reads its argument before it asks for the storage, so a missing request is
  // answered with this message and no lock is taken.
  EXPECT_EQ(
      call("receipt_page", "{}").text(),
      "invalid args `request` for command `receipt_page`: command receipt_page missing required key request");
  EXPECT_FALSE(call("receipt_page", R"({"request":{"page":1.5,"pageSize":10}})").ok());
  // The expected text comes from the same translation key, so the check holds in whichever
  // interface language is set. A page size of 0 lies below the range whose upper end is 1000.
  EXPECT_EQ(call("receipt_page", R"({"request":{"page":0,"pageSize":0}})").text(),
            i18n::translate("core-receipts.pageSizeRange", {{"max", 1000}}));
}

TEST_F(ListingCommands, invoice_attention_puts_the_series_logo_back_inline) {
  // The length is given explicitly to take exactly the eight bytes of the PNG signature; the text
  // after it merely fills the file.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  const std::string name = storage::sha256_hex(png) + ".png";
  std::filesystem::create_directories(vault::synced_originals_dir(ws.root()));
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the command reads the file.
  std::ofstream(vault::synced_originals_dir(ws.root()) / name, std::ios::binary) << png;
  // The stored profile names only the logo file, so a data URL in the reply must have been made
  // from that file. As the only receipt of its series it has the latest next date and keeps its
  // logo field.
  store(test::issued(
      "f0000000-0000-4000-8000-000000000002", "Kunde", "2025-03-01",
      R"({"documentType":"invoice","recurrence":{"seriesId":"S","active":true,"nextDate":"2025-04-01"},)"
      R"("profile":{"logoFile":")" +
          name + R"("}})"));
  auto reply = call("invoice_attention", "{}");
  ASSERT_TRUE(reply.ok()) << reply.text();
  const auto attention = records::parse_json(reply.text()).value();
  const auto& receipts = attention.find("receipts")->as_array();
  ASSERT_EQ(receipts.size(), 1u);
  const auto* logo = receipts[0].find("invoiceData")->find("profile")->find("logoDataUrl");
  ASSERT_NE(logo, nullptr);
  EXPECT_TRUE(logo->as_string().starts_with("data:image/png;base64,"));
  EXPECT_EQ(records::write_json(*attention.find("numberConflicts")), "[]");
}

}  // namespace
}  // namespace moraven::listing
