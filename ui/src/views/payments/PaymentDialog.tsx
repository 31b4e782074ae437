// The payment dialog "Zahlungen": what was paid of one receipt, the open rest,
// new payments, a financing with its rate plan, advances and the write-off of
// the rest, on a working copy that is saved as a whole.

import { useEffect, useMemo, useRef, useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import "./payments.css";
import { Button, Field, Select } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { useUnsavedGuard } from "../../components/Guard";
import { errorText, invoke } from "../../client/invoke";
import { centsFromEuros, eurosFromCents, formatDate, formatMoneyCents } from "../../format/display";
import { currentLocale, t } from "../../i18n";
import { useReadOnly, useShell } from "../../shell/context";
import {
  eurCentsAt, ecbRate, manualRate, paymentCarriesVat, proposedVatEurCents, rateFigure, signedLike,
} from "./exchange";
import {
  addAdvance, addFinancing, addRepayment, confirmRows, contractFieldsValid, contractOf, financingEntry, rateStart, withContract,
  type ContractDraft, type FinancingDraft, type RateDraft, type ScheduleRow,
} from "./financing";
import { AccountChoice, ContractFields, FinancingSection, planLine, RateFields } from "./FinancingParts";
import { GiroCode } from "./GiroCode";
import { useAdvanceCandidates, useMonthlyRate, useQuote, useSchedule, type AdvanceCandidate } from "./lookups";
import {
  accountsOf, addPayment, amountsOf, chargesPart, isIssuedInvoice, needsCashIdentification, removeAdvance, removeEntry,
  saveRequest, startingCopy, writeOff, writeOffDate, type Entry, type PaymentContext, type PaymentDraft, type Settlement, type StepResult,
} from "./model";

/** The id the financing of a plan preview carries; the entry added later gets its own. */
const PREVIEW_ENTRY_ID = "00000000-0000-4000-8000-000000000000";

type Form = "none" | "payment" | "financing" | "advance" | "discount" | "rate" | "terms";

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
  /** Opens with the rate form, as a due rate's task asks. */
  rateForm?: boolean;
  onClose: () => void;
}

/** Loads the receipt's payment context, then shows the dialog; a receipt that is gone closes it with a notice. */
export function PaymentDialog({ receiptId, rateForm = false, onClose }: PaymentDialogProps) {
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
  return <LoadedPaymentDialog context={context} receiptId={receiptId} rateForm={rateForm} onClose={onClose} />;
}

function candidateLabel(candidate: AdvanceCandidate, amount: number | undefined, money: (cents: number) => string): string {
  const cents = amount ?? (candidate.received !== undefined ? centsFromEuros(candidate.received)
    : (candidate.taxGroups ?? []).reduce((sum, g) => sum + centsFromEuros(g.net + g.tax), 0));
  return [candidate.invoiceNumber, formatDate(candidate.issueDate), money(cents)].filter(Boolean).join(" · ");
}

function LoadedPaymentDialog({ context, receiptId, rateForm, onClose }: {
  context: PaymentContext; receiptId: string; rateForm: boolean; onClose: () => void;
}) {
  const shell = useShell();
  const readOnly = useReadOnly();
  const receipt = context.receipts.find((r) => r.id === receiptId)!;
  const income = receipt.kind === "income";
  const currency = receipt.currency || "EUR";
  const money = (value: number) => formatMoneyCents(value, currency);
  const accounts = useMemo(() => accountsOf(shell.snapshot.settings.accountingProfile as Record<string, unknown> | null,
    t("payments.defaultAccount")), [shell.snapshot]);
  const defaultAccount = accounts[0]?.account ?? "";
  const [initial] = useState(() => startingCopy(context, receiptId));
  const [settlement, setSettlement] = useState<Settlement>(initial);
  const [form, setForm] = useState<Form>(() => (rateForm && !readOnly && financingEntry(initial) ? "rate" : "none"));
  const [touched, setTouched] = useState(false);
  const [payment, setPayment] = useState<PaymentDraft | null>(null);
  const [vatTyped, setVatTyped] = useState<number | null>(null);
  const [financing, setFinancing] = useState<FinancingDraft | null>(null);
  const [terms, setTerms] = useState<ContractDraft | null>(null);
  const [rate, setRate] = useState<RateDraft>(() => rateStart(null, initial, shell.today, defaultAccount));
  const [advanceChoice, setAdvanceChoice] = useState("");
  const [discountOn, setDiscountOn] = useState("");
  const [alert, setAlert] = useState("");
  const [saving, setSaving] = useState(false);
  const formElement = useRef<HTMLFieldSetElement | null>(null);
  const amounts = amountsOf(context, receipt, settlement);
  const conflicted = context.payments.receiptPayments.find((r) => r.receiptId === receiptId)?.conflicted ?? false;
  const guard = useUnsavedGuard({
    value: { settlement, form, touched }, baseline: JSON.stringify({ settlement: initial, form: "none", touched: false }), onClose,
  });

  // The plan is worked out for the working copy with an open financing or terms form applied.
  const preview = useMemo((): Settlement | null => {
    if (form === "financing" && financing && contractFieldsValid(financing, financing.amountCents) && financing.date) {
      const result = addFinancing(settlement, amounts, financing, PREVIEW_ENTRY_ID);
      return "settlement" in result ? result.settlement : null;
    }
    if (form === "terms" && terms && contractFieldsValid(terms, financingEntry(settlement)?.amountCents ?? 0)) return withContract(settlement, terms);
    return settlement;
  }, [form, financing, terms, settlement, amounts.open]); // eslint-disable-line react-hooks/exhaustive-deps
  const schedule = useSchedule(preview);
  const scheduleRows = schedule.key === schedule.requested ? schedule.rows : null;
  const scheduleCurrent = schedule.requested === JSON.stringify(settlement) && schedule.key === schedule.requested;
  const issued = isIssuedInvoice(receipt);
  const candidates = useAdvanceCandidates(receiptId, settlement, !issued && !readOnly);
  const foreign = currency !== "EUR";
  const quote = useQuote(currency, form === "payment" && foreign && payment?.date ? payment.date : null);
  const carriesVat = paymentCarriesVat(receipt);
  const monthly = useMonthlyRate(currency, form === "payment" && carriesVat && payment?.date ? payment.date.slice(0, 7) : null);
  const vatProposal = payment && monthly ? proposedVatEurCents(receipt, payment.amountCents, monthly) : null;
  const vatShown = vatTyped ?? vatProposal;

  // A quote that arrives sets the euro amount, unless it was typed by hand.
  useEffect(() => {
    const arrived = quote.quote;
    if (!arrived) return;
    setPayment((current) => current && current.exchangeRate?.source !== "manual"
      ? { ...current, exchangeRate: ecbRate(arrived), eurAmountCents: eurCentsAt(current.amountCents, arrived.foreignUnitsPerEur) }
      : current);
  }, [quote.quote]);

  const open = (next: Form) => {
    setAlert("");
    setTouched(false);
    setForm(next);
  };
  const openPayment = () => {
    setVatTyped(null);
    setPayment({ date: shell.today, amountCents: amounts.defaultAmount || amounts.charges, eurAmountCents: null, cash: false, bankAccount: defaultAccount });
    open("payment");
  };
  const openFinancing = () => {
    setFinancing({ lender: "", firstDueDate: "", months: null, totalCents: null, date: receipt.invoiceDate || shell.today, amountCents: amounts.open });
    open("financing");
  };
  const openAdvance = () => {
    setAdvanceChoice("");
    open("advance");
  };
  const openWriteOff = () => {
    setDiscountOn(writeOffDate(settlement, shell.today));
    open("discount");
  };
  const openTerms = () => {
    setTerms(contractOf(settlement));
    open("terms");
  };
  const openRate = () => {
    setRate(rateStart(scheduleCurrent ? scheduleRows : null, settlement, shell.today, defaultAccount));
    open("rate");
  };
  const closeForm = () => {
    setForm("none");
    setTouched(false);
    setAlert("");
  };
  const edit = <T,>(set: (value: T) => void) => (value: T) => {
    setTouched(true);
    set(value);
  };

  // Until the plan of the first financing arrives, the rate form asked for at opening starts with today.
  const rateSeeded = useRef(false);
  useEffect(() => {
    if (rateSeeded.current || form !== "rate" || touched || !scheduleCurrent) return;
    rateSeeded.current = true;
    setRate(rateStart(scheduleRows, settlement, shell.today, defaultAccount));
  }, [scheduleCurrent, scheduleRows]); // eslint-disable-line react-hooks/exhaustive-deps

  const changePaymentAmount = (amountCents: number) => {
    if (!payment) return;
    const next = { ...payment, amountCents };
    if (payment.exchangeRate?.source === "ecb") next.eurAmountCents = eurCentsAt(amountCents, payment.exchangeRate.foreignUnitsPerEur);
    setPayment(next);
  };
  const changePaymentDate = (date: string) => {
    if (!payment) return;
    setVatTyped(null);
    const next: PaymentDraft = { ...payment, date };
    if (payment.exchangeRate?.source === "ecb") {
      next.eurAmountCents = null;
      delete next.exchangeRate;
    }
    setPayment(next);
  };
  const changeEuros = (eurAmountCents: number | null) => {
    if (!payment) return;
    if (eurAmountCents === null) {
      const { exchangeRate: _rate, ...rest } = payment;
      setPayment({ ...rest, eurAmountCents: null });
      return;
    }
    const signed = signedLike(payment.amountCents, eurAmountCents);
    setPayment({
      ...payment, eurAmountCents: signed,
      exchangeRate: manualRate(payment.date, payment.amountCents, signed)
        ?? { source: "manual", requestedDate: payment.date, rateDate: payment.date, foreignUnitsPerEur: 0 },
    });
  };

  /** The working copy with the open form applied, or its rule's message. */
  const applied = (): StepResult => {
    const id = crypto.randomUUID();
    switch (form) {
      case "payment":
        return payment ? addPayment(settlement, amounts, { ...payment, vatEurCents: carriesVat ? vatShown : null }, currency, id) : { settlement };
      case "financing":
        return financing ? addFinancing(settlement, amounts, financing, id) : { settlement };
      case "terms":
        return terms ? { settlement: withContract(settlement, terms) } : { settlement };
      case "rate":
        return addRepayment(settlement, rate, id);
      case "advance":
        return addAdvance(settlement, advanceChoice);
      case "discount":
        return writeOff(settlement, amounts, discountOn, id);
      default:
        return { settlement };
    }
  };
  /** The form's own field checks (a lender, months in range), then its rules. */
  const checked = (): StepResult | null => {
    if (formElement.current && !formElement.current.closest("form")?.reportValidity()) return null;
    return applied();
  };
  const apply = () => {
    const result = checked();
    if (!result) return;
    if ("error" in result) {
      setAlert(t(result.error));
      return;
    }
    setSettlement(result.settlement);
    closeForm();
  };
  const save = async () => {
    const result = checked();
    if (!result) return;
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
  const confirm = (rows: ScheduleRow[]) => {
    setSettlement(confirmRows(settlement, rows, defaultAccount, () => crypto.randomUUID()));
    closeForm();
  };

  const listed = settlement.entries.filter((e) => e.kind !== "repayment").sort((a, b) => a.date.localeCompare(b.date));
  const changed = JSON.stringify(settlement) !== JSON.stringify(initial);
  const hasFinancing = Boolean(financingEntry(settlement));
  const actionsShown = !readOnly && form === "none" && (amounts.open * amounts.gross > 0 || (amounts.open === 0 && amounts.charges > 0));
  const marginScheme = (receipt as { invoiceData?: { lines?: { marginScheme?: boolean }[] } }).invoiceData?.lines?.some((l) => l.marginScheme) ?? false;
  const accountName = (account: string) => {
    const found = accounts.find((a) => a.account === account);
    return found ? found.name : `DATEV ${account}`;
  };
  const offered = candidates.filter((c) => !settlement.advances.includes(c.receiptId));

  const details = (entry: Entry): string => {
    const parts = [formatDate(entry.date)];
    if (foreign && entry.eurAmountCents !== null) {
      const rateOf = entry.exchangeRate;
      parts.push(formatMoneyCents(entry.eurAmountCents, "EUR")
        + (rateOf ? ` (${t(rateOf.source === "ecb" ? "payments.dialog.rateEcb" : "payments.dialog.rateManual", { date: formatDate(rateOf.rateDate) })})` : ""));
    }
    if (entry.kind === "payment" && carriesVat) {
      parts.push(entry.vatEurCents === undefined ? t("payments.dialog.vatMissing")
        : t("payments.dialog.vat", { amount: formatMoneyCents(entry.vatEurCents, "EUR") }));
    }
    if (entry.offsetReceiptId) {
      const other = context.receipts.find((r) => r.id === entry.offsetReceiptId);
      parts.push(other ? t("payments.dialog.offsetWith", { receipt: [other.vendor, other.invoiceNumber].filter(Boolean).join(" ") })
        : t("payments.dialog.offsetReceipt"));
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
  const formActions = (add: string) => (
    <div className="payment-form-actions">
      <Button onClick={closeForm}>{t("payments.dialog.cancel")}</Button>
      <Button variant="primary" type="submit">{t(add)}</Button>
    </div>
  );
  const formFrame = (legend: string, add: string, body: React.ReactNode) => (
    <form className="payment-form-frame" noValidate={false} onSubmit={(event) => {
      event.preventDefault();
      apply();
    }} onInput={() => setTouched(true)}>
      <fieldset className="payment-form" ref={formElement} disabled={saving}>
        <legend>{legend}</legend>
        {body}
        {formActions(add)}
      </fieldset>
    </form>
  );
  const scheduleAlert = (form === "financing" || form === "terms") && schedule.key === schedule.requested && schedule.error
    ? <p role="alert" className="payment-alert">{schedule.error}</p> : null;
  const contractPlan = (contract: ContractDraft, principal: number) => (
    <>
      <p className="field-hint">{planLine(contract, scheduleRows, principal, money)}</p>
      {scheduleAlert}
    </>
  );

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
        {overview.map(([label, value, marked]) => (
          <div key={label} className={marked ? "payment-open" : undefined}><dt>{label}</dt><dd>{money(value)}</dd></div>
        ))}
      </dl>
      {!income && !foreign && amounts.open > 0 && (context.partnerIban || context.statedIban) ? (
        <GiroCode vendor={receipt.vendor} iban={context.partnerIban || context.statedIban || ""} scanned={!context.partnerIban}
                  openCents={amounts.open} reference={receipt.invoiceNumber ?? ""} />
      ) : null}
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
                  <Button variant="quiet" onClick={() => setSettlement(removeEntry(settlement, entry.id))}>{t(removeLabel[entry.kind]!)}</Button>
                ) : null}
              </li>
            ))}
            {settlement.advances.map((id) => {
              const advance = context.receipts.find((r) => r.id === id);
              const candidate = candidates.find((c) => c.receiptId === id);
              const number = advance?.invoiceNumber || candidate?.invoiceNumber;
              return (
                <li key={id}>
                  <span><strong>{number ? t("payments.dialog.advanceNumber", { number }) : t("payments.dialog.advance")}</strong>
                    {advance || candidate ? null : <small> {t("payments.dialog.advanceMissing")}</small>}</span>
                  <span className="payment-amount">{money(context.advanceCents?.[id] ?? 0)}</span>
                  {!readOnly ? <Button variant="quiet" onClick={() => setSettlement(removeAdvance(settlement, id))}>{t("payments.dialog.removeAdvance")}</Button> : null}
                </li>
              );
            })}
          </ul>
        )}
      </section>
      {hasFinancing ? (
        <FinancingSection settlement={settlement} schedule={scheduleRows} scheduleCurrent={scheduleCurrent} today={shell.today} money={money}
                          readOnly={readOnly} termsOpen={form === "terms"} rateOpen={form === "rate"}
                          canConfirm={!saving && scheduleCurrent && (form === "none" || (form === "rate" && !touched))}
                          onEditTerms={openTerms} onEnterRate={openRate} onConfirm={confirm}
                          onRemove={(id) => setSettlement(removeEntry(settlement, id))} />
      ) : null}
      {actionsShown ? (
        <div className="payment-actions">
          <Button onClick={openPayment}>{t(listed.length ? "payments.dialog.morePayment" : "payments.dialog.newPayment")}</Button>
          {!income && !foreign && amounts.open > 0 && !hasFinancing ? <Button onClick={openFinancing}>{t("payments.dialog.newFinancing")}</Button> : null}
          {offered.length ? <Button onClick={openAdvance}>{t("payments.dialog.settleAdvance")}</Button> : null}
          {amounts.open * amounts.gross > 0 && !marginScheme ? <Button onClick={openWriteOff}>{t("payments.dialog.writeOff")}</Button> : null}
        </div>
      ) : null}
      {form === "payment" && payment ? formFrame(t("payments.dialog.enterPayment"), "payments.dialog.addPayment", (
        <>
          <div className="field-row">
            <Field label={t(income ? "payments.receivedOn" : "payments.paidOn")}>
              {(id) => <input id={id} type="date" className="form-control" value={payment.date} onChange={(event) => changePaymentDate(event.target.value)} />}
            </Field>
            <Field label={t("payments.dialog.amount", { currency })}>
              {(id) => <NumberField id={id} className="form-control" value={eurosFromCents(payment.amountCents)} minimumFractionDigits={2}
                                    onValueChange={(value) => changePaymentAmount(centsFromEuros(value))} />}
            </Field>
            {foreign ? (
              <Field label={t("payments.dialog.eurAmount")}>
                {(id) => <NumberField id={id} className="form-control" value={payment.eurAmountCents === null ? null : eurosFromCents(payment.eurAmountCents)}
                                      minimumFractionDigits={2} onClear={() => changeEuros(null)}
                                      onValueChange={(value) => changeEuros(centsFromEuros(value))} />}
              </Field>
            ) : null}
          </div>
          {chargePart > 0 ? <p className="field-hint">{t("payments.dialog.reminderPart", { amount: money(chargePart) })}</p> : null}
          {foreign ? <p className="field-hint" aria-live="polite">{rateNote(payment, quote, currency)}</p> : null}
          {foreign && carriesVat ? (
            <div className="field-row payment-vat">
              <Field label={t("payments.dialog.vatEur")}>
                {(id) => <NumberField id={id} className="form-control" value={vatShown === null ? null : eurosFromCents(vatShown)} minimumFractionDigits={2}
                                      onClear={() => setVatTyped(null)} onValueChange={(value) => setVatTyped(centsFromEuros(value))} />}
              </Field>
              {vatTyped !== null && vatProposal !== null && vatTyped !== vatProposal ? (
                <Button variant="quiet" onClick={() => setVatTyped(null)}>{t("payments.dialog.vatProposal", { amount: formatMoneyCents(vatProposal, "EUR") })}</Button>
              ) : null}
            </div>
          ) : null}
          <label className="checkbox-field">
            <input type="checkbox" checked={payment.cash} onChange={(event) => setPayment({ ...payment, cash: event.target.checked })} />
            {t("payments.cash")}
          </label>
          {payment.cash && needsCashIdentification(settlement, payment.amountCents) ? <p className="payment-note">{t("payments.cashIdentification")}</p> : null}
          {!payment.cash ? <AccountChoice accounts={accounts} value={payment.bankAccount} onChange={(bankAccount) => setPayment({ ...payment, bankAccount })} /> : null}
        </>
      )) : null}
      {form === "financing" && financing ? formFrame(t("payments.dialog.enterFinancing"), "payments.dialog.addFinancing", (
        <>
          <ContractFields contract={financing} currency={currency} onChange={edit((next: ContractDraft) => setFinancing({ ...financing, ...next }))}>
            <div className="field-row">
              <Field label={t("payments.dialog.financedAmount", { currency })}>
                {(id) => <NumberField id={id} className="form-control" value={eurosFromCents(financing.amountCents)} minimumFractionDigits={2}
                                      onValueChange={(value) => setFinancing({ ...financing, amountCents: centsFromEuros(value) })} />}
              </Field>
              <Field label={t("payments.dialog.financedOn")}>
                {(id) => <input id={id} type="date" className="form-control" value={financing.date}
                                onChange={(event) => setFinancing({ ...financing, date: event.target.value })} />}
              </Field>
            </div>
          </ContractFields>
          {contractPlan(financing, financing.amountCents)}
          <p className="field-hint">{t("payments.dialog.financingHint")}</p>
        </>
      )) : null}
      {form === "terms" && terms ? formFrame(t("payments.financing.editTerms"), "payments.financing.applyTerms", (
        <>
          <ContractFields contract={terms} currency={currency} onChange={edit(setTerms)} />
          {contractPlan(terms, financingEntry(settlement)?.amountCents ?? 0)}
        </>
      )) : null}
      {form === "rate" ? formFrame(t("payments.financing.enterRate"), "payments.financing.addRate", (
        <RateFields rate={rate} onChange={edit(setRate)} accounts={accounts} currency={currency} money={money} />
      )) : null}
      {form === "advance" ? formFrame(t("payments.dialog.settleAdvance"), "payments.dialog.settleAdvance", (
        <>
          <Field label={t("payments.dialog.advanceReceipt")}>
            {(id) => (
              <Select id={id} value={advanceChoice} onChange={(event) => setAdvanceChoice(event.target.value)}>
                <option value="">{t("payments.dialog.chooseReceipt")}</option>
                {offered.map((c) => <option key={c.receiptId} value={c.receiptId}>{candidateLabel(c, context.advanceCents?.[c.receiptId], money)}</option>)}
              </Select>
            )}
          </Field>
          <p className="field-hint">{t("payments.dialog.advanceHint")}</p>
        </>
      )) : null}
      {form === "discount" ? formFrame(t("payments.dialog.writeOff"), "payments.dialog.writeOff", (
        <>
          <Field label={t("payments.dialog.grantedOn")}>
            {(id) => <input id={id} type="date" className="form-control" value={discountOn} onChange={(event) => setDiscountOn(event.target.value)} />}
          </Field>
          <p className="field-hint">{t(income ? "payments.dialog.writeOffIncomeHint" : "payments.dialog.writeOffExpenseHint", { amount: money(amounts.open) })}</p>
        </>
      )) : null}
      {guard.element}
    </DialogFrame>
  );
}

/** The note under a foreign-currency payment: where its rate comes from, and the rate. */
function rateNote(payment: PaymentDraft, quote: ReturnType<typeof useQuote>, currency: string): string {
  const rate = payment.exchangeRate;
  if (rate?.source === "manual") {
    return rate.foreignUnitsPerEur > 0
      ? `${t("payments.dialog.quoteManual")} · 1 EUR = ${rateFigure(rate.foreignUnitsPerEur, currentLocale())} ${currency}` : t("payments.dialog.quoteManual");
  }
  if (quote.loading) return t("payments.dialog.quoteLoading");
  if (quote.failed || !quote.quote) return t("payments.dialog.quoteFailed");
  const source = quote.quote.cached ? t("payments.dialog.quoteOffline", { date: formatDate(quote.quote.rateDate) })
    : t("payments.dialog.quoteEcb", { date: formatDate(quote.quote.rateDate) });
  return `${source} · 1 EUR = ${rateFigure(quote.quote.foreignUnitsPerEur, currentLocale())} ${currency}`;
}

const listeners = new Set<() => void>();
let shown: { receiptId: string; rateForm: boolean } | null = null;

/** Opens the payment dialog of a receipt, wherever the dialog's host is mounted; a due rate opens it with the rate form. */
export function openPayments(receiptId: string, options: { rateForm?: boolean } = {}): void {
  shown = { receiptId, rateForm: options.rateForm ?? false };
  for (const listener of [...listeners]) listener();
}

/** The one payment dialog of the window. */
export function PaymentDialogHost() {
  const [request, setRequest] = useState(shown);
  useEffect(() => {
    const listener = () => setRequest(shown);
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  }, []);
  if (!request) return null;
  return <PaymentDialog key={request.receiptId} receiptId={request.receiptId} rateForm={request.rateForm} onClose={() => {
    shown = null;
    setRequest(null);
  }} />;
}
