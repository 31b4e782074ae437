// What the planning side asks of the inbox: invoice drafts that are due,
// due contracts to book and the missing receipts of recurring costs as hint
// rows, and their number on the inbox's badge.

import { useEffect, useState, type ReactNode } from "react";
import { invoke } from "../../client/invoke";
import { Button, Private } from "../../components/Forms";
import { ListRow } from "../../components/Lists";
import { formatDate, formatMoney } from "../../format/display";
import { t } from "../../i18n";
import { usePrivacy, useReadOnly, useShell } from "../../shell/context";
import { HandInDialog } from "./HandInDialog";
import { periodText } from "./periodText";
import { contractDue, firstThree, missingReceipts, type RecurringCost } from "./planning";
import { useContracts } from "./useContracts";
import { useLoaded } from "./usePlanningData";
import { dueDraftEditing } from "./series";
import { dueDrafts, type DueDraft } from "../sales/recurringDue";
import { InvoiceEditor, type Editing } from "../sales/InvoiceEditor";
import type { Receipt } from "../receipts/model";
import type { Rec } from "../../client/commands";

/** An answer asked again on every change of the data and day; none while not wanted or after a failure. */
function useAnswer<T>(enabled: boolean, load: () => Promise<T[]>): [T[], () => void] {
  const shell = useShell();
  const [loaded, reload] = useLoaded(load, `${shell.dataVersion}|${shell.today}`, enabled);
  return [loaded.items, reload];
}

const useRecurringCosts = (enabled: boolean) =>
  useAnswer(enabled, async () => (await invoke("recurring_costs", {})) as unknown as RecurringCost[]);

/** The invoice drafts due in the coming week. */
export function useDueDrafts(enabled: boolean): DueDraft[] {
  const shell = useShell();
  const [receipts] = useAnswer(enabled, async () => (await invoke("invoice_attention", {})).receipts as Receipt[]);
  return dueDrafts(receipts, shell.today);
}

export function usePlanningHintRows(enabled: boolean): { invoices: ReactNode[]; contracts: ReactNode[]; missing: ReactNode[] } {
  const shell = useShell();
  const readOnly = useReadOnly();
  const privacy = usePrivacy();
  const { contracts, book, booking } = useContracts();
  const [costs, reloadCosts] = useRecurringCosts(enabled && !readOnly);
  const [handIn, setHandIn] = useState<string | null>(null);
  const drafts = useDueDrafts(enabled && !readOnly);
  const [invoice, setInvoice] = useState<Editing | null>(null);
  const rows = { invoices: [] as ReactNode[], contracts: [] as ReactNode[], missing: [] as ReactNode[] };
  if (!enabled || readOnly) return rows;

  const oldest = drafts[0];
  if (oldest) {
    const title = t("receipts.inbox.dueInvoices", { count: drafts.length });
    rows.invoices.push(
      <ListRow key="invoices" actions={[]} label={title} className="receipt-row inbox-hint-row">
        <span className="receipt-row-main">
          <span className="receipt-row-title">{title}</span>
          <span className="receipt-row-detail">{t("receipts.inbox.dueInvoicesHint", { customer: oldest.customer || t("invoices.drafts.noRecipient"), date: formatDate(oldest.date) })}</span>
        </span>
        <span className="inbox-hint-actions">
          <Button onClick={() => void dueDraftEditing(oldest, shell.snapshot.settings as Rec, (message) => shell.notify(message, { level: "error" }))
            .then((editing) => editing && setInvoice(editing))}>
            {t(drafts.length > 1 ? "receipts.inbox.openOldestDraft" : "receipts.inbox.openDraft")}
          </Button>
        </span>
        {invoice ? <InvoiceEditor key={invoice.existing?.id ?? "new"} editing={invoice} onEditing={setInvoice} /> : null}
      </ListRow>,
    );
  }

  const due = contracts.filter((contract) => contractDue(contract, shell.today)).sort((a, b) => a.nextDate.localeCompare(b.nextDate));
  const first = due[0];
  if (first) {
    const title = t("receipts.inbox.contractDue", { vendor: first.vendor, date: formatDate(first.nextDate) });
    rows.contracts.push(
      <ListRow key="contracts" actions={[]} label={title} className="receipt-row inbox-hint-row">
        <span className="receipt-row-main">
          <span className="receipt-row-title">{title}</span>
          {due.length > 1 ? <span className="receipt-row-detail">{t("receipts.inbox.contractsMore", { count: due.length - 1 })}</span> : null}
        </span>
        <span className="receipt-row-amount"><Private hidden={privacy}>{formatMoney(first.grossAmount)}</Private></span>
        <span className="inbox-hint-actions">
          <Button disabled={booking !== null} onClick={() => void book(first)}>{t("receipts.inbox.contractBook")}</Button>
        </span>
      </ListRow>,
    );
  }

  const missing = missingReceipts(costs, shell.today);
  if (missing.length > 0) {
    const title = t("receipts.inbox.missingReceipts", { count: missing.length });
    const { shown, more } = firstThree(missing.map(({ cost, missing: entry }) =>
      `${cost.purpose ? `${cost.vendor} · ${cost.purpose}` : cost.vendor} (${periodText(entry.date, cost.rhythm)})`));
    const list = shown.join(", ") + (more > 0 ? ` ${t("receipts.inbox.missingMore", { count: more })}` : "");
    const opened = handIn ? costs.find((cost) => cost.lastReceiptId === handIn) : undefined;
    rows.missing.push(
      <ListRow key="missing" actions={[]} label={title} className="receipt-row inbox-hint-row">
        <span className="receipt-row-main">
          <span className="receipt-row-title">{title}</span>
          <span className="receipt-row-detail">{t("receipts.inbox.missingHint", { list })}</span>
        </span>
        <span className="inbox-hint-actions">
          <Button onClick={() => setHandIn(missing[0]!.cost.lastReceiptId)}>{t("receipts.inbox.handIn")}</Button>
        </span>
        {opened ? <HandInDialog cost={opened} onChanged={reloadCosts} onClose={() => setHandIn(null)} /> : null}
      </ListRow>,
    );
  }
  return rows;
}

/** Due invoice drafts, due contracts and missing receipts count on the inbox's badge wherever the person is. */
export function PlanningTaskCount() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const { contracts } = useContracts();
  const [costs] = useRecurringCosts(!readOnly);
  const drafts = useDueDrafts(!readOnly);
  const count = readOnly ? 0
    : contracts.filter((contract) => contractDue(contract, shell.today)).length + missingReceipts(costs, shell.today).length + drafts.length;
  useEffect(() => {
    shell.setTaskCount("planning", count);
  }, [count]); // eslint-disable-line react-hooks/exhaustive-deps
  return null;
}
