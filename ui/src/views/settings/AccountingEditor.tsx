// The accounting profile editor: taxation, business, basis, advisor, DATEV
// and tax reserve, as an assistant in sections mode.

import { useEffect, useRef, useState, type ReactNode } from "react";
import type { Rec } from "../../client/commands";
import { api } from "../../client/api";
import { errorText } from "../../client/invoke";
import { richText, t } from "../../i18n";
import { monthName } from "../../format/display";
import { Assistant, useUnsavedGuard, type AssistantSection } from "../../components/Guard";
import { fieldsValid } from "../../components/Dialog";
import { Button, Disclosure, LabelledTextField, OfficialTermLabel, Select } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { useShell } from "../../shell/context";
import { TAX_MODELS } from "../onboarding/setupModel";
import { standardBankAccount, standardCashAccount, withoutOldStandards, type Chart } from "../../lists/accounting";
import { Field, useSettingsUpdate } from "./parts";
import { focusProfileField } from "./profileField";
import { DatevDetails, standardTaken } from "./DatevDetails";
import { EuerLinesSection } from "./EuerLines";

const digits = (text: string) => text.replace(/\D/g, "");

/**
 * The valid-from rule: the stored value again restores its stored year;
 * another value keeps an edited year only while it lies in the future.
 */
export function withValidFrom(draft: Rec, stored: Rec, field: string, fromField: string, value: unknown, year: number): Rec {
  const next = { ...draft, [field]: value };
  if (value === undefined) delete next[field];
  if ((value ?? null) === (stored[field] ?? null)) {
    if (stored[fromField] === undefined) delete next[fromField];
    else next[fromField] = stored[fromField];
  } else if (!(typeof next[fromField] === "number" && (next[fromField] as number) > year)) {
    delete next[fromField];
  }
  return next;
}

/** When the tax model changes now, new invoices follow it. */
export function invoiceModeChange(profile: Rec | null | undefined, saved: Rec, stored: Rec, year: number): Rec | null {
  if (!profile) return null;
  const model = saved.taxModel as string;
  const future = typeof saved.taxModelFrom === "number" && saved.taxModelFrom > year;
  if (future || model === stored.taxModel || profile.defaultTaxMode === model || profile.defaultTaxMode === "reverse-charge") return null;
  const rate = model !== "standard" ? 0 : profile.defaultTaxMode === "standard" ? profile.defaultVatRate : 19;
  return { ...profile, defaultTaxMode: model, defaultVatRate: rate };
}

/** The placeholder of an account field: the chart's usual account, or both charts' while none is chosen. */
export function usualAccount(chart: unknown, standard: (chart: Chart) => string): string {
  if (chart === "SKR03" || chart === "SKR04") return t("settings.accounting.usualAccount", { account: standard(chart) });
  return t("settings.accounting.bothCharts", { skr03: standard("SKR03"), skr04: standard("SKR04") });
}

export function AccountingEditor({ onClose, focusField = null }: { onClose: () => void; focusField?: string | null }) {
  const shell = useShell();
  const update = useSettingsUpdate();
  const stored = useRef((shell.snapshot.settings.accountingProfile ?? { taxModel: "standard" }) as Rec).current;
  const [draft, setDraft] = useState<Rec>(() => structuredClone(stored));
  const [busy, setBusy] = useState(false);
  const [standardNote, setStandardNote] = useState<ReactNode>(null);
  const [expertOpen, setExpertOpen] = useState(() => focusField !== null || !String(stored.bankAccount ?? "").trim());
  const openLines = useRef(((shell.snapshot as { openEuerLines?: string[] }).openEuerLines ?? [])).current;
  const form = useRef<HTMLFormElement | null>(null);
  // After the dialog placed its first focus, the asked-for field takes it.
  useEffect(() => {
    if (!focusField) return undefined;
    const timer = setTimeout(() => form.current && focusProfileField(form.current, focusField), 0);
    return () => clearTimeout(timer);
  }, [focusField]);
  const year = Number(shell.currentYear);
  const guard = useUnsavedGuard({ value: draft, baseline: JSON.stringify(stored), onClose });
  const set = (change: Rec) => setDraft((d) => {
    const next = { ...d, ...change };
    for (const [key, value] of Object.entries(change)) if (value === undefined) delete next[key];
    return next;
  });
  const validFrom = (field: string, fromField: string, value: unknown) =>
    setDraft((d) => withValidFrom(d, stored, field, fromField, value, year));
  const fromSelect = (field: string, fromField: string, label: string) => {
    if ((draft[field] ?? null) === (stored[field] ?? null) && !(typeof stored[fromField] === "number" && (stored[fromField] as number) > year)) {
      return null;
    }
    return (
      <Field label={t(label)}>
        {(id) => (
          <Select id={id} value={String(draft[fromField] ?? year)}
                  onChange={(event) => set({ [fromField]: Number(event.target.value) === year ? undefined : Number(event.target.value) })}>
            <option value={year}>{year}</option>
            <option value={year + 1}>{year + 1}</option>
          </Select>
        )}
      </Field>
    );
  };

  const model = (draft.taxModel as string | undefined) ?? "standard";
  const save = async () => {
    if (form.current && !fieldsValid(form.current)) return;
    setBusy(true);
    const patch: Rec = { accountingProfile: draft, accountingProfileBase: stored };
    const profile = shell.snapshot.settings.invoiceProfile as Rec | null | undefined;
    const follow = invoiceModeChange(profile, draft, stored, year);
    if (follow && profile) {
      patch.invoiceProfile = follow;
      patch.invoiceProfileBase = profile;
    }
    const done = await update(patch);
    setBusy(false);
    if (done) onClose();
  };

  const months = Array.from({ length: 12 }, (_, i) => i + 1);

  const sections: AssistantSection[] = [
    {
      id: "taxation", title: t("settings.accounting.sectionTaxation"), intro: t("settings.accounting.intro"), content: (
        <>
          <Field label={t("settings.accounting.taxModel")} field="taxModel">
            {(id) => (
              <Select id={id} value={model} onChange={(event) => {
                const value = event.target.value;
                setDraft((d) => {
                  const next = withValidFrom(d, stored, "taxModel", "taxModelFrom", value, year);
                  if (value !== "standard") delete next.marginScheme;
                  return next;
                });
              }}>
                {TAX_MODELS.map((value) => <option key={value} value={value}>{t(`core-labels.taxCase.${value}`)}</option>)}
              </Select>
            )}
          </Field>
          {fromSelect("taxModel", "taxModelFrom", "settings.accounting.taxModelFrom")}
          <p className="field-hint">{t("settings.accounting.taxModelHint")}</p>
          {model === "small-business" ? (
            <Field label={t("settings.accounting.foundingYear")} field="foundingYear">
              {(id) => (
                <Select id={id} value={String(draft.foundingYear ?? "")}
                        onChange={(event) => set({ foundingYear: event.target.value ? Number(event.target.value) : undefined })}>
                  <option value="">{t("settings.accounting.foundingYearUnknown")}</option>
                  {[...new Set([...Array.from({ length: 11 }, (_, i) => year - i),
                    ...(typeof stored.foundingYear === "number" ? [stored.foundingYear] : [])])].map((y) => <option key={y} value={y}>{y}</option>)}
                </Select>
              )}
            </Field>
          ) : null}
          {model === "standard" ? (
            <>
              <Field label={t("settings.accounting.vatBasis")} field="vatBasis">
                {(id) => (
                  <Select id={id} value={draft.vatBasis === "agreed" ? "agreed" : "received"}
                          onChange={(event) => validFrom("vatBasis", "vatBasisFrom", event.target.value === "agreed" ? "agreed" : undefined)}>
                    <option value="received">{t("common.vatBasis.received")}</option>
                    <option value="agreed">{t("common.vatBasis.agreed")}</option>
                  </Select>
                )}
              </Field>
              {fromSelect("vatBasis", "vatBasisFrom", "settings.accounting.vatBasisFrom")}
              <Field label={t("settings.accounting.vatPeriod")} field="vatPeriod">
                {(id) => (
                  <Select id={id} value={String(draft.vatPeriod ?? "monthly")}
                          onChange={(event) => validFrom("vatPeriod", "vatPeriodFrom", event.target.value === "monthly" ? undefined : event.target.value)}>
                    <option value="monthly">{t("settings.accounting.vatPeriodMonthly")}</option>
                    <option value="quarterly">{t("settings.accounting.vatPeriodQuarterly")}</option>
                    <option value="yearly">{t("settings.accounting.vatPeriodYearly")}</option>
                  </Select>
                )}
              </Field>
              {fromSelect("vatPeriod", "vatPeriodFrom", "settings.accounting.vatPeriodFrom")}
              <p className="field-hint">{t("common.vatBasis.hint")}</p>
              <label className="checkbox-label" data-field="marginScheme">
                <input type="checkbox" className="native-control" checked={draft.marginScheme === true}
                       onChange={(event) => set({ marginScheme: event.target.checked ? true : undefined })} />
                <span>{t("settings.accounting.marginScheme")}</span>
              </label>
              <p className="field-hint">{t("settings.accounting.marginSchemeHint")}</p>
            </>
          ) : null}
        </>
      ),
    },
    {
      id: "business", title: t("settings.accounting.sectionBusiness"), intro: t("settings.accounting.sectionBusinessIntro"), content: (
        <>
          <Field label={t("settings.accounting.activity")} field="activity">
            {(id) => (
              <Select id={id} value={String(draft.activity ?? "")} onChange={(event) => set({ activity: event.target.value || undefined })}>
                <option value="">{t("settings.accounting.activityNone")}</option>
                <option value="trade">{t("settings.accounting.activityTrade")}</option>
                <option value="profession">{t("settings.accounting.activityProfession")}</option>
                <option value="self-employed">{t("settings.accounting.activitySelfEmployed")}</option>
              </Select>
            )}
          </Field>
          <LabelledTextField label={t("settings.accounting.businessDescription")} maxLength={100}
                             value={String(draft.businessDescription ?? "")} onChange={(businessDescription) => set({ businessDescription })} />
          <p className="field-hint">{t("settings.accounting.taxOfficeHint")}</p>
        </>
      ),
    },
    {
      id: "basis", title: t("settings.accounting.basis"), intro: t("settings.accounting.sectionBasisIntro"), content: (
        <>
          <p><strong>{t("settings.accounting.profitMethod")}</strong>: {t("settings.accounting.cashBasis")}</p>
          {stored.country && stored.country !== "DE" ? (
            <LabelledTextField label={t("settings.accounting.country")} maxLength={2} value={String(draft.country ?? "")}
                               onChange={(country) => set({ country: country.toUpperCase() })} />
          ) : null}
          <Field label={t("settings.accounting.fiscalYearStart")} field="fiscalYearStartMonth">
            {(id) => (
              <Select id={id} value={String(draft.fiscalYearStartMonth ?? 1)}
                      onChange={(event) => set({ fiscalYearStartMonth: Number(event.target.value) })}>
                {months.map((m) => <option key={m} value={m}>{String(m).padStart(2, "0")} · {monthName(m)}</option>)}
              </Select>
            )}
          </Field>
          {Number(draft.fiscalYearStartMonth ?? 1) !== 1 ? <p className="field-hint">{t("settings.accounting.fiscalYearDeviating")}</p> : null}
        </>
      ),
    },
    {
      id: "advisor", title: t("settings.accounting.sectionAdvisor"), intro: t("settings.accounting.sectionAdvisorIntro"), content: (
        <>
          <LabelledTextField label={t("settings.accounting.advisorContact")} value={String(draft.advisorContact ?? "")}
                             onChange={(advisorContact) => set({ advisorContact })} />
          <LabelledTextField type="email" label={t("settings.accounting.advisorEmail")} value={String(draft.advisorEmail ?? "")}
                             onChange={(advisorEmail) => set({ advisorEmail })} />
          <Field label={t("settings.accounting.advisorRhythm")}>
            {(id) => (
              <Select id={id} value={String(draft.advisorRhythm ?? "")} onChange={(event) => set({ advisorRhythm: event.target.value || undefined })}>
                <option value="">{t("settings.accounting.advisorRhythmNone")}</option>
                <option value="monthly">{t("common.rhythm.monthly")}</option>
                <option value="quarterly">{t("common.rhythm.quarterly")}</option>
                <option value="yearly">{t("common.rhythm.yearly")}</option>
              </Select>
            )}
          </Field>
          <LabelledTextField label={t("settings.accounting.bookkeeperContact")} value={String(draft.bookkeeperContact ?? "")}
                             onChange={(bookkeeperContact) => set({ bookkeeperContact })} />
          <LabelledTextField type="email" label={t("settings.accounting.bookkeeperEmail")} value={String(draft.bookkeeperEmail ?? "")}
                             onChange={(bookkeeperEmail) => set({ bookkeeperEmail })} />
          <label className="checkbox-label" data-field="advisor">
            <input type="checkbox" className="native-control" checked={draft.datev === true}
                   onChange={(event) => setDraft((d) => ({ ...d, datev: event.target.checked }))} />
            <span>{t("settings.accounting.advisor")}</span>
          </label>
          <p className="field-hint">{t("settings.accounting.advisorHint")}</p>
        </>
      ),
    },
  ];
  if (draft.datev !== false) {
    sections.push({
      id: "datev", title: t("settings.accounting.datev"), content: (
        <>
          <Field label={<OfficialTermLabel messageKey="settings.accounting.chart" />} field="chartOfAccounts">
            {(id) => (
              <Select id={id} value={String(draft.chartOfAccounts ?? "")} onChange={(event) => setDraft((d) => {
                const chart = event.target.value || null;
                const before = d.chartOfAccounts as Chart | null | undefined;
                const changed = before && before !== chart ? withoutOldStandards(d, before) : d;
                return { ...changed, chartOfAccounts: chart };
              })}>
                <option value="">{t("settings.accounting.choose")}</option>
                <option value="SKR03">SKR03</option>
                <option value="SKR04">SKR04</option>
              </Select>
            )}
          </Field>
          <Field label={t("settings.accounting.accountLength")} field="accountLength">
            {(id) => (
              <Select id={id} value={String(draft.accountLength ?? "")}
                      onChange={(event) => set({ accountLength: event.target.value ? Number(event.target.value) : null })}>
                <option value="">{t("settings.accounting.choose")}</option>
                {[4, 5, 6, 7, 8].map((n) => <option key={n} value={n}>{n}</option>)}
              </Select>
            )}
          </Field>
          <div className="field-row">
            <LabelledTextField field="advisorNumber" label={<OfficialTermLabel messageKey="settings.accounting.advisorNumber" />} maxLength={7}
                               value={String(draft.advisorNumber ?? "")} onChange={(text) => set({ advisorNumber: digits(text) })} />
            <LabelledTextField field="clientNumber" label={<OfficialTermLabel messageKey="settings.accounting.clientNumber" />} maxLength={5}
                               value={String(draft.clientNumber ?? "")} onChange={(text) => set({ clientNumber: digits(text) })} />
          </div>
          <div className="card-actions">
            <Button disabled={busy || !draft.chartOfAccounts} onClick={async () => {
              setBusy(true);
              try {
                const applied = await api.datevStandard({ profile: draft, chart: draft.chartOfAccounts as "SKR03" | "SKR04" }) as Rec;
                setDraft(applied);
                const { taken, open } = standardTaken(draft, applied);
                setStandardNote(
                  <>
                    {taken.length > 0 ? richText("settings.datev.taken", { strong: (inner, i) => <strong key={i}>{inner}</strong> }, { taken: taken.join(", ") })
                      : t("settings.datev.nothingTaken")}
                    {open.length > 0 ? ` ${t("settings.datev.open", { open: open.join(", ") })}` : ""} {t("settings.datev.note")}
                  </>,
                );
              } catch (failure) {
                setStandardNote(errorText(failure));
              } finally {
                setBusy(false);
              }
            }}>
              {draft.chartOfAccounts ? t("settings.datev.applyFor", { chart: String(draft.chartOfAccounts) }) : t("settings.datev.apply")}
            </Button>
          </div>
          <p className="field-hint" role="status">{standardNote ?? (draft.chartOfAccounts ? t("settings.datev.hint") : t("settings.datev.chooseChart"))}</p>
          <Disclosure summary={t("settings.accounting.expert")} open={expertOpen} onToggle={setExpertOpen}>
            <div className="field-row">
              <LabelledTextField field="bankAccount" label={t("settings.accounting.bankAccount")} maxLength={8}
                                 placeholder={usualAccount(draft.chartOfAccounts, standardBankAccount)}
                                 value={String(draft.bankAccount ?? "")} onChange={(text) => set({ bankAccount: digits(text) })} />
              <LabelledTextField field="clearingAccount" label={t("settings.accounting.clearingAccount")} maxLength={8}
                                 value={String(draft.clearingAccount ?? "")} onChange={(text) => set({ clearingAccount: digits(text) })} />
              <LabelledTextField field="cashAccount" label={t("settings.accounting.cashAccount")} maxLength={8}
                                 placeholder={usualAccount(draft.chartOfAccounts, standardCashAccount)}
                                 value={String(draft.cashAccount ?? "")} onChange={(text) => set({ cashAccount: digits(text) || undefined })} />
            </div>
            <DatevDetails draft={draft} set={set} focusCategory={focusField?.startsWith("categoryAccounts/") ? focusField.slice("categoryAccounts/".length) : null} />
          </Disclosure>
        </>
      ),
    });
  }
  sections.push({
    id: "categories", title: t("settings.accounting.categories"), intro: t("settings.accounting.categoriesHint"), content: (
      <EuerLinesSection draft={draft} stored={stored} open={openLines} set={set} />
    ),
  });
  sections.push({
    id: "reserve", title: t("settings.accounting.taxReserve"), intro: t("settings.accounting.taxReserveHint", { year: 2027 }), content: (
      draft.country && draft.country !== "DE" ? <p>{t("settings.accounting.taxReserveGermanyOnly")}</p> : (
        <>
          <Field label={t("settings.accounting.legalForm")}>
            {(id) => (
              <Select id={id} value={String(draft.legalForm ?? "")} onChange={(event) => set(event.target.value
                ? { legalForm: event.target.value, taxAssessment: "single" } : { legalForm: null, taxAssessment: undefined })}>
                <option value="">{t("settings.accounting.noEstimate")}</option>
                <option value="einzelunternehmen">{t("settings.accounting.soleProprietorship")}</option>
              </Select>
            )}
          </Field>
          {draft.legalForm === "einzelunternehmen" ? (
            <>
              <Field label={t("settings.accounting.assessment")}>
                {(id) => (
                  <Select id={id} value={String(draft.taxAssessment ?? "")} onChange={(event) => set({ taxAssessment: event.target.value || undefined })}>
                    <option value="">{t("settings.accounting.pleaseChoose")}</option>
                    <option value="single">{t("settings.accounting.singleAssessment")}</option>
                    <option value="joint">{t("settings.accounting.jointAssessment")}</option>
                  </Select>
                )}
              </Field>
              <Field label={t("settings.accounting.otherIncome")}>
                {(id) => <NumberField id={id} value={(draft.otherTaxableIncome as number | null) ?? 0} min={0} emptyWhenZero
                                      onValueChange={(value) => set({ otherTaxableIncome: value === 0 ? null : value })} />}
              </Field>
              <Field label={t("settings.accounting.prepayments")}>
                {(id) => <NumberField id={id} value={(draft.taxPrepayments as number | null) ?? 0} min={0} emptyWhenZero
                                      onValueChange={(value) => set({ taxPrepayments: value === 0 ? null : value })} />}
              </Field>
              <p className="field-hint">{t("settings.accounting.otherIncomeHint")}</p>
              <Field label={t("settings.accounting.tradeTaxRate")}>
                {(id) => <NumberField id={id} value={(draft.tradeTaxRate as number | null) ?? 0} min={200} max={1000} emptyWhenZero
                                      onValueChange={(value) => set({ tradeTaxRate: value === 0 ? null : value })} />}
              </Field>
            </>
          ) : null}
        </>
      )
    ),
  });

  const summary = (
    <dl className="setup-summary">
      <dt>{t("settings.accounting.summary.taxation")}</dt><dd>{t(`core-labels.taxCase.${model}`)}</dd>
      <dt>{t("settings.accounting.fiscalYearStart")}</dt><dd>{monthName(Number(draft.fiscalYearStartMonth ?? 1))}</dd>
      <dt>{t("settings.accounting.datev")}</dt>
      <dd>{draft.datev === false ? t("settings.accounting.summary.datevOff") : t("settings.accounting.summary.datevOn")}</dd>
    </dl>
  );

  return (
    <>
      <Assistant mode="sections" eyebrow={t("settings.title")} title={t("settings.accounting.title")} sections={sections}
                 aside={summary} busy={busy} formId="accounting-profile" formRef={form} onInput={guard.trackInput}
                 onClose={() => guard.close()}
                 secondary={<Button disabled={busy} onClick={() => guard.close()}>{t("settings.cancel")}</Button>}
                 actions={<Button variant="primary" shortcut="save" disabled={busy} onClick={() => void save()}>
                   {busy ? t("settings.saving") : t("settings.accounting.save")}</Button>} />
      {guard.element}
    </>
  );
}
