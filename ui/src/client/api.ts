// The command API object: one method per backend operation. Views call
// these instead of naming commands themselves.

import type { ArgsOf, CommandName, CloudProviderId, Rec, ReceiptPageRequest, ResultOf, ShareRequest, Year } from "./commands";
import { currentLanguage, t } from "../i18n";
import { todayIso } from "../format/display";
import {
  INVOICE_LOGO_MAX_BYTES, LEGAL_PDF_MAX_BYTES, baseName, bytesFromList, bytesToBase64, bytesToList, dataUrl, sniffFileType,
} from "./files";
import { errorText, invoke, invokeRaw, openProgressChannel } from "./invoke";
import {
  listenForCapture, listenForCloudCallbacks, listenForDocumentShareErrors, listenForUpdateMenu, runSerialised,
  syncTargetKey, trackSyncRun,
} from "./events";

/** Addresses that are settings of the build. */
export const siteSettings = {
  website: (import.meta.env.VITE_MORAVEN_WEBSITE as string | undefined) ?? "https://www.moraven.de",
  serviceStatus: (import.meta.env.VITE_MORAVEN_STATUS as string | undefined) ?? "https://status.moraven.de",
  // The information page of the FinTS access service for banks without FinTS of their own.
  fintsBridgeInfo: (import.meta.env.VITE_MORAVEN_FINTS_BRIDGE_INFO as string | undefined) ?? "https://www.moraven.de/hilfe?app#fints-zugang",
};

// --- Shell plug-ins the page may use ---------------------------------------

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
}

/** The shell's open dialog; null when the user cancels. */
export async function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  const chosen = await invokeRaw("plugin:dialog|open", { options });
  if (typeof chosen === "string" || (Array.isArray(chosen) && chosen.every((c) => typeof c === "string"))) {
    return chosen as string | string[];
  }
  return null;
}

async function openOneFile(options: OpenDialogOptions): Promise<string | null> {
  const chosen = await openDialog({ ...options, multiple: false });
  return Array.isArray(chosen) ? (chosen[0] ?? null) : chosen;
}

export function openUrl(url: string): Promise<unknown> {
  return invokeRaw("plugin:opener|open_url", { url });
}

export function revealItems(paths: string | string[]): Promise<unknown> {
  return invokeRaw("plugin:opener|reveal_item_in_dir", { paths: Array.isArray(paths) ? paths : [paths] });
}

// --- File and link helpers ---------------------------------------------------

/** Reads a file the user picked; the backend's too-large text becomes the caller's own. */
export async function readGrantedFile(path: string, maxBytes: number, message: string): Promise<Uint8Array> {
  try {
    return await invoke("read_granted_file", { path, maxBytes });
  } catch (failure) {
    if (errorText(failure) === t("core-storage.grantedFileTooLarge")) throw message;
    throw failure;
  }
}

export async function readOriginalBytes(path: string): Promise<Uint8Array> {
  return bytesFromList(await invoke("read_original_bytes", { path }));
}

export async function readMailPdf(path: string): Promise<Uint8Array> {
  return bytesFromList(await invoke("read_mail_pdf", { path }));
}

export function mailDraftUrl(recipient: string, subject: string, body: string): string {
  return `mailto:${encodeURIComponent(recipient)}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
}

export function openMailDraft(recipient: string, subject: string, body: string): Promise<unknown> {
  return openUrl(mailDraftUrl(recipient, subject, body));
}

export type WebsitePage = "hilfe" | "changelog" | "datenschutz-app" | "nutzungsbedingungen";

export function websitePageUrl(page: WebsitePage, suffix = "", language = currentLanguage()): string {
  const base = siteSettings.website.replace(/\/$/, "");
  const segment = language === "de" ? "" : `/${language}`;
  return `${base}${segment}/${page}?app${suffix}`;
}

export function openWebsitePage(page: WebsitePage, suffix = ""): Promise<unknown> {
  return openUrl(websitePageUrl(page, suffix));
}

/** A Leitweg-ID: 2–12 digits, optional part, two check digits passing ISO 7064 mod 97-10. */
export function isLeitwegId(reference: string | null | undefined): boolean {
  const text = (reference ?? "").trim();
  if (!/^\d{2,12}(-[A-Za-z0-9]{1,30})?-\d{2}$/.test(text)) return false;
  const digits = text.replace(/-/g, "").toUpperCase().replace(/[A-Z]/g, (c) => String(c.charCodeAt(0) - 55));
  let remainder = 0;
  for (const digit of digits) remainder = (remainder * 10 + Number(digit)) % 97;
  return remainder === 1;
}

// --- Settings updates, chained ----------------------------------------------

let settingsChain: Promise<unknown> = Promise.resolve();

/**
 * A theme-only change goes to `set_theme`, everything else to
 * `update_settings`; calls run one after another in the order they were made.
 */
export function updateSettings(patch: Rec & { storageRoot: string }): Promise<ResultOf<"update_settings">> {
  const { storageRoot, theme, ...rest } = patch;
  const themeOnly = theme !== undefined && Object.keys(rest).length === 0;
  const run = () => themeOnly
    ? invoke("set_theme", { storageRoot, theme: theme as ArgsOf<"set_theme">["theme"] })
    : invoke("update_settings", { settings: patch });
  const call = settingsChain.then(run, run);
  settingsChain = call.catch(() => undefined);
  return call;
}

// --- Synchronisation ---------------------------------------------------------

type ActiveSync = { provider?: string | null; location?: string | null };

function trackedSync<K extends "sync_folder_vault" | "sync_cloud_provider" | "connect_icloud_drive" | "sync_icloud_drive">(
  key: string, command: K, args: Omit<ArgsOf<K>, "onProgress">): Promise<ResultOf<K>> {
  return runSerialised(key, () => trackSyncRun(key, (progress) =>
    invoke(command, { ...args, onProgress: openProgressChannel(progress) } as ArgsOf<K>)));
}

const ICLOUD_KEY = "provider:icloudDrive";

async function connectSyncVault(kind: "folder" | "icloudFolder", create: boolean) {
  const title = create ? (kind === "icloudFolder" ? t("common.files.newICloudVault") : t("common.files.newVault"))
    : t("common.files.chooseVault");
  const location = await openOneFile({ title, directory: true });
  if (location === null) return null;
  const result = await trackedSync(`folder:${location}`, "sync_folder_vault",
    { location, create, activate: true, verify: create, relist: false });
  return { ...result, location };
}

function syncActiveVault(sync: ActiveSync | null | undefined, relist = false) {
  const key = syncTargetKey(sync);
  if (sync?.provider === "icloudDrive") return trackedSync(ICLOUD_KEY, "sync_icloud_drive", { relist });
  if (sync?.provider) {
    return trackedSync(key, "sync_cloud_provider",
      { provider: sync.provider, activate: false, verify: false, relist, existing: false });
  }
  if (sync?.location) {
    return trackedSync(key, "sync_folder_vault",
      { location: sync.location, create: false, activate: false, verify: false, relist });
  }
  return Promise.reject(t("common.files.noSourceVault"));
}

// --- Documents and mail ------------------------------------------------------

interface ReceiptLike {
  id: string;
  originalPath?: string | null;
  originalFileName?: string | null;
  invoiceData?: { invoiceNumber?: string; number?: string; buyerReference?: string | null } | null;
}

function invoiceNumberOf(receipt: ReceiptLike): string {
  return receipt.invoiceData?.invoiceNumber ?? receipt.invoiceData?.number ?? "";
}

async function exportOriginalPdf(receipt: ReceiptLike) {
  if (!receipt.originalPath) throw t("common.files.invoicePdfMissing");
  const bytes = await readOriginalBytes(receipt.originalPath);
  const names = await invoke("email_attachment_names", {
    request: { invoiceNumber: invoiceNumberOf(receipt), originalFileName: receipt.originalFileName ?? null, xrechnung: false },
  });
  return writeExportFile(names.document, bytes);
}

export interface InvoiceMessage {
  recipient: string;
  subject: string;
  body: string;
  reminder?: { label: string; bytes: Uint8Array } | null;
  legalDocuments?: { fileName: string; bytes: Uint8Array }[];
}

async function composeInvoiceEmail(receipt: ReceiptLike, message: InvoiceMessage) {
  if (!receipt.invoiceData || !message.recipient.trim()) throw t("common.files.recipientMissing");
  if (!receipt.originalPath) throw t("common.files.invoicePdfMissing");
  const pdf = await readOriginalBytes(receipt.originalPath);
  const reminder = message.reminder ?? null;
  let xrechnung: number[] | null = null;
  if (!reminder && isLeitwegId(receipt.invoiceData.buyerReference)) {
    const stored = await invoke("stored_xrechnung", { receiptId: receipt.id });
    xrechnung = Array.isArray(stored) && stored.length > 0 ? stored : null;
  }
  const names = await invoke("email_attachment_names", {
    request: {
      invoiceNumber: invoiceNumberOf(receipt),
      originalFileName: receipt.originalFileName ?? null,
      reminderLabel: reminder?.label ?? null,
      xrechnung: xrechnung !== null,
    },
  });
  const attachments: ShareRequest["attachments"] = [
    { fileName: names.document, mimeType: "application/pdf", bytes: bytesToList(pdf) },
  ];
  if (reminder && names.reminder) {
    attachments.push({ fileName: names.reminder, mimeType: "application/pdf", bytes: bytesToList(reminder.bytes) });
  }
  for (const legal of message.legalDocuments ?? []) {
    attachments.push({ fileName: legal.fileName, mimeType: "application/pdf", bytes: bytesToList(legal.bytes) });
  }
  if (xrechnung && names.xrechnung) {
    attachments.push({ fileName: names.xrechnung, mimeType: "application/xml", bytes: xrechnung });
  }
  const request: ShareRequest = {
    receiptId: receipt.id, recipient: message.recipient, subject: message.subject, body: message.body, attachments,
  };
  const fileNames = attachments.map((a) => a.fileName);
  if (await invoke("system_share_capability", {})) {
    return (await invoke("share_documents", { request })) === true
      ? { channel: "system-share" as const, attachments: fileNames } : null;
  }
  const staged = await invoke("stage_documents", { request });
  await revealItems(staged);
  await openMailDraft(message.recipient, message.subject, message.body);
  return { channel: "mailto" as const, attachments: fileNames };
}

async function prepareAccountingPackageMail(input: { period: string | number; recipient: string; subject: string; body: string;
  password: string }) {
  const paths = await invoke("prepare_accounting_package_mail", { ...input, fileName: `moraven-buchhaltung-${input.period}.zip` });
  if (paths === null || paths === undefined) return false;
  if (paths.length === 0) return "shared" as const;
  await revealItems(paths);
  await openMailDraft(input.recipient, input.subject, input.body);
  return "staged" as const;
}

async function chooseLegalPdf() {
  const path = await openOneFile({ filters: [{ name: "PDF", extensions: ["pdf"] }] });
  if (path === null) return null;
  const message = t("core-storage.legalPdfTooLarge");
  const bytes = await readGrantedFile(path, LEGAL_PDF_MAX_BYTES, message);
  if (sniffFileType(bytes) !== "pdf") throw message;
  return { pdfDataUrl: dataUrl(bytes, "application/pdf"), fileName: baseName(path) };
}

async function chooseInvoiceLogo() {
  const path = await openOneFile({ filters: [{ name: t("common.files.logoFilter"), extensions: ["png", "jpg", "jpeg"] }] });
  if (path === null) return null;
  const bytes = await readGrantedFile(path, INVOICE_LOGO_MAX_BYTES, t("core-storage.invoiceLogoTooLarge"));
  const type = sniffFileType(bytes);
  if (type !== "png" && type !== "jpg") throw t("common.files.logoType");
  return dataUrl(bytes, type === "png" ? "image/png" : "image/jpeg");
}

function android(): boolean {
  return (globalThis.navigator?.userAgent ?? "").includes("Android");
}

function filtersUnlessAndroid(filters: DialogFilter[]): DialogFilter[] | undefined {
  return android() ? undefined : filters;
}

function pass<K extends CommandName>(command: K) {
  return (args: ArgsOf<K>): Promise<ResultOf<K>> => invoke(command, args);
}

function none<K extends CommandName>(command: K) {
  return (): Promise<ResultOf<K>> => invoke(command, {} as ArgsOf<K>);
}

const utf8 = (text: string) => new TextEncoder().encode(text);

/** Saves bytes through the save dialog; the backend takes them as Base64 text. */
function writeExportFile(fileName: string, bytes: Uint8Array | number[]) {
  return invoke("write_export_file", { fileName, bytes: bytesToBase64(Array.isArray(bytes) ? Uint8Array.from(bytes) : bytes) });
}

export const api = {
  // Shell, updates, diagnostics and modules
  updateStatus: none("update_status"),
  checkAppUpdate: none("check_app_update"),
  installAppUpdate: (expectedVersion: string) => invoke("install_app_update", { expectedVersion }),
  openUpdateStore: none("open_update_store"),
  setAppTheme: pass("set_app_theme"),
  supportReport: none("support_report"),
  diagnosticEvents: none("diagnostic_events"),
  recordDiagnosticEvent: pass("record_diagnostic_event"),
  setModuleUsed: pass("set_module_used"),

  // Workspace, settings and backups
  bootstrap: none("bootstrap"),
  workspaceChoice: none("workspace_choice"),
  createFirstWorkspace: (local: boolean, folder: string | null = null) => invoke("create_first_workspace", { local, folder }),
  setStorageRoot: (path: string) => invoke("set_storage_root", { path }),
  locateWorkspace: (path: string) => invoke("locate_workspace", { path }),
  updateSettings,
  exportBackup: () => invoke("export_backup", { fileName: `moraven-sicherung-${todayIso()}.zip` }),
  async chooseBackupToRestore() {
    const path = await openOneFile({
      title: t("common.files.backup"), filters: [{ name: t("common.files.backupFilter"), extensions: ["zip"] }],
    });
    if (path === null) return null;
    return { path, preview: await invoke("inspect_backup", { path }) };
  },
  restoreBackup: pass("restore_backup"),

  // Vault folders and iCloud Drive
  connectSyncVault,
  createSyncVault: (location: string) => trackedSync(`folder:${location}`, "sync_folder_vault",
    { location, create: true, activate: true, verify: false, relist: false }),
  syncActiveVault,
  disconnectSyncVault: none("clear_sync_location"),
  connectICloudDrive: (mode: "create" | "open", verify = false) =>
    trackedSync(ICLOUD_KEY, "connect_icloud_drive", { create: mode === "create", verify }),
  disconnectICloudDrive: () => runSerialised(ICLOUD_KEY, () => invoke("disconnect_icloud_drive", {})),
  openForeignICloudVault: () => runSerialised(ICLOUD_KEY, () => invoke("open_foreign_icloud_vault", {})),
  iCloudCapability: none("icloud_capability"),

  // Cloud providers
  cloudCapabilities: none("cloud_capabilities"),
  async connectCloudProvider(provider: CloudProviderId) {
    if (provider === "googleDrive") return invoke("connect_google_drive", {});
    await invoke("begin_dropbox_authorization", {});
    return null;
  },
  disconnectCloudProvider: (provider: CloudProviderId) => invoke("disconnect_cloud_provider", { provider }),
  connectWebDav: pass("connect_webdav"),
  syncCloudProvider: (provider: CloudProviderId, verify = false, existing = false) =>
    trackedSync(`provider:${provider}`, "sync_cloud_provider", { provider, activate: true, verify, relist: false, existing }),
  failedSyncSnapshot: none("failed_sync_snapshot"),
  listenForCloudCallbacks,

  // Master data and exchange rates
  matchPartners: (candidate: Rec) => invoke("match_partners", { candidate }),
  masterDataDuplicates: none("master_data_duplicates"),
  partnerRecord: (id: string) => invoke("partner_record", { id }),
  partnerRevenue: (year: string | number) => invoke("partner_revenue", { year }),
  async chooseMasterImport() {
    const path = await openOneFile({ filters: filtersUnlessAndroid([{ name: t("common.files.csvFilter"), extensions: ["csv"] }]) });
    return path === null ? null : invoke("read_master_import", { path });
  },
  saveMasterImport: pass("save_master_import"),
  capturePartner: (candidate: Rec) => invoke("capture_partner", { candidate }),
  saveCustomer: (customer: Rec) => invoke("save_customer", { customer }),
  saveService: (service: Rec) => invoke("save_service", { service }),
  setMasterArchived: pass("set_master_archived"),
  mergeMasterData: pass("merge_master_data"),
  partnerDeletionObstacle: (id: string) => invoke("partner_deletion_obstacle", { id }),
  deletePartner: (id: string) => invoke("delete_partner", { id }),
  fetchPartnerLogo: (website: string, email: string) => invoke("fetch_partner_logo", { website, email }),
  confirmVatId: (partner: Rec) => invoke("confirm_vat_id", { partner }),

  // Receipts, intake and trash
  receiptContext: (id: string) => invoke("receipt_context", { id }),
  saveReceipt: pass("save_receipt"),
  openOriginal: (receiptId: string, asStored = false) => invoke("open_receipt_original", { receiptId, asStored }),
  receiptPage: (request: ReceiptPageRequest) => invoke("receipt_page", { request }),
  invoiceAttention: none("invoice_attention"),
  deleteReceipt: (id: string, expectedEventId: string | null) => invoke("delete_receipt", { id, expectedEventId }),
  restoreReceipt: (id: string, expectedEventId: string | null) => invoke("restore_receipt", { id, expectedEventId }),
  resolveSyncConflict: pass("resolve_sync_conflict"),
  archiveLegalDocument: (bytes: Uint8Array) => invoke("archive_legal_document", { bytes: bytesToList(bytes) }),

  // Accounting core
  datevStandard: pass("datev_standard"),
  fiscalYearPreview: pass("fiscal_year_preview"),
  accountingExportReview: (period: string | number) => invoke("accounting_export_review", { period }),
  accountingPackageDue: none("accounting_package_due"),
  euerPreview: (year: string | number) => invoke("euer_preview", { year }),
  settleTradeIn: (request: Rec, pdfBytes: Uint8Array) => invoke("settle_trade_in", { request, pdfBytes: bytesToList(pdfBytes) }),
  releaseTradeIn: pass("release_trade_in"),

  // Settlements, payments and recurring costs
  recurringCosts: none("recurring_costs"),
  setRecurringCostCancelled: pass("set_recurring_cost_cancelled"),
  setRecurringReceiptSettled: pass("set_recurring_receipt_settled"),
  recurringSeries: none("recurring_series"),
  paymentContext: (receiptId: string) => invoke("payment_context", { receiptId }),

  // Sales documents and invoice mail
  markInvoicesSent: (search: string) => invoke("mark_invoices_sent", { search }),
  deliveryLog: (year: string) => invoke("delivery_log", { year }),
  sendInvoiceEmail: (request: Rec) => invoke("send_invoice_email", { request }),
  saveGeneratedInvoice: (receipt: Rec, pdfBytes: Uint8Array) =>
    invoke("save_generated_invoice", { receipt, pdfBytes: bytesToList(pdfBytes) }),
  recordQuoteDecision: (input: Omit<ArgsOf<"record_quote_decision">, "decidedAt">) =>
    invoke("record_quote_decision", { ...input, decidedAt: todayIso() }),
  cancelOrderConfirmation: (input: Omit<ArgsOf<"cancel_order_confirmation">, "cancelledAt">) =>
    invoke("cancel_order_confirmation", { ...input, cancelledAt: todayIso() }),
  quoteBillingBasis: (quoteId: string) => invoke("quote_billing_basis", { quoteId }),
  createOrderConfirmation: (input: Omit<ArgsOf<"create_order_confirmation">, "pdfBytes">, pdfBytes: Uint8Array) =>
    invoke("create_order_confirmation", { ...input, pdfBytes: bytesToList(pdfBytes) }),
  createDeliveryNote: (quoteId: string, note: Rec, pdfBytes: Uint8Array) =>
    invoke("create_delivery_note", { quoteId, note, pdfBytes: bytesToList(pdfBytes) }),
  prepareInvoiceCancellation: pass("prepare_invoice_cancellation"),
  issueInvoiceCancellation: (input: Omit<ArgsOf<"issue_invoice_cancellation">, "pdfBytes">, pdfBytes: Uint8Array) =>
    invoke("issue_invoice_cancellation", { ...input, pdfBytes: bytesToList(pdfBytes) }),
  deleteIssuedInvoice: pass("delete_issued_invoice"),
  emailAttachmentNames: pass("email_attachment_names"),
  storedXRechnung: (receiptId: string) => invoke("stored_xrechnung", { receiptId }),
  async exportStructuredInvoice(invoiceNumber: string, bytes: Uint8Array | number[]) {
    const names = await invoke("email_attachment_names", { request: { invoiceNumber, xrechnung: true } });
    return writeExportFile(names.xrechnung ?? `${invoiceNumber}.xml`, bytes);
  },
  exportOriginalPdf,
  composeInvoiceEmail: (receipt: ReceiptLike, reminder: InvoiceMessage["reminder"], message: InvoiceMessage) =>
    composeInvoiceEmail(receipt, { ...message, reminder: reminder ?? message.reminder ?? null }),

  // Tax calendar, events and filings
  taxDeadlines: none("tax_deadlines"),
  taxCalendar: (year: Year) => invoke("tax_calendar", { year }),
  taxReserve: pass("tax_reserve"),
  tradeTaxReturn: (year: Year) => invoke("trade_tax_return", { year }),
  yearClosing: (year: string | number) => invoke("year_closing", { year }),
  taxAssessments: none("tax_assessments"),
  recordAssessment: pass("record_assessment"),
  openTaxDocument: (name: string) => invoke("open_tax_document", { name }),

  // ELSTER filings
  elsterTaxOffices: none("elster_tax_offices"),
  elsterSetup: none("elster_setup"),
  elsterAcceptNotice: none("elster_accept_notice"),
  chooseElsterCertificate: () => openOneFile({
    filters: [{ name: t("reports.elster.certificateFilter"), extensions: ["pfx", "p12"] }],
  }),
  elsterStoreCertificate: (path: string, pin: string) => invoke("elster_store_certificate", { path, pin }),
  elsterRemoveCertificate: none("elster_remove_certificate"),
  elsterFilings: none("elster_filings"),
  elsterCheckPeriod: (year: Year, period: string) => invoke("elster_check_period", { year, period }),
  elsterSendPeriod: pass("elster_send_period"),
  elsterSpecialPrepayment: (year: Year) => invoke("elster_special_prepayment", { year }),
  elsterSendExtension: pass("elster_send_extension"),
  elsterCheckEuer: (year: string | number) => invoke("elster_check_euer", { year }),
  elsterSendEuer: (year: string | number, pin: string | null) => invoke("elster_send_euer", { year, pin }),
  elsterCheckAnnual: (year: Year) => invoke("elster_check_annual", { year }),
  elsterSendAnnual: (year: Year, pin: string | null) => invoke("elster_send_annual", { year, pin }),
  elsterCheckRegistration: (registration: Rec) => invoke("elster_check_registration", { registration }),
  elsterSendRegistration: (registration: Rec, pin: string | null) => invoke("elster_send_registration", { registration, pin }),
  elsterCheckTradeTax: (year: Year) => invoke("elster_check_trade_tax", { year }),
  elsterSendTradeTax: (year: Year, pin: string | null) => invoke("elster_send_trade_tax", { year, pin }),
  elsterFetchNotices: (pin: string) => invoke("elster_fetch_notices", { pin }),
  vatAnnualSummary: (year: Year) => invoke("vat_annual_summary", { year }),
  pendingNotices: none("pending_notices"),

  // Income tax
  incomeTaxHandover: (year: Year) => invoke("income_tax_handover", { year }),
  incomeTaxReturn: (year: Year) => invoke("income_tax_return", { year }),
  incomeTaxPreview: (year: Year, inputs: Rec) => invoke("income_tax_preview", { year, inputs }),
  saveIncomeTaxInputs: (year: Year, inputs: Rec | null) => invoke("save_income_tax_inputs", { year, inputs }),
  incomeTaxPrevious: (year: Year) => invoke("income_tax_previous", { year }),
  fetchTaxDocuments: pass("fetch_tax_documents"),
  requestPartnerDocuments: pass("request_partner_documents"),
  unlockPartnerDocuments: pass("unlock_partner_documents"),
  applyTaxDocuments: (year: Year, inputs: Rec | null) => invoke("apply_tax_documents", { year, inputs }),
  async partnerHandover(year: Year) {
    const handover = await invoke("partner_handover", { year });
    const written = await writeExportFile(handover.fileName, handover.bytes);
    return written ? handover.code : null;
  },
  async openPartnerHandover(year: Year, code: string) {
    const path = await openOneFile({ filters: filtersUnlessAndroid([{ name: "Moraven", extensions: ["moraven-partner"] }]) });
    return path === null ? null : invoke("open_partner_handover", { year, path, code });
  },
  elsterCheckIncomeTax: (year: Year) => invoke("elster_check_income_tax", { year }),
  elsterSendIncomeTax: (year: Year, pin: string | null) => invoke("elster_send_income_tax", { year, pin }),

  // Reports and exports
  reportData: (year: string | number) => invoke("report_data", { year }),
  bwaReport: (month: string) => invoke("bwa_report", { month }),
  cashForecast: none("cash_forecast"),
  exportCsv: (filter?: ReceiptPageRequest) => invoke("export_csv", {
    fileName: `moraven-export-${todayIso()}.csv`,
    ...(filter ? { filter: { ...filter, page: 0, pageSize: 1 } } : {}),
  }),
  exportTaxCsv: (year: string | number) => invoke("export_tax_csv", { fileName: `moraven-steuerauswertung-${year}.csv`, year }),
  exportAccountingPackage: (period: string | number) =>
    invoke("export_accounting_package", { fileName: `moraven-buchhaltung-${period}.zip`, period }),
  sendAccountingPackage: (request: Rec & { period: string | number }) =>
    invoke("send_accounting_package", { request: { ...request, fileName: `moraven-buchhaltung-${request.period}.zip` } }),
  prepareAccountingPackageMail,
  exportPdf: (name: string, bytes: Uint8Array) => writeExportFile(`${name}.pdf`, bytes),
  exportProcedureTemplate: (text: string) =>
    writeExportFile("Verfahrensdokumentation-Vorlage.txt", utf8(text)),
  exportSupportReport: (report: unknown) =>
    writeExportFile(`moraven-diagnose-${todayIso()}.json`, utf8(`${JSON.stringify(report, null, 2)}\n`)),

  // Mail accounts and import
  mailAccountsStatus: none("mail_accounts_status"),
  discoverMailAccount: (email: string) => invoke("discover_mail_account", { email }),
  inspectMailbox: (configuration: Rec) => invoke("inspect_mailbox", { configuration }),
  saveMailAccount: (configuration: Rec) => invoke("save_mail_account", { configuration }),
  connectMailAccount: (configuration: Rec) => invoke("connect_mail_account", { configuration }),
  cancelBrowserAuthorization: none("cancel_browser_authorization"),
  deleteMailAccount: (id: string) => invoke("delete_mail_account", { id }),
  scanMailImport: (manual: boolean) => invoke("scan_mail_import", { manual }),
  mailImportLog: none("mail_import_log"),
  sendPlainMail: (request: Rec) => invoke("send_plain_mail", { request }),

  // No command of their own
  openHelp: () => openWebsitePage("hilfe"),
  openChangelog: () => openWebsitePage("changelog"),
  openEmailSetupHelp: () => openWebsitePage("hilfe", "#email-konto-einrichten"),
  openPrivacyNotice: () => openWebsitePage("datenschutz-app"),
  openTermsOfUse: () => openWebsitePage("nutzungsbedingungen"),
  openServiceStatus: () => openUrl(siteSettings.serviceStatus),
  openProviderPage: (url: string) => openUrl(url),
  openMailDraft,
  revealFiled: revealItems,
  chooseStorageRoot: (defaultPath?: string) => openOneFile({ title: t("common.files.workspace"), directory: true, defaultPath }),
  chooseLegalPdf,
  chooseInvoiceLogo,
  listenForCapture,
  listenForUpdateMenu,
  listenForDocumentShareErrors,
};

export type Api = typeof api;
