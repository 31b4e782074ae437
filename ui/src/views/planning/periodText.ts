// The period a recurring cost's receipt stands for, in the person's language.
import { formatDate, formatMonthYear } from "../../format/display";
import { t } from "../../i18n";
import { periodOf, type Rhythm } from "./planning";

export function periodText(date: string, rhythm: Rhythm): string {
  const period = periodOf(date, rhythm);
  if (period.kind === "month") return formatMonthYear(period.month);
  if (period.kind === "quarter") return t("due.costs.quarter", { quarter: period.quarter, year: period.year });
  if (period.kind === "year") return period.year;
  return formatDate(period.date);
}
