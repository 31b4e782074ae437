// What the planning side asks of the inbox: due contracts to book and the
// missing receipts of recurring costs as hint rows, and their number on the
// inbox's badge.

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

/** The recurring costs, asked again on every change of the data; none while not wanted or after a failure. */
function useRecurringCosts(enabled: boolean): [RecurringCost[], () => void] {
  const shell = useShell();
  const [costs, setCosts] = useState<RecurringCost[]>([]);
  const [round, setRound] = useState(0);
  useEffect(() => {
    if (!enabled) {
      setCosts([]);
      return;
    }
    let current = true;
    invoke("recurring_costs", {}).then((answer) => current && setCosts(answer as unknown as RecurringCost[]), () => current && setCosts([]));
    return () => {
      current = false;
    };
  }, [enabled, shell.dataVersion, shell.today, round]);
  return [costs, () => setRound((n) => n + 1)];
}

export function usePlanningHintRows(enabled: boolean): { contracts: ReactNode[]; missing: ReactNode[] } {
  const shell = useShell();
  const readOnly = useReadOnly();
  const privacy = usePrivacy();
  const { contracts, book, booking } = useContracts();
  const [costs, reloadCosts] = useRecurringCosts(enabled && !readOnly);
  const [handIn, setHandIn] = useState<string | null>(null);
  const rows = { contracts: [] as ReactNode[], missing: [] as ReactNode[] };
  if (!enabled || readOnly) return rows;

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

/** Due contracts and missing receipts count on the inbox's badge wherever the person is. */
export function PlanningTaskCount() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const { contracts } = useContracts();
  const [costs] = useRecurringCosts(!readOnly);
  const count = readOnly ? 0
    : contracts.filter((contract) => contractDue(contract, shell.today)).length + missingReceipts(costs, shell.today).length;
  useEffect(() => {
    shell.setTaskCount("planning", count);
  }, [count]); // eslint-disable-line react-hooks/exhaustive-deps
  return null;
}
