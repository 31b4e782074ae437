// The receipt editor's sections below the receipt's own data: amount and tax
// (with the editor of several VAT rates), booking, and the further details.
// Every change goes through the amount and tax rules.

import { Button, Field, GrowingTextarea, Select, TextInput } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { OfficialTermLabel } from "../../components/Forms";
import { formatMoney } from "../../format/display";
import { labelTranslator, t } from "../../i18n";
import { ASSET_CATEGORIES, categoryChoices, categoryName } from "../../lists/categories";
import { ASSET_TABLE } from "../../lists/accounting";
import type { BadgeField } from "./badges";
import { DisposalFields, type Disposal } from "./DisposalFields";
import { Recognized } from "./RecognizedBadge";
import { VEHICLE_ASSET, type Receipt, type VatSplit } from "./model";
import {
  applyTaxFields, GIFT_LIMIT, needsEuroVat, privateShareAllowed, recurringAllowed, remainingGross, setAsset, setCategory, setEntertainment, setGifts,
  setPrivateShare, setRecurring, setTravel, setVatSplits, splitRow, VEHICLE_CATEGORIES,
} from "./rules";

export interface SectionProps {
  receipt: Receipt;
  deductible: boolean;
  update: (change: (receipt: Receipt) => Receipt) => void;
  /** The fields whose value the document's text still holds. */
  found?: Set<BadgeField>;
}

const CURRENCIES = ["EUR", "CHF", "USD", "GBP"];
const RATES = [19, 7, 0];
const E_INVOICE_FROM = "2027-01-01";
const E_INVOICE_ABOVE = 250;

/** The date that decides the receipt's tax year: service end, else service date, else invoice date. */
export const taxDate = (receipt: Receipt) => receipt.serviceEndDate || receipt.serviceDate || receipt.invoiceDate;

export function AmountSection({ receipt, deductible, update, found }: SectionProps) {
  const tax = (patch: Parameters<typeof applyTaxFields>[1]) => update((r) => applyTaxFields(r, patch, deductible));
  const standard = receipt.taxCase === "standard";
  const withRates = standard || receipt.taxCase === "reverse-charge";
  const splits = receipt.vatSplits ?? [];
  const currencies = CURRENCIES.includes(receipt.currency) ? CURRENCIES : [...CURRENCIES, receipt.currency];
  const eInvoiceNotice = deductible && standard && receipt.currency === "EUR" && receipt.grossAmount > E_INVOICE_ABOVE
    && taxDate(receipt) >= E_INVOICE_FROM && receipt.extractionSource !== "xrechnung" && receipt.extractionSource !== "zugferd";
  const severalRates = (on: boolean) => update((r) => {
    if (!on) return applyTaxFields({ ...r, vatSplits: null }, { vatRate: r.vatSplits?.[0]?.rate ?? r.vatRate ?? 19 }, deductible);
    const first = r.vatRate ?? 19;
    return setVatSplits(r, [splitRow(first, 0), splitRow(first === 19 ? 7 : 19, 0)], deductible);
  });
  const hint = receipt.kind === "income"
    ? splits.length ? t("receipts.editor.splitsIncomeHint") : t("receipts.editor.vatIncomeHint", { rate: receipt.vatRate ?? 19 })
    : splits.length ? t("receipts.editor.splitsExpenseHint") : t("receipts.editor.vatExpenseHint", { rate: receipt.vatRate ?? 19 });
  return (
    <section className="editor-section" aria-labelledby="receipt-amount-section">
      <h3 id="receipt-amount-section">{t("receipts.editor.amountSection")}</h3>
      <div className="form-row">
        <Field label={t("receipts.editor.gross")} aside={<Recognized field="grossAmount" found={found} />}>
          {(id) => <NumberField id={id} required value={receipt.grossAmount} minimumFractionDigits={2} maximumFractionDigits={2} emptyWhenZero
                                onValueChange={(value) => tax({ grossAmount: value })} />}
        </Field>
        <Field label={t("receipts.editor.currency")} aside={<Recognized field="currency" found={found} />}>
          {(id) => (
            <Select id={id} value={receipt.currency} onChange={(event) => tax({ currency: event.target.value })}>
              {currencies.map((code) => <option key={code} value={code}>{code}</option>)}
            </Select>
          )}
        </Field>
      </div>
      <p className="field-hint">{t("receipts.editor.negativeHint")}</p>
      {standard ? <p className="field-hint">{hint}</p> : null}
      {withRates ? (
        <>
          {splits.length ? <VatSplitEditor receipt={receipt} deductible={deductible} update={update} found={found} /> : (
            <Field label={<OfficialTermLabel messageKey="receipts.editor.vatRate" />}>
              {(id) => (
                <Select id={id} value={receipt.vatRate === null ? "" : String(receipt.vatRate)} onChange={(event) => tax({ vatRate: Number(event.target.value) })}>
                  {receipt.vatRate !== null && !RATES.includes(receipt.vatRate) ? <option value={receipt.vatRate}>{receipt.vatRate} %</option> : null}
                  {receipt.vatRate === null ? <option value="">—</option> : null}
                  {RATES.map((rate) => <option key={rate} value={rate}>{rate} %</option>)}
                </Select>
              )}
            </Field>
          )}
          {standard ? (
            <label className="checkbox-label">
              <input type="checkbox" checked={splits.length > 0} onChange={(event) => severalRates(event.target.checked)} />
              {t("receipts.editor.severalRates")}
            </label>
          ) : null}
          <dl className="receipt-amounts" aria-label={t("receipts.editor.amounts")}>
            <div><dt>{t("receipts.editor.net")}</dt><dd data-field="net">{formatMoney(receipt.netAmount, receipt.currency)}</dd></div>
            <div>
              <dt>{receipt.taxCase === "reverse-charge" && receipt.kind === "expense" ? t("receipts.editor.vatReverseCharge") : <OfficialTermLabel messageKey="receipts.editor.vat" />}</dt>
              <dd data-field="vat">{formatMoney(receipt.vatAmount, receipt.currency)}</dd>
            </div>
          </dl>
          {receipt.kind === "expense" && deductible ? (
            <Field label={<OfficialTermLabel messageKey="receipts.editor.deductibleVat" />}>
              {(id) => (
                <NumberField id={id} value={receipt.deductibleVatAmount} minimumFractionDigits={2} maximumFractionDigits={2}
                             min={Math.min(0, receipt.vatAmount)} max={Math.max(0, receipt.vatAmount)}
                             onValueChange={(value) => update((r) => ({ ...r, deductibleVatAmount: value }))} />
              )}
            </Field>
          ) : null}
        </>
      ) : null}
      {eInvoiceNotice ? <p className="field-hint"><strong>{t("receipts.editor.eInvoiceShort")}</strong> {t("receipts.editor.eInvoiceHint")}</p> : null}
      {needsEuroVat(receipt) ? (
        <>
          <Field label={t("receipts.editor.eurVat")}>
            {(id) => <NumberField id={id} value={receipt.vatAmountEur ?? null} minimumFractionDigits={2} maximumFractionDigits={2}
                                  onValueChange={(value) => update((r) => ({ ...r, vatAmountEur: value }))}
                                  onClear={() => update((r) => ({ ...r, vatAmountEur: null }))} />}
          </Field>
          <p className="field-hint">{t("receipts.editor.eurVatHint")}</p>
        </>
      ) : null}
    </section>
  );
}

function VatSplitEditor({ receipt, deductible, update, found }: SectionProps) {
  const splits = receipt.vatSplits ?? [];
  const gross = (split: VatSplit) => Math.round((split.netAmount + split.vatAmount) * 100) / 100;
  const change = (next: VatSplit[]) => update((r) => setVatSplits(r, next, deductible));
  const unused = RATES.filter((rate) => !splits.some((split) => split.rate === rate));
  const rest = remainingGross(receipt);
  const empty = splits.filter((split) => gross(split) === 0);
  const sameSign = rest !== 0 && Math.sign(rest) === Math.sign(receipt.grossAmount);
  let status: string;
  if (rest === 0 && empty.length) {
    status = empty.length === splits.length ? t("receipts.vatSplit.enterGross") : splits.length > 2 ? t("receipts.vatSplit.removeEmpty") : t("receipts.vatSplit.onlyOne");
  } else if (rest === 0) status = t("receipts.vatSplit.complete");
  else if (sameSign) status = t("receipts.vatSplit.unassigned", { amount: formatMoney(rest, receipt.currency) });
  else status = t("receipts.vatSplit.exceeds", { amount: formatMoney(-rest, receipt.currency) });
  return (
    <fieldset className="vat-split-editor">
      <legend>{t("receipts.editor.severalRates")} <Recognized field="vatSplits" found={found} /></legend>
      {splits.map((split, index) => (
        <div key={`${split.rate}-${index}`} className="vat-split form-row">
          <Field label={t("receipts.editor.vatRate")}>
            {(id) => (
              <Select id={id} value={String(split.rate)}
                      onChange={(event) => change(splits.map((old, at) => (at === index ? splitRow(Number(event.target.value), gross(old)) : old)))}>
                {[split.rate, ...unused].sort((a, b) => b - a).map((rate) => <option key={rate} value={rate}>{rate} %</option>)}
              </Select>
            )}
          </Field>
          <Field label={t("receipts.vatSplit.gross")}>
            {(id) => (
              <NumberField id={id} value={gross(split)} minimumFractionDigits={2} maximumFractionDigits={2} emptyWhenZero
                           onValueChange={(value) => change(splits.map((old, at) => (at === index ? splitRow(old.rate, value) : old)))} />
            )}
          </Field>
          <p className="field-hint">{t("receipts.editor.netVat", { net: formatMoney(split.netAmount, receipt.currency), vat: formatMoney(split.vatAmount, receipt.currency) })}</p>
          {splits.length > 2 ? (
            <Button variant="quiet" aria-label={t("receipts.vatSplit.remove", { rate: split.rate })}
                    onClick={() => change(splits.filter((_, at) => at !== index))}>{t("receipts.vatSplit.removeShort")}</Button>
          ) : null}
        </div>
      ))}
      <p role="status" className="field-hint">{status}</p>
      <div className="form-actions">
        {empty.length === 1 && sameSign ? (
          <Button onClick={() => change(splits.map((split) => (split === empty[0] ? splitRow(split.rate, rest) : split)))}>{t("receipts.vatSplit.assignRest")}</Button>
        ) : null}
        {unused.length ? <Button onClick={() => change([...splits, splitRow(unused[0]!, 0)])}>{t("receipts.vatSplit.add")}</Button> : null}
      </div>
    </fieldset>
  );
}

const lines = (text: string) => text.split("\n");
const CATEGORY_HINTS: Record<string, string> = {
  "Löhne & Gehälter": "receipts.editor.personnelHint", Sozialabgaben: "receipts.editor.personnelHint",
  Arbeitsmittel: "receipts.editor.workEquipmentHint", "Bewirtung Mitarbeiter": "receipts.editor.staffHint",
};

export function BookingSection({ receipt, deductible, update }: SectionProps) {
  const choices = receipt.asset ? Object.keys(ASSET_CATEGORIES)
    : categoryChoices(receipt.kind === "income" ? "income" : "expense");
  const entertainment = receipt.entertainment as { occasion: string; participants: string[] } | undefined;
  const travel = receipt.travel as { occasion: string; destination: string } | undefined;
  const hint = CATEGORY_HINTS[receipt.category];
  const participants = entertainment?.participants ?? [];
  return (
    <section className="editor-section" aria-labelledby="receipt-booking-section">
      <h3 id="receipt-booking-section">{t("receipts.editor.bookingSection")}</h3>
      <Field label={t("receipts.editor.category")}>
        {(id) => (
          <Select id={id} value={receipt.category} onChange={(event) => update((r) => setCategory(r, event.target.value, deductible))}>
            {(choices.includes(receipt.category) ? choices : [receipt.category, ...choices]).map((value) => <option key={value} value={value}>{categoryName(value)}</option>)}
          </Select>
        )}
      </Field>
      {hint ? <p className="field-hint">{t(hint)}</p> : null}
      {receipt.category === "Telefon & Internet" && !receipt.privatePercent ? (
        <label className="checkbox-label">
          <input type="checkbox" checked={receipt.privatePercent === 0}
                 onChange={(event) => update((r) => (event.target.checked ? setPrivateShare(r, 0, deductible) : (({ privatePercent: _p, ...rest }) => rest as Receipt)(r)))} />
          {t("receipts.editor.businessOnly")} <span className="field-hint">{t("receipts.editor.businessOnlyHint")}</span>
        </label>
      ) : null}
      {receipt.kind === "expense" && receipt.category === "Bewirtung" ? (
        <>
          <Field label={t("receipts.editor.entertainmentOccasion")}>
            {(id) => <TextInput id={id} maxLength={300} value={entertainment?.occasion ?? ""}
                                onChange={(event) => update((r) => setEntertainment(r, event.target.value, participants))} />}
          </Field>
          <Field label={t("receipts.editor.entertainmentParticipants")}>
            {(id) => <GrowingTextarea id={id} value={participants.join("\n")}
                                      onChange={(event) => update((r) => setEntertainment(r, entertainment?.occasion ?? "", lines(event.target.value)))} />}
          </Field>
          <p className="field-hint">{participants.length === 1 ? t("receipts.editor.entertainmentAlone") : t("receipts.editor.entertainmentHint")}</p>
          {receipt.currency === "EUR" && receipt.grossAmount > 250 ? <p className="field-hint">{t("receipts.editor.entertainmentHost")}</p> : null}
        </>
      ) : null}
      {receipt.kind === "expense" && ["Fahrtkosten", "Reisen"].includes(receipt.category) ? (
        <>
          <div className="form-row">
            <Field label={t("receipts.editor.travelOccasion")}>
              {(id) => <TextInput id={id} maxLength={300} value={travel?.occasion ?? ""}
                                  onChange={(event) => update((r) => setTravel(r, event.target.value, travel?.destination ?? ""))} />}
            </Field>
            <Field label={t("receipts.editor.travelDestination")}>
              {(id) => <TextInput id={id} maxLength={300} value={travel?.destination ?? ""}
                                  onChange={(event) => update((r) => setTravel(r, travel?.occasion ?? "", event.target.value))} />}
            </Field>
          </div>
          <p className="field-hint">{t("receipts.editor.travelHint")}</p>
          {breakfastOffered(receipt) ? <BreakfastChoice receipt={receipt} update={update} /> : null}
        </>
      ) : null}
      {receipt.category === "Geschenke" ? (
        <>
          <Field label={t("receipts.editor.giftRecipients")}>
            {(id) => <GrowingTextarea id={id} value={(receipt.giftRecipients ?? []).join("\n")}
                                      onChange={(event) => update((r) => setGifts(r, lines(event.target.value), deductible, r, deductible))} />}
          </Field>
          <p className="field-hint">
            <strong>{t("receipts.editor.giftShort")}</strong> {t("receipts.editor.giftHint")}{" "}
            {t(deductible ? "receipts.editor.giftLimitNet" : "receipts.editor.giftLimitGross", { limit: formatMoney(GIFT_LIMIT, "EUR") })}
          </p>
        </>
      ) : null}
    </section>
  );
}

/** Travel expenses in euros, neither invoices nor assets, say whether breakfast was included. */
export const breakfastOffered = (receipt: Receipt) => receipt.kind === "expense" && receipt.category === "Reisen" && receipt.currency === "EUR"
  && !receipt.invoiceData && !receipt.asset;

const BREAKFAST_RATE_FROM = "2026-01-01";

/** The rate breakfast is taken at: 7 % from 2026 on, 19 % before, if the receipt has it; else another of its rates. */
export function defaultBreakfastRate(receipt: Receipt): number {
  const rates = receipt.vatSplits?.length ? receipt.vatSplits.map((split) => split.rate) : receipt.vatRate !== null ? [receipt.vatRate] : [];
  const wanted = receipt.invoiceDate >= BREAKFAST_RATE_FROM ? 7 : 19;
  if (rates.includes(wanted)) return wanted;
  return rates.find((rate) => rate !== 7) ?? rates[0] ?? 0;
}

type Breakfast = { amount: number; vatRate: number };

function BreakfastChoice({ receipt, update }: Pick<SectionProps, "receipt" | "update">) {
  const breakfast = receipt.breakfast as Breakfast | undefined;
  const state = !breakfast ? "unstated" : breakfast.amount === 0 ? "none" : "included";
  const set = (next: Breakfast | null) => update((r) => {
    const { breakfast: _old, ...rest } = r;
    return (next ? { ...rest, breakfast: next } : rest) as Receipt;
  });
  const rates = receipt.vatSplits?.map((split) => split.rate) ?? [];
  const rate = breakfast?.vatRate ?? defaultBreakfastRate(receipt);
  return (
    <>
      <Field label={t("receipts.editor.breakfast")}>
        {(id) => (
          <Select id={id} value={state} onChange={(event) => {
            const choice = event.target.value;
            if (choice === "unstated") set(null);
            else if (choice === "none") set({ amount: 0, vatRate: rate });
            else set({ amount: Math.max(0, Math.min(0.01, receipt.grossAmount)), vatRate: rate });
          }}>
            <option value="unstated">{t("receipts.editor.breakfastUnstated")}</option>
            <option value="none">{t("receipts.editor.breakfastNone")}</option>
            <option value="included">{t("receipts.editor.breakfastIncluded")}</option>
          </Select>
        )}
      </Field>
      {state === "included" ? (
        <div className="form-row">
          <Field label={t("receipts.editor.breakfastAmount")}>
            {(id) => <NumberField id={id} value={breakfast!.amount} min={0} minimumFractionDigits={2} maximumFractionDigits={2}
                                  onValueChange={(value) => set({ amount: value === 0 ? 0.01 : value, vatRate: rate })} />}
          </Field>
          {rates.length > 1 ? (
            <Field label={t("receipts.editor.breakfastRate")}>
              {(id) => (
                <Select id={id} value={String(rate)} onChange={(event) => set({ amount: breakfast!.amount, vatRate: Number(event.target.value) })}>
                  {rates.map((value) => <option key={value} value={value}>{value} %</option>)}
                </Select>
              )}
            </Field>
          ) : null}
        </div>
      ) : null}
    </>
  );
}

/** Whether the further details open by themselves for this receipt. */
export function furtherDetailsNeeded(receipt: Receipt, taxModel: string): boolean {
  const differs = receipt.taxCase !== taxModel && !(receipt.kind === "expense" && receipt.taxCase === "standard");
  const year = taxDate(receipt).slice(0, 4);
  return differs || (Boolean(receipt.invoiceDate) && year !== receipt.invoiceDate.slice(0, 4)) || Boolean(receipt.privatePercent)
    || Boolean(receipt.asset) || Boolean(receipt.recurring)
    || (receipt.kind === "expense" && (Math.round(receipt.netAmount * 100) > 80_000
      || (receipt.deductibleVatAmount > 0 && receipt.deductibleVatAmount < receipt.vatAmount)));
}

export function FurtherDetails({ receipt, deductible, update, taxModel, currentYear, lastPrivateShare, found }: SectionProps & {
  taxModel: string; currentYear: number; lastPrivateShare: number | null;
}) {
  const taxCase = labelTranslator("taxCase");
  const tax = (patch: Parameters<typeof applyTaxFields>[1]) => update((r) => applyTaxFields(r, patch, deductible));
  const year = Number(taxDate(receipt).slice(0, 4));
  const cases = ["standard", "small-business", "tax-exempt", "reverse-charge", "intra-eu-supply", "unassigned"].filter((value) => {
    if (value === receipt.taxCase) return true;
    if (value === "small-business") return !(receipt.kind === "income" && taxModel === "standard" && year >= currentYear);
    if (value === "intra-eu-supply") return receipt.kind === "income" && taxModel !== "small-business";
    return true;
  });
  const asset = receipt.asset;
  return (
    <div className="further-details">
      <div className="form-row">
        <Field label={<OfficialTermLabel messageKey={asset ? "receipts.editor.deliveryDate" : "receipts.editor.serviceDate"} />} aside={<Recognized field="serviceDate" found={found} />}>
          {(id) => (
            <TextInput id={id} type="date" value={receipt.serviceDate ?? ""} placeholder={receipt.invoiceDate}
                       onChange={(event) => update((r) => (event.target.value ? { ...r, serviceDate: event.target.value } : { ...r, serviceDate: null, serviceEndDate: null }))} />
          )}
        </Field>
        {asset ? null : (
          <Field label={t("receipts.editor.serviceUntil")} aside={<Recognized field="serviceEndDate" found={found} />}>
            {(id) => (
              <TextInput id={id} type="date" value={receipt.serviceEndDate ?? ""} min={receipt.serviceDate || receipt.invoiceDate || undefined}
                         onChange={(event) => update((r) => ({ ...r, serviceEndDate: event.target.value || null,
                           serviceDate: event.target.value && !r.serviceDate ? r.invoiceDate : r.serviceDate }))} />
            )}
          </Field>
        )}
      </div>
      {!receipt.serviceDate ? <p className="field-hint"><span className="chip">{t("receipts.editor.fromInvoiceDate")}</span></p> : null}
      <p className="field-hint">{t("receipts.editor.serviceDateHint")}</p>
      <Field label={t("receipts.editor.taxCase")}>
        {(id) => (
          <Select id={id} value={receipt.taxCase} onChange={(event) => tax({ taxCase: event.target.value })}>
            {cases.map((value) => <option key={value} value={value}>{taxCase(t(`core-labels.taxCase.${value}`))}</option>)}
          </Select>
        )}
      </Field>
      {privateShareAllowed(receipt) ? (
        <>
          <Field label={t("receipts.editor.privateShare")}>
            {(id) => <NumberField id={id} value={receipt.privatePercent ?? 0} min={0} max={99} maximumFractionDigits={0}
                                  onValueChange={(value) => update((r) => setPrivateShare(r, value, deductible))} />}
          </Field>
          {lastPrivateShare ? (
            <Button variant="quiet" onClick={() => update((r) => setPrivateShare(r, lastPrivateShare, deductible))}>
              {t("receipts.editor.lastPrivateShare", { percent: `${lastPrivateShare} %` })}
            </Button>
          ) : null}
          <p className="field-hint">{t("receipts.editor.privateShareHint")}{receipt.taxCase === "reverse-charge" ? ` ${t("receipts.editor.privateShareReverseCharge")}` : ""}</p>
        </>
      ) : null}
      {receipt.kind === "expense" && !receipt.taxPayment ? (
        <label className="checkbox-label">
          <input type="checkbox" checked={Boolean(asset)} onChange={(event) => update((r) => setAsset(r, event.target.checked))} />
          {t("receipts.editor.asset")} <span className="field-hint">{t("receipts.editor.assetHint")}</span>
        </label>
      ) : null}
      {asset ? <AssetFields receipt={receipt} deductible={deductible} update={update} /> : null}
      {recurringAllowed(receipt) ? (
        <label className="checkbox-label">
          <input type="checkbox" checked={Boolean(receipt.recurring)} onChange={(event) => update((r) => setRecurring(r, event.target.checked))} />
          {t("receipts.editor.recurring")}
        </label>
      ) : null}
    </div>
  );
}

const DEGRESSIVE_FROM = "2025-07-01";
const DEGRESSIVE_UNTIL = "2027-12-31";

function AssetFields({ receipt, deductible, update }: SectionProps) {
  const asset = receipt.asset as NonNullable<Receipt["asset"]> & { disposal?: Disposal | null };
  // A field set to undefined leaves the asset.
  const setAssetField = (patch: Record<string, unknown>) => update((r) => ({
    ...r, asset: Object.fromEntries(Object.entries({ ...(r.asset as object), ...patch }).filter(([, value]) => value !== undefined)) as Receipt["asset"],
  }));
  const vehicle = receipt.category === VEHICLE_ASSET || VEHICLE_CATEGORIES.includes(receipt.category);
  const acquired = receipt.serviceDate || receipt.invoiceDate;
  const degressive = acquired >= DEGRESSIVE_FROM && acquired <= DEGRESSIVE_UNTIL && ASSET_TABLE[receipt.category]?.euerKz !== 131;
  const [disposing, disposal] = [asset.disposal !== undefined && asset.disposal !== null, asset.disposal];
  return (
    <fieldset className="asset-fields">
      <legend className="visually-hidden">{t("receipts.editor.asset")}</legend>
      <Field label={t("receipts.asset.usefulLife")}>
        {(id) => <NumberField id={id} required value={asset.usefulLifeYears} min={1} max={50} maximumFractionDigits={0}
                              onValueChange={(value) => setAssetField({ usefulLifeYears: Math.round(value) })} />}
      </Field>
      {vehicle ? (
        <Field label={t("receipts.asset.electric")}>
          {(id) => (
            <Select id={id} value={asset.electric === undefined ? "" : asset.electric ? "yes" : "no"}
                    onChange={(event) => setAssetField({ electric: event.target.value === "" ? undefined : event.target.value === "yes" })}>
              <option value="">{t("receipts.asset.unanswered")}</option>
              <option value="yes">{t("receipts.asset.electricYes")}</option>
              <option value="no">{t("receipts.asset.electricNo")}</option>
            </Select>
          )}
        </Field>
      ) : null}
      {disposing ? (
        <DisposalFields disposal={disposal!} onChange={(next) => setAssetField({ disposal: next })} />
      ) : (
        <Button variant="quiet" onClick={() => setAssetField({ disposal: { date: receipt.invoiceDate, saleReceiptId: null } })}>{t("receipts.asset.dispose")}</Button>
      )}
      {degressive ? <p className="field-hint">{t("receipts.asset.degressiveHint")}</p> : null}
      {receipt.taxCase === "reverse-charge" && receipt.deductibleVatAmount !== receipt.vatAmount ? <p className="field-hint">{t("receipts.asset.reverseChargeHint")}</p> : null}
      <details className="disclosure">
        <summary>{t("receipts.asset.rulesTitle")}</summary>
        <p>{t("receipts.asset.rules")}</p>
        <p>{t(deductible ? "receipts.asset.rulesInputVat" : "receipts.asset.rulesNoInputVat")}</p>
        <p>{t("receipts.asset.rulesDisposal", { category: categoryName("Anlagenverkauf") })}</p>
      </details>
    </fieldset>
  );
}

