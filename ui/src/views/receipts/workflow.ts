// The receipt workflow: turns dropped and picked files into receipts (with
// text recognition and field merging for each new one), opens receipts in the
// editor one by one, saves and files them, re-runs the recognition and moves
// receipts to the trash. One exclusive runner: while one operation runs, a
// second is ignored.

import type { ImportAnswer, WorkspaceSnapshot } from "../../client/commands";
import { encodeUpload, mimeType, ORIGINAL_MAX_BYTES, sniffFileType } from "../../client/files";
import { errorText, invoke } from "../../client/invoke";
import { t } from "../../i18n";
import type { NotifyOptions } from "../../notifications/centre";
import { isEInvoice, isImage, isPdf, type Receipt, type ReceiptReading } from "./model";
import { mergeReading } from "./merge";
import { readFieldsWithin, recognizeReceipt } from "./recognition";
import { deductibleFor } from "./rules";

export interface WorkflowDeps {
  notify: (message: string, options: NotifyOptions) => void;
  reload: () => Promise<boolean>;
  snapshot: () => WorkspaceSnapshot | null;
  setBusy: (on: boolean) => void;
}

export interface WorkflowState {
  open: Receipt | null;
  editCounter: number;
  openCounter: number;
  savedVersion: number;
  sequence: Receipt[];
  index: number;
  progress: { done: number; total: number } | null;
  running: boolean;
}

const SUPPORTED = ["pdf", "xml", "png", "jpg", "jpeg", "webp", "eml", "zip"];

export const supportedReceiptFile = (name: string) => SUPPORTED.includes(name.slice(name.lastIndexOf(".") + 1).toLowerCase());

/** Whether the business may deduct input VAT at all (not under the small-business rule). */
export function businessDeducts(snapshot: WorkspaceSnapshot | null): boolean {
  const model = (snapshot?.settings.accountingProfile as { taxModel?: string } | null | undefined)?.taxModel;
  return model !== "small-business";
}

const fileLabel = (receipt: Receipt) => receipt.originalFileName || t("receipts.workflow.receipt");

export class ReceiptWorkflow {
  private listeners = new Set<() => void>();
  state: WorkflowState = { open: null, editCounter: 0, openCounter: 0, savedVersion: 0, sequence: [], index: 0, progress: null, running: false };

  /** While set (a guide is open), imported receipts are not opened by themselves. */
  private held = false;

  constructor(private deps: WorkflowDeps) {}

  holdOpening(on: boolean) {
    this.held = on;
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = () => this.state;

  private set(patch: Partial<WorkflowState>) {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }

  private async exclusive<T>(work: () => Promise<T>): Promise<T | undefined> {
    if (this.state.running) return undefined;
    this.set({ running: true });
    this.deps.setBusy(true);
    try {
      return await work();
    } finally {
      this.deps.setBusy(false);
      this.set({ running: false });
    }
  }

  // --- Opening and editing ---------------------------------------------------------

  open(receipt: Receipt) {
    this.set({ open: receipt, sequence: [], index: 0, editCounter: this.state.editCounter + 1, openCounter: this.state.openCounter + 1 });
  }

  review(receipts: Receipt[]) {
    if (receipts.length <= 1) {
      if (receipts[0]) this.open(receipts[0]);
      return;
    }
    this.set({ open: receipts[0]!, sequence: receipts, index: 0, editCounter: this.state.editCounter + 1, openCounter: this.state.openCounter + 1 });
  }

  update(change: (receipt: Receipt) => Receipt) {
    if (!this.state.open) return;
    this.set({ open: change(this.state.open), editCounter: this.state.editCounter + 1 });
  }

  close() {
    this.set({ open: null, sequence: [], index: 0 });
  }

  /** Current and total of the review sequence, while the open receipt is its current one. */
  reviewProgress(): { current: number; total: number } | null {
    const { sequence, index, open } = this.state;
    if (sequence.length < 2 || !open || sequence[index]?.id !== open.id) return null;
    return { current: index + 1, total: sequence.length };
  }

  private deductible(receipt: Receipt) {
    return deductibleFor(receipt, businessDeducts(this.deps.snapshot()));
  }

  // --- Import ---------------------------------------------------------------------

  async importFiles(files: File[], options: { openFirst: boolean } = { openFirst: true }) {
    return this.exclusive(async () => {
      const batch: ImportAnswer = { receipts: [], duplicates: [], skipped: [], errors: [], sourceCount: 0 };
      const started = this.state.openCounter;
      for (const file of files) {
        batch.sourceCount += 1;
        if (!supportedReceiptFile(file.name)) {
          batch.skipped.push(file.name);
          continue;
        }
        if (file.size > ORIGINAL_MAX_BYTES) {
          batch.errors.push(`${file.name}: ${t("receipts.import.tooLarge")}`);
          continue;
        }
        try {
          const bytes = new Uint8Array(await file.arrayBuffer());
          const archive = sniffFileType(bytes) === "zip";
          const type = file.type && file.type !== "text/xml" ? file.type : mimeType(file.name);
          const payload = encodeUpload({ fileName: file.name, mimeType: archive ? "application/zip" : type }, bytes);
          const answer = await invoke(archive ? "import_receipt_archive" : "import_receipt_bytes", payload);
          batch.receipts.push(...answer.receipts);
          batch.duplicates.push(...answer.duplicates);
          batch.skipped.push(...answer.skipped);
          batch.errors.push(...answer.errors);
        } catch (failure) {
          batch.errors.push(`${file.name}: ${t("receipts.import.failed", { error: errorText(failure) })}`);
        }
      }
      await this.finishImport(batch, { openFirst: options.openFirst, started, reportDuplicates: true });
      return batch;
    });
  }

  /** Finishes a batch the window's own intake imported (dropped in the native window, handed over). */
  async finishBatch(batch: ImportAnswer) {
    return this.exclusive(() => this.finishImport(batch, { openFirst: true, started: this.state.openCounter, reportDuplicates: true }));
  }

  private async finishImport(batch: ImportAnswer, options: { openFirst: boolean; started: number; reportDuplicates: boolean }) {
    const errors = batch.errors.map(String);
    const imported = batch.receipts as Receipt[];
    const processed: Receipt[] = [];
    if (imported.length) this.set({ progress: { done: 0, total: imported.length } });
    for (const [n, original] of imported.entries()) {
      let receipt = original;
      try {
        if (receipt.extractedText && !isEInvoice(receipt)) {
          const fields = await readFieldsWithin(receipt.extractedText);
          receipt = mergeReading(receipt, { fields, text: receipt.extractedText, source: receipt.extractionSource ?? "email-text",
            deductible: this.deductible(receipt) });
        }
        if (receipt.extractionStatus === "needs-ocr" && receipt.originalPath && (isPdf(receipt.mimeType) || isImage(receipt.mimeType))) {
          this.deps.notify(t("receipts.workflow.ocrStarted", { file: receipt.originalFileName || t("receipts.workflow.scan") }), { level: "info", transient: true });
          try {
            const result = await recognizeReceipt(receipt.originalPath, receipt.mimeType!, false);
            receipt = mergeReading(receipt, { fields: result.fields, text: result.text, source: result.source, confidence: result.confidence,
              deductible: this.deductible(receipt) });
          } catch (failure) {
            receipt = { ...receipt, extractionStatus: "failed" };
            errors.push(t("receipts.workflow.ocrFailedFor", { file: fileLabel(receipt), error: errorText(failure) }));
          }
        }
        if (receipt !== original) receipt = (await invoke("save_receipt", { receipt, archive: false })) as Receipt;
      } catch (failure) {
        errors.push(t("receipts.workflow.fieldsNotSaved", { file: fileLabel(original), error: errorText(failure) }));
        receipt = original;
      }
      processed.push(receipt);
      this.set({ progress: { done: n + 1, total: imported.length } });
    }
    this.set({ progress: null });
    const reloaded = processed.length ? await this.deps.reload() : true;
    if (options.openFirst && !this.held && processed.length && !this.state.open && this.state.openCounter === options.started) {
      this.review(processed);
    }
    const parts = [
      t("receipts.workflow.summaryFiles", { count: batch.sourceCount }),
      t("receipts.workflow.summaryNew", { count: processed.length }),
    ];
    const duplicates = options.reportDuplicates ? batch.duplicates.length : 0;
    if (duplicates) parts.push(t("receipts.workflow.summaryDuplicates", { count: duplicates }));
    if (batch.skipped.length) parts.push(t("receipts.workflow.summarySkipped", { count: batch.skipped.length }));
    const summary = parts.join(" · ") + (errors.length
      ? ` · ${t("receipts.workflow.summaryErrors", { count: errors.length, error: errors[0]! })}` : ".");
    if ((processed.length && reloaded) || errors.length || duplicates || batch.skipped.length) {
      this.deps.notify(summary, {
        level: errors.length ? "error" : duplicates || batch.skipped.length ? "info" : "success",
        target: processed.length === 1 ? { kind: "receipt", id: processed[0]!.id } : { kind: "view", view: "inbox" },
      });
    }
  }

  // --- Saving -----------------------------------------------------------------------

  async save(archive: boolean, extras: { reading?: ReceiptReading; partner?: Record<string, unknown> | null; payment?: unknown } = {}) {
    const sent = this.state.open;
    if (!sent) return;
    return this.exclusive(async () => {
      const { editCounter, openCounter } = this.state;
      let answer: Receipt;
      try {
        const reading = extras.reading && Object.keys(extras.reading).length ? extras.reading : undefined;
        answer = (await invoke("save_receipt", {
          receipt: sent, archive, ...(reading ? { reading } : {}),
          ...("partner" in extras ? { partner: extras.partner } : {}), ...(extras.payment ? { payment: extras.payment } : {}),
        } as never)) as Receipt;
      } catch (failure) {
        this.deps.notify(errorText(failure), { level: "error", target: { kind: "receipt", id: sent.id } });
        return;
      }
      const unchanged = this.state.editCounter === editCounter;
      if (unchanged) this.set({ open: answer, savedVersion: this.state.savedVersion + 1 });
      else if (this.state.open?.id === sent.id) this.set({ open: mergeAnswer(this.state.open, sent, answer) });
      await this.deps.reload();
      if (unchanged && this.state.openCounter === openCounter) this.advance(answer);
      this.deps.notify(archive ? t("receipts.workflow.filed") : t("receipts.workflow.saved"),
        { level: "success", target: { kind: "receipt", id: answer.id } });
    });
  }

  private advance(replacement: Receipt | null) {
    const { sequence, index } = this.state;
    if (sequence.length > 1 && index + 1 < sequence.length) {
      const next = [...sequence];
      if (replacement) next[index] = replacement;
      this.set({ sequence: next, index: index + 1, open: next[index + 1]!, editCounter: this.state.editCounter + 1,
        openCounter: this.state.openCounter + 1 });
    } else this.close();
  }

  // --- Recognition on request --------------------------------------------------------

  /** Stores a file as the open receipt's original (only a byte-identical one where the original went missing). */
  async attachOriginal(file: File) {
    const receipt = this.state.open;
    if (!receipt?.versionEventId) return;
    if (file.size > ORIGINAL_MAX_BYTES) {
      this.deps.notify(`${file.name}: ${t("receipts.import.tooLarge")}`, { level: "error" });
      return;
    }
    return this.exclusive(async () => {
      try {
        const bytes = new Uint8Array(await file.arrayBuffer());
        const type = file.type && file.type !== "text/xml" ? file.type : mimeType(file.name);
        const answer = (await invoke("attach_receipt_original", encodeUpload({
          receiptId: receipt.id, expectedEventId: receipt.versionEventId ?? null, fileName: file.name, mimeType: type,
        }, bytes))) as Receipt;
        if (this.state.open?.id === receipt.id) this.set({ open: answer, savedVersion: this.state.savedVersion + 1 });
        await this.deps.reload();
        this.deps.notify(t("receipts.editor.attached", { file: file.name }), { level: "success", target: { kind: "receipt", id: receipt.id } });
      } catch (failure) {
        this.deps.notify(errorText(failure), { level: "error", target: { kind: "receipt", id: receipt.id } });
      }
    });
  }

  async extract() {
    const receipt = this.state.open;
    if (!receipt?.originalPath || !(isPdf(receipt.mimeType) || isImage(receipt.mimeType))) return;
    return this.exclusive(async () => {
      const { editCounter } = this.state;
      try {
        const result = await recognizeReceipt(receipt.originalPath!, receipt.mimeType!, true);
        if (this.state.editCounter !== editCounter || this.state.open?.id !== receipt.id) {
          this.deps.notify(t("receipts.workflow.ocrStale"), { level: "info" });
          return;
        }
        const merged = mergeReading(receipt, { fields: result.fields, text: result.text, source: result.source, confidence: result.confidence,
          deductible: this.deductible(receipt) });
        const answer = (await invoke("save_receipt", { receipt: merged, archive: false })) as Receipt;
        if (this.state.editCounter === editCounter) this.set({ open: answer, savedVersion: this.state.savedVersion + 1 });
        else if (this.state.open?.id === answer.id) this.set({ open: mergeAnswer(this.state.open, merged, answer) });
        await this.deps.reload();
        this.deps.notify(t("receipts.workflow.ocrDone"), { level: "success", target: { kind: "receipt", id: receipt.id } });
      } catch (failure) {
        this.deps.notify(t("receipts.workflow.ocrFailed", { error: errorText(failure) }), { level: "error", target: { kind: "receipt", id: receipt.id } });
      }
    });
  }
}

/** The open receipt after a save overtaken by edits: the backend's own changes arrive, the newer edits stay. */
export function mergeAnswer(open: Receipt, sent: Receipt, answer: Receipt): Receipt {
  const next: Receipt = { ...open };
  for (const key of new Set([...Object.keys(answer), ...Object.keys(sent)])) {
    if (JSON.stringify(answer[key]) !== JSON.stringify(sent[key])) (next as Record<string, unknown>)[key] = answer[key];
  }
  return next;
}
