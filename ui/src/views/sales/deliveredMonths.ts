// What the delivery notes of an order delivered but no invoice billed yet,
// month by month: each note first uses up what is billed already, the rest
// counts in the month of its delivery, up to what the order still bills.

import type { InvoiceData } from "../../documents/model";

export interface BilledLine {
  id: string;
  quantity: number;
  billed: number;
}

export interface DeliveredMonth {
  /** "YYYY-MM". */
  month: string;
  /** The delivered but unbilled quantity of each order line in that month. */
  quantities: Map<string, number>;
  lastDate: string;
}

const round4 = (value: number) => Math.round(value * 10_000) / 10_000;

export function deliveredMonths(lines: BilledLine[], notes: Pick<InvoiceData, "issueDate" | "lines">[]): DeliveredMonth[] {
  const billedLeft = new Map(lines.map((line) => [line.id, Math.max(0, line.billed)]));
  const billableLeft = new Map(lines.map((line) => [line.id, Math.max(0, round4(line.quantity - line.billed))]));
  const months = new Map<string, DeliveredMonth>();
  const byDate = [...notes].sort((a, b) => a.issueDate.localeCompare(b.issueDate));
  for (const note of byDate) {
    for (const line of note.lines) {
      if (!billableLeft.has(line.id)) continue;
      const consumed = Math.min(line.quantity, billedLeft.get(line.id)!);
      billedLeft.set(line.id, round4(billedLeft.get(line.id)! - consumed));
      const counted = Math.min(round4(line.quantity - consumed), billableLeft.get(line.id)!);
      if (counted <= 0) continue;
      billableLeft.set(line.id, round4(billableLeft.get(line.id)! - counted));
      const key = note.issueDate.slice(0, 7);
      const month = months.get(key) ?? { month: key, quantities: new Map<string, number>(), lastDate: note.issueDate };
      month.quantities.set(line.id, round4((month.quantities.get(line.id) ?? 0) + counted));
      if (note.issueDate > month.lastDate) month.lastDate = note.issueDate;
      months.set(key, month);
    }
  }
  return [...months.values()].sort((a, b) => a.month.localeCompare(b.month));
}
