import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { sampleInvoice, sampleProfile } from "../../documents/fixtures";
import { ShellContext, type ShellValue } from "../../shell/context";
import { toReceipt } from "./document";
import { mailAccounts } from "../email/accounts";
import { sendNow } from "../email/dispatch";
import { MailReview } from "../email/MailReview";
import { clampedFee, deadlineProblem, reminderStart, reminderTermsDays } from "./reminderPrep";

vi.mock("../../documents/reminderPdf", async (original) => ({
  ...(await original<typeof import("../../documents/reminderPdf")>()),
  generatePaymentReminderPdf: vi.fn(async () => new Uint8Array([37, 80, 68, 70])),
}));

const shell = (): ShellValue => ({
  snapshot: { settings: { storageRoot: "/w", invoiceProfile: sampleProfile() } } as unknown as WorkspaceSnapshot, dataVersion: "1", today: "2026-11-02", currentYear: "2026", view: "finance", section: null,
  navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true), apply: vi.fn(), notify: vi.fn(), busy: new BusyCounter(),
  openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(), setEditing: vi.fn(),
});
const invoice = sampleInvoice({ dueDate: "2026-10-19" });
const receipt = { ...toReceipt(invoice, null, null), id: "inv", originalPath: "r.pdf" };
const sent = (kind: string, createdAt: string, reminderDueDate?: string, status = "sent") => ({ type: "reminder", status, reminderKind: kind, createdAt, reminderDueDate });

afterEach(() => setTransport(new FakeTransport()));
// The review shows the HTML mail in a frame made from a blob.
beforeEach(() => {
  URL.createObjectURL = () => "blob:preview";
  URL.revokeObjectURL = () => {};
});

describe("preparing a reminder letter", () => {
  it("starts with a payment reminder, then a dunning letter, and keeps a waiting attempt's kind and deadline", () => {
    expect(reminderStart(invoice, 121380, 1213.8, 7, "2026-11-02")).toEqual({ kind: "payment-reminder", open: 1213.8, deadline: "2026-11-09" });
    const reminded = { ...invoice, deliveryHistory: [sent("payment-reminder", "2026-10-27T09:00:00Z", "2026-11-03")] };
    expect(reminderStart(reminded, 50000, 1213.8, 200, "2026-11-02")).toEqual({ kind: "dunning", open: 500, deadline: "2027-01-31" });
    const waiting = { ...reminded, deliveryHistory: [...reminded.deliveryHistory, sent("dunning", "2026-11-01T09:00:00Z", "2026-11-10", "prepared")] };
    expect(reminderStart(waiting, -100, 1213.8, 7, "2026-11-02")).toEqual({ kind: "dunning", open: 0, deadline: "2026-11-10" });
    expect(reminderStart(invoice, null, -80, 7, "2026-11-02").open).toBe(80);
  });

  it("keeps terms, fees and the deadline within their bounds", () => {
    expect([reminderTermsDays(0), reminderTermsDays(120), reminderTermsDays(undefined)]).toEqual([1, 90, 7]);
    expect([clampedFee("dunning", 12000), clampedFee("dunning", -3), clampedFee("payment-reminder", 5)]).toEqual([9999, 0, 0]);
    expect(deadlineProblem("", "2026-11-02")).toBe("Bitte eine neue Zahlungsfrist angeben.");
    expect(deadlineProblem("2026-11-01", "2026-11-02")).toBe("Die neue Zahlungsfrist liegt in der Vergangenheit.");
    expect(deadlineProblem("2026-11-02", "2026-11-02")).toBeNull();
  });

  it("hands the letter and the mail to the mail sending from the review and reports its answer", async () => {
    const saved: Record<string, unknown>[] = [];
    const transport = new FakeTransport({
      mail_accounts_status: () => ({ accounts: [{ id: "acc", label: "Büro", fromEmail: "rechnung@weber.example", sendEnabled: true }], defaultReminderSenderId: "acc" }),
      receipt_context: () => ({ receipts: [receipt], payments: [], states: {}, privateShares: {} }),
      save_receipt: (args) => {
        saved.push((args as { receipt: { invoiceData: { deliveryHistory: Record<string, unknown>[] } } }).receipt.invoiceData.deliveryHistory.at(-1)!);
        return {};
      },
      send_invoice_email: () => ({ acceptedAt: "2026-11-02T10:00:00Z", channel: "smtp" }),
    });
    setTransport(transport);
    await mailAccounts.retry();
    const value = shell();
    render(<ShellContext.Provider value={value}>
      <MailReview receipt={receipt as never} reminder={{ remainingCents: 121380 }} onClose={vi.fn()} />
    </ShellContext.Provider>);
    expect(screen.getByText("Zahlungserinnerung", { selector: ".editor-eyebrow" })).toBeTruthy();
    expect((screen.getByLabelText("Betreff *") as HTMLInputElement).value).toBe(`Zahlungserinnerung zu ${invoice.invoiceNumber}`);
    expect((screen.getByLabelText("Neue Zahlungsfrist *") as HTMLInputElement).value).toBe("2026-11-09");
    await screen.findByLabelText("Von");
    fireEvent.click(screen.getByRole("button", { name: "Jetzt senden" }));
    await waitFor(() => expect(value.notify).toHaveBeenCalledWith("Die Zahlungserinnerung wurde vom Mailserver angenommen.", expect.anything()));
    const request = (transport.calls.find((call) => call.command === "send_invoice_email")!.args as { request: Record<string, unknown> }).request;
    expect(request).toMatchObject({ accountId: "acc", receiptId: "inv", recipient: "buchhaltung@nordlicht.example", xrechnung: false,
      reminder: { label: "Zahlungserinnerung", bytes: [37, 80, 68, 70] }, repeat: false });
    // The attempt is recorded before the sending and again once the server took it, under the key the request carried.
    expect(saved.map((entry) => [entry.type, entry.status, entry.reminderKind, entry.reminderDueDate, entry.id === request.idempotencyKey]))
      .toEqual([["reminder", "prepared", "payment-reminder", "2026-11-09", true], ["reminder", "sent", "payment-reminder", "2026-11-09", true]]);
  });

  it("shows a refusal of the mail sending in the review", async () => {
    setTransport(new FakeTransport({
      mail_accounts_status: () => ({ accounts: [{ id: "acc", label: "Büro", sendEnabled: true }], defaultReminderSenderId: "acc" }),
      receipt_context: () => ({ receipts: [receipt], payments: [], states: {}, privateShares: {} }),
      save_receipt: () => ({}),
      send_invoice_email: () => {
        throw "Der Mailserver hat die Anmeldung abgelehnt.";
      },
    }));
    await mailAccounts.retry();
    render(<ShellContext.Provider value={shell()}>
      <MailReview receipt={receipt as never} reminder={{ remainingCents: 121380 }} onClose={vi.fn()} />
    </ShellContext.Provider>);
    await screen.findByLabelText("Von");
    fireEvent.click(screen.getByRole("button", { name: "Jetzt senden" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Der Versand wurde nicht bestätigt: Der Mailserver hat die Anmeldung abgelehnt."));
  });

  it("proposes the dunning texts when the letter changes, keeps a text the person wrote, and sends nothing with a past deadline", async () => {
    const transport = new FakeTransport({
      mail_accounts_status: () => ({ accounts: [{ id: "acc", label: "Büro", sendEnabled: true }], defaultReminderSenderId: "acc" }),
      receipt_context: () => ({ receipts: [receipt], payments: [], states: {}, privateShares: {} }),
      save_receipt: () => ({}),
    });
    setTransport(transport);
    await mailAccounts.retry();
    render(<ShellContext.Provider value={shell()}>
      <MailReview receipt={receipt as never} reminder={{ remainingCents: 121380 }} onClose={vi.fn()} />
    </ShellContext.Provider>);
    fireEvent.change(screen.getByLabelText("Nachricht *"), { target: { value: "Bitte zahlen." } });
    fireEvent.change(screen.getByLabelText("Schreiben"), { target: { value: "dunning" } });
    expect((screen.getByLabelText("Betreff *") as HTMLInputElement).value).toBe(`Mahnung zu ${invoice.invoiceNumber}`);
    expect((screen.getByLabelText("Nachricht *") as HTMLTextAreaElement).value).toBe("Bitte zahlen.");
    expect(screen.getByText("1. Mahnung", { selector: ".editor-eyebrow" })).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Neue Zahlungsfrist *"), { target: { value: "2026-11-01" } });
    expect(screen.getByRole("alert").textContent).toBe("Die neue Zahlungsfrist liegt in der Vergangenheit.");
    await screen.findByLabelText("Von");
    fireEvent.click(screen.getByRole("button", { name: "Jetzt senden" }));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(transport.callsOf("save_receipt")).toHaveLength(0);
    expect(transport.callsOf("send_invoice_email")).toHaveLength(0);
  });

  it("refuses a dunning letter while an unconfirmed one with another fee waits, and repeats one with the same data under its key", async () => {
    const waiting = { id: "k1", type: "reminder", status: "prepared", channel: "smtp", reminderKind: "dunning", reminderFee: 5, reminderDueDate: "2026-11-09",
      createdAt: "2026-11-01T09:00:00Z" };
    const stored = { ...receipt, invoiceData: { ...receipt.invoiceData, deliveryHistory: [waiting] } } as never;
    const transport = new FakeTransport({
      receipt_context: () => ({ receipts: [stored], payments: [], states: {}, privateShares: {} }),
      save_receipt: () => ({}),
      send_invoice_email: () => ({ acceptedAt: "2026-11-02T10:00:00Z", channel: "smtp" }),
    });
    setTransport(transport);
    const letter = { kind: "dunning" as const, fee: 10, dueDate: "2026-11-09", label: "Mahnung", bytes: new Uint8Array([1]), profile: sampleProfile() };
    const draft = { receipt: stored, senderAccountId: "acc", recipient: "a@b.de", subject: "Mahnung", body: "Text", reminder: letter };
    expect(await sendNow(draft, { confirmedUnsent: false, readOnly: false })).toEqual({ ok: false, message: "Ein früherer Versuch ist noch nicht bestätigt. Klären Sie erst, ob er angekommen ist." });
    expect(transport.callsOf("send_invoice_email")).toHaveLength(0);
    expect((await sendNow({ ...draft, reminder: { ...letter, fee: 5 } }, { confirmedUnsent: false, readOnly: false })).ok).toBe(true);
    expect((transport.callsOf("send_invoice_email")[0] as { request: Record<string, unknown> }).request).toMatchObject({ idempotencyKey: "k1", repeat: true });
  });
});
