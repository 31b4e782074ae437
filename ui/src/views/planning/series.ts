// Invoice series in the planning view: a new series' first draft, the next
// invoice of a series, and stopping or resuming a series at its template.

import type { Rec } from "../../client/commands";
import { invoke } from "../../client/invoke";
import { t } from "../../i18n";
import { newDocument } from "../../documents/texts";
import type { InvoiceData } from "../../documents/model";
import type { Receipt } from "../receipts/model";
import { storedProfile } from "../sales/ProfileDialog";
import { addInterval, copyAsDraft, withIssueDate, type Interval } from "../sales/copies";
import { DEFAULT_INCOME_CATEGORY } from "../sales/document";
import type { Editing } from "../sales/InvoiceEditor";
import type { InvoiceSeries } from "./planning";

/** A new invoice draft that begins a series on the date in the rhythm. */
export function seriesDraft(settings: Rec, date: string, interval: Interval): Editing {
  const document: InvoiceData = newDocument(storedProfile(settings), date, "EUR", "invoice");
  document.recurrence = { active: true, seriesId: crypto.randomUUID(), interval, nextDate: addInterval(date, interval) };
  return { document, existing: null, related: [], category: DEFAULT_INCOME_CATEGORY };
}

/** The series' next invoice: a copy of its template, in the series, dated on the next date. */
export function nextSeriesInvoice(template: Editing, settings: Rec, date: string): Editing {
  const copy = copyAsDraft(template.document, storedProfile(settings), date, { keepSeries: true });
  return { document: withIssueDate(copy, date), existing: null, related: [], category: template.category };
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
