import { describe, expect, it } from "vitest";
import type { Receipt } from "../receipts/model";
import {
  accountsOf, addPayment, amountsOf, needsCashIdentification, removeEntry, saveRequest, startingCopy, writeOff,
  type PaymentContext, type PaymentDraft, type Settlement,
} from "./model";

const receipt = (change: Partial<Receipt> = {}) => ({
  id: "r1", kind: "expense", grossAmount: 100, currency: "EUR", vendor: "Lieferant", invoiceNumber: "A-1", ...change,
}) as Receipt;

const context = (change: Partial<PaymentContext> = {}): PaymentContext => ({
  receipts: [receipt()],
  payments: { receiptPayments: [], settlements: {}, settlementVersions: {} },
  conflictVersions: [],
  ...change,
});

const draft = (amountCents: number, change: Partial<PaymentDraft> = {}): PaymentDraft => ({
  date: "2026-12-01", amountCents, eurAmountCents: null, cash: false, bankAccount: "1200", ...change,
});

const empty = (): Settlement => ({ entries: [], lender: "", advances: [] });

describe("the payment rules", () => {
  it("records a payment beyond the open amount as reminder charges, within the charges only", () => {
    const c = context({ reminderChargesCents: 500 });
    const amounts = amountsOf(c, receipt(), empty());
    expect(amounts.open).toBe(10_000);
    const paid = addPayment(empty(), amounts, draft(10_400), "EUR", "e1");
    expect(paid).toEqual({ settlement: expect.objectContaining({ entries: [expect.objectContaining({ amountCents: 10_000, reminderCents: 400 })] }) });
    expect(addPayment(empty(), amounts, draft(10_600), "EUR", "e2")).toEqual({ error: "payments.draft.exceedsWithCharges" });
  });

  it("refuses what the open amount cannot take, and a payment in the wrong direction", () => {
    const amounts = amountsOf(context(), receipt(), empty());
    const cases: [PaymentDraft, string][] = [
      [draft(10_001), "payments.draft.exceeds"],
      [draft(-100), "payments.draft.direction"],
      [draft(0), "payments.draft.dateAndAmount"],
      [draft(100, { date: "" }), "payments.draft.dateAndAmount"],
    ];
    for (const [d, error] of cases) expect(addPayment(empty(), amounts, d, "EUR", "e")).toEqual({ error });
  });

  it("counts the context's open credit notes against an issued invoice", () => {
    const invoice = receipt({ kind: "income", invoiceData: {} } as Partial<Receipt>);
    const credit = receipt({ id: "c1", kind: "income", grossAmount: -30 });
    const c = context({
      receipts: [invoice, credit],
      payments: {
        receiptPayments: [{ receiptId: "r1", paidAmountCents: 0, remainingAmountCents: 10_000 },
          { receiptId: "c1", paidAmountCents: 0, remainingAmountCents: -3_000 }],
        settlements: {}, settlementVersions: {},
      },
    });
    expect(amountsOf(c, invoice, empty()).open).toBe(7_000);
  });

  it("writes off the whole open rest, and nothing when nothing is open", () => {
    const partly = addPayment(empty(), amountsOf(context(), receipt(), empty()), draft(9_700), "EUR", "e1");
    if (!("settlement" in partly)) throw new Error(partly.error);
    const amounts = amountsOf(context(), receipt(), partly.settlement);
    expect(amounts.open).toBe(300);
    const off = writeOff(partly.settlement, amounts, "2026-12-02", "d1");
    if (!("settlement" in off)) throw new Error(off.error);
    expect(off.settlement.entries.at(-1)).toMatchObject({ kind: "discount", amountCents: 300 });
    expect(writeOff(off.settlement, amountsOf(context(), receipt(), off.settlement), "2026-12-02", "d2"))
      .toEqual({ error: "payments.draft.nothingOpen" });
  });

  it("asks for the payer's identification once cash payments reach 10,000 euros", () => {
    const first = addPayment(empty(), amountsOf(context(), receipt({ grossAmount: 12_000 }), empty()),
      draft(600_000, { cash: true }), "EUR", "e1");
    if (!("settlement" in first)) throw new Error(first.error);
    expect(needsCashIdentification(empty(), 600_000)).toBe(false);
    expect(needsCashIdentification(first.settlement, 400_000)).toBe(true);
    expect(first.settlement.entries[0]).toMatchObject({ cash: true });
    expect(first.settlement.entries[0].bankAccount).toBeUndefined();
  });

  it("takes the financing's lender, terms and rates away with it", () => {
    const financed: Settlement = {
      lender: "Bank", advances: [], financingTerms: { totalRepaymentCents: 12_000, termMonths: 12 },
      entries: [
        { id: "f", kind: "financing", date: "2026-01-01", amountCents: 10_000, eurAmountCents: null, interestCents: 0 },
        { id: "r", kind: "repayment", date: "2026-02-01", amountCents: 800, eurAmountCents: null, interestCents: 200 },
        { id: "p", kind: "payment", date: "2026-01-01", amountCents: 100, eurAmountCents: null, interestCents: 0 },
      ],
    };
    const removed = removeEntry(financed, "f");
    expect(removed.entries.map((e) => e.id)).toEqual(["p"]);
    expect(removed.lender).toBe("");
    expect(removed.financingTerms).toBeUndefined();
  });
});

describe("the working copy", () => {
  it("merges conflicting versions by entry id, with the first lender and every advance once", () => {
    const entry = (id: string) => ({ id, kind: "payment" as const, date: "2026-01-01", amountCents: 100, eurAmountCents: null, interestCents: 0 });
    const c = context({
      conflictVersions: [
        { entries: [entry("a"), entry("b")], lender: "", advances: ["x"] },
        { entries: [entry("b"), entry("c")], lender: "Bank", advances: ["x", "y"] },
      ],
    });
    const copy = startingCopy(c, "r1");
    expect(copy.entries.map((e) => e.id)).toEqual(["a", "b", "c"]);
    expect(copy.lender).toBe("Bank");
    expect(copy.advances).toEqual(["x", "y"]);
  });

  it("saves with the versions it was opened on", () => {
    const c = context({
      receipts: [{ ...receipt(), versionEventId: "v1" }, { ...receipt({ id: "adv" }), versionEventId: "v2" }],
      payments: { receiptPayments: [], settlements: {}, settlementVersions: { r1: ["s1"] } },
    });
    const settlement = { ...empty(), advances: ["adv"] };
    expect(saveRequest(c, c.receipts[0], settlement)).toEqual({
      receiptId: "r1", receiptVersion: "v1", expectedVersions: ["s1"], settlement, advanceVersions: { adv: "v2" },
    });
  });

  it("offers the default bank account first, then the further ones", () => {
    expect(accountsOf({ bankAccount: 1200, additionalBankAccounts: [{ name: "Tagesgeld", account: "1210" }, { name: "leer" }] }, "Standardkonto"))
      .toEqual([{ name: "Standardkonto", account: "1200" }, { name: "Tagesgeld", account: "1210" }]);
    expect(accountsOf(null, "Standardkonto")).toEqual([]);
  });
});
