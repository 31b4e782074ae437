// The trade-tax return of a year: what still stops it, whether it is owed,
// its lines as the form has them, the estimated tax, and checking and
// sending it through ELSTER. Form lines stay German in every language.

import { useEffect, useState } from "react";
import { errorText, invoke } from "../../client/invoke";
import { formatMoneyCents } from "../../format/display";
import { t } from "../../i18n";
import { useShell } from "../../shell/context";
import { CheckAndSend, FilingsList, SendDialog, useCheck, useFilingSend, type CheckOutcome } from "./elster";
import { Money } from "./parts";

export interface TradeTaxReturn {
  stops: string[];
  required: boolean;
  description: string;
  postcode: string;
  city: string;
  beganOn?: string | null;
  lines: { line: string; field: string; cents: number }[];
  addBackCents: number;
  earningsCents: number;
  measureCents: number;
  tradeTaxCents?: number | null;
}

const STOPS: Record<string, string> = {
  "not-trade": "reports.tradeTax.stopNotTrade",
  "several-municipalities": "reports.tradeTax.stopSeveralMunicipalities",
  "out-of-scope": "reports.tradeTax.stopOutOfScope",
  "profit-open": "reports.tradeTax.stopProfitOpen",
  "description-missing": "reports.tradeTax.stopDescription",
  "premises-missing": "reports.tradeTax.stopPremises",
};

/** The year's return, asked again with the data version; a failure keeps its text. */
function useTradeTaxReturn(year: number) {
  const shell = useShell();
  const [answer, setAnswer] = useState<{ year: number; figures: TradeTaxReturn | null; failure: string | null } | null>(null);
  useEffect(() => {
    let current = true;
    invoke("trade_tax_return", { year }).then(
      (reply) => current && setAnswer({ year, figures: (reply ?? null) as unknown as TradeTaxReturn | null, failure: null }),
      (failure) => current && setAnswer({ year, figures: null, failure: errorText(failure) }));
    return () => {
      current = false;
    };
  }, [year, shell.dataVersion]);
  return answer?.year === year ? answer : null;
}

export function TradeTaxSection({ year, onNoticesChanged }: { year: number; onNoticesChanged: () => void }) {
  const answer = useTradeTaxReturn(year);
  const figures = answer?.figures ?? null;
  const check = useCheck(JSON.stringify(figures));
  const { filings, sending, open, close, send: sendWith } = useFilingSend("trade-tax", String(year));
  const start = () => void check.run(async () => (await invoke("elster_check_trade_tax", { year })) as unknown as CheckOutcome);
  const send = (pin: string | null) => sendWith(async () => {
    await invoke("elster_send_trade_tax", { year, pin });
    onNoticesChanged();
  }, check.clear);
  const premises = figures ? [figures.postcode, figures.city].filter(Boolean).join(" ") : "";
  return (
    <section className="report-section report-trade-tax" aria-label={t("reports.tradeTax.label", { year })}>
      <h2>{t("reports.tradeTax.title", { year })}</h2>
      <p className="report-card-detail">{t("reports.tradeTax.intro")}</p>
      {answer?.failure ? <p className="field-error" role="alert">{answer.failure}</p> : null}
      {figures ? (
        <>
          {figures.stops.length > 0 ? (
            <ul className="report-issues report-stops">
              {figures.stops.map((stop) => <li key={stop}>{t(STOPS[stop] ?? "reports.tradeTax.stopOutOfScope", { year })}</li>)}
            </ul>
          ) : null}
          <p>{t(figures.required ? "reports.tradeTax.required" : "reports.tradeTax.notRequired")}</p>
          <table className="report-table report-trade-tax-lines" aria-label={t("reports.tradeTax.fields", { year })}>
            <thead>
              <tr><th scope="col">{t("reports.tradeTax.line")}</th><th scope="col">{t("reports.handover.field")}</th><th scope="col">{t("reports.handover.value")}</th></tr>
            </thead>
            <tbody>
              <tr><td>4</td><td>{t("reports.tradeTax.description")}</td><td>{figures.description || "–"}</td></tr>
              <tr><td>31–32</td><td>{t("reports.tradeTax.premises")}</td><td>{premises || "–"}</td></tr>
              {figures.beganOn ? <tr><td>34</td><td>{t("reports.tradeTax.began")}</td><td>{figures.beganOn}</td></tr> : null}
              {figures.lines.map((entry) => (
                <tr key={`${entry.line}-${entry.field}`}><td>{entry.line}</td><td>{entry.field}</td><td><Money cents={entry.cents} /></td></tr>
              ))}
            </tbody>
          </table>
          <p className="report-note">{t("reports.tradeTax.sources")}</p>
          <table className="report-table">
            <tbody>
              {figures.addBackCents > 0 ? <tr><th scope="row">{t("reports.tradeTax.addBack")}</th><td><Money cents={figures.addBackCents} /></td></tr> : null}
              <tr><th scope="row">{t("reports.tradeTax.earnings")}</th><td><Money cents={figures.earningsCents} /></td></tr>
              <tr><th scope="row">{t("reports.tradeTax.measure")}</th><td><Money cents={figures.measureCents} /></td></tr>
              {figures.tradeTaxCents !== null && figures.tradeTaxCents !== undefined ? (
                <tr className="report-row-total"><th scope="row">{t("reports.tradeTax.tax")}</th><td><Money cents={figures.tradeTaxCents} /></td></tr>
              ) : null}
            </tbody>
          </table>
          <p className="report-note">{t("reports.tradeTax.estimateNote")}</p>
          <FilingsList filings={filings} sentence="reports.tradeTax.sent" />
          {figures.stops.length === 0 ? <CheckAndSend check={{ ...check, start }} accepted={t("reports.tradeTax.accepted")} onSend={open} /> : null}
          {sending ? (
            <SendDialog title={t("reports.tradeTax.sendTitle", { year })} correction={filings.length > 0} confirmation={t("reports.tradeTax.responsibility")}
                        onClose={close} send={send}
                        lines={[{ key: "profit", text: t("reports.tradeTax.sendProfit", { amount: formatMoneyCents(figures.lines[0]?.cents ?? 0) }) }]} />
          ) : null}
        </>
      ) : <FilingsList filings={filings} sentence="reports.tradeTax.sent" />}
    </section>
  );
}
