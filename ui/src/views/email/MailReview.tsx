// The review before a document leaves by mail: warnings of earlier
// attempts, the sending account, recipient, subject and text, the HTML
// preview in a sandboxed frame, the attachments, and "send now".

import { useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { errorText, invoke } from "../../client/invoke";
import { DialogFrame } from "../../components/Dialog";
import { Button, Disclosure, Field, Select, TextInput, Textarea } from "../../components/Forms";
import { useUnsavedGuard } from "../../components/Guard";
import { useStore } from "../../components/hooks";
import { documentMoney } from "../../documents/format";
import { formatDate, formatDateTime } from "../../format/display";
import { t } from "../../i18n";
import { useReadOnly, useShell } from "../../shell/context";
import type { Receipt } from "../receipts/model";
import { mailAccounts } from "./accounts";
import { storedProfile } from "../sales/ProfileDialog";
import {
  attachesXrechnung, bodiesOf, bouncedAttempt, confirmArrived, documentOf, offeredLegalDocuments, prepareInMailApp, replyAddressOf, sendNow,
  startDraft, unconfirmedAttempt, type MailDraft, type SendOutcome,
} from "./dispatch";
import { MailPreview } from "./MailPreview";
import { reloadAndSync } from "./markSent";
import { defaultSenderOf, senderLabel, sendingAccounts } from "./model";
import { changedLetter, letterOf, ReminderFields, startLetter, useLetterState, type LetterChoice } from "./ReminderFields";
import { documentTypeLabel, withoutUndeliverable } from "./sentLog";

const HAND_OVER = ["mailto", "system-share"];

/** The review of a document's mail; with `reminder` (the amount still open) the mail carries a reminder letter. */
export function MailReview({ receipt, reminder, onClose }: { receipt: Receipt; reminder?: { remainingCents: number }; onClose: () => void }) {
  const shell = useShell();
  const readOnly = useReadOnly();
  const accounts = useStore(mailAccounts.subscribe, mailAccounts.snapshot);
  const document = documentOf(receipt);
  const [current] = useState(() => storedProfile(shell.snapshot.settings as Record<string, unknown>));
  const [letter, setLetter] = useState<LetterChoice | null>(() => (reminder ? startLetter(receipt, reminder.remainingCents, current, shell.today) : null));
  const letterState = useLetterState(document, current, letter, shell.today);
  const [draft, setDraft] = useState<MailDraft>(() => {
    const started = startDraft(receipt, accounts.status, current);
    if (!letterState) return started;
    return { ...started, ...letterState.proposal, senderAccountId: defaultSenderOf(accounts.status, true) ?? "", legalDocuments: [] };
  });
  // A new letter, fee or deadline proposes new texts; what the person wrote stays.
  const proposed = useRef(letterState?.proposal ?? null);
  const proposalKey = JSON.stringify(letterState?.proposal ?? null);
  useEffect(() => {
    const before = proposed.current;
    const next = letterState?.proposal ?? null;
    proposed.current = next;
    if (!before || !next) return;
    setDraft((shown) => ({ ...shown, subject: shown.subject === before.subject ? next.subject : shown.subject, body: shown.body === before.body ? next.body : shown.body }));
  }, [proposalKey]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [names, setNames] = useState<{ document: string; xrechnung?: string | null; reminder?: string | null } | null>(null);
  const guard = useUnsavedGuard({
    value: { recipient: draft.recipient, subject: draft.subject, body: draft.body, sender: draft.senderAccountId, letter },
    onClose,
  });
  const typeLabel = documentTypeLabel(document.documentType);
  const senders = sendingAccounts(accounts.status);
  const xrechnung = attachesXrechnung(receipt);
  useEffect(() => {
    void mailAccounts.start();
  }, []);
  // The default sender once the accounts are known.
  useEffect(() => {
    if (!draft.senderAccountId && accounts.loaded) setDraft((shown) => ({ ...shown, senderAccountId: defaultSenderOf(accounts.status, Boolean(reminder)) ?? "" }));
  }, [accounts.loaded, accounts.status]);
  useEffect(() => {
    invoke("email_attachment_names", { request: {
      invoiceNumber: document.invoiceNumber, xrechnung: xrechnung && !reminder, originalFileName: receipt.originalFileName ?? null, reminderLabel: letterState?.label ?? null,
    } }).then(setNames, () => setNames(null));
  }, [receipt.id, letterState?.label]);
  const bounced = bouncedAttempt(receipt);
  const unconfirmed = unconfirmedAttempt(receipt, Boolean(reminder));
  const chosenGone = draft.senderAccountId !== "" && !senders.some((account) => account.id === draft.senderAccountId);
  const replyAddress = replyAddressOf(senders.find((account) => account.id === draft.senderAccountId));
  const bodies = useMemo(() => bodiesOf(draft, replyAddress), [draft, replyAddress]);
  const offeredLegal = offeredLegalDocuments(document, draft.profile ?? document.profile);
  const set = (patch: Partial<MailDraft>) => setDraft((current) => ({ ...current, ...patch }));

  /** Runs one dispatch step; success closes the review, a failure shows its text here. */
  const dispatch = async (work: () => Promise<SendOutcome | null>) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    shell.busy.set(true);
    try {
      const outcome = await work();
      if (!outcome) return;
      if (outcome.ok) {
        shell.notify(outcome.message, { level: "success", target: { kind: "receipt", id: receipt.id } });
        await reloadAndSync(shell);
        onClose();
      } else {
        setError(outcome.message);
        await shell.reload();
      }
    } catch (failure) {
      setError(t("email.dispatch.notConfirmed", { error: errorText(failure) }));
    } finally {
      setBusy(false);
      shell.busy.set(false);
    }
  };
  /** The draft as it leaves: with the letter made from the current choice. */
  const outgoing = async (): Promise<MailDraft> => (letter && letterState
    ? { ...draft, reminder: await letterOf(document, current, letter, letterState) } : draft);
  // A letter without a valid deadline goes nowhere and records nothing; its field says why.
  const send = async (confirmedUnsent: boolean) => {
    if (!letterState?.problem) await dispatch(async () => sendNow(await outgoing(), { confirmedUnsent, readOnly, replyAddress }));
  };
  const prepare = (form: HTMLFormElement | null) => {
    if ((form && !form.reportValidity()) || letterState?.problem) return;
    void dispatch(async () => prepareInMailApp(await outgoing(), { readOnly }));
  };
  const toggleLegal = (name: string, on: boolean) =>
    set({ legalDocuments: on ? [...(draft.legalDocuments ?? []), name] : (draft.legalDocuments ?? []).filter((chosen) => chosen !== name) });
  const arrived = async () => {
    setBusy(true);
    try {
      await confirmArrived(receipt, Boolean(reminder));
      shell.notify(t("email.dispatch.arrivedConfirmed"), { level: "success", target: { kind: "receipt", id: receipt.id } });
      await reloadAndSync(shell);
      onClose();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void send(false);
  };
  const reason = (text: string | null | undefined) => (text ? ` (${withoutUndeliverable(text) || t("email.review.noReason")})` : "");

  return (
    <>
      <DialogFrame portal busy={busy} covered={accounts.editing !== null} eyebrow={letterState ? letterState.details.title : t("email.review.sendDocument", { document: typeLabel })} title={t("email.review.title")}
                   onClose={guard.close} onInput={guard.trackInput} className="sales-composer" form={{ onSubmit: submit }}
                   footer={(
                     <>
                       <Button disabled={busy} onClick={guard.close}>{t("email.review.cancel")}</Button>
                       <Button disabled={busy} onClick={(event) => prepare(event.currentTarget.form)}>{t("email.review.prepare")}</Button>
                       {!readOnly ? (
                         <Button type="submit" variant="primary" disabled={busy || !draft.senderAccountId || chosenGone}>
                           {busy ? t("email.review.sending") : t("email.review.sendNow")}
                         </Button>
                       ) : null}
                     </>
                   )}>
        {bounced ? (
          <div className="callout callout-danger" role="note">
            <strong>{t("email.review.bouncedTitle")}</strong>
            <p>{bounced.recipient ? t("email.review.bouncedTo", { date: formatDate(bounced.createdAt.slice(0, 10)), recipient: bounced.recipient, reason: reason(bounced.error) })
              : t("email.review.bounced", { date: formatDate(bounced.createdAt.slice(0, 10)), reason: reason(bounced.error) })}</p>
          </div>
        ) : null}
        {unconfirmed ? (
          <div className="callout callout-attention" role="note">
            <strong>{t("email.review.unconfirmedTitle")}</strong>
            <p>{HAND_OVER.includes(unconfirmed.channel ?? "") ? t("email.review.handedOver") : t("email.review.notConfirmed", { date: formatDateTime(unconfirmed.createdAt) })}
              {!readOnly ? ` ${t(unconfirmed.channel === "smtp" ? "email.review.askRecipient" : "email.review.checkSentFolder")}` : ""}</p>
            {!readOnly ? (
              <div className="card-actions">
                <Button disabled={busy} onClick={() => void arrived()}>{t("email.review.arrived")}</Button>
                <Button disabled={busy || !draft.senderAccountId} onClick={() => void send(true)}>{t("email.review.resend")}</Button>
              </div>
            ) : null}
          </div>
        ) : null}
        {!readOnly && (senders.length === 0 || chosenGone) ? (
          <div className="callout callout-attention" role="note">
            {accounts.error !== null ? (
              <>
                <strong>{t("email.review.accountsLocked")}</strong>
                <p>{t("email.review.lockedHint")}</p>
                <Button onClick={() => void mailAccounts.retry()}>{t("email.review.unlock")}</Button>
              </>
            ) : chosenGone ? (
              <>
                <strong>{t("email.review.chooseSenderAgain")}</strong>
                <p>{t("email.review.senderUnavailableHint")}</p>
              </>
            ) : (
              <>
                <strong>{t("email.review.senderMissing")}</strong>
                <p>{t("email.review.senderMissingHint")}</p>
                <Button onClick={() => mailAccounts.openNew()}>{t("email.review.setUpNow")}</Button>
              </>
            )}
          </div>
        ) : null}
        {!readOnly && senders.length > 0 ? (
          <Field label={t("email.review.from")}>{(id) => (
            <Select id={id} value={chosenGone ? "" : draft.senderAccountId} disabled={busy} onChange={(event) => set({ senderAccountId: event.target.value })}>
              {chosenGone || !draft.senderAccountId ? <option value="" disabled>{t("email.review.chooseSenderAgain")}</option> : null}
              {senders.map((account) => <option key={account.id} value={account.id}>{senderLabel(account)}</option>)}
            </Select>
          )}</Field>
        ) : null}
        {letter && letterState ? (
          <ReminderFields document={document} letter={letter} state={letterState} today={shell.today} disabled={busy}
                          onChange={(patch) => setLetter(changedLetter(document, current, letter, patch, shell.today))} />
        ) : null}
        <Field label={`${t("email.review.to")} *`}>{(id) => (
          <TextInput id={id} type="email" required value={draft.recipient} disabled={busy} onChange={(event) => set({ recipient: event.target.value })} />
        )}</Field>
        <Field label={`${t("email.review.subject")} *`}>{(id) => (
          <TextInput id={id} required maxLength={300} value={draft.subject} disabled={busy} onChange={(event) => set({ subject: event.target.value })} />
        )}</Field>
        <Field label={`${t("email.review.body")} *`}>{(id) => (
          <Textarea id={id} required maxLength={100_000} rows={12} value={draft.body} disabled={busy} onChange={(event) => set({ body: event.target.value })} />
        )}</Field>
        {senders.length > 0 && bodies.html ? (
          <Disclosure summary={t("email.review.previewSummary")} open>
            <MailPreview html={bodies.html} logo={bodies.logo ?? null} />
          </Disclosure>
        ) : null}
        <section aria-labelledby="mail-attachments">
          <h3 id="mail-attachments">{t("email.review.attachments")}</h3>
          <ul className="mail-attachments">
            <li>{names?.document ?? t("email.review.attachmentPdf", { document: typeLabel })} · {t("email.review.attachedOnSend")}</li>
            {letterState ? (
              <li>{names?.reminder ?? `${letterState.label}.pdf`} · {t("email.review.reminderAttached")}
                {letterState.details.total !== letterState.details.open
                  ? ` · ${t("email.review.totalClaim", { amount: documentMoney(document, letterState.details.total, document.currency) })}` : ""}</li>
            ) : null}
            {xrechnung && !reminder && names?.xrechnung ? <li>{names.xrechnung} · {t("email.review.xrechnungAttached")}</li> : null}
            {offeredLegal.map((name) => (
              <li key={name}>
                <label className="choice">
                  <input type="checkbox" checked={(draft.legalDocuments ?? []).includes(name)} disabled={busy}
                         onChange={(event) => toggleLegal(name, event.target.checked)} />
                  <span>{name}.pdf · {t(name === "AGB" ? "email.review.legalTerms" : "email.review.legalWithdrawal")}</span>
                </label>
              </li>
            ))}
            {bodies.html && document.documentType === "quote" && replyAddress ? <li>{t("email.review.decisionButtons")}</li> : null}
          </ul>
        </section>
        <p className="field-hint">{readOnly ? t("email.review.handOverHint") : t("email.review.sendHint")} {t("email.review.checkCarefully")}</p>
        {error ? <p className="callout callout-danger" role="alert">{error}</p> : null}
      </DialogFrame>
      {guard.element}
    </>
  );
}
