// The master-data commands: each reads its arguments, takes the workspace
// state and hands the work to the blocking pool.

#include <asio/awaitable.hpp>

#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "database/query.hpp"
#include "diagnostics/log.hpp"
#include "master_data/bodies.hpp"
#include "master_data/keys.hpp"
#include "master_data/logo.hpp"
#include "master_data/partner_history.hpp"
#include "master_data/vat_check.hpp"
#include "storage/granted_paths.hpp"
#include "storage/storage.hpp"

namespace moraven::master_data {

namespace {

// The import reads the files the statement import reads.
storage::PickedFileProfile import_file_profile() {
  // The extension is compared in lower case, so "LIST.CSV" is accepted too.
  return {[](const std::filesystem::path& path) {
            std::string extension = path.extension().string();
            // std::tolower is undefined for negative values, which a plain char can hold for
            // non-ASCII bytes; hence the cast first.
            for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return extension == ".csv" || extension == ".xml" || extension == ".zip";
          },
          "core-storage.unsupportedStatementFile", kImportFileLimit};
}

// Error texts from the bodies leave through here, so a full disk is worded the same way for each
// command. Errors returned early by TRY do not take this path.
app::Reply failure(const std::string& text) {
  return app::Reply::failure(database::replace_disk_full_text(text));
}

// For bodies that have already written their JSON: the text is passed on as it is. Sending it
// through answer instead would treat it as an ordinary string value.
app::Reply answer_json(const Result<std::string>& json) {
  if (!json) return failure(json.error());
  return app::Reply::json(*json);
}

// For bodies that return a typed value, which Reply::from turns into the reply. An empty optional
// comes out as null, as with partner_deletion_obstacle when nothing stands in the way.
template <class T>
app::Reply answer(const Result<T>& result) {
  if (!result) return failure(result.error());
  return app::Reply::from(result);
}

}  // namespace

// The command names and argument keys are the contract with the callers, so renaming one here
// breaks them. In each handler TRY ends the call at the first argument or state that cannot be
// had, before the body runs, so a malformed call writes nothing.
void register_commands(app::CommandRegistry& registry) {
  registry.blocking("save_customer", [](app::Call& call) -> app::Reply {
    auto partner = TRY(call.arg<records::Customer>("customer"));
    auto storage = TRY(call.state<storage::Storage>("app"));
    // The record is moved because the handler has no further use for it; the reply is built from
    // what the body returns, not from the argument.
    return answer_json(save_customer_body(*storage, std::move(partner)));
  });
  registry.blocking("save_service", [](app::Call& call) -> app::Reply {
    auto service = TRY(call.arg<records::Service>("service"));
    auto storage = TRY(call.state<storage::Storage>("app"));
    return answer_json(save_service_body(*storage, std::move(service)));
  });
  registry.blocking("match_partners", [](app::Call& call) -> app::Reply {
    auto candidate = TRY(call.arg<records::Customer>("candidate"));
    auto storage = TRY(call.state<storage::Storage>("app"));
    return answer(match_partners_body(*storage, candidate));
  });
  registry.blocking("capture_partner", [](app::Call& call) -> app::Reply {
    auto candidate = TRY(call.arg<records::Customer>("candidate"));
    auto storage = TRY(call.state<storage::Storage>("app"));
    return answer_json(capture_partner_body(*storage, candidate));
  });
  // The type and both ids are passed on unchecked; the body refuses unknown types and malformed
  // ids, in an order the tests fix.
  registry.blocking("merge_master_data", [](app::Call& call) -> app::Reply {
    auto entity_type = TRY(call.arg<std::string>("entityType"));
    auto source = TRY(call.arg<std::string>("sourceId"));
    auto target = TRY(call.arg<std::string>("targetId"));
    auto storage = TRY(call.state<storage::Storage>("app"));
    return answer_json(merge_master_data_body(*storage, entity_type, source, target));
  });
  registry.blocking("set_master_archived", [](app::Call& call) -> app::Reply {
    auto entity_type = TRY(call.arg<std::string>("entityType"));
    auto id = TRY(call.arg<std::string>("entityId"));
    auto archived = TRY(call.arg<bool>("archived"));
    auto storage = TRY(call.state<storage::Storage>("app"));
    return answer_json(set_master_archived_body(*storage, entity_type, id, archived));
  });
  // Asks without deleting. An obstacle is a successful reply holding its text, whereas
  // delete_partner answers the same obstacle as a failure.
  registry.blocking("partner_deletion_obstacle", [](app::Call& call) -> app::Reply {
    auto id = TRY(call.arg<std::string>("id"));
    auto storage = TRY(call.state<storage::Storage>("app"));
    return answer(partner_deletion_obstacle_body(*storage, id));
  });
  registry.blocking("delete_partner", [](app::Call& call) -> app::Reply {
    auto id = TRY(call.arg<std::string>("id"));
    auto storage = TRY(call.state<storage::Storage>("app"));
    // No TRY here: the log is optional, and without one the deletion still runs and gets a null
    // pointer.
    auto log = call.state<diagnostics::Diagnostics>("diagnostics");
    return answer_json(delete_partner_body(*storage, id, log ? log->get() : nullptr));
  });
  registry.blocking("read_master_import", [](app::Call& call) -> app::Reply {
    auto path = TRY(call.arg<std::string>("path"));
    auto storage = TRY(call.state<storage::Storage>("app"));
    // The path goes through the picked-file reader with the import profile, which carries the
    // allowed extensions, the message for other files and the size limit. Only the bytes reach the
    // body.
    auto bytes = storage::read_picked_file(call.app(), *storage, path, import_file_profile());
    if (!bytes) return failure(bytes.error());
    return answer(read_master_import_body(*storage, *bytes));
  });
  // Takes partners and services together and hands both lists to one body, so a missing list
  // refuses the whole call.
  registry.blocking("save_master_import", [](app::Call& call) -> app::Reply {
    auto partners = TRY(call.arg<std::vector<records::Customer>>("partners"));
    auto services = TRY(call.arg<std::vector<records::Service>>("services"));
    auto storage = TRY(call.state<storage::Storage>("app"));
    return answer_json(save_master_import_body(*storage, std::move(partners), std::move(services)));
  });
  registry.blocking("exchange_rate_quote", [](app::Call& call) -> app::Reply {
    auto currency = TRY(call.arg<std::string>("currency"));
    auto date = TRY(call.arg<std::string>("date"));
    auto storage = TRY(call.state<storage::Storage>("app"));
    auto log = call.state<diagnostics::Diagnostics>("diagnostics");
    // Today's date is read from the master clock and passed in, so the body does not have to ask
    // for the time itself.
    return answer(exchange_rate_quote_body(*storage, currency, date, master_clock().today(),
                                           log ? log->get() : nullptr));
  });
  registry.blocking("monthly_exchange_rate", [](app::Call& call) -> app::Reply {
    auto currency = TRY(call.arg<std::string>("currency"));
    auto month = TRY(call.arg<std::string>("month"));
    // Unlike its neighbours this command tolerates missing storage: the body then gets a null
    // pointer and has to cope with it.
    auto storage = call.state<storage::Storage>("app");
    return answer(monthly_exchange_rate_body(storage ? storage->get() : nullptr, currency, month,
                                             master_clock().today()));
  });
  registry.blocking("confirm_vat_id", [](app::Call& call) -> app::Reply {
    auto partner = TRY(call.arg<records::Customer>("partner"));
    auto storage = TRY(call.state<storage::Storage>("app"));
    return answer(confirm_vat_id_body(*storage, partner));
  });
  registry.blocking("fetch_partner_logo", [](app::Call& call) -> app::Reply {
    auto website = TRY(call.arg<std::string>("website"));
    auto email = TRY(call.arg<std::string>("email"));
    // Needs neither storage nor a failure path: finding no logo is an ordinary null value.
    return app::Reply::value(fetch_partner_logo(website, email));
  });
  registry.blocking("master_data_duplicates", [](app::Call& call) -> app::Reply {
    // The one command without arguments; it looks through the stored records only.
    auto storage = TRY(call.state<storage::Storage>("app"));
    return answer(master_data_duplicates_body(*storage));
  });
  registry.blocking("partner_record", [](app::Call& call) -> app::Reply {
    auto id = TRY(call.arg<std::string>("id"));
    auto storage = TRY(call.state<storage::Storage>("app"));
    return answer(partner_record_body(*storage, id));
  });
  registry.blocking("partner_revenue", [](app::Call& call) -> app::Reply {
    auto year = TRY(call.arg<std::string>("year"));
    auto storage = TRY(call.state<storage::Storage>("app"));
    return answer(partner_revenue_body(*storage, year));
  });
}

}  // namespace moraven::master_data
