// Custom fields on documents: the rows printed at their place, the notes
// written into e-invoices, and the tests before a document is issued.

import { t } from "../i18n";
import { documentDate, documentNumber, isValidIsoDate } from "./format";
import { isEnglish, type CustomField, type CustomFieldDefinition, type FieldPlace, type InvoiceData } from "./model";

export const MAX_HEADER_FIELDS = 4;
export const MAX_FIELDS = 30;
export const MAX_FIELD_VALUE = 500;

const PLACES: FieldPlace[] = ["header", "before-lines", "after-lines"];
const NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

export interface FieldRow {
  id: string;
  label: string;
  value: string;
}
export interface FieldGroup {
  heading: string;
  rows: FieldRow[];
}

const filled = (field: CustomField) => field.value.trim() !== "";

function fieldValue(document: InvoiceData, field: CustomField): string {
  const text = field.value.trim();
  if (field.kind === "number" && NUMBER.test(text) && Number.isFinite(Number(text))) {
    const unit = field.unit?.trim() ?? "";
    return `${documentNumber(document, Number(text))}${unit ? ` ${unit}` : ""}`;
  }
  if (field.kind === "date" && isValidIsoDate(text)) return documentDate(document, text);
  return text;
}

/** The filled fields of one place, grouped by heading in the order of their first field. */
export function customFieldRows(document: InvoiceData, place: FieldPlace): FieldGroup[] {
  const english = isEnglish(document);
  const groups: FieldGroup[] = [];
  for (const field of (document.fields ?? []).filter((candidate) => candidate.place === place && filled(candidate))) {
    const label = ((english && field.labelEn.trim()) || field.label).trim();
    const heading = ((english && field.groupEn.trim()) || field.group).trim();
    let group = groups.find((candidate) => candidate.heading === heading);
    if (!group) groups.push((group = { heading, rows: [] }));
    group.rows.push({ id: field.id, label, value: fieldValue(document, field) });
  }
  return groups;
}

/** One text per group over all places, for the notes of an e-invoice. */
export function customFieldNotes(document: InvoiceData): string[] {
  return PLACES.flatMap((place) =>
    customFieldRows(document, place).map((group) => {
      const rows = group.rows.map((row) => `${row.label}: ${row.value}`).join("; ");
      return group.heading ? `${group.heading} – ${rows}` : rows;
    }),
  );
}

function valueInvalid(field: CustomField): boolean {
  const text = field.value.trim();
  if (!text) return false;
  if (field.value.length > MAX_FIELD_VALUE) return true;
  if (field.kind === "number") return !NUMBER.test(text) || !Number.isFinite(Number(text));
  if (field.kind === "date") return !isValidIsoDate(text);
  return false;
}

export function checkCustomFields(document: InvoiceData): string[] {
  const fields = document.fields ?? [];
  const messages: string[] = [];
  if (fields.some((field) => field.label.trim() === "")) messages.push(t("invoices.customFields.unnamed"));
  for (const field of fields.filter((candidate) => candidate.label.trim() !== "")) {
    if (valueInvalid(field)) messages.push(t("invoices.customFields.valueInvalid", { label: field.label.trim() }));
    else if (field.required && !filled(field)) messages.push(t("invoices.customFields.requiredMissing", { label: field.label.trim() }));
  }
  if (fields.filter((field) => field.place === "header" && filled(field)).length > MAX_HEADER_FIELDS) messages.push(t("invoices.customFields.headerFull"));
  if (fields.length > MAX_FIELDS) messages.push(t("invoices.customFields.tooMany"));
  return messages;
}

export function checkFieldDefinitions(definitions: CustomFieldDefinition[]): string[] {
  const messages: string[] = [];
  if (definitions.some((definition) => definition.label.trim() === "")) messages.push(t("invoices.customFields.unnamed"));
  if (definitions.filter((definition) => definition.always && definition.place === "header").length > MAX_HEADER_FIELDS) messages.push(t("invoices.customFields.headerFull"));
  if (definitions.length > MAX_FIELDS) messages.push(t("invoices.customFields.tooMany"));
  return messages;
}

/** The document without fields left blank, as it is issued. */
export function withoutEmptyFields(document: InvoiceData): InvoiceData {
  const { fields, ...rest } = document;
  const kept = (fields ?? []).filter(filled);
  return kept.length > 0 ? { ...rest, fields: kept } : rest;
}
