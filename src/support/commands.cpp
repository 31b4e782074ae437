// The support commands: the report in its two forms and the support request.

#include <asio/awaitable.hpp>

#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "diagnostics/log.hpp"
#include "storage/storage.hpp"
#include "support/report.hpp"
#include "support/request.hpp"
#include "workspace/bodies.hpp"

namespace moraven::support {
namespace {

using app::Call;
using app::Reply;

// Shared by both report commands. The call is taken by reference, which holds because both callers
// await the result while their own copy lives in the coroutine frame.
asio::awaitable<Result<SupportReport>> report_of(const Call& call) {
  auto log = call.state<diagnostics::Diagnostics>("diagnostics");
  if (!log) co_return fail(log.error());
  auto storage = call.state<storage::Storage>("storage");
  if (!storage) co_return fail(storage.error());
  // Database and log reading run off the coroutine through run_blocking. The lambda may capture by
  // reference because the frame, with log and storage in it, stays suspended until the work is
  // done.
  co_return co_await app::run_blocking(call, [&]() -> Result<SupportReport> {
    auto overview = TRY(workspace::read_workspace_overview(**storage));
    auto recent = TRY(diagnostics::recent_diagnostics_for_support(**log));
    return build_support_report(overview, recent);
  });
}

asio::awaitable<Reply> full_report(Call call) { co_return Reply::from(co_await report_of(call)); }

asio::awaitable<Reply> online_report(Call call) {
  auto report = co_await report_of(call);
  if (!report) co_return Reply::failure(report.error());
  // Converts after the full report is built, so the event messages are dropped before the reply is
  // made.
  co_return Reply::value(online_form(*report));
}

asio::awaitable<Reply> submit(Call call) {
  // The input is checked first, so a malformed request fails before any state is looked up.
  auto input = call.arg<SupportRequestInput>("input");
  if (!input) co_return Reply::failure(input.error());
  auto log = call.state<diagnostics::Diagnostics>("diagnostics");
  if (!log) co_return Reply::failure(log.error());
  auto settings = call.app().states().get<SupportSettings>();
  // Without registered settings a default-constructed set is used instead of failing.
  if (!settings) settings = std::make_shared<SupportSettings>();
  co_return Reply::from(co_await submit_support_request(*settings, std::move(*input), log->get(),
                                                        call.app().blocking_executor()));
}

}  // namespace

void register_commands(app::CommandRegistry& registry) {
  registry.task("support_report", full_report);
  registry.task("support_online_report", online_report);
  registry.task("submit_support_request", submit);
}

}  // namespace moraven::support
