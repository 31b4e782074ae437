// The invoice profile dialog: the sender, tax identifiers, contact and bank
// data, the look of the documents, the default tax treatment and payment
// terms, and the standard texts; opened from settings › invoicing.

import { useEffect, useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Button, Field, Select, TextInput, Textarea } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { t } from "../../i18n";
import type { InvoiceProfile, TaxMode, Template } from "../../documents/model";
import { defaultInvoiceProfile } from "../../documents/texts";
import { registerShellAction, useShell } from "../../shell/context";
import { useSettingsUpdate } from "../settings/parts";
import "./sales.css";

const PROFILE_TAX_MODES: TaxMode[] = ["standard", "small-business", "tax-exempt", "reverse-charge"];
const TEMPLATES: Template[] = ["modern", "classic", "minimal"];

/** A new default mode other than standard taxation has no VAT rate; back to standard it takes 19 %. */
export function withDefaultTaxMode(profile: InvoiceProfile, mode: TaxMode): InvoiceProfile {
  if (mode !== "standard") return { ...profile, defaultTaxMode: mode, defaultVatRate: 0 };
  return { ...profile, defaultTaxMode: mode, defaultVatRate: profile.defaultTaxMode === "standard" ? profile.defaultVatRate : 19 };
}

export const storedProfile = (settings: Record<string, unknown>): InvoiceProfile =>
  ({ ...defaultInvoiceProfile(), ...(settings.invoiceProfile as Partial<InvoiceProfile> | null ?? {}) });

export function ProfileDialog({ onClose }: { onClose: () => void }) {
  const shell = useShell();
  const update = useSettingsUpdate();
  const stored = shell.snapshot.settings.invoiceProfile ?? null;
  const [draft, setDraft] = useState<InvoiceProfile>(() => storedProfile(shell.snapshot.settings as Record<string, unknown>));
  const [busy, setBusy] = useState(false);
  const set = (patch: Partial<InvoiceProfile>) => setDraft({ ...draft, ...patch });
  const text = (key: "taxNumber" | "vatId" | "email" | "phone" | "website" | "bankName" | "iban" | "bic" | "paypalMe", type = "text") => (
    <Field label={t(`invoices.profile.${key}`)}>{(id) => (
      <TextInput id={id} type={type} value={draft[key] ?? ""} onChange={(event) => set({ [key]: event.target.value })} />
    )}</Field>
  );
  const sender = (key: keyof InvoiceProfile["sender"], required: boolean) => (
    <Field label={required ? `${t(`invoices.fields.${key}`)} *` : t(`invoices.fields.${key}`)}>{(id) => (
      <TextInput id={id} required={required} value={draft.sender[key]} onChange={(event) => set({ sender: { ...draft.sender, [key]: event.target.value } })} />
    )}</Field>
  );
  const save = async () => {
    setBusy(true);
    const patch: Record<string, unknown> = { invoiceProfile: draft };
    if (stored) patch.invoiceProfileBase = stored;
    const done = await update(patch);
    setBusy(false);
    if (done) {
      shell.notify(t("invoices.profile.saved"), { level: "info" });
      onClose();
    }
  };
  return (
    <DialogFrame portal busy={busy} title={t("invoices.profile.title")} onClose={onClose} closeLabel={t("invoices.composer.close")} className="sales-composer"
                 form={{ onSubmit: (event) => { event.preventDefault(); void save(); } }}
                 footer={(
                   <>
                     <Button onClick={onClose} disabled={busy}>{t("common.confirm.cancel")}</Button>
                     <Button type="submit" variant="primary" disabled={busy}>{t("masterData.save")}</Button>
                   </>
                 )}>
      <section aria-labelledby="profile-sender">
        <h3 id="profile-sender">{t("invoices.profile.senderTitle")}</h3>
        <div className="sales-grid">
          {sender("name", true)}
          {sender("street", true)}
          {sender("postalCode", true)}
          {sender("city", true)}
          {sender("country", false)}
          {text("taxNumber")}
          {text("vatId")}
          {text("email", "email")}
          {text("phone", "tel")}
          {text("website")}
        </div>
      </section>
      <section aria-labelledby="profile-bank">
        <h3 id="profile-bank">{t("invoices.profile.bankTitle")}</h3>
        <div className="sales-grid">{text("bankName")}{text("iban")}{text("bic")}{text("paypalMe")}</div>
      </section>
      <section aria-labelledby="profile-documents">
        <h3 id="profile-documents">{t("invoices.profile.documentsTitle")}</h3>
        <div className="sales-grid">
          <Field label={t("invoices.profile.template")}>{(id) => (
            <Select id={id} value={draft.template} onChange={(event) => set({ template: event.target.value as Template })}>
              {TEMPLATES.map((name) => <option key={name} value={name}>{t(`invoices.profile.templates.${name}`)}</option>)}
            </Select>
          )}</Field>
          <Field label={t("invoices.profile.accentColor")}>{(id) => (
            <TextInput id={id} type="color" value={draft.accentColor} onChange={(event) => set({ accentColor: event.target.value })} />
          )}</Field>
          <Field label={t("invoices.profile.defaultTaxMode")}>{(id) => (
            <Select id={id} value={draft.defaultTaxMode} onChange={(event) => setDraft(withDefaultTaxMode(draft, event.target.value as TaxMode))}>
              {PROFILE_TAX_MODES.map((mode) => <option key={mode} value={mode}>{t(`core-labels.taxCase.${mode}`)}</option>)}
            </Select>
          )}</Field>
          {draft.defaultTaxMode === "standard" ? (
            <Field label={t("invoices.profile.defaultVatRate")}>{(id) => (
              <Select id={id} value={String(draft.defaultVatRate)} onChange={(event) => set({ defaultVatRate: Number(event.target.value) })}>
                {[19, 7, 0].map((rate) => <option key={rate} value={rate}>{`${rate} %`}</option>)}
              </Select>
            )}</Field>
          ) : null}
          <Field label={t("invoices.profile.paymentTerms")}>{(id) => (
            <NumberField id={id} value={draft.paymentTermsDays} min={0} max={365} maximumFractionDigits={0} onValueChange={(paymentTermsDays) => set({ paymentTermsDays })} />
          )}</Field>
        </div>
        <Field label={t("invoices.profile.paymentInstruction")}>{(id) => (
          <Textarea id={id} rows={2} value={draft.paymentInstruction} onChange={(event) => set({ paymentInstruction: event.target.value })} />
        )}</Field>
        <Field label={t("invoices.profile.footerText")}>{(id) => (
          <Textarea id={id} rows={2} value={draft.footerText} onChange={(event) => set({ footerText: event.target.value })} />
        )}</Field>
      </section>
    </DialogFrame>
  );
}

/** Answers settings' "invoice profile" action with the dialog. */
export function ProfileHost() {
  const [open, setOpen] = useState(false);
  useEffect(() => registerShellAction("invoiceProfile", () => setOpen(true)), []);
  return open ? <ProfileDialog onClose={() => setOpen(false)} /> : null;
}
