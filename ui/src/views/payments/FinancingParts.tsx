// The financing parts of the payment dialog: the contract fields with their
// plan preview, the rate form's fields and the section with the rate plan.

import { Button, Field, Select } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { centsFromEuros, eurosFromCents, formatDate } from "../../format/display";
import { t } from "../../i18n";
import {
  financingFigures, MAX_TERM_MONTHS, monthlyRate, rowState, unclaimedRepayments,
  type ContractDraft, type RateDraft, type ScheduleRow,
} from "./financing";
import type { Account, Settlement } from "./model";

/** The account choice, shown only when there are two or more accounts. */
export function AccountChoice({ accounts, value, onChange, disabled }: {
  accounts: Account[]; value: string; onChange: (account: string) => void; disabled?: boolean;
}) {
  if (accounts.length < 2) return null;
  return (
    <Field label={t("payments.paidVia")}>
      {(id) => (
        <Select id={id} value={value} disabled={disabled} onChange={(event) => onChange(event.target.value)}>
          {accounts.map((a) => <option key={a.account} value={a.account}>{`${a.name} · DATEV ${a.account}`}</option>)}
        </Select>
      )}
    </Field>
  );
}

/** The plan line under the contract: rates, the last rate, interest and the first due date. */
export function planLine(contract: ContractDraft, schedule: ScheduleRow[] | null, principalCents: number, money: (cents: number) => string): string {
  const monthly = monthlyRate(contract);
  if (!contract.months || contract.totalCents === null || monthly === null || !schedule?.length) return t("payments.financing.planHint");
  const parts = [t("payments.financing.planRates", { count: schedule.length, amount: money(monthly) })];
  const last = schedule.at(-1)!;
  if (schedule.length > 1 && last.amountCents !== monthly) parts.push(t("payments.financing.planLast", { amount: money(last.amountCents) }));
  parts.push(t("payments.financing.planInterest", { amount: money(Math.max(0, contract.totalCents - principalCents)) }));
  parts.push(t("payments.financing.planFirst", { date: formatDate(schedule[0]!.dueDate) }));
  return parts.join(" · ");
}

export interface ContractFieldsProps {
  contract: ContractDraft;
  onChange: (contract: ContractDraft) => void;
  currency: string;
  /** The financed amount and date fields of a new financing, placed between the contract fields. */
  children?: React.ReactNode;
}

export function ContractFields({ contract, onChange, currency, children }: ContractFieldsProps) {
  const monthly = monthlyRate(contract);
  return (
    <>
      <Field label={t("payments.financing.lender")}>
        {(id) => <input id={id} className="form-control" required value={contract.lender} placeholder={t("payments.financing.lenderPlaceholder")}
                        onChange={(event) => onChange({ ...contract, lender: event.target.value })} />}
      </Field>
      {children}
      <div className="field-row">
        <Field label={t("payments.financing.firstDue")}>
          {(id) => <input id={id} type="date" className="form-control" value={contract.firstDueDate}
                          onChange={(event) => onChange({ ...contract, firstDueDate: event.target.value })} />}
        </Field>
        <Field label={t("payments.financing.months")}>
          {(id) => <NumberField id={id} className="form-control" value={contract.months} min={1} max={MAX_TERM_MONTHS} maximumFractionDigits={0}
                                emptyWhenZero onClear={() => onChange({ ...contract, months: null })}
                                onValueChange={(value) => onChange({ ...contract, months: value || null })} />}
        </Field>
      </div>
      <div className="field-row">
        <Field label={t("payments.financing.monthly", { currency })}>
          {(id) => <NumberField id={id} className="form-control" disabled={!contract.months} minimumFractionDigits={2} min={0}
                                value={monthly === null ? null : eurosFromCents(monthly)} onClear={() => onChange({ ...contract, totalCents: null })}
                                onValueChange={(value) => onChange({ ...contract, totalCents: centsFromEuros(value) * (contract.months ?? 0) })} />}
        </Field>
        <Field label={t("payments.financing.total", { currency })}>
          {(id) => <NumberField id={id} className="form-control" minimumFractionDigits={2} min={0}
                                value={contract.totalCents === null ? null : eurosFromCents(contract.totalCents)}
                                onClear={() => onChange({ ...contract, totalCents: null })}
                                onValueChange={(value) => onChange({ ...contract, totalCents: centsFromEuros(value) })} />}
        </Field>
      </div>
    </>
  );
}

export function RateFields({ rate, onChange, accounts, currency, money }: {
  rate: RateDraft; onChange: (rate: RateDraft) => void; accounts: Account[]; currency: string; money: (cents: number) => string;
}) {
  return (
    <>
      <div className="field-row">
        <Field label={t("payments.paidOn")}>
          {(id) => <input id={id} type="date" className="form-control" value={rate.date} onChange={(event) => onChange({ ...rate, date: event.target.value })} />}
        </Field>
        <Field label={t("payments.financing.rateAmount", { currency })}>
          {(id) => <NumberField id={id} className="form-control" value={eurosFromCents(rate.amountCents)} minimumFractionDigits={2}
                                onValueChange={(value) => onChange({ ...rate, amountCents: centsFromEuros(value) })} />}
        </Field>
        <Field label={t("payments.financing.rateInterest", { currency })}>
          {(id) => <NumberField id={id} className="form-control" value={eurosFromCents(rate.interestCents)} minimumFractionDigits={2}
                                onValueChange={(value) => onChange({ ...rate, interestCents: centsFromEuros(value) })} />}
        </Field>
      </div>
      <AccountChoice accounts={accounts} value={rate.bankAccount} onChange={(bankAccount) => onChange({ ...rate, bankAccount })} />
      <label className="checkbox-field">
        <input type="checkbox" checked={rate.special} onChange={(event) => onChange({ ...rate, special: event.target.checked })} />
        {t("payments.financing.special")}
      </label>
      {rate.special ? <p className="field-hint">{t("payments.financing.specialHint")}</p> : null}
      <p className="field-hint">{t("payments.financing.ratePreview", {
        principal: money(Math.max(0, rate.amountCents - rate.interestCents)), interest: money(rate.interestCents),
      })}</p>
    </>
  );
}

export interface FinancingSectionProps {
  settlement: Settlement;
  schedule: ScheduleRow[] | null;
  /** Whether the plan was worked out for the working copy as it stands. */
  scheduleCurrent: boolean;
  today: string;
  money: (cents: number) => string;
  readOnly: boolean;
  termsOpen: boolean;
  rateOpen: boolean;
  canConfirm: boolean;
  onEditTerms: () => void;
  onEnterRate: () => void;
  onConfirm: (rows: ScheduleRow[]) => void;
  onRemove: (entryId: string) => void;
}

export function FinancingSection(props: FinancingSectionProps) {
  const { settlement, schedule, today, money, readOnly } = props;
  const figures = financingFigures(settlement);
  const terms = settlement.financingTerms;
  const rows = props.scheduleCurrent ? schedule ?? [] : [];
  const unpaid = rows.filter((row) => rowState(row, settlement, today) !== "paid");
  const due = unpaid.filter((row) => rowState(row, settlement, today) === "due");
  const paidRows = rows.length - unpaid.length;
  const repayments = settlement.entries.filter((e) => e.kind === "repayment");
  const paidLine = figures.repaid > 0 ? [t("payments.financing.repaid", { amount: money(figures.repaid) })] : [];
  paidLine.push(rows.length ? t("payments.financing.paidOfPlan", { paid: paidRows, count: rows.length })
    : t("common.instalments", { count: repayments.length }));
  const confirmable = !readOnly && props.canConfirm;
  return (
    <section className="payment-financing" aria-labelledby="payment-financing-title">
      <h3 id="payment-financing-title">{t("payments.financing.title", { lender: settlement.lender })}</h3>
      <p className="field-hint">
        {terms?.termMonths && terms.totalRepaymentCents
          ? t("payments.financing.contract", {
            months: terms.termMonths, total: money(terms.totalRepaymentCents), interest: money(terms.totalRepaymentCents - figures.financed),
          })
          : t("payments.financing.contractUnknown")}
      </p>
      {!readOnly && !props.termsOpen ? <Button variant="quiet" onClick={props.onEditTerms}>{t("payments.financing.editTerms")}</Button> : null}
      <dl className="payment-overview">
        <div><dt>{figures.remaining === null ? t("payments.financing.outstanding") : t("payments.financing.remaining")}</dt>
          <dd>{money(figures.remaining ?? figures.outstandingPrincipal)}</dd></div>
        <div><dt>{paidLine.join(" · ")}</dt><dd /></div>
      </dl>
      {rows.length ? (
        <ol className="payment-plan">
          {rows.map((row) => {
            const state = rowState(row, settlement, today);
            const interest = t("payments.financing.interestPart", { amount: money(row.interestCents) });
            return (
              <li key={row.number} className={`payment-plan-${state}`}>
                <span><strong>{t("payments.financing.rateNumber", { number: row.number })}</strong>
                  <small>{[t(state === "paid" ? "payments.financing.paidOn" : "payments.financing.dueOn", { date: formatDate(row.dueDate) }), interest].join(" · ")}</small></span>
                <span className="payment-amount">{money(row.amountCents)}</span>
                {state === "paid" && !readOnly && row.paidEntryId ? (
                  <Button variant="quiet" onClick={() => props.onRemove(row.paidEntryId!)}>{t("payments.financing.removeRate")}</Button>
                ) : null}
                {confirmable && row === unpaid[0] ? (
                  <Button onClick={() => props.onConfirm([row])}>{t("payments.financing.confirm")}</Button>
                ) : null}
              </li>
            );
          })}
        </ol>
      ) : null}
      {unclaimedRepayments(settlement, props.scheduleCurrent ? schedule : null).length ? (
        <ul className="payment-entries">
          {unclaimedRepayments(settlement, props.scheduleCurrent ? schedule : null).map((entry) => (
            <li key={entry.id}>
              <span><strong>{t(entry.specialRepayment ? "payments.financing.specialRepayment" : "payments.financing.rate")}</strong>
                <small>{[formatDate(entry.date), t(entry.specialRepayment ? "payments.financing.specialRepaymentOf" : "payments.financing.rateOf", {
                  principal: money(entry.amountCents), interest: money(entry.interestCents),
                })].join(" · ")}</small></span>
              <span className="payment-amount">{money(entry.amountCents + entry.interestCents)}</span>
              {!readOnly ? <Button variant="quiet" onClick={() => props.onRemove(entry.id)}>{t("payments.financing.removeRate")}</Button> : null}
            </li>
          ))}
        </ul>
      ) : null}
      {!readOnly && figures.outstandingPrincipal > 0 && !props.rateOpen ? (
        <div className="payment-actions">
          {confirmable && due.length > 1 ? <Button onClick={() => props.onConfirm(due)}>{t("payments.financing.confirmDue", { count: due.length })}</Button> : null}
          <Button onClick={props.onEnterRate}>{t(rows.length ? "payments.financing.enterOtherRate" : "payments.financing.enterRate")}</Button>
        </div>
      ) : null}
    </section>
  );
}
