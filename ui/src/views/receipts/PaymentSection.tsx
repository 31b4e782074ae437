// The payment part of the receipt editor: the due date, and either the one
// payment a receipt is fully paid with, or the summary of the payments the
// payment dialog manages.

import { Button, Field, TextInput } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { formatMoney } from "../../format/display";
import { t } from "../../i18n";
import type { BadgeField } from "./badges";
import type { Receipt } from "./model";
import type { PaymentRow } from "../payments/model";
import { Recognized } from "./RecognizedBadge";

/** The payment row of a receipt, as the receipt's context answers it. */
export interface PaymentSummary extends PaymentRow {
  paymentAmountEur?: number | null;
  vatEurCents?: number | null;
  financedPrincipalCents?: number | null;
  simple: boolean;
  versions: string[];
  paymentCount: number;
  reminderCents: number;
}

export interface SimplePayment {
  date: string;
  amountEur: number | null;
  vatEurCents: number | null;
}

/** Whether the payment dialog, not the editor, holds this receipt's payments. */
export const paymentsManaged = (summary: PaymentSummary | null) => Boolean(summary && (summary.conflicted || summary.reminderCents > 0
  || summary.financedPrincipalCents || (!summary.simple && summary.paymentCount > 0)));

export function initialSimplePayment(summary: PaymentSummary | null): SimplePayment {
  if (!summary?.simple) return { date: "", amountEur: null, vatEurCents: null };
  return { date: summary.paymentDate ?? "", amountEur: summary.paymentAmountEur ?? null, vatEurCents: summary.vatEurCents ?? null };
}

const cents = (amount: number) => Math.round(amount * 100);

/** The payment part of a save: nothing when managed or unchanged, else the new payment (null removes it). */
export function paymentToSend(receipt: Receipt, summary: PaymentSummary | null, payment: SimplePayment) {
  if (paymentsManaged(summary)) return {};
  const initial = initialSimplePayment(summary);
  const changed = payment.date !== initial.date || payment.amountEur !== initial.amountEur || payment.vatEurCents !== initial.vatEurCents;
  const amountMoved = Boolean(initial.date) && cents(receipt.grossAmount) !== (summary?.paidAmountCents ?? 0);
  if (!changed && !amountMoved) return {};
  const foreign = receipt.currency !== "EUR";
  return {
    payment: {
      payment: payment.date ? {
        date: payment.date,
        ...(foreign && payment.amountEur !== null ? { eurAmountCents: cents(payment.amountEur) } : {}),
        ...(payment.vatEurCents !== null ? { vatEurCents: payment.vatEurCents } : {}),
      } : null,
      expectedVersions: summary?.versions ?? [],
    },
  };
}

export function PaymentSection({ receipt, summary, payment, onPayment, update, onPayments, saved, found }: {
  receipt: Receipt;
  summary: PaymentSummary | null;
  payment: SimplePayment;
  onPayment: (payment: SimplePayment) => void;
  update: (change: (receipt: Receipt) => Receipt) => void;
  onPayments: () => void;
  saved: boolean;
  found?: Set<BadgeField>;
}) {
  const managed = paymentsManaged(summary);
  const refund = Boolean(receipt.taxPayment) && receipt.kind === "income";
  const dateLabel = refund ? "receipts.editor.fullyRefundedOn" : receipt.kind === "income" ? "receipts.editor.fullyReceivedOn" : "receipts.editor.fullyPaidOn";
  const hint = receipt.taxPayment ? "receipts.editor.taxPaymentDateHint" : receipt.kind === "income" ? "receipts.editor.incomeDateHint" : "receipts.editor.expenseDateHint";
  const foreign = receipt.currency !== "EUR";
  return (
    <section className="editor-section" aria-labelledby="receipt-payment-section">
      <h3 id="receipt-payment-section">{t("receipts.editor.paymentSection")}</h3>
      <Field label={t("receipts.editor.dueDate")} aside={<Recognized field="dueDate" found={found} />}>
        {(id) => <TextInput id={id} type="date" value={receipt.dueDate ?? ""} onChange={(event) => update((r) => ({ ...r, dueDate: event.target.value || null }))} />}
      </Field>
      <p className="field-hint">{t("receipts.editor.dueDateHint")}</p>
      {managed && summary ? (
        <div className="payment-summary" role="group" aria-label={t("payments.dialog.title")}>
          {summary.conflicted ? <p role="alert">{t("receipts.editor.paymentsConflicted")}</p> : null}
          <p>{t("receipts.editor.paymentsSummary", {
            paid: formatMoney(summary.paidAmountCents / 100, receipt.currency), open: formatMoney(summary.remainingAmountCents / 100, receipt.currency),
          })}</p>
          <Button onClick={onPayments}>{t("payments.dialog.title")}</Button>
        </div>
      ) : (
        <>
          <div className="form-row">
            <Field label={t(dateLabel)}>
              {(id) => <TextInput id={id} type="date" value={payment.date}
                                  onChange={(event) => onPayment({ ...payment, date: event.target.value, ...(event.target.value ? {} : { amountEur: null }) })} />}
            </Field>
            {receipt.invoiceDate && payment.date !== receipt.invoiceDate ? (
              <Button variant="quiet" onClick={() => onPayment({ ...payment, date: receipt.invoiceDate })}>
                {t(receipt.taxPayment ? "receipts.editor.useDocumentDate" : "receipts.editor.useInvoiceDate")}
              </Button>
            ) : null}
          </div>
          <p className="field-hint">{t(hint)}</p>
          {foreign ? (
            <>
              <Field label={t("receipts.editor.paymentEur")}>
                {(id) => <NumberField id={id} disabled={!payment.date} value={payment.amountEur} minimumFractionDigits={2} maximumFractionDigits={2}
                                      onValueChange={(value) => onPayment({ ...payment, amountEur: value })}
                                      onClear={() => onPayment({ ...payment, amountEur: null })} />}
              </Field>
              {payment.amountEur !== null ? <Button variant="quiet" onClick={() => onPayment({ ...payment, amountEur: null })}>{t("receipts.editor.removePaymentEur")}</Button> : null}
              <p className="field-hint">{t("receipts.editor.paymentEurHint")}</p>
            </>
          ) : null}
          {saved ? (
            <Button variant="quiet" onClick={onPayments}>
              {t(receipt.kind === "income" || receipt.taxPayment ? "receipts.editor.partialPayments" : "receipts.editor.partialOrFinancing")}
            </Button>
          ) : null}
        </>
      )}
    </section>
  );
}
