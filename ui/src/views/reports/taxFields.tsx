// Small labelled inputs of the tax assistants: amounts in euros kept as
// cents, whole numbers, texts, dates, checkboxes and lists of entries.

import type { ReactNode } from "react";
import { Button, Field, Select, TextInput } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { t } from "../../i18n";

const Hint = ({ text }: { text?: ReactNode }) => (text ? <p className="field-hint">{text}</p> : null);

/** Euros with cents from 0 to `max` euros, shown empty for 0. */
export function MoneyInput({ label, cents, onChange, hint, max = 100_000_000, disabled }: {
  label: ReactNode; cents: number | null | undefined; onChange: (cents: number) => void; hint?: ReactNode; max?: number; disabled?: boolean;
}) {
  return (
    <Field label={label}>{(id) => (
      <>
        <NumberField id={id} value={(cents ?? 0) / 100} min={0} max={max} minimumFractionDigits={2} maximumFractionDigits={2} emptyWhenZero
                     disabled={disabled} onValueChange={(euros) => onChange(Math.round(euros * 100))} />
        <Hint text={hint} />
      </>
    )}</Field>
  );
}

export function WholeInput({ label, value, onChange, max, required, hint, disabled }: {
  label: ReactNode; value: number | null | undefined; onChange: (value: number) => void; max: number; required?: boolean; hint?: ReactNode;
  disabled?: boolean;
}) {
  return (
    <Field label={label}>{(id) => (
      <>
        <NumberField id={id} value={value ?? 0} min={0} max={max} maximumFractionDigits={0} emptyWhenZero={!required} required={required}
                     disabled={disabled} onValueChange={onChange} />
        <Hint text={hint} />
      </>
    )}</Field>
  );
}

export function TextValue({ label, value, onChange, required, maxLength = 200, hint, error, type, placeholder, disabled }: {
  label: ReactNode; value: string | null | undefined; onChange: (text: string) => void; required?: boolean; maxLength?: number; hint?: ReactNode;
  error?: string | null; type?: "date"; placeholder?: string; disabled?: boolean;
}) {
  return (
    <Field label={label}>{(id) => (
      <>
        <TextInput id={id} type={type} value={value ?? ""} required={required} maxLength={type ? undefined : maxLength} placeholder={placeholder}
                   disabled={disabled} aria-invalid={error ? "true" : undefined} onChange={(event) => onChange(event.target.value)} />
        <Hint text={hint} />
        {error ? <p className="field-error" role="alert">{error}</p> : null}
      </>
    )}</Field>
  );
}

export function CheckValue({ label, checked, onChange, disabled }: { label: ReactNode; checked: boolean; onChange: (on: boolean) => void; disabled?: boolean }) {
  return (
    <label className="choice">
      <input type="checkbox" className="native-control" checked={checked} disabled={disabled} onChange={(event) => onChange(event.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

export function SelectValue<V extends string>({ label, value, options, onChange, disabled }: {
  label: ReactNode; value: V; options: [V, string][]; onChange: (value: V) => void; disabled?: boolean;
}) {
  return (
    <Field label={label}>{(id) => (
      <Select id={id} value={value} disabled={disabled} onChange={(event) => onChange(event.target.value as V)}>
        {options.map(([key, text]) => <option key={key} value={key}>{text}</option>)}
      </Select>
    )}</Field>
  );
}

/** A list of rows, each with its own fields and a remove button, and an add button below. */
export function EntryList<T>({ title, rows, onChange, blank, row, hint }: {
  title: ReactNode; rows: T[] | undefined; onChange: (rows: T[]) => void; blank: () => T; hint?: ReactNode;
  row: (value: T, change: (value: T) => void, index: number) => ReactNode;
}) {
  const list = rows ?? [];
  return (
    <fieldset className="tax-entries">
      <legend>{title}</legend>
      <Hint text={hint} />
      {list.map((value, index) => (
        <div key={index} className="tax-entry">
          {row(value, (next) => onChange(list.map((old, at) => (at === index ? next : old))), index)}
          <Button variant="quiet" onClick={() => onChange(list.filter((_, at) => at !== index))}>{t("reports.incomeTax.remove")}</Button>
        </div>
      ))}
      <Button onClick={() => onChange([...list, blank()])}>{t("reports.incomeTax.add")}</Button>
    </fieldset>
  );
}

/** The plain entry of a label and an amount. */
export function LabelAndAmount({ value, onChange }: { value: { label: string; cents: number }; onChange: (value: { label: string; cents: number }) => void }) {
  return (
    <>
      <TextValue label={t("reports.incomeTax.entryLabel")} value={value.label} required onChange={(label) => onChange({ ...value, label })} />
      <MoneyInput label={t("reports.incomeTax.entryAmount")} cents={value.cents} onChange={(cents) => onChange({ ...value, cents })} />
    </>
  );
}
