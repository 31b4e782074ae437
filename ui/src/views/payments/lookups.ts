// The payment dialog's lookups while it is open: the rate plan of the working
// copy, the advances it may settle, and the exchange rates of a payment.
// Each answer belongs to the request it was asked for; a later request wins.

import { useEffect, useState } from "react";
import { errorText, invoke } from "../../client/invoke";
import type { Quote } from "./exchange";
import type { ScheduleRow } from "./financing";
import type { Settlement } from "./model";

/** Runs `ask` whenever `key` changes (none while null) and keeps the latest answer with the key it belongs to. */
function useLatest<T>(key: string | null, ask: () => Promise<T>): { key: string | null; value?: T; error?: string; loading: boolean } {
  const [state, setState] = useState<{ key: string | null; value?: T; error?: string }>({ key: null });
  useEffect(() => {
    if (key === null) return;
    let current = true;
    ask().then((value) => {
      if (current) setState({ key, value });
    }, (failure) => {
      if (current) setState({ key, error: errorText(failure) });
    });
    return () => {
      current = false;
    };
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps
  return { ...state, loading: key !== null && state.key !== key };
}

/** The plan `financing_schedule` gives for a settlement; none for a settlement without terms. */
export function useSchedule(settlement: Settlement | null) {
  const key = settlement?.financingTerms && settlement.entries.some((e) => e.kind === "financing") ? JSON.stringify(settlement) : null;
  const answer = useLatest(key, () => invoke("financing_schedule", { settlement: settlement as never }) as Promise<unknown>);
  return { key: answer.key, rows: (answer.value ?? null) as ScheduleRow[] | null, error: answer.error ?? "", requested: key };
}

export interface AdvanceCandidate {
  receiptId: string;
  invoiceNumber: string;
  issueDate: string;
  received?: number;
  taxGroups?: { net: number; tax: number }[];
}

/** The advance invoices the working copy may still settle; a failed lookup offers none. */
export function useAdvanceCandidates(receiptId: string, settlement: Settlement, asked: boolean): AdvanceCandidate[] {
  const key = asked ? JSON.stringify(settlement) : null;
  const answer = useLatest(key, () => invoke("advance_candidates", { receiptId, settlement: settlement as never }) as Promise<unknown>);
  return answer.key === key && Array.isArray(answer.value) ? answer.value as AdvanceCandidate[] : [];
}

/** The reference rate of a currency on a date, while a payment form asks for one. */
export function useQuote(currency: string, date: string | null) {
  const key = date ? `${currency} ${date}` : null;
  const answer = useLatest(key, () => invoke("exchange_rate_quote", { currency, date: date! }) as Promise<unknown>);
  const current = answer.key === key;
  return { loading: answer.loading, quote: current ? answer.value as Quote | undefined : undefined, failed: current && Boolean(answer.error) };
}

/** The month's average rate of a currency, for the euro VAT of a payment. */
export function useMonthlyRate(currency: string, month: string | null): number | null {
  const key = month ? `${currency} ${month}` : null;
  const answer = useLatest(key, () => invoke("monthly_exchange_rate", { currency, month: month! }));
  return answer.key === key && answer.value ? answer.value.foreignUnitsPerEur : null;
}
