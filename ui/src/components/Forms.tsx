// Form components: buttons, inputs, disclosures, choice groups, the search
// box, the page header, banners, callouts and the official-term label.

import { useEffect, useLayoutEffect, useRef, useState, type ButtonHTMLAttributes, type InputHTMLAttributes,
  type ReactNode, type Ref, type SelectHTMLAttributes, type TextareaHTMLAttributes } from "react";
import { currentLanguage, t } from "../i18n";
import { shortcutAria, shortcutTitle, type ShortcutAction } from "../shortcuts/shortcuts";
import { useId } from "./hooks";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: "secondary" | "primary" | "quiet" | "icon";
  shortcut?: ShortcutAction;
}

export function Button({ variant = "secondary", shortcut, className, type, title, ...rest }: ButtonProps) {
  const classes = ["form-control", `${variant}-button`, variant === "icon" ? "icon-button" : "", className].filter(Boolean).join(" ");
  const shortcutProps = shortcut
    ? { title: shortcutTitle(shortcut, title), "aria-keyshortcuts": shortcutAria(shortcut), "data-shortcut": shortcut }
    : { title };
  return <button type={type ?? "button"} className={classes} {...shortcutProps} {...rest} />;
}

const NATIVE_TYPES = new Set(["checkbox", "radio", "file", "range"]);

export function TextInput({ className, type, ...rest }: InputHTMLAttributes<HTMLInputElement>) {
  const base = type && NATIVE_TYPES.has(type) ? "native-control" : "form-control";
  return <input type={type} className={[base, className].filter(Boolean).join(" ")} {...rest} />;
}

export function Select({ className, ...rest }: SelectHTMLAttributes<HTMLSelectElement>) {
  return <select className={["form-control", className].filter(Boolean).join(" ")} {...rest} />;
}

export function Textarea({ className, ref, ...rest }: TextareaHTMLAttributes<HTMLTextAreaElement> & { ref?: Ref<HTMLTextAreaElement> }) {
  return <textarea ref={ref} className={["form-control", className].filter(Boolean).join(" ")} {...rest} />;
}

/** One row high at first; grows with its content and with width changes. */
export function GrowingTextarea(props: TextareaHTMLAttributes<HTMLTextAreaElement>) {
  const ref = useRef<HTMLTextAreaElement | null>(null);
  const fit = () => {
    const element = ref.current;
    if (!element) return;
    element.style.height = "auto";
    const style = getComputedStyle(element);
    const borders = parseFloat(style.borderTopWidth || "0") + parseFloat(style.borderBottomWidth || "0");
    element.style.height = `${element.scrollHeight + borders}px`;
  };
  useLayoutEffect(fit, [props.value]);
  useEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    let width = element.clientWidth;
    const observer = new ResizeObserver(() => {
      if (element.clientWidth !== width) {
        width = element.clientWidth;
        fit();
      }
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return <Textarea rows={1} {...props} ref={ref} />;
}

/** A labelled field: the label names the control that `children` makes with the id it is given. */
export function Field({ label, children, field, aside }: {
  label: ReactNode; field?: string; children: (id: string) => ReactNode;
  /** Shown beside the label, outside it, so the control's name stays the label alone. */
  aside?: ReactNode;
}) {
  const id = useId("field");
  return <div className="field" data-field={field}><FieldLabel id={id} label={label} aside={aside} />{children(id)}</div>;
}

function FieldLabel({ id, label, aside }: { id: string; label: ReactNode; aside?: ReactNode }) {
  const element = <label htmlFor={id}>{label}</label>;
  return aside ? <span className="field-label-row">{element}{aside}</span> : element;
}

export interface LabelledTextFieldProps {
  label: ReactNode;
  value: string;
  onChange: (text: string) => void;
  type?: string;
  required?: boolean;
  maxLength?: number;
  hint?: ReactNode;
  error?: string | null;
  disabled?: boolean;
  placeholder?: string;
  autoComplete?: string;
  /** The profile field it edits, so that another view can open the form at it. */
  field?: string;
  aside?: ReactNode;
}

export function LabelledTextField(props: LabelledTextFieldProps) {
  const id = useId("field");
  const maxLength = props.type ? props.maxLength : (props.maxLength ?? 200);
  return (
    <div className="field" data-field={props.field}>
      <FieldLabel id={id} label={props.label} aside={props.aside} />
      <TextInput id={id} type={props.type} value={props.value} required={props.required} maxLength={maxLength}
                 disabled={props.disabled} placeholder={props.placeholder} autoComplete={props.autoComplete}
                 aria-invalid={props.error ? "true" : undefined} aria-describedby={props.error ? `${id}-error` : undefined}
                 onChange={(event) => props.onChange(event.target.value)} />
      {props.hint ? <p className="field-hint">{props.hint}</p> : null}
      {props.error ? <p id={`${id}-error`} className="field-error" role="alert">{props.error}</p> : null}
    </div>
  );
}

export function Disclosure({ summary, children, open, onToggle, className }: {
  summary: ReactNode; children?: ReactNode; open?: boolean; onToggle?: (open: boolean) => void; className?: string;
}) {
  return (
    <details className={["disclosure", className].filter(Boolean).join(" ")} open={open}
             onToggle={(event) => onToggle?.((event.currentTarget as HTMLDetailsElement).open)}>
      <summary><span className="disclosure-chevron" aria-hidden="true" />{summary}</summary>
      {children}
    </details>
  );
}

/** Builds its children only while open. */
export function LazyDisclosure({ summary, children, initiallyOpen = false, className }: {
  summary: ReactNode; children: () => ReactNode; initiallyOpen?: boolean; className?: string;
}) {
  const [open, setOpen] = useState(initiallyOpen);
  return <Disclosure summary={summary} open={open} onToggle={setOpen} className={className}>{open ? children() : null}</Disclosure>;
}

/** Opens, and stays open, once `needed` has been true. */
export function MoreFields({ needed = false, children }: { needed?: boolean; children: ReactNode }) {
  const [open, setOpen] = useState(needed);
  useEffect(() => {
    if (needed) setOpen(true);
  }, [needed]);
  return <Disclosure className="more-fields" summary={t("common.moreFields")} open={open} onToggle={setOpen}>{children}</Disclosure>;
}

export function MoreHint({ text, more }: { text: ReactNode; more: ReactNode }) {
  return (
    <div className="more-hint">
      <p>{text}</p>
      <Disclosure summary={t("common.moreInfo")}>{more}</Disclosure>
    </div>
  );
}

export interface Choice<V extends string> {
  value: V;
  label: ReactNode;
  hint?: ReactNode;
  lang?: string;
  icon?: ReactNode;
  count?: number;
  disabled?: boolean;
}

export function ChoiceGroup<V extends string>(props: {
  label: ReactNode; value: V | null; choices: Choice<V>[]; onChange: (value: V) => void;
  variant?: "segmented" | "filter" | "list" | "cards"; disabled?: boolean; labelHidden?: boolean; describedBy?: string;
}) {
  const variant = props.variant ?? "segmented";
  const name = useId("choice");
  const legendHidden = props.labelHidden || variant === "segmented" || variant === "filter";
  return (
    <fieldset className={`choice-group choice-${variant}`} disabled={props.disabled} aria-describedby={props.describedBy}>
      <legend className={legendHidden ? "visually-hidden" : undefined}>{props.label}</legend>
      {props.choices.map((choice) => variant === "segmented" ? (
        <button key={choice.value} type="button" className="form-control segment" lang={choice.lang} disabled={choice.disabled}
                aria-pressed={props.value === choice.value} onClick={() => props.onChange(choice.value)}>
          {choice.icon}{choice.label}
        </button>
      ) : (
        <label key={choice.value} className="choice" lang={choice.lang}>
          <input type="radio" className="native-control" name={name} value={choice.value} disabled={choice.disabled}
                 checked={props.value === choice.value} onChange={() => props.onChange(choice.value)} />
          {choice.icon}
          {variant === "cards" ? <strong>{choice.label}</strong> : <span>{choice.label}</span>}
          {variant === "filter" && choice.count !== undefined ? <span className="choice-count">{choice.count}</span> : null}
          {(variant === "list" || variant === "cards") && choice.hint ? <span className="choice-hint">{choice.hint}</span> : null}
        </label>
      ))}
    </fieldset>
  );
}

export function SearchBox({ value, onChange, label, placeholder }: {
  value: string; onChange: (text: string) => void; label?: string; placeholder?: string;
}) {
  const id = useId("search");
  return (
    <div className="search-box" role="search">
      <label htmlFor={id} className="visually-hidden">{label ?? t("common.search.receipts")}</label>
      <input id={id} type="search" className="form-control" data-shortcut="search" value={value}
             placeholder={placeholder ?? t("common.search.placeholder")} onChange={(event) => onChange(event.target.value)} />
      {value ? (
        <button type="button" className="icon-button form-control" aria-label={t("common.search.clear")} onClick={() => onChange("")}>×</button>
      ) : null}
    </div>
  );
}

export function PageHeader({ above, title, status, actions }: { above?: ReactNode; title: ReactNode; status?: ReactNode; actions?: ReactNode }) {
  return (
    <header className="page-header">
      {above}
      <div className="page-header-row">
        <h1>{title}</h1>
        {actions ? <div className="page-header-actions">{actions}</div> : null}
      </div>
      {status ? <p className="page-status">{status}</p> : null}
    </header>
  );
}

export function Banner({ tone = "accent", icon, title, text, actions, label }: {
  tone?: "accent" | "attention"; icon?: ReactNode; title?: ReactNode; text?: ReactNode; actions?: ReactNode; label?: string;
}) {
  return (
    <section className={`banner banner-${tone}`} aria-label={label}>
      {icon ? <span className="banner-icon" aria-hidden="true">{icon}</span> : null}
      <div className="banner-text">
        {title ? <strong>{title}</strong> : null}
        {text ? <p>{text}</p> : null}
      </div>
      {actions ? <div className="banner-actions">{actions}</div> : null}
    </section>
  );
}

export function Callout({ tone = "info", icon, title, role, children }: {
  tone?: "info" | "warning" | "error" | "success"; icon?: ReactNode; title?: ReactNode; role?: string; children?: ReactNode;
}) {
  return (
    <div className={`callout callout-${tone}`} role={role}>
      {icon ? <span className="callout-icon" aria-hidden="true">{icon}</span> : null}
      <div>{title ? <strong>{title}</strong> : null}{children}</div>
    </div>
  );
}

/** Official German terms shown beside their translation. */
export const OFFICIAL_TERMS_BESIDE: Record<string, string> = {
  "reports.vat.title": "Umsatzsteuer-Voranmeldung",
  "reports.euer.title": "Anlage EÜR",
  "reports.euer.titleShortYear": "Anlage EÜR",
  "reports.summaryReport.title": "Zusammenfassende Meldung",
  "reports.summaryReport.vatId": "USt-IdNr.",
  "invoices.fields.vatId": "USt-IdNr.",
  "settings.setup.vatId": "USt-IdNr.",
  "reports.taxOffice.title": "Finanzamt",
  "receipts.editor.invoiceNumber": "Rechnungsnummer",
  "invoices.composer.invoiceNumber": "Rechnungsnummer",
  "receipts.editor.serviceDate": "Leistungsdatum",
  "invoices.profile.taxNumber": "Steuernummer",
  "settings.setup.taxNumber": "Steuernummer",
};

/** Official German terms shown in a popover. */
export const OFFICIAL_TERMS_POPOVER: Record<string, string> = {
  "reports.surplus": "Zahlungsüberschuss",
  "reports.vatOwed": "Umsatzsteuer",
  "receipts.editor.vat": "Umsatzsteuer",
  "reports.inputVat": "Vorsteuer",
  "receipts.editor.deductibleVat": "Vorsteuer",
  "reports.vatBalance": "Zahllast",
  "reports.vat.payable": "Zahllast",
  "reports.vat.base": "Bemessungsgrundlage",
  "reports.assets.title": "Abschreibungen",
  "reports.assets.residualValue": "Restbuchwert",
  "receipts.editor.vatRate": "Steuersatz",
  "invoices.profile.paymentTerms": "Zahlungsziel",
  "settings.accounting.chart": "Kontenrahmen",
};

export function OfficialTermLabel({ messageKey }: { messageKey: string }) {
  const label = t(messageKey);
  const beside = OFFICIAL_TERMS_BESIDE[messageKey];
  const popover = OFFICIAL_TERMS_POPOVER[messageKey];
  const term = beside ?? popover;
  const [open, setOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  const termRef = useRef<HTMLSpanElement | null>(null);
  const root = useRef<HTMLSpanElement | null>(null);
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    const onPointer = (event: PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("pointerdown", onPointer);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("pointerdown", onPointer);
    };
  }, [open]);
  if (!term || currentLanguage() === "de" || label.includes(term)) return <>{label}</>;
  if (beside) return <>{label} <span lang="de" className="official-term">({beside})</span></>;
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(term);
      setCopied(true);
    } catch {
      const selection = window.getSelection();
      if (selection && termRef.current) {
        const range = document.createRange();
        range.selectNodeContents(termRef.current);
        selection.removeAllRanges();
        selection.addRange(range);
      }
    }
  };
  return (
    <span className="official-term-wrap" ref={root} onMouseEnter={() => setOpen(true)}>
      <button type="button" className="quiet-button official-term-trigger" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {label}
      </button>
      {open ? (
        <span className="official-term-popover" role="dialog" aria-label={t("common.germanTerm")}>
          <span className="official-term-heading">{t("common.germanTerm")}</span>
          <span lang="de" ref={termRef}>{term}</span>
          <button type="button" className="form-control" onClick={copy}>{copied ? t("common.germanTermCopied") : t("common.copyGermanTerm")}</button>
        </span>
      ) : null}
    </span>
  );
}

/** A value hidden in privacy mode. */
export function Private({ hidden, children }: { hidden: boolean; children: ReactNode }) {
  if (!hidden) return <>{children}</>;
  return <span className="private-mask"><span aria-hidden="true">••••••</span><span className="visually-hidden">{t("common.privacy.hidden")}</span></span>;
}
