// The mail that takes the accounting package to the tax advisor or the
// bookkeeper, through a sending mail account or the system's mail program.
// The ZIP password lives only in this dialog's state.

import { useState } from "react";
import { api } from "../../client/api";
import { errorText } from "../../client/invoke";
import { DialogFrame } from "../../components/Dialog";
import { Button, ChoiceGroup, Field, Select, Textarea, TextInput } from "../../components/Forms";
import { t } from "../../i18n";
import {
  accountLabel, advisorBody, advisorSubject, defaultSendingAccount, partBody, sendingAccounts, withGreeting, withPasswordParagraph,
  type ExportReview, type MailAccount,
} from "./advisorMail";

export interface AdvisorContacts {
  advisorContact: string;
  advisorEmail: string;
  bookkeeperContact: string;
  bookkeeperEmail: string;
  senderName: string;
}

interface PackageResult {
  review?: unknown;
  parts: number;
  sent: number;
  error?: string | null;
  plan: string;
}

export type MailOutcome = "mailed" | "staged" | "shared";

type Stage = { kind: "compose" } | { kind: "partial"; result: PackageResult; split: boolean } | { kind: "tooLarge"; parts: number };

export function AdvisorMailDialog({ review, contacts, accounts, onDone, onFailure, onClose }: {
  review: ExportReview;
  contacts: AdvisorContacts;
  accounts: MailAccount[];
  onDone: (outcome: MailOutcome) => void;
  onFailure: (message: string) => void;
  onClose: () => void;
}) {
  const senders = sendingAccounts(accounts);
  const [whom, setWhom] = useState<"advisor" | "bookkeeper">("advisor");
  const [accountId, setAccountId] = useState(() => defaultSendingAccount(accounts));
  const [recipient, setRecipient] = useState(contacts.advisorEmail);
  const [subject, setSubject] = useState(() => advisorSubject(review, contacts.senderName));
  const [body, setBody] = useState(() => advisorBody(review, contacts.advisorContact, contacts.senderName));
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [stage, setStage] = useState<Stage>({ kind: "compose" });
  const locked = stage.kind === "partial";
  const ready = recipient.trim() !== "" && subject.trim() !== "" && body.trim() !== "";

  const chooseWhom = (next: "advisor" | "bookkeeper") => {
    setWhom(next);
    setRecipient(next === "advisor" ? contacts.advisorEmail : contacts.bookkeeperEmail);
    setBody((current) => withGreeting(current, next === "advisor" ? contacts.advisorContact : contacts.bookkeeperContact));
  };
  const changePassword = (next: string) => {
    setPassword(next);
    setBody((current) => withPasswordParagraph(current, next !== ""));
  };

  const prepare = async () => {
    const outcome = await api.prepareAccountingPackageMail({ period: review.period, recipient: recipient.trim(), subject, body, password });
    if (outcome) onDone(outcome);
  };

  const send = async (split: boolean, fromPart: number, plan: string) => {
    setBusy(true);
    try {
      if (!accountId) {
        await prepare();
        return;
      }
      const result = await api.sendAccountingPackage({
        accountId, period: review.period, recipient: recipient.trim(), subject, body: split ? partBody(review, body) : body, password, split, fromPart, plan,
      }) as unknown as PackageResult | null;
      if (!result) await prepare();
      else if (result.review) onDone("mailed");
      else if (result.sent > 0 || result.error) setStage({ kind: "partial", result, split });
      else setStage({ kind: "tooLarge", parts: result.parts });
    } catch (failure) {
      onFailure(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <DialogFrame portal busy={busy} dismissible={!busy && !locked} title={t("finance.advisorMail.title")} onClose={onClose}
                 form={{ autoComplete: "off", onSubmit: (event) => { event.preventDefault(); if (ready && !locked) void send(false, 0, ""); } }}
                 footer={(
                   <>
                     <Button onClick={onClose} disabled={busy}>{t("finance.export.closeButton")}</Button>
                     {stage.kind === "partial" ? (
                       <Button variant="primary" disabled={busy} onClick={() => void send(stage.split, stage.result.sent, stage.result.plan)}>{t("finance.advisorMail.resume")}</Button>
                     ) : (
                       <Button type="submit" variant="primary" disabled={busy || !ready}>
                         {busy ? t("finance.advisorMail.sending") : accountId ? t("finance.advisorMail.send") : t("finance.advisorMail.prepare")}
                       </Button>
                     )}
                   </>
                 )}>
      <p className="export-hint">{t("finance.advisorMail.hint")}</p>
      {stage.kind === "partial" ? (
        <p className="field-error" role="alert">{t("finance.advisorMail.partial", { sent: stage.result.sent, parts: stage.result.parts, error: stage.result.error ?? "" })}</p>
      ) : null}
      {stage.kind === "tooLarge" ? (
        <div className="export-too-large" role="alert">
          <p>{t("finance.advisorMail.tooLarge")}</p>
          <div className="export-actions">
            {stage.parts > 1 ? <Button disabled={busy} onClick={() => void send(true, 0, "")}>{t("finance.advisorMail.split", { parts: stage.parts })}</Button> : null}
            <Button disabled={busy} onClick={() => { setBusy(true); void prepare().catch((failure) => onFailure(errorText(failure))).finally(() => setBusy(false)); }}>
              {t("finance.advisorMail.prepare")}
            </Button>
          </div>
        </div>
      ) : null}
      <fieldset className="export-fields" disabled={locked || busy}>
        {contacts.bookkeeperEmail ? (
          <ChoiceGroup label={t("finance.advisorMail.whom")} value={whom} onChange={chooseWhom}
                       choices={[{ value: "advisor", label: t("finance.advisorMail.advisor") }, { value: "bookkeeper", label: t("finance.advisorMail.bookkeeper") }]} />
        ) : null}
        <Field label={`${t("finance.advisorMail.to")} *`}>{(id) => (
          <TextInput id={id} type="email" required value={recipient} onChange={(event) => setRecipient(event.target.value)} />
        )}</Field>
        <Field label={t("finance.advisorMail.via")}>{(id) => (
          <Select id={id} value={accountId} onChange={(event) => setAccountId(event.target.value)}>
            {senders.map((account) => <option key={account.id} value={account.id}>{accountLabel(account)}</option>)}
            <option value="">{t("finance.advisorMail.mailApp")}</option>
          </Select>
        )}</Field>
        <Field label={`${t("finance.advisorMail.subject")} *`}>{(id) => (
          <TextInput id={id} required value={subject} onChange={(event) => setSubject(event.target.value)} />
        )}</Field>
        <Field label={`${t("finance.advisorMail.body")} *`}>{(id) => (
          <Textarea id={id} rows={10} required value={body} onChange={(event) => setBody(event.target.value)} />
        )}</Field>
        <Field label={t("finance.advisorMail.password")}>{(id) => (
          <TextInput id={id} type="password" autoComplete="new-password" value={password} onChange={(event) => changePassword(event.target.value)} />
        )}</Field>
        <p className="export-hint">{t("finance.advisorMail.passwordHint")}</p>
      </fieldset>
    </DialogFrame>
  );
}
