// The invoice drafts that are due within the coming week: the next invoice
// of every active series and every planned draft without a series, with the
// number of invoice dates each stands for, and the next draft of a series.

import type { InvoiceData, InvoiceProfile } from "../../documents/model";
import { addDays } from "../../documents/format";
import { addRhythm } from "../planning/planning";
import type { Receipt } from "../receipts/model";
import { addInterval, copyAsDraft, type Interval } from "./copies";
import { documentOf, isInvoiceDraft, isIssuedDocument, isPlannedDraft } from "./document";

export const DUE_HORIZON_DAYS = 7;

export interface DueDraft {
  /** The series' latest member or the planned draft. */
  receipt: Receipt;
  seriesId: string | null;
  /** The date of the invoice due first. */
  date: string;
  /** How many invoice dates fall due from that date up to the horizon. */
  count: number;
  customer: string;
}

/** The receipts an issued cancellation cancels. */
function cancelledIds(receipts: Receipt[]): Set<string> {
  return new Set(receipts.filter((r) => r.cancelsReceiptId && isIssuedDocument(r)).map((r) => String(r.cancelsReceiptId)));
}

/** A draft that is planned or begins its series counts from its issue date; an issued member from its next date. */
function memberDate(receipt: Receipt, document: InvoiceData): string | null {
  if (isIssuedDocument(receipt)) return document.recurrence?.nextDate ?? null;
  return document.issueDate || null;
}

/** The number of invoice dates from a date, one interval at a time, up to the last day. */
function datesUpTo(date: string, interval: Interval, last: string): number {
  let count = 0;
  for (let current = date; current <= last && count < 60; count += 1) {
    const next = addInterval(current, interval);
    if (next <= current) break;
    current = next;
  }
  return count;
}

export function dueDrafts(receipts: Receipt[], today: string): DueDraft[] {
  const horizon = addDays(today, DUE_HORIZON_DAYS);
  const cancelled = cancelledIds(receipts);
  const latest = new Map<string, { receipt: Receipt; document: InvoiceData; date: string }>();
  const due: DueDraft[] = [];
  for (const receipt of receipts) {
    const document = documentOf(receipt);
    if (!document || document.documentType !== "invoice" || cancelled.has(receipt.id) || receipt.cancelsReceiptId) continue;
    const seriesId = document.recurrence?.seriesId;
    if (!seriesId) {
      if (isInvoiceDraft(receipt) && isPlannedDraft(receipt) && receipt.invoiceDate <= horizon) {
        due.push({ receipt, seriesId: null, date: receipt.invoiceDate, count: 1, customer: receipt.vendor });
      }
      continue;
    }
    const date = memberDate(receipt, document);
    if (!date) continue;
    const known = latest.get(seriesId);
    if (!known || date > known.date) latest.set(seriesId, { receipt, document, date });
  }
  for (const [seriesId, { receipt, document, date }] of latest) {
    const recurrence = document.recurrence;
    if (!recurrence?.active || !recurrence.interval || date > horizon) continue;
    due.push({ receipt, seriesId, date, count: datesUpTo(date, recurrence.interval, horizon), customer: receipt.vendor });
  }
  return due.sort((a, b) => a.date.localeCompare(b.date));
}

/** The draft a due item opens: a planned draft or a series' first draft itself, else the next invoice of its series. */
export function nextSeriesDraft(source: InvoiceData, profile: InvoiceProfile): InvoiceData {
  const recurrence = source.recurrence!;
  const issueDate = recurrence.nextDate!;
  const interval = recurrence.interval!;
  const copy = copyAsDraft(source, profile, issueDate, { keepSeries: true });
  copy.serviceDate = source.serviceDate === source.issueDate || !source.serviceDate ? issueDate : addInterval(source.serviceDate, interval);
  // The series keeps its day of month through shorter months (31 January, 28 February, 31 March).
  const seriesDay = Math.max(Number(source.issueDate.slice(8, 10)) || 0, Number(issueDate.slice(8, 10)));
  copy.recurrence = { ...recurrence, nextDate: addRhythm(issueDate, interval, seriesDay) };
  return copy;
}
