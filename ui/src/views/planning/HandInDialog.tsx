// Handing in a recurring cost's missing receipts: a date marked as not
// needed (or missing again), an inbox receipt taken for it with the cost's
// last receipt as template, or a new file imported.

import { useEffect, useState } from "react";
import { errorText, invoke } from "../../client/invoke";
import { DialogFrame } from "../../components/Dialog";
import { Button } from "../../components/Forms";
import { formatDate, formatMoney } from "../../format/display";
import { t } from "../../i18n";
import { receiptOpener, useReadOnly, useShell } from "../../shell/context";
import { ImportArea } from "../receipts/ImportArea";
import type { Receipt } from "../receipts/model";
import { periodText } from "./periodText";
import { handInCandidates, type MissingReceipt, type RecurringCost } from "./planning";

const INBOX_REQUEST = { inbox: true, kind: "expense", status: "Zu prüfen", page: 0, pageSize: 50, search: "" };

/** The candidate with what the cost's last receipt says of vendor, category and taxes. */
function fromTemplate(candidate: Receipt, template: Receipt | undefined): Receipt {
  if (!template) return { ...candidate, recurring: true };
  return {
    ...candidate, vendor: template.vendor, partnerId: template.partnerId ?? null, purpose: template.purpose ?? candidate.purpose,
    category: template.category, taxCase: template.taxCase, recurring: true,
  };
}

/** The missing or the settled dates of a cost, each with the action that moves it to the other list. */
function DateList({ id, title, cost, entries, action }: {
  id: string; title: string; cost: RecurringCost; entries: MissingReceipt[];
  action: { label: string; busy: boolean; run: (key: string) => void } | null;
}) {
  return (
    <>
      <h3 className="planning-dates-title" id={id}>{title}</h3>
      <ul className="planning-dates" aria-labelledby={id}>
        {entries.map((entry) => (
          <li key={entry.key}>
            <span>{periodText(entry.date, cost.rhythm)}</span>
            {action ? <Button disabled={action.busy} onClick={() => action.run(entry.key)}>{action.label}</Button> : null}
          </li>
        ))}
      </ul>
    </>
  );
}

export function HandInDialog({ cost, onChanged, onClose }: { cost: RecurringCost; onChanged: () => void; onClose: () => void }) {
  const shell = useShell();
  const readOnly = useReadOnly();
  const [candidates, setCandidates] = useState<Receipt[]>([]);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    invoke("receipt_page", { request: INBOX_REQUEST }).then((page) => {
      if (current) setCandidates(handInCandidates(cost, ((page as { items?: Receipt[] }).items ?? [])));
    }, () => current && setCandidates([]));
    return () => {
      current = false;
    };
  }, [cost, shell.dataVersion]);

  const settle = async (key: string, settled: boolean) => {
    setBusy(true);
    setFailure(null);
    try {
      await shell.apply(invoke("set_recurring_receipt_settled", { key, settled }));
      onChanged();
    } catch (error) {
      setFailure(errorText(error));
    } finally {
      setBusy(false);
    }
  };
  const assign = async (candidate: Receipt) => {
    setBusy(true);
    try {
      const context = await invoke("receipt_context", { id: cost.lastReceiptId });
      const template = (context.receipts as Receipt[]).find((receipt) => receipt.id === cost.lastReceiptId);
      onClose();
      receiptOpener()?.(fromTemplate(candidate, template) as Record<string, unknown>);
    } catch (error) {
      setFailure(errorText(error));
      setBusy(false);
    }
  };

  const title = cost.purpose ? `${cost.vendor} · ${cost.purpose}` : cost.vendor;
  return (
    <DialogFrame portal busy={busy} eyebrow={t("due.handIn.title")} title={title} closeLabel={t("common.assistant.close")} onClose={onClose}
                 footer={<Button variant="primary" onClick={onClose}>{t("common.assistant.close")}</Button>}>
      {failure ? <p role="alert">{failure}</p> : null}
      {cost.missing.length > 0 ? (
        <DateList id="hand-in-missing" title={t("due.handIn.missingTitle")} cost={cost} entries={cost.missing}
                  action={readOnly ? null : { label: t("due.handIn.notNeeded"), busy, run: (key) => void settle(key, true) }} />
      ) : (
        <p>{cost.nextDate ? t("due.handIn.nextExpected", { date: formatDate(cost.nextDate) }) : t("due.handIn.lastFrom", { date: formatDate(cost.lastDate) })}</p>
      )}
      {cost.settled.length > 0 ? (
        <DateList id="hand-in-settled" title={t("due.handIn.settledTitle")} cost={cost} entries={cost.settled}
                  action={readOnly ? null : { label: t("due.handIn.showMissing"), busy, run: (key) => void settle(key, false) }} />
      ) : null}
      {!readOnly && candidates.length > 0 ? (
        <section aria-labelledby="hand-in-candidates">
          <h3 id="hand-in-candidates">{t("due.handIn.candidates")}</h3>
          <ul className="planning-dates">
            {candidates.map((candidate) => (
              <li key={candidate.id}>
                <span>{candidate.vendor || t("receipts.noPartner")} · {formatDate(candidate.invoiceDate)} · {formatMoney(candidate.grossAmount, candidate.currency)}</span>
                <Button disabled={busy} onClick={() => void assign(candidate)}>{t("due.handIn.assign")}</Button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      {readOnly ? null : (
        <section aria-labelledby="hand-in-import">
          <h3 id="hand-in-import">{t("due.handIn.import")}</h3>
          <ImportArea large={false} />
        </section>
      )}
      <p className="field-hint">{t("due.handIn.note")}</p>
    </DialogFrame>
  );
}
