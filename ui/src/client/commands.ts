// The one table of every backend command: its argument object and its
// answer. Records whose shape belongs to a view that is not built yet are
// typed loosely (`Json`, `Rec`) and get their exact form with that view.

import type { ProgressChannel } from "./transport";

export type Json = unknown;
/** A record argument or answer in its own JSON form. */
export type Rec = Record<string, unknown>;
export type NoArgs = Record<string, never>;
export type ByteList = number[];

export type Language = "de" | "en" | "es" | "fr" | "tr" | "pl" | "hr";
export type ThemeSetting = "light" | "dark" | "system";
export type SessionChange = "visible" | "hidden" | "failed";
export type DiagnosticLevel = "info" | "success" | "error";
export type ModuleId = "banking" | "qonto" | "paypal" | "incomeTax";
export type CloudProviderId = "dropbox" | "googleDrive" | "webdav";
export type Year = number;
/** A period key: 2025, 2025-Q1, 2025-03 or 2025-R. */
export type PeriodKey = string | number;

export interface DiagnosticEventInput {
  level: DiagnosticLevel;
  area: string;
  action: string;
  provider?: string | null;
  operationId?: string | null;
  message: string;
}

export interface DiagnosticEvent {
  id: string;
  occurredAt: string;
  level: DiagnosticLevel;
  area: string;
  action: string;
  provider: string | null;
  operationId: string | null;
  message: string;
}

export interface InvoiceProfileSummary {
  sender?: { name?: string; city?: string } & Rec;
  vatId?: string;
  taxNumber?: string;
  defaultTaxMode?: string;
  defaultVatRate?: number;
  [key: string]: unknown;
}

/** The record that `bootstrap` and most writing commands answer. */
export interface WorkspaceSnapshot {
  settings: {
    storageRoot: string;
    storageKind?: string;
    theme?: ThemeSetting;
    defaultCurrency?: string;
    hierarchy?: string;
    trashRetentionDays?: number;
    invoiceProfile?: InvoiceProfileSummary | null;
    accountingProfile?: Rec | null;
    unusedModules?: Partial<Record<ModuleId, boolean>>;
    [key: string]: unknown;
  };
  sync?: {
    provider?: string | null;
    location?: string | null;
    vaultId?: string | null;
    pendingEvents?: number;
    conflicts?: number;
    conflictItems?: Json[];
    lastSyncAt?: string | null;
  };
  storage?: { fileCount?: number; fileBytes?: number; writable?: boolean; cloudSynced?: boolean };
  trash?: Json;
  receiptCount?: number;
  draftCount?: number;
  customers?: Rec[];
  services?: Rec[];
  [key: string]: unknown;
}

export interface VaultSyncResult {
  snapshot: WorkspaceSnapshot;
  importedEvents: number;
  uploadedEntries: number;
  vaultProblem: "missing" | "foreign" | null;
}

export interface WorkspaceChoice {
  existing: Json;
  openedHere?: Json;
  chooseFolder: Json;
  cloudSynced: Json;
  local: string;
  documents: string;
}

export interface CloudCapabilities {
  providers: { provider: CloudProviderId; displayName: string; configured: boolean; storageMode: string }[];
  desktop: boolean;
  combinedPicker: boolean;
}

export interface ICloudCapability {
  supported: boolean;
  displayName: string;
  containerName: string;
}

export interface UpdateStatus {
  configured?: boolean;
  channel?: string;
  required?: boolean;
  vaultUpdate?: "required" | "pending" | null;
  [key: string]: unknown;
}

export interface ProviderConnection {
  provider: CloudProviderId;
  connected: boolean;
  [key: string]: unknown;
}

export interface ImportAnswer {
  receipts: Rec[];
  errors: Json[];
  duplicates: Json[];
  skipped: Json[];
  sourceCount: number;
}

export interface ShareRequest {
  receiptId: string;
  recipient: string;
  subject: string;
  body: string;
  attachments: { fileName: string; mimeType: string; bytes: ByteList }[];
}

/** Where an export was written; `shared` is false when it went to the chosen path. */
export interface ExportLocation {
  location: string;
  shared: boolean;
}

export interface AttachmentNames {
  document: string;
  reminder?: string | null;
  xrechnung?: string | null;
}

export interface ReceiptPageRequest {
  page: number;
  pageSize: number;
  search?: string;
  [key: string]: unknown;
}

type C<Args, Result> = [Args, Result];
type Channel = { onProgress: ProgressChannel };

/**
 * Every command name the interface may send, with [arguments, answer].
 * The 204 backend commands and `pick_import_sources`, which only hosts with a
 * combined file-and-folder picker answer.
 */
export interface CommandTable {
  // Application shell and command layer
  app_language: C<NoArgs, Language | null>;
  set_language: C<{ language: Language }, null>;
  record_diagnostic_event: C<{ input: DiagnosticEventInput }, DiagnosticEvent>;
  diagnostic_events: C<NoArgs, DiagnosticEvent[]>;
  report_app_view: C<{ view: string }, null>;
  report_app_session: C<{ change: SessionChange }, null>;
  take_crash_notice: C<NoArgs, Json | null>;
  take_incoming_paths: C<NoArgs, string[]>;
  take_incoming_documents: C<NoArgs, { uri: string; fileName: string }[]>;
  native_ocr_capability: C<NoArgs, boolean>;
  system_share_capability: C<NoArgs, boolean>;
  icloud_capability: C<NoArgs, ICloudCapability>;
  set_app_theme: C<{ theme: ThemeSetting; background: string }, null>;
  open_update_store: C<NoArgs, null>;
  check_app_update: C<NoArgs, { version: string; notes?: string | null } | null>;
  update_status: C<NoArgs, UpdateStatus>;
  install_app_update: C<{ expectedVersion: string }, null>;
  support_report: C<NoArgs, Rec>;
  support_online_report: C<NoArgs, Rec>;
  submit_support_request: C<{ input: Rec }, { id: string }>;
  share_documents: C<{ request: ShareRequest }, boolean>;
  stage_documents: C<{ request: ShareRequest }, string | string[]>;
  read_granted_file: C<{ path: string; maxBytes: number }, Uint8Array>;
  scan_document: C<{ pageLimit: number }, Json>;
  document_scanner_capability: C<NoArgs, boolean>;
  recognize_image_native: C<Uint8Array, Rec>;
  set_module_used: C<{ module: ModuleId; used: boolean }, WorkspaceSnapshot>;
  pick_import_sources: C<Rec, Json>;

  // Storage, workspace and backup; vault folders
  bootstrap: C<NoArgs, WorkspaceSnapshot>;
  workspace_choice: C<NoArgs, WorkspaceChoice | null>;
  create_first_workspace: C<{ local: boolean; folder: string | null }, WorkspaceSnapshot>;
  locate_workspace: C<{ path: string }, WorkspaceSnapshot>;
  set_storage_root: C<{ path: string }, { snapshot: WorkspaceSnapshot; backupsLeft: Json }>;
  set_theme: C<{ storageRoot: string; theme: ThemeSetting }, WorkspaceSnapshot>;
  update_settings: C<{ settings: Rec }, WorkspaceSnapshot>;
  export_backup: C<{ fileName: string }, string | null>;
  inspect_backup: C<{ path: string }, Rec>;
  restore_backup: C<{ path: string; missingOriginalsAccepted: boolean; target: string | null },
    { snapshot: WorkspaceSnapshot; safetyBackupPath: string }>;
  sync_folder_vault: C<{ location: string; create: boolean; activate: boolean; verify: boolean; relist: boolean } & Channel,
    { snapshot: WorkspaceSnapshot; importedEvents: number; vaultProblem?: "missing" | null }>;
  clear_sync_location: C<NoArgs, WorkspaceSnapshot>;
  connect_icloud_drive: C<{ create: boolean; verify: boolean } & Channel, Rec>;
  sync_icloud_drive: C<{ relist: boolean } & Channel, Rec>;
  disconnect_icloud_drive: C<NoArgs, WorkspaceSnapshot>;
  open_foreign_icloud_vault: C<NoArgs, Rec>;
  resolve_sync_conflict: C<{ receiptId: string; eventId: string; expectedEventIds: string[] }, WorkspaceSnapshot>;

  // Master data
  partner_record: C<{ id: string }, Rec[]>;
  partner_revenue: C<{ year: string | number }, Record<string, { yearCents: number; totalCents: number }>>;
  master_data_duplicates: C<NoArgs, { customers: string[][]; services: string[][] }>;
  read_master_import: C<{ path: string }, Rec>;
  save_master_import: C<{ partners: Rec[]; services: Rec[] }, WorkspaceSnapshot>;
  save_customer: C<{ customer: Rec }, { customers: Rec[]; services: Rec[] }>;
  save_service: C<{ service: Rec }, { customers: Rec[]; services: Rec[] }>;
  capture_partner: C<{ candidate: Rec }, { customers: Rec[]; services: Rec[] }>;
  match_partners: C<{ candidate: Rec }, Rec[]>;
  merge_master_data: C<{ entityType: "customer" | "service"; sourceId: string; targetId: string }, Rec>;
  set_master_archived: C<{ entityType: "customer" | "service"; entityId: string; archived: boolean }, Rec>;
  delete_partner: C<{ id: string }, Rec>;
  partner_deletion_obstacle: C<{ id: string }, string | null>;
  fetch_partner_logo: C<{ website: string; email: string }, string | null>;
  confirm_vat_id: C<{ partner: Rec }, Rec>;
  monthly_exchange_rate: C<{ currency: string; month: string }, { foreignUnitsPerEur: number; currency: string; month: string }>;
  exchange_rate_quote: C<{ currency: string; date: string },
    { requestedDate: string; rateDate: string; foreignUnitsPerEur: number; cached: boolean }>;

  // Receipts
  save_receipt: C<{ receipt: Rec; archive: boolean; partner?: Rec; payment?: Rec | null; reading?: Rec }, Rec>;
  save_generated_invoice: C<{ receipt: Rec; pdfBytes: ByteList }, Rec>;
  receipt_context: C<{ id: string }, { receipts: Rec[]; payments: Rec[]; states: Json; privateShares: Json }>;
  delete_receipt: C<{ id: string; expectedEventId: string | null }, null>;
  recurring_series: C<NoArgs, Rec[]>;
  archive_legal_document: C<{ bytes: ByteList }, Json>;
  mark_invoices_sent: C<{ search: string }, number>;
  open_receipt_original: C<{ receiptId: string; asStored?: boolean }, null>;
  read_original_bytes: C<{ path: string }, ByteList>;
  read_mail_pdf: C<{ path: string }, ByteList>;
  stored_xrechnung: C<{ receiptId: string }, ByteList>;

  // Accounting core
  datev_standard: C<{ profile: Rec; chart: "SKR03" | "SKR04" }, Rec>;
  fiscal_year_preview: C<{ base: Rec; profile: Rec }, { spans: { from: string; label: string }[]; refusal?: string | null }>;
  euer_preview: C<{ year: PeriodKey }, Rec>;
  accounting_export_review: C<{ period?: PeriodKey | null }, Rec>;
  accounting_package_due: C<NoArgs, { period: string; periodLabel: string } | null>;
  margin_purchases: C<{ excluding: string | null }, Rec[]>;
  settle_trade_in: C<{ request: Rec; pdfBytes: ByteList }, WorkspaceSnapshot>;
  release_trade_in: C<{ invoiceId: string; tradeInId: string }, WorkspaceSnapshot>;

  // Settlements, payments and recurring costs
  payment_context: C<{ receiptId: string }, Rec>;
  financing_schedule: C<{ settlement: Rec }, Rec[]>;
  advance_candidates: C<{ receiptId: string; settlement: Rec }, { receiptId: string }[]>;
  invoice_advances_of: C<{ receipt: Rec }, Rec[]>;
  save_receipt_payments: C<{ request: Rec }, Rec>;
  save_receipt_full_payment: C<{ receiptId: string; receiptVersion: string | null; request: Rec }, Json>;
  recurring_costs: C<NoArgs, Rec[]>;
  set_recurring_cost_cancelled: C<{ receiptId: string; cancelled: boolean }, WorkspaceSnapshot>;
  set_recurring_receipt_settled: C<{ key: string; settled: boolean }, WorkspaceSnapshot>;

  // Receipt intake, listing, journal and trash
  receipt_page: C<{ request: ReceiptPageRequest }, Rec>;
  invoice_attention: C<NoArgs, { receipts: Rec[]; numberConflicts: { number: string; receiptIds: string[] }[] }>;
  restore_receipt: C<{ id: string; expectedEventId: string | null }, WorkspaceSnapshot>;
  import_receipt_bytes: C<Uint8Array, ImportAnswer>;
  import_receipt_archive: C<Uint8Array, ImportAnswer>;
  attach_receipt_original: C<Uint8Array, Rec>;

  // Sales documents and mail sending
  email_attachment_names: C<{ request: { invoiceNumber: string; xrechnung: boolean; reminderLabel?: string | null; originalFileName?: string | null } },
    AttachmentNames>;
  quote_billing_basis: C<{ quoteId: string }, { sourceId: string; lines: { id: string; quantity: number; billed: number }[] }>;
  record_quote_decision: C<{ id: string; expectedEventId: string | null; decision: "accepted" | "rejected"; decidedAt: string }, Rec>;
  cancel_order_confirmation: C<{ id: string; expectedEventId: string | null; reason: string; cancelledAt: string }, Rec>;
  create_order_confirmation: C<{ quoteId: string; expectedQuoteEventId: string | null; confirmation: Rec; pdfBytes: ByteList }, Rec>;
  create_delivery_note: C<{ quoteId: string; note: Rec; pdfBytes: ByteList }, Rec>;
  delivery_log: C<{ year: string }, Rec[]>;
  delete_issued_invoice: C<{ id: string; expectedMembers: { id: string; versionEventId: string | null }[];
    confirmationInvoiceNumber: string; reason: "test" | "mistake" }, Json>;
  prepare_invoice_cancellation: C<{ originalId: string; expectedOriginalEventId: string | null; issueDate: string; reason: string }, Rec>;
  issue_invoice_cancellation: C<{ id: string; expectedEventId: string | null; expectedOriginalEventId: string | null;
    invoiceNumber: string; issueDate: string; pdfBytes: ByteList }, Rec>;
  send_invoice_email: C<{ request: Rec }, { acceptedAt: string; channel: string }>;
  send_plain_mail: C<{ request: Rec }, Json>;

  // Bank connections
  fints_bank: C<{ bankCode: string }, { name: string; url: string; customerId?: boolean } | null>;
  bank_overview: C<NoArgs, Rec>;
  bank_lines: C<{ request: { page: number; pageSize: number; accountId?: string | null; state?: string | null; search?: string } }, Rec>;
  bank_private_totals: C<{ from: string; to: string }, Rec>;
  bank_review: C<{ accountId: string }, Rec>;
  bank_duplicates: C<{ lineId: string }, { same: Rec[]; candidates: Rec[] }>;
  answer_bank_duplicate: C<{ lineId: string; otherId: string; same: boolean }, null>;
  decide_bank_line: C<{ lineId: string; expectedVersions: Json; decision: Rec }, null>;
  release_bank_line: C<{ lineId: string; expectedVersions: Json; forgo: boolean }, WorkspaceSnapshot>;
  confirm_bank_lines: C<{ confirmations: Rec[] }, WorkspaceSnapshot>;
  add_bank_rule: C<{ lineId: string }, null>;
  remove_bank_rule: C<{ ruleId: string }, null>;
  save_bank_account: C<{ account: Rec }, Rec>;
  remove_bank_account: C<{ accountId: string }, null>;
  import_bank_file: C<{ path: string; accountId: string }, Rec>;
  inspect_bank_file: C<{ path: string }, Rec>;
  bank_connections: C<NoArgs, { accounts: Record<string, Json> }>;
  connect_bank: C<{ accountId: string; access: { url: string; bankCode: string; user: string; customer: string; pin: string } }, Rec>;
  disconnect_bank: C<{ accountId: string }, Rec>;
  share_bank_login: C<{ from: string; accountIds: string[] }, Rec>;
  fetch_bank_lines: C<{ accountId: string }, Rec>;
  auto_fetch_bank_lines: C<{ qonto: boolean; paypal: boolean }, { added: number; asked: number; refused: string[] }>;
  cancel_bank_fetch: C<{ accountId: string }, null>;
  continue_bank_fetch: C<{ accountId: string; tan?: string }, Rec>;
  choose_bank_tan_method: C<{ accountId: string; function: string }, Rec>;
  rechoose_bank_tan_method: C<{ accountId: string }, Rec>;
  choose_bank_tan_medium: C<{ accountId: string; name: string }, Rec>;
  connect_paypal: C<{ accountId: string; clientId: string; secret: string }, Rec>;
  connect_qonto: C<{ accountId: string; key: string }, Rec>;

  // Tax calendar, events and filings
  tax_calendar: C<{ year: Year }, Rec[]>;
  tax_deadlines: C<NoArgs, { due: Rec[]; next: Rec | null }>;
  tax_reserve: C<{ request: { year: Year; profitCents: number; euerProfitCents: number | null; recordedPrepaymentsCents: number;
    recordedTradeTaxCents: number } }, Rec | null>;
  year_closing: C<{ year: PeriodKey }, Rec[]>;
  trade_tax_return: C<{ year: Year }, Rec>;
  income_tax_handover: C<{ year: Year }, Rec>;
  record_assessment: C<{ assessment: Rec; replaces: string | null }, Rec[]>;
  tax_assessments: C<NoArgs, { eventId: string; assessment: Rec }[]>;
  open_tax_document: C<{ name: string }, null>;

  // ELSTER filings
  elster_setup: C<NoArgs, Rec>;
  elster_accept_notice: C<NoArgs, null>;
  elster_store_certificate: C<{ path: string; pin: string }, Json>;
  elster_remove_certificate: C<NoArgs, Json>;
  elster_tax_offices: C<NoArgs, Rec>;
  elster_filings: C<NoArgs, { eventId: string; kind: string; period: string; sentAt: string; transferTicket: string }[]>;
  elster_fetch_notices: C<{ pin: string }, Rec[]>;
  pending_notices: C<NoArgs, Rec[]>;
  vat_annual_summary: C<{ year: Year }, Rec>;
  elster_special_prepayment: C<{ year: Year }, Rec>;
  elster_check_period: C<{ year: PeriodKey; period: string }, Rec>;
  elster_send_period: C<{ year: PeriodKey; period: string; pin: string | null; announce: boolean; revoke: boolean }, Rec>;
  elster_check_annual: C<{ year: Year }, Rec>;
  elster_send_annual: C<{ year: Year; pin: string | null }, Rec>;
  elster_check_euer: C<{ year: PeriodKey }, Rec>;
  elster_send_euer: C<{ year: PeriodKey; pin: string | null }, Rec>;
  elster_check_trade_tax: C<{ year: Year }, Rec>;
  elster_send_trade_tax: C<{ year: Year; pin: string | null }, Rec>;
  elster_check_registration: C<{ registration: Rec }, Rec>;
  elster_send_registration: C<{ registration: Rec; pin: string | null }, Rec>;
  elster_send_extension: C<{ year: Year; cents: number | null; pin: string | null }, Rec>;

  // Income tax
  income_tax_return: C<{ year: Year }, Rec>;
  income_tax_previous: C<{ year: Year }, Rec | null>;
  income_tax_preview: C<{ year: Year; inputs: Rec }, Rec>;
  save_income_tax_inputs: C<{ year: Year; inputs: Rec | null }, Rec>;
  apply_tax_documents: C<{ year: Year; inputs: Rec | null }, Rec>;
  fetch_tax_documents: C<{ year: Year; person: "a" | "b"; pin: string; idNumber: string | null }, Json>;
  request_partner_documents: C<{ year: Year; pin: string; partner: Rec | null }, null>;
  unlock_partner_documents: C<{ year: Year; code: string; pin: string; partnerId: string | null }, Json>;
  partner_handover: C<{ year: Year }, { fileName: string; bytes: ByteList; code: string }>;
  open_partner_handover: C<{ year: Year; path: string; code: string }, Rec>;
  elster_check_income_tax: C<{ year: Year }, Rec>;
  elster_send_income_tax: C<{ year: Year; pin: string | null }, Rec>;

  // Reports and exports
  report_data: C<{ year: PeriodKey }, Rec>;
  bwa_report: C<{ month: string }, Rec>;
  cash_forecast: C<NoArgs, { month: string; incomeCents: number; expenseCents: number }[]>;
  export_csv: C<{ fileName: string; filter?: ReceiptPageRequest }, string | null>;
  export_tax_csv: C<{ year: PeriodKey; fileName: string }, Json | null>;
  export_accounting_package: C<{ fileName: string; period: PeriodKey }, Json | null>;
  prepare_accounting_package_mail: C<{ period: PeriodKey; fileName: string; recipient: string; subject: string; body: string;
    password: string }, string[] | null>;
  send_accounting_package: C<{ request: Rec }, Rec>;
  /** `bytes` is the file as Base64 text (a list of byte values is read too); null when the save dialog was cancelled. */
  write_export_file: C<{ fileName: string; bytes: string }, ExportLocation | null>;

  // Mail accounts and import
  cancel_browser_authorization: C<NoArgs, null>;
  mail_accounts_status: C<NoArgs, Rec>;
  discover_mail_account: C<{ email: string }, Rec | null>;
  connect_mail_account: C<{ configuration: Rec }, Rec>;
  save_mail_account: C<{ configuration: Rec }, Rec>;
  inspect_mailbox: C<{ configuration: Rec }, { folders: { id: string; name: string }[] }>;
  delete_mail_account: C<{ id: string }, Rec>;
  scan_mail_import: C<{ manual: boolean }, Rec>;
  mail_import_log: C<NoArgs, Rec>;

  // Cloud sync
  cloud_capabilities: C<NoArgs, CloudCapabilities>;
  begin_dropbox_authorization: C<NoArgs, null>;
  complete_cloud_callback: C<{ callbackUrl: string }, ProviderConnection>;
  connect_google_drive: C<NoArgs, ProviderConnection>;
  connect_webdav: C<{ configuration: { endpoint: string; username: string; password: string; folder: string; nextcloud: boolean };
    create: boolean }, ProviderConnection>;
  disconnect_cloud_provider: C<{ provider: CloudProviderId }, WorkspaceSnapshot>;
  sync_cloud_provider: C<{ provider: string; activate: boolean; verify: boolean; relist: boolean; existing: boolean } & Channel,
    VaultSyncResult>;
  failed_sync_snapshot: C<NoArgs, WorkspaceSnapshot | null>;
}

export type CommandName = keyof CommandTable;
export type ArgsOf<K extends CommandName> = CommandTable[K][0];
export type ResultOf<K extends CommandName> = CommandTable[K][1];

/** Every name of the table at run time, in the table's order. */
export const COMMAND_NAMES = [
  "app_language", "set_language", "record_diagnostic_event", "diagnostic_events", "report_app_view",
  "report_app_session", "take_crash_notice", "take_incoming_paths", "take_incoming_documents",
  "native_ocr_capability", "system_share_capability", "icloud_capability", "set_app_theme", "open_update_store",
  "check_app_update", "update_status", "install_app_update", "support_report", "support_online_report",
  "submit_support_request", "share_documents", "stage_documents", "read_granted_file", "scan_document",
  "document_scanner_capability", "recognize_image_native", "set_module_used", "pick_import_sources", "bootstrap",
  "workspace_choice", "create_first_workspace", "locate_workspace", "set_storage_root", "set_theme",
  "update_settings", "export_backup", "inspect_backup", "restore_backup", "sync_folder_vault", "clear_sync_location",
  "connect_icloud_drive", "sync_icloud_drive", "disconnect_icloud_drive", "open_foreign_icloud_vault",
  "resolve_sync_conflict", "partner_record", "partner_revenue", "master_data_duplicates", "read_master_import",
  "save_master_import", "save_customer", "save_service", "capture_partner", "match_partners", "merge_master_data",
  "set_master_archived", "delete_partner", "partner_deletion_obstacle", "fetch_partner_logo", "confirm_vat_id",
  "monthly_exchange_rate", "exchange_rate_quote", "save_receipt", "save_generated_invoice", "receipt_context",
  "delete_receipt", "recurring_series", "archive_legal_document", "mark_invoices_sent", "open_receipt_original",
  "read_original_bytes", "read_mail_pdf", "stored_xrechnung", "datev_standard", "fiscal_year_preview",
  "euer_preview", "accounting_export_review", "accounting_package_due", "margin_purchases", "settle_trade_in",
  "release_trade_in", "payment_context", "financing_schedule", "advance_candidates", "invoice_advances_of",
  "save_receipt_payments", "save_receipt_full_payment", "recurring_costs", "set_recurring_cost_cancelled",
  "set_recurring_receipt_settled", "receipt_page", "invoice_attention", "restore_receipt", "import_receipt_bytes",
  "import_receipt_archive", "attach_receipt_original", "email_attachment_names", "quote_billing_basis",
  "record_quote_decision", "cancel_order_confirmation", "create_order_confirmation", "create_delivery_note",
  "delivery_log", "delete_issued_invoice", "prepare_invoice_cancellation", "issue_invoice_cancellation",
  "send_invoice_email", "send_plain_mail", "fints_bank", "bank_overview", "bank_lines", "bank_private_totals",
  "bank_review", "bank_duplicates", "answer_bank_duplicate", "decide_bank_line", "release_bank_line",
  "confirm_bank_lines", "add_bank_rule", "remove_bank_rule", "save_bank_account", "remove_bank_account",
  "import_bank_file", "inspect_bank_file", "bank_connections", "connect_bank", "disconnect_bank", "share_bank_login",
  "fetch_bank_lines", "auto_fetch_bank_lines", "cancel_bank_fetch", "continue_bank_fetch", "choose_bank_tan_method",
  "rechoose_bank_tan_method", "choose_bank_tan_medium", "connect_paypal", "connect_qonto", "tax_calendar",
  "tax_deadlines", "tax_reserve", "year_closing", "trade_tax_return", "income_tax_handover", "record_assessment",
  "tax_assessments", "open_tax_document", "elster_setup", "elster_accept_notice", "elster_store_certificate",
  "elster_remove_certificate", "elster_tax_offices", "elster_filings", "elster_fetch_notices", "pending_notices",
  "vat_annual_summary", "elster_special_prepayment", "elster_check_period", "elster_send_period",
  "elster_check_annual", "elster_send_annual", "elster_check_euer", "elster_send_euer", "elster_check_trade_tax",
  "elster_send_trade_tax", "elster_check_registration", "elster_send_registration", "elster_send_extension",
  "income_tax_return", "income_tax_previous", "income_tax_preview", "save_income_tax_inputs", "apply_tax_documents",
  "fetch_tax_documents", "request_partner_documents", "unlock_partner_documents", "partner_handover",
  "open_partner_handover", "elster_check_income_tax", "elster_send_income_tax", "report_data", "bwa_report",
  "cash_forecast", "export_csv", "export_tax_csv", "export_accounting_package", "prepare_accounting_package_mail",
  "send_accounting_package", "write_export_file", "cancel_browser_authorization", "mail_accounts_status",
  "discover_mail_account", "connect_mail_account", "save_mail_account", "inspect_mailbox", "delete_mail_account",
  "scan_mail_import", "mail_import_log", "cloud_capabilities", "begin_dropbox_authorization",
  "complete_cloud_callback", "connect_google_drive", "connect_webdav", "disconnect_cloud_provider",
  "sync_cloud_provider", "failed_sync_snapshot",
] as const satisfies readonly CommandName[];

// Fails to compile when a command of the table is missing from the list above.
type Unlisted = Exclude<CommandName, (typeof COMMAND_NAMES)[number]>;
export const COMMAND_LIST_COMPLETE: [Unlisted] extends [never] ? true : Unlisted = true;

/** The commands whose argument is a file payload instead of a JSON object. */
export const PAYLOAD_COMMANDS = [
  "import_receipt_bytes",
  "import_receipt_archive",
  "attach_receipt_original",
  "recognize_image_native",
] as const satisfies readonly CommandName[];
