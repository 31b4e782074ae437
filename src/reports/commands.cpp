// The report page's commands: the year report data of one fiscal year and
// the business evaluation of a month, read on the blocking pool.

#include "app/command_registry.hpp"
#include "database/query.hpp"
#include "reports/business_evaluation.hpp"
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

app::Reply bwa_report_command(app::Call& call) {
  const auto month = TRY(call.arg<std::string>("month"));
  auto storage = TRY(call.state<storage::Storage>("storage"));
  const auto report = bwa_evaluation(*storage, month);
  if (!report) return app::Reply::failure(database::replace_disk_full_text(report.error()));
  return app::Reply::value(*report);
}

}  // namespace

void register_commands(app::CommandRegistry& registry) {
  registry.blocking("report_data", report_data_command);
  registry.blocking("bwa_report", bwa_report_command);
}

}  // namespace moraven::reports
