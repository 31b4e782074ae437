// The tax reserve: what the year's profit will probably cost in income tax,
// solidarity surcharge and trade tax, less the prepayments, estimated by the
// backend's tariff for German sole traders.

import { useEffect, useRef, useState } from "react";
import type { Rec } from "../../client/commands";
import { errorText, invoke } from "../../client/invoke";
import { formatMoneyCents } from "../../format/display";
import { t } from "../../i18n";
import { usePrivacy, useShell } from "../../shell/context";
import { Money } from "./parts";
import type { EuerPreview, OtherFiscalYear } from "./useYearData";
import type { YearReport, YearSpan } from "./yearModel";

/** The last year whose income-tax tariff the estimate carries. */
export const LAST_TARIFF_YEAR = 2027;

export interface ReserveEstimate {
  euerProfit: boolean;
  profitCents: number;
  incomeTaxCents: number;
  tradeTaxCents: number | null;
  tradeTaxCreditCents: number;
  solidarityCents: number;
  tradeTaxPrepaymentsCents: number;
  tradeScheduled: boolean;
  scheduled: boolean;
  prepaymentsCents: number;
  reserveCents: number;
}

export interface ReserveState {
  /** The tax year the estimate is for: the calendar year the fiscal year ends in. */
  year: number;
  /** False outside Germany or without a legal form: nothing is asked. */
  asked: boolean;
  estimate: ReserveEstimate | null | undefined;
  error: string | null;
}

export const taxYearOf = (span: YearSpan) => Number(span.to.slice(0, 4));

/** Asks for the reserve of the span's tax year whenever its figures or the data change. */
export function useTaxReserve(span: YearSpan, report: YearReport, euer: EuerPreview | null, other: OtherFiscalYear | null): ReserveState {
  const shell = useShell();
  const profile = (shell.snapshot.settings.accountingProfile ?? {}) as Rec;
  const asked = (profile.country ?? "DE") === "DE" && Boolean(profile.legalForm);
  const year = taxYearOf(span);
  const request = {
    year,
    profitCents: report.profitCents + (other?.profitCents ?? 0),
    euerProfitCents: other ? null : euer?.profitCents ?? null,
    recordedPrepaymentsCents: report.taxPayments.incomeTaxPrepaymentsCents,
    recordedTradeTaxCents: report.taxPayments.tradeTaxPrepaymentsCents,
  };
  const requestKey = JSON.stringify(request);
  const [answer, setAnswer] = useState<{ key: string; estimate: ReserveEstimate | null; error: string | null } | null>(null);
  const latest = useRef(requestKey);
  latest.current = requestKey;
  useEffect(() => {
    if (!asked) return;
    invoke("tax_reserve", { request }).then(
      (reply) => { if (latest.current === requestKey) setAnswer({ key: requestKey, estimate: reply as unknown as ReserveEstimate | null, error: null }); },
      (failure) => { if (latest.current === requestKey) setAnswer({ key: requestKey, estimate: null, error: errorText(failure) }); });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [asked, requestKey, shell.dataVersion]);
  const current = answer?.key === requestKey ? answer : null;
  return { year, asked, estimate: current ? current.estimate : undefined, error: current?.error ?? null };
}

function Row({ label, cents, total = false }: { label: string; cents: number; total?: boolean }) {
  return (
    <tr className={total ? "report-row-total" : undefined}>
      <th scope="row">{label}</th>
      <td>{total ? <strong><Money cents={cents} /></strong> : <Money cents={cents} />}</td>
    </tr>
  );
}

export function ReserveView({ state, report, profitLabel, other }: {
  state: ReserveState; report: YearReport; profitLabel: string; other: OtherFiscalYear | null;
}) {
  const shell = useShell();
  const hidden = usePrivacy();
  const profile = (shell.snapshot.settings.accountingProfile ?? {}) as Rec;
  const german = (profile.country ?? "DE") === "DE";
  const { estimate, year } = state;
  const title = t("reports.reserve.title");
  const body = () => {
    if (!german) return <p>{t("reports.reserve.germanOnly")}</p>;
    if (!profile.legalForm) return <p>{t("reports.reserve.setup")}</p>;
    if (state.error) return <p className="field-error" role="alert">{state.error}</p>;
    if (estimate === undefined) return null;
    if (estimate === null) return <p>{t("reports.reserve.otherYear", { year: LAST_TARIFF_YEAR })}</p>;
    const recorded = report.taxPayments.incomeTaxPrepaymentsCents;
    const otherIncome = Math.round(Number(profile.otherTaxableIncome ?? 0) * 100);
    const prepaymentsLabel = estimate.scheduled ? t("reports.reserve.prepaymentsScheduled")
      : recorded !== 0 ? `${t("reports.reserve.prepayments")} ${t("reports.reserve.prepaymentsRecorded", { amount: hidden ? "••••••" : formatMoneyCents(recorded) })}`
        : t("reports.reserve.prepayments");
    return (
      <table className="report-table">
        <tbody>
          <Row label={estimate.euerProfit ? t("reports.reserve.profitEuer") : profitLabel} cents={estimate.profitCents} />
          <Row label={t("reports.reserve.otherIncome")} cents={otherIncome} />
          <Row label={t(profile.taxAssessment === "joint" ? "reports.reserve.incomeTaxJoint" : "reports.reserve.incomeTaxSingle")} cents={estimate.incomeTaxCents} />
          {estimate.tradeTaxCents !== null ? <Row label={t("reports.reserve.tradeTaxCredit")} cents={-estimate.tradeTaxCreditCents} /> : null}
          <Row label={t("reports.reserve.solidarity")} cents={estimate.solidarityCents} />
          {estimate.tradeTaxCents !== null ? <Row label={t("reports.reserve.tradeTax")} cents={estimate.tradeTaxCents} /> : null}
          {estimate.tradeTaxCents !== null && estimate.tradeTaxPrepaymentsCents !== 0
            ? <Row label={t(estimate.tradeScheduled ? "reports.reserve.tradeTaxScheduled" : "reports.reserve.tradeTaxPaid")} cents={estimate.tradeTaxPrepaymentsCents} />
            : null}
          <Row label={prepaymentsLabel} cents={estimate.prepaymentsCents} />
          <Row label={t("reports.reserve.remaining")} cents={estimate.reserveCents} total />
        </tbody>
      </table>
    );
  };
  const prepaymentsTwice = estimate && !estimate.scheduled && Number(profile.taxPrepayments ?? 0) > 0
    && report.taxPayments.incomeTaxPrepaymentsCents > 0;
  return (
    <section className="report-section" aria-label={title}>
      <h2>{title}</h2>
      <p className="report-card-detail">{estimate ? t("reports.reserve.tariff", { year }) : t("reports.reserve.taxYear", { year })}</p>
      {body()}
      {german && profile.legalForm ? (
        <>
          {report.assets.issues.length > 0 ? <p className="report-warning" role="status">{t("reports.reserve.assetsOpen")}</p> : null}
          {other?.yearInputsError ? <p className="report-warning" role="status">{t("reports.reserve.otherYearInputsMissing", { label: other.span.label, error: other.yearInputsError })}</p> : null}
          {other?.assetsOpen ? <p className="report-warning" role="status">{t("reports.reserve.otherAssetsOpen", { label: other.span.label })}</p> : null}
          {prepaymentsTwice ? <p className="report-warning" role="status">{t("reports.reserve.doublePrepayments")}</p> : null}
          <p className="report-note">{t("reports.reserve.note", { year })}</p>
        </>
      ) : null}
    </section>
  );
}
