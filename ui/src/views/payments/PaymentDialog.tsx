// The payment dialog "Zahlungen": what was paid of one receipt, the open rest,
// new payments and the write-off of the rest, on a working copy that is saved
// as a whole.

import { useEffect, useMemo, useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import "./payments.css";
import { Button, Field, Select } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { useUnsavedGuard } from "../../components/Guard";
import { errorText, invoke } from "../../client/invoke";
import { centsFromEuros, eurosFromCents, formatDate, formatMoneyCents } from "../../format/display";
import { t } from "../../i18n";
import { useReadOnly, useShell } from "../../shell/context";
import {
  accountsOf, addPayment, amountsOf, chargesPart, needsCashIdentification, removeAdvance, removeEntry,
  saveRequest, startingCopy, writeOff, writeOffDate, type Entry, type PaymentContext, type PaymentDraft, type Settlement,
} from "./model";

type Form = "none" | "payment" | "discount";

function entryLabel(entry: Entry, settlement: Settlement, income: boolean): string {
  if (entry.kind === "financing") return t("payments.financedBy", { lender: settlement.lender });
  if (entry.kind === "discount") return t("payments.dialog.discount");
  if (entry.offsetReceiptId) return t("payments.dialog.offset");
  if (entry.amountCents < 0) return t("payments.dialog.refund");
  return income ? t("payments.dialog.incoming") : t("payments.dialog.payment");
}

const removeLabel: Record<string, string> = {
  financing: "payments.dialog.removeFinancing",
  discount: "payments.dialog.removeDiscount",
  payment: "payments.dialog.removePayment",
};

export interface PaymentDialogProps {
  receiptId: string;
  onClose: () => void;
}

/** Loads the receipt's payment context, then shows the dialog; a receipt that is gone closes it with a notice. */
export function PaymentDialog({ receiptId, onClose }: PaymentDialogProps) {
  const shell = useShell();
  const [context, setContext] = useState<PaymentContext | null>(null);
  useEffect(() => {
    let current = true;
    invoke("payment_context", { receiptId }).then((reply) => {
      if (!current) return;
      const loaded = reply as unknown as PaymentContext;
      if (!loaded.receipts.some((r) => r.id === receiptId)) {
        shell.notify(t("payments.receiptGone"), { level: "error" });
        onClose();
        return;
      }
      setContext(loaded);
    }, (failure) => {
      if (!current) return;
      shell.notify(t("payments.loadFailed", { error: errorText(failure) }), { level: "error" });
      onClose();
    });
    return () => {
      current = false;
    };
  }, [receiptId]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!context) return null;
  return <LoadedPaymentDialog context={context} receiptId={receiptId} onClose={onClose} />;
}

function LoadedPaymentDialog({ context, receiptId, onClose }: { context: PaymentContext; receiptId: string; onClose: () => void }) {
  const shell = useShell();
  const readOnly = useReadOnly();
  const receipt = context.receipts.find((r) => r.id === receiptId)!;
  const income = receipt.kind === "income";
  const currency = receipt.currency || "EUR";
  const money = (value: number) => formatMoneyCents(value, currency);
  const accounts = useMemo(() => accountsOf(shell.snapshot.settings.accountingProfile as Record<string, unknown> | null,
    t("payments.defaultAccount")), [shell.snapshot]);
  const [initial] = useState(() => startingCopy(context, receiptId));
  const [settlement, setSettlement] = useState<Settlement>(initial);
  const [form, setForm] = useState<Form>("none");
  const [payment, setPayment] = useState<PaymentDraft | null>(null);
  const [discountOn, setDiscountOn] = useState("");
  const [alert, setAlert] = useState("");
  const [saving, setSaving] = useState(false);
  const amounts = amountsOf(context, receipt, settlement);
  const conflicted = context.payments.receiptPayments.find((r) => r.receiptId === receiptId)?.conflicted ?? false;
  const guard = useUnsavedGuard({ value: { settlement, form }, baseline: JSON.stringify({ settlement: initial, form: "none" }), onClose });

  const openPayment = () => {
    setAlert("");
    setPayment({
      date: shell.today, amountCents: amounts.defaultAmount || amounts.charges, eurAmountCents: null, cash: false,
      bankAccount: accounts[0]?.account ?? "",
    });
    setForm("payment");
  };
  const openWriteOff = () => {
    setAlert("");
    setDiscountOn(writeOffDate(settlement, shell.today));
    setForm("discount");
  };
  const closeForm = () => {
    setForm("none");
    setAlert("");
  };

  /** The working copy with the open form applied, or its rule's message. */
  const applied = (): { settlement: Settlement } | { error: string } => {
    if (form === "payment" && payment) return addPayment(settlement, amounts, payment, currency, crypto.randomUUID());
    if (form === "discount") return writeOff(settlement, amounts, discountOn, crypto.randomUUID());
    return { settlement };
  };
  const apply = () => {
    const result = applied();
    if ("error" in result) {
      setAlert(t(result.error));
      return;
    }
    setSettlement(result.settlement);
    closeForm();
  };
  const save = async () => {
    const result = applied();
    if ("error" in result) {
      setAlert(t(result.error));
      return;
    }
    setSaving(true);
    try {
      await invoke("save_receipt_payments", { request: saveRequest(context, receipt, result.settlement) as never });
      await shell.reload();
      onClose();
    } catch (failure) {
      setAlert(errorText(failure));
      setSaving(false);
    }
  };

  const listed = settlement.entries.filter((e) => e.kind !== "repayment").sort((a, b) => a.date.localeCompare(b.date));
  const changed = JSON.stringify(settlement) !== JSON.stringify(initial);
  const actionsShown = !readOnly && form === "none" && (amounts.open * amounts.gross > 0 || (amounts.open === 0 && amounts.charges > 0));
  const accountName = (account: string) => {
    const found = accounts.find((a) => a.account === account);
    return found ? found.name : `DATEV ${account}`;
  };

  const details = (entry: Entry): string => {
    const parts = [formatDate(entry.date)];
    if (currency !== "EUR" && entry.eurAmountCents !== null) {
      const rate = entry.exchangeRate;
      parts.push(formatMoneyCents(entry.eurAmountCents, "EUR")
        + (rate ? ` (${t(rate.source === "ecb" ? "payments.dialog.rateEcb" : "payments.dialog.rateManual", { date: formatDate(rate.rateDate) })})` : ""));
    }
    if (entry.cash) parts.push(t("payments.dialog.inCash"));
    else if (entry.bankAccount) parts.push(t("payments.dialog.via", { account: accountName(entry.bankAccount) }));
    if (entry.reminderCents) parts.push(t("payments.dialog.reminderShare", { amount: money(entry.reminderCents) }));
    return parts.join(" · ");
  };

  const footer = (
    <>
      <span className="dialog-footer-spacer" />
      <Button disabled={saving} onClick={guard.close}>{readOnly ? t("payments.dialog.closeButton") : t("payments.dialog.cancel")}</Button>
      {readOnly ? null : (
        <Button variant="primary" shortcut="save" disabled={saving || !(changed || form !== "none" || context.conflictVersions.length > 0)}
                onClick={() => void save()}>{t("payments.dialog.save")}</Button>
      )}
    </>
  );

  const overview: [string, number, boolean?][] = [[t("payments.dialog.invoiceAmount"), amounts.gross]];
  if (amounts.gross > 0 && amounts.due < amounts.gross) overview.push([t("payments.dialog.creditNotes"), amounts.due - amounts.gross]);
  overview.push([t(income ? "payments.dialog.received" : "payments.dialog.paid"), amounts.settled]);
  if (amounts.creditRefund !== 0) overview.push([t("payments.dialog.creditRefund"), amounts.creditRefund]);
  else overview.push([t("payments.dialog.open"), amounts.open, amounts.open !== 0]);

  const chargePart = payment ? chargesPart(amounts, payment.amountCents) : 0;
  return (
    <DialogFrame title={t("payments.dialog.title")} subtitle={[receipt.vendor, receipt.invoiceNumber].filter(Boolean).join(" · ")}
                 onClose={guard.close} busy={saving} closeLabel={t("payments.dialog.closeButton")} footer={footer}
                 className="payment-dialog" onInput={guard.trackInput}>
      {alert ? <p role="alert" className="payment-alert">{alert}</p> : null}
      {context.conflictVersions.length > 0 ? (
        <div role="alert" className="payment-note">
          <p>{t("payments.dialog.versions")}</p>
          {context.conflictVersions.map((version, index) => {
            const entries = version.entries.filter((e) => e.kind !== "repayment");
            const sum = entries.reduce((total, e) => total + e.amountCents, 0);
            return (
              <Button key={index} disabled={readOnly} onClick={() => setSettlement(structuredClone(version))}>
                {[t("payments.dialog.takeVersion", { number: index + 1 }), ...entries.map((e) => formatDate(e.date)), money(sum)].join(" · ")}
              </Button>
            );
          })}
        </div>
      ) : conflicted ? <p role="alert" className="payment-note">{t("payments.dialog.conflicted")}</p> : null}
      {amounts.creditedDiscount > 0 ? (
        <p className="payment-note">{t(amounts.gross < 0 ? "payments.dialog.creditedDiscountNote" : "payments.dialog.creditedDiscountInvoice",
          { amount: money(amounts.creditedDiscount) })}</p>
      ) : null}
      <dl className="payment-overview">
        {overview.map(([label, value, open]) => (
          <div key={label} className={open ? "payment-open" : undefined}><dt>{label}</dt><dd>{money(value)}</dd></div>
        ))}
      </dl>
      <section aria-labelledby="payment-entries-title">
        <h3 id="payment-entries-title">{t(income ? "payments.dialog.incomingTitle" : "payments.dialog.paymentsTitle")}</h3>
        <p className="field-hint">{t(income ? "payments.dialog.incomingHint" : "payments.dialog.paymentsHint")}</p>
        {listed.length === 0 && settlement.advances.length === 0 ? <p>{t("payments.dialog.empty")}</p> : (
          <ul className="payment-entries">
            {listed.map((entry) => (
              <li key={entry.id}>
                <span><strong>{entryLabel(entry, settlement, income)}</strong> <small>{details(entry)}</small></span>
                <span className="payment-amount">{money(entry.amountCents + (entry.reminderCents ?? 0))}</span>
                {!readOnly && !entry.offsetReceiptId ? (
                  <Button variant="quiet" onClick={() => setSettlement(removeEntry(settlement, entry.id))}>{t(removeLabel[entry.kind])}</Button>
                ) : null}
              </li>
            ))}
            {settlement.advances.map((id) => {
              const advance = context.receipts.find((r) => r.id === id);
              return (
                <li key={id}>
                  <span><strong>{advance?.invoiceNumber ? t("payments.dialog.advanceNumber", { number: advance.invoiceNumber }) : t("payments.dialog.advance")}</strong>
                    {advance ? null : <small> {t("payments.dialog.advanceMissing")}</small>}</span>
                  <span className="payment-amount">{money(context.advanceCents?.[id] ?? 0)}</span>
                  {!readOnly ? <Button variant="quiet" onClick={() => setSettlement(removeAdvance(settlement, id))}>{t("payments.dialog.removeAdvance")}</Button> : null}
                </li>
              );
            })}
          </ul>
        )}
      </section>
      {actionsShown ? (
        <div className="payment-actions">
          <Button onClick={openPayment}>{t(listed.length ? "payments.dialog.morePayment" : "payments.dialog.newPayment")}</Button>
          {amounts.open * amounts.gross > 0 ? <Button onClick={openWriteOff}>{t("payments.dialog.writeOff")}</Button> : null}
        </div>
      ) : null}
      {form === "payment" && payment ? (
        <fieldset className="payment-form">
          <legend>{t("payments.dialog.enterPayment")}</legend>
          <div className="field-row">
            <Field label={t(income ? "payments.receivedOn" : "payments.paidOn")}>
              {(id) => <input id={id} type="date" className="form-control" value={payment.date}
                              onChange={(event) => setPayment({ ...payment, date: event.target.value })} />}
            </Field>
            <Field label={t("payments.dialog.amount", { currency })}>
              {(id) => <NumberField id={id} className="form-control" value={eurosFromCents(payment.amountCents)} minimumFractionDigits={2}
                                    onValueChange={(value) => setPayment({ ...payment, amountCents: centsFromEuros(value) })} />}
            </Field>
            {currency !== "EUR" ? (
              <Field label={t("payments.dialog.eurAmount")}>
                {(id) => <NumberField id={id} className="form-control" value={payment.eurAmountCents === null ? null : eurosFromCents(payment.eurAmountCents)}
                                      minimumFractionDigits={2} onClear={() => setPayment({ ...payment, eurAmountCents: null })}
                                      onValueChange={(value) => setPayment({ ...payment, eurAmountCents: centsFromEuros(value) })} />}
              </Field>
            ) : null}
          </div>
          {chargePart > 0 ? <p className="field-hint">{t("payments.dialog.reminderPart", { amount: money(chargePart) })}</p> : null}
          <label className="checkbox-field">
            <input type="checkbox" checked={payment.cash} onChange={(event) => setPayment({ ...payment, cash: event.target.checked })} />
            {t("payments.cash")}
          </label>
          {payment.cash && needsCashIdentification(settlement, payment.amountCents) ? <p className="payment-note">{t("payments.cashIdentification")}</p> : null}
          {!payment.cash && accounts.length >= 2 ? (
            <Field label={t("payments.paidVia")}>
              {(id) => (
                <Select id={id} value={payment.bankAccount} onChange={(event) => setPayment({ ...payment, bankAccount: event.target.value })}>
                  {accounts.map((a) => <option key={a.account} value={a.account}>{`${a.name} · DATEV ${a.account}`}</option>)}
                </Select>
              )}
            </Field>
          ) : null}
          <div className="payment-form-actions">
            <Button onClick={closeForm}>{t("payments.dialog.cancel")}</Button>
            <Button variant="primary" onClick={apply}>{t("payments.dialog.addPayment")}</Button>
          </div>
        </fieldset>
      ) : null}
      {form === "discount" ? (
        <fieldset className="payment-form">
          <legend>{t("payments.dialog.writeOff")}</legend>
          <Field label={t("payments.dialog.grantedOn")}>
            {(id) => <input id={id} type="date" className="form-control" value={discountOn} onChange={(event) => setDiscountOn(event.target.value)} />}
          </Field>
          <p className="field-hint">{t(income ? "payments.dialog.writeOffIncomeHint" : "payments.dialog.writeOffExpenseHint", { amount: money(amounts.open) })}</p>
          <div className="payment-form-actions">
            <Button onClick={closeForm}>{t("payments.dialog.cancel")}</Button>
            <Button variant="primary" onClick={apply}>{t("payments.dialog.writeOff")}</Button>
          </div>
        </fieldset>
      ) : null}
      {guard.element}
    </DialogFrame>
  );
}

const listeners = new Set<() => void>();
let shown: string | null = null;

/** Opens the payment dialog of a receipt, wherever the dialog's host is mounted. */
export function openPayments(receiptId: string): void {
  shown = receiptId;
  for (const listener of [...listeners]) listener();
}

/** The one payment dialog of the window. */
export function PaymentDialogHost() {
  const [receiptId, setReceiptId] = useState<string | null>(shown);
  useEffect(() => {
    const listener = () => setReceiptId(shown);
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  }, []);
  if (!receiptId) return null;
  return <PaymentDialog key={receiptId} receiptId={receiptId} onClose={() => {
    shown = null;
    setReceiptId(null);
  }} />;
}
