// What the taxes page tells a small business (§ 19 UStG) about its turnover:
// the limits it passed, in the attention box, and the turnover of each year
// under the rule, on the VAT tab.

import { formatDate, formatMoneyCents, formatWholeEuros } from "../../format/display";
import { t } from "../../i18n";
import { usePrivacy } from "../../shell/context";
import type { SmallBusinessTurnover, YearReport, YearSpan } from "./yearModel";

const euros = (cents: number) => formatMoneyCents(cents);
/** The two limits, shown in whole euros in the current language. */
export const limit25k = () => formatWholeEuros(25_000);
export const limit100k = () => formatWholeEuros(100_000);

/** The calendar years of the span under the rule with their turnover: the first one of a span crossing a year end, then the tax year. */
export function smallBusinessYears(report: YearReport, span: YearSpan, ruleIn: (year: number) => boolean): { year: number; turnover: SmallBusinessTurnover }[] {
  const first = Number(span.from.slice(0, 4));
  const last = Number(span.to.slice(0, 4));
  const years: { year: number; turnover: SmallBusinessTurnover }[] = [];
  if (report.smallBusinessBefore && first !== last && ruleIn(first)) {
    // Passing 25,000 € in the first year shows again in the tax year's turnover; only the later year names it.
    years.push({ year: first, turnover: { ...report.smallBusinessBefore, warnings: report.smallBusinessBefore.warnings.filter((code) => code !== "year-over-25k") } });
  }
  if (report.smallBusiness && ruleIn(last)) years.push({ year: last, turnover: report.smallBusiness });
  return years;
}

/** One sentence per limit passed, in the order the years and warnings come. */
export function smallBusinessNotices(report: YearReport, span: YearSpan, ruleIn: (year: number) => boolean, hidden = false): string[] {
  const amount = (cents: number) => (hidden ? "••••••" : euros(cents));
  return smallBusinessYears(report, span, ruleIn).flatMap(({ year, turnover }) => turnover.warnings.map((code) => {
    const nextYear = year + 1;
    if (code === "previous-year-over") {
      return t("reports.smallBusiness.previousYearOver", { previousYear: year - 1, amount: amount(turnover.previousYearCents), limit: limit25k(), year });
    }
    if (code === "year-over-100k") {
      return t("reports.smallBusiness.yearOver100k", { date: turnover.over100k ? formatDate(turnover.over100k.date) : "", limit: limit100k(), nextYear });
    }
    const key = code === "founding-year-over-25k" ? "reports.smallBusiness.foundingYearOver25k" : "reports.smallBusiness.yearOver25k";
    return t(key, { year, limit: limit25k(), nextYear, date: turnover.over25k ? formatDate(turnover.over25k.date) : "" });
  }));
}

/** The notices of the attention box, closed by how the turnover is counted; nothing when no limit was passed. */
export function SmallBusinessNotices({ notices }: { notices: string[] }) {
  if (notices.length === 0) return null;
  return (
    <>
      {notices.map((notice) => <p key={notice}>{notice}</p>)}
      <p className="report-note">{t("reports.smallBusiness.turnoverNote")}</p>
    </>
  );
}

/** The VAT tab's note per year under the rule: the turnover against the limit that matters next. */
export function SmallBusinessTurnoverNotes({ report, span, ruleIn }: { report: YearReport; span: YearSpan; ruleIn: (year: number) => boolean }) {
  const hidden = usePrivacy();
  const years = smallBusinessYears(report, span, ruleIn);
  if (years.length === 0) return null;
  return (
    <>
      {years.map(({ year, turnover }) => {
        const amount = hidden ? "••••••" : euros(turnover.yearCents);
        return (
          <p key={year} className="report-note">
            {turnover.warnings.includes("year-over-25k")
              ? t("reports.smallBusinessTurnover", { year, amount, limit: limit100k() })
              : t("reports.smallBusinessTurnoverNextYear", { year, amount, limit: limit25k(), nextYear: year + 1, yearLimit: limit100k() })}
          </p>
        );
      })}
    </>
  );
}
