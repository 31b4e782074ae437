// The forms of an issued invoice: cancelling it with a reason, and removing
// a test invoice or one created by mistake once its number is typed.

import { useEffect, useRef, useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Button, Field, Select, TextInput, Textarea } from "../../components/Forms";
import { t } from "../../i18n";
import type { Receipt } from "../receipts/model";
import type { DeletionReason } from "./workflow";

/** Runs a submit once: a second one while the first is running is ignored. */
function useOnce(busy: boolean) {
  const running = useRef(false);
  useEffect(() => {
    if (!busy) running.current = false;
  }, [busy]);
  return (work: () => void) => {
    if (busy || running.current) return;
    running.current = true;
    work();
  };
}

export function CancelDialog({ receipt, busy, onConfirm, onClose }: { receipt: Receipt; busy: boolean; onConfirm: (reason: string) => void; onClose: () => void }) {
  const [reason, setReason] = useState("");
  const once = useOnce(busy);
  return (
    <DialogFrame portal busy={busy} title={t("invoices.cancel.title", { number: receipt.invoiceNumber })} onClose={onClose}
                 form={{ onSubmit: (event) => { event.preventDefault(); if (reason.trim()) once(() => onConfirm(reason.trim())); } }}
                 footer={(
                   <>
                     <Button onClick={onClose} disabled={busy}>{t("invoices.action.back")}</Button>
                     <Button type="submit" variant="primary" disabled={busy || reason.trim() === ""}>
                       {busy ? t("invoices.action.wait") : t("invoices.cancel.confirm")}
                     </Button>
                   </>
                 )}>
      <p>{t("invoices.cancel.description")}</p>
      <Field label={`${t("invoices.cancel.reason")} *`}>{(id) => (
        <Textarea id={id} required rows={3} maxLength={500} value={reason} onChange={(event) => setReason(event.target.value)} />
      )}</Field>
    </DialogFrame>
  );
}

export function DeleteDialog({ original, related, busy, onConfirm, onClose }: {
  original: Receipt; related: { opened: string; related: string } | null; busy: boolean; onConfirm: (typed: string, reason: DeletionReason) => void; onClose: () => void;
}) {
  const [reason, setReason] = useState<DeletionReason | "">("");
  const [typed, setTyped] = useState("");
  const once = useOnce(busy);
  const ready = reason !== "" && typed === original.invoiceNumber;
  return (
    <DialogFrame portal busy={busy} title={t("invoices.action.removeTitle", { number: original.invoiceNumber })} onClose={onClose}
                 form={{ onSubmit: (event) => { event.preventDefault(); if (ready) once(() => onConfirm(typed, reason as DeletionReason)); } }}
                 footer={(
                   <>
                     <Button onClick={onClose} disabled={busy}>{t("invoices.action.back")}</Button>
                     <Button type="submit" className="danger-button" disabled={busy || !ready}>
                       {busy ? t("invoices.action.wait") : t(related ? "invoices.action.removeLinked" : "invoices.action.removeVersion")}
                     </Button>
                   </>
                 )}>
      <p>{t("invoices.action.removeDescription")}</p>
      <div className="callout callout-danger" role="note">
        <p>{t("invoices.action.removeGroup", { number: original.invoiceNumber })}</p>
        {related ? <p>{t("invoices.action.related", related)}</p> : null}
        <p>{t("invoices.action.trash")}</p>
      </div>
      <Field label={`${t("invoices.action.reason")} *`}>{(id) => (
        <Select id={id} required value={reason} onChange={(event) => setReason(event.target.value as DeletionReason | "")}>
          <option value="">{t("invoices.action.choose")}</option>
          <option value="test">{t("invoices.action.reasonTest")}</option>
          <option value="mistake">{t("invoices.action.reasonMistake")}</option>
        </Select>
      )}</Field>
      <Field label={t("invoices.action.confirmNumber", { number: original.invoiceNumber })}>{(id) => (
        <TextInput id={id} required autoComplete="off" spellCheck={false} value={typed} onChange={(event) => setTyped(event.target.value)} />
      )}</Field>
    </DialogFrame>
  );
}
