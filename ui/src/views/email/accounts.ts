// The mail account controller: the account status shared by every view, the
// account being edited, and the mailbox scans with their schedule. The
// interface keeps no credentials; every mailbox step runs in the backend.

import { errorText, invoke, isCommandNotFound } from "../../client/invoke";
import { t } from "../../i18n";
import type { ImportBatch } from "../../intake/intake";
import type { NotifyOptions } from "../../notifications/centre";
import { configurationOf, EMPTY_STATUS, PROVIDER_NAMES, type AccountForm, type MailAccountsStatus } from "./model";

export const FIRST_SCAN_MS = 1_500;
export const SCAN_EVERY_MS = 600_000;
export const FOCUS_SCAN_AFTER_MS = 300_000;

export type Editing = "new" | { id: string } | null;

export interface MailState {
  status: MailAccountsStatus;
  /** The text of a failed status load: the accounts count as locked. */
  error: string | null;
  loaded: boolean;
  busy: boolean;
  scanning: boolean;
  /** Counts finished scans; the fetch log reloads on every change. */
  scans: number;
  editing: Editing;
}

export interface MailEnvironment {
  notify: (message: string, options: NotifyOptions) => void;
  /** Hands the imported receipts to the receipt import review. */
  review: (batch: ImportBatch) => Promise<void>;
  /** The document lists reload (a quote was answered, an invoice bounced). */
  reloadDocuments: () => Promise<unknown>;
  now: () => number;
}

interface ScanAnswer {
  status: MailAccountsStatus;
  receipts: ImportBatch["receipts"];
  errors: string[];
  duplicates: ImportBatch["duplicates"];
  bounced: { label: string; receiptId: string }[];
  decided: { decision: string; label: string; receiptId: string }[];
  updatedDocuments: number;
  messagesScanned: number;
  ignoredItems: number;
}

const SETTINGS = { kind: "view" as const, view: "settings", section: "email" };
const INBOX = { kind: "view" as const, view: "inbox" };

export class MailAccounts {
  private state: MailState = { status: EMPTY_STATUS, error: null, loaded: false, busy: false, scanning: false, scans: 0, editing: null };
  private listeners = new Set<() => void>();
  private started: Promise<void> | null = null;
  private lastScanStart = -Infinity;
  private scanFailed = false;
  private reportedErrors = new Set<string>();
  env: MailEnvironment | null = null;

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  snapshot = () => this.state;

  private set(patch: Partial<MailState>) {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }

  private notify(message: string, options: NotifyOptions) {
    this.env?.notify(message, options);
  }

  /** The first load, shared by everyone who asks. */
  start(): Promise<void> {
    this.started ??= this.load(false);
    return this.started;
  }

  private async load(retry: boolean): Promise<void> {
    try {
      const status = await invoke("mail_accounts_status", {}) as unknown as MailAccountsStatus;
      this.set({ status, error: null, loaded: true });
      if (retry) this.scanFailed = false;
    } catch (failure) {
      // A program without mail accounts has none to unlock.
      if (isCommandNotFound(failure, "mail_accounts_status")) {
        this.set({ status: EMPTY_STATUS, error: null, loaded: true });
        return;
      }
      const error = errorText(failure);
      this.set({ status: EMPTY_STATUS, error, loaded: true });
      this.notify(t(retry ? "email.accounts.unlockFailed" : "email.accounts.locked", { error }), { level: "error", target: SETTINGS });
    }
  }

  /** Asks the backend again, not the shared first answer. */
  retry(): Promise<void> {
    return this.load(true);
  }

  openNew() {
    this.set({ editing: "new" });
  }

  openEdit(id: string) {
    this.set({ editing: { id } });
  }

  closeEditor() {
    this.set({ editing: null });
  }

  private async command(work: () => Promise<MailAccountsStatus>, success: string | null, close: boolean): Promise<MailAccountsStatus> {
    this.set({ busy: true });
    try {
      const status = await work();
      this.set({ status, error: null, loaded: true, ...(close ? { editing: null } : {}) });
      if (success) this.notify(success, { level: "success", target: SETTINGS });
      return status;
    } finally {
      this.set({ busy: false });
    }
  }

  save(form: AccountForm) {
    return this.command(async () => await invoke("save_mail_account", { configuration: configurationOf(form) }) as unknown as MailAccountsStatus,
      t("email.accounts.saved"), true);
  }

  /** The browser sign-in of a Microsoft account; a new account closes the editor. */
  async connect(form: AccountForm) {
    const provider = PROVIDER_NAMES[form.provider];
    const again = Boolean(form.id);
    const text = again ? t("email.accounts.signedInAgain", { provider })
      : t(form.sendEnabled ? "email.accounts.connectedSend" : "email.accounts.connectedReceive", { provider });
    return this.command(async () => await invoke("connect_mail_account", { configuration: configurationOf(form) }) as unknown as MailAccountsStatus,
      text, !again);
  }

  remove(id: string) {
    return this.command(async () => await invoke("delete_mail_account", { id }) as unknown as MailAccountsStatus, t("email.accounts.removed"), true);
  }

  receiving(): boolean {
    return this.state.status.accounts.some((account) => account.receiveEnabled);
  }

  /** Whether an automatic trigger may start a scan now. */
  automaticDue(minimumGap: number): boolean {
    if (this.scanFailed || this.state.scanning || !this.receiving()) return false;
    return (this.env?.now() ?? Date.now()) - this.lastScanStart >= minimumGap;
  }

  async scan(manual: boolean): Promise<void> {
    if (this.state.scanning || !this.env) return;
    const env = this.env;
    if (manual) this.scanFailed = false;
    this.lastScanStart = env.now();
    this.set({ scanning: true });
    try {
      const answer = await invoke("scan_mail_import", { manual }) as unknown as ScanAnswer;
      this.set({ status: answer.status, error: null });
      const errors = manual ? answer.errors : answer.errors.filter((text) => !this.reportedErrors.has(text));
      this.reportedErrors = new Set(answer.errors);
      for (const bounce of answer.bounced) {
        env.notify(t("email.accounts.bounced", { label: bounce.label }), { level: "error", target: { kind: "receipt", id: bounce.receiptId } });
      }
      for (const decision of answer.decided) {
        env.notify(t(decision.decision === "accepted" ? "email.accounts.quoteAccepted" : "email.accounts.quoteRejected", { label: decision.label }),
          { level: "info", important: true, target: { kind: "receipt", id: decision.receiptId } });
      }
      if (answer.updatedDocuments > 0) await env.reloadDocuments();
      await env.review({ receipts: answer.receipts, errors, duplicates: answer.duplicates, skipped: [], sourceCount: answer.messagesScanned });
      if (manual && answer.receipts.length === 0 && errors.length === 0 && answer.duplicates.length === 0) {
        if (answer.ignoredItems > 0) {
          env.notify(`${t("email.accounts.scanChecked", { count: answer.messagesScanned })} ${t("email.accounts.scanSkipped", { count: answer.ignoredItems })}`,
            { level: "info", target: INBOX });
        } else if (answer.messagesScanned === 0) {
          env.notify(t("email.accounts.upToDate"), { level: "success", target: INBOX });
        } else {
          env.notify(t("email.accounts.noInvoices", { count: answer.messagesScanned }), { level: "success", target: INBOX });
        }
      }
    } catch (failure) {
      this.scanFailed = true;
      env.notify(t("email.accounts.scanFailed", { error: errorText(failure) }), { level: "error", target: SETTINGS });
    } finally {
      this.set({ scanning: false, scans: this.state.scans + 1 });
    }
  }
}

export const mailAccounts = new MailAccounts();
