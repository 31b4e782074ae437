// The bank's questions during a fetch: which TAN method, which TAN medium,
// and the TAN itself (typed, or released in the bank's app). The TAN lives
// only in this dialog and is cleared with every answer.

import { useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Button, ChoiceGroup, Field, TextInput } from "../../components/Forms";
import { useBlobUrl } from "../../components/hooks";
import { t } from "../../i18n";
import type { BankQuestion } from "./connections";

export type FetchAnswer =
  | { kind: "method"; function: string }
  | { kind: "medium"; name: string }
  | { kind: "tan"; tan?: string }
  | { kind: "otherMethod" };

export function FetchDialog({ accountName, question, busy, onAnswer, onClose }: {
  accountName: string;
  question: BankQuestion;
  busy: boolean;
  onAnswer: (answer: FetchAnswer) => void;
  onClose: () => void;
}) {
  // The caller gives every new question a new dialog; a repeated TAN question keeps it.
  const [method, setMethod] = useState<string | null>(() => (question.kind === "methods"
    ? (question.methods.find((entry) => entry.function === question.preferred) ?? question.methods[0])?.function ?? null : null));
  const [medium, setMedium] = useState<string | null>(() => (question.kind === "media" ? question.names[0] ?? null : null));
  const [tan, setTan] = useState("");
  const image = useBlobUrl(question.kind === "tan" ? question.image : null);

  const submit = () => {
    if (busy) return;
    if (question.kind === "methods" && method) onAnswer({ kind: "method", function: method });
    else if (question.kind === "media" && medium) onAnswer({ kind: "medium", name: medium });
    else if (question.kind === "tan") {
      if (question.decoupled) onAnswer({ kind: "tan" });
      else if (tan.trim()) {
        const typed = tan;
        setTan("");
        onAnswer({ kind: "tan", tan: typed });
      }
    }
  };
  const ready = question.kind === "methods" ? method !== null : question.kind === "media" ? medium !== null : question.decoupled || tan.trim() !== "";
  const confirmLabel = question.kind === "tan" ? (question.decoupled ? t("bank.fetchNext") : t("bank.fetchSend")) : t("bank.fetchChoose");

  return (
    <DialogFrame portal busy={busy} title={t("bank.fetchTitle")} subtitle={accountName} onClose={onClose}
                 form={{ autoComplete: "off", onSubmit: (event) => { event.preventDefault(); submit(); } }}
                 footer={(
                   <>
                     {question.kind === "tan" && !question.onlyMethod ? (
                       <Button onClick={() => onAnswer({ kind: "otherMethod" })} disabled={busy}>{t("bank.fetchOtherMethod")}</Button>
                     ) : null}
                     <Button onClick={onClose}>{t("common.confirm.cancel")}</Button>
                     <Button type="submit" variant="primary" disabled={busy || !ready}>{confirmLabel}</Button>
                   </>
                 )}>
      {busy ? <p role="status">{t("bank.fetchWorking")}</p> : null}
      {question.kind === "methods" ? (
        <div className="bank-choices">
          <ChoiceGroup label={t("bank.fetchMethods")} variant="list" value={method} disabled={busy}
                       choices={question.methods.map((entry) => ({ value: entry.function, label: entry.name }))} onChange={setMethod} />
        </div>
      ) : null}
      {question.kind === "media" ? (
        <div className="bank-choices">
          <ChoiceGroup label={t("bank.fetchMedia")} variant="list" value={medium} disabled={busy}
                       choices={question.names.map((name) => ({ value: name, label: name }))} onChange={setMedium} />
        </div>
      ) : null}
      {question.kind === "tan" ? (
        <>
          {question.text ? (
            <div className="bank-fetch-text">
              <strong>{t("bank.fetchBank")}</strong>
              <p>{question.text}</p>
            </div>
          ) : null}
          {image ? <img className="bank-fetch-challenge" src={image} alt={t("bank.fetchChallenge")} /> : null}
          {question.decoupled ? (
            <>
              <p>{t("bank.fetchRelease")}</p>
              {question.again ? <p role="alert">{t("bank.fetchNotReleased")}</p> : null}
            </>
          ) : (
            <>
              <Field label={t("bank.fetchTan")}>{(id) => (
                <TextInput id={id} value={tan} inputMode="numeric" autoComplete="one-time-code" spellCheck={false} disabled={busy} data-autofocus
                           onChange={(event) => setTan(event.target.value)} />
              )}</Field>
            </>
          )}
          {question.onlyMethod ? <p className="field-hint">{t("bank.fetchOnlyMethod")}</p> : null}
        </>
      ) : null}
    </DialogFrame>
  );
}
