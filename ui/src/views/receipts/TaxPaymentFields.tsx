// The amount part of a tax payment in the receipt editor: which tax, for
// which period, and the amount paid or refunded.

import { Field, Select } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { t } from "../../i18n";
import type { SectionProps } from "./EditorSections";
import type { Receipt, TaxPayment } from "./model";
import { applyTaxFields, setTaxPayment } from "./rules";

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

export function TaxPaymentFields({ receipt, deductible, update }: SectionProps) {
  const payment = receipt.taxPayment!;
  const { year, part } = splitPeriod(payment.period);
  const thisYear = new Date().getFullYear();
  const years = [...new Set([thisYear + 1, thisYear, thisYear - 1, thisYear - 2, thisYear - 3, thisYear - 4, year])].sort((a, b) => b - a);
  const months = payment.tax === "trade-tax" ? [] : Array.from({ length: 12 }, (_, index) => String(index + 1).padStart(2, "0"));
  const monthName = (month: string) => new Date(2000, Number(month) - 1, 1).toLocaleString(document.documentElement.lang || "de", { month: "long" });
  const change = (next: TaxPayment) => update((r) => setTaxPayment(r, next, deductible));
  const refund = receipt.kind === "income";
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
          <input type="checkbox" checked={Boolean(payment.extendedDeadline)} onChange={(event) => change({ ...payment, extendedDeadline: event.target.checked })} />
          {t("receipts.taxPayment.extendedDeadline")}
        </label>
      ) : null}
      <p className="field-hint">
        {payment.tax === "trade-tax" ? <strong>{t("receipts.taxPayment.tradeTaxShort")} </strong> : null}
        {t(HINT_KEYS[payment.tax])}
      </p>
      <Field label={t("receipts.editor.amountEur")}>
        {(id) => <NumberField id={id} required value={receipt.grossAmount} min={0} minimumFractionDigits={2} maximumFractionDigits={2} emptyWhenZero
                              onValueChange={(value) => update((r: Receipt) => applyTaxFields(r, { grossAmount: value }, deductible))} />}
      </Field>
      <p className="field-hint">{t(refund ? "receipts.editor.refundedAmount" : "receipts.editor.paidAmount")}</p>
    </section>
  );
}
