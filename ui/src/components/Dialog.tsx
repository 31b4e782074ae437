// The dialog frame, the confirm dialog and the busy counter.

import { useCallback, useLayoutEffect, useRef, useState, type FormEvent, type ReactNode, type Ref } from "react";
import { createPortal } from "react-dom";
import { t } from "../i18n";
import { openModal } from "./modal";
import { useId } from "./hooks";
import { Icon } from "./Icon";

export interface DialogFrameProps {
  title: ReactNode;
  titleId?: string;
  eyebrow?: ReactNode;
  subtitle?: ReactNode;
  onClose: () => void;
  closeLabel?: string;
  busy?: boolean;
  covered?: boolean;
  dismissible?: boolean;
  alert?: boolean;
  describedBy?: string;
  className?: string;
  form?: { ref?: Ref<HTMLFormElement>; id?: string; noValidate?: boolean; autoComplete?: string;
    onSubmit?: (event: FormEvent<HTMLFormElement>) => void };
  bodyClassName?: string;
  bare?: boolean;
  footer?: ReactNode;
  footerClassName?: string;
  onInput?: (event: Event) => void;
  portal?: boolean;
  blocking?: boolean;
  sheet?: boolean;
  dialogRef?: Ref<HTMLElement>;
  children?: ReactNode;
}

function assignRef<T>(ref: Ref<T> | undefined, value: T | null): void {
  if (typeof ref === "function") ref(value);
  else if (ref) (ref as { current: T | null }).current = value;
}

export function DialogFrame(props: DialogFrameProps) {
  const generated = useId("dialog-title");
  const titleId = props.titleId ?? generated;
  const busy = props.busy ?? false;
  const covered = props.covered ?? false;
  const dismissible = props.dismissible ?? (!busy && !covered);
  const section = useRef<HTMLElement | null>(null);
  const latest = useRef({ dismissible, onClose: props.onClose, onInput: props.onInput });
  latest.current = { dismissible, onClose: props.onClose, onInput: props.onInput };

  useLayoutEffect(() => {
    const element = section.current;
    if (!element) return;
    const close = openModal(element, {
      dismissible: () => latest.current.dismissible,
      onClose: () => latest.current.onClose(),
    });
    const input = (event: Event) => latest.current.onInput?.(event);
    element.addEventListener("input", input);
    element.addEventListener("change", input);
    element.addEventListener("click", input);
    return () => {
      element.removeEventListener("input", input);
      element.removeEventListener("change", input);
      element.removeEventListener("click", input);
      close();
    };
  }, []);

  const setSection = useCallback((element: HTMLElement | null) => {
    section.current = element;
    assignRef(props.dialogRef, element);
  }, [props.dialogRef]);

  const body = props.bare ? props.children : <div className={["restore-dialog-body", props.bodyClassName].filter(Boolean).join(" ")}>{props.children}</div>;
  const footer = props.footer === undefined ? null
    : <div className={["restore-dialog-actions", props.footerClassName].filter(Boolean).join(" ")}>{props.footer}</div>;
  const content = props.form ? (
    <form className="restore-dialog-form" ref={props.form.ref} id={props.form.id} noValidate={props.form.noValidate}
          autoComplete={props.form.autoComplete} onSubmit={props.form.onSubmit}>
      {body}
      {footer}
    </form>
  ) : (
    <>
      {body}
      {footer}
    </>
  );

  const frame = (
    <div className={["modal-backdrop", props.blocking ? "blocking" : ""].filter(Boolean).join(" ")}
         onClick={(event) => {
           if (event.target === event.currentTarget && props.sheet && dismissible) props.onClose();
         }}>
      <section ref={setSection} className={["restore-dialog", props.sheet ? "sheet" : "", props.className].filter(Boolean).join(" ")}
               role={props.alert ? "alertdialog" : "dialog"} aria-modal="true" aria-labelledby={titleId}
               aria-describedby={props.describedBy} tabIndex={-1} inert={covered || undefined}
               style={covered ? { visibility: "hidden" } : undefined}>
        <header className="editor-head">
          {props.eyebrow ? <p className="editor-eyebrow">{props.eyebrow}</p> : null}
          <h2 id={titleId}>{props.title}</h2>
          {props.subtitle ? <p className="editor-subtitle">{props.subtitle}</p> : null}
          {props.closeLabel ? (
            <button type="button" className="window-close icon-button" aria-label={props.closeLabel} title={props.closeLabel}
                    disabled={busy} onClick={props.onClose}>
              <Icon name="close" />
            </button>
          ) : null}
        </header>
        {content}
      </section>
    </div>
  );
  return props.portal ? createPortal(frame, document.body) : frame;
}

export interface ConfirmDialogProps {
  title: ReactNode;
  description: ReactNode;
  confirmLabel: string;
  cancelLabel?: string;
  busy?: boolean;
  destructive?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmDialog(props: ConfirmDialogProps) {
  const descriptionId = useId("confirm-text");
  const busy = props.busy ?? false;
  return (
    <DialogFrame title={props.title} alert portal describedBy={descriptionId} busy={busy} onClose={props.onCancel}
                 footer={(
                   <>
                     <button type="button" className={props.destructive ? "danger-button form-control" : "form-control"}
                             disabled={busy} onClick={props.onConfirm}>{props.confirmLabel}</button>
                     <button type="button" className="primary-button form-control" data-autofocus disabled={busy}
                             onClick={props.onCancel}>{props.cancelLabel ?? t("common.confirm.cancel")}</button>
                   </>
                 )}>
      <p id={descriptionId}>{props.description}</p>
    </DialogFrame>
  );
}

/** A counter of long operations; busy while it is above zero. */
export class BusyCounter {
  private count = 0;
  private subscribers = new Set<() => void>();

  set(on: boolean): void {
    this.count = on ? this.count + 1 : Math.max(0, this.count - 1);
    for (const subscriber of [...this.subscribers]) subscriber();
  }

  get busy(): boolean {
    return this.count > 0;
  }

  snapshot = (): boolean => this.count > 0;

  subscribe = (subscriber: () => void): (() => void) => {
    this.subscribers.add(subscriber);
    return () => {
      this.subscribers.delete(subscriber);
    };
  };

  /** Runs one long operation under the counter. */
  async run<T>(work: () => Promise<T>): Promise<T> {
    this.set(true);
    try {
      return await work();
    } finally {
      this.set(false);
    }
  }
}

export function useBusy(): [boolean, (on: boolean) => void] {
  const [count, setCount] = useState(0);
  const set = useCallback((on: boolean) => setCount((c) => (on ? c + 1 : Math.max(0, c - 1))), []);
  return [count > 0, set];
}

/** Before saving: every field marked invalid reports its validity; true when all are valid. */
export function fieldsValid(form: HTMLElement): boolean {
  let valid = true;
  for (const element of form.querySelectorAll<HTMLInputElement>('[aria-invalid="true"]')) {
    if (typeof element.reportValidity === "function" && !element.reportValidity()) valid = false;
  }
  return valid;
}

