// The mail that asks the tax advisor or the bookkeeper once for the export
// details, through a sending mail account or the system's mail program.

import { useEffect, useState, type FormEvent } from "react";
import { openMailDraft } from "../../client/api";
import { errorText, invoke } from "../../client/invoke";
import { DialogFrame } from "../../components/Dialog";
import { Button, ChoiceGroup, Field, Select, Textarea, TextInput } from "../../components/Forms";
import { useStore } from "../../components/hooks";
import { t } from "../../i18n";
import { useShell } from "../../shell/context";
import { mailAccounts } from "../email/accounts";
import { defaultSenderOf, senderLabel, sendingAccounts } from "../email/model";
import { detailsRequestBody, detailsRequestSubject, requestGreeting, withFirstParagraph } from "./advisorMail";
import type { AdvisorContacts } from "./AdvisorMailDialog";

export function DetailsRequestDialog({ contacts, onClose }: { contacts: AdvisorContacts; onClose: () => void }) {
  const shell = useShell();
  const accounts = useStore(mailAccounts.subscribe, mailAccounts.snapshot);
  const senders = sendingAccounts(accounts.status);
  const [whom, setWhom] = useState<"advisor" | "bookkeeper">("advisor");
  const [accountId, setAccountId] = useState(() => defaultSenderOf(accounts.status, false) ?? senders[0]?.id ?? "");
  const [recipient, setRecipient] = useState(contacts.advisorEmail);
  const [subject, setSubject] = useState(() => detailsRequestSubject(contacts.senderName));
  const [body, setBody] = useState(() => detailsRequestBody(contacts.advisorContact, contacts.senderName));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    void mailAccounts.start();
  }, []);
  useEffect(() => {
    if (!accountId && senders.length > 0) setAccountId(defaultSenderOf(accounts.status, false) ?? senders[0]!.id);
  }, [accounts.status]);
  const ready = recipient.trim() !== "" && subject.trim() !== "" && body.trim() !== "";
  const chooseWhom = (next: "advisor" | "bookkeeper") => {
    setWhom(next);
    setRecipient(next === "advisor" ? contacts.advisorEmail : contacts.bookkeeperEmail);
    setBody((current) => withFirstParagraph(current, requestGreeting(next === "advisor" ? contacts.advisorContact : contacts.bookkeeperContact)));
  };
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!ready || busy) return;
    setBusy(true);
    setError(null);
    try {
      if (accountId) {
        await invoke("send_plain_mail", { request: { accountId, recipient: recipient.trim(), subject: subject.trim(), body } });
        shell.notify(t("finance.advisorMail.requestSent"), { level: "success", target: { kind: "view", view: "settings", section: "general" } });
      } else {
        await openMailDraft(recipient.trim(), subject.trim(), body);
      }
      onClose();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <DialogFrame portal busy={busy} title={t("finance.advisorMail.requestTitle")} onClose={onClose} form={{ onSubmit: (event) => void submit(event) }}
                 footer={(
                   <>
                     <Button disabled={busy} onClick={onClose}>{t("finance.export.closeButton")}</Button>
                     <Button type="submit" variant="primary" disabled={busy || !ready}>
                       {busy ? t("finance.advisorMail.sending") : accountId ? t("finance.advisorMail.send") : t("finance.advisorMail.prepare")}
                     </Button>
                   </>
                 )}>
      {contacts.bookkeeperEmail ? (
        <ChoiceGroup label={t("finance.advisorMail.whom")} value={whom} onChange={chooseWhom}
                     choices={[{ value: "advisor", label: t("finance.advisorMail.advisor") }, { value: "bookkeeper", label: t("finance.advisorMail.bookkeeper") }]} />
      ) : null}
      <Field label={`${t("finance.advisorMail.to")} *`}>{(id) => (
        <TextInput id={id} type="email" required value={recipient} disabled={busy} onChange={(event) => setRecipient(event.target.value)} />
      )}</Field>
      <Field label={t("finance.advisorMail.via")}>{(id) => (
        <Select id={id} value={accountId} disabled={busy} onChange={(event) => setAccountId(event.target.value)}>
          {senders.map((account) => <option key={account.id} value={account.id}>{senderLabel(account)}</option>)}
          <option value="">{t("finance.advisorMail.mailApp")}</option>
        </Select>
      )}</Field>
      <Field label={t("finance.advisorMail.subject")}>{(id) => (
        <TextInput id={id} required value={subject} disabled={busy} onChange={(event) => setSubject(event.target.value)} />
      )}</Field>
      <Field label={t("finance.advisorMail.body")}>{(id) => (
        <Textarea id={id} required rows={10} value={body} disabled={busy} onChange={(event) => setBody(event.target.value)} />
      )}</Field>
      {error ? <p className="callout callout-danger" role="alert">{error}</p> : null}
    </DialogFrame>
  );
}
