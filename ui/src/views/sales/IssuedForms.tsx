// The forms of an issued invoice: cancelling it with a reason, and removing
// a test invoice or one created by mistake once its number is typed.

import { useEffect, useRef, useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Button, Field, Select, TextInput, Textarea } from "../../components/Forms";
import { formatDate } from "../../format/display";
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
    <DialogFrame portal busy={busy} title={t("invoices.removeTestEntry")} onClose={onClose}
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

/** Asks which issue date a draft not dated today goes out with. */
export function IssueDateDialog({ date, today, onKeep, onToday, onCancel }: { date: string; today: string; onKeep: () => void; onToday: () => void; onCancel: () => void }) {
  const future = date > today;
  return (
    <DialogFrame portal alert title={t(future ? "invoices.issueDate.futureTitle" : "invoices.issueDate.title")} onClose={onCancel}
                 footer={(
                   <>
                     <Button onClick={onCancel}>{t("common.confirm.cancel")}</Button>
                     {future ? null : <Button onClick={onKeep}>{t("invoices.issueDate.keep", { date: formatDate(date) })}</Button>}
                     <Button variant="primary" data-autofocus onClick={onToday}>{t("invoices.issueDate.today", { date: formatDate(today) })}</Button>
                   </>
                 )}>
      <p>{t(future ? "invoices.issueDate.futureDescription" : "invoices.issueDate.description", { date: formatDate(date) })}</p>
    </DialogFrame>
  );
}

export interface MenuEntry {
  label: string;
  onSelect: () => void;
  danger?: boolean;
  /** Why the entry cannot be chosen now. */
  disabledHint?: string;
}

/** A button that opens a menu of entries; Escape, a choice or a pointer or focus outside closes it. */
export function MoreActions({ label, entries, disabled }: { label: string; entries: MenuEntry[]; disabled?: boolean }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement | null>(null);
  const trigger = useRef<HTMLButtonElement | null>(null);
  useEffect(() => {
    if (!open) return;
    const outside = (event: Event) => {
      if (box.current && !box.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", outside);
    document.addEventListener("focusin", outside);
    box.current?.querySelector<HTMLButtonElement>("[role=menuitem]")?.focus();
    return () => {
      document.removeEventListener("pointerdown", outside);
      document.removeEventListener("focusin", outside);
    };
  }, [open]);
  return (
    <div className="sales-more" ref={box} onKeyDown={(event) => {
      if (event.key !== "Escape" || !open) return;
      event.stopPropagation();
      setOpen(false);
      trigger.current?.focus();
    }}>
      <button ref={trigger} type="button" className="form-control secondary-button" aria-haspopup="menu" aria-expanded={open} disabled={disabled}
              onClick={() => setOpen(!open)}>{label}</button>
      {open ? (
        <div role="menu" className="row-menu sales-more-menu">
          {entries.map((entry) => (
            <button key={entry.label} type="button" role="menuitem" className={entry.danger ? "row-menu-item danger" : "row-menu-item"}
                    disabled={entry.disabledHint !== undefined} title={entry.disabledHint}
                    onClick={() => { setOpen(false); entry.onSelect(); }}>{entry.label}</button>
          ))}
        </div>
      ) : null}
    </div>
  );
}
