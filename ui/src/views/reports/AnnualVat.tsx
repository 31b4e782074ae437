// The annual VAT return of a year: its Kennzahlen, the advance returns
// already paid and the closing payment or refund, checked and sent through
// ELSTER.

import { useEffect, useState } from "react";
import { invoke } from "../../client/invoke";
import { formatMoneyCents } from "../../format/display";
import { t } from "../../i18n";
import { useShell } from "../../shell/context";
import { CheckAndSend, FilingsList, SendDialog, useCheck, useFilingSend, type CheckOutcome, type SendLine } from "./elster";
import { Money } from "./parts";
import { HintList, KennzahlTable } from "./VatReturn";
import type { VatReturnEntry } from "./vatModel";

export type AnnualVatEntry = Pick<VatReturnEntry, "period" | "fields" | "balance" | "hints">;

interface AnnualSummary {
  prepaymentsCents: number;
  closingCents: number;
  changed: string[];
}

export function AnnualVatSection({ entry }: { entry: AnnualVatEntry }) {
  const shell = useShell();
  const year = entry.period;
  const check = useCheck(JSON.stringify(entry));
  const { filings, sending, open, close, send: sendWith } = useFilingSend("vat-annual", year);
  const [summary, setSummary] = useState<{ year: string; summary: AnnualSummary } | null>(null);
  const figures = JSON.stringify(entry);
  useEffect(() => {
    let current = true;
    invoke("vat_annual_summary", { year: Number(year) }).then((reply) => current && setSummary({ year, summary: reply as unknown as AnnualSummary }), () => current && setSummary(null));
    return () => {
      current = false;
    };
  }, [year, figures, filings.length, shell.dataVersion]);
  const shown = summary?.year === year ? summary.summary : null;
  const start = () => void check.run(async () => (await invoke("elster_check_annual", { year: Number(year) })) as unknown as CheckOutcome);
  const send = (pin: string | null) => sendWith(() => invoke("elster_send_annual", { year: Number(year), pin }), check.clear);
  const lines: SendLine[] = [{ key: "tax", text: t("reports.annual.sendTax", { amount: formatMoneyCents(entry.balance.taxCents ?? 0) }) }];
  if (shown) {
    lines.push({ key: "prepayments", text: t("reports.annual.sendPrepayments", { amount: formatMoneyCents(shown.prepaymentsCents) }) });
    lines.push(shown.closingCents < 0
      ? { key: "closing", text: t("reports.annual.sendRefund", { amount: formatMoneyCents(-shown.closingCents) }) }
      : { key: "closing", text: t("reports.annual.sendClosing", { amount: formatMoneyCents(shown.closingCents) }) });
  }
  return (
    <section className="report-section report-vat" aria-label={t("reports.annual.label", { year })}>
      <h2>{t("reports.annual.title", { year })}</h2>
      <p className="report-card-detail">{t("reports.annual.intro")}</p>
      <FilingsList filings={filings} sentence="reports.annual.sent" />
      <CheckAndSend check={{ ...check, start }} accepted={t("reports.annual.accepted")} onSend={open} />
      {shown && shown.changed.length > 0 ? <p className="report-warning" role="alert">{t("reports.annual.changed", { periods: shown.changed.join(", ") })}</p> : null}
      <KennzahlTable label={t("reports.annual.fields", { year })} fields={entry.fields} balance={entry.balance} totalLabel={t("reports.annual.total")} emptyRow={false} />
      {shown ? (
        <table className="report-table">
          <tbody>
            <tr><th scope="row">{t("reports.annual.prepayments")}</th><td><Money cents={shown.prepaymentsCents} /></td></tr>
            <tr className="report-row-total">
              <th scope="row">{shown.closingCents < 0 ? t("reports.annual.refund") : t("reports.annual.closing")}</th>
              <td><Money cents={Math.abs(shown.closingCents)} /></td>
            </tr>
          </tbody>
        </table>
      ) : null}
      <HintList hints={entry.hints} keyPrefix={`vat:${year}:`} period={String(year)} withInfo={false} />
      {sending ? (
        <SendDialog title={t("reports.annual.sendTitle", { year })} correction={filings.length > 0} lines={lines} onClose={close} send={send} />
      ) : null}
    </section>
  );
}
