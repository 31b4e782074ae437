#pragma once
// Shared pieces of the master-data tests: a workspace with the commands
// registered, and small record builders.

#include <memory>
#include <string>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "master_data/tables.hpp"
#include "records/json.hpp"
#include "records/master_data.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::master_data {
void register_commands(app::CommandRegistry& registry);

namespace test {

inline records::Customer partner(std::string name, std::string postal = "", std::string vat = "",
                                 std::string email = "") {
  records::Customer p;
  p.name = std::move(name);
  p.postalCode = std::move(postal);
  p.vatId = std::move(vat);
  p.email = std::move(email);
  return p;
}

inline records::Service service(std::string description, double price = 95.5, double rate = 19) {
  records::Service s;
  s.description = std::move(description);
  s.unit = "Stunde";
  s.unitPrice = price;
  s.vatRate = rate;
  return s;
}

struct Commands {
  testing::TempWorkspace workspace;
  std::unique_ptr<app::Application> app = std::make_unique<app::Application>();

  Commands() {
    register_commands(app->commands());
    app->states().put(workspace.shared());
  }
  ~Commands() { app->shutdown(); }
  app::Reply call(const std::string& name, const std::string& args = "{}") {
    return app::invoke_command(*app, name, args);
  }
  template <class F>
  auto with_connection(F f) {
    auto guard = workspace.storage().lock_workspace_connection().value();
    return f(guard.connection());
  }
  std::vector<records::Customer> partners() {
    return with_connection([](database::Connection& c) { return load_partners(c).value(); });
  }
  std::vector<records::Service> services() {
    return with_connection([](database::Connection& c) { return load_services(c).value(); });
  }
  std::int64_t count(const std::string& sql) {
    return with_connection([&](database::Connection& c) {
      auto s = c.prepare(sql).value();
      (void)s.step().value();
      return s.integer(0).value();
    });
  }
  // Saves through the command and answers the stored partner of that name.
  records::Customer save(const records::Customer& p) {
    auto reply = call("save_customer", "{\"customer\":" + records::write_json(p) + "}");
    if (!reply.ok()) throw std::runtime_error(reply.text());
    for (auto& stored : partners())
      if (stored.name == p.name && (p.id.empty() || stored.id == p.id)) return stored;
    throw std::runtime_error("not stored");
  }
  records::Service save(const records::Service& s) {
    auto reply = call("save_service", "{\"service\":" + records::write_json(s) + "}");
    if (!reply.ok()) throw std::runtime_error(reply.text());
    for (auto& stored : services())
      if (stored.description == s.description && (s.id.empty() || stored.id == s.id)) return stored;
    throw std::runtime_error("not stored");
  }
};

}  // namespace test
}  // namespace moraven::master_data
