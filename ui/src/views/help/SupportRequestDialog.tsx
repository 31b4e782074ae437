// The support request: a bug report or a feature wish sent to the maker's
// support service, a bug optionally with a cleaned diagnostic report.

import { useEffect, useRef, useState } from "react";
import type { Rec } from "../../client/commands";
import { errorText, invoke } from "../../client/invoke";
import { t } from "../../i18n";
import { DialogFrame } from "../../components/Dialog";
import { Button, ChoiceGroup, Disclosure, TextInput, Textarea } from "../../components/Forms";
import { useUnsavedGuard } from "../../components/Guard";
import { Field } from "../settings/parts";

export type RequestKind = "bug" | "feature";

interface Form {
  kind: RequestKind;
  title: string;
  description: string;
  steps: string;
  expected: string;
  includeDiagnostics: boolean;
}

/** What `submit_support_request` gets: a wish carries no steps, no expected behaviour and no report. */
export function requestInput(form: Form, report: Rec | null): Rec {
  const input: Rec = { kind: form.kind, title: form.title, description: form.description };
  if (form.kind === "bug") {
    input.steps = form.steps;
    input.expected = form.expected;
    if (form.includeDiagnostics && report) input.diagnostics = report;
  }
  return input;
}

export function SupportRequestDialog({ kind, crash = false, onClose, onSent }: {
  kind: RequestKind; crash?: boolean; onClose: () => void; onSent: (id: string) => void;
}) {
  const start = useRef<Form>({
    kind, title: crash ? t("support.crash.requestTitle") : "", description: crash ? t("support.crash.requestDescription") : "",
    steps: "", expected: "", includeDiagnostics: crash,
  }).current;
  const [form, setForm] = useState<Form>(start);
  const [report, setReport] = useState<Rec | null>(null);
  const [preparing, setPreparing] = useState(false);
  const [sending, setSending] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const formRef = useRef<HTMLFormElement | null>(null);
  const guard = useUnsavedGuard({ value: form, baseline: JSON.stringify(start), onClose });
  const generation = useRef(0);

  const prepare = () => {
    const mine = ++generation.current;
    setFailure(null);
    setReport(null);
    setPreparing(true);
    invoke("support_online_report", {}).then((answer) => {
      if (mine === generation.current) setReport(answer);
    }, (error) => {
      if (mine !== generation.current) return;
      setForm((f) => ({ ...f, includeDiagnostics: false }));
      setFailure(t("support.request.diagnosticsFailed", { error: errorText(error) }));
    }).finally(() => {
      if (mine === generation.current) setPreparing(false);
    });
  };

  useEffect(() => {
    if (crash) prepare();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const set = (change: Partial<Form>) => setForm((f) => ({ ...f, ...change }));
  const bug = form.kind === "bug";
  const sendDisabled = sending || preparing || (bug && form.includeDiagnostics && !report);

  const send = async () => {
    if (formRef.current && !formRef.current.reportValidity()) return;
    setSending(true);
    setFailure(null);
    try {
      const answer = await invoke("submit_support_request", { input: requestInput(form, report) });
      onSent(String(answer.id ?? ""));
    } catch (error) {
      setFailure(errorText(error));
      setSending(false);
    }
  };

  return (
    <>
      <DialogFrame eyebrow={t("support.request.eyebrow")} title={t("support.request.title")} portal busy={sending}
                   closeLabel={t("support.request.cancel")} onClose={() => guard.close()}
                   form={{ id: "support-request-form", ref: formRef, onSubmit: (event) => event.preventDefault() }}
                   footer={(
                     <>
                       <Button disabled={sending} onClick={() => guard.close()}>{t("support.request.cancel")}</Button>
                       <Button variant="primary" disabled={sendDisabled} onClick={() => void send()}>
                         {sending ? t("support.request.sending") : t("support.request.send")}
                       </Button>
                     </>
                   )}>
        <ChoiceGroup label={t("support.request.kind")} value={form.kind}
                     onChange={(next: RequestKind) => {
                       if (next === "feature") {
                         generation.current += 1;
                         setPreparing(false);
                         setReport(null);
                         setForm((f) => ({ ...f, kind: next, steps: "", expected: "", includeDiagnostics: false }));
                       } else set({ kind: next });
                     }}
                     choices={[{ value: "bug", label: t("support.request.bug") }, { value: "feature", label: t("support.request.feature") }]} />
        <Field label={t("support.request.titleLabel")}>
          {(id) => (
            <TextInput id={id} required minLength={5} maxLength={120} value={form.title}
                       placeholder={bug ? t("support.request.bugTitlePlaceholder") : t("support.request.featureTitlePlaceholder")}
                       onChange={(event) => set({ title: event.target.value })} />
          )}
        </Field>
        <Field label={bug ? t("support.request.whatHappened") : t("support.request.idea")}>
          {(id) => (
            <Textarea id={id} required minLength={20} maxLength={3000} rows={5} value={form.description}
                      placeholder={t("support.request.descriptionPlaceholder")} onChange={(event) => set({ description: event.target.value })} />
          )}
        </Field>
        {bug ? (
          <>
            <div className="field-row">
              <Field label={t("support.request.steps")}>
                {(id) => <Textarea id={id} rows={3} maxLength={1500} value={form.steps} placeholder={t("support.request.stepsPlaceholder")}
                                   onChange={(event) => set({ steps: event.target.value })} />}
              </Field>
              <Field label={t("support.request.expected")}>
                {(id) => <Textarea id={id} rows={3} maxLength={1000} value={form.expected} placeholder={t("support.request.expectedPlaceholder")}
                                   onChange={(event) => set({ expected: event.target.value })} />}
              </Field>
            </div>
            <label className="checkbox-label">
              <input type="checkbox" className="native-control" checked={form.includeDiagnostics} disabled={preparing}
                     onChange={(event) => {
                       set({ includeDiagnostics: event.target.checked });
                       if (event.target.checked) prepare();
                       else {
                         generation.current += 1;
                         setFailure(null);
                         setReport(null);
                       }
                     }} />
              <span>{t("support.request.diagnostics")}</span>
            </label>
            <p className="field-hint">{t("support.request.diagnosticsHint")}</p>
            <p className="field-hint" role="status">{preparing ? t("support.request.diagnosticsLoading") : ""}</p>
            {form.includeDiagnostics && report ? (
              <Disclosure summary={t("support.request.viewAttachment")}>
                <pre className="report-preview">{JSON.stringify(report, null, 2)}</pre>
              </Disclosure>
            ) : null}
          </>
        ) : null}
        <p className="field-hint">{t("support.request.languageNote")}</p>
        <p className="field-hint">{t("support.request.privacyNote")}</p>
        {failure ? <p role="alert" className="field-error">{failure}</p> : null}
      </DialogFrame>
      {guard.element}
    </>
  );
}
