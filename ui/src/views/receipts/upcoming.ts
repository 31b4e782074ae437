// What comes up in the next 30 days beyond what the inbox already shows as a
// task (the next 7 days): from the due list, the invoices not yet sent or
// sent and their next reminder, the invoice series and the contracts.

import { addDays, daysBetween } from "../../documents/format";
import type { InvoiceData } from "../../documents/model";
import { nextReminder, type ReminderPlan } from "../../documents/reminders";
import { cleanRequest, type ReceiptListItem } from "./listController";

/** The due list: every open item with its payments, as the inbox, the planning view and the due notices read it. */
export const DUE_LIST_REQUEST = cleanRequest({ dueOnly: true, includePayments: true, page: 0, pageSize: 1000, search: "" });

export const SOON_DAYS = 7;
export const UPCOMING_DAYS = 30;

export interface UpcomingItem {
  id: string;
  kind: "instalment" | "noDueDate" | "toPay" | "incomingOpen" | "unsent" | "sent" | "reminder" | "recurring" | "contract";
  name: string;
  lender?: string;
  date: string | null;
  amountCents: number;
  currency: string;
  income: boolean;
  /** A sent invoice: whole days since it was sent. */
  sentDays?: number;
  /** A reminder: the stage of the letter (1 the payment reminder, then the dunnings). */
  stage?: number;
  /** The receipt to open, when the item is one (not a series or a contract). */
  receiptId?: string;
}

/** Sorts by date, those without one last. */
export function byDate(items: UpcomingItem[]): UpcomingItem[] {
  return items.sort((a, b) => (a.date === null ? (b.date === null ? 0 : 1) : b.date === null ? -1 : a.date.localeCompare(b.date)));
}




export function upcomingItems(items: ReceiptListItem[], today: string): UpcomingItem[] {
  const soon = addDays(today, SOON_DAYS);
  const horizon = addDays(today, UPCOMING_DAYS);
  const result: UpcomingItem[] = [];
  for (const item of items) {
    const base = { id: item.id, receiptId: item.id, name: item.vendor, currency: item.currency, income: item.kind === "income" };
    const instalment = item.instalment;
    if (instalment) {
      if (instalment.dueDate > soon && instalment.dueDate <= horizon) {
        result.push({ ...base, kind: "instalment", lender: instalment.lender, date: instalment.dueDate, amountCents: instalment.amountCents });
      }
      continue;
    }
    const remaining = item.remainingAmountCents ?? 0;
    if (remaining <= 0) continue;
    if (!item.dueDate) {
      if (item.kind === "expense") result.push({ ...base, kind: "noDueDate", date: null, amountCents: remaining });
    } else if (item.kind === "expense" && item.dueDate > soon && item.dueDate <= horizon) {
      result.push({ ...base, kind: "toPay", date: item.dueDate, amountCents: remaining });
    } else if (item.kind === "income" && !item.invoiceData && item.dueDate > today && item.dueDate <= horizon) {
      result.push({ ...base, kind: "incomingOpen", date: item.dueDate, amountCents: remaining });
    }
  }
  return byDate(result);
}

const cancelled = (item: ReceiptListItem) => item.paymentStatus === "Storniert" || Boolean(item.cancelsReceiptId);

/** Issued invoices: those to be sent later, those sent and coming due, and their next reminder letter. */
export function invoiceItems(unsent: ReceiptListItem[], sent: ReceiptListItem[], plan: ReminderPlan, today: string): UpcomingItem[] {
  const soon = addDays(today, SOON_DAYS);
  const horizon = addDays(today, UPCOMING_DAYS);
  const result: UpcomingItem[] = [];
  const base = (item: ReceiptListItem) => ({
    id: item.id, receiptId: item.id, name: item.vendor, currency: item.currency, income: true, amountCents: item.remainingAmountCents ?? Math.round(item.grossAmount * 100),
  });
  for (const item of unsent) {
    if (cancelled(item) || item.invoiceDate <= soon || item.invoiceDate > horizon) continue;
    result.push({ ...base(item), kind: "unsent", date: item.invoiceDate });
  }
  for (const item of sent) {
    const remaining = item.remainingAmountCents ?? 0;
    if (cancelled(item) || remaining <= 0 || !item.dueDate) continue;
    const overdue = item.dueDate < today;
    if (!overdue && item.dueDate <= horizon) {
      const sentAt = (item as { sentAt?: string | null }).sentAt;
      result.push({ ...base(item), kind: "sent", date: item.dueDate, ...(sentAt ? { sentDays: daysBetween(sentAt.slice(0, 10), today) } : {}) });
    }
    const document = item.invoiceData as InvoiceData | null | undefined;
    if (!document || (overdue && !(item as { remindable?: boolean }).remindable)) continue;
    const next = overdue ? nextReminder(document, plan) : { stage: 1, date: addDays(item.dueDate, plan.days[0] ?? 0) };
    if (next && next.date > today && next.date <= horizon) result.push({ ...base(item), id: `${item.id}:reminder`, kind: "reminder", date: next.date, stage: next.stage });
  }
  return result;
}

export interface UpcomingSeries { seriesId: string; customer: string; amount: number; currency: string; active: boolean; ended: boolean; nextDate: string }
export interface UpcomingContract { id: string; vendor: string; grossAmount: number; nextDate: string; until?: string | null; kind?: string | null }

/** New invoices of the series and contract dates between the next week and thirty days. */
export function plannedItems(series: UpcomingSeries[], contracts: UpcomingContract[], today: string): UpcomingItem[] {
  const soon = addDays(today, SOON_DAYS);
  const horizon = addDays(today, UPCOMING_DAYS);
  const within = (date: string) => date > soon && date <= horizon;
  return [
    ...series.filter((s) => s.active && !s.ended && within(s.nextDate)).map((s): UpcomingItem => ({
      id: `series:${s.seriesId}`, kind: "recurring", name: s.customer, date: s.nextDate, amountCents: Math.round(s.amount * 100), currency: s.currency, income: true,
    })),
    ...contracts.filter((c) => within(c.nextDate) && (!c.until || c.nextDate <= c.until)).map((c): UpcomingItem => ({
      id: `contract:${c.id}`, kind: "contract", name: c.vendor, date: c.nextDate, amountCents: Math.round(c.grossAmount * 100), currency: "EUR", income: c.kind === "income",
    })),
  ];
}
