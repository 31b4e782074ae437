// "Steuern": the frame of the tax views of one year with its overview, the
// VAT summary and the year-end views (profit adjustments, depreciation, EÜR).

import { useState } from "react";
import { Button, PageHeader } from "../../components/Forms";
import { Icon } from "../../components/Icon";
import type { Rec } from "../../client/commands";
import { t } from "../../i18n";
import { useModules, useShell } from "../../shell/context";
import { IncomeTaxSection } from "./IncomeTaxSection";
import { HandoverTable, YearClosing } from "./YearClosing";
import { AttentionBox, SummaryCard, Tabs, YearChoice } from "./parts";
import { AssetSection, EuerSection, AdjustmentsSection } from "./YearEnd";
import { AnnualVatSection } from "./AnnualVat";
import { ElsterHint } from "./ElsterSetup";
import { VatReturnSection } from "./VatReturn";
import { TaxCalendar } from "./TaxCalendar";
import { ReserveView, taxYearOf, useTaxReserve } from "./TaxReserve";
import { useYearData } from "./useYearData";
import { isShortYear, statusText } from "./yearModel";
import "./reports.css";

type Tab = "overview" | "vat" | "year" | "reserve";

export function TaxesView() {
  const shell = useShell();
  const data = useYearData();
  const profile = (shell.snapshot.settings.accountingProfile ?? {}) as Rec;
  const [tab, setTab] = useState<Tab>("overview");
  const { report, span, euer, otherFiscalYear: other } = data;
  const german = (profile.country ?? "DE") === "DE";
  const modules = useModules();
  const reserve = useTaxReserve(span, report, euer, other);
  const taxYear = taxYearOf(span);
  const profitLabel = other
    ? t("reports.reserve.profitTaxYear", { year: taxYear, labels: [other.span, span].sort((a, b) => a.from.localeCompare(b.from)).map((entry) => entry.label).join(", ") })
    : t("reports.reserve.profit");
  const reserveView = <ReserveView state={reserve} report={report} profitLabel={profitLabel} other={other} />;
  const vatCards = (
    <div className="report-cards">
      <SummaryCard title={t("reports.vatOwed")} cents={report.tax.outputVatCents + report.tax.reverseChargeVatCents}
                   detail={report.tax.reverseChargeVatCents !== 0 ? t("reports.vatOwedFromExpenses") : t("reports.vatOwedDetail")} />
      <SummaryCard title={t("reports.inputVat")} cents={report.tax.inputVatCents} detail={t("reports.inputVatDetail")} />
      <SummaryCard title={t("reports.vatBalance")} cents={report.tax.vatBalanceCents} accent detail={t("reports.vatBalanceDetail")} />
    </div>
  );
  const yearEnd = (
    <>
      {other ? <p className="report-note">{t("reports.otherFiscalYearProfit", { year: taxYear, label: other.span.label })}</p>
        : isShortYear(span) ? <p className="report-note">{t("reports.fiscalYearProfit", { year: taxYear })}</p> : null}
      <YearClosing span={span} />
      <AdjustmentsSection span={span} report={report} />
      {report.assets.items.length > 0 || report.assets.issues.length > 0 ? <AssetSection span={span} report={report} /> : null}
      {euer && (euer.lines.length > 0 || euer.issues.length > 0) ? <EuerSection span={span} preview={euer} /> : null}
      {german && profile.activity && modules.incomeTax ? <IncomeTaxSection year={taxYear} /> : null}
      <HandoverTable year={taxYear} />
    </>
  );
  return (
    <section className="reports-view">
      <PageHeader title={t("common.nav.reports")} status={statusText(span)}
                  actions={<YearChoice value={data.key} choices={data.choices} spans={data.spans} onChange={data.choose} />} />
      <AttentionBox report={report} />
      {german ? (
        <>
          <Tabs label={t("reports.taxes.parts")} value={tab} onChange={setTab}
                tabs={[["overview", t("reports.taxes.overview")], ["vat", t("reports.taxes.vat")], ["year", t("reports.taxes.yearEnd")],
                        ["reserve", t("reports.taxes.reserve")]]} />
          <div className="report-tab" role="tabpanel">
            {tab === "overview" ? (
              <div className="report-cards">
                <SummaryCard title={t("reports.reserve.profit")} cents={report.profitCents} detail={t("reports.overview.profitDetail")} />
                <SummaryCard title={t("reports.vatBalance")} cents={report.tax.vatBalanceCents} detail={t("reports.vatBalanceDetail")} />
                <SummaryCard title={t("reports.overview.reserve")} accent cents={reserve.estimate ? reserve.estimate.reserveCents : null}
                             detail={t(reserve.estimate ? "reports.overview.reserveDetail" : "reports.overview.reserveSetup")}
                             action={<Button variant="icon" aria-label={t("reports.overview.openReserve")} title={t("reports.overview.openReserve")}
                                             onClick={() => setTab("reserve")}><Icon name="info" size={16} /></Button>} />
              </div>
            ) : null}
            {tab === "overview" ? (
              <TaxCalendar year={Number(data.key.slice(0, 4))} onOpenTab={setTab}
                           vatBalances={new Map(data.vatReturns.map((entry) => [entry.period, entry.balance.taxCents ?? 0]))} />
            ) : null}
            {tab === "vat" ? (
              <>
                <ElsterHint />
                {vatCards}
                {data.vatReturns.length > 0 ? <VatReturnSection span={span} entries={data.vatReturns} /> : null}
                {data.vatAnnual.map((entry) => <AnnualVatSection key={entry.period} entry={entry} />)}
              </>
            ) : null}
            {tab === "year" ? <><ElsterHint />{yearEnd}</> : null}
            {tab === "reserve" ? reserveView : null}
          </div>
        </>
      ) : (
        <>
          {vatCards}
          {reserveView}
          {report.assets.items.length > 0 || report.assets.issues.length > 0 ? <AssetSection span={span} report={report} /> : null}
        </>
      )}
      <p className="report-note">{t("reports.taxNote")}</p>
    </section>
  );
}
