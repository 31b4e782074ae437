// "Steuern": the frame of the tax views of one year with its overview, the
// VAT summary and the year-end views (profit adjustments, depreciation, EÜR).

import { useEffect, useState } from "react";
import { Button, PageHeader } from "../../components/Forms";
import { Icon } from "../../components/Icon";
import type { Rec } from "../../client/commands";
import { t } from "../../i18n";
import { useModules, usePrivacy, useReadOnly, useShell } from "../../shell/context";
import { IncomeTaxSection } from "./IncomeTaxSection";
import { HandoverTable, YearClosing } from "./YearClosing";
import { RegistrationEntry } from "./Registration";
import { AttentionBox, Money, SummaryCard, Tabs, YearChoice } from "./parts";
import { formatDate } from "../../format/display";
import { AssetSection, dayAndMonth, EuerSection, AdjustmentsSection } from "./YearEnd";
import { AnnualVatSection } from "./AnnualVat";
import { ElsterHint } from "./ElsterSetup";
import { VatReturnSection } from "./VatReturn";
import { NextStepCard, placeOf, TaxCalendar, type Deadline } from "./TaxCalendar";
import { useDueDeadlines } from "../receipts/deadlineRows";
import { openAccountingPackage } from "../export/ExportHost";
import { limit100k, limit25k, SmallBusinessNotices, smallBusinessNotices, SmallBusinessTurnoverNotes } from "./SmallBusiness";
import { ReserveView, taxYearOf, useTaxReserve } from "./TaxReserve";
import { useYearData } from "./useYearData";
import { TradeTaxSection } from "./TradeTax";
import { showsAdvanceReturns, showsAnnualReturn, smallBusinessRule } from "./vatModel";
import { fiscalYearOfPeriod, isShortYear, periodText, statusText } from "./yearModel";
import "./reports.css";

type Tab = "overview" | "vat" | "year" | "reserve";
const TABS: readonly Tab[] = ["overview", "vat", "year", "reserve"];
/** The tab a navigation to this view names as its section, if any (a due deadline opens the VAT or the year tab). */
const tabOf = (section: string | null): Tab | null => (section === "calendar" ? "overview" : TABS.includes(section as Tab) ? (section as Tab) : null);

export function TaxesView() {
  const shell = useShell();
  const data = useYearData();
  const profile = (shell.snapshot.settings.accountingProfile ?? {}) as Rec;
  const [tab, setTab] = useState<Tab>(() => tabOf(shell.section) ?? "overview");
  // A navigation to the calendar (a deadline of the inbox) opens the overview with the calendar brought into view.
  const [focusCalendar, setFocusCalendar] = useState(shell.section === "calendar");
  useEffect(() => {
    const wanted = tabOf(shell.section);
    if (wanted) setTab(wanted);
    if (shell.section === "calendar") setFocusCalendar(true);
  }, [shell.section]);
  const { next } = useDueDeadlines();
  const { report, span, euer, otherFiscalYear: other } = data;
  const german = (profile.country ?? "DE") === "DE";
  const modules = useModules();
  const privacy = usePrivacy();
  const readOnly = useReadOnly();
  // Sending a return or recording a notice changes what the calendar lists.
  const [noticesVersion, setNoticesVersion] = useState(0);
  const noticesChanged = () => setNoticesVersion((count) => count + 1);
  const ruleIn = (year: number) => smallBusinessRule(profile, year);
  const vatBalances = new Map(data.vatReturns.map((entry) => [entry.period, entry.balance.taxCents ?? 0]));
  // A deadline opens where it is dealt with: its fiscal year, and the tab of its place.
  const openDeadline = (deadline: Deadline) => {
    data.choose(fiscalYearOfPeriod(deadline.period, data.spans, Number(profile.fiscalYearStartMonth ?? 1) || 1));
    const place = placeOf(deadline.kind);
    setTab(place === "calendar" ? "overview" : place);
    if (place === "calendar") setFocusCalendar(true);
  };
  const reserve = useTaxReserve(span, report, euer, other);
  const taxYear = taxYearOf(span);
  const profitLabel = other
    ? t("reports.reserve.profitTaxYear", { year: taxYear, labels: [other.span, span].sort((a, b) => a.from.localeCompare(b.from)).map((entry) => entry.label).join(", ") })
    : t("reports.reserve.profit");
  const firstYear = Number(span.from.slice(0, 4));
  const smallBoth = smallBusinessRule(profile, firstYear) && smallBusinessRule(profile, taxYear);
  const payments = report.taxPayments;
  const taxOffice = smallBoth && payments.vatPaidCents === 0 && payments.vatRefundedCents === 0 && payments.vatForYearCents === 0 ? null : (
    <section className="report-section" aria-label={t("reports.taxOffice.title")}>
      <h2>{t("reports.taxOffice.title")}</h2>
      <p className="report-card-detail">{t("reports.taxOffice.subtitle")}</p>
      <table className="report-table">
        <tbody>
          <tr><th scope="row">{t("reports.taxOffice.paid")}</th><td><Money cents={payments.vatPaidCents} /></td></tr>
          <tr><th scope="row">{t("reports.taxOffice.refunded")}</th><td><Money cents={payments.vatRefundedCents} /></td></tr>
          <tr className="report-row-total"><th scope="row">{t("reports.taxOffice.paidForYear", { year: taxYear })}</th><td><Money cents={payments.vatForYearCents} /></td></tr>
          <tr><th scope="row">{t("reports.taxOffice.balance", { period: periodText(span) })}</th><td><Money cents={report.tax.vatBalanceCents} /></td></tr>
        </tbody>
      </table>
      <p className="report-note">{t("reports.taxOffice.note", { date: dayAndMonth(span.to) })}</p>
    </section>
  );
  const turnoverLimit = (report.smallBusiness?.warnings ?? []).includes("year-over-25k") ? limit100k() : limit25k();
  const smallBusinessNoticeList = smallBusinessNotices(report, span, ruleIn, privacy);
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
      {data.vatAnnual.filter((entry) => showsAnnualReturn(entry, ruleIn)).map((entry) => <AnnualVatSection key={entry.period} entry={entry} />)}
      {profile.activity === "trade" ? <TradeTaxSection year={taxYear} onNoticesChanged={noticesChanged} /> : null}
      {german && profile.activity && modules.incomeTax ? <IncomeTaxSection year={taxYear} /> : null}
      <HandoverTable year={taxYear} />
    </>
  );
  return (
    <section className="reports-view">
      <PageHeader title={t("common.nav.reports")}
                  status={next ? t("reports.taxes.statusNext", { status: statusText(span), date: formatDate(next.date) }) : statusText(span)}
                  actions={(
                    <>
                      <YearChoice value={data.key} choices={data.choices} spans={data.spans} onChange={data.choose} />
                      {readOnly ? null : <Button shortcut="accounting-package" onClick={() => openAccountingPackage(data.key)}>{t("reports.accountingPackage")}</Button>}
                    </>
                  )} />
      <AttentionBox report={report} period={span.key} extra={smallBusinessNoticeList.length > 0 ? <SmallBusinessNotices notices={smallBusinessNoticeList} /> : undefined} />
      {german ? (
        <>
          <Tabs label={t("reports.taxes.parts")} value={tab} onChange={setTab}
                tabs={[["overview", t("reports.taxes.overview")], ["vat", t("reports.taxes.vat")], ["year", t("reports.taxes.yearEnd")],
                        ["reserve", t("reports.taxes.reserve")]]} />
          <div className="report-tab" role="tabpanel">
            {tab === "overview" ? <RegistrationEntry /> : null}
            {tab === "overview" && next ? <NextStepCard deadline={next} vatBalances={vatBalances} onOpen={openDeadline} /> : null}
            {tab === "overview" ? (
              <div className="report-cards">
                <SummaryCard title={t("reports.reserve.profit")} cents={report.profitCents} detail={t("reports.overview.profitDetail")} />
                {smallBoth ? (
                  <SummaryCard title={t("reports.overview.turnover", { year: taxYear })} cents={report.smallBusiness?.yearCents ?? 0}
                               detail={t("reports.overview.turnoverDetail", { limit: turnoverLimit })} />
                ) : <SummaryCard title={t("reports.vatBalance")} cents={report.tax.vatBalanceCents} detail={t("reports.vatBalanceDetail")} />}
                <SummaryCard title={t("reports.overview.reserve")} accent cents={reserve.estimate ? reserve.estimate.reserveCents : null}
                             detail={t(reserve.estimate ? "reports.overview.reserveDetail" : "reports.overview.reserveSetup")}
                             action={<Button variant="icon" aria-label={t("reports.overview.openReserve")} title={t("reports.overview.openReserve")}
                                             onClick={() => setTab("reserve")}><Icon name="info" size={16} /></Button>} />
              </div>
            ) : null}
            {tab === "overview" ? (
              <TaxCalendar year={Number(data.key.slice(0, 4))} onOpenTab={setTab} reloadKey={noticesVersion} onNoticesChanged={noticesChanged}
                           vatBalances={vatBalances} focus={focusCalendar} onFocused={() => setFocusCalendar(false)} />
            ) : null}
            {tab === "vat" ? (
              <>
                <ElsterHint />
                {vatCards}
                <SmallBusinessTurnoverNotes report={report} span={span} ruleIn={ruleIn} />
                {showsAdvanceReturns(data.vatReturns, ruleIn) ? <VatReturnSection span={span} entries={data.vatReturns} /> : null}
                {taxOffice}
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
