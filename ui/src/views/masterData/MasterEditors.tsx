// The editors of a partner and of a service, with the partner's final
// deletion when nothing refers to it.

import { useEffect, useState } from "react";
import { ConfirmDialog, DialogFrame } from "../../components/Dialog";
import { Button, Field, Select, TextInput, Textarea } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import type { WorkspaceSnapshot } from "../../client/commands";
import { errorText, invoke } from "../../client/invoke";
import { t } from "../../i18n";
import { useReadOnly, useShell } from "../../shell/context";
import type { Customer } from "../sales/document";
import type { Service } from "./partners";
import { BlobImage } from "../../components/BlobImage";
import { lookUpLogo, VatCheck, wantsLogo } from "./PartnerChecks";

export type MasterSnapshot = Pick<WorkspaceSnapshot, "customers" | "services">;

interface EditorProps<T> {
  record: T;
  isNew: boolean;
  onSaved: (answer: MasterSnapshot, message: string) => void;
  onClose: () => void;
}

function EditorFrame({ title, isNew, busy, error, onClose, onSubmit, valid, extra, children }: {
  title: string; isNew: boolean; busy: boolean; error: string | null; onClose: () => void; onSubmit: () => void; valid: boolean; extra?: React.ReactNode; children: React.ReactNode;
}) {
  const readOnly = useReadOnly();
  return (
    <DialogFrame portal busy={busy} eyebrow={t(readOnly ? "masterData.editor.view" : isNew ? "masterData.editor.new" : "masterData.editor.edit")} title={title} onClose={onClose}
                 closeLabel={t("invoices.composer.close")}
                 form={{ onSubmit: (event) => { event.preventDefault(); if (!readOnly && valid) onSubmit(); } }}
                 footer={(
                   <>
                     {extra}
                     <Button onClick={onClose} disabled={busy}>{t(readOnly ? "masterData.close" : "masterData.cancel")}</Button>
                     {readOnly ? null : <Button type="submit" variant="primary" shortcut="save" disabled={busy || !valid}>{t("masterData.save")}</Button>}
                   </>
                 )}>
      {error ? <p className="field-error" role="alert">{error}</p> : null}
      <fieldset className="plain-fieldset" disabled={readOnly || busy}>{children}</fieldset>
    </DialogFrame>
  );
}

const PARTNER_TEXTS = [
  ["contactName", "masterData.field.contactOptional"], ["street", "masterData.field.street"], ["postalCode", "masterData.field.postalCode"],
  ["city", "masterData.field.city"], ["country", "masterData.field.country"], ["email", "masterData.field.email"], ["website", "masterData.field.websiteOptional"],
] as const;

export function PartnerEditor({ record, isNew, onSaved, onClose, captured = false }: EditorProps<Customer> & { captured?: boolean }) {
  const readOnly = useReadOnly();
  const [draft, setDraft] = useState(record);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const shell = useShell();
  const [obstacle, setObstacle] = useState<string | null | undefined>(undefined);
  const [confirmDelete, setConfirmDelete] = useState(false);
  useEffect(() => {
    if (isNew || readOnly) return;
    invoke("partner_deletion_obstacle", { id: record.id }).then((answer) => setObstacle(answer), () => setObstacle(undefined));
  }, [isNew, readOnly, record.id]);
  const set = (patch: Partial<Customer>) => setDraft({ ...draft, ...patch });
  const save = async () => {
    setBusy(true);
    setError(null);
    try {
      const name = draft.name.trim();
      const logo = wantsLogo(draft, record, isNew) ? await lookUpLogo(draft) : null;
      const answer = await invoke("save_customer", { customer: { ...draft, ...(logo ? { logo } : {}), name, updatedAt: new Date().toISOString() } });
      onSaved(answer, t("masterData.partnerSaved", { name }));
    } catch (failure) {
      setError(t("masterData.saveFailed", { error: errorText(failure) }));
    } finally {
      setBusy(false);
    }
  };
  const remove = async () => {
    setConfirmDelete(false);
    setBusy(true);
    try {
      onSaved(await invoke("delete_partner", { id: record.id }) as MasterSnapshot, t("masterData.deleted", { name: record.name }));
    } catch (failure) {
      setError(t("masterData.deleteFailed", { error: errorText(failure) }));
    } finally {
      setBusy(false);
    }
  };
  const extra = !isNew && !readOnly && obstacle === null
    ? <Button className="danger-button" disabled={busy} onClick={() => setConfirmDelete(true)}>{t("masterData.deleteForGood")}</Button> : null;
  return (
    <>
      <EditorFrame title={t("masterData.partners")} isNew={isNew} busy={busy} error={error} onClose={onClose} onSubmit={() => void save()}
                   valid={draft.name.trim() !== ""} extra={extra}>
        {obstacle ? <p className="field-hint">{obstacle}</p> : null}
        {captured ? <p className="field-hint" role="status">{t("masterData.scan.captured")}</p> : null}
        <div className="sales-grid">
          <Field label={t("masterData.field.role")}>{(id) => (
            <Select id={id} value={draft.role ?? "customer"} onChange={(event) => set({ role: event.target.value as Customer["role"] })}>
              {(["customer", "supplier", "both"] as const).map((role) => <option key={role} value={role}>{t(`masterData.role.${role}`)}</option>)}
            </Select>
          )}</Field>
          <Field label={t("masterData.field.nameRequired")}>{(id) => (
            <TextInput id={id} required value={draft.name} onChange={(event) => set({ name: event.target.value })} />
          )}</Field>
          {PARTNER_TEXTS.map(([key, label]) => (
            <Field key={key} label={t(label)}>{(id) => (
              <TextInput id={id} type={key === "email" ? "email" : "text"} value={String(draft[key] ?? "")}
                         onChange={(event) => set(key === "country" ? { country: event.target.value, vatConfirmation: undefined } : { [key]: event.target.value })} />
            )}</Field>
          ))}
          <Field label={t("masterData.field.vatId")}>{(id) => (
            <TextInput id={id} value={String(draft.vatId ?? "")} onChange={(event) => set({ vatId: event.target.value, vatConfirmation: undefined })} />
          )}</Field>
          <Field label={t("masterData.field.ibanOptional")}>{(id) => (
            <TextInput id={id} value={String(draft.iban ?? "")} onChange={(event) => set({ iban: event.target.value })} />
          )}</Field>
        </div>
        <p className="field-hint">{t("masterData.field.vatIdHint")}</p>
        <VatCheck partner={draft} disabled={busy || readOnly} onConfirmed={(vatConfirmation) => set({ vatConfirmation })} onError={setError} />
        <div className="master-logo">
          {draft.logo ? <BlobImage className="master-avatar" dataUrl={String(draft.logo)} alt={t("masterData.logo.alt")} /> : null}
          <span className="field-hint">{t("masterData.logo.hint")}</span>
          <Button disabled={busy || !(draft.website || draft.email)} onClick={async () => {
            setBusy(true);
            const logo = await lookUpLogo(draft);
            setBusy(false);
            if (logo) set({ logo });
            else shell.notify(t("masterData.logo.notFound"), { level: "info" });
          }}>{t(draft.logo ? "masterData.logo.reload" : "masterData.logo.load")}</Button>
          {draft.logo ? <Button disabled={busy} onClick={() => set({ logo: "" })}>{t("masterData.logo.remove")}</Button> : null}
        </div>
        <Field label={t("masterData.field.notesOptional")}>{(id) => (
          <Textarea id={id} rows={2} value={String(draft.notes ?? "")} onChange={(event) => set({ notes: event.target.value })} />
        )}</Field>
      </EditorFrame>
      {confirmDelete ? (
        <ConfirmDialog title={t("masterData.deleteTitle", { name: record.name })} description={t("masterData.deleteDescription")} confirmLabel={t("masterData.deleteForGood")}
                       destructive onConfirm={() => void remove()} onCancel={() => setConfirmDelete(false)} />
      ) : null}
    </>
  );
}

export function ServiceEditor({ record, isNew, onSaved, onClose }: EditorProps<Service>) {
  const [draft, setDraft] = useState(record);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const set = (patch: Partial<Service>) => setDraft({ ...draft, ...patch });
  const save = async () => {
    setBusy(true);
    setError(null);
    try {
      const description = draft.description.trim();
      const answer = await invoke("save_service", { service: { ...draft, description, updatedAt: new Date().toISOString() } });
      onSaved(answer, t("masterData.serviceSaved", { name: description }));
    } catch (failure) {
      setError(t("masterData.saveFailed", { error: errorText(failure) }));
    } finally {
      setBusy(false);
    }
  };
  return (
    <EditorFrame title={t("masterData.service")} isNew={isNew} busy={busy} error={error} onClose={onClose} onSubmit={() => void save()}
                 valid={draft.description.trim() !== ""}>
      <Field label={t("masterData.field.descriptionRequired")}>{(id) => (
        <Textarea id={id} required rows={2} value={draft.description} onChange={(event) => set({ description: event.target.value })} />
      )}</Field>
      <Field label={t("masterData.field.details")}>{(id) => (
        <Textarea id={id} rows={2} value={draft.details} onChange={(event) => set({ details: event.target.value })} />
      )}</Field>
      <div className="sales-grid">
        <Field label={t("masterData.field.unit")}>{(id) => (
          <TextInput id={id} list="master-units" value={draft.unit} onChange={(event) => set({ unit: event.target.value })} />
        )}</Field>
        <Field label={t("masterData.field.netUnitPrice")}>{(id) => (
          <NumberField id={id} value={draft.unitPrice} min={0} minimumFractionDigits={2} maximumFractionDigits={4} onValueChange={(unitPrice) => set({ unitPrice })} />
        )}</Field>
        <Field label={t("masterData.field.vatRate")}>{(id) => (
          <NumberField id={id} value={draft.vatRate} min={0} max={100} maximumFractionDigits={2} onValueChange={(vatRate) => set({ vatRate })} />
        )}</Field>
        <Field label={t("masterData.field.defaultDiscount")}>{(id) => (
          <NumberField id={id} value={draft.discountPercent} min={0} max={100} maximumFractionDigits={4} onValueChange={(discountPercent) => set({ discountPercent })} />
        )}</Field>
      </div>
    </EditorFrame>
  );
}
