// The financing side of the payment dialog: the lender's contract, the
// financing entry, repayments (rates and special repayments) and the figures
// of the rate plan the backend works out from the working copy.

import type { Amounts, Entry, Settlement, StepResult } from "./model";

/** One row of the plan `financing_schedule` answers. */
export interface ScheduleRow {
  number: number;
  dueDate: string;
  amountCents: number;
  principalCents?: number;
  interestCents: number;
  paidEntryId?: string | null;
}

/** The contract fields: lender, first due date, months (empty for none) and the total to repay. */
export interface ContractDraft {
  lender: string;
  firstDueDate: string;
  months: number | null;
  totalCents: number | null;
}

export interface FinancingDraft extends ContractDraft {
  date: string;
  amountCents: number;
}

export interface RateDraft {
  date: string;
  amountCents: number;
  interestCents: number;
  bankAccount: string;
  special: boolean;
}

export const MAX_TERM_MONTHS = 600;

export const financingEntry = (settlement: Settlement): Entry | undefined =>
  settlement.entries.find((e) => e.kind === "financing");

/** The contract as it stands in the working copy, for the terms form. */
export function contractOf(settlement: Settlement): ContractDraft {
  const terms = settlement.financingTerms;
  return {
    lender: settlement.lender,
    firstDueDate: terms?.firstDueDate ?? "",
    months: terms?.termMonths ?? null,
    totalCents: terms ? terms.totalRepaymentCents : null,
  };
}

/**
 * Whether the contract fields hold what the form allows: a lender, months of
 * 1 to 600 or none, and a total, when entered, of at least the financed amount.
 */
export function contractFieldsValid(contract: ContractDraft, financedCents: number): boolean {
  const months = contract.months;
  return contract.lender.trim() !== "" && financedCents > 0
    && (months === null || (Number.isInteger(months) && months >= 1 && months <= MAX_TERM_MONTHS))
    && (contract.totalCents === null || contract.totalCents >= financedCents);
}

/** The monthly rate the total and months give, to the nearest cent. */
export function monthlyRate(contract: ContractDraft): number | null {
  if (!contract.months || contract.totalCents === null) return null;
  return Math.round(contract.totalCents / contract.months);
}

/** The lender and terms of the contract put into the working copy; no total entered leaves no terms. */
export function withContract(settlement: Settlement, contract: ContractDraft): Settlement {
  const { financingTerms: _old, ...rest } = settlement;
  const next: Settlement = { ...rest, lender: contract.lender.trim() };
  if (contract.totalCents !== null) {
    next.financingTerms = { totalRepaymentCents: contract.totalCents, termMonths: contract.months || null };
    if (contract.firstDueDate) next.financingTerms.firstDueDate = contract.firstDueDate;
  }
  return next;
}

/** Adds the financing: the lender paid the open amount (or part of it) on the given date. */
export function addFinancing(settlement: Settlement, amounts: Amounts, draft: FinancingDraft, id: string): StepResult {
  if (!draft.date) return { error: "payments.draft.financingDate" };
  if (draft.amountCents <= 0 || draft.amountCents > amounts.open) return { error: "payments.draft.financingAmount" };
  const entry: Entry = { id, kind: "financing", date: draft.date, amountCents: draft.amountCents, eurAmountCents: null, interestCents: 0 };
  const next = withContract(settlement, draft);
  return { settlement: { ...next, entries: [...next.entries, entry] } };
}

export interface FinancingFigures {
  financed: number;
  financedOn: string;
  outstandingPrincipal: number;
  repaid: number;
  remaining: number | null;
}

export function financingFigures(settlement: Settlement): FinancingFigures {
  const financings = settlement.entries.filter((e) => e.kind === "financing");
  const repayments = settlement.entries.filter((e) => e.kind === "repayment");
  const financed = financings.reduce((sum, e) => sum + e.amountCents, 0);
  const principal = repayments.reduce((sum, e) => sum + e.amountCents, 0);
  const repaid = principal + repayments.reduce((sum, e) => sum + e.interestCents, 0);
  const outstandingPrincipal = financed - principal;
  const total = settlement.financingTerms?.totalRepaymentCents;
  const remaining = total === undefined ? null : outstandingPrincipal <= 0 ? 0 : total - repaid;
  const financedOn = financings.map((e) => e.date).sort()[0] ?? "";
  return { financed, financedOn, outstandingPrincipal: Math.max(0, outstandingPrincipal), repaid, remaining };
}

/** Adds one repayment: the principal part is the amount less its interest. */
export function addRepayment(settlement: Settlement, draft: RateDraft, id: string): StepResult {
  const figures = financingFigures(settlement);
  if (!financingEntry(settlement)) return { error: "payments.draft.noFinancing" };
  if (!draft.date || draft.amountCents <= 0) return { error: "payments.draft.rateDateAndAmount" };
  if (draft.date < figures.financedOn) return { error: "payments.draft.rateBeforeFinancing" };
  if (draft.interestCents < 0 || draft.interestCents >= draft.amountCents) return { error: "payments.draft.interestTooHigh" };
  const principal = draft.amountCents - draft.interestCents;
  if (principal > figures.outstandingPrincipal) return { error: "payments.draft.principalTooHigh" };
  const entry: Entry = {
    id, kind: "repayment", date: draft.date, amountCents: principal, eurAmountCents: null, interestCents: draft.interestCents,
  };
  if (draft.bankAccount) entry.bankAccount = draft.bankAccount;
  if (draft.special) entry.specialRepayment = true;
  return { settlement: { ...settlement, entries: [...settlement.entries, entry] } };
}

export type RowState = "paid" | "due" | "planned";

export function rowState(row: ScheduleRow, settlement: Settlement, today: string): RowState {
  if (row.paidEntryId && settlement.entries.some((e) => e.id === row.paidEntryId)) return "paid";
  return row.dueDate <= today ? "due" : "planned";
}

/** The rate form's start: the first unpaid row of the plan, or today with nothing entered. */
export function rateStart(schedule: ScheduleRow[] | null, settlement: Settlement, today: string, bankAccount: string): RateDraft {
  const row = schedule?.find((r) => rowState(r, settlement, today) !== "paid");
  return {
    date: row?.dueDate ?? today, amountCents: row?.amountCents ?? 0, interestCents: row?.interestCents ?? 0, bankAccount, special: false,
  };
}

/** One repayment per confirmed row of the plan, with its due date, amount and interest. */
export function confirmRows(settlement: Settlement, rows: ScheduleRow[], bankAccount: string, newId: () => string): Settlement {
  const added: Entry[] = rows.map((row) => {
    const entry: Entry = {
      id: newId(), kind: "repayment", date: row.dueDate, amountCents: row.amountCents - row.interestCents,
      eurAmountCents: null, interestCents: row.interestCents,
    };
    if (bankAccount) entry.bankAccount = bankAccount;
    return entry;
  });
  return { ...settlement, entries: [...settlement.entries, ...added] };
}

/** Repayments no row of the plan claims, by date. */
export function unclaimedRepayments(settlement: Settlement, schedule: ScheduleRow[] | null): Entry[] {
  const claimed = new Set((schedule ?? []).map((r) => r.paidEntryId).filter(Boolean));
  return settlement.entries.filter((e) => e.kind === "repayment" && !claimed.has(e.id)).sort((a, b) => a.date.localeCompare(b.date));
}

/** Adds an advance invoice settled against this one, once. */
export function addAdvance(settlement: Settlement, receiptId: string): StepResult {
  if (!receiptId) return { error: "payments.draft.advanceMissing" };
  if (settlement.advances.includes(receiptId)) return { settlement };
  return { settlement: { ...settlement, advances: [...settlement.advances, receiptId] } };
}
