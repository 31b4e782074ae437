/*
 * Lets a test run the master-data commands against a temporary workspace and look at the stored
 * rows. Commands ties the registered commands to the workspace; `call` sends JSON through the
 * dispatcher, while `with_connection` goes past it to the database. The save helpers combine both:
 * they list the rows, call the save command and list again to find the record. The builders set no
 * id, so what they build is looked up as a new record.
 */
#pragma once
// Shared pieces of the master-data tests: a workspace with the commands
// registered, and small record builders.

#include <memory>
#include <set>
#include <stdexcept>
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

// The application is declared after the workspace and so is destroyed before it; the destructor
// shuts it down before either goes.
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
  // Holds the connection guard while `f` runs, so `f` should not call a command that needs the
  // connection. The result is returned by value.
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
  // Needs a statement whose first row has an integer in its first column, such as a COUNT(*).
  std::int64_t count(const std::string& sql) {
    return with_connection([&](database::Connection& c) {
      auto s = c.prepare(sql).value();
      (void)s.step().value();
      return s.integer(0).value();
    });
  }
  // Saves through the command and answers the stored partner of that name.
  records::Customer save(const records::Customer& p) { return save_through("save_customer", "customer", p); }
  records::Service save(const records::Service& s) { return save_through("save_service", "service", s); }

  // Saves through the command and answers the stored record: the one with
  // the record's id, or the one that is new.
  template <class T>
  T save_through(const std::string& command, const std::string& key, const T& record) {
    auto list = [&] {
      if constexpr (std::is_same_v<T, records::Customer>) {
        return partners();
      } else {
        return services();
      }
    };
    // Taken before the command runs: for a record with an empty id, the stored one is found as the
    // id missing from this set.
    std::set<std::string> before;
    for (const auto& r : list()) before.insert(r.id);
    auto reply = call(command, "{\"" + key + "\":" + records::write_json(record) + "}");
    if (!reply.ok()) throw std::runtime_error(reply.text());
    for (auto& stored : list())
      if (record.id.empty() ? !before.contains(stored.id) : stored.id == record.id) return stored;
    throw std::runtime_error("not stored");
  }
};

}  // namespace test
}  // namespace moraven::master_data
