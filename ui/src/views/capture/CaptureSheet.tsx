// The capture sheet of small screens: the photo and file sources, and the
// shortcuts to new documents. Choosing one closes the sheet first.

import { DialogFrame } from "../../components/Dialog";
import { t } from "../../i18n";
import { shellActionHandler, useShell } from "../../shell/context";
import { newReceipt } from "../receipts/rules";
import { useReceiptWorkflow } from "../receipts/WorkflowHost";
import "./capture.css";

interface Choice { label: string; hint?: string; run: () => void }

export function CaptureSheet({ onClose }: { onClose: () => void }) {
  const shell = useShell();
  const { workflow, pick, takePhoto, fromLibrary, running } = useReceiptWorkflow();
  const currency = shell.snapshot.settings.defaultCurrency ?? "EUR";
  const blank = (kind: "income" | "expense") => () => workflow.open(newReceipt(new Date(), crypto.randomUUID(), kind, currency));
  const sources: Choice[] = [
    { label: t("receipts.takePhoto"), run: takePhoto },
    { label: t("receipts.import.library"), run: fromLibrary },
    { label: t("receipts.import.files"), run: pick },
  ];
  const documents: Choice[] = [
    { label: t("receipts.inbox.newInvoice"), hint: t("receipts.add.invoiceHint"), run: () => {
      shell.navigate("quotes");
      shellActionHandler("invoice")?.();
    } },
    { label: t("receipts.add.quote"), hint: t("receipts.add.quoteHint"), run: () => {
      shell.navigate("quotes");
      shellActionHandler("quote")?.();
    } },
    { label: t("receipts.add.income"), hint: t("receipts.add.incomeHint"), run: blank("income") },
    { label: t("receipts.add.expense"), hint: t("receipts.add.expenseHint"), run: blank("expense") },
  ];
  const choose = (choice: Choice) => () => {
    onClose();
    choice.run();
  };
  const list = (choices: Choice[], className: string) => (
    <ul className={className}>
      {choices.map((choice) => (
        <li key={choice.label}>
          <button type="button" className="capture-choice" disabled={running} onClick={choose(choice)}>
            <strong>{choice.label}</strong>
            {choice.hint ? <span>{choice.hint}</span> : null}
          </button>
        </li>
      ))}
    </ul>
  );
  return (
    <DialogFrame title={t("common.nav.capture")} sheet portal closeLabel={t("receipts.close")} onClose={onClose} className="capture-sheet">
      {list(sources, "capture-sources")}
      <h3 className="capture-sheet-heading">{t("receipts.add.newDocument")}</h3>
      {list(documents, "capture-documents")}
    </DialogFrame>
  );
}
