import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { ReceiptEditor } from "./Editor";
import { groupOf, inboxStatus, taskChip } from "./Inbox";
import { changeFilters, initialFilters, listRequest, stateText } from "./ReceiptList";
import type { ReceiptListItem } from "./listController";
import type { Receipt } from "./model";
import { newReceipt } from "./rules";
import { ReceiptWorkflow, mergeAnswer } from "./workflow";

const TODAY = "2025-03-10";
const item = (patch: Partial<ReceiptListItem>): ReceiptListItem => ({
  ...newReceipt(new Date(2025, 2, 1), "r1"), paymentStatus: "—", tasks: [], ...patch,
});

describe("the inbox rows", () => {
  it("groups by the first task, so review before overdue lands in new with the review chip", () => {
    const tasks = [{ kind: "review", date: "2025-03-01", amountCents: 100, overdue: false },
      { kind: "overdue", date: "2025-02-01", amountCents: 100, overdue: true }];
    expect(groupOf(tasks[0])).toBe("new");
    expect(taskChip(tasks[0]!, item({ tasks }), TODAY)).toEqual({ text: "Zu prüfen", tone: "open" });
    expect(groupOf({ kind: "refund", date: TODAY, amountCents: 1, overdue: false })).toBe("clarify");
    expect(groupOf({ kind: "bill-due", date: "2025-03-01", amountCents: 1, overdue: true })).toBe("overdue");
  });

  it.each([
    [{ kind: "instalment", date: "2025-03-01", amountCents: 1, overdue: true }, "Rate überfällig", "urgent"],
    [{ kind: "bill-due", date: "2025-03-05", amountCents: 1, overdue: true }, "5 Tage überfällig", "urgent"],
    [{ kind: "bill-due", date: "2025-03-13", amountCents: 1, overdue: false }, "fällig in 3 Tagen", "open"],
    [{ kind: "tax-attention", date: TODAY, amountCents: 1, overdue: false }, "USt in EUR fehlt", "due"],
  ])("shows the chip of %o", (task, text, tone) => {
    expect(taskChip(task, item({ taxAttention: "missing-eur-vat" }), TODAY)).toEqual({ text, tone });
  });
});

describe("the inbox's status line", () => {
  it.each([
    [{ receiptTasks: 2, deadlines: 1, overdue: 1 }, "Sonntag, 20. Dezember, 3 offene Aufgaben, davon 1 überfällig"],
    [{ receiptTasks: 0, deadlines: 1, overdue: 1 }, "Sonntag, 20. Dezember, 1 offene Aufgabe, davon 1 überfällig"],
    [{ receiptTasks: 0, deadlines: 0, overdue: 0 }, "Sonntag, 20. Dezember, 0 offene Aufgaben"],
    [null, "Sonntag, 20. Dezember"],
  ])("counts the due tax deadlines among the tasks: %o", (counts, line) => {
    expect(inboxStatus("2026-12-20", counts)).toBe(line);
  });
});

describe("the receipt list filters", () => {
  it("resets month and currency with the year period and drops a category of the other kind", () => {
    const chosen = { ...initialFilters("2025"), month: "2025-03", currency: "USD", category: "Büro" };
    const moved = changeFilters(chosen, { period: { mode: "all", from: "2025", to: "2025" } });
    expect(moved).toMatchObject({ month: "Alle", currency: "Alle", category: "Büro" });
    expect(changeFilters(chosen, { kind: "income" }).category).toBe("Alle");
  });

  it("sends Alle and false as absent and the current year as bounds", () => {
    expect(listRequest(initialFilters("2025"), "", "2025", 0, 25)).toEqual({
      search: "", includePayments: true, yearFrom: "2025", yearTo: "2025", page: 0, pageSize: 25,
    });
  });

  it("shows the payment state of filed receipts and the status of the others", () => {
    expect(stateText(item({ status: "Abgelegt", paymentStatus: "Bezahlt", paymentDate: "2025-03-02" })).main).toBe("Bezahlt am 02.03.2025");
    expect(stateText(item({ status: "Zu prüfen", paymentStatus: "Offen" }))).toEqual({ main: "Zu prüfen", below: ["Offen"] });
  });
});

const editorContext = { savedVersion: 0, partners: [], onError: () => {}, context: {
  taxModel: "standard", deducts: true, now: new Date(2026, 2, 1), tax: { quarterly: false, extended: false, recentVatPayment: null },
} };

describe("the receipt editor", () => {
  it("splits a typed gross amount by the tax rules and saves through the workflow", () => {
    let receipt: Receipt = { ...newReceipt(new Date(2025, 2, 1), "r1"), vendor: "Papierhaus" };
    const onSave = vi.fn();
    const view = () => (
      <ReceiptEditor {...editorContext} receipt={receipt} deducts busy={false} progress={null} onSave={onSave} onExtract={() => {}} onPayments={() => {}} onDelete={() => {}}
                     onClose={() => {}} update={(change) => {
                       receipt = change(receipt);
                     }} />
    );
    const { rerender } = render(view());
    fireEvent.change(screen.getByLabelText("Bruttobetrag"), { target: { value: "119,00" } });
    rerender(view());
    expect(receipt).toMatchObject({ grossAmount: 119, netAmount: 100, vatAmount: 19, deductibleVatAmount: 19 });
    expect(screen.getByText("Netto").nextElementSibling?.textContent).toMatch(/100,00/);
    fireEvent.change(screen.getByLabelText("Steuerfall"), { target: { value: "reverse-charge" } });
    rerender(view());
    expect(receipt).toMatchObject({ netAmount: 119, vatAmount: 22.61 });
    fireEvent.click(screen.getByRole("button", { name: "Fertig" }));
    expect(onSave).toHaveBeenCalledWith(true, { reading: {} });
  });

  it("shows a note instead of a preview for a structured e-invoice", () => {
    const receipt = { ...newReceipt(new Date(), "x"), mimeType: "application/xml", originalPath: "a.xml", extractionSource: "xrechnung" };
    render(<ReceiptEditor {...editorContext} receipt={receipt} deducts busy={false} progress={null} onSave={() => {}} onExtract={() => {}} onPayments={() => {}} onDelete={() => {}}
                          onClose={() => {}} update={() => {}} />);
    expect(screen.getByText("Strukturierte E-Rechnung")).toBeTruthy();
  });
});

describe("the receipt workflow", () => {
  const deps = () => ({ notify: vi.fn(), reload: vi.fn(async () => true), snapshot: () => null, setBusy: () => {} });
  const receipts = ["a", "b", "c"].map((id) => ({ ...newReceipt(new Date(2025, 0, 1), id), vendor: id }));

  it("moves through a review sequence and closes after the last one; a second save meanwhile does nothing", async () => {
    const fake = new FakeTransport({ save_receipt: (args) => ({ ...(args as { receipt: Receipt }).receipt, status: "Abgelegt" }) });
    setTransport(fake);
    const workflow = new ReceiptWorkflow(deps());
    workflow.review(receipts);
    await workflow.save(true);
    expect(workflow.state.open?.id).toBe("b");
    expect(workflow.reviewProgress()).toEqual({ current: 2, total: 3 });
    const first = workflow.save(true);
    const second = workflow.save(true);
    await Promise.all([first, second]);
    expect(fake.calls.filter((c) => c.command === "save_receipt")).toHaveLength(2);
    expect(workflow.state.open?.id).toBe("c");
    await workflow.save(true);
    expect(workflow.state.open).toBeNull();
  });

  it("keeps newer edits and takes the backend's own changes after an overtaken save", () => {
    const sent = { ...receipts[0]!, purpose: "alt" };
    const open = { ...sent, purpose: "neu" };
    const answer = { ...sent, filedPath: "2025/a.pdf", versionEventId: "e2" };
    expect(mergeAnswer(open, sent, answer)).toMatchObject({ purpose: "neu", filedPath: "2025/a.pdf", versionEventId: "e2" });
  });
});
