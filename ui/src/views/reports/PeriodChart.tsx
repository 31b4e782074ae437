// The income and expenses chart over the months or quarters of a year: each
// column a button named by its period and amounts, bars never thinner than
// 2 % unless 0, negative values drawn below the line.

import { useState } from "react";
import { ChoiceGroup } from "../../components/Forms";
import { formatMoneyCents } from "../../format/display";
import { t } from "../../i18n";
import { usePrivacy, useShell } from "../../shell/context";
import { Money } from "./parts";
import { barPercent, chartColumns, defaultColumn, largestMagnitude, periodText, type YearReport, type YearSpan } from "./yearModel";

type Mode = "months" | "quarters";

export function PeriodChart({ span, report }: { span: YearSpan; report: YearReport }) {
  const shell = useShell();
  const hidden = usePrivacy();
  const [mode, setMode] = useState<Mode>("months");
  const [clicked, setClicked] = useState<number | null>(null);
  const columns = chartColumns(span, report, mode);
  const largest = largestMagnitude(columns.flatMap((column) => [column.incomeCents, column.expenseCents]));
  const selected = clicked !== null && clicked < columns.length ? clicked : defaultColumn(columns, span, shell.today, mode);
  const chosen = columns[selected];
  const hasNegative = columns.some((column) => column.incomeCents < 0 || column.expenseCents < 0);
  return (
    <section className="report-chart" aria-label={t("reports.chart.title")}>
      <div className="report-chart-head">
        <div>
          <h2>{t("reports.chart.title")}</h2>
          <p className="report-card-detail">{periodText(span)}</p>
        </div>
        <ChoiceGroup label={t("reports.chart.columns")} value={mode} onChange={(next: Mode) => { setMode(next); setClicked(null); }}
                     choices={[{ value: "months", label: t("reports.chart.months") }, { value: "quarters", label: t("reports.chart.quarters") }]} />
      </div>
      {largest === 0 ? <p className="report-empty">{t("reports.chart.empty")}</p> : (
        <>
          {chosen ? (
            <p className="report-chart-selected" aria-live="polite">
              <strong>{chosen.name}</strong>
              <span className="chart-income">{t("reports.income")}: <Money cents={chosen.incomeCents} /></span>
              <span className="chart-expense">{t("reports.expenses")}: <Money cents={chosen.expenseCents} /></span>
            </p>
          ) : null}
          <div className={`report-bars${hasNegative ? " report-bars-signed" : ""}`}>
            {columns.map((column, index) => (
              <button key={column.name} type="button" className="report-column" aria-pressed={index === selected}
                      aria-label={hidden ? column.name : t("reports.chart.column", {
                        name: column.name, income: formatMoneyCents(column.incomeCents), expenses: formatMoneyCents(column.expenseCents),
                      })}
                      onClick={() => setClicked(index)}>
                <Bars income={barPercent(column.incomeCents, largest, 2)} expense={barPercent(column.expenseCents, largest, 2)} signed={hasNegative} />
                <span className="report-column-label" aria-hidden="true">
                  <span className="label-wide">{column.label}</span><span className="label-narrow">{column.narrowLabel}</span>
                </span>
              </button>
            ))}
          </div>
        </>
      )}
    </section>
  );
}

/** Above the line the positive bars, below it (when any value is negative) the negative ones. */
function Bars({ income, expense, signed }: { income: number; expense: number; signed: boolean }) {
  const bar = (kind: "income" | "expense", percent: number, side: 1 | -1) => (
    <span className={`report-bar report-bar-${kind}${percent < 0 ? " report-bar-negative" : ""}`} data-percent={percent}
          style={{ height: `${Math.sign(percent) === side ? Math.abs(percent) : 0}%` }} />
  );
  return (
    <span className="report-column-bars" aria-hidden="true">
      <span className="report-half report-half-up">{bar("income", income, 1)}{bar("expense", expense, 1)}</span>
      {signed ? <span className="report-half report-half-down">{bar("income", income, -1)}{bar("expense", expense, -1)}</span> : null}
    </span>
  );
}
