import { describe, expect, it } from "vitest";
import type { Receipt } from "../receipts/model";
import { eurCentsAt, manualRate, paymentCarriesVat, proposedVatEurCents, signedLike } from "./exchange";
import {
  addAdvance, addFinancing, addRepayment, confirmRows, contractFieldsValid, financingFigures, monthlyRate, rateStart, rowState,
  withContract, type FinancingDraft, type RateDraft, type ScheduleRow,
} from "./financing";
import { addPayment, amountsOf, removeEntry, type Amounts, type PaymentContext, type Settlement } from "./model";

const open = (cents: number) => ({ open: cents }) as Amounts;

const financingDraft = (change: Partial<FinancingDraft> = {}): FinancingDraft => ({
  lender: "  Hausbank ", firstDueDate: "", months: 12, totalCents: 120_000, date: "2026-01-10", amountCents: 100_000, ...change,
});

const financed = (): Settlement => {
  const result = addFinancing({ entries: [], lender: "", advances: [] }, open(100_000), financingDraft(), "f1");
  if (!("settlement" in result)) throw new Error(result.error);
  return result.settlement;
};

const rate = (amountCents: number, interestCents: number, change: Partial<RateDraft> = {}): RateDraft => ({
  date: "2026-02-10", amountCents, interestCents, bankAccount: "1200", special: false, ...change,
});

describe("the financing rules", () => {
  it("adds the financing with the trimmed lender and its terms, within the open amount", () => {
    const settlement = financed();
    expect(settlement.lender).toBe("Hausbank");
    expect(settlement.financingTerms).toEqual({ totalRepaymentCents: 120_000, termMonths: 12 });
    expect(settlement.entries).toEqual([expect.objectContaining({ kind: "financing", amountCents: 100_000, eurAmountCents: null, interestCents: 0 })]);
    const cases: [Partial<FinancingDraft>, string][] = [
      [{ date: "" }, "payments.draft.financingDate"],
      [{ amountCents: 0 }, "payments.draft.financingAmount"],
      [{ amountCents: 100_001 }, "payments.draft.financingAmount"],
    ];
    for (const [change, error] of cases)
      expect(addFinancing({ entries: [], lender: "", advances: [] }, open(100_000), financingDraft(change), "f")).toEqual({ error });
  });

  it("keeps no terms without a total, and months only when entered", () => {
    const base = financed();
    expect(withContract(base, { lender: "Bank", firstDueDate: "", months: 6, totalCents: null }).financingTerms).toBeUndefined();
    expect(withContract(base, { lender: "Bank", firstDueDate: "2026-03-01", months: null, totalCents: 110_000 }).financingTerms)
      .toEqual({ totalRepaymentCents: 110_000, termMonths: null, firstDueDate: "2026-03-01" });
  });

  it("checks the contract fields and works out the monthly rate", () => {
    const contract = { lender: "Bank", firstDueDate: "", months: 3 as number | null, totalCents: 10_000 as number | null };
    expect(monthlyRate(contract)).toBe(3_333);
    expect(contractFieldsValid(contract, 10_000)).toBe(true);
    for (const change of [{ lender: " " }, { months: 0 }, { months: 601 }, { months: 1.5 }, { totalCents: 9_999 }])
      expect(contractFieldsValid({ ...contract, ...change }, 10_000)).toBe(false);
    expect(contractFieldsValid(contract, 0)).toBe(false);
    expect(monthlyRate({ ...contract, months: null })).toBeNull();
  });

  it("refuses a rate whose interest takes it all, and takes one cent of principal", () => {
    const settlement = financed();
    expect(addRepayment(settlement, rate(20_000, 20_000), "r")).toEqual({ error: "payments.draft.interestTooHigh" });
    const paid = addRepayment(settlement, rate(20_000, 19_999, { special: true }), "r");
    expect(paid).toEqual({ settlement: expect.objectContaining({ entries: expect.arrayContaining([
      { id: "r", kind: "repayment", date: "2026-02-10", amountCents: 1, eurAmountCents: null, interestCents: 19_999, bankAccount: "1200", specialRepayment: true },
    ]) }) });
  });

  it("refuses rates without financing, before it, without amount, or beyond the outstanding principal", () => {
    const settlement = financed();
    const cases: [Settlement, RateDraft, string][] = [
      [{ entries: [], lender: "", advances: [] }, rate(100, 0), "payments.draft.noFinancing"],
      [settlement, rate(0, 0), "payments.draft.rateDateAndAmount"],
      [settlement, rate(100, 0, { date: "" }), "payments.draft.rateDateAndAmount"],
      [settlement, rate(100, 0, { date: "2026-01-09" }), "payments.draft.rateBeforeFinancing"],
      [settlement, rate(100, -1), "payments.draft.interestTooHigh"],
      [settlement, rate(100_001, 0), "payments.draft.principalTooHigh"],
    ];
    for (const [s, r, error] of cases) expect(addRepayment(s, r, "x")).toEqual({ error });
  });

  it("counts what is repaid and what is left, and removing the financing takes every rate with it", () => {
    let settlement = financed();
    const result = addRepayment(settlement, rate(10_500, 500), "r1");
    if (!("settlement" in result)) throw new Error(result.error);
    settlement = result.settlement;
    expect(financingFigures(settlement)).toEqual({
      financed: 100_000, financedOn: "2026-01-10", outstandingPrincipal: 90_000, repaid: 10_500, remaining: 109_500,
    });
    const removed = removeEntry(settlement, "f1");
    expect(removed.entries).toEqual([]);
    expect(removed.lender).toBe("");
    expect(removed.financingTerms).toBeUndefined();
  });

  it("starts the rate form at the first unpaid row and confirms rows as repayments", () => {
    const settlement = financed();
    const rows: ScheduleRow[] = [
      { number: 1, dueDate: "2026-02-10", amountCents: 10_000, principalCents: 9_000, interestCents: 1_000, paidEntryId: "gone" },
      { number: 2, dueDate: "2026-03-10", amountCents: 10_000, principalCents: 9_100, interestCents: 900 },
    ];
    expect(rowState(rows[0]!, settlement, "2026-02-20")).toBe("due");
    expect(rowState(rows[1]!, settlement, "2026-02-20")).toBe("planned");
    expect(rateStart(rows, settlement, "2026-02-20", "1200")).toEqual(rate(10_000, 1_000));
    expect(rateStart(null, settlement, "2026-02-20", "1200")).toEqual(rate(0, 0, { date: "2026-02-20" }));
    let n = 0;
    const confirmed = confirmRows(settlement, rows, "1200", () => `c${++n}`);
    expect(confirmed.entries.slice(1)).toEqual([
      { id: "c1", kind: "repayment", date: "2026-02-10", amountCents: 9_000, eurAmountCents: null, interestCents: 1_000, bankAccount: "1200" },
      { id: "c2", kind: "repayment", date: "2026-03-10", amountCents: 9_100, eurAmountCents: null, interestCents: 900, bankAccount: "1200" },
    ]);
    expect(rowState({ ...rows[1]!, paidEntryId: "c2" }, confirmed, "2026-02-20")).toBe("paid");
  });

  it("settles an advance once and asks for a choice", () => {
    const empty: Settlement = { entries: [], lender: "", advances: [] };
    expect(addAdvance(empty, "")).toEqual({ error: "payments.draft.advanceMissing" });
    const once = addAdvance(empty, "a1");
    expect(once).toEqual({ settlement: { ...empty, advances: ["a1"] } });
    expect(addAdvance({ ...empty, advances: ["a1"] }, "a1")).toEqual({ settlement: { ...empty, advances: ["a1"] } });
  });
});

describe("foreign-currency payments", () => {
  const income = { id: "r1", kind: "income", grossAmount: 119, vatAmount: 19, taxCase: "standard", currency: "USD" } as Receipt;

  it("turns amounts into euros at a rate, and a typed euro amount into a manual rate with the amount's sign", () => {
    expect(eurCentsAt(11_000, 1.1)).toBe(10_000);
    expect(signedLike(-5_000, 4_000)).toBe(-4_000);
    expect(manualRate("2026-03-02", -5_000, -4_000)).toEqual({ source: "manual", requestedDate: "2026-03-02", rateDate: "2026-03-02", foreignUnitsPerEur: 1.25 });
    expect(manualRate("", 5_000, 4_000)).toBeUndefined();
    expect(manualRate("2026-03-02", 5_000, null)).toBeUndefined();
  });

  it("proposes the payment's share of the VAT at the month's rate, only for taxed income in foreign currency", () => {
    expect(proposedVatEurCents(income, 5_950, 1.25)).toBe(760);
    expect(paymentCarriesVat(income)).toBe(true);
    expect(paymentCarriesVat({ ...income, currency: "EUR" })).toBe(false);
    expect(paymentCarriesVat({ ...income, taxCase: "small-business" })).toBe(false);
    expect(paymentCarriesVat({ ...income, kind: "expense" })).toBe(false);
  });

  it("stores an ECB rate as it came, and a typed euro amount with the VAT", () => {
    const context: PaymentContext = { receipts: [income], payments: { receiptPayments: [], settlements: {}, settlementVersions: {} }, conflictVersions: [] };
    const empty: Settlement = { entries: [], lender: "", advances: [] };
    const amounts = amountsOf(context, income, empty);
    const ecb = { source: "ecb" as const, requestedDate: "2026-03-01", rateDate: "2026-02-27", foreignUnitsPerEur: 1.1 };
    const withEcb = addPayment(empty, amounts, {
      date: "2026-03-01", amountCents: 11_900, eurAmountCents: 10_818, cash: false, bankAccount: "", exchangeRate: ecb, vatEurCents: 1_727,
    }, "USD", "p1");
    expect(withEcb).toEqual({ settlement: expect.objectContaining({ entries: [expect.objectContaining({ exchangeRate: ecb, eurAmountCents: 10_818, vatEurCents: 1_727 })] }) });
    const typed = addPayment(empty, amounts, {
      date: "2026-03-01", amountCents: 11_900, eurAmountCents: 10_000, cash: false, bankAccount: "",
      exchangeRate: { source: "manual", requestedDate: "2026-03-01", rateDate: "2026-03-01", foreignUnitsPerEur: 0 },
    }, "USD", "p2");
    expect(typed).toEqual({ settlement: expect.objectContaining({ entries: [expect.objectContaining({
      exchangeRate: { source: "manual", requestedDate: "2026-03-01", rateDate: "2026-03-01", foreignUnitsPerEur: 1.19 },
    })] }) });
  });
});
