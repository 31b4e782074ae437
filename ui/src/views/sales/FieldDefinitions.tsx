// The custom field definitions of the invoice profile: an ordered list,
// each entry folded to its summary and opened to edit, moved or removed.

import { useState } from "react";
import { Button, Field, Select, TextInput } from "../../components/Forms";
import { t } from "../../i18n";
import { checkFieldDefinitions, MAX_FIELDS } from "../../documents/fields";
import type { CustomFieldDefinition, FieldKind, FieldPlace } from "../../documents/model";

const KINDS: FieldKind[] = ["text", "number", "date"];
const PLACES: FieldPlace[] = ["header", "before-lines", "after-lines"];
const MAX_TEXT = 60;

export const newDefinition = (): CustomFieldDefinition =>
  ({ id: crypto.randomUUID(), label: "", labelEn: "", kind: "text", place: "before-lines", group: "", groupEn: "" });

type Preset = "vehicle" | "site" | "order";
type PresetField = [label: string, labelEn: string, kind: FieldKind, unit?: string];

/** The suggested groups of fields, with their German and English names and place. */
export const FIELD_PRESETS: Record<Preset, { group: string; groupEn: string; place: FieldPlace; fields: PresetField[] }> = {
  vehicle: { group: "Fahrzeug", groupEn: "Vehicle", place: "before-lines", fields: [
    ["Marke und Modell", "Make and model", "text"], ["FIN", "VIN", "text"], ["Erstzulassung", "First registration", "date"],
    ["Kilometerstand", "Mileage", "number", "km"], ["Kennzeichen", "Registration number", "text"]] },
  site: { group: "Bauvorhaben", groupEn: "Construction project", place: "before-lines", fields: [
    ["Bauvorhaben", "Project", "text"], ["Ausführungsort", "Site", "text"], ["Ausführungszeitraum", "Period of work", "text"]] },
  order: { group: "Auftrag", groupEn: "Order", place: "header", fields: [
    ["Projekt", "Project", "text"], ["Bestellnummer", "Order number", "text"], ["Kostenstelle", "Cost centre", "text"]] },
};

/** The fields of a preset as new definitions, on every new document or only when asked for. */
export function presetDefinitions(preset: Preset, always: boolean): CustomFieldDefinition[] {
  const { group, groupEn, place, fields } = FIELD_PRESETS[preset];
  return fields.map(([label, labelEn, kind, unit]) => ({
    id: crypto.randomUUID(), label, labelEn, kind, place, group, groupEn, ...(unit ? { unit } : {}), ...(always ? { always: true } : {}),
  }));
}

const PRESET_KEYS: Record<Preset, string> = {
  vehicle: "invoices.customFields.presetVehicle", site: "invoices.customFields.presetSite", order: "invoices.customFields.presetOrder",
};

function PresetChoice({ definitions, onChange }: { definitions: CustomFieldDefinition[]; onChange: (definitions: CustomFieldDefinition[]) => void }) {
  const [preset, setPreset] = useState<Preset>("vehicle");
  const [always, setAlways] = useState(false);
  const fits = definitions.length + FIELD_PRESETS[preset].fields.length <= MAX_FIELDS;
  return (
    <fieldset className="field-presets">
      <legend>{t("invoices.customFields.presetsTitle")}</legend>
      <Field label={t("invoices.customFields.preset")}>{(id) => (
        <Select id={id} value={preset} onChange={(event) => setPreset(event.target.value as Preset)}>
          {(Object.keys(FIELD_PRESETS) as Preset[]).map((key) => (
            <option key={key} value={key}>{t(PRESET_KEYS[key], { fields: FIELD_PRESETS[key].fields.map(([label]) => label).join(", ") })}</option>
          ))}
        </Select>
      )}</Field>
      <Field label={t("invoices.customFields.presetUse")}>{(id) => (
        <Select id={id} value={always ? "always" : "demand"} onChange={(event) => setAlways(event.target.value === "always")}>
          <option value="demand">{t("invoices.customFields.presetOnDemand")}</option>
          <option value="always">{t("invoices.customFields.presetAlways")}</option>
        </Select>
      )}</Field>
      <Button disabled={!fits} onClick={() => onChange([...definitions, ...presetDefinitions(preset, always)])}>{t("invoices.customFields.presetApply")}</Button>
    </fieldset>
  );
}

/** The list with one entry moved by `step` places, kept within the list. */
export function moved<T>(list: T[], index: number, step: number): T[] {
  const target = index + step;
  if (target < 0 || target >= list.length) return list;
  const copy = [...list];
  [copy[index], copy[target]] = [copy[target]!, copy[index]!];
  return copy;
}

/** A new English group name given on one field names the whole group so. */
export function withEnglishGroup(definitions: CustomFieldDefinition[], group: string, groupEn: string): CustomFieldDefinition[] {
  return definitions.map((definition) => (definition.group === group ? { ...definition, groupEn } : definition));
}

function summary(definition: CustomFieldDefinition): string {
  return [t(`invoices.customFields.kinds.${definition.kind}`), t(`invoices.customFields.places.${definition.place}`), definition.group,
    definition.always ? t("invoices.customFields.always") : "", definition.required ? t("invoices.customFields.required") : ""].filter(Boolean).join(" · ");
}

function DefinitionEntry({ definition, index, count, english, groups, onChange, onMove, onRemove }: {
  definition: CustomFieldDefinition; index: number; count: number; english: boolean; groups: string[];
  onChange: (definition: CustomFieldDefinition) => void; onMove: (step: number) => void; onRemove: () => void;
}) {
  const [open, setOpen] = useState(definition.label.trim() === "");
  const set = (patch: Partial<CustomFieldDefinition>) => onChange({ ...definition, ...patch });
  const box = (key: "always" | "required", label: string) => (
    <label className="checkbox-label">
      <input type="checkbox" className="native-control" checked={definition[key] === true} onChange={(event) => set({ [key]: event.target.checked || undefined })} />
      <span>{label}</span>
    </label>
  );
  return (
    <li className="sales-line">
      <div className="sales-line-head">
        <span className="sales-line-number">{index + 1}</span>
        <button type="button" className="sales-row-name" aria-expanded={open} onClick={() => setOpen(!open)}>
          {definition.label.trim() || t("invoices.customFields.newField")}<small>{summary(definition)}</small>
        </button>
        <Button disabled={index === 0} aria-label={t("invoices.customFields.moveUp", { label: definition.label })} onClick={() => onMove(-1)}>↑</Button>
        <Button disabled={index === count - 1} aria-label={t("invoices.customFields.moveDown", { label: definition.label })} onClick={() => onMove(1)}>↓</Button>
        <Button aria-label={t("invoices.customFields.remove", { label: definition.label })} onClick={onRemove}>×</Button>
      </div>
      {open ? (
        <div className="sales-grid">
          <Field label={t("invoices.customFields.label")}>{(id) => (
            <TextInput id={id} value={definition.label} maxLength={MAX_TEXT} onChange={(event) => set({ label: event.target.value })} />
          )}</Field>
          <Field label={t("invoices.customFields.kind")}>{(id) => (
            <Select id={id} value={definition.kind} onChange={(event) => set({ kind: event.target.value as FieldKind })}>
              {KINDS.map((kind) => <option key={kind} value={kind}>{t(`invoices.customFields.kinds.${kind}`)}</option>)}
            </Select>
          )}</Field>
          {definition.kind === "number" ? <Field label={t("invoices.customFields.unit")}>{(id) => (
            <TextInput id={id} value={definition.unit ?? ""} maxLength={20} onChange={(event) => set({ unit: event.target.value || undefined })} />
          )}</Field> : null}
          <Field label={t("invoices.customFields.place")}>{(id) => (
            <Select id={id} value={definition.place} onChange={(event) => set({ place: event.target.value as FieldPlace })}>
              {PLACES.map((place) => <option key={place} value={place}>{t(`invoices.customFields.places.${place}`)}</option>)}
            </Select>
          )}</Field>
          <Field label={t("invoices.customFields.groupLabel")}>{(id) => (
            <TextInput id={id} value={definition.group} maxLength={MAX_TEXT} list="profile-field-groups" onChange={(event) => set({ group: event.target.value })} />
          )}</Field>
          {english ? (
            <>
              <Field label={t("invoices.customFields.labelEn")}>{(id) => (
                <TextInput id={id} value={definition.labelEn} maxLength={MAX_TEXT} onChange={(event) => set({ labelEn: event.target.value })} />
              )}</Field>
              <Field label={t("invoices.customFields.groupEn")}>{(id) => (
                <TextInput id={id} value={definition.groupEn} maxLength={MAX_TEXT} onChange={(event) => set({ groupEn: event.target.value })} />
              )}</Field>
            </>
          ) : null}
          {box("always", t("invoices.customFields.always"))}
          {box("required", t("invoices.customFields.required"))}
          <datalist id="profile-field-groups">{groups.map((group) => <option key={group} value={group} />)}</datalist>
        </div>
      ) : null}
    </li>
  );
}

export function FieldDefinitions({ definitions, english, onChange }: { definitions: CustomFieldDefinition[]; english: boolean; onChange: (definitions: CustomFieldDefinition[]) => void }) {
  const problems = checkFieldDefinitions(definitions);
  const groups = [...new Set(definitions.map((definition) => definition.group).filter(Boolean))];
  return (
    <section aria-labelledby="profile-fields">
      <h3 id="profile-fields">{t("invoices.customFields.profileTitle")}</h3>
      {problems.map((problem) => <p key={problem} className="field-error" role="alert">{problem}</p>)}
      <ol className="sales-lines">
        {definitions.map((definition, index) => (
          <DefinitionEntry key={definition.id} definition={definition} index={index} count={definitions.length} english={english} groups={groups}
                           onMove={(step) => onChange(moved(definitions, index, step))} onRemove={() => onChange(definitions.filter((other) => other.id !== definition.id))}
                           onChange={(next) => {
                             const changed = definitions.map((other) => (other.id === definition.id ? next : other));
                             onChange(next.groupEn !== definition.groupEn && next.group ? withEnglishGroup(changed, next.group, next.groupEn) : changed);
                           }} />
        ))}
      </ol>
      <Button disabled={definitions.length >= MAX_FIELDS} onClick={() => onChange([...definitions, newDefinition()])}>{t("invoices.customFields.add")}</Button>
      <PresetChoice definitions={definitions} onChange={onChange} />
    </section>
  );
}
