// Splitting a bank line over receipts, bookings without receipt, a private
// part and a transfer: each part's signed share, the status line that says
// what is still missing, and the confirmation parts.

import { defaultCategory } from "../../lists/categories";
import { t } from "../../i18n";
import type { Receipt } from "../receipts/model";
import { bookedReceipt, type BankLine, type BookingContext, type BookingOption, type ConfirmPart, type OpenReceipt } from "./model";

export type SplitKind = "receipt" | "booking" | "private" | "transfer";

export interface SplitPart {
  kind: SplitKind;
  /** Positive cents; null while empty. */
  cents: number | null;
  receiptId?: string;
  date?: string;
  name?: string;
  category?: string;
  /** The other own account of a transfer; null for one not kept here. */
  accountId?: string | null;
}

/** A part's share of the line, signed like money in (+) or out (−). */
export function partShare(part: SplitPart, line: Pick<BankLine, "amountCents">, receipts: OpenReceipt[]): number {
  const cents = part.cents ?? 0;
  const lineSign = line.amountCents < 0 ? -1 : 1;
  if (part.kind === "receipt") {
    const receipt = receipts.find((r) => r.receiptId === part.receiptId);
    return (receipt ? (receipt.incoming ? 1 : -1) : lineSign) * cents;
  }
  if (part.kind === "booking") return -lineSign * cents;
  return lineSign * cents;
}

export type SplitStatus = { ok: false; text: string } | { ok: true; text: string };

export function splitStatus(parts: SplitPart[], line: Pick<BankLine, "amountCents">, receipts: OpenReceipt[], money: (cents: number) => string): SplitStatus {
  const open = (id?: string) => receipts.find((r) => r.receiptId === id);
  if (parts.some((part) => part.kind === "receipt" && !open(part.receiptId))) return { ok: false, text: t("bank.splitNeedsReceipt") };
  if (parts.some((part) => !part.cents || part.cents <= 0)) return { ok: false, text: t("bank.splitNeedsAmount") };
  const tooMuch = parts.find((part) => {
    const receipt = part.kind === "receipt" ? open(part.receiptId) : undefined;
    return receipt !== undefined && (part.cents ?? 0) > receipt.remainingCents + receipt.chargesCents;
  });
  if (tooMuch) return { ok: false, text: t("bank.splitTooMuch", { amount: money(open(tooMuch.receiptId)!.remainingCents + open(tooMuch.receiptId)!.chargesCents) }) };
  const unnamed = parts.findIndex((part) => part.kind === "booking" && !(part.name ?? "").trim());
  if (unnamed >= 0) return { ok: false, text: t("bank.splitNeedsName", { number: unnamed + 1 }) };
  const chosen = parts.filter((part) => part.kind === "receipt").map((part) => part.receiptId);
  if (new Set(chosen).size !== chosen.length) return { ok: false, text: t("bank.splitTwice") };
  const rest = splitRest(parts, line, receipts);
  if (rest === 0) return { ok: true, text: t("bank.splitComplete") };
  const over = Math.sign(rest) !== Math.sign(line.amountCents);
  return { ok: false, text: over ? t("bank.splitOver", { amount: money(Math.abs(rest)) }) : t("bank.splitRest", { amount: money(Math.abs(rest)) }) };
}

/** What the parts leave of the line, signed like the line when something is left. */
export const splitRest = (parts: SplitPart[], line: Pick<BankLine, "amountCents">, receipts: OpenReceipt[]) =>
  line.amountCents - parts.reduce((sum, part) => sum + partShare(part, line, receipts), 0);

/** A new part takes the rest: a booking when too much came in, else a receipt part. */
export function nextPart(parts: SplitPart[], line: Pick<BankLine, "amountCents">, receipts: OpenReceipt[]): SplitPart {
  const rest = splitRest(parts, line, receipts);
  const over = rest !== 0 && Math.sign(rest) !== Math.sign(line.amountCents);
  return { kind: over ? "booking" : "receipt", cents: rest === 0 ? null : Math.abs(rest) };
}

/** The confirmation parts of a complete split. */
export function splitParts(parts: SplitPart[], line: BankLine, receipts: OpenReceipt[], options: BookingOption[], context: BookingContext,
  newId: () => string = () => crypto.randomUUID()): ConfirmPart[] {
  let booking = 0;
  return parts.map((part): ConfirmPart => {
    const share = partShare(part, line, receipts);
    if (part.kind === "receipt") {
      const receipt = receipts.find((r) => r.receiptId === part.receiptId)!;
      return { kind: "pay", amountCents: share, receiptId: receipt.receiptId, expectedVersions: receipt.versions,
        ...(part.date && part.date !== line.date ? { date: part.date } : {}) };
    }
    if (part.kind === "booking") {
      booking += 1;
      const option = options.find((o) => o.kind === "other" && o.incoming === share > 0) ?? { kind: "other" as const, incoming: share > 0, taxed: false };
      const receipt: Receipt = bookedReceipt({ ...line, amountCents: share }, { option, name: part.name ?? "", category: part.category || defaultCategory(share > 0 ? "income" : "expense"), vat: "none" }, context, newId(), booking);
      return { kind: "book", amountCents: share, receipt };
    }
    if (part.kind === "transfer") return { kind: "transfer", amountCents: share, accountId: part.accountId ?? null };
    return { kind: "private", amountCents: share };
  });
}
