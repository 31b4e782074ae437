// The payment dialog's working copy and its rules: the amounts of one
// receipt's settlement, and the steps that add a payment or write off the
// rest. Everything here runs on the client; only saving reaches the backend.

import { centsFromEuros } from "../../format/display";
import type { Receipt } from "../receipts/model";
import { manualRate } from "./exchange";

export type EntryKind = "payment" | "financing" | "repayment" | "discount";

export interface ExchangeRate {
  source: "ecb" | "manual";
  requestedDate: string;
  rateDate: string;
  foreignUnitsPerEur: number;
}

export interface Entry {
  id: string;
  kind: EntryKind;
  date: string;
  amountCents: number;
  eurAmountCents: number | null;
  exchangeRate?: ExchangeRate;
  interestCents: number;
  vatEurCents?: number;
  bankAccount?: string;
  reminderCents?: number;
  specialRepayment?: boolean;
  cash?: boolean;
  offsetReceiptId?: string;
}

export interface Settlement {
  entries: Entry[];
  lender: string;
  advances: string[];
  financingTerms?: { totalRepaymentCents: number; termMonths: number | null; firstDueDate?: string };
}

export interface PaymentRow {
  receiptId: string;
  paidAmountCents: number;
  remainingAmountCents: number;
  creditedDiscountCents?: number;
  conflicted?: boolean;
  paymentDate?: string | null;
}

export interface PaymentContext {
  receipts: (Receipt & { versionEventId?: string | null })[];
  payments: {
    receiptPayments: PaymentRow[];
    settlements: Record<string, Settlement>;
    settlementVersions: Record<string, string[]>;
  };
  conflictVersions: Settlement[];
  reminderChargesCents?: number;
  advanceCents?: Record<string, number>;
  partnerIban?: string;
  statedIban?: string;
}

/** Cash payments from this sum on need the payer identified. */
export const CASH_THRESHOLD_CENTS = 1_000_000;

export const emptySettlement = (): Settlement => ({ entries: [], lender: "", advances: [] });

/** An issued invoice: a sales document this program wrote. */
export function isIssuedInvoice(receipt: Receipt): boolean {
  return receipt.kind === "income" && Boolean((receipt as { invoiceData?: unknown }).invoiceData);
}

/**
 * The copy the dialog starts from: the stored settlement, or else the merge of
 * the versions two devices stored (entries by id, the first wins; lender and
 * terms of the first version with a lender; every advance once).
 */
export function startingCopy(context: PaymentContext, receiptId: string): Settlement {
  const stored = context.payments.settlements[receiptId];
  if (stored) return structuredClone(stored);
  if (!context.conflictVersions.length) return emptySettlement();
  const merged = emptySettlement();
  const seen = new Set<string>();
  for (const version of context.conflictVersions) {
    for (const entry of version.entries) {
      if (seen.has(entry.id)) continue;
      seen.add(entry.id);
      if (entry.offsetReceiptId && !offsetMatched(context, receiptId, entry)) continue;
      merged.entries.push(structuredClone(entry));
    }
    if (!merged.lender && version.lender) {
      merged.lender = version.lender;
      if (version.financingTerms) merged.financingTerms = structuredClone(version.financingTerms);
    }
    for (const advance of version.advances) if (!merged.advances.includes(advance)) merged.advances.push(advance);
  }
  return merged;
}

function offsetMatched(context: PaymentContext, receiptId: string, entry: Entry): boolean {
  const other = context.payments.settlements[entry.offsetReceiptId!];
  return Boolean(other?.entries.some((e) => e.offsetReceiptId === receiptId && e.id === entry.id));
}

export interface Amounts {
  gross: number;
  due: number;
  settled: number;
  open: number;
  defaultAmount: number;
  limit: number;
  creditRefund: number;
  charges: number;
  creditedDiscount: number;
}

export function amountsOf(context: PaymentContext, receipt: Receipt, settlement: Settlement): Amounts {
  const gross = centsFromEuros(receipt.grossAmount);
  const rows = context.payments.receiptPayments;
  const row = rows.find((r) => r.receiptId === receipt.id);
  let due = row ? row.paidAmountCents + row.remainingAmountCents : gross;
  if (isIssuedInvoice(receipt)) {
    for (const other of context.receipts) {
      if (other.id === receipt.id || other.grossAmount >= 0 || context.advanceCents?.[other.id] !== undefined) continue;
      due += rows.find((r) => r.receiptId === other.id)?.remainingAmountCents ?? 0;
    }
  }
  const settled = settlement.entries.filter((e) => e.kind !== "repayment").reduce((sum, e) => sum + e.amountCents, 0)
    + settlement.advances.reduce((sum, id) => sum + (context.advanceCents?.[id] ?? 0), 0);
  const open = due - settled;
  const creditedDiscount = row?.creditedDiscountCents ?? 0;
  const defaultAmount = gross < 0 ? Math.min(0, open + creditedDiscount) : open;
  const limit = isIssuedInvoice(receipt) ? gross - settled : open;
  const creditRefund = limit !== open && open < 0 ? -open : 0;
  const charged = settlement.entries.reduce((sum, e) => sum + (e.reminderCents ?? 0), 0);
  const charges = Math.max(0, (context.reminderChargesCents ?? 0) - charged);
  return { gross, due, settled, open, defaultAmount, limit, creditRefund, charges, creditedDiscount };
}

export interface PaymentDraft {
  date: string;
  amountCents: number;
  eurAmountCents: number | null;
  cash: boolean;
  bankAccount: string;
  /** The reference rate the euro amount came from; a hand-typed euro amount gives a manual one. */
  exchangeRate?: ExchangeRate;
  vatEurCents?: number | null;
}

export type StepResult = { settlement: Settlement } | { error: string };

/** The part of a payment that goes beyond the open amount into outstanding reminder charges. */
export function chargesPart(amounts: Amounts, amountCents: number): number {
  return amounts.open >= 0 && amounts.charges > 0 ? Math.max(0, amountCents - amounts.open) : 0;
}

/** Adds a payment, checked against the open amount (or the invoice's limit) and the charges. */
export function addPayment(settlement: Settlement, amounts: Amounts, draft: PaymentDraft, currency: string, id: string): StepResult {
  if (!draft.date || draft.amountCents === 0) return { error: "payments.draft.dateAndAmount" };
  const charges = chargesPart(amounts, draft.amountCents);
  const limit = charges > 0 ? amounts.open : amounts.limit;
  const extra = charges > 0 ? amounts.charges : 0;
  if (limit !== 0 && Math.sign(draft.amountCents) !== Math.sign(limit)) return { error: "payments.draft.direction" };
  if (Math.abs(draft.amountCents) > Math.abs(limit) + extra)
    return { error: extra > 0 ? "payments.draft.exceedsWithCharges" : "payments.draft.exceeds" };
  const entry: Entry = {
    id,
    kind: "payment",
    date: draft.date,
    amountCents: draft.amountCents - charges,
    eurAmountCents: currency === "EUR" ? null : draft.eurAmountCents,
    interestCents: 0,
  };
  if (charges > 0) entry.reminderCents = charges;
  if (currency !== "EUR" && draft.eurAmountCents) {
    const rate = draft.exchangeRate?.source === "ecb" ? draft.exchangeRate : manualRate(draft.date, draft.amountCents, draft.eurAmountCents);
    if (rate) entry.exchangeRate = rate;
  }
  if (currency !== "EUR" && draft.vatEurCents !== undefined && draft.vatEurCents !== null) entry.vatEurCents = draft.vatEurCents;
  if (draft.cash) entry.cash = true;
  else if (draft.bankAccount) entry.bankAccount = draft.bankAccount;
  return { settlement: { ...settlement, entries: [...settlement.entries, entry] } };
}

/** Writes the whole open amount off as a discount. */
export function writeOff(settlement: Settlement, amounts: Amounts, date: string, id: string): StepResult {
  if (!date) return { error: "payments.draft.discountDate" };
  if (amounts.open === 0) return { error: "payments.draft.nothingOpen" };
  const entry: Entry = { id, kind: "discount", date, amountCents: amounts.open, eurAmountCents: null, interestCents: 0 };
  return { settlement: { ...settlement, entries: [...settlement.entries, entry] } };
}

/** Removes one entry; removing the financing takes the lender, the terms and every repayment with it. */
export function removeEntry(settlement: Settlement, id: string): Settlement {
  const entry = settlement.entries.find((e) => e.id === id);
  if (entry?.kind === "financing") {
    const { financingTerms: _terms, ...rest } = settlement;
    return { ...rest, lender: "", entries: settlement.entries.filter((e) => e.kind !== "financing" && e.kind !== "repayment") };
  }
  return { ...settlement, entries: settlement.entries.filter((e) => e.id !== id) };
}

export function removeAdvance(settlement: Settlement, id: string): Settlement {
  return { ...settlement, advances: settlement.advances.filter((a) => a !== id) };
}

/** Whether earlier cash payments and this one reach the sum from which the payer must be identified. */
export function needsCashIdentification(settlement: Settlement, amountCents: number): boolean {
  const earlier = settlement.entries.filter((e) => e.kind === "payment" && e.cash).reduce((sum, e) => sum + Math.abs(e.amountCents), 0);
  return earlier + Math.abs(amountCents) >= CASH_THRESHOLD_CENTS;
}

/** The date a write-off starts with: the latest payment's, else today. */
export function writeOffDate(settlement: Settlement, today: string): string {
  const dates = settlement.entries.filter((e) => e.kind === "payment").map((e) => e.date).sort();
  return dates.at(-1) ?? today;
}

export interface Account { name: string; account: string }

/** The profile's default bank account first, then its further accounts. */
export function accountsOf(profile: Record<string, unknown> | null | undefined, defaultName: string): Account[] {
  const accounts: Account[] = [];
  const main = profile?.bankAccount;
  if (main !== undefined && main !== null && String(main) !== "") accounts.push({ name: defaultName, account: String(main) });
  const more = profile?.additionalBankAccounts;
  if (Array.isArray(more)) {
    for (const item of more) {
      const account = (item as { account?: unknown })?.account;
      if (account !== undefined && account !== null && String(account) !== "")
        accounts.push({ name: String((item as { name?: unknown }).name ?? ""), account: String(account) });
    }
  }
  return accounts;
}

/** The request `save_receipt_payments` takes for the working copy. */
export function saveRequest(context: PaymentContext, receipt: Receipt & { versionEventId?: string | null }, settlement: Settlement) {
  const advanceVersions: Record<string, string | null> = {};
  for (const id of settlement.advances)
    advanceVersions[id] = context.receipts.find((r) => r.id === id)?.versionEventId ?? null;
  return {
    receiptId: receipt.id,
    receiptVersion: receipt.versionEventId ?? null,
    expectedVersions: context.payments.settlementVersions[receipt.id] ?? [],
    settlement,
    advanceVersions,
  };
}
