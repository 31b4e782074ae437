// The invoice profile dialog, opened from settings › invoicing: the whole
// profile with the parts only the workspace keeps: the reminder plan, the
// look of mails and the terms and withdrawal notice.

import { useEffect, useMemo, useState } from "react";
import { api } from "../../client/api";
import { errorText } from "../../client/invoke";
import { DialogFrame } from "../../components/Dialog";
import { useUnsavedGuard } from "../../components/Guard";
import { joinLogo, splitLogo } from "./draftGuard";
import { Button, Field, Select, TextInput, Textarea } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { t } from "../../i18n";
import { mailDesign, sampleInvoiceMail, type MailDesign } from "../../documents/mailTexts";
import type { InvoiceProfile } from "../../documents/model";
import { legalDocumentBytes, type LegalEntry } from "../../documents/otherPdfs";
import { DEFAULT_REMINDER_PLAN, type ReminderPlan } from "../../documents/reminders";
import { defaultInvoiceProfile } from "../../documents/texts";
import { registerShellAction, useShell } from "../../shell/context";
import { MailPreview } from "../email/MailPreview";
import { useSettingsUpdate } from "../settings/parts";
import { ProfileEditor, Section } from "./ProfileEditor";
import { FieldDefinitions } from "./FieldDefinitions";
import { checkFieldDefinitions } from "../../documents/fields";
import "./sales.css";

export const storedProfile = (settings: Record<string, unknown>): InvoiceProfile =>
  ({ ...defaultInvoiceProfile(), ...(settings.invoiceProfile as Partial<InvoiceProfile> | null ?? {}) });

export const reminderPlanOf = (profile: InvoiceProfile): ReminderPlan => ({ ...DEFAULT_REMINDER_PLAN, ...((profile.reminderPlan ?? {}) as Partial<ReminderPlan>) });

export const LEGAL_DOCUMENTS = [
  { name: "AGB", field: "legalTerms", title: "Allgemeine Geschäftsbedingungen" },
  { name: "Widerrufsbelehrung", field: "legalWithdrawal", title: "Widerrufsbelehrung" },
] as const;

type LegalValue = LegalEntry & { fileName?: string };

/** A legal document is there with PDF data, a stored PDF or some text. */
export const hasLegalDocument = (entry: LegalValue | undefined) => Boolean(entry && (entry.pdfDataUrl || entry.pdfFile || entry.text?.trim()));

function Reminders({ profile, onChange }: { profile: InvoiceProfile; onChange: (profile: InvoiceProfile) => void }) {
  const plan = reminderPlanOf(profile);
  const day = (index: number) => (
    <NumberField id={`reminder-day-${index}`} required value={plan.days[index]} min={1} max={365} maximumFractionDigits={0}
                 onValueChange={(value) => onChange({ ...profile, reminderPlan: { ...plan, days: plan.days.map((old, at) => (at === index ? value : old)) } })} />
  );
  const fee = (value: number, apply: (fee: number) => InvoiceProfile) => (id: string) => (
    <NumberField id={id} value={value} min={0} max={9999} minimumFractionDigits={2} maximumFractionDigits={2} onValueChange={(next) => onChange(apply(next))} />
  );
  return (
    <Section id="profile-reminders" title={t("invoices.profile.remindersTitle")} hint={t("invoices.profile.remindersNote")}>
      <div className="sales-grid">
        <Field label={t("invoices.profile.reminderAfter")}>{() => day(0)}</Field>
        <Field label={t("invoices.profile.reminderTerms")}>{(id) => (
          <NumberField id={id} required value={profile.reminderPaymentTermsDays} min={1} max={90} maximumFractionDigits={0}
                       onValueChange={(reminderPaymentTermsDays) => onChange({ ...profile, reminderPaymentTermsDays })} />
        )}</Field>
        <Field label={t("invoices.profile.firstDunningAfter")}>{() => day(1)}</Field>
        <Field label={t("invoices.profile.firstDunningFee")}>{fee(profile.defaultReminderFee, (defaultReminderFee) => ({ ...profile, defaultReminderFee }))}</Field>
        <Field label={t("invoices.profile.secondDunningAfter")}>{() => day(2)}</Field>
        <Field label={t("invoices.profile.secondDunningFee")}>{fee(plan.secondDunningFee, (secondDunningFee) => ({ ...profile, reminderPlan: { ...plan, secondDunningFee } }))}</Field>
      </div>
    </Section>
  );
}

function MailDesignSection({ profile, onChange }: { profile: InvoiceProfile; onChange: (profile: InvoiceProfile) => void }) {
  const design = mailDesign(profile);
  const set = (patch: Partial<MailDesign>) => onChange({ ...profile, emailDesign: { ...design, ...patch } });
  const box = (key: "html" | "taxIds" | "bank", label: string) => (
    <label className="checkbox-label">
      <input type="checkbox" className="native-control" checked={design[key]} onChange={(event) => set({ [key]: event.target.checked })} />
      <span>{label}</span>
    </label>
  );
  return (
    <Section id="profile-mail-design" title={t("invoices.profile.mailDesignTitle")}>
      {box("html", t("invoices.profile.html"))}
      {design.html ? null : <p className="field-hint">{t("invoices.profile.htmlOff")}</p>}
      <Field label={t("invoices.profile.font")}>{(id) => (
        <Select id={id} value={design.font} disabled={!design.html} onChange={(event) => set({ font: event.target.value as MailDesign["font"] })}>
          {(["modern", "classic", "neutral"] as const).map((font) => <option key={font} value={font}>{t(`invoices.profile.fonts.${font}`)}</option>)}
        </Select>
      )}</Field>
      {box("taxIds", t("invoices.profile.signatureTaxIds"))}
      {box("bank", t("invoices.profile.signatureBank"))}
      <Field label={t("invoices.profile.legalNotice")}>{(id) => (
        <TextInput id={id} value={design.legalNotice} placeholder={t("invoices.lines.descriptionPlaceholder", { example: "Amtsgericht Musterstadt HRB 12345 · Geschäftsführung: Erika Muster" })}
                   onChange={(event) => set({ legalNotice: event.target.value })} />
      )}</Field>
      <p className="field-hint">{t("invoices.profile.legalNoticeHint")}</p>
      {design.html ? <DesignPreview profile={profile} /> : null}
    </Section>
  );
}

/** The invoice mail with sample values, as the chosen design lays it out. */
function DesignPreview({ profile }: { profile: InvoiceProfile }) {
  const { today } = useShell();
  const mail = useMemo(() => sampleInvoiceMail(profile, today), [profile, today]);
  return mail.html ? <MailPreview html={mail.html} logo={mail.logo ?? null} /> : null;
}

function LegalTexts({ profile, onChange, onError, onInfo }: {
  profile: InvoiceProfile; onChange: (profile: InvoiceProfile) => void; onError: (message: string) => void; onInfo: (message: string) => void;
}) {
  const setEntry = (field: "legalTerms" | "legalWithdrawal", entry: LegalValue | null) => {
    const { [field]: _old, ...rest } = profile;
    onChange(entry && hasLegalDocument(entry) ? { ...rest, [field]: entry } : rest);
  };
  return (
    <Section id="profile-legal" title={t("invoices.profile.legalTitle")}>
      {LEGAL_DOCUMENTS.map(({ name, field, title }) => {
        const entry = profile[field] as LegalValue | undefined;
        const pdf = entry?.pdfDataUrl || entry?.pdfFile;
        const download = async () => {
          try {
            const bytes = await legalDocumentBytes(profile, title, entry!);
            if (await api.exportPdf(name, bytes)) onInfo(t("invoices.profile.legalSaved", { name }));
          } catch (failure) {
            onError(errorText(failure));
          }
        };
        return (
          <div key={field} className="sales-legal">
            <h4>{name}</h4>
            {pdf ? (
              <p>{entry?.fileName || `${name}.pdf`} <Button onClick={() => setEntry(field, null)}>{t("invoices.profile.removePdf")}</Button></p>
            ) : (
              <>
                <Field label={name}>{(id) => (
                  <Textarea id={id} rows={6} maxLength={100_000} value={entry?.text ?? ""} placeholder={t("invoices.profile.legalPlaceholder")}
                            onChange={(event) => setEntry(field, { text: event.target.value })} />
                )}</Field>
                <Button onClick={async () => {
                  try {
                    const chosen = await api.chooseLegalPdf();
                    if (chosen) setEntry(field, chosen);
                  } catch (failure) {
                    onError(errorText(failure));
                  }
                }}>{t("invoices.profile.choosePdf")}</Button>
              </>
            )}
            {hasLegalDocument(entry) ? <Button onClick={() => void download()}>{t("invoices.profile.downloadPdf")}</Button> : null}
          </div>
        );
      })}
    </Section>
  );
}

export function ProfileDialog({ onClose }: { onClose: () => void }) {
  const shell = useShell();
  const update = useSettingsUpdate();
  const stored = shell.snapshot.settings.invoiceProfile ?? null;
  const [draft, setDraft] = useState<InvoiceProfile>(() => storedProfile(shell.snapshot.settings as Record<string, unknown>));
  const [busy, setBusy] = useState(false);
  const [opened] = useState(draft);
  const guard = useUnsavedGuard({
    value: splitLogo(draft, opened.logoDataUrl), baseline: JSON.stringify(splitLogo(opened, opened.logoDataUrl)), onClose,
    persist: { key: "invoice-profile", restore: (stored) => setDraft(joinLogo(stored.profile, stored.logo, opened.logoDataUrl) as InvoiceProfile) },
  });
  const onError = (message: string) => shell.notify(message, { level: "error" });
  const save = async () => {
    const problem = checkFieldDefinitions(draft.customFields ?? [])[0];
    if (problem) {
      onError(problem);
      return;
    }
    setBusy(true);
    const { customFields, ...rest } = draft;
    const patch: Record<string, unknown> = { invoiceProfile: customFields && customFields.length > 0 ? draft : rest };
    if (stored) patch.invoiceProfileBase = stored;
    const done = await update(patch);
    setBusy(false);
    if (done) {
      shell.notify(t("invoices.profile.saved"), { level: "info" });
      onClose();
    }
  };
  return (
    <DialogFrame portal busy={busy} title={t("invoices.profile.title")} onClose={guard.close} closeLabel={t("invoices.composer.close")} className="sales-composer"
                 form={{ onSubmit: (event) => { event.preventDefault(); void save(); } }}
                 footer={(
                   <>
                     <Button onClick={guard.close} disabled={busy}>{t("common.confirm.cancel")}</Button>
                     <Button type="submit" variant="primary" disabled={busy}>{t("invoices.profile.save")}</Button>
                   </>
                 )}>
      <ProfileEditor profile={draft} disabled={busy} onChange={setDraft} onError={onError}
                     extra={(
                       <>
                         <FieldDefinitions definitions={draft.customFields ?? []} english={Boolean(draft.english)}
                                           onChange={(customFields) => setDraft({ ...draft, customFields })} />
                         <Reminders profile={draft} onChange={setDraft} />
                       </>
                     )}
                     after={(
                       <>
                         <MailDesignSection profile={draft} onChange={setDraft} />
                         <LegalTexts profile={draft} onChange={setDraft} onError={onError} onInfo={(message) => shell.notify(message, { level: "success" })} />
                       </>
                     )} />
      {guard.element}
    </DialogFrame>
  );
}

/** Answers settings' "invoice profile" action with the dialog. */
export function ProfileHost() {
  const [open, setOpen] = useState(false);
  useEffect(() => registerShellAction("invoiceProfile", () => setOpen(true)), []);
  return open ? <ProfileDialog onClose={() => setOpen(false)} /> : null;
}
