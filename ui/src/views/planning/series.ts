// Invoice series in the planning view: a new series' first draft, the draft
// a due series or planned invoice opens, and stopping or resuming a series
// at its template.

import type { Rec } from "../../client/commands";
import { invoke } from "../../client/invoke";
import { t } from "../../i18n";
import { newDocument } from "../../documents/texts";
import type { InvoiceData } from "../../documents/model";
import type { Receipt } from "../receipts/model";
import { storedProfile } from "../sales/ProfileDialog";
import { addInterval, type Interval } from "../sales/copies";
import { DEFAULT_INCOME_CATEGORY, isIssuedDocument } from "../sales/document";
import { openStored, type Editing } from "../sales/InvoiceEditor";
import { nextSeriesDraft, type DueDraft } from "../sales/recurringDue";
import type { InvoiceSeries } from "./planning";

/** A new invoice draft that begins a series on the date in the rhythm. */
export function seriesDraft(settings: Rec, date: string, interval: Interval): Editing {
  const document: InvoiceData = newDocument(storedProfile(settings), date, "EUR", "invoice");
  document.recurrence = { active: true, seriesId: crypto.randomUUID(), interval, nextDate: addInterval(date, interval) };
  return { document, existing: null, related: [], category: DEFAULT_INCOME_CATEGORY };
}

/** The editor a due draft opens: a planned draft or a series' first draft itself, else the next invoice of its series. */
export async function dueDraftEditing(due: DueDraft, settings: Rec, notifyError: (message: string) => void): Promise<Editing | null> {
  const opened = await openStored(due.receipt.id, notifyError);
  if (!opened) return null;
  if (!isIssuedDocument(opened.existing!)) return opened;
  return { document: nextSeriesDraft(opened.document, storedProfile(settings)), existing: null, related: [], category: opened.category };
}

/** Stops or resumes a series by its template invoice's recurrence. */
export async function setSeriesActive(series: InvoiceSeries, active: boolean): Promise<void> {
  const context = await invoke("receipt_context", { id: series.receiptId });
  const template = (context.receipts as Receipt[]).find((receipt) => receipt.id === series.receiptId);
  const data = template?.invoiceData as (Rec & { recurrence?: Rec }) | null | undefined;
  if (!template || !data?.recurrence) throw new Error(t("common.app.receiptGone"));
  const receipt = { ...template, invoiceData: { ...data, recurrence: { ...data.recurrence, active } } };
  await invoke("save_receipt", { receipt, archive: false });
}
