// The number field: the user's text stays as typed, the value changes only
// when the text reads as one valid number within the bounds.

import { useEffect, useLayoutEffect, useRef, useState, type InputHTMLAttributes } from "react";
import { t } from "../i18n";
import { acceptsNumberText, cleanNumberText, decimalSeparator, formatNumberForInput, numberMessage, parseNumber } from "../format/number";

type InputSettings = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "min" | "max" | "type" | "inputMode">;

export interface NumberFieldProps extends InputSettings {
  value?: number | null;
  onValueChange: (value: number) => void;
  onClear?: () => void;
  min?: number;
  max?: number;
  minimumFractionDigits?: number;
  maximumFractionDigits?: number;
  emptyWhenZero?: boolean;
  /** The decimal separator of the on-screen keyboard, on phones and tablets. */
  keyboardSeparator?: string;
  /** Phones and tablets get a sign button when negative numbers are allowed. */
  touch?: boolean;
}

function shownText(value: number | null | undefined, emptyWhenZero: boolean, minimum: number, maximum: number): string {
  if (emptyWhenZero && value === 0) return "";
  return formatNumberForInput(value, minimum, maximum);
}

export function NumberField(props: NumberFieldProps) {
  const {
    value, onValueChange, onClear, min, max, minimumFractionDigits = 0, maximumFractionDigits = 2, emptyWhenZero = false,
    keyboardSeparator, touch = false, required, disabled, readOnly, onBlur, onFocus, className, ...rest
  } = props;
  const [text, setText] = useState(() => shownText(value, emptyWhenZero, minimumFractionDigits, maximumFractionDigits));
  const [focused, setFocused] = useState(false);
  const [keyboard, setKeyboard] = useState(false);
  const input = useRef<HTMLInputElement | null>(null);
  const emptyAllowed = !required && (value === null || value === undefined || emptyWhenZero || onClear !== undefined);
  const message = numberMessage(text, { emptyAllowed, min, max, minimumFractionDigits, maximumFractionDigits }, keyboard);

  useLayoutEffect(() => {
    input.current?.setCustomValidity(message);
  }, [message]);

  useEffect(() => {
    if (focused && value !== null && value !== undefined) return;
    setText(shownText(value, emptyWhenZero, minimumFractionDigits, maximumFractionDigits));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [value]);

  const change = (raw: string, inserted: boolean) => {
    const cleaned = cleanNumberText(raw);
    if (!acceptsNumberText(cleaned)) return;
    const byKeyboard = inserted && keyboardSeparator !== undefined && keyboardSeparator !== decimalSeparator();
    setKeyboard(byKeyboard);
    setText(cleaned);
    if (cleaned === "" && onClear) {
      onClear();
      return;
    }
    const parsed = parseNumber(cleaned, maximumFractionDigits, byKeyboard).value;
    if (parsed === null) return;
    if ((min !== undefined && parsed < min) || (max !== undefined && parsed > max)) return;
    onValueChange(parsed);
  };

  const leave = () => {
    setFocused(false);
    if (cleanNumberText(text) === "" && emptyWhenZero && !required) {
      onValueChange(0);
      return;
    }
    if (message === "") {
      const parsed = parseNumber(text, maximumFractionDigits, keyboard).value;
      if (parsed !== null) setText(shownText(parsed, emptyWhenZero, minimumFractionDigits, maximumFractionDigits));
    }
  };

  const negativeAllowed = min === undefined || min < 0;
  const field = (
    <input {...rest} ref={input} type="text" className={["form-control", "number-field", className].filter(Boolean).join(" ")}
           inputMode={maximumFractionDigits === 0 ? "numeric" : "decimal"} value={text} required={required}
           disabled={disabled} readOnly={readOnly} aria-invalid={message !== "" ? "true" : undefined} title={message || rest.title}
           onFocus={(event) => {
             setFocused(true);
             onFocus?.(event);
           }}
           onBlur={(event) => {
             leave();
             onBlur?.(event);
           }}
           onChange={(event) => {
             const native = event.nativeEvent as InputEvent;
             change(event.target.value, native.inputType === "insertText" && (native.data?.length ?? 0) === 1);
           }} />
  );
  if (!touch || !negativeAllowed) return field;
  return (
    <span className="number-field-with-sign">
      {field}
      <button type="button" className="icon-button form-control" aria-label={t("common.toggleSign")} title={t("common.toggleSign")}
              disabled={disabled || readOnly}
              onPointerDown={(event) => event.preventDefault()}
              onClick={() => {
                change(text.startsWith("-") ? text.slice(1) : `-${text}`, false);
                input.current?.focus();
              }}>±</button>
    </span>
  );
}
