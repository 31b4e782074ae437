// The amount part of a tax payment in the receipt editor: which tax, for
// which period, and the amount paid or refunded.

import { Field, Select } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { addDays, addMonths } from "../../documents/format";
import { formatDate } from "../../format/display";
import { t } from "../../i18n";
import type { BookingContext } from "../bank/model";
import { fiscalYearOf, yearlySpan } from "../reports/yearModel";
import type { SectionProps } from "./EditorSections";
import type { Receipt, TaxPayment } from "./model";
import { applyTaxFields, guessFinanzamtPayment, setTaxPayment } from "./rules";

const TAX_KEYS: Record<TaxPayment["tax"], string> = {
  vat: "receipts.taxPayment.vat", "income-tax": "receipts.taxPayment.incomeTax", "trade-tax": "receipts.taxPayment.tradeTax",
};
const HINT_KEYS: Record<TaxPayment["tax"], string> = {
  vat: "receipts.taxPayment.vatHint", "income-tax": "receipts.taxPayment.incomeTaxHint", "trade-tax": "receipts.taxPayment.tradeTaxHint",
};

/** The year and the part of a period: "2026", "2026-Q2" or "2026-05". */
export function splitPeriod(period: string): { year: number; part: string } {
  const [year, part = ""] = period.split("-");
  return { year: Number(year), part };
}

/** A period after a change of tax: other taxes than VAT know no months, and only VAT keeps its period when leaving it. */
export function periodForTax(period: string, from: TaxPayment["tax"], to: TaxPayment["tax"]): string {
  const { year, part } = splitPeriod(period);
  if (from === "vat" && to !== "vat") return String(year);
  if (to === "trade-tax" && /^\d\d$/.test(part)) return `${year}-Q${Math.ceil(Number(part) / 3)}`;
  return period;
}

const two = (n: number) => String(n).padStart(2, "0");

/** The last day of a quarter or month period ("2026-Q2", "2026-05"), or null for a year. */
export function periodLastDay(period: string): string | null {
  const { year, part } = splitPeriod(period);
  const month = /^Q[1-4]$/.test(part) ? Number(part.slice(1)) * 3 : /^\d\d$/.test(part) ? Number(part) : 0;
  if (!month) return null;
  return `${year}-${two(month)}-${two(new Date(Date.UTC(year, month, 0)).getUTCDate())}`;
}

/** The fiscal year a VAT period closes: the one that ends on its last day or the day after; null otherwise. */
export function fiscalYearClosedBy(period: string, context: Pick<BookingContext, "fiscalYears" | "fiscalYearStartMonth">): { from: string; to: string } | null {
  const last = periodLastDay(period);
  if (!last) return null;
  const spans = context.fiscalYears ?? [];
  const startMonth = context.fiscalYearStartMonth ?? 1;
  const key = fiscalYearOf(last.slice(0, 7), spans, startMonth);
  const span = spans.find((known) => known.key === key) ?? yearlySpan(key, startMonth);
  return span.to === last || span.to === addDays(last, 1) ? span : null;
}

/** A payment with only the flags its tax and period allow. */
function allowedFlags(payment: TaxPayment, context: BookingContext): TaxPayment {
  const { extendedDeadline, directDebit, ...rest } = payment;
  if (payment.tax !== "vat" || !periodLastDay(payment.period)) return rest;
  return { ...rest, ...(extendedDeadline ? { extendedDeadline } : {}), ...(directDebit && fiscalYearClosedBy(payment.period, context) ? { directDebit } : {}) };
}

/**
 * The payment after switching the extended deadline: a period that was the one guessed
 * for the payment's date moves to the one guessed under the new setting.
 */
export function switchExtendedDeadline(payment: TaxPayment, date: string, context: BookingContext, extended: boolean): TaxPayment {
  const next = { ...payment, extendedDeadline: extended };
  if (!date) return next;
  const before = guessFinanzamtPayment(date, { ...context.tax, extended: Boolean(payment.extendedDeadline) });
  if (before.tax !== payment.tax || before.period !== payment.period) return next;
  const after = guessFinanzamtPayment(date, { ...context.tax, extended });
  return after.tax === "vat" ? { ...next, period: after.period } : next;
}

export function TaxPaymentFields({ receipt, deductible, update, context }: SectionProps & { context: BookingContext }) {
  const payment = receipt.taxPayment!;
  const { year, part } = splitPeriod(payment.period);
  const thisYear = context.now.getFullYear();
  const years = [...new Set([thisYear + 1, thisYear, thisYear - 1, thisYear - 2, thisYear - 3, thisYear - 4, year])].sort((a, b) => b - a);
  const months = payment.tax === "trade-tax" ? [] : Array.from({ length: 12 }, (_, index) => String(index + 1).padStart(2, "0"));
  const monthName = (month: string) => new Date(2000, Number(month) - 1, 1).toLocaleString(document.documentElement.lang || "de", { month: "long" });
  const change = (next: TaxPayment) => update((r) => setTaxPayment(r, allowedFlags(next, context), deductible));
  const refund = receipt.kind === "income";
  const closed = payment.tax === "vat" && part ? fiscalYearClosedBy(payment.period, context) : null;
  const calendarYear = closed !== null && closed.to.slice(5) === "12-31" && closed.from.slice(5) === "01-01";
  return (
    <section className="editor-section" aria-labelledby="receipt-amount-section">
      <h3 id="receipt-amount-section">{t("receipts.editor.amountSection")}</h3>
      <div className="form-row">
        <Field label={t("receipts.taxPayment.tax")}>
          {(id) => (
            <Select id={id} value={payment.tax} onChange={(event) => {
              const tax = event.target.value as TaxPayment["tax"];
              change({ ...payment, tax, period: periodForTax(payment.period, payment.tax, tax) });
            }}>
              {(Object.keys(TAX_KEYS) as TaxPayment["tax"][]).map((tax) => <option key={tax} value={tax}>{t(TAX_KEYS[tax])}</option>)}
            </Select>
          )}
        </Field>
        <Field label={t("receipts.taxPayment.period")}>
          {(id) => (
            <Select id={id} value={part} onChange={(event) => change({ ...payment, period: event.target.value ? `${year}-${event.target.value}` : String(year) })}>
              <option value="">{t("receipts.taxPayment.wholeYear")}</option>
              {["Q1", "Q2", "Q3", "Q4"].map((quarter) => <option key={quarter} value={quarter}>{t("receipts.taxPayment.quarter", { quarter: quarter.slice(1) })}</option>)}
              {months.map((month) => <option key={month} value={month}>{monthName(month)}</option>)}
            </Select>
          )}
        </Field>
        <Field label={t("receipts.taxPayment.year")}>
          {(id) => (
            <Select id={id} value={String(year)} onChange={(event) => change({ ...payment, period: part ? `${event.target.value}-${part}` : event.target.value })}>
              {years.map((value) => <option key={value} value={value}>{value}</option>)}
            </Select>
          )}
        </Field>
      </div>
      {payment.tax === "vat" && part ? (
        <label className="checkbox-label">
          <input type="checkbox" checked={Boolean(payment.extendedDeadline)}
                 onChange={(event) => change(switchExtendedDeadline(payment, receipt.invoiceDate, context, event.target.checked))} />
          {t("receipts.taxPayment.extendedDeadline")}
        </label>
      ) : null}
      {closed ? (
        <label className="checkbox-label">
          <input type="checkbox" checked={Boolean(payment.directDebit)} onChange={(event) => change({ ...payment, directDebit: event.target.checked })} />
          {t("receipts.taxPayment.directDebit")}
        </label>
      ) : null}
      <p className="field-hint">
        {payment.tax === "trade-tax" ? <strong>{t("receipts.taxPayment.tradeTaxShort")} </strong> : null}
        {t(HINT_KEYS[payment.tax])}
      </p>
      {closed ? (
        <p className="field-hint">
          {calendarYear ? t("receipts.taxPayment.yearEnd")
            : t("receipts.taxPayment.fiscalYearEnd", { date: formatDate(addMonths(`${closed.to.slice(0, 7)}-10`, 1)) })}
        </p>
      ) : null}
      <Field label={t("receipts.editor.amountEur")}>
        {(id) => <NumberField id={id} required value={receipt.grossAmount} min={0} minimumFractionDigits={2} maximumFractionDigits={2} emptyWhenZero
                              onValueChange={(value) => update((r: Receipt) => applyTaxFields(r, { grossAmount: value }, deductible))} />}
      </Field>
      <p className="field-hint">{t(refund ? "receipts.editor.refundedAmount" : "receipts.editor.paidAmount")}</p>
    </section>
  );
}
