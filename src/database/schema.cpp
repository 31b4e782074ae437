#include "database/schema.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

namespace moraven::database {

namespace {

// Each creation statement exists once; the full script and the migration
// steps use the same texts, so a migrated table equals a fresh one.

constexpr std::string_view kReceipts = R"(CREATE TABLE receipts (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL DEFAULT 'expense',
  cancels_receipt_id TEXT,
  partner_id TEXT,
  vendor TEXT NOT NULL,
  invoice_date TEXT NOT NULL,
  due_date TEXT,
  service_date TEXT,
  service_end_date TEXT,
  invoice_number TEXT NOT NULL DEFAULT '',
  net_amount REAL NOT NULL DEFAULT 0,
  vat_rate REAL,
  vat_amount REAL NOT NULL DEFAULT 0,
  deductible_vat_amount REAL NOT NULL DEFAULT 0,
  vat_amount_eur REAL,
  vat_splits_json TEXT,
  tax_case TEXT NOT NULL DEFAULT 'unassigned',
  gross_amount REAL NOT NULL DEFAULT 0,
  currency TEXT NOT NULL DEFAULT 'EUR',
  category TEXT NOT NULL DEFAULT 'Sonstiges',
  tax_payment_json TEXT,
  asset_json TEXT,
  private_percent INTEGER,
  gift_recipients_json TEXT,
  recurring INTEGER,
  status TEXT NOT NULL DEFAULT 'Zu prüfen',
  notes TEXT NOT NULL DEFAULT '',
  original_file_name TEXT,
  original_path TEXT,
  mime_type TEXT,
  filed_path TEXT,
  created_at TEXT NOT NULL,
  invoice_json TEXT,
  extracted_text TEXT,
  extraction_status TEXT,
  extraction_source TEXT,
  extraction_confidence REAL,
  content_hash TEXT,
  deleted_at TEXT,
  current_event_id TEXT,
  purpose TEXT,
  document_type TEXT,
  entertainment_json TEXT,
  travel_json TEXT,
  breakfast_json TEXT
);)";

constexpr std::string_view kSettings = "CREATE TABLE settings (\n  key TEXT PRIMARY KEY,\n  value TEXT NOT NULL\n);";

constexpr std::string_view kSyncEvents = R"(CREATE TABLE sync_events (
  event_id TEXT PRIMARY KEY,
  receipt_id TEXT NOT NULL,
  revision INTEGER NOT NULL,
  occurred_at TEXT NOT NULL,
  device_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  payload_json TEXT,
  exported_at TEXT,
  format_version INTEGER NOT NULL,
  parent_event_ids_json TEXT NOT NULL,
  deletion_json TEXT,
  person TEXT
);)";

constexpr std::string_view kWorkspaceEvents = R"(CREATE TABLE workspace_events (
  event_id TEXT PRIMARY KEY,
  revision INTEGER NOT NULL,
  occurred_at TEXT NOT NULL,
  device_id TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  exported_at TEXT,
  format_version INTEGER NOT NULL,
  changed_json TEXT NOT NULL DEFAULT '[]',
  person TEXT
);)";

constexpr std::string_view kCustomers = R"(CREATE TABLE customers (
  id TEXT PRIMARY KEY,
  normalized_key TEXT NOT NULL,
  data_json TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  archived_at TEXT,
  merged_into TEXT
);)";

constexpr std::string_view kServices = R"(CREATE TABLE services (
  id TEXT PRIMARY KEY,
  normalized_key TEXT NOT NULL,
  data_json TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  archived_at TEXT,
  merged_into TEXT
);)";

constexpr std::string_view kMasterEvents = R"(CREATE TABLE master_events (
  event_id TEXT PRIMARY KEY,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  revision INTEGER NOT NULL,
  occurred_at TEXT NOT NULL,
  device_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  exported_at TEXT,
  format_version INTEGER NOT NULL,
  person TEXT
);)";

constexpr std::string_view kPurgedMasterEvents = "CREATE TABLE purged_master_events (\n  event_id TEXT PRIMARY KEY\n);";

constexpr std::string_view kCloudObjects = R"(CREATE TABLE cloud_objects (
  provider TEXT NOT NULL,
  object_key TEXT NOT NULL,
  remote_id TEXT NOT NULL,
  size INTEGER NOT NULL,
  checksum TEXT,
  modified_at TEXT,
  PRIMARY KEY (provider, object_key),
  UNIQUE (provider, remote_id)
);)";

constexpr std::string_view kCloudSyncState = R"(CREATE TABLE cloud_sync_state (
  provider TEXT PRIMARY KEY,
  cursor TEXT,
  indexed_at TEXT NOT NULL
);)";

constexpr std::string_view kPaymentEvents = R"(CREATE TABLE payment_events (
  event_id TEXT PRIMARY KEY,
  payload_json TEXT NOT NULL,
  exported_at TEXT
);)";

// What ties a receipt's settlement to other receipts, one row per tie a
// stored receipt, payment event or partner merge makes, so that a writer of
// payments finds the receipts its change can affect without reading all.
// Every write of those tables marks its row stale; the next writer of
// payments brings the stale ones up to date before it reads the ties. Rows
// of the source "shared:" mark a tie on each receipt that makes it, where
// it links that receipt to another: another receipt makes it too, or, for
// the part an expense plays among its partner's, holds its counterpart.
constexpr std::string_view kSettlementTies = R"(CREATE TABLE settlement_ties (
  source TEXT NOT NULL,
  receipt_id TEXT NOT NULL,
  tie TEXT NOT NULL,
  PRIMARY KEY (source, receipt_id, tie)
) WITHOUT ROWID;)";

// A source may be marked more than once: no insert inside a trigger can
// conflict, whatever the outer statement does on a conflict.
constexpr std::string_view kStaleSettlementTies = R"(CREATE TABLE stale_settlement_ties (
  source TEXT NOT NULL
);)";

// How many rows of each outbox table wait to be published, kept by the
// tables' own triggers, so that the count is read from seven rows instead of
// counted over every event.
constexpr std::string_view kPendingEvents = R"(CREATE TABLE pending_events (
  event_table TEXT PRIMARY KEY,
  pending INTEGER NOT NULL
) WITHOUT ROWID;)";

constexpr std::string_view kFilingEvents = R"(CREATE TABLE filing_events (
  event_id TEXT PRIMARY KEY,
  payload_json TEXT NOT NULL,
  exported_at TEXT
);)";

constexpr std::string_view kTaxEvents = R"(CREATE TABLE tax_events (
  event_id TEXT PRIMARY KEY,
  payload_json TEXT NOT NULL,
  exported_at TEXT
);)";

constexpr std::string_view kIncomeTaxInputs = R"(CREATE TABLE income_tax_inputs (
  year INTEGER PRIMARY KEY,
  inputs_json TEXT NOT NULL,
  updated_at TEXT NOT NULL
);)";

constexpr std::string_view kTaxDocuments = R"(CREATE TABLE tax_documents (
  id TEXT NOT NULL,
  part INTEGER NOT NULL,
  year INTEGER NOT NULL,
  person TEXT NOT NULL,
  kind TEXT NOT NULL,
  document_xml TEXT NOT NULL,
  fetched_at TEXT NOT NULL,
  PRIMARY KEY (id, part)
);)";

constexpr std::string_view kPartnerRequests = R"(CREATE TABLE partner_requests (
  id TEXT PRIMARY KEY,
  id_number TEXT NOT NULL,
  requested_at TEXT NOT NULL
);)";

constexpr std::string_view kAccountingExports = R"(CREATE TABLE accounting_exports (
  id TEXT PRIMARY KEY,
  created_at TEXT NOT NULL,
  tax_year TEXT NOT NULL,
  archive_hash TEXT NOT NULL,
  path TEXT NOT NULL,
  receipt_count INTEGER NOT NULL,
  format_version INTEGER NOT NULL,
  period_start TEXT NOT NULL DEFAULT '',
  period_end TEXT NOT NULL DEFAULT '',
  rows_hash TEXT NOT NULL DEFAULT ''
);)";

constexpr std::string_view kBankEvents = R"(CREATE TABLE bank_events (
  event_id TEXT PRIMARY KEY,
  revision INTEGER NOT NULL,
  kind TEXT NOT NULL,
  subject TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  exported_at TEXT
);)";

constexpr std::string_view kBankLines = R"(CREATE TABLE bank_lines (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL,
  date TEXT NOT NULL,
  amount_cents INTEGER NOT NULL,
  counterparty TEXT NOT NULL,
  counterparty_key TEXT NOT NULL,
  counterparty_iban TEXT,
  purpose TEXT NOT NULL,
  reference TEXT,
  family TEXT NOT NULL,
  seen_revision INTEGER NOT NULL,
  seen_event TEXT NOT NULL,
  seen_index INTEGER NOT NULL,
  same_as TEXT,
  state TEXT NOT NULL DEFAULT 'open',
  decision_json TEXT,
  heads_json TEXT NOT NULL DEFAULT '[]',
  conflicted INTEGER NOT NULL DEFAULT 0,
  rule_id TEXT
);)";

constexpr std::string_view kBankLinks = R"(CREATE TABLE bank_links (
  line_id TEXT NOT NULL,
  entry_id TEXT NOT NULL,
  receipt_id TEXT NOT NULL,
  revision INTEGER NOT NULL,
  event_id TEXT NOT NULL,
  trashed INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (line_id, entry_id)
);)";

constexpr std::string_view kBankBalances = R"(CREATE TABLE bank_balances (
  account_id TEXT NOT NULL,
  date TEXT NOT NULL,
  cents INTEGER NOT NULL,
  revision INTEGER NOT NULL,
  event_id TEXT NOT NULL,
  PRIMARY KEY (account_id, date)
);)";

// Indexes.
constexpr std::string_view kReceiptsDateIdx = "CREATE INDEX receipts_date_idx ON receipts(invoice_date DESC);";
constexpr std::string_view kReceiptsCategoryIdx = "CREATE INDEX receipts_category_idx ON receipts(category);";
constexpr std::string_view kReceiptsStatusIdx = "CREATE INDEX receipts_status_idx ON receipts(status);";
constexpr std::string_view kReceiptsCancelsIdx =
    "CREATE INDEX receipts_cancels_receipt_id ON receipts(cancels_receipt_id);";
constexpr std::string_view kReceiptsDueIdx = "CREATE INDEX receipts_due_date_idx ON receipts(due_date);";
constexpr std::string_view kReceiptsHashIdx =
    "CREATE INDEX receipts_content_hash_idx ON receipts(content_hash) WHERE content_hash IS NOT NULL;";
constexpr std::string_view kReceiptsDeletedIdx =
    "CREATE INDEX receipts_deleted_idx ON receipts(deleted_at) WHERE deleted_at IS NOT NULL;";
constexpr std::string_view kSyncEventsReceiptIdx =
    "CREATE INDEX sync_events_receipt_idx ON sync_events(receipt_id, occurred_at DESC, event_id DESC);";
constexpr std::string_view kSyncEventsPendingIdx =
    "CREATE INDEX sync_events_pending_idx ON sync_events(exported_at) WHERE exported_at IS NULL;";
constexpr std::string_view kSyncEventsLinksIdx =
    "CREATE INDEX sync_events_links_idx ON sync_events(receipt_id, event_id, parent_event_ids_json, deletion_json, "
    "format_version);";
constexpr std::string_view kWorkspaceEventsPendingIdx =
    "CREATE INDEX workspace_events_pending_idx ON workspace_events(exported_at) WHERE exported_at IS NULL;";
constexpr std::string_view kCustomersKeyIdx = "CREATE INDEX customers_key_idx ON customers(normalized_key);";
constexpr std::string_view kServicesKeyIdx = "CREATE INDEX services_key_idx ON services(normalized_key);";
constexpr std::string_view kMasterEventsEntityIdx =
    "CREATE INDEX master_events_entity_idx ON master_events(entity_type, entity_id, revision DESC, event_id DESC);";
constexpr std::string_view kMasterEventsPendingIdx =
    "CREATE INDEX master_events_pending_idx ON master_events(exported_at) WHERE exported_at IS NULL;";
constexpr std::string_view kPaymentEventsPendingIdx =
    "CREATE INDEX payment_events_pending_idx ON payment_events(exported_at) WHERE exported_at IS NULL;";
constexpr std::string_view kPaymentEventsReceiptIdx =
    "CREATE INDEX payment_events_receipt_idx ON payment_events(json_extract(payload_json, '$.change.receiptId'));";
constexpr std::string_view kSettlementTiesReceiptIdx =
    "CREATE INDEX settlement_ties_receipt_idx ON settlement_ties(receipt_id, tie);";
constexpr std::string_view kSettlementTiesTieIdx = "CREATE INDEX settlement_ties_tie_idx ON settlement_ties(tie);";
constexpr std::string_view kFilingEventsPendingIdx =
    "CREATE INDEX filing_events_pending_idx ON filing_events(exported_at) WHERE exported_at IS NULL;";
constexpr std::string_view kTaxEventsPendingIdx =
    "CREATE INDEX tax_events_pending_idx ON tax_events(exported_at) WHERE exported_at IS NULL;";
constexpr std::string_view kCloudObjectsRemoteIdx =
    "CREATE INDEX cloud_objects_remote_idx ON cloud_objects(provider, remote_id);";
constexpr std::string_view kAccountingExportsTaxYear =
    "CREATE INDEX accounting_exports_tax_year ON accounting_exports(tax_year, created_at DESC);";
constexpr std::string_view kBankEventsPendingIdx =
    "CREATE INDEX bank_events_pending_idx ON bank_events(exported_at) WHERE exported_at IS NULL;";
constexpr std::string_view kBankEventsSubjectIdx =
    "CREATE INDEX bank_events_subject_idx ON bank_events(kind, subject, revision, event_id);";
constexpr std::string_view kBankLinesListIdx =
    "CREATE INDEX bank_lines_list_idx ON bank_lines(account_id, date) WHERE same_as IS NULL;";
constexpr std::string_view kBankLinesAmountIdx =
    "CREATE INDEX bank_lines_amount_idx ON bank_lines(account_id, amount_cents);";
constexpr std::string_view kBankLinesSameIdx =
    "CREATE INDEX bank_lines_same_idx ON bank_lines(same_as) WHERE same_as IS NOT NULL;";
constexpr std::string_view kBankLinksReceiptIdx = "CREATE INDEX bank_links_receipt_idx ON bank_links(receipt_id);";
constexpr std::string_view kBankLinksEntryIdx = "CREATE INDEX bank_links_entry_idx ON bank_links(entry_id);";
// The duplicate check asks for the receipts of one date with one amount in
// cents; the expression is the check's own, so the index answers it.
constexpr std::string_view kReceiptsDuplicateIdx =
    "CREATE INDEX receipts_duplicate_idx ON receipts(invoice_date, ROUND(gross_amount * 100));";

// A partner merge changes the partner every receipt of a merged partner
// stands for; merges are rare, so all receipts with a partner are marked.
constexpr std::string_view kStalePartnered =
    "INSERT INTO stale_settlement_ties(source) SELECT 'receipt:' || id FROM receipts "
    "WHERE partner_id IS NOT NULL; ";

const std::array<std::string, 6> kTriggers = {
    "CREATE TRIGGER settlement_ties_receipt_added AFTER INSERT ON receipts BEGIN "
    "INSERT INTO stale_settlement_ties(source) VALUES ('receipt:' || NEW.id); END;",
    "CREATE TRIGGER settlement_ties_receipt_changed AFTER UPDATE ON receipts BEGIN "
    "INSERT INTO stale_settlement_ties(source) VALUES ('receipt:' || OLD.id), ('receipt:' || NEW.id); "
    "END;",
    "CREATE TRIGGER settlement_ties_receipt_removed AFTER DELETE ON receipts BEGIN "
    "INSERT INTO stale_settlement_ties(source) VALUES ('receipt:' || OLD.id); END;",
    "CREATE TRIGGER settlement_ties_event_added AFTER INSERT ON payment_events BEGIN "
    "INSERT INTO stale_settlement_ties(source) VALUES ('event:' || NEW.event_id); END;",
    "CREATE TRIGGER settlement_ties_event_changed AFTER UPDATE OF event_id, payload_json ON payment_events BEGIN "
    "INSERT INTO stale_settlement_ties(source) VALUES ('event:' || OLD.event_id), "
    "('event:' || NEW.event_id); END;",
    "CREATE TRIGGER settlement_ties_partner_merged AFTER UPDATE OF id, merged_into ON customers "
    "WHEN OLD.merged_into IS NOT NEW.merged_into OR OLD.id IS NOT NEW.id BEGIN " +
        std::string(kStalePartnered) + "END;",
};

const std::array<std::string, 2> kPartnerTriggers = {
    "CREATE TRIGGER settlement_ties_merged_partner_added AFTER INSERT ON customers "
    "WHEN NEW.merged_into IS NOT NULL BEGIN " + std::string(kStalePartnered) + "END;",
    "CREATE TRIGGER settlement_ties_merged_partner_removed AFTER DELETE ON customers "
    "WHEN OLD.merged_into IS NOT NULL BEGIN " + std::string(kStalePartnered) + "END;",
};

constexpr std::array<std::string_view, 7> kEventTables = {"sync_events",   "workspace_events", "master_events",
                                                          "payment_events", "filing_events",   "bank_events",
                                                          "tax_events"};

// Each outbox table moves its count when a waiting row comes or goes, or
// when a row is marked published or waiting again. Rows a REPLACE removes
// count too, as the connections run their triggers recursively.
std::vector<std::string> make_pending_triggers() {
  std::vector<std::string> triggers;
  for (std::string_view table : kEventTables) {
    const auto trigger = [&](std::string_view name, std::string_view event, std::string_view when,
                             std::string_view change) {
      triggers.push_back(fmt::format("CREATE TRIGGER pending_events_{0}_{1} AFTER {2} ON {0} WHEN {3} BEGIN "
                                     "UPDATE pending_events SET pending = pending {4} WHERE event_table = '{0}'; END;",
                                     table, name, event, when, change));
    };
    trigger("added", "INSERT", "NEW.exported_at IS NULL", "+ 1");
    trigger("removed", "DELETE", "OLD.exported_at IS NULL", "- 1");
    trigger("marked", "UPDATE OF exported_at", "(OLD.exported_at IS NULL) <> (NEW.exported_at IS NULL)",
            "+ (NEW.exported_at IS NULL) - (OLD.exported_at IS NULL)");
  }
  return triggers;
}

const std::vector<std::string>& pending_triggers() {
  static const std::vector<std::string> triggers = make_pending_triggers();
  return triggers;
}

// The waiting rows of every outbox table, counted.
std::string counted_pending_events() {
  std::string sql;
  for (std::string_view table : kEventTables) {
    if (!sql.empty()) sql += " UNION ALL ";
    sql += fmt::format("SELECT '{0}' AS event_table, COUNT(*) AS pending FROM {0} WHERE exported_at IS NULL", table);
  }
  return sql;
}

Status run_all(Connection& connection, std::initializer_list<std::string_view> statements) {
  for (auto statement : statements) TRY(connection.execute(statement));
  return {};
}

Status store_counted_pending_events(Connection& connection) {
  return connection.execute("INSERT OR REPLACE INTO pending_events(event_table, pending) " + counted_pending_events() +
                            ";");
}

constexpr std::array kTables = {kReceipts,        kSettings,          kSyncEvents,       kWorkspaceEvents,
                                kCustomers,       kServices,          kMasterEvents,     kPurgedMasterEvents,
                                kCloudObjects,    kCloudSyncState,    kPaymentEvents,    kFilingEvents,
                                kTaxEvents,       kIncomeTaxInputs,   kTaxDocuments,     kPartnerRequests,
                                kAccountingExports, kBankEvents,      kBankLines,        kBankLinks,
                                kBankBalances,    kSettlementTies,    kStaleSettlementTies, kPendingEvents};

constexpr std::array kIndexes = {
    kReceiptsDateIdx,         kReceiptsCategoryIdx,     kReceiptsStatusIdx,     kReceiptsCancelsIdx,
    kReceiptsDueIdx,          kReceiptsHashIdx,         kReceiptsDeletedIdx,    kSyncEventsReceiptIdx,
    kSyncEventsPendingIdx,    kSyncEventsLinksIdx,      kWorkspaceEventsPendingIdx, kCustomersKeyIdx,
    kServicesKeyIdx,          kMasterEventsEntityIdx,   kMasterEventsPendingIdx, kPaymentEventsPendingIdx,
    kPaymentEventsReceiptIdx, kFilingEventsPendingIdx,  kTaxEventsPendingIdx,   kCloudObjectsRemoteIdx,
    kAccountingExportsTaxYear, kBankEventsPendingIdx,   kBankEventsSubjectIdx,  kBankLinesListIdx,
    kBankLinesAmountIdx,      kBankLinesSameIdx,        kBankLinksReceiptIdx,   kBankLinksEntryIdx,
    kReceiptsDuplicateIdx,    kSettlementTiesReceiptIdx, kSettlementTiesTieIdx};

static_assert(kTables.size() == 24);
static_assert(kIndexes.size() == 31);

std::string build_full_script() {
  std::string script;
  for (auto statement : kTables) {
    script += statement;
    script += '\n';
  }
  for (auto statement : kIndexes) {
    script += statement;
    script += '\n';
  }
  for (const std::string& trigger : schema_triggers()) {
    script += trigger;
    script += '\n';
  }
  // A new database has no events: every count starts at zero.
  for (std::string_view table : kEventTables)
    script += fmt::format("INSERT INTO pending_events(event_table, pending) VALUES('{}', 0);\n", table);
  return script;
}

const std::vector<std::string>& settlement_ties_triggers() {
  static const std::vector<std::string> triggers = [] {
    std::vector<std::string> all(kTriggers.begin(), kTriggers.end());
    all.insert(all.end(), kPartnerTriggers.begin(), kPartnerTriggers.end());
    return all;
  }();
  return triggers;
}

}  // namespace

const std::vector<std::string>& schema_triggers() {
  static const std::vector<std::string> triggers = [] {
    std::vector<std::string> all = settlement_ties_triggers();
    all.insert(all.end(), pending_triggers().begin(), pending_triggers().end());
    return all;
  }();
  return triggers;
}

Status repair_pending_events(Connection& connection) {
  auto statement = TRY(connection.prepare("SELECT EXISTS(SELECT 1 FROM (" + counted_pending_events() +
                                          ") AS counted LEFT JOIN pending_events AS kept USING (event_table) "
                                          "WHERE kept.pending IS NOT counted.pending)"));
  if (!TRY(statement.step()) || TRY(statement.integer(0)) == 0) return {};
  return store_counted_pending_events(connection);
}

const std::string& full_schema_script() {
  static const std::string script = build_full_script();
  return script;
}

Status migrate_v39_filing_events(Connection& connection) {
  return run_all(connection, {kFilingEvents, kFilingEventsPendingIdx});
}

Status migrate_v40_event_person(Connection& connection) {
  return run_all(connection, {"ALTER TABLE sync_events ADD COLUMN person TEXT;",
                              "ALTER TABLE workspace_events ADD COLUMN person TEXT;",
                              "ALTER TABLE master_events ADD COLUMN person TEXT;"});
}

Status migrate_v41_bank_tables(Connection& connection) {
  return run_all(connection, {kBankEvents, kBankLines, kBankLinks, kBankBalances, kBankEventsPendingIdx,
                              kBankEventsSubjectIdx, kBankLinesListIdx, kBankLinesAmountIdx, kBankLinesSameIdx,
                              kBankLinksReceiptIdx, kBankLinksEntryIdx, kPaymentEventsReceiptIdx});
}

Status migrate_v42_tax_events(Connection& connection) {
  return run_all(connection,
                 {kTaxEvents, kTaxEventsPendingIdx, "ALTER TABLE receipts ADD COLUMN entertainment_json TEXT;"});
}

Status migrate_v43_income_tax_tables(Connection& connection) {
  return run_all(connection, {kIncomeTaxInputs, kTaxDocuments, kPartnerRequests});
}

Status migrate_v44_travel_columns(Connection& connection) {
  return run_all(connection, {"ALTER TABLE receipts ADD COLUMN travel_json TEXT;",
                              "ALTER TABLE receipts ADD COLUMN breakfast_json TEXT;"});
}

Status migrate_v46_duplicate_index(Connection& connection) { return run_all(connection, {kReceiptsDuplicateIdx}); }

// Every receipt and payment event of the workspace starts out stale, so the
// first writer of payments after the step stores their ties.
Status migrate_v47_settlement_ties(Connection& connection) {
  TRY(run_all(connection, {kSettlementTies, kStaleSettlementTies, kSettlementTiesReceiptIdx, kSettlementTiesTieIdx}));
  for (const std::string& trigger : settlement_ties_triggers()) TRY(connection.execute(trigger));
  return run_all(connection,
                 {"INSERT INTO stale_settlement_ties(source) SELECT 'receipt:' || id FROM receipts;",
                  "INSERT INTO stale_settlement_ties(source) SELECT 'event:' || event_id FROM payment_events;"});
}

// The ties stored before the marks: each one that more than one receipt
// makes is marked on every one of them.
Status migrate_v48_shared_settlement_ties(Connection& connection) {
  return connection.execute(
      "INSERT OR IGNORE INTO settlement_ties(source, receipt_id, tie) "
      "SELECT DISTINCT 'shared:', receipt_id, tie FROM settlement_ties WHERE tie IN "
      "(SELECT tie FROM settlement_ties GROUP BY tie HAVING MIN(receipt_id) <> MAX(receipt_id));");
}

// Only expenses are tied to their partner's receipts now: every other
// receipt starts out stale, so the first writer of payments after the step
// stores its ties without its partner's.
Status migrate_v49_partner_ties_of_expenses(Connection& connection) {
  return connection.execute(
      "INSERT INTO stale_settlement_ties(source) SELECT 'receipt:' || id FROM receipts WHERE kind IS NOT 'expense';");
}

// The counts of waiting events, and the triggers that keep them from now on.
Status migrate_v50_pending_events(Connection& connection) {
  TRY(connection.execute(kPendingEvents));
  for (const std::string& trigger : pending_triggers()) TRY(connection.execute(trigger));
  return store_counted_pending_events(connection);
}

// Expenses are tied to their partner's by the part they play there now, and
// an event's settlement gives its receipt a part: every expense starts out
// stale, and with it its events, so the first writer of payments after the
// step stores their ties by those parts.
Status migrate_v51_partner_roles_of_expenses(Connection& connection) {
  return connection.execute(
      "INSERT INTO stale_settlement_ties(source) SELECT 'receipt:' || id FROM receipts WHERE kind IS 'expense';");
}

}  // namespace moraven::database
