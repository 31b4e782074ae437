// The payment of an issued document, as its composer shows it: a single
// payment is entered right there by its date (and its euro amount for
// another currency); anything more involved opens the payments dialog.

import { useEffect, useState, type ReactNode } from "react";
import { Button, Field, TextInput } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { errorText, invoke } from "../../client/invoke";
import { formatDate, formatMoney, formatMoneyCents } from "../../format/display";
import { t } from "../../i18n";
import type { InvoiceData } from "../../documents/model";
import { documentSign, documentTotals } from "../../documents/totals";
import { openPayments } from "../payments/PaymentDialog";
import { useMonthlyRate } from "../payments/lookups";
import type { PaymentContext } from "../payments/model";
import type { Receipt } from "../receipts/model";

export interface PaymentSummary {
  simple: boolean;
  paymentDate: string | null;
  /** The euro amount of the single payment, unsigned, for another currency. */
  paymentAmountEur: number | null;
  vatEurCents: number | null;
  paidAmountCents: number;
  remainingAmountCents: number;
  paymentCount: number;
  conflicted: boolean;
  financed: boolean;
  reminderCents: number;
}

/** What the composer needs of a receipt's payments; simple when at most one plain payment settles it. */
export function paymentSummary(context: PaymentContext, receipt: Receipt): PaymentSummary {
  const row = context.payments.receiptPayments.find((candidate) => candidate.receiptId === receipt.id);
  const entries = context.payments.settlements[receipt.id]?.entries ?? [];
  const payments = entries.filter((entry) => entry.kind === "payment");
  const single = payments.length === 1 ? payments[0]! : null;
  const gross = Math.round(Math.abs(receipt.grossAmount ?? 0) * 100);
  const paid = Math.abs(row?.paidAmountCents ?? 0);
  const remaining = row?.remainingAmountCents ?? gross;
  const reminderCents = entries.reduce((sum, entry) => sum + (entry.reminderCents ?? 0), 0) + (context.reminderChargesCents ?? 0);
  const conflicted = row?.conflicted === true || context.conflictVersions.length > 0;
  const financed = entries.some((entry) => entry.kind !== "payment");
  const partial = paid > 0 && remaining !== 0;
  return {
    simple: !conflicted && !financed && !partial && payments.length <= 1 && reminderCents === 0,
    paymentDate: single?.date ?? row?.paymentDate ?? null,
    paymentAmountEur: single?.eurAmountCents != null ? Math.abs(single.eurAmountCents) / 100 : null,
    vatEurCents: single?.vatEurCents ?? null,
    paidAmountCents: paid,
    remainingAmountCents: remaining,
    paymentCount: payments.length,
    conflicted,
    financed,
    reminderCents,
  };
}

export interface PaymentValue {
  date: string;
  amount: number | null;
  full: boolean;
  /** A euro VAT typed by hand; null follows the computed one. */
  vatEurCents: number | null;
}

export const paymentValueOf = (summary: PaymentSummary): PaymentValue =>
  ({ date: summary.paymentDate ?? "", amount: summary.paymentAmountEur, full: false, vatEurCents: summary.vatEurCents });

export const paymentChanged = (summary: PaymentSummary, value: PaymentValue) => JSON.stringify(paymentValueOf(summary)) !== JSON.stringify(value);

/** The euro VAT of a payment: its share of the VAT at the payment month's rate. */
export function paymentEurVatCents(vat: number, paidCents: number, gross: number, foreignUnitsPerEur: number | null): number {
  if (!gross || !foreignUnitsPerEur) return 0;
  return Math.round((vat * 100 * paidCents) / (gross * 100) / foreignUnitsPerEur);
}

/** The request `save_receipt_full_payment` takes; a refund is entered positive and stored negative. */
export function paymentRequest(value: PaymentValue, context: PaymentContext, receipt: Receipt, refund: boolean, foreign: boolean, vatEurCents: number | null) {
  const expectedVersions = context.payments.settlementVersions[receipt.id] ?? [];
  if (value.date === "") return { payment: null, expectedVersions };
  const payment: Record<string, unknown> = { date: value.date, eurAmountCents: null };
  if (foreign && value.amount !== null) payment.eurAmountCents = Math.round(value.amount * 100) * (refund ? -1 : 1);
  if (vatEurCents !== null) payment.vatEurCents = vatEurCents * (refund ? -1 : 1);
  if (value.full) payment.full = true;
  return { payment, expectedVersions };
}

/** The key of the note that says what saving will do. */
export function paymentNote(summary: PaymentSummary, value: PaymentValue, refund: boolean): string {
  const before = summary.paymentDate;
  if (before && value.date === "") return "invoices.payment.removed";
  if (before && value.date !== before) return "invoices.payment.dateChanged";
  if (refund) return value.date ? "invoices.payment.refundSaved" : "invoices.payment.noRefund";
  return value.date ? "invoices.payment.saved" : "invoices.payment.none";
}

/** Loads the payments of an issued receipt; `reload` asks again after a change. */
export function usePaymentContext(receiptId: string | null): { context: PaymentContext | null; error: string | null; reload: () => void } {
  const [state, setState] = useState<{ context: PaymentContext | null; error: string | null }>({ context: null, error: null });
  const [round, setRound] = useState(0);
  useEffect(() => {
    if (!receiptId) return;
    let current = true;
    invoke("payment_context", { receiptId }).then(
      (context) => current && setState({ context: context as unknown as PaymentContext, error: null }),
      (failure) => current && setState({ context: null, error: errorText(failure) }));
    return () => {
      current = false;
    };
  }, [receiptId, round]);
  return { ...state, reload: () => setRound((value) => value + 1) };
}

export function PaymentArea({ document, receipt, summary, value, disabled, onValue }: {
  document: InvoiceData; receipt: Receipt; summary: PaymentSummary; value: PaymentValue; disabled: boolean; onValue: (value: PaymentValue) => void;
}) {
  const refund = documentSign(document.documentType) < 0;
  const foreign = document.currency !== "EUR";
  const totals = documentTotals(document);
  const gross = totals.gross;
  const month = value.date ? value.date.slice(0, 7) : null;
  const rate = useMonthlyRate(document.currency, foreign && totals.tax !== 0 ? month : null);
  const money = (cents: number) => formatMoneyCents(cents, document.currency);
  if (!summary.simple) {
    const parts = [t("invoices.payment.paidSoFar", { amount: money(summary.paidAmountCents) }), t("invoices.payment.openSoFar", { amount: money(Math.abs(summary.remainingAmountCents)) })];
    if (summary.conflicted) parts.unshift(t("invoices.payment.conflicted"));
    return (
      <section aria-labelledby="sales-payment" className="sales-payment">
        <h3 id="sales-payment">{t(refund ? "invoices.payment.refund" : "invoices.payment.payment")}</h3>
        <p>{parts.join(" · ")}</p>
        <Button onClick={() => openPayments(receipt.id)}>{t("invoices.list.editPayments")}</Button>
      </section>
    );
  }
  if (refund && summary.paymentCount === 0 && summary.remainingAmountCents === 0) {
    return <p className="field-hint">{t(document.documentType === "credit-note" ? "invoices.composer.creditNoteNothingToRefund" : "invoices.composer.originalUnpaid")}</p>;
  }
  const set = (patch: Partial<PaymentValue>) => onValue({ ...value, ...patch });
  const grossCents = Math.round(gross * 100);
  const open = Math.abs(summary.remainingAmountCents);
  const computedVat = foreign && totals.tax !== 0 ? paymentVatCents(document, summary, { ...value, vatEurCents: null }, rate) ?? 0 : null;
  const note = paymentNote(summary, value, refund);
  return (
    <section aria-labelledby="sales-payment" className="sales-payment">
      <h3 id="sales-payment">{t(refund ? "invoices.payment.refund" : "invoices.payment.payment")}</h3>
      <div className="sales-grid">
        <Field label={t(refund ? "invoices.payment.refundDate" : "invoices.payment.date")}>{(id) => (
          <span className="sales-field-number">
            <TextInput id={id} type="date" value={value.date} disabled={disabled} onChange={(event) => set({ date: event.target.value })} />
            {value.date ? <Button disabled={disabled} aria-label={t("invoices.payment.clearHint")} onClick={() => set({ date: "" })}>×</Button> : null}
          </span>
        )}</Field>
        {foreign && value.date ? (
          <Field label={t(refund ? "invoices.payment.refundAmount" : "invoices.payment.amount")}>{(id) => (
            <NumberField id={id} value={value.amount} min={0.01} minimumFractionDigits={2} maximumFractionDigits={2} disabled={disabled}
                         onValueChange={(amount) => set({ amount })} onClear={() => set({ amount: null })} />
          )}</Field>
        ) : null}
        {computedVat !== null && value.date ? (
          <Field label={t("payments.eurVat.paymentLabel")}>{(id) => (
            <span className="sales-field-number">
              <NumberField id={id} value={(value.vatEurCents ?? computedVat) / 100} minimumFractionDigits={2} maximumFractionDigits={2} disabled={disabled}
                           onValueChange={(euros) => set({ vatEurCents: Math.round(euros * 100) })} />
              {value.vatEurCents !== null ? <Button disabled={disabled} onClick={() => set({ vatEurCents: null })}>{t("payments.eurVat.convert")}</Button> : null}
            </span>
          )}</Field>
        ) : null}
      </div>
      {!refund && open > 0 && open < grossCents && value.date ? (
        <label className="checkbox-label">
          <input type="checkbox" className="native-control" checked={value.full} disabled={disabled} onChange={(event) => set({ full: event.target.checked })} />
          <span>{t("invoices.payment.fullAmount", { amount: formatMoney(gross, document.currency) })}</span>
        </label>
      ) : null}
      {computedVat !== null && value.date ? <p className="field-hint">{t("payments.eurVat.paymentHint")}</p> : null}
      <p className="field-hint" role="status">
        {[t(note, { date: value.date ? formatDate(value.date) : "" }), refund && foreign && value.date ? t("invoices.payment.refundPositive") : "",
          value.full ? t("invoices.payment.fullRefundOpen") : ""].filter(Boolean).join(" ")}
      </p>
      <Button disabled={disabled} onClick={() => openPayments(receipt.id)}>{t("invoices.payment.partial")}</Button>
    </section>
  );
}

/** The euro VAT the form sends: typed by hand, else computed. */
export function paymentVatCents(document: InvoiceData, summary: PaymentSummary, value: PaymentValue, rate: number | null): number | null {
  const totals = documentTotals(document);
  if (document.currency === "EUR" || totals.tax === 0 || value.date === "") return null;
  if (value.vatEurCents !== null) return value.vatEurCents;
  const grossCents = Math.round(totals.gross * 100);
  const paid = value.full ? grossCents : Math.abs(summary.remainingAmountCents) || grossCents;
  return rate ? paymentEurVatCents(totals.tax, paid, totals.gross, rate) : null;
}

/** The payment form of an issued document with its state: whether it has unsaved changes, saving and discarding them. */
export function useIssuedPayment(document: InvoiceData, receipt: Receipt | null, disabled: boolean, onSaved: (message: string) => Promise<void>, onFailed: (message: string) => void): {
  area: ReactNode; dirty: boolean; save: () => Promise<void>; discard: () => void; summary: PaymentSummary | null;
} {
  const { context, error, reload } = usePaymentContext(receipt?.id ?? null);
  const [value, setValue] = useState<PaymentValue | null>(null);
  const [saving, setSaving] = useState(false);
  const summary = context && receipt ? paymentSummary(context, receipt) : null;
  const current = value ?? (summary ? paymentValueOf(summary) : null);
  const dirty = summary !== null && current !== null && summary.simple && paymentChanged(summary, current);
  const save = async () => {
    if (!context || !receipt || !summary || !current || saving) return;
    const refund = documentSign(document.documentType) < 0;
    setSaving(true);
    try {
      let rate: number | null = null;
      if (document.currency !== "EUR" && current.date && current.vatEurCents === null && documentTotals(document).tax !== 0) {
        rate = (await invoke("monthly_exchange_rate", { currency: document.currency, month: current.date.slice(0, 7) })).foreignUnitsPerEur;
      }
      const request = paymentRequest(current, context, receipt, refund, document.currency !== "EUR", paymentVatCents(document, summary, current, rate));
      await invoke("save_receipt_full_payment", { receiptId: receipt.id, receiptVersion: receipt.versionEventId ?? null, request: request as never });
      const key = current.date ? (refund ? "refundSaved" : "paymentSaved") : refund ? "refundRemoved" : "paymentDateRemoved";
      setValue(null);
      reload();
      await onSaved(t(`invoices.workflow.${key}`));
    } catch (failure) {
      onFailed(t("invoices.workflow.paymentSaveFailed", { error: errorText(failure) }));
    } finally {
      setSaving(false);
    }
  };
  let area: ReactNode = null;
  if (error) area = <p className="callout callout-danger" role="alert">{error}</p>;
  else if (summary && current && receipt) {
    area = <PaymentArea document={document} receipt={receipt} summary={summary} value={current} disabled={disabled || saving} onValue={setValue} />;
  }
  return { area, dirty, save, discard: () => setValue(null), summary };
}
