// The unsaved-changes guard with draft recovery, and the assistant frame.

import { useCallback, useEffect, useRef, useState, type ReactNode, type Ref } from "react";
import { t } from "../i18n";
import { ConfirmDialog, DialogFrame } from "./Dialog";

const DRAFT_PREFIX = "moraven.unsaved.";

interface StoredDraft {
  baseline: string;
  value: string;
}

function readDraft(key: string): StoredDraft | null {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(DRAFT_PREFIX + key) ?? "null");
    if (typeof stored === "object" && stored !== null && typeof (stored as StoredDraft).baseline === "string"
        && typeof (stored as StoredDraft).value === "string") return stored as StoredDraft;
  } catch {
    // an unreadable draft is not offered
  }
  return null;
}

function writeDraft(key: string, draft: StoredDraft | null): void {
  try {
    if (draft) localStorage.setItem(DRAFT_PREFIX + key, JSON.stringify(draft));
    else localStorage.removeItem(DRAFT_PREFIX + key);
  } catch {
    // storage failures only cost the draft
  }
}

export interface GuardOptions<T> {
  value: T;
  onClose: () => void;
  baseline?: string;
  persist?: { key: string; restore: (value: T) => void };
  /** Where a confirmed window close leads (the program ends). */
  closeWindow?: () => void;
}

export function useUnsavedGuard<T>(options: GuardOptions<T>) {
  const [initial] = useState(() => options.baseline ?? JSON.stringify(options.value));
  const baseline = options.baseline ?? initial;
  const serialized = JSON.stringify(options.value);
  const [invalid, setInvalid] = useState(false);
  const dirty = serialized !== baseline || invalid;
  const [asking, setAsking] = useState<"close" | "window" | null>(null);
  const [recovery, setRecovery] = useState<StoredDraft | null>(() => {
    if (!options.persist) return null;
    const stored = readDraft(options.persist.key);
    return stored && stored.baseline === baseline && stored.value !== baseline ? stored : null;
  });
  const latest = useRef({ dirty, serialized, baseline, options });
  latest.current = { dirty, serialized, baseline, options };

  const trackInput = useCallback((event: { target: EventTarget | null; currentTarget?: EventTarget | null }) => {
    const form = (event.currentTarget ?? null) as HTMLElement | null;
    window.setTimeout(() => {
      const root = form ?? (event.target as HTMLElement | null)?.closest("form") ?? null;
      setInvalid(Boolean(root?.querySelector('[aria-invalid="true"]')));
    }, 0);
  }, []);

  useEffect(() => {
    const persist = options.persist;
    if (!persist) return;
    const onHide = () => {
      if (document.visibilityState !== "hidden") return;
      const { dirty: isDirty, serialized: value, baseline: base } = latest.current;
      writeDraft(persist.key, isDirty ? { baseline: base, value } : null);
    };
    document.addEventListener("visibilitychange", onHide);
    return () => document.removeEventListener("visibilitychange", onHide);
  }, [options.persist?.key]);

  useEffect(() => {
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      if (!latest.current.dirty) return;
      event.preventDefault();
      setAsking("window");
    };
    window.addEventListener("beforeunload", onBeforeUnload);
    return () => window.removeEventListener("beforeunload", onBeforeUnload);
  }, []);

  const finish = useCallback(() => {
    const persist = latest.current.options.persist;
    if (persist) writeDraft(persist.key, null);
    latest.current.options.onClose();
  }, []);

  const close = useCallback(() => {
    if (latest.current.dirty) setAsking("close");
    else finish();
  }, [finish]);

  const element: ReactNode = recovery ? (
    <ConfirmDialog title={t("common.unsaved.recoverTitle")} description={t("common.unsaved.recoverText")} destructive
                   confirmLabel={t("common.unsaved.recoverDiscard")} cancelLabel={t("common.unsaved.recover")}
                   onConfirm={() => {
                     if (options.persist) writeDraft(options.persist.key, null);
                     setRecovery(null);
                   }}
                   onCancel={() => {
                     options.persist?.restore(JSON.parse(recovery.value) as T);
                     setRecovery(null);
                   }} />
  ) : asking ? (
    <ConfirmDialog title={t("common.unsaved.title")} description={t("common.unsaved.text")} destructive
                   confirmLabel={t("common.unsaved.discard")} cancelLabel={t("common.unsaved.keepEditing")}
                   onConfirm={() => {
                     const kind = asking;
                     setAsking(null);
                     if (kind === "window") {
                       if (options.persist) writeDraft(options.persist.key, null);
                       (options.closeWindow ?? (() => window.close()))();
                     } else {
                       finish();
                     }
                   }}
                   onCancel={() => setAsking(null)} />
  ) : null;

  return { dirty, trackInput, close, element };
}

export interface AssistantSection {
  id: string;
  title: string;
  heading?: string;
  intro?: ReactNode;
  status?: "done" | "missing";
  disabled?: boolean;
  content: ReactNode;
}

export interface AssistantProps {
  mode: "steps" | "sections";
  eyebrow?: ReactNode;
  title: ReactNode;
  sections: AssistantSection[];
  aside?: ReactNode;
  busy?: boolean;
  onClose?: () => void;
  actions?: ReactNode;
  secondary?: ReactNode;
  formRef?: Ref<HTMLFormElement>;
  formId?: string;
  onInput?: (event: Event) => void;
  step?: number;
  onStep?: (index: number) => void;
  nextLabel?: string;
  nextDisabled?: boolean;
}

function mark(section: AssistantSection, index: number): string {
  if (section.status === "done") return "✓";
  if (section.status === "missing") return "!";
  return String(index + 1);
}

export function Assistant(props: AssistantProps) {
  const busy = props.busy ?? false;
  const scrollArea = useRef<HTMLDivElement | null>(null);
  const heading = useRef<HTMLHeadingElement | null>(null);
  const [current, setCurrent] = useState(0);
  const steps = props.mode === "steps";
  const step = steps ? Math.min(props.step ?? 0, props.sections.length - 1) : current;
  const last = step === props.sections.length - 1;

  useEffect(() => {
    if (!steps) return;
    scrollArea.current?.scrollTo?.({ top: 0 });
    heading.current?.focus({ preventScroll: true });
  }, [steps, step]);

  const onScroll = useCallback(() => {
    const area = scrollArea.current;
    if (!area || steps) return;
    if (area.scrollTop + area.clientHeight >= area.scrollHeight - 2) {
      setCurrent(props.sections.length - 1);
      return;
    }
    const box = area.getBoundingClientRect();
    const limit = box.top + box.height * 0.4;
    const elements = props.sections.map((s) => area.querySelector<HTMLElement>(`[data-section="${s.id}"]`));
    const index = elements.findIndex((el) => {
      const rect = el?.getBoundingClientRect();
      return rect ? rect.bottom > box.top && rect.top < limit : false;
    });
    if (index >= 0) setCurrent(index);
  }, [props.sections, steps]);

  const choose = (index: number) => {
    if (props.sections[index]?.disabled) return;
    if (steps) {
      props.onStep?.(index);
    } else {
      scrollArea.current?.querySelector<HTMLElement>(`[data-section="${props.sections[index]!.id}"]`)
        ?.scrollIntoView?.({ block: "start" });
      setCurrent(index);
    }
  };

  const navLabel = steps ? t("common.assistant.steps") : t("common.assistant.sections");
  const counter = t("common.assistant.stepOf", { step: step + 1, count: props.sections.length });
  const shown = steps ? [props.sections[step]!] : props.sections;
  const body = (
    <div className="assistant-main" ref={scrollArea} onScroll={onScroll}>
      {shown.map((section) => (
        <section key={section.id} data-section={section.id} className="assistant-section">
          {steps ? <p className="assistant-counter">{counter}</p> : null}
          <h3 ref={steps ? heading : undefined} tabIndex={-1}>{section.heading ?? section.title}</h3>
          {section.intro ? <div className="assistant-intro">{section.intro}</div> : null}
          {section.content}
        </section>
      ))}
    </div>
  );
  const previousDisabled = busy || step === 0 || Boolean(props.sections[step - 1]?.disabled);
  const footer = (
    <>
      <div className="assistant-secondary">{props.secondary}</div>
      {steps ? (
        <button type="button" className="form-control" disabled={previousDisabled} onClick={() => props.onStep?.(step - 1)}>
          {t("common.assistant.back")}
        </button>
      ) : null}
      {steps && !last ? (
        <button type="button" className="primary-button form-control" disabled={busy || props.nextDisabled}
                onClick={() => props.onStep?.(step + 1)}>
          {props.nextLabel ?? t("common.assistant.next")}
        </button>
      ) : props.actions}
    </>
  );
  const dismissible = Boolean(props.onClose) && !busy;
  return (
    <DialogFrame title={props.title} eyebrow={props.eyebrow} busy={busy} dismissible={dismissible} portal bare
                 className="assistant" onClose={() => props.onClose?.()} onInput={props.onInput}
                 closeLabel={props.onClose ? t("common.assistant.close") : undefined}
                 form={props.formId ? { id: props.formId, ref: props.formRef, onSubmit: (e) => e.preventDefault() } : undefined}
                 footer={footer}>
      <div className="assistant-layout">
        <nav className="assistant-nav" aria-label={navLabel}>
          <ol>
            {props.sections.map((section, index) => (
              <li key={section.id}>
                <button type="button" disabled={section.disabled} aria-current={index === step ? (steps ? "step" : "location") : undefined}
                        onClick={() => choose(index)}>
                  <span className="assistant-mark" aria-hidden="true">{mark(section, index)}</span> {section.title}
                </button>
              </li>
            ))}
          </ol>
          <select className="assistant-compact form-control" aria-label={steps ? counter : t("common.assistant.sections")}
                  value={step} onChange={(event) => choose(Number(event.target.value))}>
            {props.sections.map((section, index) => (
              <option key={section.id} value={index} disabled={section.disabled}>{`${index + 1}. ${section.title}`}</option>
            ))}
          </select>
        </nav>
        {body}
        {props.aside && !(steps && last) ? <aside className="assistant-aside">{props.aside}</aside> : null}
      </div>
    </DialogFrame>
  );
}

