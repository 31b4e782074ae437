// What comes up in the next 30 days from the due list, beyond what the inbox
// already shows as a task (the next 7 days).

import type { ReceiptListItem } from "./listController";

export const SOON_DAYS = 7;
export const UPCOMING_DAYS = 30;

export interface UpcomingItem {
  id: string;
  kind: "instalment" | "noDueDate" | "toPay" | "incomingOpen";
  name: string;
  lender?: string;
  date: string | null;
  amountCents: number;
  currency: string;
  income: boolean;
}

export function addDays(iso: string, days: number): string {
  const date = new Date(`${iso}T12:00:00Z`);
  date.setUTCDate(date.getUTCDate() + days);
  return date.toISOString().slice(0, 10);
}

export function upcomingItems(items: ReceiptListItem[], today: string): UpcomingItem[] {
  const soon = addDays(today, SOON_DAYS);
  const horizon = addDays(today, UPCOMING_DAYS);
  const result: UpcomingItem[] = [];
  for (const item of items) {
    const base = { id: item.id, name: item.vendor, currency: item.currency, income: item.kind === "income" };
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
  return result.sort((a, b) => (a.date === null ? 1 : b.date === null ? -1 : a.date.localeCompare(b.date)));
}
