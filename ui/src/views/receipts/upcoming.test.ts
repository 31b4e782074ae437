import { describe, expect, it } from "vitest";
import type { ReceiptListItem } from "./listController";
import { newReceipt } from "./rules";
import { upcomingItems } from "./upcoming";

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
});
