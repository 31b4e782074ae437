// The records of the bank view as the bank commands answer them, and the
// pure rules the view applies to them: which proposals are safe to accept
// together, which receipts fit a line, which booking a line suggests and the
// receipt a booking files.

import { round } from "../receipts/rules";
import type { Receipt } from "../receipts/model";
import { setCategory, setTaxPayment, splitGross, type TaxPaymentContext, guessFinanzamtPayment, guessTaxPayment } from "../receipts/rules";

export const LINE_STATES = ["open", "awaiting", "assigned", "private", "ignored"] as const;
export type LineState = (typeof LINE_STATES)[number];
export type LineFilter = LineState | "all";
export const LINE_FILTERS: readonly LineFilter[] = [...LINE_STATES, "all"];

export type DecisionPart =
  | { kind: "payment"; amountCents: number; receiptId: string; entryId: string; origin?: string }
  | { kind: "transfer"; amountCents: number; accountId?: string | null; lineId?: string | null }
  | { kind: "private"; amountCents: number };

export type Decision =
  | { state: "open" }
  | { state: "ignored" }
  | { state: "awaiting"; note?: string }
  | { state: "assigned"; parts: DecisionPart[] };

export interface BankLine {
  id: string;
  accountId: string;
  date: string;
  amountCents: number;
  counterparty: string;
  counterpartyIban?: string | null;
  purpose: string;
  state: LineState;
  decision?: Decision | null;
  versions: string[];
  conflicted: boolean;
  ruleId?: string | null;
  partLabels: string[];
  duplicates: number;
  takesBack: ("linked" | "recorded" | "booked")[];
  waits: boolean;
}

export type StateCounts = Record<LineState, number>;

export interface LinePage {
  items: BankLine[];
  totalItems: number;
  counts: StateCounts;
}

export interface Balance {
  date: string;
  cents: number;
}

export interface BankAccount {
  id: string;
  name: string;
  iban?: string;
  bookingAccount?: string;
  startDate: string;
  statedBalance?: Balance;
  closed?: boolean;
  counts: StateCounts;
  lastDate?: string | null;
  balances: { balance?: Balance | null; completeUntil?: string | null; gap?: { from: string; to: string; cents: number } | null };
}

export type BookingKind = "fees" | "interest" | "tax" | "other";

export interface BookingOption {
  kind: BookingKind;
  incoming: boolean;
  category?: string | null;
  taxed: boolean;
}

export interface BankOverview {
  accounts: BankAccount[];
  rules: { id: string; counterparty?: string; counterpartyIban?: string }[];
  bookings: BookingOption[];
  needsReceipt: string[];
}

export interface ProposedPayment {
  receiptId: string;
  amountCents: number;
  remainingAfterCents: number;
  instalment?: number;
}

export type MatchReason = "invoiceNumber" | "exactAmount" | "name" | "partialPayment" | "severalInvoices" | "cashDiscount";

export type ProposalState =
  | { kind: "proposed"; safe: boolean; payments: ProposedPayment[]; reasons: MatchReason[] }
  | { kind: "recorded"; label: string }
  | { kind: "unmatched" };

export interface RecordedPayment {
  receiptId: string;
  entryId: string;
  amountCents: number;
}

export interface ReviewLine {
  lineId: string;
  versions: string[];
  state: ProposalState;
  recorded: RecordedPayment[];
  transferAccountId?: string;
  awaiting: boolean;
}

export interface OpenReceipt {
  receiptId: string;
  vendor: string;
  invoiceNumber: string;
  invoiceDate: string;
  dueDate?: string | null;
  remainingCents: number;
  chargesCents: number;
  incoming: boolean;
  versions: string[];
  instalment?: { number: number; count: number; lender: string; interestCents: number; toleranceCents: number };
}

export interface BankReview {
  lines: ReviewLine[];
  openReceipts: OpenReceipt[];
}

export interface FilePreview {
  accountIban?: string | null;
  accountId?: string | null;
  lines: number;
  firstDate?: string | null;
  lastDate?: string | null;
  skippedPending: number;
  skippedForeign: number;
}

export interface ImportResult {
  added: number;
  known: number;
  beforeStart: number;
  skippedPending: number;
  skippedForeign: number;
}

export type ConfirmPart =
  | { kind: "pay"; amountCents: number; receiptId: string; expectedVersions: string[]; instalment?: number; writeOffRest?: boolean; date?: string }
  | { kind: "book"; amountCents: number; receipt: Receipt }
  | { kind: "link"; amountCents: number; receiptId: string; entryId: string }
  | { kind: "transfer"; amountCents: number; accountId?: string | null }
  | { kind: "private"; amountCents: number };

export interface Confirmation {
  lineId: string;
  expectedVersions: string[];
  parts: ConfirmPart[];
}

/** The first and last four characters of an IBAN. */
export function shortIban(iban: string | null | undefined): string {
  const compact = (iban ?? "").replace(/\s+/g, "");
  return compact.length > 8 ? `${compact.slice(0, 4)} … ${compact.slice(-4)}` : compact;
}

/** A receipt's key: its id and the instalment number, "#" between. */
export const receiptKey = (receiptId: string, instalment?: number | null) => `${receiptId}#${instalment ?? ""}`;

export const isOpenOrAwaiting = (line: Pick<BankLine, "state">) => line.state === "open" || line.state === "awaiting";

/**
 * The proposals the "accept all safe" banner confirms together: safe ones
 * (not the line whose picker is open) that pay only instalments or receipts
 * no other safe proposal pays, without an instalment whose earlier one of
 * the same receipt stays unaccepted.
 */
export function safeProposals(lines: BankLine[], review: Map<string, ReviewLine>, filter: LineFilter, pickerLineId: string | null): ReviewLine[] {
  const proposed = lines
    .filter((line) => !(filter === "open" && line.state === "awaiting"))
    .map((line) => review.get(line.id))
    .filter((entry): entry is ReviewLine => entry?.state.kind === "proposed");
  const safe = proposed.filter((entry) => entry.state.kind === "proposed" && entry.state.safe && entry.lineId !== pickerLineId);
  const payers = new Map<string, number>();
  for (const entry of safe) {
    if (entry.state.kind !== "proposed") continue;
    for (const payment of entry.state.payments) {
      if (payment.instalment === undefined) payers.set(payment.receiptId, (payers.get(payment.receiptId) ?? 0) + 1);
    }
  }
  const kept = safe.filter((entry) => entry.state.kind === "proposed"
    && entry.state.payments.every((payment) => payment.instalment !== undefined || payers.get(payment.receiptId) === 1));
  const keptIds = new Set(kept.map((entry) => entry.lineId));
  const notKeptInstalments = proposed
    .filter((entry) => !keptIds.has(entry.lineId))
    .flatMap((entry) => (entry.state.kind === "proposed" ? entry.state.payments : []))
    .filter((payment) => payment.instalment !== undefined);
  return kept.filter((entry) => entry.state.kind === "proposed" && !entry.state.payments.some((payment) =>
    payment.instalment !== undefined
    && notKeptInstalments.some((other) => other.receiptId === payment.receiptId && other.instalment! < payment.instalment!)));
}

/** The pay parts of a proposal, as accepting it sends them. */
export function proposalParts(entry: ReviewLine, receipts: OpenReceipt[], writeOffRest = false): ConfirmPart[] {
  if (entry.state.kind !== "proposed") return [];
  return entry.state.payments.map((payment) => {
    const receipt = receipts.find((r) => r.receiptId === payment.receiptId && r.instalment?.number === payment.instalment);
    const part: ConfirmPart = {
      kind: "pay", amountCents: payment.amountCents, receiptId: payment.receiptId, expectedVersions: receipt?.versions ?? [],
      ...(payment.instalment !== undefined ? { instalment: payment.instalment } : {}),
      ...(writeOffRest ? { writeOffRest: true } : {}),
    };
    return part;
  });
}

/**
 * The receipts the picker offers for a line: the open ones of its direction,
 * an instalment only when it is the receipt's first open one and the line is
 * within its tolerance, others only when open amount plus charges cover the
 * line; searched in vendor, number and lender, smallest open amount first, at
 * most 50.
 */
export function pickerCandidates(line: Pick<BankLine, "amountCents">, receipts: OpenReceipt[], search: string): OpenReceipt[] {
  const incoming = line.amountCents > 0;
  const amount = Math.abs(line.amountCents);
  const firstInstalment = new Map<string, number>();
  for (const receipt of receipts) {
    if (!receipt.instalment) continue;
    const known = firstInstalment.get(receipt.receiptId);
    if (known === undefined || receipt.instalment.number < known) firstInstalment.set(receipt.receiptId, receipt.instalment.number);
  }
  const needle = search.trim().toLowerCase();
  return receipts
    .filter((receipt) => receipt.incoming === incoming)
    .filter((receipt) => receipt.instalment
      ? firstInstalment.get(receipt.receiptId) === receipt.instalment.number
        && Math.abs(amount - receipt.remainingCents) <= receipt.instalment.toleranceCents
      : receipt.remainingCents + receipt.chargesCents >= amount)
    .filter((receipt) => !needle || [receipt.vendor, receipt.invoiceNumber, receipt.instalment?.lender ?? ""]
      .some((text) => text.toLowerCase().includes(needle)))
    .sort((a, b) => a.remainingCents - b.remainingCents)
    .slice(0, 50);
}

/** The booking kind a line suggests, among the offered options. */
export function preselectedBooking(line: Pick<BankLine, "counterparty" | "purpose" | "counterpartyIban">, options: BookingOption[]): BookingOption | null {
  const text = `${line.counterparty} ${line.purpose}`.toLowerCase();
  let kind: BookingKind = "other";
  if (/finanzamt|finanzkasse/.test(text)) kind = "tax";
  else if (!line.counterpartyIban && text.includes("zins")) kind = "interest";
  else if (!line.counterpartyIban && /entgelt|kontoführung|kontofuehrung|rechnungsabschluss/.test(text)) kind = "fees";
  return options.find((option) => option.kind === kind) ?? options.find((option) => option.kind === "other") ?? options[0] ?? null;
}

/** The options of a line's direction. */
export const bookingOptionsFor = (line: Pick<BankLine, "amountCents">, options: BookingOption[]) =>
  options.filter((option) => option.incoming === line.amountCents > 0);

export type BookingVat = 19 | 7 | "small" | "none";

export interface BookingChoice {
  option: BookingOption;
  name: string;
  category: string;
  vat: BookingVat;
}

/** The default name of a booking: the counterparty, else the purpose's first 200 characters. */
export const defaultBookingName = (line: Pick<BankLine, "counterparty" | "purpose">) =>
  (line.counterparty.trim() || line.purpose.trim()).slice(0, 200);

/** The invoice number of a booking part: the line date and the line id's first six characters, "-n" from the second part on. */
export function bookingNumber(line: Pick<BankLine, "date" | "id">, part = 1): string {
  return `${line.date} ${line.id.slice(0, 6)}${part > 1 ? `-${part}` : ""}`;
}

export interface BookingContext {
  taxModel: string;
  /** The business may deduct input VAT. */
  deducts: boolean;
  tax: TaxPaymentContext;
  now: Date;
  /** The workspace's fiscal years (beyond them yearly spans from the start month continue). */
  fiscalYears?: { key: string; from: string; to: string; name: string; label: string }[];
  fiscalYearStartMonth?: number;
}

/** The receipt a booking without receipt files for a line. */
export function bookedReceipt(line: Pick<BankLine, "id" | "date" | "amountCents" | "purpose" | "counterparty">, choice: BookingChoice,
  context: BookingContext, id: string = crypto.randomUUID(), part = 1): Receipt {
  const kind: Receipt["kind"] = line.amountCents > 0 ? "income" : "expense";
  const gross = round(Math.abs(line.amountCents) / 100);
  const base: Receipt = {
    id, kind, vendor: choice.name.trim(), invoiceNumber: bookingNumber(line, part), invoiceDate: line.date, grossAmount: gross, netAmount: gross,
    vatAmount: 0, deductibleVatAmount: 0, vatRate: 0, taxCase: "tax-exempt", currency: "EUR", category: choice.option.category ?? choice.category,
    status: "Zu prüfen", notes: line.purpose, createdAt: context.now.toISOString(),
  };
  if (choice.option.kind === "tax") {
    const payment = guessTaxPayment(line.counterparty, line.date, context.tax) ?? guessFinanzamtPayment(line.date, context.tax);
    return setTaxPayment({ ...base, vendor: "", invoiceNumber: "" }, payment, false);
  }
  let receipt = setCategory(base, choice.option.kind === "other" ? choice.category : (choice.option.category ?? choice.category), false);
  // Input VAT needs a real receipt, so expenses book without VAT.
  const taxed = kind === "income" && choice.option.taxed && context.taxModel !== "tax-exempt";
  if (!taxed || choice.vat === "none") return { ...receipt, taxCase: "tax-exempt", vatRate: 0, netAmount: gross, vatAmount: 0, deductibleVatAmount: 0 };
  if (choice.vat === "small" || context.taxModel === "small-business") {
    return { ...receipt, taxCase: "small-business", vatRate: 0, netAmount: gross, vatAmount: 0, deductibleVatAmount: 0 };
  }
  const split = splitGross(gross, choice.vat, "standard", kind, context.deducts);
  receipt = { ...receipt, taxCase: "standard", ...split };
  return receipt;
}
