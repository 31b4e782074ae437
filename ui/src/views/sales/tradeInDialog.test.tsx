import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { sampleInvoice } from "../../documents/fixtures";
import { ShellContext, type ShellValue } from "../../shell/context";
import { toReceipt } from "./document";
import { defaultHandOver, purchaseReceiptNumber, TradeInDialog } from "./TradeInDialog";

vi.mock("../../documents/otherPdfs", () => ({ generatePurchaseReceiptPdf: vi.fn(async () => new Uint8Array([37, 80, 68, 70])) }));

const shell = (): ShellValue => ({
  snapshot: { settings: { storageRoot: "/w" } } as WorkspaceSnapshot, dataVersion: "1", today: "2026-10-10", currentYear: "2026", view: "finance", section: null,
  navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true), apply: vi.fn(), notify: vi.fn(), busy: new BusyCounter(),
  openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(), setEditing: vi.fn(),
});

const document = sampleInvoice({ tradeIns: [{ id: "t1", description: "Altgerät", amount: 200 }, { id: "t2", description: "Zweitgerät", amount: 50 }] });
const receipt = { ...toReceipt(document, null, null), id: "inv", originalPath: "r.pdf", versionEventId: "v1" };
const context = (entries: object[]) => ({
  receipts: [receipt], conflictVersions: [],
  payments: { receiptPayments: [], settlements: { inv: { entries, lender: "", advances: [] } }, settlementVersions: {} },
});

afterEach(() => setTransport(new FakeTransport()));

describe("settling trade-ins", () => {
  it("numbers purchase receipts after the invoice and hands over on the service date unless it lies ahead", () => {
    expect(purchaseReceiptNumber("261005-1430-7K4M", 1)).toBe("261005-1430-7K4M-A2");
    expect(defaultHandOver(document, "2026-10-10")).toBe("2026-10-05");
    expect(defaultHandOver({ ...document, serviceDate: "2026-11-01" }, "2026-10-10")).toBe("2026-10-10");
  });

  it("settles a handed-over item with its purchase receipt and releases a settled one", async () => {
    const transport = new FakeTransport({
      payment_context: () => context([{ id: "e1", kind: "payment", date: "2026-10-07", amountCents: 5000, eurAmountCents: null, interestCents: 0, offsetReceiptId: "t2" }]),
      settle_trade_in: () => ({ settings: {} }),
      release_trade_in: () => ({ settings: {} }),
    });
    setTransport(transport);
    const value = shell();
    render(<ShellContext.Provider value={value}><TradeInDialog receipt={receipt} document={document} onClose={vi.fn()} /></ShellContext.Provider>);
    expect(await screen.findByText(/Verrechnet am 07\.10\.2026/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Verrechnen" }));
    await waitFor(() => expect(value.takeSnapshot).toHaveBeenCalledTimes(1));
    const settle = transport.calls.find((call) => call.command === "settle_trade_in")!.args as { request: object; pdfBytes: number[] };
    expect(settle.request).toEqual({ invoiceId: "inv", invoiceVersion: "v1", tradeInId: "t1", date: "2026-10-05", number: "261005-1430-7K4M-A1" });
    expect(settle.pdfBytes).toEqual([37, 80, 68, 70]);
    expect(value.notify).toHaveBeenCalledWith("Inzahlungnahme verrechnet; Ankaufbeleg 261005-1430-7K4M-A1 ist angelegt.", expect.objectContaining({ level: "success" }));
    fireEvent.click(screen.getByRole("button", { name: "Verrechnung lösen" }));
    await waitFor(() => expect(transport.calls.some((call) => call.command === "release_trade_in")).toBe(true));
    expect(transport.calls.find((call) => call.command === "release_trade_in")!.args).toEqual({ invoiceId: "inv", tradeInId: "t2" });
  });

  it("offers no settling on a cancelled invoice", async () => {
    const cancellation = { ...receipt, id: "storno", cancelsReceiptId: "inv" };
    setTransport(new FakeTransport({ payment_context: () => ({ ...context([]), receipts: [receipt, cancellation] }) }));
    render(<ShellContext.Provider value={shell()}><TradeInDialog receipt={receipt} document={document} onClose={vi.fn()} /></ShellContext.Provider>);
    expect(await screen.findByText("Altgerät")).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole("button", { name: "Verrechnen" })).toBeNull());
  });
});
