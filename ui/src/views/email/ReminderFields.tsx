// The reminder letter inside the mail review: which letter, its new
// deadline, its fee and whether the customer is a business, with the
// charges they give, the proposed mail and the letter as a PDF.

import { useMemo } from "react";
import { Field, Select, TextInput } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { documentMoney } from "../../documents/format";
import { proposeReminderMail, type ProposedMail } from "../../documents/mailTexts";
import { inLanguage, type InvoiceData, type InvoiceProfile } from "../../documents/model";
import { generatePaymentReminderPdf } from "../../documents/reminderPdf";
import {
  baseRateNotice, isBusinessRecipient, reminderDetails, reminderFee, reminderStage, type ReminderDetails, type ReminderKind,
} from "../../documents/reminders";
import { formatDate } from "../../format/display";
import { t } from "../../i18n";
import type { Receipt } from "../receipts/model";
import { reminderPlanOf } from "../sales/ProfileDialog";
import { clampedFee, deadlineProblem, reminderStart } from "../sales/reminderPrep";
import { unconfirmedAttempt, type ReminderLetter } from "./dispatch";

export interface LetterChoice {
  kind: ReminderKind;
  fee: number;
  deadline: string;
  business: boolean;
  /** The amount still open, from the payment state. */
  open: number;
}

/** The letter a review starts with: a waiting attempt's kind, fee and deadline, else the next letter of the plan. */
export function startLetter(receipt: Receipt, remainingCents: number, profile: InvoiceProfile, today: string): LetterChoice {
  const document = receipt.invoiceData as unknown as InvoiceData;
  const start = reminderStart(document, remainingCents, receipt.grossAmount ?? 0, profile.reminderPaymentTermsDays, today);
  const waiting = unconfirmedAttempt(receipt, true);
  const business = isBusinessRecipient(document.recipient);
  const fee = waiting?.reminderFee ?? reminderFee(document, reminderPlanOf(profile), profile.defaultReminderFee, start.kind, business, today);
  return { kind: start.kind, fee, deadline: start.deadline, business, open: start.open };
}

/** A change of letter or business flag offers the fee anew; a typed fee is kept within its bounds. */
export function changedLetter(document: InvoiceData, profile: InvoiceProfile, letter: LetterChoice, patch: Partial<LetterChoice>, today: string): LetterChoice {
  const next = { ...letter, ...patch };
  if (patch.kind !== undefined || patch.business !== undefined) {
    return { ...next, fee: reminderFee(document, reminderPlanOf(profile), profile.defaultReminderFee, next.kind, next.business, today) };
  }
  return patch.fee !== undefined ? { ...next, fee: clampedFee(next.kind, patch.fee) } : next;
}

export interface LetterState {
  details: ReminderDetails;
  proposal: ProposedMail;
  problem: string | null;
  label: string;
}

export function useLetterState(document: InvoiceData, profile: InvoiceProfile, letter: LetterChoice | null, today: string): LetterState | null {
  return useMemo(() => {
    if (!letter) return null;
    const problem = deadlineProblem(letter.deadline, today);
    const details = reminderDetails(document, letter.kind, letter.open, clampedFee(letter.kind, letter.fee), problem ? today : letter.deadline, letter.business, today);
    const label = letter.kind === "dunning" ? inLanguage(document, "Mahnung", "Overdue notice") : inLanguage(document, "Zahlungserinnerung", "Payment reminder");
    return { details, proposal: proposeReminderMail(document, details, profile), problem, label };
  }, [document, profile, letter, today]);
}

/** The letter as it goes with the mail; the deadline must be set and not past. */
export async function letterOf(document: InvoiceData, profile: InvoiceProfile, letter: LetterChoice, state: LetterState): Promise<ReminderLetter> {
  if (state.problem) throw state.problem;
  const bytes = await generatePaymentReminderPdf(document, state.details, profile);
  return { kind: letter.kind, fee: clampedFee(letter.kind, letter.fee), dueDate: letter.deadline, label: state.label, bytes, profile };
}

export function ReminderFields({ document, letter, state, today, disabled, onChange }: {
  document: InvoiceData; letter: LetterChoice; state: LetterState; today: string; disabled: boolean; onChange: (patch: Partial<LetterChoice>) => void;
}) {
  const euro = document.currency === "EUR";
  const { details } = state;
  const money = (value: number) => documentMoney(document, value, document.currency);
  const notice = baseRateNotice(today, letter.deadline);
  const dunnings = reminderStage(document).dunnings;
  const lumpSum = details.lumpSum > 0;
  return (
    <div className="sales-grid">
      <Field label={t("email.review.letter")}>{(id) => (
        <Select id={id} value={letter.kind} disabled={disabled} onChange={(event) => onChange({ kind: event.target.value as ReminderKind })}>
          <option value="payment-reminder">{t("invoices.reminder.paymentReminder")}</option>
          <option value="dunning">{t("invoices.reminder.dunningNumber", { number: dunnings + 1 })}</option>
        </Select>
      )}</Field>
      <Field label={`${t("email.review.deadline")} *`}>{(id) => (
        <TextInput id={id} type="date" required min={today} value={letter.deadline} disabled={disabled} aria-invalid={state.problem ? true : undefined}
                   onChange={(event) => onChange({ deadline: event.target.value })} />
      )}</Field>
      {letter.kind === "dunning" && euro ? (
        <Field label={`${t("email.review.fee")} (${document.currency})`}>{(id) => (
          <NumberField id={id} value={lumpSum ? 0 : letter.fee} min={0} max={9999} minimumFractionDigits={2} maximumFractionDigits={2}
                       disabled={disabled || lumpSum} onValueChange={(fee) => onChange({ fee })} />
        )}</Field>
      ) : null}
      {lumpSum && letter.kind === "dunning" ? <p className="field-hint">{t("email.review.lumpSumReplacesFee")}</p> : null}
      {euro ? (
        <div>
          <label className="checkbox-label">
            <input type="checkbox" className="native-control" checked={letter.business} disabled={disabled} onChange={(event) => onChange({ business: event.target.checked })} />
            <span>{t("email.review.business")}</span>
          </label>
          <p className="field-hint">{t("email.review.businessHint")}</p>
          <p className="field-hint">
            {details.defaultSince
              ? `${t("email.review.inDefault", { date: formatDate(details.defaultSince), reason: details.defaultReason })}${details.interest > 0
                ? ` · ${t("email.review.interestUntilDeadline", { amount: money(details.interest) })}` : ""}`
              : t("email.review.noDefaultYet")}
          </p>
        </div>
      ) : null}
      {notice ? <p className="callout callout-attention" role="note">{notice}</p> : null}
      {state.problem ? <p className="field-error" role="alert">{state.problem}</p> : null}
    </div>
  );
}
