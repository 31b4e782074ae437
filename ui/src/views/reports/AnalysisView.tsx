// "Auswertung": income, expenses and surplus of one business year by payment
// date, the chart over its periods, the categories, the business evaluation
// of one month and the cash forecast.

import { useEffect, useState } from "react";
import { Button, Disclosure, PageHeader, Select } from "../../components/Forms";
import { errorText, invoke } from "../../client/invoke";
import { formatMonthYear } from "../../format/display";
import { t } from "../../i18n";
import { categoryName } from "../../lists/categories";
import { useShell } from "../../shell/context";
import { AttentionBox, Money, SummaryCard, Tabs, YearChoice } from "./parts";
import { PeriodChart } from "./PeriodChart";
import { useYearData } from "./useYearData";
import { exportTaxEvaluation } from "./exportTax";
import { barPercent, initialBwaMonth, isShortYear, largestMagnitude, periodText, spanMonths, statusText, type ReportSide, type YearSpan } from "./yearModel";
import "./reports.css";

type Tab = "overview" | "bwa" | "forecast";

export function AnalysisView() {
  const shell = useShell();
  const data = useYearData();
  const [tab, setTab] = useState<Tab>("overview");
  const { report, span } = data;
  return (
    <section className="reports-view">
      <PageHeader title={t("common.nav.analysis")} status={t("reports.analysis.status", { status: statusText(span) })}
                  actions={(
                    <>
                      <YearChoice value={data.key} choices={data.choices} spans={data.spans} onChange={data.choose} />
                      <Button onClick={() => void exportTaxEvaluation(shell, data.key)}>{t("reports.exportTaxCsv")}</Button>
                    </>
                  )} />
      <AttentionBox report={report} period={span.key} />
      <Tabs label={t("reports.analysis.parts")} value={tab} onChange={setTab}
            tabs={[["overview", t("reports.analysis.overview")], ["bwa", t("reports.analysis.bwa")], ["forecast", t("reports.forecast.title")]]} />
      {tab === "overview" ? (
        <div className="report-tab" role="tabpanel">
          <div className="report-cards">
            <SummaryCard title={t("reports.income")} cents={report.income.totalCents} detail={t("reports.incomeDetail")} />
            <SummaryCard title={t("reports.expenses")} cents={report.expenses.totalCents} detail={t("reports.expensesDetail")} />
            <SummaryCard title={t("reports.surplus")} cents={report.surplusCents} accent detail={t("reports.paidTransactions", { count: report.paidCount })} />
          </div>
          <Disclosure summary={t("finance.howCounted")}>
            <p>{t("reports.analysis.countNote")}</p>
            {isShortYear(span) ? <p>{t("reports.shortYearMonths", { label: span.label, count: spanMonths(span).length })}</p> : null}
          </Disclosure>
          <PeriodChart span={span} report={report} />
          <div className="report-cards report-cards-two">
            <CategoryChart title={t("reports.chart.incomeByCategory")} subtitle={t("reports.chart.incomeByCategoryPeriod", { period: periodText(span) })}
                           side={report.income} />
            <CategoryChart title={t("reports.chart.expensesByCategory")} subtitle={t("reports.chart.expensesByCategoryPeriod", { period: periodText(span) })}
                           side={report.expenses} />
          </div>
        </div>
      ) : null}
      {tab === "bwa" ? <BwaTab span={span} /> : null}
      {tab === "forecast" ? <ForecastTab /> : null}
    </section>
  );
}

export function CategoryChart({ title, subtitle, side }: { title: string; subtitle: string; side: ReportSide }) {
  const largest = Math.max(largestMagnitude(side.categories.map((entry) => entry.totalCents)), 1);
  return (
    <section className="report-categories" aria-label={title}>
      <h2>{title}</h2>
      <p className="report-card-detail">{subtitle}</p>
      {side.categories.length === 0 ? <p className="report-empty">{t("reports.chart.empty")}</p> : (
        <ul>
          {side.categories.map((entry) => (
            <li key={entry.category} className={entry.totalCents < 0 ? "report-category-negative" : undefined}>
              <span className="report-category-name">{categoryName(entry.category)}</span>
              <span className="report-category-amount"><Money cents={entry.totalCents} /></span>
              <span className="report-category-track" aria-hidden="true">
                <span className="report-category-bar" style={{ width: `${Math.abs(barPercent(entry.totalCents, largest, 3))}%` }} />
              </span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

interface BwaRow { group: string; monthCents: number; yearCents: number; previousCents: number }
interface BwaReply { revenue: BwaRow; result: BwaRow; costs: BwaRow[]; unconverted: number }

function BwaTab({ span }: { span: YearSpan }) {
  const shell = useShell();
  const months = spanMonths(span);
  const [picked, setPicked] = useState<string | null>(null);
  const month = picked && months.includes(picked) ? picked : initialBwaMonth(span, shell.today);
  const [reply, setReply] = useState<{ month: string; data: BwaReply } | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    setFailure(null);
    invoke("bwa_report", { month }).then((answer) => {
      if (current) setReply({ month, data: answer as unknown as BwaReply });
    }, (error) => {
      if (!current) return;
      setReply(null);
      setFailure(t("reports.bwa.failed", { error: errorText(error) }));
    });
    return () => { current = false; };
  }, [month, shell.dataVersion]);
  const data = reply?.month === month ? reply.data : null;
  const row = (entry: BwaRow, header: boolean) => (
    <tr key={entry.group} className={header ? "report-row-header" : undefined}>
      <th scope="row">{t(`reports.bwa.${entry.group}`)}</th>
      <td><Money cents={entry.monthCents} /></td>
      <td><Money cents={entry.yearCents} /></td>
      <td><Money cents={entry.previousCents} /></td>
    </tr>
  );
  return (
    <div className="report-tab" role="tabpanel">
      <section className="report-section">
        <h2>{t("reports.bwa.title")}</h2>
        <p className="report-card-detail">{t("reports.bwa.subtitle")}</p>
        <label className="report-month">
          <span>{t("reports.bwa.month")}</span>
          <Select value={month} onChange={(event) => setPicked(event.target.value)}>
            {months.map((key) => <option key={key} value={key}>{formatMonthYear(key)}</option>)}
          </Select>
        </label>
        {failure ? <p className="field-error" role="alert">{failure}</p> : null}
        {data && data.unconverted > 0 ? <p className="report-note">{t("reports.bwa.unconverted", { count: data.unconverted })}</p> : null}
        {data ? (
          <table className="report-table">
            <thead>
              <tr><th scope="col" /><th scope="col">{t("reports.bwa.columnMonth")}</th><th scope="col">{t("reports.bwa.columnYear")}</th>
                <th scope="col">{t("reports.bwa.columnPrevious")}</th></tr>
            </thead>
            <tbody>
              {row(data.revenue, true)}
              {data.costs.filter((cost) => cost.yearCents !== 0 || cost.previousCents !== 0).map((cost) => row(cost, false))}
              {row(data.result, true)}
            </tbody>
          </table>
        ) : null}
      </section>
    </div>
  );
}

function ForecastTab() {
  const shell = useShell();
  const [months, setMonths] = useState<{ month: string; incomeCents: number; expenseCents: number }[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    invoke("cash_forecast", {}).then((answer) => {
      if (current) { setMonths(answer); setFailure(null); }
    }, (error) => {
      if (current) { setMonths(null); setFailure(t("reports.forecast.failed", { error: errorText(error) })); }
    });
    return () => { current = false; };
  }, [shell.dataVersion]);
  let balance = 0;
  return (
    <div className="report-tab" role="tabpanel">
      <section className="report-section">
        <h2>{t("reports.forecast.title")}</h2>
        <p className="report-card-detail">{t("reports.forecast.subtitle")}</p>
        {failure ? <p className="field-error" role="alert">{failure}</p> : null}
        {months ? (
          <table className="report-table">
            <thead>
              <tr><th scope="col" /><th scope="col">{t("reports.forecast.income")}</th><th scope="col">{t("reports.forecast.expense")}</th>
                <th scope="col">{t("reports.forecast.balance")}</th></tr>
            </thead>
            <tbody>
              {months.map((entry) => {
                balance += entry.incomeCents - entry.expenseCents;
                return (
                  <tr key={entry.month}>
                    <th scope="row">{formatMonthYear(entry.month)}</th>
                    <td><Money cents={entry.incomeCents} /></td><td><Money cents={entry.expenseCents} /></td><td><Money cents={balance} /></td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        ) : null}
      </section>
    </div>
  );
}
