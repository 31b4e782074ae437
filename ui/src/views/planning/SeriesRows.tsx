// The rows of invoice series: customer, service and rhythm, the invoices
// issued, the next date or "stopped", the amount, and writing the due
// invoice, stopping or resuming.

import { Button, Private } from "../../components/Forms";
import { formatDate, formatMoney } from "../../format/display";
import { t } from "../../i18n";
import type { InvoiceSeries } from "./planning";
import "./planning.css";

export function SeriesRows({ series, readOnly, busy, hideAmounts, isDue, onWrite, onToggle }: {
  series: InvoiceSeries[]; readOnly: boolean; busy: boolean; hideAmounts: boolean;
  /** Whether the series has an invoice due, which `onWrite` then opens. */
  isDue?: (series: InvoiceSeries) => boolean;
  onWrite?: (series: InvoiceSeries) => void;
  onToggle: (series: InvoiceSeries) => void;
}) {
  return (
    <ul className="planning-rows">
      {series.map((item) => {
        const running = item.active && !item.ended;
        return (
          <li key={item.seriesId} className="planning-row">
            <span className="planning-row-name">{item.customer || t("invoices.drafts.noRecipient")}
              <small>{[item.service, t(`common.rhythm.${item.interval}`)].filter(Boolean).join(" · ")}</small>
              {item.invoices.length > 0 ? (
                <small>{t("finance.series.issued")}: {item.invoices.map((entry) => `${entry.number} (${formatDate(entry.date)})`).join(", ")}</small>
              ) : null}
            </span>
            <span className={running ? "chip chip-open" : "chip"}>
              {running ? t("finance.series.next", { date: formatDate(item.nextDate) }) : t("finance.series.stopped")}
            </span>
            <span className="planning-row-amount"><Private hidden={hideAmounts}>{formatMoney(item.amount, item.currency)}</Private></span>
            <span className="planning-row-actions">
              {!readOnly && onWrite && isDue?.(item) ? <Button variant="primary" onClick={() => onWrite(item)}>{t("due.overview.writeInvoice")}</Button> : null}
              {readOnly || item.ended ? null : (
                <Button disabled={busy} onClick={() => onToggle(item)}>{t(item.active ? "finance.series.stop" : "finance.series.resume")}</Button>
              )}
            </span>
          </li>
        );
      })}
    </ul>
  );
}
