import { describe, expect, it } from "vitest";
import { sampleLine } from "../../documents/fixtures";
import { deliveredMonths } from "./deliveredMonths";

const note = (issueDate: string, quantities: Record<string, number>) =>
  ({ issueDate, lines: Object.entries(quantities).map(([id, quantity]) => ({ ...sampleLine({ quantity }), id })) });

describe("what was delivered and not billed", () => {
  it("counts each month's deliveries after what is billed already, up to what is still billable", () => {
    const lines = [{ id: "a", quantity: 10, billed: 3 }, { id: "b", quantity: 5, billed: 0 }];
    const months = deliveredMonths(lines, [note("2026-10-20", { a: 4, b: 2 }), note("2026-09-15", { a: 2 }), note("2026-10-02", { b: 1 }), note("2026-11-03", { a: 9, b: 9 })]);
    expect(months.map((month) => [month.month, Object.fromEntries(month.quantities), month.lastDate])).toEqual([
      ["2026-10", { a: 3, b: 3 }, "2026-10-20"],
      ["2026-11", { a: 4, b: 2 }, "2026-11-03"],
    ]);
  });

  it("finds nothing when every delivery is billed", () => {
    expect(deliveredMonths([{ id: "a", quantity: 4, billed: 4 }], [note("2026-10-01", { a: 4 })])).toEqual([]);
  });
});

describe("the invoice over a month's deliveries", () => {
  it("bills that month's unbilled quantities on its last delivery date", async () => {
    const { setTransport } = await import("../../client/invoke");
    const { FakeTransport } = await import("../../client/transport");
    const { sampleInvoice, sampleProfile } = await import("../../documents/fixtures");
    const { toReceipt } = await import("./document");
    const { invoiceFromQuote } = await import("./quoteWorkflow");
    const order = sampleInvoice({ documentType: "quote", lines: [{ ...sampleLine({ quantity: 10, unitPrice: 120 }), id: "a" }] });
    const quote = { ...toReceipt(order, null, "Angebote"), id: "q", invoiceNumber: "AN-1", originalPath: "q.pdf" };
    setTransport(new FakeTransport({
      quote_billing_basis: () => ({ sourceId: "q", lines: [{ id: "a", quantity: 10, billed: 2 }] }),
      receipt_context: () => ({ receipts: [quote] }),
      invoice_advances_of: () => [],
    }));
    const [month] = deliveredMonths([{ id: "a", quantity: 10, billed: 2 }], [note("2026-10-08", { a: 5 }), note("2026-10-21", { a: 1 })]);
    const invoice = await invoiceFromQuote(quote, sampleProfile(), "2026-11-02", undefined, month);
    expect([invoice.lines[0]!.quantity, invoice.serviceDate, invoice.referenceInvoiceNumber]).toEqual([4, "2026-10-21", "AN-1"]);
  });
});
