import { describe, expect, it } from "vitest";
import type { ReceiptListItem } from "./listController";
import { newReceipt } from "./rules";
import { byDate, invoiceItems, plannedItems, upcomingItems } from "./upcoming";
import { DEFAULT_REMINDER_PLAN } from "../../documents/reminders";

const item = (id: string, patch: Partial<ReceiptListItem>): ReceiptListItem => ({
  ...newReceipt(new Date(2025, 2, 1), id), paymentStatus: "Offen", tasks: [], remainingAmountCents: 1000, ...patch,
});

describe("the upcoming list", () => {
  it("lists what falls between the next 7 and 30 days, undated expenses last", () => {
    const items = [
      item("soon", { dueDate: "2025-03-12" }),
      item("later", { dueDate: "2025-03-25" }),
      item("beyond", { dueDate: "2025-04-20" }),
      item("undated", { dueDate: null }),
      item("paid", { dueDate: "2025-03-25", remainingAmountCents: 0 }),
      item("income", { kind: "income", dueDate: "2025-03-12" }),
      item("invoice", { kind: "income", dueDate: "2025-03-12", invoiceData: { number: "1" } }),
      item("rate", { instalment: { number: 2, count: 12, lender: "Bank", dueDate: "2025-03-30", amountCents: 5000 } }),
    ];
    expect(upcomingItems(items, "2025-03-10").map((u) => [u.id, u.kind])).toEqual([
      ["income", "incomingOpen"], ["later", "toPay"], ["rate", "instalment"], ["undated", "noDueDate"],
    ]);
  });

  it("adds invoices to send later, sent ones coming due with their first reminder, series and contracts", () => {
    const invoice = (id: string, patch: Partial<ReceiptListItem>) =>
      item(id, { kind: "income", invoiceData: { deliveryHistory: [], dueDate: patch.dueDate ?? "" }, ...patch });
    const unsent = [invoice("later", { invoiceDate: "2025-02-20" }), invoice("soon", { invoiceDate: "2025-02-15" })];
    const sent = [
      invoice("sent", { dueDate: "2025-03-01", sentAt: "2025-02-01T09:00:00Z" } as Partial<ReceiptListItem>),
      invoice("storno", { dueDate: "2025-03-01", paymentStatus: "Storniert" }),
      invoice("paid", { dueDate: "2025-03-01", remainingAmountCents: 0 }),
    ];
    const rows = invoiceItems(unsent, sent, DEFAULT_REMINDER_PLAN, "2025-02-10");
    expect(rows.map((u) => [u.id, u.kind, u.date, u.sentDays ?? u.stage ?? null])).toEqual([
      ["later", "unsent", "2025-02-20", null], ["sent", "sent", "2025-03-01", 9], ["sent:reminder", "reminder", "2025-03-08", 1],
    ]);
    const planned = plannedItems(
      [{ seriesId: "s", customer: "Kundin", amount: 119, currency: "EUR", active: true, ended: false, nextDate: "2025-02-25" },
        { seriesId: "off", customer: "Alt", amount: 1, currency: "EUR", active: false, ended: false, nextDate: "2025-02-25" }],
      [{ id: "c1", vendor: "Büro", grossAmount: 595, nextDate: "2025-02-14" }, { id: "c2", vendor: "Leasing", grossAmount: 250, nextDate: "2025-03-01" },
        { id: "c3", vendor: "Ende", grossAmount: 1, nextDate: "2025-03-01", until: "2025-02-28" }],
      "2025-02-10");
    expect(byDate([...rows, ...planned]).map((u) => u.id)).toEqual(["later", "series:s", "sent", "contract:c2", "sent:reminder"]);
  });
});
