// The bank's rows in the inbox: accounts whose bank asks for a release,
// the open lines, and the first lines waiting for their receipt.

import { useEffect, useState, type ReactNode } from "react";
import { Button } from "../../components/Forms";
import { ListRow } from "../../components/Lists";
import { invoke } from "../../client/invoke";
import { formatDate, formatMoneyCents } from "../../format/display";
import { t } from "../../i18n";
import { shellActionHandler, useModules, usePrivacy, useReadOnly, useShell } from "../../shell/context";
import type { BankLine, BankOverview, LinePage } from "./model";
import { loadConnections, type Connections } from "./useBankData";

export interface BankInboxSummary {
  accounts: number;
  open: number;
  awaiting: BankLine[];
  awaitingCount: number;
  releases: { id: string; name: string }[];
}

/** The summary the inbox shows while banking is on; null before it arrives or when it fails. */
export function useBankInboxSummary(enabled: boolean): BankInboxSummary | null {
  const shell = useShell();
  const [summary, setSummary] = useState<BankInboxSummary | null>(null);
  useEffect(() => {
    if (!enabled) {
      setSummary(null);
      return;
    }
    let current = true;
    void Promise.all([
      invoke("bank_overview", {}) as Promise<unknown> as Promise<BankOverview>,
      invoke("bank_lines", { request: { page: 0, pageSize: 3, state: "awaiting" } }) as Promise<unknown> as Promise<LinePage>,
      loadConnections(),
    ]).then(([overview, lines, connections]: [BankOverview, LinePage, Connections]) => {
      if (!current) return;
      const releases = new Set(connections.releases);
      setSummary({
        accounts: overview.accounts.length,
        open: overview.accounts.reduce((sum, account) => sum + account.counts.open, 0),
        awaiting: lines.items,
        awaitingCount: lines.counts.awaiting,
        releases: overview.accounts.filter((account) => !account.closed && releases.has(account.id)).map((account) => ({ id: account.id, name: account.name })),
      });
    }, () => current && setSummary(null));
    return () => {
      current = false;
    };
  }, [enabled, shell.dataVersion]);
  return summary;
}

const lineName = (line: Pick<BankLine, "counterparty" | "purpose">) => line.counterparty.trim() || line.purpose.trim() || t("bank.unnamed");

/** The inbox's bank rows (none in read-only mode or while banking is off). */
export function useBankInboxRows(enabled: boolean): ReactNode[] {
  const shell = useShell();
  const modules = useModules();
  const readOnly = useReadOnly();
  const privacy = usePrivacy();
  const summary = useBankInboxSummary(enabled && modules.banking && !readOnly);
  if (!summary) return [];
  const row = (key: string, title: string, detail: string, buttons: ReactNode, amount?: number) => (
    <ListRow key={key} actions={[]} label={[title, detail].filter(Boolean).join(", ")} className="receipt-row inbox-hint-row">
      <span className="receipt-row-main">
        <span className="receipt-row-title">{title}</span>
        <span className="receipt-row-detail">{detail}</span>
      </span>
      {amount !== undefined ? <span className="receipt-row-amount">{privacy ? "••••" : formatMoneyCents(amount, "EUR")}</span> : null}
      <span className="inbox-hint-actions">{buttons}</span>
    </ListRow>
  );
  const rows: ReactNode[] = summary.releases.map((account) => row(`bank-release-${account.id}`, t("bank.taskRelease", { name: account.name }), t("bank.taskReleaseHint"),
    <Button onClick={() => shell.navigate("bank", `fetch:${account.id}`)}>{t("bank.fetch")}</Button>));
  if (summary.open > 0) {
    rows.push(row("bank-open", t("bank.taskOpen", { count: summary.open }), t("bank.taskOpenHint"),
      <Button onClick={() => shell.navigate("bank", "open")}>{t("bank.taskOpenAction")}</Button>));
  }
  for (const line of summary.awaiting) {
    const note = line.decision?.state === "awaiting" ? line.decision.note ?? "" : "";
    rows.push(row(`bank-awaiting-${line.id}`, t("bank.taskAwaiting", { name: lineName(line) }), [formatDate(line.date), note].filter(Boolean).join(" · "), (
      <>
        <Button onClick={() => shell.navigate("bank", `book:${line.id}`)}>{t("bank.bookWithout")}</Button>
        <Button onClick={() => shellActionHandler("import")?.()}>{t("bank.pickImport")}</Button>
      </>
    ), line.amountCents));
  }
  const more = summary.awaitingCount - summary.awaiting.length;
  if (more > 0) {
    rows.push(row("bank-awaiting-more", t("bank.taskAwaitingMore", { count: more }), "",
      <Button onClick={() => shell.navigate("bank", "awaiting")}>{t("bank.taskOpenAction")}</Button>));
  }
  return rows;
}
