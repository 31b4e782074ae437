// Sections of the invoice composer beyond recipient and lines: trade-ins,
// the advances a final invoice deducts, custom fields, and the VAT in euros
// of a document in another currency.

import { useEffect, useState } from "react";
import { Button, Field, Select, TextInput } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { errorText, invoke } from "../../client/invoke";
import { currentLocale, t } from "../../i18n";
import { documentMoney } from "../../documents/format";
import { MAX_FIELD_VALUE } from "../../documents/fields";
import type { Advance, CustomField, CustomFieldDefinition, FieldKind, FieldPlace, InvoiceData, TaxGroup } from "../../documents/model";
import { centRound, documentTotals, groupGross } from "../../documents/totals";
import { formatDate } from "../../format/display";
import { toReceipt } from "./document";

type Change = (document: InvoiceData) => void;

/** The document with an optional part set, or without it when the value is empty. */
export function withPart<K extends "tradeIns" | "advances" | "fields" | "vatAmountEur">(document: InvoiceData, key: K, value: InvoiceData[K]): InvoiceData {
  const empty = value === undefined || (Array.isArray(value) && value.length === 0);
  if (!empty) return { ...document, [key]: value };
  const { [key]: _removed, ...rest } = document;
  return rest as InvoiceData;
}

export function TradeInsSection({ document, disabled, onChange }: { document: InvoiceData; disabled: boolean; onChange: Change }) {
  const rows = document.tradeIns ?? [];
  const setRows = (next: typeof rows) => onChange(withPart(document, "tradeIns", next));
  return (
    <section aria-labelledby="sales-trade-ins">
      <h3 id="sales-trade-ins">{t("invoices.tradeIns.title")}</h3>
      <p className="field-hint">{t(document.documentType === "quote" ? "invoices.tradeIns.hintQuote" : "invoices.tradeIns.hint")}</p>
      <ol className="sales-lines">
        {rows.map((row, index) => (
          <li key={row.id} className="sales-grid sales-trade-in">
            <Field label={`${t("invoices.tradeIns.item")} *`}>{(id) => (
              <TextInput id={id} required value={row.description} disabled={disabled} placeholder={t("invoices.lines.descriptionPlaceholder", { example: "Gebrauchtgerät, Seriennummer 4711" })}
                         onChange={(event) => setRows(rows.map((old) => (old.id === row.id ? { ...row, description: event.target.value } : old)))} />
            )}</Field>
            <Field label={`${t("invoices.tradeIns.amount")} *`}>{(id) => (
              <NumberField id={id} required value={row.amount} min={0.01} minimumFractionDigits={2} maximumFractionDigits={2} emptyWhenZero disabled={disabled}
                           onValueChange={(amount) => setRows(rows.map((old) => (old.id === row.id ? { ...row, amount } : old)))} />
            )}</Field>
            <Button disabled={disabled} aria-label={t("invoices.tradeIns.remove", { number: index + 1 })}
                    onClick={() => setRows(rows.filter((old) => old.id !== row.id))}>×</Button>
          </li>
        ))}
      </ol>
      <Button disabled={disabled} onClick={() => setRows([...rows, { id: crypto.randomUUID(), description: "", amount: 0 }])}>{t("invoices.tradeIns.add")}</Button>
    </section>
  );
}

/** An advance invoice the backend lists for a final invoice. */
export interface AdvanceOffer {
  invoice: { receiptId: string; invoiceNumber: string; issueDate: string; taxGroups: TaxGroup[] };
  gross: number;
  paid: boolean;
  sameOrder: boolean;
  deduction?: Advance;
}

/** What the advance lookup depends on; another value of any of these asks again. */
export function advanceLookupKey(document: InvoiceData, receiptId: string | null): string {
  return JSON.stringify([receiptId, document.recipient.name, document.issueDate, document.currency, document.taxMode,
    documentTotals(document).gross, document.referenceDocumentId ?? null]);
}

/** The advances a final invoice may deduct, asked 300 ms after the last change that matters; an older answer is dropped. */
export function useAdvanceOffers(document: InvoiceData, receiptId: string | null, asked: boolean): { offers: AdvanceOffer[]; error: string | null } {
  const key = asked ? advanceLookupKey(document, receiptId) : null;
  const [answer, setAnswer] = useState<{ key: string; offers: AdvanceOffer[]; error: string | null } | null>(null);
  useEffect(() => {
    if (key === null) return;
    let current = true;
    const timer = window.setTimeout(() => {
      const { advances: _advances, ...draft } = document;
      const receipt = toReceipt(draft, null, null);
      if (receiptId) receipt.id = receiptId;
      invoke("invoice_advances_of", { receipt: receipt as never }).then(
        (offers) => current && setAnswer({ key, offers: offers as unknown as AdvanceOffer[], error: null }),
        (failure) => current && setAnswer({ key, offers: [], error: errorText(failure) }));
    }, 300);
    return () => {
      current = false;
      window.clearTimeout(timer);
    };
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!asked || !answer) return { offers: [], error: null };
  return { offers: answer.offers, error: answer.error };
}

/** The unpaid advances of the same order, which issuing the final invoice first asks about. */
export const unpaidAdvances = (offers: AdvanceOffer[]) => offers.filter((offer) => offer.sameOrder && !offer.paid);

export function AdvancesSection({ document, offers, error, issued, disabled, onChange }: {
  document: InvoiceData; offers: AdvanceOffer[]; error: string | null; issued: boolean; disabled: boolean; onChange: Change;
}) {
  const deducted = document.advances ?? [];
  const choices: Advance[] = [...deducted];
  for (const offer of offers) {
    if (offer.deduction && !choices.some((advance) => advance.receiptId === offer.deduction!.receiptId)) choices.push(offer.deduction);
  }
  if (issued && deducted.length === 0) return null;
  const money = (value: number) => documentMoney(document, value, document.currency);
  const toggle = (advance: Advance, on: boolean) => {
    onChange(withPart(document, "advances", on ? [...deducted, advance] : deducted.filter((old) => old.receiptId !== advance.receiptId)));
  };
  return (
    <section aria-labelledby="sales-advances">
      <h3 id="sales-advances">{t("invoices.advances.title")}</h3>
      {issued ? null : unpaidAdvances(offers).map((offer) => (
        <p key={offer.invoice.receiptId} className="callout callout-attention" role="note">
          {t("invoices.advances.unpaid", { number: offer.invoice.invoiceNumber, amount: money(offer.gross) })}
        </p>
      ))}
      {error ? <p className="field-error" role="alert">{t("invoices.advances.loadFailed", { error })}</p> : null}
      {choices.length === 0 && !error ? <p className="field-hint">{t("invoices.advances.none")}</p> : null}
      {choices.map((advance) => {
        const gross = groupGross(advance.taxGroups);
        // The backend writes an advance paid in full without a received amount, or with null.
        const received = typeof advance.received === "number" ? centRound(advance.received) : null;
        const partial = received !== null && received < gross;
        const values = { number: advance.invoiceNumber, date: formatDate(advance.issueDate), amount: money(partial ? received : gross) };
        return (
          <label key={advance.receiptId} className="checkbox-label">
            <input type="checkbox" className="native-control" disabled={disabled} checked={deducted.some((old) => old.receiptId === advance.receiptId)}
                   onChange={(event) => toggle(advance, event.target.checked)} />
            <span>{t(partial ? "invoices.advances.deductReceived" : "invoices.advances.deduct", values)}</span>
          </label>
        );
      })}
    </section>
  );
}

const FIELD_KINDS: FieldKind[] = ["text", "number", "date"];
const FIELD_PLACES: FieldPlace[] = ["header", "before-lines", "after-lines"];
const MAX_LABEL = 60;

/** A document field from a profile definition, empty. */
export function fieldFrom(definition: CustomFieldDefinition): CustomField {
  const { always: _always, ...field } = definition;
  return { ...field, value: "" };
}

/** What "Feld hinzufügen" offers: each group of several definitions not yet on the document, then each such definition. */
export function fieldOffers(document: InvoiceData, definitions: CustomFieldDefinition[]): { key: string; label: string; fields: CustomFieldDefinition[] }[] {
  const present = new Set((document.fields ?? []).map((field) => field.id));
  const open = definitions.filter((definition) => !present.has(definition.id));
  const groups = new Map<string, CustomFieldDefinition[]>();
  for (const definition of open) if (definition.group) groups.set(definition.group, [...(groups.get(definition.group) ?? []), definition]);
  const offers = [...groups.entries()].filter(([, members]) => members.length > 1)
    .map(([group, members]) => ({ key: `group:${group}`, label: t("invoices.customFields.group", { group }), fields: members }));
  for (const definition of open) {
    offers.push({ key: `field:${definition.id}`, label: definition.group ? `${definition.group}: ${definition.label}` : definition.label, fields: [definition] });
  }
  return offers;
}

function NewFieldForm({ canRemember, onAdd, onCancel }: { canRemember: boolean; onAdd: (definition: CustomFieldDefinition, remember: boolean) => void; onCancel: () => void }) {
  const [label, setLabel] = useState("");
  const [kind, setKind] = useState<FieldKind>("text");
  const [unit, setUnit] = useState("");
  const [place, setPlace] = useState<FieldPlace>("after-lines");
  const [remember, setRemember] = useState(false);
  const add = () => {
    const definition: CustomFieldDefinition = { id: crypto.randomUUID(), label: label.trim(), labelEn: "", kind, place, group: "", groupEn: "" };
    if (kind === "number" && unit.trim()) definition.unit = unit.trim();
    onAdd(definition, canRemember && remember);
  };
  return (
    <div className="sales-new-field" role="group" aria-label={t("invoices.customFields.newField")}>
      <div className="sales-grid">
        <Field label={t("invoices.customFields.label")}>{(id) => (
          <TextInput id={id} value={label} maxLength={MAX_LABEL} placeholder={t("invoices.lines.descriptionPlaceholder", { example: "Kommission" })}
                     onChange={(event) => setLabel(event.target.value)} />
        )}</Field>
        <Field label={t("invoices.customFields.kind")}>{(id) => (
          <Select id={id} value={kind} onChange={(event) => setKind(event.target.value as FieldKind)}>
            {FIELD_KINDS.map((name) => <option key={name} value={name}>{t(`invoices.customFields.kinds.${name}`)}</option>)}
          </Select>
        )}</Field>
        {kind === "number" ? <Field label={t("invoices.customFields.unit")}>{(id) => (
          <TextInput id={id} value={unit} maxLength={20} onChange={(event) => setUnit(event.target.value)} />
        )}</Field> : null}
        <Field label={t("invoices.customFields.place")}>{(id) => (
          <Select id={id} value={place} onChange={(event) => setPlace(event.target.value as FieldPlace)}>
            {FIELD_PLACES.map((name) => <option key={name} value={name}>{t(`invoices.customFields.places.${name}`)}</option>)}
          </Select>
        )}</Field>
      </div>
      {canRemember ? (
        <label className="checkbox-label">
          <input type="checkbox" className="native-control" checked={remember} onChange={(event) => setRemember(event.target.checked)} />
          <span>{t("invoices.customFields.remember")}</span>
        </label>
      ) : null}
      <Button onClick={onCancel}>{t("common.confirm.cancel")}</Button>
      <Button variant="primary" disabled={label.trim() === ""} onClick={add}>{t("invoices.customFields.addButton")}</Button>
    </div>
  );
}

function FieldInput({ field, disabled, onValue }: { field: CustomField; disabled: boolean; onValue: (value: string) => void }) {
  const label = field.required ? `${field.label} *` : field.label;
  return (
    <div className="sales-field-row">
      <Field label={label}>{(id) => field.kind === "number" ? (
        <span className="sales-field-number">
          <NumberField id={id} required={field.required} value={field.value.trim() === "" ? null : Number(field.value)} maximumFractionDigits={4} disabled={disabled}
                       onValueChange={(value) => onValue(String(value))} onClear={() => onValue("")} />
          {field.unit ? <span>{field.unit}</span> : null}
        </span>
      ) : (
        <TextInput id={id} type={field.kind === "date" ? "date" : "text"} required={field.required} maxLength={MAX_FIELD_VALUE} value={field.value} disabled={disabled}
                   onChange={(event) => onValue(event.target.value)} />
      )}</Field>
      <Button disabled={disabled} aria-label={t("invoices.customFields.remove", { label: field.label })} onClick={() => onValue(REMOVE)}>×</Button>
    </div>
  );
}

const REMOVE = "\u0000remove";

export function CustomFieldsEditor({ document, definitions, canRemember, disabled, onChange, onRemember }: {
  document: InvoiceData; definitions: CustomFieldDefinition[]; canRemember: boolean; disabled: boolean; onChange: Change;
  onRemember: (definition: CustomFieldDefinition) => void;
}) {
  const [adding, setAdding] = useState(false);
  const fields = document.fields ?? [];
  const setFields = (next: CustomField[]) => onChange(withPart(document, "fields", next));
  const groups: { group: string; members: CustomField[] }[] = [];
  for (const field of fields) {
    const known = groups.find((entry) => entry.group === field.group);
    if (known) known.members.push(field);
    else groups.push({ group: field.group, members: [field] });
  }
  const offers = fieldOffers(document, definitions);
  return (
    <section aria-labelledby="sales-fields">
      <h3 id="sales-fields">{t("invoices.customFields.title")}</h3>
      {groups.map(({ group, members }) => (
        <div key={group || "-"} className="sales-field-group">
          {group ? (
            <div className="sales-line-head">
              <h4>{group}</h4>
              <Button disabled={disabled} onClick={() => setFields(fields.filter((field) => field.group !== group))}>{t("invoices.customFields.removeGroup")}</Button>
            </div>
          ) : null}
          {members.map((field) => (
            <FieldInput key={field.id} field={field} disabled={disabled}
                        onValue={(value) => setFields(value === REMOVE ? fields.filter((old) => old.id !== field.id)
                          : fields.map((old) => (old.id === field.id ? { ...field, value } : old)))} />
          ))}
        </div>
      ))}
      {adding ? (
        <NewFieldForm canRemember={canRemember} onCancel={() => setAdding(false)} onAdd={(definition, remember) => {
          setAdding(false);
          setFields([...fields, fieldFrom(definition)]);
          if (remember) onRemember(definition);
        }} />
      ) : (
        <Field label={t("invoices.customFields.add")}>{(id) => (
          <Select id={id} value="" disabled={disabled} onChange={(event) => {
            if (event.target.value === "new") return setAdding(true);
            const offer = offers.find((candidate) => candidate.key === event.target.value);
            if (offer) setFields([...fields, ...offer.fields.map(fieldFrom)]);
          }}>
            <option value="">{t("invoices.customFields.choose")}</option>
            {offers.map((offer) => <option key={offer.key} value={offer.key}>{offer.label}</option>)}
            <option value="new">{t("invoices.customFields.new")}</option>
          </Select>
        )}</Field>
      )}
    </section>
  );
}

/** Whether a document needs its VAT in euros: another currency than the euro with VAT. */
export const needsEurVat = (document: InvoiceData) =>
  document.currency !== "EUR" && document.taxMode === "standard" && documentTotals(document).tax !== 0 && document.documentType !== "cancellation";

/** The euro VAT from a monthly rate, in cents rounded to the nearest. */
export const eurVatFromRate = (vat: number, foreignUnitsPerEur: number) => Math.round((vat * 100) / foreignUnitsPerEur) / 100;

export function EurVatInput({ document, disabled, onChange }: { document: InvoiceData; disabled: boolean; onChange: Change }) {
  const [rate, setRate] = useState<{ currency: string; month: string; value: number } | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const vat = documentTotals(document).tax;
  const month = document.serviceDate.slice(0, 7);
  const set = (vatAmountEur: number | undefined) => onChange(withPart(document, "vatAmountEur", vatAmountEur));
  const loadRate = async () => {
    const asked = { currency: document.currency, month };
    setLoading(true);
    setError(null);
    try {
      const answer = await invoke("monthly_exchange_rate", asked);
      setRate({ ...asked, value: answer.foreignUnitsPerEur });
      if (asked.currency === document.currency && asked.month === month) set(eurVatFromRate(vat, answer.foreignUnitsPerEur));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setLoading(false);
    }
  };
  const computed = rate && rate.currency === document.currency && rate.month === month ? eurVatFromRate(vat, rate.value) : null;
  return (
    <div className="sales-eur-vat">
      <Field label={t("payments.eurVat.label")}>{(id) => (
        <NumberField id={id} value={document.vatAmountEur ?? null} minimumFractionDigits={2} maximumFractionDigits={2} disabled={disabled}
                     min={vat > 0 ? 0.01 : undefined} max={vat < 0 ? -0.01 : undefined}
                     onValueChange={(value) => set(value)} onClear={() => set(undefined)} />
      )}</Field>
      <Button disabled={disabled || loading} onClick={() => void loadRate()}>{t("payments.eurVat.useRate")}</Button>
      {document.vatAmountEur !== undefined ? <Button disabled={disabled} onClick={() => set(undefined)}>{t("payments.eurVat.remove")}</Button> : null}
      {loading ? <p className="field-hint" role="status">{t("payments.eurVat.loading")}</p> : null}
      {computed !== null && computed === document.vatAmountEur ? (
        <p className="field-hint">{t("payments.eurVat.rate", { rate: rate!.value.toLocaleString(currentLocale(), { minimumFractionDigits: 4, maximumFractionDigits: 4 }), currency: rate!.currency, month: `${month.slice(5, 7)}.${month.slice(0, 4)}` })}</p>
      ) : null}
      {error ? <p className="field-error" role="alert">{error}</p> : null}
      <p className="field-hint">{t("invoices.composer.eurVatHint")}</p>
    </div>
  );
}
