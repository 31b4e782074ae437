import { afterEach, describe, expect, it } from "vitest";
import type { ReceiptListItem } from "../receipts/listController";
import { newReceipt } from "../receipts/rules";
import { draftNotices, dueNotices, noticesToTell, notifiedKeys, rememberNotified } from "./dueNotices";
import type { Receipt } from "../receipts/model";

const item = (id: string, patch: Partial<ReceiptListItem>): ReceiptListItem => ({
  ...newReceipt(new Date(2025, 1, 1), id), vendor: id, paymentStatus: "Offen", tasks: [], remainingAmountCents: 11900, createdAt: "2025-02-01T09:00:00Z", ...patch,
});

afterEach(() => localStorage.clear());

describe("the due notices", () => {
  it("tells of instalments and bills of the coming week, overdue payments and reminder letters that are due", () => {
    const today = "2025-03-10";
    const notices = dueNotices([
      item("Bank", { instalment: { number: 3, count: 12, lender: "Bank", dueDate: "2025-03-12", amountCents: 25000 } }),
      item("Strom", { dueDate: "2025-03-14" }),
      item("Später", { dueDate: "2025-03-20" }),
      item("Heute erfasst", { dueDate: "2025-03-12", createdAt: "2025-03-10T08:00:00Z" }),
      item("Kundin", { kind: "income", dueDate: "2025-03-01" }),
      item("Mahnfall", { kind: "income", dueDate: "2025-02-20", remindable: true, invoiceData: { deliveryHistory: [], dueDate: "2025-02-20" } } as Partial<ReceiptListItem>),
      item("Gesperrt", { kind: "income", dueDate: "2025-03-01", invoiceData: { deliveryHistory: [], dueDate: "2025-03-01" } }),
    ], today);
    expect(notices.map((notice) => [notice.group, notice.title])).toEqual([
      ["instalments", "Rate an Bank"], ["bills", "Rechnung von Strom wird fällig"], ["overdues", "Zahlung von Kundin überfällig"],
      ["reminders", "Zahlungserinnerung an Mahnfall fällig"],
    ]);
    expect(notices[0]!.body.replace(/\s/g, " ")).toBe("Die Rate über 250,00 € ist am 12.03.2025 fällig.");
    expect(notices[3]!.body).toBe("Die Rechnung ist seit 18 Tagen überfällig.");
  });

  it("tells each item once, more than three of a group as one, and keeps the newest 250 keys", () => {
    const bills = ["a", "b", "c", "d"].map((id) => ({ key: `bill:${id}`, group: "bills" as const, title: `Rechnung ${id}`, body: "" }));
    const first = noticesToTell([...bills, { key: "overdue:x", group: "overdues", title: "Zahlung x", body: "" }], ["bill:a"]);
    expect(first.notices.map((notice) => notice.title)).toEqual(["Rechnung b", "Rechnung c", "Rechnung d", "Zahlung x"]);
    const grouped = noticesToTell([...bills, { key: "bill:e", group: "bills", title: "Rechnung e", body: "" }], []);
    expect(grouped.notices).toEqual([expect.objectContaining({ title: "5 Rechnungen werden fällig", body: "Rechnung a, Rechnung b, Rechnung c …" })]);
    expect(grouped.keys).toHaveLength(5);
    rememberNotified(Array.from({ length: 260 }, (_, i) => `k${i}`));
    rememberNotified(["k0"]);
    const kept = notifiedKeys();
    expect(kept).toHaveLength(250);
    expect(kept.at(-1)).toBe("k0");
    expect(kept[0]).toBe("k11");
  });

  it("tells of each due invoice draft on its own, with the dates a series missed", () => {
    const receipt = { id: "r1" } as Receipt;
    const notices = draftNotices([
      { receipt, seriesId: "s1", date: "2025-03-05", count: 1, customer: "Kundin AG" },
      { receipt, seriesId: "s2", date: "2025-01-31", count: 2, customer: "Verein" },
    ]);
    expect(notices.map((n) => [n.key, n.title, n.body])).toEqual([
      ["s1:2025-03-05", "Rechnungsentwurf ist fällig", "Die Rechnung an Kundin AG für den 05.03.2025 wartet darauf, ausgestellt zu werden."],
      ["s2:2025-01-31", "2 Rechnungsentwürfe sind fällig", "Für Verein sind 2 Rechnungen der Serie offen."],
    ]);
    const told = noticesToTell([...notices, ...notices.map((n) => ({ ...n, key: `${n.key}x` })), ...notices.map((n) => ({ ...n, key: `${n.key}y` }))], []);
    expect(told.notices).toHaveLength(6);
  });
});
