// Quotes as the lists show them: their state, and whether they await the
// customer's answer with when they were sent, replied to and decided.

import type { InvoiceData } from "../../documents/model";
import type { Receipt } from "../receipts/model";
import { documentOf } from "./document";

export type QuoteState = "draft" | "issued" | "expired" | "accepted" | "billed" | "rejected" | "replaced";

export interface QuoteItem extends Receipt {
  replacedBy?: string | null;
  billed?: boolean;
}

export type QuoteDocument = InvoiceData & { quoteDecision?: "accepted" | "rejected"; quoteDecidedAt?: string };

interface HistoryEntry {
  type?: string;
  status?: string;
  channel?: string;
  createdAt?: string;
  repliedAt?: string;
  decisionMail?: { decision: "accepted" | "rejected"; from: string; at: string };
}

export const quoteDocument = (receipt: Receipt) => documentOf(receipt) as QuoteDocument | null;

export const isIssuedQuote = (receipt: Receipt) => Boolean(receipt.originalPath || receipt.filedPath || receipt.status === "Abgelegt");

/** The first that applies: replaced, decided (billed when invoiced), draft, expired, issued. */
export function quoteState(item: QuoteItem, today: string): QuoteState {
  const document = quoteDocument(item);
  if (item.replacedBy) return "replaced";
  if (document?.quoteDecision === "accepted") return item.billed ? "billed" : "accepted";
  if (document?.quoteDecision) return "rejected";
  if (!isIssuedQuote(item)) return "draft";
  if (document && document.dueDate < today) return "expired";
  return "issued";
}

export interface AwaitingSummary {
  sentAt: string;
  repliedAt?: string;
  decisionMail?: HistoryEntry["decisionMail"];
}

/** When the quote awaits an answer: the last time it was sent, the first reply and the latest decision mail. */
export function awaitingAnswer(item: QuoteItem, today: string): AwaitingSummary | null {
  const document = quoteDocument(item);
  if (!document) return null;
  const history = (document.deliveryHistory ?? []) as HistoryEntry[];
  const quoteEntries = history.filter((entry) => entry.type === "quote");
  const sent = quoteEntries.filter((entry) => entry.status === "sent" || (entry.status === "prepared" && (entry.channel === "mailto" || entry.channel === "system-share")));
  const decisionMail = history.map((entry) => entry.decisionMail).filter((mail) => mail !== undefined).sort((a, b) => a.at.localeCompare(b.at)).at(-1);
  const state = quoteState(item, today);
  const waiting = state === "issued" || (state === "replaced" && !document.quoteDecision && document.dueDate >= today && decisionMail !== undefined);
  const sentAt = sent.map((entry) => entry.createdAt ?? "").sort().at(-1);
  if (!waiting || !sentAt) return null;
  const repliedAt = history.map((entry) => entry.repliedAt).filter((at): at is string => Boolean(at)).sort()[0];
  return { sentAt, ...(repliedAt ? { repliedAt } : {}), ...(decisionMail ? { decisionMail } : {}) };
}
