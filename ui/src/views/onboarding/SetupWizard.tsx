// The set-up wizard over the shell: company, taxes, invoices and tax advice
// of a new workspace, saved step by step.

import { useMemo, useRef, useState, type ReactNode } from "react";
import type { Rec } from "../../client/commands";
import { api } from "../../client/api";
import { errorText } from "../../client/invoke";
import { t } from "../../i18n";
import { formatWholeEuros } from "../../format/display";
import { Assistant, useUnsavedGuard, type AssistantSection } from "../../components/Guard";
import { fieldsValid } from "../../components/Dialog";
import { Button, ChoiceGroup, LabelledTextField, MoreFields, OfficialTermLabel, Select } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { Field } from "../settings/parts";
import { useShell } from "../../shell/context";
import {
  CURRENCIES, TAX_MODELS, addressComplete, chooseTaxModel, draftsFrom, emailValid, sender, setupPatch, type SetupDrafts,
  type TaxModel,
} from "./setupModel";
import { firstStartDone } from "./firstStart";
import { BlobImage } from "../../components/BlobImage";

type Step = "welcome" | "company" | "taxes" | "invoices" | "taxAdvice" | "done";
const STEPS: readonly Step[] = ["welcome", "company", "taxes", "invoices", "taxAdvice", "done"];
const TITLES: Record<Step, string> = {
  welcome: "settings.setup.stepWelcome", company: "settings.setup.stepCompany", taxes: "settings.setup.stepTaxes",
  invoices: "settings.setup.stepInvoices", taxAdvice: "settings.setup.stepTaxAdvice", done: "settings.setup.stepDone",
};
const HEADINGS: Record<Step, string> = {
  welcome: "settings.setup.titleWelcome", company: "settings.setup.titleCompany", taxes: "settings.setup.titleTaxes",
  invoices: "settings.setup.titleInvoices", taxAdvice: "settings.setup.stepTaxAdvice", done: "settings.setup.titleDone",
};
const NEXT_LABELS: Partial<Record<Step, string>> = {
  company: "settings.setup.nextTaxes", taxes: "settings.setup.nextInvoices", invoices: "settings.setup.nextTaxAdvice",
  taxAdvice: "settings.setup.finish",
};

export interface SetupWizardProps {
  onSkip: () => void;
  onFinish: () => void;
  /** Offered while the first receipts guide is still open: finishes, then opens the guide. */
  onFirstReceipts?: () => void;
}

export function SetupWizard({ onSkip, onFinish, onFirstReceipts }: SetupWizardProps) {
  const shell = useShell();
  const { snapshot } = shell;
  const [drafts, setDrafts] = useState<SetupDrafts>(() => draftsFrom(snapshot));
  const baseline = useRef<SetupDrafts>(draftsFrom(snapshot));
  const profileStored = useRef(Boolean(snapshot.settings.invoiceProfile));
  const [business, setBusiness] = useState<"sole" | "company">(
    () => (drafts.accounting.vatBasis === "agreed" ? "company" : "sole"));
  const [step, setStep] = useState(0);
  const [furthest, setFurthest] = useState(0);
  const [busy, setBusy] = useState(false);
  const [alert, setAlert] = useState<string | null>(null);
  const form = useRef<HTMLFormElement | null>(null);
  const earlier = useMemo(() => firstStartDone(), []);
  const current = STEPS[step]!;

  const guard = useUnsavedGuard({
    value: drafts, baseline: JSON.stringify(baseline.current),
    onClose: () => (current === "done" ? onFinish() : onSkip()),
  });

  const profile = drafts.profile;
  const accounting = drafts.accounting;
  const setProfile = (change: Rec) => setDrafts((d) => ({ ...d, profile: { ...d.profile, ...change } }));
  const setSender = (change: Rec) => setProfile({ sender: { ...sender(profile), ...change } });
  const setAccounting = (change: Rec) => setDrafts((d) => {
    const next = { ...d.accounting, ...change };
    for (const [key, value] of Object.entries(change)) if (value === undefined) delete next[key];
    return { ...d, accounting: next };
  });

  const save = async (): Promise<boolean> => {
    if (current === "company" && !addressComplete(profile)) {
      setAlert(t("settings.setup.missingAddress"));
      return false;
    }
    if (current === "invoices" && !emailValid(profile.email)) {
      setAlert(t("settings.setup.invalidEmail"));
      return false;
    }
    if (form.current && !fieldsValid(form.current)) return false;
    const patch = setupPatch(drafts, baseline.current, profileStored.current, current === "taxAdvice");
    if (Object.keys(patch).length === 0) return true;
    setBusy(true);
    try {
      const next = await api.updateSettings({ storageRoot: snapshot.settings.storageRoot, ...patch });
      shell.takeSnapshot(next);
      const saved = current === "taxAdvice" ? drafts.accounting : (patch.accountingProfile as Rec | undefined) ?? baseline.current.accounting;
      baseline.current = { profile: drafts.profile, accounting: saved, currency: drafts.currency };
      profileStored.current = true;
      setAlert(null);
      return true;
    } catch (failure) {
      setAlert(errorText(failure));
      return false;
    } finally {
      setBusy(false);
    }
  };

  const moveTo = async (target: number) => {
    if (target < step) {
      setAlert(null);
      setStep(target);
      return;
    }
    if (target !== step + 1) return;
    if (current !== "welcome" && !(await save())) return;
    setStep(target);
    setFurthest((f) => Math.max(f, target));
  };

  const model = (accounting.taxModel as TaxModel | undefined) ?? "standard";
  const received = accounting.vatBasis !== "agreed";
  const suggested = business === "company" ? !received : received;

  const content: Record<Step, ReactNode> = {
    welcome: (
      <>
        <ul className="setup-points">
          <li>{t("onboarding.welcome.collects")}</li>
          <li>{t("onboarding.welcome.local")}</li>
        </ul>
        <ChoiceGroup variant="cards" label={t("settings.setup.stepWelcome")} labelHidden value="new" onChange={() => {}}
                     choices={[{ value: "new", label: t("settings.setup.wayNew"), hint: t("settings.setup.wayNewHint") }]} />
      </>
    ),
    company: (
      <>
        <p>{t("settings.setup.companyIntro")}</p>
        <LabelledTextField label={t("settings.setup.name")} value={String(sender(profile).name ?? "")} required
                           autoComplete="organization" onChange={(name) => setSender({ name })} />
        <LabelledTextField label={t("settings.setup.street")} value={String(sender(profile).street ?? "")} required
                           autoComplete="street-address" onChange={(street) => setSender({ street })} />
        <div className="field-row">
          <LabelledTextField label={t("settings.setup.postalCode")} value={String(sender(profile).postalCode ?? "")} required
                             autoComplete="postal-code" maxLength={12} onChange={(postalCode) => setSender({ postalCode })} />
          <LabelledTextField label={t("settings.setup.city")} value={String(sender(profile).city ?? "")} required
                             autoComplete="address-level2" onChange={(city) => setSender({ city })} />
        </div>
        <LabelledTextField label={t("settings.accounting.country")} value={String(sender(profile).country ?? "")}
                           autoComplete="country-name" onChange={(country) => setSender({ country })} />
        <LabelledTextField label={<OfficialTermLabel messageKey="settings.setup.taxNumber" />} value={String(profile.taxNumber ?? "")}
                           onChange={(taxNumber) => setProfile({ taxNumber })} />
        <LabelledTextField label={<OfficialTermLabel messageKey="settings.setup.vatId" />} value={String(profile.vatId ?? "")}
                           hint={t("settings.setup.taxIdsHint")} onChange={(vatId) => setProfile({ vatId })} />
      </>
    ),
    taxes: (
      <>
        <p>{t("settings.setup.taxesIntro")}</p>
        <ChoiceGroup variant="cards" label={t("settings.setup.stepTaxes")} labelHidden value={model}
                     onChange={(value) => setDrafts((d) => chooseTaxModel(d, value))}
                     choices={TAX_MODELS.map((value) => ({
                       value, label: t(`core-labels.taxCase.${value}`),
                       hint: value === "standard" ? t("settings.setup.standardHint")
                         : value === "small-business" ? t("settings.setup.smallBusinessHint", { previous: formatWholeEuros(25_000), current: formatWholeEuros(100_000) })
                           : t("settings.setup.taxExemptHint"),
                     }))} />
        {model === "standard" ? (
          <>
            <ChoiceGroup variant="cards" label={t("settings.setup.businessType")} value={business}
                         onChange={(value) => {
                           setBusiness(value);
                           setAccounting({ vatBasis: value === "company" ? "agreed" : undefined, vatBasisFrom: undefined });
                         }}
                         choices={[
                           { value: "sole", label: t("settings.setup.businessSole") },
                           { value: "company", label: t("settings.setup.businessCompany") },
                         ]} />
            <p>
              <strong>{received ? t("common.vatBasis.received") : t("common.vatBasis.agreed")}</strong>
              {suggested ? ` · ${business === "company" ? t("settings.setup.vatBasisSuggestedAgreed") : t("settings.setup.vatBasisSuggestedReceived")}` : null}
            </p>
            <MoreFields needed={!suggested}>
              <p>{t("settings.setup.vatBasisOther")}</p>
              <ChoiceGroup variant="cards" label={t("settings.accounting.vatBasis")} value={received ? "received" : "agreed"}
                           onChange={(value) => setAccounting({ vatBasis: value === "agreed" ? "agreed" : undefined, vatBasisFrom: undefined })}
                           choices={[
                             { value: "received", label: t("common.vatBasis.received") },
                             { value: "agreed", label: t("common.vatBasis.agreed") },
                           ]} />
              <p className="field-hint">{t("common.vatBasis.hint")}</p>
            </MoreFields>
            <Field label={t("settings.setup.vatRate")}>
              {(id) => (
                <NumberField id={id} value={Number(profile.defaultVatRate ?? 19)} min={0} max={100} maximumFractionDigits={1}
                             onValueChange={(defaultVatRate) => setProfile({ defaultVatRate })} />
              )}
            </Field>
          </>
        ) : null}
      </>
    ),
    invoices: (
      <>
        <p>{t("settings.setup.invoicesIntro")}</p>
        <Field label={t("settings.general.currency")}>
          {(id) => (
            <Select id={id} value={drafts.currency} onChange={(event) => setDrafts((d) => ({ ...d, currency: event.target.value }))}>
              {CURRENCIES.map((code) => <option key={code} value={code}>{code}</option>)}
            </Select>
          )}
        </Field>
        <Field label={t("settings.setup.paymentTerms")}>
          {(id) => (
            <NumberField id={id} value={Number(profile.paymentTermsDays ?? 14)} min={0} max={365} maximumFractionDigits={0}
                         onValueChange={(paymentTermsDays) => setProfile({ paymentTermsDays })} />
          )}
        </Field>
        <LabelledTextField type="email" label={t("settings.setup.invoiceEmail")} value={String(profile.email ?? "")}
                           autoComplete="email" onChange={(email) => setProfile({ email })} />
        <LabelledTextField label={t("settings.setup.iban")} value={String(profile.iban ?? "")} onChange={(iban) => setProfile({ iban })} />
        <LabelledTextField label={t("settings.setup.bankName")} value={String(profile.bankName ?? "")}
                           onChange={(bankName) => setProfile({ bankName })} />
        <div className="field">
          <span className="field-label">{t("settings.setup.logo")}</span>
          <div className="setup-logo">
            {typeof profile.logoDataUrl === "string" ? <BlobImage dataUrl={profile.logoDataUrl} alt="" height={40} /> : null}
            <Button disabled={busy} onClick={async () => {
              try {
                const logo = await api.chooseInvoiceLogo();
                if (logo) setProfile({ logoDataUrl: logo });
              } catch (failure) {
                setAlert(errorText(failure));
              }
            }}>{t("settings.setup.chooseLogo")}</Button>
          </div>
        </div>
        <p className="field-hint">{t("settings.setup.laterInProfile")}</p>
      </>
    ),
    taxAdvice: (
      <>
        <p>{t("settings.advisor.intro")}</p>
        <ChoiceGroup variant="cards" label={t("settings.advisor.question")} value={accounting.datev === true ? "yes" : accounting.datev === false ? "no" : null}
                     onChange={(answer) => {
                       if (answer === "no") setDrafts((d) => ({ ...d, accounting: { ...baseline.current.accounting, datev: false } }));
                       else setAccounting({ datev: true, accountLength: accounting.accountLength ?? 4 });
                     }}
                     choices={[{ value: "yes", label: t("settings.advisor.yes") }, { value: "no", label: t("settings.advisor.no") }]} />
        {accounting.datev === true ? (
          <>
            <LabelledTextField label={t("settings.accounting.advisorContact")} value={String(accounting.advisorContact ?? "")}
                               onChange={(advisorContact) => setAccounting({ advisorContact })} />
            <LabelledTextField type="email" label={t("settings.accounting.advisorEmail")} value={String(accounting.advisorEmail ?? "")}
                               onChange={(advisorEmail) => setAccounting({ advisorEmail })} />
            <div className="field-row">
              <LabelledTextField label={<OfficialTermLabel messageKey="settings.accounting.advisorNumber" />} maxLength={7}
                                 value={String(accounting.advisorNumber ?? "")}
                                 onChange={(text) => setAccounting({ advisorNumber: text.replace(/\D/g, "") })} />
              <LabelledTextField label={<OfficialTermLabel messageKey="settings.accounting.clientNumber" />} maxLength={5}
                                 value={String(accounting.clientNumber ?? "")}
                                 onChange={(text) => setAccounting({ clientNumber: text.replace(/\D/g, "") })} />
            </div>
            <p className="field-hint">{t("settings.advisor.numbersHint", { advisorFirst: 1001, advisorLast: 9999999, clientFirst: 1, clientLast: 99999 })}</p>
            <Field label={<OfficialTermLabel messageKey="settings.accounting.chart" />}>
              {(id) => (
                <Select id={id} value={String(accounting.chartOfAccounts ?? "")}
                        onChange={(event) => setAccounting({ chartOfAccounts: event.target.value || undefined })}>
                  <option value="">{t("settings.accounting.choose")}</option>
                  <option value="SKR03">SKR03</option>
                  <option value="SKR04">SKR04</option>
                </Select>
              )}
            </Field>
            <p className="field-hint">{t("settings.advisor.chartHint")}</p>
            <Field label={t("settings.accounting.accountLength")}>
              {(id) => (
                <Select id={id} value={String(accounting.accountLength ?? 4)}
                        onChange={(event) => setAccounting({ accountLength: Number(event.target.value) })}>
                  {[4, 5, 6, 7, 8].map((n) => <option key={n} value={n}>{n}</option>)}
                </Select>
              )}
            </Field>
            <p className="field-hint">{t("settings.advisor.lengthHint")}</p>
          </>
        ) : null}
      </>
    ),
    done: (
      <>
        <p>{t("settings.setup.doneIntro")}</p>
        <Summary drafts={drafts} />
      </>
    ),
  };

  const sections: AssistantSection[] = [
    ...earlier.map((id) => ({
      id: `first-${id}`, title: t(id === "language" ? "onboarding.stepLanguage" : "onboarding.stepWorkspace"),
      status: "done" as const, disabled: true, content: null,
    })),
    ...STEPS.map((id, index) => ({
      id, title: t(TITLES[id]), heading: t(HEADINGS[id]),
      status: index < furthest && index !== step ? "done" as const : undefined,
      disabled: index > furthest && index !== step,
      content: id === current ? (
        <>
          {alert ? <p role="alert" className="field-error setup-alert">{alert}</p> : null}
          {content[id]}
        </>
      ) : null,
    })),
  ];
  const offset = earlier.length;
  const nextKey = NEXT_LABELS[current];

  return (
    <>
      <Assistant mode="steps" eyebrow={t("onboarding.welcome.title")} title={t("settings.setup.title")} sections={sections}
                 step={step + offset} busy={busy} formId="company-setup" formRef={form} onInput={guard.trackInput}
                 nextLabel={busy ? t("settings.saving") : nextKey ? t(nextKey) : undefined}
                 onStep={(index) => void moveTo(index - offset)} onClose={() => guard.close()}
                 aside={step > 0 ? <Summary drafts={drafts} /> : undefined}
                 secondary={current !== "welcome" && current !== "done"
                   ? <Button variant="quiet" disabled={busy} onClick={() => guard.close()}>{t("settings.setup.later")}</Button> : null}
                 actions={onFirstReceipts ? (
                   <>
                     <Button disabled={busy} onClick={onFinish}>{t("settings.setup.firstReceiptsLater")}</Button>
                     <Button variant="primary" disabled={busy} onClick={onFirstReceipts}>{t("settings.setup.firstReceipts")}</Button>
                   </>
                 ) : <Button variant="primary" disabled={busy} onClick={onFinish}>{t("settings.setup.start")}</Button>} />
      {guard.element}
    </>
  );
}

function Summary({ drafts }: { drafts: SetupDrafts }) {
  const s = sender(drafts.profile);
  const model = (drafts.accounting.taxModel as string | undefined) ?? "standard";
  const company = [s.name, s.city].filter((v) => typeof v === "string" && v.trim() !== "").join(", ");
  const taxes = model === "standard"
    ? `${t(`core-labels.taxCase.${model}`)} · ${drafts.accounting.vatBasis === "agreed" ? t("common.vatBasis.agreed") : t("common.vatBasis.received")}`
    : t(`core-labels.taxCase.${model}`);
  const advice = drafts.accounting.datev === true
    ? t("settings.setup.withDatev", { chart: String(drafts.accounting.chartOfAccounts ?? t("settings.invoicing.chartOpen")) })
    : drafts.accounting.datev === false ? t("settings.setup.selfTaxes") : t("settings.setup.stillOpen");
  return (
    <dl className="setup-summary">
      <dt>{t("settings.setup.stepCompany")}</dt><dd>{company || t("settings.setup.stillOpen")}</dd>
      <dt>{t("settings.setup.stepTaxes")}</dt><dd>{taxes}</dd>
      <dt>{t("settings.setup.stepInvoices")}</dt>
      <dd>{drafts.currency} · {t("settings.setup.paymentTermsSummary", { days: Number(drafts.profile.paymentTermsDays ?? 14) })}</dd>
      <dt>{t("settings.setup.stepTaxAdvice")}</dt><dd>{advice}</dd>
    </dl>
  );
}
