// The duplicate check of a bank line: the deliveries already counted as
// this line, which can be parted again, and the candidates that may be the
// same payment delivered twice.

import { useEffect, useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Button } from "../../components/Forms";
import { errorText, invoke } from "../../client/invoke";
import { formatDate } from "../../format/display";
import { t } from "../../i18n";
import { lineName } from "./LineRow";
import type { BankLine } from "./model";

interface Twin {
  id: string;
  date: string;
  counterparty: string;
  purpose: string;
  family: string;
  state: string;
}

const FAMILY_KEYS: Record<string, string> = { csv: "bank.familyCsv", mt940: "bank.familyMt940", qonto: "bank.familyQonto", paypal: "bank.familyPaypal" };
const familyLabel = (family: string) => t(FAMILY_KEYS[family] ?? "bank.familyCamt");
const twinText = (twin: Twin) => [formatDate(twin.date), twin.counterparty || twin.purpose, familyLabel(twin.family),
  twin.state !== "open" ? t(`bank.line${twin.state.charAt(0).toUpperCase()}${twin.state.slice(1)}`) : ""].filter(Boolean).join(" · ");

export function DuplicatesDialog({ line, busy, onAnswer, onClose }: {
  line: BankLine;
  busy: boolean;
  onAnswer: (otherId: string, same: boolean) => void;
  onClose: () => void;
}) {
  const [answer, setAnswer] = useState<{ same: Twin[]; candidates: Twin[] } | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    invoke("bank_duplicates", { lineId: line.id }).then((found) => {
      if (!current) return;
      const typed = found as unknown as { same: Twin[]; candidates: Twin[] };
      setAnswer(typed);
      if (typed.candidates.length === 1) setChosen(typed.candidates[0]!.id);
    }, (error) => current && setFailure(errorText(error)));
    return () => {
      current = false;
    };
  }, [line.id]);
  return (
    <DialogFrame portal busy={busy} title={t("bank.duplicateTitle", { name: lineName(line) })} onClose={onClose}
                 footer={(
                   <>
                     <Button onClick={onClose} disabled={busy}>{t("common.confirm.cancel")}</Button>
                     {answer && answer.candidates.length > 0 ? (
                       <Button variant="primary" disabled={busy || !chosen} onClick={() => chosen && onAnswer(chosen, true)}>{t("bank.duplicateSame")}</Button>
                     ) : null}
                   </>
                 )}>
      {failure ? <p className="field-error" role="alert">{failure}</p> : null}
      {!answer && !failure ? <p role="status">{t("bank.loading")}</p> : null}
      {answer && answer.same.length > 0 ? (
        <section>
          <h3>{t("bank.duplicateCounted")}</h3>
          <ul className="bank-twins">
            {answer.same.map((twin) => (
              <li key={twin.id}>
                <span>{twinText(twin)}</span>
                <Button disabled={busy} onClick={() => onAnswer(twin.id, false)}>{t("bank.duplicateApart")}</Button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      {answer && answer.candidates.length > 0 ? (
        <section>
          <h3>{t("bank.duplicateSameAs")}</h3>
          <ul className="bank-twins">
            {answer.candidates.map((twin) => (
              <li key={twin.id}>
                <label className="choice">
                  <input type="radio" className="native-control" name="bank-twin" checked={chosen === twin.id} onChange={() => setChosen(twin.id)} />
                  <span>{twinText(twin)}</span>
                </label>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      {answer ? (
        <p className="bank-hint">{line.conflicted ? t("bank.duplicateConflicted") : answer.candidates.length > 0 || answer.same.length > 0 ? t("bank.duplicateHint") : t("bank.duplicateNone")}</p>
      ) : null}
    </DialogFrame>
  );
}
