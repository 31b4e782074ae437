import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { sampleInvoice } from "../../documents/fixtures";
import { ShellContext, type ShellValue } from "../../shell/context";
import { InvoiceEditor, type Editing } from "./InvoiceEditor";

vi.mock("../../documents/invoicePdf", async (original) => ({
  ...(await original<typeof import("../../documents/invoicePdf")>()),
  generateInvoicePdf: vi.fn(async () => new Uint8Array([37, 80, 68, 70])),
}));

const shell = (): ShellValue => ({
  snapshot: { settings: { storageRoot: "/w" }, customers: [] } as unknown as WorkspaceSnapshot, dataVersion: "1", today: "2026-11-02", currentYear: "2026",
  view: "finance", section: null, navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true), apply: vi.fn(), notify: vi.fn(),
  busy: new BusyCounter(), openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(), setEditing: vi.fn(),
});

afterEach(() => {
  localStorage.clear();
  setTransport(new FakeTransport());
});

function Harness({ start, onEditing }: { start: Editing; onEditing: (editing: Editing | null) => void }) {
  return <ShellContext.Provider value={shell()}><InvoiceEditor editing={start} onEditing={onEditing} /></ShellContext.Provider>;
}

const draft = (): Editing => ({ document: sampleInvoice({ issueDate: "2026-11-02" }), existing: null, related: [], category: "Dienstleistungen" });

describe("closing an invoice draft", () => {
  it("closes an unchanged draft at once and asks first once something changed", () => {
    setTransport(new FakeTransport({ advance_candidates: () => [] }));
    const onEditing = vi.fn();
    const start = draft();
    const { rerender } = render(<Harness start={start} onEditing={onEditing} />);
    fireEvent.click(screen.getAllByRole("button", { name: "Abbrechen" })[0]!);
    expect(onEditing).toHaveBeenCalledWith(null);
    onEditing.mockClear();
    rerender(<Harness start={{ ...start, document: { ...start.document, introText: "Neu" } }} onEditing={onEditing} />);
    fireEvent.click(screen.getAllByRole("button", { name: "Abbrechen" })[0]!);
    expect(onEditing).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Änderungen verwerfen" })).toBeTruthy();
  });

  it("offers the draft a closed window left behind", () => {
    setTransport(new FakeTransport({ advance_candidates: () => [] }));
    const start = draft();
    const { logoDataUrl: _logo, ...profile } = start.document.profile;
    const baseline = JSON.stringify({ document: { ...start.document, profile }, category: start.category });
    const value = JSON.stringify({ document: { ...start.document, profile, introText: "Vom letzten Mal" }, category: start.category });
    localStorage.setItem("moraven.unsaved.invoice:new", JSON.stringify({ baseline, value }));
    const onEditing = vi.fn();
    render(<Harness start={start} onEditing={onEditing} />);
    fireEvent.click(screen.getByRole("button", { name: "Wiederherstellen" }));
    expect(onEditing.mock.calls[0]![0].document.introText).toBe("Vom letzten Mal");
  });
});
