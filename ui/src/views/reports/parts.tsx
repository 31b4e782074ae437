// Pieces both evaluation pages share: the year choice, money in privacy
// mode, summary cards, tabs and the attention box.

import { useRef, useState, type ReactNode } from "react";
import { errorText } from "../../client/invoke";
import { Private, Select } from "../../components/Forms";
import { formatMoneyCents } from "../../format/display";
import { t } from "../../i18n";
import { usePrivacy, useShell } from "../../shell/context";
import type { YearReport, YearSpan } from "./yearModel";
import { showTaxAttention } from "../receipts/listRequests";

/** One action at a time of a dialog: busy while it runs, its failure's text kept; `after` runs either way. */
export function useAction() {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const run = async (work: () => Promise<unknown>, after?: () => unknown) => {
    setBusy(true);
    setFailure(null);
    try {
      await work();
    } catch (error) {
      setFailure(errorText(error));
    } finally {
      setBusy(false);
      await after?.();
    }
  };
  return { busy, failure, setFailure, run };
}

export function Money({ cents }: { cents: number | null | undefined }) {
  return <Private hidden={usePrivacy()}>{formatMoneyCents(cents ?? 0)}</Private>;
}

export function YearChoice({ value, choices, spans, onChange }: { value: string; choices: string[]; spans: YearSpan[]; onChange: (key: string) => void }) {
  const shown = (key: string) => (key.endsWith("-R") ? spans.find((span) => span.key === key)?.name ?? key : key);
  return (
    <label className="report-year">
      <span className="visually-hidden">{t("reports.year")}</span>
      <Select value={value} onChange={(event) => onChange(event.target.value)}>
        {choices.map((key) => <option key={key} value={key}>{shown(key)}</option>)}
      </Select>
    </label>
  );
}

export function SummaryCard({ title, cents, detail, accent = false, action }: {
  title: string; cents: number | null; detail: ReactNode; accent?: boolean; action?: ReactNode;
}) {
  return (
    <section className={`report-card${accent ? " report-card-accent" : ""}`} aria-label={title}>
      {action ? <div className="report-card-head"><h2>{title}</h2>{action}</div> : <h2>{title}</h2>}
      <p className="report-card-amount">{cents === null ? "–" : <Money cents={cents} />}</p>
      <p className="report-card-detail">{detail}</p>
    </section>
  );
}

/** Tabs that move with the arrow keys, from the last to the first and back. */
export function Tabs<K extends string>({ label, tabs, value, onChange }: { label: string; tabs: [K, string][]; value: K; onChange: (key: K) => void }) {
  const list = useRef<HTMLDivElement>(null);
  const move = (step: number) => {
    const index = tabs.findIndex(([key]) => key === value);
    const next = tabs[(index + step + tabs.length) % tabs.length]![0];
    onChange(next);
    const button = list.current?.querySelector<HTMLButtonElement>(`[data-tab="${next}"]`);
    button?.focus();
    button?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  };
  return (
    <div className="report-tabs" role="tablist" aria-label={label} ref={list}
         onKeyDown={(event) => {
           if (event.key === "ArrowRight") { event.preventDefault(); move(1); }
           if (event.key === "ArrowLeft") { event.preventDefault(); move(-1); }
         }}>
      {tabs.map(([key, text]) => (
        <button key={key} type="button" role="tab" data-tab={key} aria-selected={key === value} tabIndex={key === value ? 0 : -1}
                onClick={() => onChange(key)}>{text}</button>
      ))}
    </div>
  );
}

export function AttentionBox({ report, extra, period }: {
  report: YearReport; extra?: ReactNode;
  /** The fiscal year whose open tax cases the receipt list shows. */
  period: string;
}) {
  const shell = useShell();
  const hidden = usePrivacy();
  const lines: [string, Record<string, string | number>][] = [];
  if (report.tax.attentionCount > 0) lines.push(["reports.attention.taxOpen", { count: report.tax.attentionCount }]);
  if (report.foreignCurrencyCount > 0) lines.push(["reports.attention.foreignCurrency", { count: report.foreignCurrencyCount }]);
  if (report.openIncomeCount > 0) {
    lines.push(["reports.attention.openIncome", { count: report.openIncomeCount, amount: hidden ? "••••••" : formatMoneyCents(report.openIncomeCents) }]);
  }
  if (report.unconfirmedCount > 0) lines.push(["reports.attention.unconfirmed", { count: report.unconfirmedCount }]);
  if (report.paymentConflictCount > 0) lines.push(["reports.attention.paymentConflict", { count: report.paymentConflictCount }]);
  if (lines.length === 0 && !extra) return null;
  return (
    <section className="report-attention" aria-label={t("reports.attention.label")}>
      <strong>{t("reports.attention.title")}</strong>
      {lines.map(([key, values]) => (
        <p key={key}>{t(key, values)}{key === "reports.attention.openIncome" && report.openIncomeForeignCount > 0
          ? ` ${t("reports.attention.openIncomeForeign", { count: report.openIncomeForeignCount })}` : null}</p>
      ))}
      {extra}
      {report.tax.attentionCount > 0
        ? <button type="button" className="link-button" onClick={() => showTaxAttention(shell.navigate, period)}>{t("reports.showInFinance")}</button> : null}
    </section>
  );
}
