// What the planning view lists, asked again on every change of the data:
// the invoice series, the recurring costs, the planned invoices and the
// financings of the due list. Each source fails on its own.

import { useEffect, useState } from "react";
import { errorText, invoke } from "../../client/invoke";
import { documentOf, isPlannedDraft } from "../sales/document";
import type { ReceiptListItem } from "../receipts/listController";
import { DUE_LIST_REQUEST } from "../receipts/upcoming";
import type { Receipt } from "../receipts/model";
import type { Financing, InvoiceSeries, PlannedInvoice, RecurringCost } from "./planning";

export interface Loaded<T> {
  items: T[];
  failed: string | null;
  loaded: boolean;
}

const EMPTY = { items: [], failed: null, loaded: false };

/** A list asked again whenever the version changes or a reload is asked for; empty while not wanted. */
export function useLoaded<T>(load: () => Promise<T[]>, version: string, enabled = true): [Loaded<T>, () => void] {
  const [state, setState] = useState<Loaded<T>>(EMPTY);
  const [round, setRound] = useState(0);
  useEffect(() => {
    if (!enabled) {
      setState(EMPTY);
      return;
    }
    let current = true;
    load().then((items) => current && setState({ items, failed: null, loaded: true }),
      (failure) => current && setState({ items: [], failed: errorText(failure), loaded: true }));
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [version, round, enabled]);
  return [state, () => setRound((n) => n + 1)];
}


export function financingsOf(items: ReceiptListItem[]): Financing[] {
  return items.filter((item) => item.instalment).map((item) => ({
    receiptId: item.id, lender: item.instalment!.lender, dueDate: item.instalment!.dueDate, amountCents: item.instalment!.amountCents,
    remainingCents: item.remainingAmountCents ?? 0, currency: item.currency, income: item.kind === "income",
  }));
}

export function plannedOf(receipts: Receipt[]): PlannedInvoice[] {
  return receipts.filter(isPlannedDraft).map((receipt) => ({
    receiptId: receipt.id, name: receipt.vendor, date: receipt.invoiceDate, amount: receipt.grossAmount, currency: receipt.currency,
    recurring: documentOf(receipt)?.recurrence?.active === true, version: receipt.versionEventId ?? null,
  }));
}

export function usePlanningData(version: string) {
  const [series, reloadSeries] = useLoaded(async () => (await invoke("recurring_series", {})) as unknown as InvoiceSeries[], version);
  const [costs, reloadCosts] = useLoaded(async () => (await invoke("recurring_costs", {})) as unknown as RecurringCost[], version);
  const [attention] = useLoaded(async () => (await invoke("invoice_attention", {})).receipts as Receipt[], version);
  const planned = { ...attention, items: plannedOf(attention.items) };
  const [financings] = useLoaded(async () => {
    const page = await invoke("receipt_page", { request: DUE_LIST_REQUEST });
    return financingsOf(((page as { items?: ReceiptListItem[] }).items ?? []));
  }, version);
  return { series, costs, planned, attention, financings, reloadSeries, reloadCosts };
}
