// The invoice profile's editor: logo, colour and layout, sender, contact
// and bank, the defaults, the texts on documents with their English
// variant, and the mail templates. The settings dialog adds the parts only
// the workspace keeps (reminder plan, mail design, legal texts).

import type { ReactNode } from "react";
import { api } from "../../client/api";
import { errorText } from "../../client/invoke";
import { BlobImage } from "../../components/BlobImage";
import { Button, Field, Select, TextInput, Textarea } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { t } from "../../i18n";
import { ENGLISH_MAIL_TEMPLATES, GERMAN_MAIL_TEMPLATES, type MailTemplates } from "../../documents/mailTexts";
import type { EnglishTexts, InvoiceProfile, TaxMode, Template } from "../../documents/model";
import { ENGLISH_FOOTER, ENGLISH_PAYMENT_INSTRUCTION } from "../../documents/texts";
import { CompanyScan } from "./CompanyScan";

const PROFILE_TAX_MODES: TaxMode[] = ["standard", "small-business", "tax-exempt", "reverse-charge"];
const TEMPLATES: Template[] = ["modern", "classic", "minimal"];
const NOTE_MODES = ["small-business", "reverse-charge", "tax-exempt"] as const;
const PLACEHOLDERS = ["{rechnungsnummer}", "{betrag}", "{faellig_am}", "{absender}", "{empfaenger}", "{mahngebuehr}", "{gesamt_offen}", "{neue_frist}"];
const EMAIL_PATTERN = "[^\\s@]+@[^\\s@]+\\.[^\\s@]+";
const TEMPLATE_KEYS = [["subject", "body", 5], ["reminderSubject", "reminderBody", 5], ["dunningSubject", "dunningBody", 6]] as const;

/** A new default mode other than standard taxation has no VAT rate; back to standard it takes 19 %. */
export function withDefaultTaxMode(profile: InvoiceProfile, mode: TaxMode): InvoiceProfile {
  if (mode !== "standard") return { ...profile, defaultTaxMode: mode, defaultVatRate: 0 };
  return { ...profile, defaultTaxMode: mode, defaultVatRate: profile.defaultTaxMode === "standard" ? profile.defaultVatRate : 19 };
}

/** Offering English documents starts from the English defaults; no longer offering them drops every English text. */
export function withEnglish(profile: InvoiceProfile, offered: boolean): InvoiceProfile {
  const { english: _english, documentLanguage: _language, ...rest } = profile;
  if (!offered) return rest;
  const { salutation: _salutation, ...templates } = ENGLISH_MAIL_TEMPLATES;
  return { ...rest, english: { footerText: ENGLISH_FOOTER, paymentInstruction: ENGLISH_PAYMENT_INSTRUCTION, emailTemplates: { ...templates } } };
}

export function Section({ id, title, hint, children }: { id: string; title: string; hint?: ReactNode; children: ReactNode }) {
  return (
    <section aria-labelledby={id}>
      <h3 id={id}>{title}</h3>
      {hint ? <p className="field-hint">{hint}</p> : null}
      {children}
    </section>
  );
}

function LogoPicker({ profile, disabled, onChange, onError }: { profile: InvoiceProfile; disabled: boolean; onChange: (profile: InvoiceProfile) => void; onError: (message: string) => void }) {
  const choose = async () => {
    try {
      const logo = await api.chooseInvoiceLogo();
      if (logo) {
        const { logoFile: _file, ...rest } = profile;
        onChange({ ...rest, logoDataUrl: logo });
      }
    } catch (failure) {
      onError(errorText(failure));
    }
  };
  const { logoDataUrl: _logo, logoFile: _file, ...withoutLogo } = profile;
  return (
    <div className="sales-logo">
      {profile.logoDataUrl ? <BlobImage dataUrl={profile.logoDataUrl} alt={t("invoices.profile.logo")} className="sales-logo-image" />
        : <span className="field-hint">{t(profile.logoFile ? "invoices.logo.pending" : "invoices.profile.noLogo")}</span>}
      <Button disabled={disabled} onClick={() => void choose()}>{t(profile.logoDataUrl ? "invoices.profile.changeLogo" : "invoices.profile.chooseLogo")}</Button>
      {profile.logoDataUrl || profile.logoFile ? <Button disabled={disabled} onClick={() => onChange(withoutLogo)}>{t("invoices.profile.removeLogo")}</Button> : null}
    </div>
  );
}

export interface ProfileEditorProps {
  profile: InvoiceProfile;
  disabled?: boolean;
  onChange: (profile: InvoiceProfile) => void;
  onError: (message: string) => void;
  /** The settings dialog's own sections, placed before the texts. */
  extra?: ReactNode;
  /** The sections after the mail templates, and the button that saves. */
  after?: ReactNode;
}

export function ProfileEditor({ profile, disabled = false, onChange, onError, extra, after }: ProfileEditorProps) {
  const set = (patch: Partial<InvoiceProfile>) => onChange({ ...profile, ...patch });
  const text = (key: "taxNumber" | "vatId" | "email" | "phone" | "website" | "bankName" | "iban" | "bic" | "paypalMe", type = "text", placeholder?: string) => (
    <Field label={t(`invoices.profile.${key}`)}>{(id) => (
      <TextInput id={id} type={type === "email" ? "text" : type} inputMode={type === "email" ? "email" : undefined} pattern={type === "email" ? EMAIL_PATTERN : undefined}
                 value={profile[key] ?? ""} disabled={disabled} placeholder={placeholder} onChange={(event) => set({ [key]: event.target.value })} />
    )}</Field>
  );
  const sender = (key: keyof InvoiceProfile["sender"], required: boolean) => (
    <Field label={required ? `${t(`invoices.fields.${key}`)} *` : t(`invoices.fields.${key}`)}>{(id) => (
      <TextInput id={id} required={required} value={profile.sender[key]} disabled={disabled} onChange={(event) => set({ sender: { ...profile.sender, [key]: event.target.value } })} />
    )}</Field>
  );
  const english = profile.english;
  const setEnglish = (patch: Partial<EnglishTexts>) => set({ english: { ...english, ...patch } });
  const templates = { ...GERMAN_MAIL_TEMPLATES, ...((profile.emailTemplates ?? {}) as Partial<MailTemplates>) };
  const englishTemplates = { ...ENGLISH_MAIL_TEMPLATES, ...((english?.emailTemplates ?? {}) as Partial<MailTemplates>) };
  const templateFields = (values: MailTemplates, suffix: string, onTemplate: (key: keyof MailTemplates, value: string) => void) => TEMPLATE_KEYS.map(([subject, body, rows]) => (
    <div key={subject + suffix}>
      <Field label={t(`invoices.profile.mail.${subject}`) + suffix}>{(id) => (
        <TextInput id={id} value={values[subject]} disabled={disabled} onChange={(event) => onTemplate(subject, event.target.value)} />
      )}</Field>
      <Field label={t(`invoices.profile.mail.${body}`) + suffix}>{(id) => (
        <Textarea id={id} rows={rows} value={values[body]} disabled={disabled} onChange={(event) => onTemplate(body, event.target.value)} />
      )}</Field>
    </div>
  ));

  return (
    <div className="sales-profile-editor">
      <div className="callout callout-info" role="note">
        <p><strong>{t("invoices.profile.templateHintTitle")}</strong></p>
        <p>{t("invoices.profile.templateHint")} {PLACEHOLDERS.map((placeholder) => <code key={placeholder}>{placeholder}</code>)}</p>
      </div>
      <CompanyScan profile={profile} disabled={disabled} onChange={onChange} />
      <Section id="profile-logo" title={t("invoices.profile.logoTitle")} hint={t("invoices.profile.logoSubtitle", { size: 512 })}>
        <LogoPicker profile={profile} disabled={disabled} onChange={onChange} onError={onError} />
        <div className="sales-grid">
          <Field label={`${t("invoices.profile.accentColor")} ${profile.accentColor.toUpperCase()}`}>{(id) => (
            <TextInput id={id} type="color" value={profile.accentColor} disabled={disabled} onChange={(event) => set({ accentColor: event.target.value })} />
          )}</Field>
          <Field label={t("invoices.profile.template")}>{(id) => (
            <Select id={id} value={profile.template} disabled={disabled} onChange={(event) => set({ template: event.target.value as Template })}>
              {TEMPLATES.map((name) => <option key={name} value={name}>{t(`invoices.profile.templates.${name}`)}</option>)}
            </Select>
          )}</Field>
        </div>
      </Section>
      <Section id="profile-sender" title={t("invoices.profile.senderTitle")}>
        <div className="sales-grid">
          {sender("name", true)}{sender("street", true)}{sender("postalCode", true)}{sender("city", true)}{sender("country", false)}
          {text("taxNumber")}{text("vatId")}
        </div>
      </Section>
      <Section id="profile-contact" title={t("invoices.profile.contactTitle")}>
        <div className="sales-grid">
          {text("email", "email")}{text("phone", "tel")}{text("website")}{text("bankName")}{text("iban")}{text("bic")}{text("paypalMe", "text", "paypal.me/…")}
        </div>
      </Section>
      <Section id="profile-defaults" title={t("invoices.profile.defaultsTitle")}>
        <div className="sales-grid">
          <Field label={t("invoices.profile.defaultTaxMode")}>{(id) => (
            <Select id={id} value={profile.defaultTaxMode} disabled={disabled} onChange={(event) => onChange(withDefaultTaxMode(profile, event.target.value as TaxMode))}>
              {PROFILE_TAX_MODES.map((mode) => <option key={mode} value={mode}>{t(`core-labels.taxCase.${mode}`)}</option>)}
            </Select>
          )}</Field>
          {profile.defaultTaxMode === "standard" ? (
            <Field label={t("invoices.profile.defaultVatRate")}>{(id) => (
              <Select id={id} value={String(profile.defaultVatRate)} disabled={disabled} onChange={(event) => set({ defaultVatRate: Number(event.target.value) })}>
                {[19, 7, 0].map((rate) => <option key={rate} value={rate}>{`${rate} %`}</option>)}
              </Select>
            )}</Field>
          ) : null}
          <Field label={t("invoices.profile.paymentTerms")}>{(id) => (
            <NumberField id={id} required value={profile.paymentTermsDays} min={0} max={365} maximumFractionDigits={0} disabled={disabled}
                         onValueChange={(paymentTermsDays) => set({ paymentTermsDays })} />
          )}</Field>
        </div>
      </Section>
      {extra}
      <Section id="profile-texts" title={t("invoices.profile.textsTitle")}>
        <Field label={t("invoices.profile.paymentInstruction")}>{(id) => (
          <Textarea id={id} rows={2} value={profile.paymentInstruction} disabled={disabled} onChange={(event) => set({ paymentInstruction: event.target.value })} />
        )}</Field>
        {NOTE_MODES.map((mode) => (
          <Field key={mode} label={t("invoices.profile.taxNote", { taxCase: t(`core-labels.taxCase.${mode}`) })}>{(id) => (
            <Textarea id={id} rows={2} value={profile.taxExemptionNotes[mode] ?? ""} disabled={disabled}
                      placeholder={mode === "tax-exempt" ? t("invoices.lines.descriptionPlaceholder", { example: "Steuerfrei nach § 4 Nr. 14 UStG (Heilbehandlung)." }) : undefined}
                      onChange={(event) => set({ taxExemptionNotes: { ...profile.taxExemptionNotes, [mode]: event.target.value } })} />
          )}</Field>
        ))}
        <Field label={t("invoices.profile.footerText")}>{(id) => (
          <Textarea id={id} rows={2} value={profile.footerText} disabled={disabled} onChange={(event) => set({ footerText: event.target.value })} />
        )}</Field>
        <p className="field-hint">{t("invoices.profile.retentionHint", { example: "Sie sind gesetzlich verpflichtet, diese Rechnung zwei Jahre aufzubewahren (§ 14b Abs. 1 S. 5 UStG)." })}</p>
      </Section>
      <Section id="profile-english" title={t("invoices.language.title")} hint={t("invoices.language.hint")}>
        <label className="checkbox-label">
          <input type="checkbox" className="native-control" checked={Boolean(english)} disabled={disabled} onChange={(event) => onChange(withEnglish(profile, event.target.checked))} />
          <span>{t("invoices.language.offer")}</span>
        </label>
        {english ? (
          <>
            <label className="checkbox-label">
              <input type="checkbox" className="native-control" checked={profile.documentLanguage === "en"} disabled={disabled}
                     onChange={(event) => set({ documentLanguage: event.target.checked ? "en" : "de" })} />
              <span>{t("invoices.language.startEnglish")}</span>
            </label>
            <Field label={t("invoices.language.paymentInstruction")}>{(id) => (
              <Textarea id={id} rows={2} value={english.paymentInstruction ?? ""} disabled={disabled} onChange={(event) => setEnglish({ paymentInstruction: event.target.value })} />
            )}</Field>
            <Field label={t("invoices.language.footerText")}>{(id) => (
              <Textarea id={id} rows={2} value={english.footerText ?? ""} disabled={disabled} onChange={(event) => setEnglish({ footerText: event.target.value })} />
            )}</Field>
            {templateFields(englishTemplates, t("invoices.language.suffix"),
              (key, value) => setEnglish({ emailTemplates: { ...(english.emailTemplates ?? {}), [key]: value } }))}
          </>
        ) : null}
      </Section>
      <Section id="profile-mails" title={t("invoices.profile.mailTitle")}>
        <Field label={t("invoices.profile.salutation")}>{(id) => (
          <Select id={id} value={templates.salutation ?? "company"} disabled={disabled} onChange={(event) => {
            const { salutation: _old, ...rest } = (profile.emailTemplates ?? {}) as Partial<MailTemplates>;
            set({ emailTemplates: event.target.value === "contact" ? { ...rest, salutation: "contact" } : rest });
          }}>
            <option value="company">{t("invoices.profile.salutationCompany")}</option>
            <option value="contact">{t("invoices.profile.salutationContact")}</option>
          </Select>
        )}</Field>
        {templateFields(templates, "", (key, value) => set({ emailTemplates: { ...(profile.emailTemplates ?? {}), [key]: value } }))}
      </Section>
      {after}
    </div>
  );
}
