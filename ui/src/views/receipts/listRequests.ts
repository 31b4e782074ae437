// What other views ask the receipt list to show: the receipts with open tax
// cases of a period, or a given set of receipts. The request waits here until
// the list takes it, whether the list is already open or opens with it.

export type ListFocus = { taxAttentionYear: string; calendarYear: boolean } | { ids: string[] };

let pending: ListFocus | null = null;
const listeners = new Set<(focus: ListFocus) => void>();

function ask(focus: ListFocus, navigate: (view: string) => void) {
  pending = focus;
  for (const listener of listeners) listener(focus);
  navigate("finance");
}

/** The receipts whose tax case is open in a period (year, quarter, month or short fiscal year). */
export const showTaxAttention = (navigate: (view: string) => void, period: string, calendarYear = false) =>
  ask({ taxAttentionYear: period, calendarYear }, navigate);

/** Exactly these receipts. */
export const showReceipts = (navigate: (view: string) => void, ids: string[]) => ask({ ids }, navigate);

/** Takes the waiting request, if any. */
export function takeListFocus(): ListFocus | null {
  const taken = pending;
  pending = null;
  return taken;
}

/** Calls back when a request arrives while the list is open. */
export function onListFocus(listener: (focus: ListFocus) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
