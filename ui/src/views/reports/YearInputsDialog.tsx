// The year inputs dialog: flat rates without receipts, the company car,
// further withdrawals and deposits (with the bank's private totals) and the
// trade-tax details of one fiscal year, saved into the accounting profile.

import { useEffect, useRef, useState } from "react";
import type { Rec, WorkspaceSnapshot } from "../../client/commands";
import { invoke } from "../../client/invoke";
import { fieldsValid } from "../../components/Dialog";
import { Button } from "../../components/Forms";
import { Assistant, useUnsavedGuard, type AssistantSection } from "../../components/Guard";
import { formatDate, formatMoneyCents, formatMonthYear } from "../../format/display";
import { t } from "../../i18n";
import { categoryName } from "../../lists/categories";
import { useModules, useShell } from "../../shell/context";
import { useAction } from "./parts";
import { CheckValue, MoneyInput, SelectValue, TextValue, WholeInput } from "./taxFields";
import { smallBusinessRule } from "./vatModel";
import {
  carAsks, daysShown, flatRatesOf, initialMode, savedInputs, spanSize, type CompanyCar, type HomeOfficeMode, type TradeTaxInputs, type YearInputs,
} from "./yearInputsModel";
import { periodText, spanMonths, type YearSpan } from "./yearModel";

export const CAR_CATEGORIES = ["Kfz-Leasing", "Kfz-Steuer & Versicherung", "Kfz-Betriebskosten"];
export const quotedCarCategories = () => CAR_CATEGORIES.map((category) => t("reports.quoted", { label: categoryName(category) })).join(", ");

interface BankTotals { withdrawalsCents: number; depositsCents: number; accounts: string[]; until?: string | null; open: number }

const joinAnd = (items: string[]) => new Intl.ListFormat(document.documentElement.lang || "de", { type: "conjunction" }).format(items);

export function YearInputsDialog({ span, onClose }: { span: YearSpan; onClose: () => void }) {
  const shell = useShell();
  const modules = useModules();
  const profile = (shell.snapshot.settings.accountingProfile ?? {}) as Rec;
  const years = (profile.years ?? {}) as Record<string, YearInputs>;
  const [inputs, setInputs] = useState<YearInputs>(() => JSON.parse(JSON.stringify(years[span.key] ?? {})) as YearInputs);
  const [mode, setMode] = useState<HomeOfficeMode>(() => initialMode(years[span.key] ?? {}));
  const [bank, setBank] = useState<BankTotals | null>(null);
  const { busy, failure, run } = useAction();
  const form = useRef<HTMLFormElement>(null);
  const guard = useUnsavedGuard({ value: [inputs, mode], onClose });
  const rates = flatRatesOf(span.key);
  const { months: M, days: D } = spanSize(span);
  const monthKeys = spanMonths(span);
  const vatIn = (month: string) => !smallBusinessRule(profile, Number(month.slice(0, 4)));
  const vatInSpan = monthKeys.some(vatIn);
  const monthNumber = (index: number) => Number(monthKeys[index]!.slice(5, 7));
  const previousCar = years[String(Number(span.key.slice(0, 4)) - 1)]?.companyCar ?? null;
  const trade = profile.activity === "trade";
  const money = (cents: number) => formatMoneyCents(cents);

  useEffect(() => {
    if (!modules.banking) return;
    let current = true;
    invoke("bank_private_totals", { from: span.from, to: span.to } as never).then((reply) => { if (current) setBank(reply as unknown as BankTotals); }, () => {});
    return () => { current = false; };
  }, [modules.banking, span.from, span.to]);

  const set = (patch: Partial<YearInputs>) => setInputs((old) => ({ ...old, ...patch }));
  const car = inputs.companyCar ?? null;
  const setCar = (patch: Partial<CompanyCar>) => set({ companyCar: { ...car!, ...patch } });
  const savedCar = Boolean(years[span.key]?.companyCar);
  const chooseCar = (method: "none" | "list" | "logbook") => {
    if (method === "none") { const { companyCar: _c, ...rest } = inputs; setInputs(rest); return; }
    const logbook = method === "logbook";
    set({ companyCar: car ? { ...car, logbook } : {
      listPrice: 0, listPricePercent: 100, fromMonth: monthNumber(0), toMonth: monthNumber(M - 1), inputVat: vatIn(monthKeys[0]!), logbook,
    } });
  };
  const tradeTax = inputs.tradeTax ?? {};
  const setTrade = (patch: Partial<TradeTaxInputs>) => set({ tradeTax: { ...tradeTax, ...patch } });
  const monthOptions = monthKeys.map((key) => [String(Number(key.slice(5, 7))), formatMonthYear(key)] as [string, string]);

  const save = () => {
    if (form.current && !fieldsValid(form.current)) return;
    void run(async () => {
      const value = savedInputs(inputs, mode, M, vatInSpan);
      const { [span.key]: _old, ...others } = years;
      const nextYears = value ? { ...others, [span.key]: value } : others;
      const snapshot = await invoke("update_settings", {
        settings: { storageRoot: shell.snapshot.settings.storageRoot, accountingProfile: { ...profile, years: nextYears }, accountingProfileBase: profile },
      } as never);
      await shell.apply(Promise.resolve(snapshot as unknown as WorkspaceSnapshot));
      onClose();
    });
  };

  const asks = car ? carAsks(car, inputs, vatInSpan) : { privateShare: false, commuteShare: false };
  const homeOffice = !rates ? <p>{t("reports.yearInputs.ratesUnknown")}</p> : (
    <>
      <SelectValue label={t("reports.yearInputs.homeOffice")} value={mode} onChange={setMode}
                   options={[["none", t("reports.yearInputs.noFlatRate")], ["days", t("reports.yearInputs.dayRate", { amount: money(rates.day), cap: money(rates.cap) })],
                     ["months", t("reports.yearInputs.officeRate", { amount: money(rates.study) })]]} />
      {mode === "months" ? (
        <>
          <WholeInput label={t("reports.yearInputs.officeMonths")} max={M} value={inputs.officeMonths} onChange={(officeMonths) => set({ officeMonths })} />
          {M < 12 ? <p className="field-hint">{t("reports.yearInputs.shortYearOffice")}</p> : null}
        </>
      ) : null}
      {daysShown(mode, inputs, M) ? (
        <WholeInput label={t(mode === "months" ? "reports.yearInputs.homeOfficeDaysOtherMonths" : "reports.yearInputs.homeOfficeDays")} max={D}
                    value={inputs.homeOfficeDays} onChange={(homeOfficeDays) => set({ homeOfficeDays })} />
      ) : null}
      <p className="report-note">{t("reports.yearInputs.actualOfficeCosts", { category: t("reports.quoted", { label: categoryName("Arbeitszimmer") }) })}</p>
    </>
  );
  const commuteRequired = (inputs.commuteDays ?? 0) > 0 || (inputs.commuteKilometers ?? 0) > 0;
  const trips = rates ? (
    <>
      <WholeInput label={t("reports.yearInputs.shortTripDays", { amount: money(rates.shortTrip) })} max={D} value={inputs.shortTripDays} onChange={(shortTripDays) => set({ shortTripDays })} />
      <WholeInput label={t("reports.yearInputs.fullTripDays", { amount: money(rates.fullTrip) })} max={D} value={inputs.fullTripDays} onChange={(fullTripDays) => set({ fullTripDays })} />
      <WholeInput label={t("reports.yearInputs.businessKilometers", { amount: money(rates.kilometre) })} max={1_000_000} value={inputs.businessKilometers}
                  onChange={(businessKilometers) => set({ businessKilometers })} />
      <p className="report-note">{t("reports.yearInputs.tripsNote")}</p>
      <WholeInput label={t("reports.yearInputs.commuteDays")} max={D} required={commuteRequired} value={inputs.commuteDays} onChange={(commuteDays) => set({ commuteDays })} />
      <WholeInput label={rates.commute[0] === rates.commute[1] ? t("reports.yearInputs.commuteKilometers", { amount: money(rates.commute[0]) })
        : t("reports.yearInputs.commuteKilometersTiered", { first: money(rates.commute[0]), beyond: money(rates.commute[1]) })}
                  max={1000} required={commuteRequired} value={inputs.commuteKilometers} onChange={(commuteKilometers) => set({ commuteKilometers })} />
    </>
  ) : null;
  const carSection = (
    <>
      <SelectValue label={t("reports.yearInputs.companyCar")} value={!car ? "none" : car.logbook ? "logbook" : "list"} onChange={chooseCar}
                   options={[["none", t("reports.yearInputs.noCompanyCar")], ["list", t("reports.yearInputs.listPriceMethod")], ["logbook", t("reports.yearInputs.logbook")]]} />
      {previousCar ? (
        <Button onClick={() => set({ companyCar: { ...previousCar, fromMonth: monthNumber(0), toMonth: monthNumber(M - 1) } })}>
          {t("reports.yearInputs.takeOverPrevious")}</Button>
      ) : null}
      {car ? (
        <>
          <p className="report-note">{t("reports.yearInputs.carNote", { categories: quotedCarCategories() })}</p>
          <WholeInput label={t("reports.yearInputs.listPrice")} max={10_000_000} required value={car.listPrice} onChange={(listPrice) => setCar({ listPrice })} />
          <SelectValue label={t("reports.yearInputs.listPriceShare")} value={String(car.listPricePercent)} onChange={(share) => setCar({ listPricePercent: Number(share) as 100 | 50 | 25 })}
                       options={[["100", t("reports.yearInputs.combustion")], ["50", t("reports.yearInputs.pluginHybrid")], ["25", t("reports.yearInputs.electric")]]} />
          <p className="field-hint">{t("reports.yearInputs.electricNote")}</p>
          <SelectValue label={t("reports.yearInputs.usedFrom")} value={String(car.fromMonth)} options={monthOptions}
                       onChange={(month) => {
                         const fromMonth = Number(month);
                         const key = monthKeys.find((entry) => Number(entry.slice(5, 7)) === fromMonth)!;
                         setCar(savedCar ? { fromMonth } : { fromMonth, inputVat: vatIn(key) });
                       }} />
          <SelectValue label={t("reports.yearInputs.usedTo")} value={String(car.toMonth)} options={monthOptions} onChange={(month) => setCar({ toMonth: Number(month) })} />
          {vatInSpan ? <CheckValue label={t("reports.yearInputs.inputVat")} checked={car.inputVat} onChange={(inputVat) => setCar({ inputVat })} /> : null}
          {asks.privateShare ? (
            <WholeInput label={t(car.logbook ? "reports.yearInputs.privateShareLogbook" : "reports.yearInputs.privateShareEstimate")} max={100} required
                        value={car.privatePercent} onChange={(privatePercent) => setCar({ privatePercent })} />
          ) : null}
          {asks.commuteShare ? <WholeInput label={t("reports.yearInputs.commuteShare")} max={100} required value={car.commutePercent}
                                           onChange={(commutePercent) => setCar({ commutePercent })} /> : null}
          <p className="report-note">{t(car.logbook ? "reports.yearInputs.privateUseLogbook" : "reports.yearInputs.privateUseListPrice")}</p>
        </>
      ) : null}
    </>
  );
  const euer = (
    <>
      {bank ? (
        <>
          <p>{t("reports.yearInputs.bankPrivate", { accounts: joinAnd(bank.accounts), withdrawals: money(bank.withdrawalsCents), deposits: money(bank.depositsCents),
            date: formatDate(bank.until ?? span.to) })}{bank.open > 0 ? ` ${t("reports.yearInputs.bankPrivateOpen", { open: bank.open })}` : null}</p>
          {bank.withdrawalsCents + bank.depositsCents > 0 ? (
            <Button onClick={() => set({ ...(bank.withdrawalsCents > 0 ? { furtherWithdrawalsCents: bank.withdrawalsCents } : {}),
              ...(bank.depositsCents > 0 ? { furtherDepositsCents: bank.depositsCents } : {}) })}>{t("reports.yearInputs.bankPrivateTake")}</Button>
          ) : null}
        </>
      ) : null}
      <MoneyInput label={t("reports.yearInputs.furtherWithdrawals")} max={100_000_000_000} cents={inputs.furtherWithdrawalsCents}
                  onChange={(furtherWithdrawalsCents) => set({ furtherWithdrawalsCents })} />
      <MoneyInput label={t("reports.yearInputs.furtherDeposits")} max={100_000_000_000} cents={inputs.furtherDepositsCents}
                  onChange={(furtherDepositsCents) => set({ furtherDepositsCents })} />
      <CheckValue label={t("reports.yearInputs.propertyWithdrawn")} checked={Boolean(inputs.propertyWithdrawn)} onChange={(propertyWithdrawn) => set({ propertyWithdrawn })} />
    </>
  );
  const tradeSection = (
    <>
      <CheckValue label={t("reports.yearInputs.tradeSeveralMunicipalities")} checked={Boolean(tradeTax.severalMunicipalities)}
                  onChange={(severalMunicipalities) => setTrade({ severalMunicipalities })} />
      <CheckValue label={t("reports.yearInputs.tradeOutOfScope")} checked={Boolean(tradeTax.outOfScope)} onChange={(outOfScope) => setTrade({ outOfScope })} />
      <TextValue label={t("reports.yearInputs.tradePremisesPostcode")} maxLength={5} placeholder={t("reports.yearInputs.tradePremisesSender")} value={tradeTax.premisesPostcode}
                 onChange={(text) => setTrade({ premisesPostcode: text.replace(/\D/g, "") })} />
      <TextValue label={t("reports.yearInputs.tradePremisesCity")} maxLength={100} placeholder={t("reports.yearInputs.tradePremisesSender")} value={tradeTax.premisesCity}
                 onChange={(premisesCity) => setTrade({ premisesCity })} />
      <MoneyInput label={t("reports.yearInputs.tradeLicences")} max={100_000_000_000} cents={tradeTax.licencesCents} onChange={(licencesCents) => setTrade({ licencesCents })} />
      <MoneyInput label={t("reports.yearInputs.tradeLicencesForeign")} max={100_000_000_000} cents={tradeTax.licencesForeignCents}
                  onChange={(licencesForeignCents) => setTrade({ licencesForeignCents })} />
      <MoneyInput label={t("reports.yearInputs.tradePropertyTax")} max={100_000_000_000} cents={tradeTax.propertyTaxCents} onChange={(propertyTaxCents) => setTrade({ propertyTaxCents })} />
      <MoneyInput label={t("reports.yearInputs.tradeLoss")} max={100_000_000_000} cents={tradeTax.lossCarryforwardCents}
                  onChange={(lossCarryforwardCents) => setTrade({ lossCarryforwardCents })} />
      <TextValue type="date" label={t("reports.yearInputs.tradeBegan")} value={tradeTax.beganOn} onChange={(beganOn) => setTrade({ beganOn })} />
    </>
  );
  const sections: AssistantSection[] = [
    { id: "home-office", title: t("reports.yearInputs.sectionHomeOffice"), content: homeOffice },
    ...(rates ? [{ id: "trips", title: t("reports.yearInputs.sectionTrips"), content: trips }] : []),
    { id: "car", title: t("reports.yearInputs.sectionCar"), content: carSection },
    { id: "euer", title: t("reports.yearInputs.euerTitle"), intro: t("reports.yearInputs.euerHint"), content: euer },
    ...(trade ? [{ id: "trade", title: t("reports.yearInputs.tradeTitle"), intro: t("reports.yearInputs.tradeHint"), content: tradeSection }] : []),
  ];
  return (
    <>
      <Assistant mode="sections" eyebrow={t("reports.yearInputs.eyebrow")} title={t("reports.yearInputs.title", { period: periodText(span) })} sections={sections}
                 busy={busy} formId="year-inputs" formRef={form} onInput={guard.trackInput} onClose={() => guard.close()}
                 actions={(
                   <>
                     <Button disabled={busy} onClick={() => guard.close()}>{t("reports.yearInputs.cancel")}</Button>
                     <Button variant="primary" shortcut="save" disabled={busy} onClick={save}>{t("reports.yearInputs.save")}</Button>
                   </>
                 )}
                 secondary={failure ? <p className="field-error" role="alert">{failure}</p> : undefined} />
      {guard.element}
    </>
  );
}
