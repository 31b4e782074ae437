// The report page's command: the year report data of one fiscal year, read
// on the blocking pool.

#include "app/command_registry.hpp"
#include "database/query.hpp"
#include "reports/report_data.hpp"
#include "storage/storage.hpp"

namespace moraven::reports {

namespace {

app::Reply report_data_command(app::Call& call) {
  const auto year = TRY(call.arg<std::string>("year"));
  auto storage = TRY(call.state<storage::Storage>("storage"));
  const auto data = report_year_data(*storage, year);
  if (!data) return app::Reply::failure(database::replace_disk_full_text(data.error()));
  return app::Reply::value(*data);
}

}  // namespace

void register_commands(app::CommandRegistry& registry) {
  registry.blocking("report_data", report_data_command);
}

}  // namespace moraven::reports
