// The list controller of the inbox and the receipt list: debounced search,
// request building, stale answers discarded, one page kept per view.

import { useEffect, useRef, useState } from "react";
import type { ReceiptPageRequest } from "../../client/commands";
import { errorText, invoke } from "../../client/invoke";
import { t } from "../../i18n";
import type { Receipt } from "./model";

export const SEARCH_DEBOUNCE_MS = 180;

export interface ReceiptTask {
  kind: string;
  date: string;
  amountCents: number;
  overdue: boolean;
}

export interface ReceiptListItem extends Receipt {
  paymentStatus: string;
  paymentDate?: string | null;
  paymentAmountEur?: number | null;
  taxAttention?: string | null;
  trashable?: boolean;
  remainingAmountCents?: number | null;
  instalment?: { number: number; count: number; lender: string; dueDate: string; amountCents: number; overdueCount?: number } | null;
  financingTotalCents?: number | null;
  financingTermMonths?: number | null;
  financedPrincipalCents?: number | null;
  cancelsReceiptId?: string | null;
  settledAdvance?: boolean;
  tasks: ReceiptTask[];
}

export interface OpenTotals { cents: number; count: number; overdue: number; foreign: number }

export interface ReceiptPage {
  items: ReceiptListItem[];
  totalItems: number;
  summaries: { currency: string; income: number; expenses: number; balance: number; incomeCount: number; expenseCount: number }[];
  years: string[];
  months: string[];
  currencies: string[];
  hasSettledAdvances: boolean;
  inbox?: { tasks: number[]; overdue: number; toCollect: OpenTotals; toPay: OpenTotals } | null;
}

export const EMPTY_PAGE: ReceiptPage = { items: [], totalItems: 0, summaries: [], years: [], months: [], currencies: [], hasSettledAdvances: false };

export function useDebounced<T>(value: T, ms = SEARCH_DEBOUNCE_MS): T {
  const [debounced, setDebounced] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setDebounced(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return debounced;
}

/** Drops the values "Alle", empty texts and false flags, which the backend reads as absent. */
export function cleanRequest(request: Record<string, unknown>): ReceiptPageRequest {
  const clean: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(request)) {
    if (value === "Alle" || value === false || value === undefined || value === null) continue;
    if (key !== "search" && value === "") continue;
    clean[key] = value;
  }
  return clean as ReceiptPageRequest;
}

/**
 * Fetches a page whenever the request, the data version or the day changes;
 * an answer of an older request is never shown, a failure shows an empty page.
 */
export function useReceiptPage(request: ReceiptPageRequest | null, version: string, notify: (message: string) => void) {
  const [answer, setAnswer] = useState<{ key: string; page: ReceiptPage } | null>(null);
  const [loading, setLoading] = useState(false);
  const counter = useRef(0);
  const key = request ? JSON.stringify(request) : "";
  const latestNotify = useRef(notify);
  latestNotify.current = notify;
  useEffect(() => {
    if (!request) return;
    const mine = (counter.current += 1);
    setLoading(true);
    invoke("receipt_page", { request }).then((page) => {
      if (mine !== counter.current) return;
      setAnswer({ key, page: { ...EMPTY_PAGE, ...(page as Partial<ReceiptPage>) } });
    }, (failure) => {
      if (mine !== counter.current) return;
      setAnswer({ key, page: EMPTY_PAGE });
      latestNotify.current(t("receipts.listFailed", { error: errorText(failure) }));
    }).finally(() => {
      if (mine === counter.current) setLoading(false);
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, version]);
  return { page: answer?.page ?? EMPTY_PAGE, loading, current: answer?.key === key };
}
