import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { App } from "../../App";
import { setTransport } from "../../client/invoke";
import { FakeTransport, type CommandArgs } from "../../client/transport";
import { shellActionHandler } from "../../shell/context";
import { demoTransport } from "../../start/demo";
import type { Receipt } from "../receipts/model";
import { newReceipt } from "../receipts/rules";
import { resetOnboardingForTests } from "./Onboarding";
import { exampleReceipt, fieldOrigins, isIncomplete, reviewOrder } from "./firstReceipts";
import { ONBOARDING_PREFIX, readOnboarding } from "./firstStart";
import { countsKnown, nextSteps, type NextStepFacts } from "./NextSteps";

const ROOT = "/home/demo/Moraven";

function receipt(id: string, patch: Partial<Receipt> = {}): Receipt {
  return {
    ...newReceipt(new Date(2025, 2, 1), id), vendor: `Lieferant ${id}`, invoiceDate: "2025-03-01", invoiceNumber: `R-${id}`,
    grossAmount: 119, netAmount: 100, vatAmount: 19, vatRate: 19, taxCase: "standard", status: "Zu prüfen",
    extractionStatus: "ready", extractionSource: "pdf-text", ...patch,
  };
}

/** The demo backend with these receipts waiting for review. */
function guideBackend(waiting: Receipt[], options: { failSave?: string } = {}) {
  const fake = demoTransport();
  let open = [...waiting];
  let filed = 0;
  fake.on("receipt_page", (args) => {
    const request = (args as CommandArgs).request as Record<string, unknown>;
    if (request.status === "Abgelegt") return { items: [], totalItems: filed };
    return { items: open.map((r) => ({ ...r, tasks: [{ kind: "review", date: r.invoiceDate, amountCents: 0, overdue: false }] })),
      totalItems: open.length, summaries: [], years: [], months: [], currencies: [], hasSettledAdvances: false };
  });
  fake.on("receipt_context", (args) => ({ receipts: open.filter((r) => r.id === (args as CommandArgs).id), payments: [], states: {}, privateShares: {} }));
  fake.on("save_receipt", (args) => {
    const sent = (args as CommandArgs).receipt as Receipt;
    if (options.failSave === sent.id) throw "Der Beleg wurde inzwischen geändert.";
    open = open.filter((r) => r.id !== sent.id);
    filed += 1;
    return { ...sent, status: "Abgelegt" };
  });
  return fake;
}

async function openGuide() {
  render(<App />);
  await screen.findByRole("heading", { name: "Zu erledigen" });
  act(() => shellActionHandler("firstReceipts")?.());
  return screen.findByRole("dialog", { name: "Deine ersten Belege" });
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  resetOnboardingForTests();
});
afterEach(() => setTransport(new FakeTransport()));

describe("the first receipts guide", () => {
  it("starts at the check step when receipts wait, and going back to get does not jump forward again", async () => {
    const fake = guideBackend([receipt("a"), receipt("b"), receipt("c", { grossAmount: 0 })]);
    setTransport(fake);
    const dialog = await openGuide();
    expect(await within(dialog).findByRole("heading", { name: "Prüf deine Belege" })).toBeTruthy();
    expect(within(dialog).getAllByRole("listitem").map((li) => li.textContent)).toContain("1 Bitte ergänzen");
    expect(within(dialog).getAllByRole("listitem").map((li) => li.textContent)).toContain("2 Sieht vollständig aus");
    expect(fake.callsOf("receipt_page")).toContainEqual({ request: { page: 0, pageSize: 50, inbox: true, taskKinds: ["review"] } });
    expect(fake.callsOf("receipt_page")).toContainEqual({ request: { page: 0, pageSize: 1, status: "Abgelegt" } });

    fireEvent.click(within(dialog).getByRole("button", { name: /Holen/ }));
    expect(await within(dialog).findByRole("heading", { name: "Hol die Belege eines Monats" })).toBeTruthy();
    expect(within(dialog).getByText("3 Belege warten auf deine Prüfung.")).toBeTruthy();
    await act(async () => shellActionHandler("sync")?.());
    expect(within(dialog).getByRole("heading", { name: "Hol die Belege eines Monats" })).toBeTruthy();
  });

  it("keeps the get step from moving on while nothing waits", async () => {
    setTransport(guideBackend([]));
    const dialog = await openGuide();
    const next = within(dialog).getByRole("button", { name: "Weiter" }) as HTMLButtonElement;
    await waitFor(() => expect(next.disabled).toBe(true));
    expect((within(dialog).getByRole("button", { name: /So geht es weiter/ }) as HTMLButtonElement).disabled).toBe(true);
    expect(within(dialog).queryByText(/warten auf deine Prüfung/)).toBeNull();
  });

  it("records the guide as finished on its last step and closes with Fertig", async () => {
    localStorage.setItem(ONBOARDING_PREFIX + ROOT, JSON.stringify({ nextSteps: "open", firstReceipts: "open" }));
    setTransport(guideBackend([receipt("a")]));
    const dialog = await openGuide();
    await within(dialog).findByRole("heading", { name: "Prüf deine Belege" });
    expect(readOnboarding(ROOT).firstReceipts).toBe("open");
    fireEvent.click(within(dialog).getByRole("button", { name: "Weiter" }));
    expect(await within(dialog).findByText("Abgelegt: 0 · Offen in Zu erledigen: 1")).toBeTruthy();
    expect(readOnboarding(ROOT).firstReceipts).toBe("done");
    fireEvent.click(within(dialog).getByRole("button", { name: "Fertig" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Deine ersten Belege" })).toBeNull());
  });

  it("shows what was read of the example with the origin of each value", async () => {
    setTransport(guideBackend([receipt("a", { extractedText: "Lieferant a\nRechnung R-a vom 01.03.2025\nGesamt 119,00 EUR" })]));
    const dialog = await openGuide();
    await within(dialog).findByRole("heading", { name: "Prüf deine Belege" });
    fireEvent.click(within(dialog).getByRole("button", { name: /Erkennen/ }));
    expect(await within(dialog).findByRole("heading", { name: "Das hat Moraven gelesen" })).toBeTruthy();
    expect(within(dialog).getByText("R-a")).toBeTruthy();
    await waitFor(() => expect(within(dialog).getAllByText("aus dem PDF erkannt").length).toBeGreaterThanOrEqual(3));
  });

  it("files the complete e-invoices one by one, stops at the first failure, reports it and reloads", async () => {
    const invoices = ["e1", "e2", "e3"].map((id) => receipt(id, { extractionSource: "xrechnung", mimeType: "application/xml" }));
    const fake = guideBackend(invoices, { failSave: "e2" });
    setTransport(fake);
    const dialog = await openGuide();
    fireEvent.click(await within(dialog).findByRole("button", { name: "3 E-Rechnungen ablegen" }));
    expect(await screen.findByText("Ablegen fehlgeschlagen: Der Beleg wurde inzwischen geändert.")).toBeTruthy();
    expect(fake.callsOf("save_receipt").map((args) => ((args as CommandArgs).receipt as Receipt).id)).toEqual(["e1", "e2"]);
    expect(fake.callsOf("save_receipt").every((args) => (args as CommandArgs).archive === true)).toBe(true);
    await waitFor(() => expect(fake.callsOf("bootstrap").length).toBeGreaterThan(1));
    expect(await within(dialog).findByRole("button", { name: "2 E-Rechnungen ablegen" })).toBeTruthy();
  });

  it("opens from the next-steps card and the review shows the incomplete receipts first", async () => {
    localStorage.setItem(ONBOARDING_PREFIX + ROOT, JSON.stringify({ nextSteps: "open", firstReceipts: "open" }));
    setTransport(guideBackend([receipt("a"), receipt("b", { taxCase: "unassigned", vendor: "Ohne Steuerfall" })]));
    render(<App />);
    const card = await screen.findByRole("region", { name: "Als Nächstes" });
    fireEvent.click(within(card).getByRole("button", { name: "Belege holen" }));
    const dialog = await screen.findByRole("dialog", { name: "Deine ersten Belege" });
    fireEvent.click(await within(dialog).findByRole("button", { name: "Jetzt prüfen" }));
    expect(await screen.findByRole("heading", { name: "Ohne Steuerfall" })).toBeTruthy();
  });
});

describe("the guide's rules", () => {
  it("counts a read receipt of 0.00 as incomplete, like one not read or without a tax case", () => {
    expect(isIncomplete(receipt("a", { grossAmount: 0 }))).toBe(true);
    expect(isIncomplete(receipt("a", { extractionStatus: "needs-ocr" }))).toBe(true);
    expect(isIncomplete(receipt("a", { taxCase: "unassigned" }))).toBe(true);
    expect(isIncomplete(receipt("a"))).toBe(false);
    expect(reviewOrder([receipt("a"), receipt("b", { grossAmount: 0 })]).map((r) => r.id)).toEqual(["b", "a"]);
  });

  it("takes a complete receipt that is no e-invoice as the example, else a complete one, else one that was read", () => {
    const einvoice = receipt("e", { extractionSource: "zugferd" });
    expect(exampleReceipt([einvoice, receipt("p")])!.id).toBe("p");
    expect(exampleReceipt([receipt("z", { grossAmount: 0 }), einvoice])!.id).toBe("e");
    expect(exampleReceipt([receipt("n", { extractionStatus: "needs-ocr" }), receipt("z", { grossAmount: 0 })])!.id).toBe("z");
    expect(exampleReceipt([receipt("n", { extractionStatus: "failed" })])).toBeNull();
  });

  it("names the origin of each value only where a fresh reading finds the same", () => {
    const photo = receipt("a", { extractionSource: "image-ocr", invoiceNumber: "", grossAmount: 119 });
    expect(fieldOrigins(photo, { vendor: "lieferant a", invoiceDate: "2025-03-01", grossAmount: 119.004 })).toEqual({
      vendor: "aus dem Foto erkannt", invoiceDate: "aus dem Foto erkannt", invoiceNumber: "nicht erkannt, bitte prüfen",
      grossAmount: "aus dem Foto erkannt",
    });
    expect(fieldOrigins(receipt("b", { extractionSource: "email-text" }), { grossAmount: 119.01 }).grossAmount).toBe("nicht erkannt, bitte prüfen");
    expect(fieldOrigins(receipt("c", { extractionSource: "xrechnung" }), null).vendor).toBe("aus der E-Rechnung");
    expect(fieldOrigins(receipt("d"), { invoiceNumber: "R-d" }).invoiceNumber).toBe("aus dem PDF erkannt");
  });
});

describe("the next steps", () => {
  const facts: NextStepFacts = { writable: true, mailAccounts: 0, banking: true, bankAccounts: 0, vaultConnected: false, datevMissing: true };
  it.each([
    [{}, {}, ["mail", "bank", "device", "backup", "tax-advisor"]],
    [{ firstReceipts: "open" }, {}, ["receipts", "mail", "bank", "device", "backup", "tax-advisor"]],
    [{ firstReceipts: "open", backup: true }, { writable: false, mailAccounts: null, bankAccounts: 1, vaultConnected: true, datevMissing: false }, []],
    [{}, { banking: false, mailAccounts: 2 }, ["device", "backup", "tax-advisor"]],
  ] as const)("for the record %j and the facts %j lists %j", (record, patch, expected) => {
    expect(nextSteps(record, { ...facts, ...patch })).toEqual(expected);
  });

  it("knows every count only when mail and, where banking is used, bank accounts answered", () => {
    expect(countsKnown({ ...facts, mailAccounts: null })).toBe(false);
    expect(countsKnown({ ...facts, bankAccounts: null })).toBe(false);
    expect(countsKnown({ ...facts, banking: false, bankAccounts: null })).toBe(true);
  });
});
