// A partner's record: what the partner brought in and still owes, how fast
// it pays, its income of the last twelve months, its invoice series, and its
// documents, payments and mails, newest first, searchable.

import { useEffect, useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Button, SearchBox } from "../../components/Forms";
import { FilterSelect } from "../../components/Lists";
import { errorText, invoke } from "../../client/invoke";
import { formatDate, formatDateTime, formatMoney, formatMoneyCents, formatMonthYear, shortMonthName } from "../../format/display";
import { t } from "../../i18n";
import { useReadOnly, useShell } from "../../shell/context";
import type { InvoiceSeries } from "../planning/planning";
import "./record.css";
import { SeriesRows } from "../planning/SeriesRows";
import { setSeriesActive } from "../planning/series";
import type { Customer } from "../sales/document";

export interface RecordEntry {
  kind: "document" | "payment" | "mail";
  receiptId: string;
  documentType: string;
  number: string;
  date: string;
  at: string;
  amount: number;
  currency: string;
  income: boolean;
  openCents: number;
  cancelled: boolean;
  positions: string[];
  reminderKind?: string | null;
}

type Filter = "all" | "documents" | "payments" | "mails";
const FILTER_KINDS: Record<Filter, RecordEntry["kind"] | null> = { all: null, documents: "document", payments: "payment", mails: "mail" };

const days = (from: string, to: string) => Math.round((Date.parse(`${to}T12:00:00Z`) - Date.parse(`${from}T12:00:00Z`)) / 86_400_000);

function documentName(entry: RecordEntry): string {
  const type = t(`masterData.record.types.${entry.documentType}`);
  return [type, entry.number].filter(Boolean).join(" ");
}

/** The title an entry shows: a payment to its document, a reminder by its kind, a mail as sent, a document by type and number. */
export function entryTitle(entry: RecordEntry): string {
  if (entry.kind === "payment") return t("masterData.record.payment", { document: documentName(entry) });
  if (entry.kind === "mail" && entry.reminderKind) return [t(`masterData.record.reminder.${entry.reminderKind}`), entry.number].join(" · ");
  if (entry.kind === "mail") return t("masterData.record.mail", { document: documentName(entry) });
  return documentName(entry);
}

/** The summary figures of a record: open and to pay, invoices, their mean amount and the mean days to payment. */
export function recordSummary(entries: RecordEntry[]) {
  const open = entries.filter((entry) => entry.income && entry.kind === "document").reduce((sum, entry) => sum + entry.openCents, 0);
  const toPay = entries.filter((entry) => !entry.income && entry.kind === "document").reduce((sum, entry) => sum + entry.openCents, 0);
  const invoices = entries.filter((entry) => entry.kind === "document" && entry.income && entry.documentType === "invoice" && !entry.cancelled);
  const numbers = new Map(invoices.map((entry) => [entry.receiptId, entry.date]));
  const waits = entries.filter((entry) => entry.kind === "payment" && numbers.has(entry.receiptId)).map((entry) => days(numbers.get(entry.receiptId)!, entry.date));
  return {
    open, toPay, invoices: invoices.length,
    average: invoices.length > 0 ? invoices.reduce((sum, entry) => sum + entry.amount, 0) / invoices.length : null,
    payTime: waits.length > 0 ? Math.round(waits.reduce((sum, value) => sum + value, 0) / waits.length) : null,
    lastActivity: entries[0]?.date ?? null,
  };
}

/** The entries a search and filter keep, each with the first of its positions that matches. */
export function matchingEntries(entries: RecordEntry[], search: string, filter: Filter): { entry: RecordEntry; position: string | null }[] {
  const query = search.trim().toLocaleLowerCase("de-DE");
  const kind = FILTER_KINDS[filter];
  return entries.filter((entry) => kind === null || entry.kind === kind).flatMap((entry): { entry: RecordEntry; position: string | null }[] => {
    if (!query) return [{ entry, position: null }];
    if (`${entryTitle(entry)} ${formatDate(entry.date)}`.toLocaleLowerCase("de-DE").includes(query)) return [{ entry, position: null }];
    const position = entry.positions.find((text) => text.toLocaleLowerCase("de-DE").includes(query));
    return position ? [{ entry, position }] : [];
  });
}

/** The income payments of the twelve months ending with the current one, oldest first. */
export function monthlyIncome(entries: RecordEntry[], currentMonth: string): { month: string; amount: number }[] {
  const [year, month] = currentMonth.split("-").map(Number) as [number, number];
  const months = Array.from({ length: 12 }, (_, i) => {
    const index = year * 12 + (month - 1) - (11 - i);
    return `${Math.floor(index / 12)}-${String((index % 12) + 1).padStart(2, "0")}`;
  });
  const sums = new Map(months.map((key) => [key, 0]));
  for (const entry of entries) {
    const key = entry.date.slice(0, 7);
    if (entry.kind === "payment" && entry.income && sums.has(key)) sums.set(key, sums.get(key)! + entry.amount);
  }
  return months.map((key) => ({ month: key, amount: Math.round(sums.get(key)! * 100) / 100 }));
}

function IncomeChart({ entries, currentMonth }: { entries: RecordEntry[]; currentMonth: string }) {
  const bars = monthlyIncome(entries, currentMonth);
  const highest = Math.max(...bars.map((bar) => bar.amount));
  if (highest <= 0) return null;
  return (
    <figure className="master-record-chart" aria-labelledby="master-record-chart">
      <figcaption id="master-record-chart">{t("masterData.record.chart")}</figcaption>
      <div className="master-record-bars">
        {bars.map((bar) => (
          <div key={bar.month} className="master-record-bar" title={`${formatMonthYear(bar.month)}: ${formatMoney(bar.amount)}`}>
            <span style={{ height: `${(bar.amount / highest) * 100}%` }} />
            <small>{shortMonthName(Number(bar.month.slice(5, 7)))}</small>
          </div>
        ))}
      </div>
    </figure>
  );
}

export function PartnerRecord({ partner, revenue, hideAmounts, onClose }: {
  partner: Customer; revenue: { yearCents: number; totalCents: number } | undefined; hideAmounts: boolean; onClose: () => void;
}) {
  const shell = useShell();
  const readOnly = useReadOnly();
  const [entries, setEntries] = useState<RecordEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<Filter>("all");
  const [series, setSeries] = useState<InvoiceSeries[]>([]);
  const [round, setRound] = useState(0);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let current = true;
    const failed = (failure: unknown) => current && setError(t("masterData.record.failed", { error: errorText(failure) }));
    invoke("partner_record", { id: partner.id }).then((answer) => current && setEntries(answer as unknown as RecordEntry[]), failed);
    invoke("recurring_series", {}).then((answer) => current && setSeries((answer as unknown as InvoiceSeries[]).filter((s) => s.partnerId === partner.id)), failed);
    return () => {
      current = false;
    };
  }, [partner.id, shell.dataVersion, round]);
  const toggleSeries = async (item: InvoiceSeries) => {
    setBusy(true);
    try {
      await setSeriesActive(item, !item.active);
      await shell.reload();
      setRound((n) => n + 1);
    } catch (failure) {
      shell.notify(errorText(failure), { level: "error" });
    } finally {
      setBusy(false);
    }
  };
  const money = (cents: number) => (hideAmounts ? "••••" : formatMoneyCents(cents));
  const summary = entries ? recordSummary(entries) : null;
  const shown = entries ? matchingEntries(entries, search, filter) : [];
  return (
    <DialogFrame portal eyebrow={t("masterData.record.eyebrow")} title={partner.name} onClose={onClose} closeLabel={t("masterData.record.close")}
                 className="sales-composer" footer={<Button variant="primary" onClick={onClose}>{t("masterData.record.close")}</Button>}>
      {error ? <p className="callout callout-danger" role="alert">{error}</p> : null}
      {!entries && !error ? <p role="status">{t("masterData.record.loading")}</p> : null}
      {summary ? (
        <dl className="sales-totals master-record-summary">
          <div><dt>{t("masterData.record.revenueYear", { year: shell.currentYear })}</dt><dd>{money(revenue?.yearCents ?? 0)}</dd></div>
          <div><dt>{t("masterData.record.revenueTotal")}</dt><dd>{money(revenue?.totalCents ?? 0)}</dd></div>
          <div><dt>{t("masterData.record.open")}</dt><dd>{money(summary.open)}</dd></div>
          {summary.toPay > 0 ? <div><dt>{t("masterData.record.toPay")}</dt><dd>{money(summary.toPay)}</dd></div> : null}
          <div><dt>{t("masterData.record.invoices")}</dt><dd>{summary.invoices}</dd></div>
          {summary.average !== null ? <div><dt>{t("masterData.record.average")}</dt><dd>{hideAmounts ? "••••" : formatMoney(summary.average)}</dd></div> : null}
          {summary.payTime !== null ? <div><dt>{t("masterData.record.payTime")}</dt><dd>{t("masterData.record.days", { count: summary.payTime })}</dd></div> : null}
          {summary.lastActivity ? <div><dt>{t("masterData.record.lastActivity")}</dt><dd>{formatDate(summary.lastActivity)}</dd></div> : null}
        </dl>
      ) : null}
      {entries && !hideAmounts ? <IncomeChart entries={entries} currentMonth={shell.today.slice(0, 7)} /> : null}
      {partner.notes ? <p className="master-record-notes">{String(partner.notes)}</p> : null}
      {series.length > 0 ? (
        <section aria-labelledby="master-record-series">
          <h3 id="master-record-series">{t("finance.series.title")}</h3>
          <SeriesRows series={series} readOnly={readOnly} busy={busy} hideAmounts={hideAmounts} onToggle={(item) => void toggleSeries(item)} />
        </section>
      ) : null}
      {entries && entries.length === 0 ? <p>{t("masterData.record.empty")}</p> : null}
      {entries && entries.length > 0 ? (
        <section aria-labelledby="master-record-history">
          <h3 id="master-record-history">{t("masterData.record.history")}</h3>
          <div className="list-toolbar">
            <SearchBox value={search} onChange={setSearch} label={t("masterData.record.search")} />
            <FilterSelect label={t("masterData.record.filter")} value={filter} values={["all", "documents", "payments", "mails"] as const} onChange={setFilter}
                          format={(value) => t(`masterData.record.filters.${value}`)} hideLabel />
          </div>
          {shown.length === 0 ? <p>{t("masterData.record.noMatch")}</p> : (
            <ul className="sales-rows">
              {shown.map(({ entry, position }, index) => (
                <li key={`${entry.kind}-${entry.receiptId}-${index}`} className="sales-row">
                  <button type="button" className="sales-row-name" onClick={() => void shell.openReceipt(entry.receiptId)}>
                    {entryTitle(entry)}{position ? <small>{position}</small> : null}
                  </button>
                  <span>{entry.at.length > 10 ? formatDateTime(entry.at) : formatDate(entry.date)}</span>
                  <span className="sales-row-amount">{hideAmounts ? "••••" : formatMoney(entry.amount, entry.currency)}</span>
                </li>
              ))}
            </ul>
          )}
        </section>
      ) : null}
    </DialogFrame>
  );
}
