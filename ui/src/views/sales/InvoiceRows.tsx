// The rows of the sales overview's invoice segment: drafts with their
// buttons, and issued invoices with their state, next step and menu.

import { openMailReview } from "../email/MailHost";
import { markSent } from "../email/markSent";
import { Button } from "../../components/Forms";
import { ListRow, type RowAction } from "../../components/Lists";
import { formatDate, formatMoney, formatMoneyCents } from "../../format/display";
import { labelTranslator, t } from "../../i18n";
import { openPayments } from "../payments/PaymentDialog";
import { openOriginal } from "../receipts/actions";
import { PAYMENT_TASKS, TASKS, taskChip } from "../receipts/Inbox";
import type { ReceiptListItem } from "../receipts/listController";
import type { Receipt } from "../receipts/model";
import type { NotifyOptions } from "../../notifications/centre";
import { useShell } from "../../shell/context";

export function DraftRow({ receipt, readOnly, onOpen, onDelete }: { receipt: Receipt; readOnly: boolean; onOpen: () => void; onDelete: () => void }) {
  return (
    <li className="sales-row">
      <span className="sales-row-name">{receipt.vendor || t("invoices.drafts.noRecipient")}</span>
      <span>{formatDate(receipt.invoiceDate)}</span>
      <span className="chip">{t("invoices.drafts.chip")}</span>
      <span className="sales-row-amount">{formatMoney(receipt.grossAmount, receipt.currency)}</span>
      <Button onClick={onOpen}>{t("invoices.drafts.continue")}</Button>
      {readOnly ? null : <Button onClick={onDelete}>{t("invoices.drafts.delete")}</Button>}
    </li>
  );
}

/** The state shown for an issued invoice: its first task, else its payment status. */
export function invoiceState(item: ReceiptListItem, today: string): { text: string; tone: string; detail: string } {
  const task = item.tasks[0];
  const paymentLabel = labelTranslator("paymentStatus");
  let detail = "";
  if (item.paymentStatus === "Teilbezahlt" && item.remainingAmountCents != null) {
    detail = t("invoices.list.remaining", { amount: formatMoneyCents(item.remainingAmountCents, item.currency) });
  }
  const sentAt = (item as { sentAt?: string | null }).sentAt;
  if (item.paymentStatus === "Offen" && sentAt && task?.kind !== "unsent") detail = t("invoices.list.sentOn", { date: formatDate(sentAt.slice(0, 10)) });
  if (task) return { ...taskChip(task, item, today), detail };
  if (item.paymentStatus === "Bezahlt" && item.paymentDate) {
    return { text: paymentLabel("Bezahlt"), tone: "done", detail: t("receipts.list.paidOn", { date: formatDate(item.paymentDate) }) };
  }
  const tone = item.paymentStatus === "Storniert" || item.paymentStatus === "Bezahlt" ? "done" : "open";
  return { text: paymentLabel(String(item.paymentStatus ?? "")), tone, detail };
}

interface IssuedRowProps {
  item: ReceiptListItem;
  today: string;
  readOnly: boolean;
  hideAmounts: boolean;
  notify: (message: string, options: NotifyOptions) => void;
  onOpen: () => void;
  onTrash: () => void;
}

export function IssuedRow({ item, today, readOnly, hideAmounts, notify, onOpen, onTrash }: IssuedRowProps) {
  const shell = useShell();
  const task = item.tasks[0];
  const state = invoiceState(item, today);
  const customer = item.vendor || t("invoices.drafts.noRecipient");
  let step: { label: string; run: () => void } | null = null;
  if (task) {
    const kind = TASKS[task.kind] ?? TASKS.review!;
    const run = PAYMENT_TASKS.has(task.kind) ? () => openPayments(item.id)
      : task.kind === "instalment" ? () => openPayments(item.id, { rateForm: true }) : onOpen;
    step = { label: t(kind.action, { letter: "" }), run };
  } else if (item.paymentStatus === "Offen") {
    step = { label: t("receipts.inbox.enterPayment"), run: () => openPayments(item.id) };
  }
  const actions: RowAction[] = [{ label: t("invoices.list.open"), onSelect: onOpen }];
  if (step && !readOnly) actions.push({ label: step.label, onSelect: step.run });
  if (!readOnly && item.tasks.some((each) => each.kind === "unsent")) actions.push({ label: t("receipts.inbox.markSent"), onSelect: () => void markSent(shell, item.id) });
  actions.push({ label: t(readOnly ? "invoices.list.viewPayments" : "invoices.list.editPayments"), onSelect: () => openPayments(item.id) });
  if (item.originalPath && !readOnly) actions.push({ label: t("invoices.send"), onSelect: () => openMailReview(item.id) });
  if (item.originalPath) actions.push({ label: t("receipts.editor.openOriginal"), shortcut: "listPreview", onSelect: () => void openOriginal(item.id, notify) });
  if (item.trashable && !readOnly) actions.push({ label: t("invoices.moveToTrash"), danger: true, shortcut: "listDelete", onSelect: onTrash });
  const amount = formatMoney(item.grossAmount, item.currency);
  const label = [t("invoices.list.openLabel", { customer }), item.invoiceNumber, formatDate(item.invoiceDate), formatDate(item.dueDate ?? null),
    state.text, hideAmounts ? "" : amount].filter(Boolean).join(", ");
  return (
    <ListRow actions={actions} label={label} className="sales-row sales-issued-row">
      <button type="button" className="sales-row-name" onClick={onOpen}>{customer}<small>{item.invoiceNumber}</small></button>
      <span>{formatDate(item.invoiceDate)}</span>
      <span>{t("invoices.list.due", { date: formatDate(item.dueDate ?? null) })}</span>
      <span className="sales-row-state">
        <span className={`chip chip-${state.tone}`}>{state.text}</span>
        {state.detail ? <small>{state.detail}</small> : null}
      </span>
      <span className="sales-row-amount">{hideAmounts ? "••••" : amount}</span>
      {step && !readOnly ? <Button onClick={step.run}>{step.label}</Button> : <span />}
    </ListRow>
  );
}

export interface NumberConflict {
  number: string;
  receiptIds: string[];
}

/** Issued invoices that share a number, each with a button that opens it. */
export function NumberConflicts({ conflicts, receipts, onOpen }: { conflicts: NumberConflict[]; receipts: Receipt[]; onOpen: (id: string) => void }) {
  if (conflicts.length === 0) return null;
  return (
    <section className="callout callout-attention" aria-labelledby="sales-number-conflicts">
      <h2 id="sales-number-conflicts">{t("invoices.numberConflicts.title")}</h2>
      <p>{t("invoices.numberConflicts.text")}</p>
      {conflicts.map((conflict) => (
        <div key={conflict.number}>
          <h3>{conflict.number}</h3>
          {conflict.receiptIds.map((id, index) => {
            const receipt = receipts.find((candidate) => candidate.id === id);
            return (
              <Button key={id} onClick={() => onOpen(id)}>
                {t("invoices.numberConflicts.receipt", {
                  number: index + 1, partner: receipt?.vendor || t("invoices.numberConflicts.noPartner"), date: formatDate(receipt?.invoiceDate ?? null),
                })}
              </Button>
            );
          })}
        </div>
      ))}
    </section>
  );
}
