import { describe, expect, it, vi } from "vitest";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { sampleInvoice } from "../../documents/fixtures";
import { issueInvoice } from "./workflow";

vi.mock("../../documents/eInvoicePdf", async (original) => ({
  ...(await original<typeof import("../../documents/eInvoicePdf")>()),
  issueDocumentPdf: vi.fn(async () => ({ eInvoice: true, pdfBytes: new Uint8Array([37, 80, 68, 70]) })),
}));

describe("issuing under a number", () => {
  it("draws a new number and passes on the backend's refusal of a taken one, leaving the draft unnumbered", async () => {
    const transport = new FakeTransport({ save_generated_invoice: () => {
      throw "Diese Rechnungsnummer ist bereits vergeben.";
    } });
    setTransport(transport);
    const draft = sampleInvoice({ invoiceNumber: "" });
    await expect(issueInvoice(draft, null, "Dienstleistungen", null, new Date(2026, 9, 5, 14, 30), "2026-10-05")).rejects.toBe("Diese Rechnungsnummer ist bereits vergeben.");
    expect(draft.invoiceNumber).toBe("");
    const sent = transport.calls[0]!.args as { receipt: { invoiceNumber: string }; pdfBytes: number[] };
    expect(sent.receipt.invoiceNumber).toMatch(/^261005-1430-[0-9A-Z]{4}$/);
    expect(sent.pdfBytes).toEqual([37, 80, 68, 70]);
  });
});
