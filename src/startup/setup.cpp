#include "startup/setup.hpp"

#include <fmt/format.h>

#include <asio/post.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "accounting/settings_checks.hpp"
#include "accounting/workspace_snapshot.hpp"
#include "app/file_access.hpp"
#include "cloud/auth.hpp"
#include "app/incoming_files.hpp"
#include "diagnostics/log.hpp"
#include "diagnostics/startup.hpp"
#include "i18n/language_file.hpp"
#include "i18n/translate.hpp"
#include "mail_accounts/account_store.hpp"
#include "platform/folders/known_folders.hpp"
#include "platform/shell/window.hpp"
#include "startup/incoming_paths.hpp"
#include "startup/register_all.hpp"
#include "storage/credential_store.hpp"
#include "storage/granted_paths.hpp"
#include "storage/old_files.hpp"
#include "storage/opening.hpp"
#include "storage/storage.hpp"
#include "document-ocr/ocr.hpp"
#include "document-share/share.hpp"
#include "updates/check.hpp"
#include "updates/installer.hpp"
#include "master_data/events.hpp"
#include "receipts/filing.hpp"
#include "receipts/refiling.hpp"
#include "receipts/rows.hpp"
#include "receipts/saving.hpp"
#include "receipts/trash.hpp"
#include "receipts/validation.hpp"
#include "trash/purging.hpp"
#include "vault/apply.hpp"
#include "vault/reading.hpp"
#include "vault/workspace_events.hpp"

namespace moraven::startup {

LaunchData capture_launch(int argc, char** argv) {
  LaunchData launch;
  for (int i = 0; i < argc; ++i) launch.arguments.emplace_back(argv[i]);
  std::error_code error;
  launch.working_folder = std::filesystem::current_path(error);
  if (error) launch.working_folder.clear();
  return launch;
}

Result<app::AppFolders> find_app_folders() {
  namespace folders = platform::folders;
  app::AppFolders found;
  found.originals = TRY(folders::data_folder()) / "Originale";
  found.home = TRY(folders::home_folder());
  found.documents = folders::documents_folder().value_or(found.home / "Documents");
  found.default_workspace = found.documents / "Moraven";
  found.home_candidate = found.home / "Moraven";
  found.config = TRY(folders::config_folder());
  found.diagnostics = found.config / "diagnostics";
  return found;
}

std::unique_ptr<app::Application> build_application(app::RuntimeOptions options) {
  auto application = std::make_unique<app::Application>(options);
  application->states().put(std::make_shared<app::IncomingFiles>());
  application->states().put(std::make_shared<app::FileAccess>());
  // Program updates: the build's settings, the one check or installation at a time, the last check's outcome.
  // The updater replaces the folder of the running program and starts it again.
  auto update_settings = std::make_shared<updates::UpdateSettings>(updates::build_update_settings());
  application->states().put(update_settings);
  application->states().put(std::make_shared<updates::PendingUpdate>());
  application->states().put(std::make_shared<updates::PublishedUpdate>());
  application->states().put<updates::Updater>(
      updates::FolderUpdater::for_running_program(update_settings, application->blocking_executor()));
  // The document plug-ins; staging folders older than a day go at start.
  auto share = std::make_shared<document_share::DocumentShare>();
  document_share::set_up_document_share(*share);
  application->states().put(share);
  application->states().put(std::make_shared<document_ocr::DocumentOcr>());
  // The mail accounts: one mailbox operation at a time, the in-memory store
  // copy and the mail provider's HTTP client, shared by every mail command.
  auto mail_lock = mail_accounts::new_mail_account_lock();
  if (!mail_lock) {
    std::fprintf(stderr, "%s\n", mail_lock.error().c_str());
    std::exit(101);
  }
  application->states().put(std::move(*mail_lock));
  register_all_commands(application->commands());
  return application;
}

void start_journal_watcher(app::Application& application, std::shared_ptr<storage::Storage> workspace) {
  // The watch only offers a blocking wait, so the watcher holds one thread of
  // the blocking pool and looks at the program's end between waits.
  asio::post(application.blocking_executor(), [&application, workspace = std::move(workspace)] {
    // New event rows outside a merge, and each batch a merge applied, leave
    // the signal's permit set until it is taken here.
    auto& signal = workspace->tracking().event_signal;
    while (!application.stopping()) {
      if (!signal.wait_for(std::chrono::milliseconds(100))) continue;
      if (!application.stopping()) application.emit("journal-changed");
    }
  });
}

void install_module_steps() {
  // The vault checks the stored events before a workspace is used and records settings changes.
  vault::install_vault_steps(receipts::refile_receipt_documents);
  trash::install_trash_steps();
  // Every accounting profile saved here or arriving from another device keeps the accounting rules.
  accounting::install_profile_checks();
  // The workspace commands answer the whole snapshot the interface renders.
  accounting::install_workspace_snapshot();
  vault::set_master_data_steps({master_data::rebuild_master_data, master_data::import_vault_master_event});
  vault::set_receipt_validator(receipts::validate_receipt);
  vault::set_receipt_row_steps(
      {receipts::write_receipt_row, receipts::load_receipt_by_id, receipts::is_final_issued_document,
       [](database::Connection& connection, const std::filesystem::path& root,
          records::Receipt& receipt) -> Result<std::optional<database::FileMove>> {
         return receipts::refile_receipt_document(connection, receipt,
                                                  TRY(receipts::filing_settings_of(connection, root)));
       },
       receipts::trash_receipt});
}

Status setup_application(app::Application& application, const LaunchData& launch) {
  // Files named on the command line wait in the queue until the interface takes them.
  auto access = application.states().get<app::FileAccess>();
  auto incoming = application.states().get<app::IncomingFiles>();
  auto paths = collect_incoming_paths(access.get(), launch.arguments, launch.working_folder);
  if (incoming) app::queue_incoming_files(*incoming, paths);

  auto folders = TRY(find_app_folders());
  // Copies of originals opened in other programs live for a day.
  storage::prune_old_files(folders.originals, std::chrono::seconds(86400));
  TRY(diagnostics::start_diagnostics(application, folders));
  // Every text from here on is in the language the user chose.
  i18n::load_language(folders.config);

  // The workspace; when it cannot be opened the program still starts, with a
  // state that keeps the retry message for the interface.
  storage::StartupFolders startup{folders.default_workspace, folders.home_candidate, folders.config};
  install_module_steps();
  auto opened = storage::open_storage_at_startup(startup);
  std::shared_ptr<storage::Storage> workspace;
  std::string startup_message;
  if (opened) {
    workspace = std::move(*opened);
    startup_message = i18n::translate("core-storage.startupOpened");
  } else {
    startup_message = i18n::translate("core-storage.startupRetry", {{"error", opened.error()}});
    workspace = TRY(storage::storage_without_workspace(startup, startup_message));
  }
  storage::grant_workspace_scope(application, *workspace);
  start_journal_watcher(application, workspace);
  application.states().put(workspace);

  // Without the credential store the program starts all the same; the
  // failure, or a store file that had to be set aside, goes to the log.
  auto log = application.states().get<diagnostics::Diagnostics>();
  auto log_event = [&log](diagnostics::DiagnosticLevel level, std::string_view action, const std::string& text) {
    if (log) (void)diagnostics::record_diagnostic(*log, level, "app", action, {}, {}, text);
  };
  // The store may call this later, when it is first used: it keeps its own handle of the log.
  auto report_set_aside = [log](const std::string& text) {
    if (log) (void)diagnostics::record_diagnostic(*log, diagnostics::DiagnosticLevel::error, "app", "credentials", {}, {}, text);
  };
  if (auto credentials = storage::init_credential_store(folders.config, report_set_aside); !credentials)
    log_event(diagnostics::DiagnosticLevel::error, "credentials", credentials.error());
  // The cloud state every cloud command takes; without it the program does not start.
  application.states().put(TRY(cloud::new_cloud_auth()));
  log_event(opened ? diagnostics::DiagnosticLevel::success : diagnostics::DiagnosticLevel::error, "startup",
            startup_message);

  application.states().put(std::make_shared<app::AppFolders>(std::move(folders)));
  return {};
}

namespace {

void error_line(std::string_view kind, std::string_view name, std::string_view payload) {
  static std::mutex lines;
  std::lock_guard lock(lines);
  std::fprintf(stderr, "%.*s %.*s %.*s\n", static_cast<int>(kind.size()), kind.data(),
               static_cast<int>(name.size()), name.data(), static_cast<int>(payload.size()), payload.data());
  std::fflush(stderr);
}

}  // namespace

void attach_standard_error_io(app::Application& application) {
  application.set_event_sink(
      [](std::string_view event, std::string_view payload) { error_line("event", event, payload); });
  application.set_channel_factory([](const records::Value& argument) -> Result<app::ProgressChannel> {
    if (!argument.is_null()) return fail("without a window only null makes a progress channel");
    return app::ProgressChannel(
        [](std::string_view message) { error_line("progress", "onProgress", message); });
  });
}

int run(int argc, char** argv) {
  auto application = build_application();
  // The shell runs the setup hook once it knows this is the first start; a
  // second start only hands its arguments and working folder over.
  platform::shell::ShellHooks hooks;
  hooks.setup = [](app::Application& app, const std::vector<std::string>& arguments,
                   const std::filesystem::path& working_folder) {
    return setup_application(app, LaunchData{arguments, working_folder});
  };
  hooks.collect_incoming = [](app::Application& app, std::span<const std::string> arguments,
                              const std::filesystem::path& working_folder) {
    return collect_incoming_paths(app.states().get<app::FileAccess>().get(), arguments, working_folder);
  };
  // A normal end: the next start finds no open session to report.
  hooks.on_exit = [](app::Application& app) { diagnostics::finish_session(app); };
  int code = platform::shell::run_window(*application, argc, argv, std::move(hooks));
  application->shutdown();
  return code;
}

}  // namespace moraven::startup
