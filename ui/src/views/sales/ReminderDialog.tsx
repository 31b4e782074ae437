// Preparing a reminder letter for an unpaid invoice: kind, open amount,
// new deadline and fee with the claim they give, the letter as a PDF, and
// the reminder mail handed to the mail sending, whose answer is shown here.

import { useEffect, useState } from "react";
import { api } from "../../client/api";
import { errorText, invoke, isCommandNotFound } from "../../client/invoke";
import { DialogFrame } from "../../components/Dialog";
import { Button, Field, Select, TextInput, Textarea } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { formatDate } from "../../format/display";
import { t } from "../../i18n";
import { documentMoney } from "../../documents/format";
import { proposeReminderMail } from "../../documents/mailTexts";
import { inLanguage, type InvoiceData, type InvoiceProfile } from "../../documents/model";
import { generatePaymentReminderPdf } from "../../documents/reminderPdf";
import { baseRateNotice, isBusinessRecipient, reminderDetails, reminderFee, type ReminderKind } from "../../documents/reminders";
import { useReadOnly, useShell } from "../../shell/context";
import { sendNow } from "../email/dispatch";
import type { MailAccount } from "../export/advisorMail";
import type { Receipt } from "../receipts/model";
import { reminderPlanOf } from "./ProfileDialog";
import { clampedFee, deadlineProblem, reminderStart } from "./reminderPrep";

type Sending = { state: "idle" } | { state: "busy" } | { state: "sent"; text: string } | { state: "failed"; text: string; retry: boolean };

/** The configured accounts that may send; none while the program has no mail accounts. */
async function sendingAccounts(): Promise<MailAccount[]> {
  try {
    const status = await invoke("mail_accounts_status", {}) as { accounts?: MailAccount[] };
    return (status.accounts ?? []).filter((account) => account.sendEnabled);
  } catch (failure) {
    if (isCommandNotFound(failure, "mail_accounts_status")) return [];
    throw failure;
  }
}

export function ReminderDialog({ document, receipt, remainingCents, profile, onClose }: {
  document: InvoiceData; receipt: Receipt; remainingCents: number | null; profile: InvoiceProfile; onClose: () => void;
}) {
  const shell = useShell();
  const readOnly = useReadOnly();
  const today = shell.today;
  const start = reminderStart(document, remainingCents, receipt.grossAmount ?? 0, profile.reminderPaymentTermsDays, today);
  const business = isBusinessRecipient(document.recipient);
  const plan = reminderPlanOf(profile);
  const [kind, setKind] = useState<ReminderKind>(start.kind);
  const [open, setOpen] = useState(start.open);
  const [deadline, setDeadline] = useState(start.deadline);
  const [fee, setFee] = useState(() => reminderFee(document, plan, profile.defaultReminderFee, start.kind, business, today));
  const [accounts, setAccounts] = useState<MailAccount[] | null>(null);
  const [accountId, setAccountId] = useState("");
  const [recipient, setRecipient] = useState(document.recipient.email);
  const [sending, setSending] = useState<Sending>({ state: "idle" });
  const problem = deadlineProblem(deadline, today);
  const details = reminderDetails(document, kind, open, clampedFee(kind, fee), problem ? today : deadline, business, today);
  const proposal = proposeReminderMail(document, details, profile);
  const [mail, setMail] = useState(proposal);
  const proposalKey = JSON.stringify(proposal);
  useEffect(() => setMail(JSON.parse(proposalKey)), [proposalKey]);
  useEffect(() => {
    let current = true;
    sendingAccounts().then((found) => {
      if (!current) return;
      setAccounts(found);
      setAccountId((found.find((account) => account.defaultReminderSender) ?? found.find((account) => account.defaultSender) ?? found[0])?.id ?? "");
    }, (failure) => current && setSending({ state: "failed", text: errorText(failure), retry: false }));
    return () => {
      current = false;
    };
  }, []);
  const money = (value: number) => documentMoney(document, value, document.currency);
  const notice = baseRateNotice(today, deadline);
  const label = kind === "dunning" ? inLanguage(document, "Mahnung", "Overdue notice") : inLanguage(document, "Zahlungserinnerung", "Payment reminder");
  const letter = () => generatePaymentReminderPdf(document, details, profile);

  const savePdf = async () => {
    try {
      if (await api.exportPdf(`${details.title} ${document.invoiceNumber}`, await letter())) shell.notify(t("invoices.reminder.pdfSaved"), { level: "success" });
    } catch (failure) {
      shell.notify(errorText(failure), { level: "error" });
    }
  };
  const send = async (confirmedUnsent: boolean) => {
    if (problem) return;
    setSending({ state: "busy" });
    try {
      const bytes = await letter();
      const outcome = await sendNow({
        receipt, senderAccountId: accountId, recipient, subject: mail.subject, body: mail.body,
        reminder: { kind, fee: clampedFee(kind, fee), dueDate: deadline, label, bytes, profile },
      }, { confirmedUnsent, readOnly });
      if (outcome.ok) setSending({ state: "sent", text: outcome.message });
      else setSending({ state: "failed", text: outcome.message, retry: true });
      await shell.reload();
    } catch (failure) {
      setSending({ state: "failed", text: t("invoices.reminder.sendFailed", { error: errorText(failure) }), retry: false });
    }
  };
  const busy = sending.state === "busy";
  return (
    <DialogFrame portal busy={busy} eyebrow={`${receipt.vendor} · ${document.invoiceNumber}`} title={t("invoices.reminder.title", { title: details.title })}
                 onClose={onClose} closeLabel={t("invoices.composer.close")} className="sales-composer"
                 footer={(
                   <>
                     <Button disabled={busy} onClick={onClose}>{t("invoices.composer.closeButton")}</Button>
                     <Button disabled={busy || problem !== null} onClick={() => void savePdf()}>{t("invoices.composer.savePdf")}</Button>
                     <Button variant="primary" disabled={busy || problem !== null || !accountId || !recipient.trim() || sending.state === "sent"}
                             onClick={() => void send(false)}>{t("invoices.send")}</Button>
                   </>
                 )}>
      <div className="sales-grid">
        <Field label={t("invoices.reminder.kind")}>{(id) => (
          <Select id={id} value={kind} disabled={busy} onChange={(event) => {
            const next = event.target.value as ReminderKind;
            setKind(next);
            setFee(reminderFee(document, plan, profile.defaultReminderFee, next, business, today));
          }}>
            <option value="payment-reminder">{t("invoices.reminder.kinds.payment-reminder")}</option>
            <option value="dunning">{t("invoices.reminder.kinds.dunning")}</option>
          </Select>
        )}</Field>
        <Field label={t("invoices.reminder.open")}>{(id) => (
          <NumberField id={id} required value={open} min={0} minimumFractionDigits={2} maximumFractionDigits={2} disabled={busy} onValueChange={setOpen} />
        )}</Field>
        <Field label={`${t("invoices.reminder.deadline")} *`}>{(id) => (
          <TextInput id={id} type="date" required min={today} value={deadline} disabled={busy} aria-invalid={problem ? true : undefined}
                     onChange={(event) => setDeadline(event.target.value)} />
        )}</Field>
        {kind === "dunning" ? (
          <Field label={t("invoices.reminder.fee")}>{(id) => (
            <NumberField id={id} value={fee} min={0} max={9999} minimumFractionDigits={2} maximumFractionDigits={2} disabled={busy} onValueChange={setFee} />
          )}</Field>
        ) : null}
      </div>
      {problem ? <p className="field-error" role="alert">{problem}</p> : null}
      <dl className="sales-totals">
        {details.rows.map((row) => <div key={row.label}><dt>{row.label}</dt><dd>{money(row.amount)}</dd></div>)}
        <div className="sales-total-gross"><dt>{t("invoices.reminder.total")}</dt><dd>{money(details.total)}</dd></div>
      </dl>
      {details.defaultSince ? <p className="field-hint">{details.defaultReason}</p> : null}
      {details.basis ? <p className="field-hint">{details.basis}</p> : null}
      {notice ? <p className="callout callout-attention" role="note">{notice}</p> : null}
      <section aria-labelledby="reminder-mail">
        <h3 id="reminder-mail">{t("invoices.reminder.mailTitle")}</h3>
        {accounts !== null && accounts.length === 0 ? <p className="field-hint">{t("invoices.reminder.noAccount")}</p> : null}
        <div className="sales-grid">
          {accounts && accounts.length > 0 ? (
            <Field label={t("invoices.reminder.account")}>{(id) => (
              <Select id={id} value={accountId} disabled={busy} onChange={(event) => setAccountId(event.target.value)}>
                {accounts.map((account) => <option key={account.id} value={account.id}>{account.fromEmail ? `${account.label} · ${account.fromEmail}` : account.label}</option>)}
              </Select>
            )}</Field>
          ) : null}
          <Field label={t("invoices.fields.email")}>{(id) => (
            <TextInput id={id} type="email" required value={recipient} disabled={busy} onChange={(event) => setRecipient(event.target.value)} />
          )}</Field>
        </div>
        <Field label={t("invoices.reminder.subject")}>{(id) => (
          <TextInput id={id} value={mail.subject} disabled={busy} onChange={(event) => setMail({ ...mail, subject: event.target.value })} />
        )}</Field>
        <Field label={t("invoices.reminder.body")}>{(id) => (
          <Textarea id={id} rows={8} value={mail.body} disabled={busy} onChange={(event) => setMail({ ...mail, body: event.target.value })} />
        )}</Field>
        <p className="field-hint">{t("invoices.reminder.attachment", { name: label, date: formatDate(deadline) })}</p>
        {sending.state === "sent" ? <p className="callout callout-success" role="status">{sending.text}</p> : null}
        {sending.state === "failed" ? <p className="callout callout-danger" role="alert">{sending.text}</p> : null}
        {sending.state === "failed" && sending.retry && accountId ? <Button onClick={() => void send(true)}>{t("email.review.resend")}</Button> : null}
      </section>
    </DialogFrame>
  );
}
