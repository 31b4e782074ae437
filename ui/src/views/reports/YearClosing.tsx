// The year tab's checklist of what should be done before the year is
// closed, and the hand-over table of the values for an income-tax return
// made elsewhere.

import { useEffect, useState } from "react";
import { errorText, invoke } from "../../client/invoke";
import { Button } from "../../components/Forms";
import { formatDate, formatMoneyCents } from "../../format/display";
import { t } from "../../i18n";
import { usePrivacy, useShell } from "../../shell/context";
import { openAccountingPackage } from "../export/ExportHost";
import { Money } from "./parts";
import { periodText, type YearSpan } from "./yearModel";

/** Loads a command's answer on each change of its arguments or of the data. */
function useAnswer<T>(command: "year_closing" | "income_tax_handover", args: Record<string, unknown>) {
  const shell = useShell();
  const [answer, setAnswer] = useState<{ key: string; value: T | null; error: string | null } | null>(null);
  const key = JSON.stringify(args);
  useEffect(() => {
    let current = true;
    invoke(command, args as never).then((value) => { if (current) setAnswer({ key, value: value as unknown as T, error: null }); },
      (failure) => { if (current) setAnswer({ key, value: null, error: errorText(failure) }); });
    return () => { current = false; };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [command, key, shell.dataVersion]);
  return answer?.key === key ? answer : null;
}

interface ClosingItem {
  code: string;
  state: "done" | "open" | "check";
  count: number;
  cents: number | null;
  lines: { code: string; label: string; cents: number; previousCents: number }[];
}

const TEXTS: Record<string, [string, string]> = {
  review: ["review", "reviewDone"], unconfirmed: ["unconfirmed", "unconfirmedDone"], "payment-conflicts": ["paymentConflicts", "paymentConflictsDone"],
  "foreign-currency": ["foreignCurrency", "foreignCurrencyDone"], "open-income": ["openIncome", "openIncome"], "bank-open": ["bankOpen", "bankOpenDone"],
  "bank-balance": ["bankBalance", "bankBalanceDone"], "year-inputs": ["yearInputsMissing", "yearInputsDone"], assets: ["assets", "assetsDone"],
  "vat-returns": ["vatReturns", "vatReturnsDone"], "vat-annual": ["vatAnnual", "vatAnnualDone"], "previous-year": ["previousYear", "previousYearDone"],
  "small-business-limit": ["smallBusinessLimit", "smallBusinessLimit"], "small-business-ended": ["smallBusinessEnded", "smallBusinessEnded"],
  "trade-tax-return": ["tradeTaxReturn", "tradeTaxReturnDone"], "degressive-afa": ["degressiveAfa", "degressiveAfa"],
};

const MARKS = { done: "✓", open: "!", check: "?" } as const;

export function YearClosing({ span }: { span: YearSpan }) {
  const hidden = usePrivacy();
  const answer = useAnswer<ClosingItem[]>("year_closing", { year: span.key });
  if (!answer || (!answer.error && (answer.value ?? []).length === 0)) return null;
  const title = t("reports.closing.title", { period: periodText(span) });
  const money = (cents: number) => (hidden ? "••••••" : formatMoneyCents(cents));
  const text = (item: ClosingItem) => {
    const [open, done] = TEXTS[item.code] ?? [item.code, item.code];
    const name = item.code === "year-inputs" && item.state === "open" ? "yearInputs" : item.state === "done" ? done : open;
    return t(`reports.closing.${name}`, { count: item.count, amount: money(Math.abs(item.cents ?? 0)), date: formatDate(span.to) });
  };
  return (
    <section className="report-section" aria-label={title}>
      <h2>{title}</h2>
      <p className="report-card-detail">{t("reports.closing.subtitle")}</p>
      {answer.error ? <p className="field-error" role="alert">{answer.error}</p> : (
        <ul className="report-closing">
          {answer.value!.map((item) => (
            <li key={item.code} className={`report-closing-${item.state}`}>
              <span className="report-closing-mark" role="img" aria-label={t(`reports.closing.${item.state}`)}>{MARKS[item.state]}</span>
              <span>
                {text(item)}
                {item.lines.map((line) => (
                  <span key={line.code} className="report-card-detail report-closing-line">
                    {t("reports.closing.lineChange", { code: line.code, label: line.label, amount: money(line.cents), previous: money(line.previousCents) })}
                  </span>
                ))}
              </span>
              {item.code === "review" && item.state !== "done"
                ? <Button variant="quiet" onClick={() => openAccountingPackage(span.key)}>{t("reports.closing.openReview")}</Button> : null}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

interface Handover {
  rows: { form: string | null; line: string | null; code: string | null; codeB: string | null; field: string; source: string; cents: number | null; text: string | null }[];
  profitOpen: boolean;
  euerSent: boolean;
}

const SOURCES: Record<string, string> = {
  books: "reports.handover.sourceBooks", notice: "reports.handover.sourceNotice", estimate: "reports.handover.sourceEstimate", payments: "reports.handover.sourcePayments",
};

export function HandoverTable({ year }: { year: number }) {
  const answer = useAnswer<Handover>("income_tax_handover", { year });
  if (!answer) return null;
  const title = t("reports.handover.title", { year });
  const place = (row: Handover["rows"][number]) => {
    if (!row.form) return t("reports.handover.check");
    const code = row.code ? (row.codeB ? t("reports.handover.code", { code: row.code, codeB: row.codeB }) : t("reports.handover.codeSingle", { code: row.code })) : "";
    return [row.form, row.line ? t("reports.handover.line", { line: row.line }) : "", code].filter(Boolean).join(" · ");
  };
  return (
    <section className="report-section" aria-label={title}>
      <h2>{title}</h2>
      <p className="report-card-detail">{t("reports.handover.subtitle")}</p>
      {answer.error ? <p className="field-error" role="alert">{answer.error}</p> : (
        <>
          <table className="report-table">
            <thead><tr><th scope="col">{t("reports.handover.place")}</th><th scope="col">{t("reports.handover.field")}</th><th scope="col">{t("reports.handover.value")}</th></tr></thead>
            <tbody>
              {answer.value!.rows.map((row, index) => (
                <tr key={index}>
                  <td>{place(row)}</td>
                  <td>{row.field} <span className="report-line-note">{SOURCES[row.source] ? t(SOURCES[row.source]!) : row.source}</span></td>
                  <td>{row.cents !== null ? <Money cents={row.cents} /> : row.text || "–"}</td>
                </tr>
              ))}
            </tbody>
          </table>
          {answer.value!.profitOpen ? <p className="report-warning" role="status">{t("reports.handover.profitOpen")}</p> : null}
          {!answer.value!.euerSent ? <p className="report-note">{t("reports.handover.euerUnsent")}</p> : null}
        </>
      )}
    </section>
  );
}
