// One bank line in the list: who and what, the signed amount, what the
// backend proposes or what was decided, the main action and the menu of
// the other decisions.

import { useState } from "react";
import { Button } from "../../components/Forms";
import { ListRow, type RowAction } from "../../components/Lists";
import { formatDate, formatMoneyCents } from "../../format/display";
import { t } from "../../i18n";
import { isOpenOrAwaiting, type BankAccount, type BankLine, type OpenReceipt, type ProposedPayment, type ReviewLine } from "./model";

export type LineAction =
  | "accept" | "link" | "acceptTransfer" | "assign" | "release" | "reopen" | "bookWithout" | "markPrivate" | "alwaysPrivate"
  | "awaitReceipt" | "ignore" | "duplicates" | "liftRule" | "chooseOther" | "split" | "transfer";

export const lineName = (line: Pick<BankLine, "counterparty" | "purpose">) =>
  line.counterparty.trim() || line.purpose.trim() || t("bank.unnamed");

/** How a proposed payment names its receipt. */
export function paymentLabel(payment: Pick<ProposedPayment, "receiptId" | "instalment">, receipts: OpenReceipt[], counterparty: string): string {
  const receipt = receipts.find((r) => r.receiptId === payment.receiptId && r.instalment?.number === payment.instalment);
  if (!receipt) return t("bank.receipt");
  if (!receipt.instalment && receipt.invoiceNumber && receipt.vendor.trim().toLowerCase() === counterparty.trim().toLowerCase()) return receipt.invoiceNumber;
  const parts = receipt.instalment
    ? [`${t("due.instalment")} ${receipt.instalment.number}/${receipt.instalment.count}`, receipt.instalment.lender, receipt.vendor, receipt.invoiceNumber]
    : [receipt.vendor, receipt.invoiceNumber];
  return parts.filter((part) => part && part.trim()).join(" · ") || t("bank.receipt");
}

const REASON_KEYS: Record<string, string> = {
  invoiceNumber: "bank.reasonInvoiceNumber", exactAmount: "bank.reasonExactAmount", name: "bank.reasonName", severalInvoices: "bank.reasonSeveralInvoices",
};

function ProposalDetail({ entry, receipts, line, money }: { entry: ReviewLine; receipts: OpenReceipt[]; line: BankLine; money: (cents: number) => string }) {
  if (entry.state.kind === "recorded") return <p className="bank-note">{t("bank.recorded")}{entry.state.label ? ` · ${entry.state.label}` : ""}</p>;
  if (entry.state.kind !== "proposed") return entry.transferAccountId ? <p className="bank-note">{t("bank.transferProposal")}</p> : null;
  const { payments, reasons, safe } = entry.state;
  const rest = payments.reduce((sum, payment) => sum + payment.remainingAfterCents, 0);
  const reasonTexts = [
    ...(reasons.includes("partialPayment") ? [t("bank.partialPayment", { rest: money(rest) })] : []),
    ...(reasons.includes("cashDiscount") ? [t("bank.cashDiscount", { rest: money(rest) })] : []),
    ...reasons.filter((reason) => REASON_KEYS[reason]).map((reason) => t(REASON_KEYS[reason]!)),
  ];
  return (
    <div className="bank-proposal">
      <ul>
        {payments.map((payment) => {
          const receipt = receipts.find((r) => r.receiptId === payment.receiptId && r.instalment?.number === payment.instalment);
          return (
            <li key={`${payment.receiptId}#${payment.instalment ?? ""}`}>
              → {paymentLabel(payment, receipts, line.counterparty)}
              {receipt ? (
                <span className="bank-open">
                  {receipt.instalment ? t("bank.withInterest", { amount: money(receipt.remainingCents) }) : t("bank.open", { amount: money(receipt.remainingCents) })}
                  {Math.abs(payment.amountCents) > receipt.remainingCents ? ` · ${t("bank.charges", { amount: money(Math.abs(payment.amountCents) - receipt.remainingCents) })}` : ""}
                </span>
              ) : null}
            </li>
          );
        })}
      </ul>
      <p className={safe ? "bank-safe" : "bank-check"}>{safe ? t("bank.safe") : t("bank.check")}{reasonTexts.length ? ` · ${reasonTexts.join(" · ")}` : ""}</p>
    </div>
  );
}

function decisionNotes(line: BankLine, accounts: BankAccount[], filter: string): string[] {
  const notes: string[] = [];
  const decision = line.decision;
  if (line.state === "open" && decision?.state === "assigned") notes.push(line.waits ? t("bank.paymentAwaited") : t("bank.paymentRemoved"));
  if (decision?.state === "awaiting" && decision.note) notes.push(decision.note);
  if (line.state !== "open" && decision?.state === "assigned") {
    const labels = decision.parts.map((part, index) => {
      if (part.kind === "payment") return line.partLabels[index] || t("bank.receipt");
      if (part.kind === "transfer") {
        const other = accounts.find((account) => account.id === part.accountId);
        return other ? t("bank.transferWith", { account: other.name }) : t("bank.transfer");
      }
      return t("bank.statePrivate");
    });
    notes.push(t("bank.assignedTo", { labels: [...new Set(labels)].join(", ") }));
  }
  if (line.ruleId) notes.push(t("bank.byRule"));
  if (filter === "all" && notes.length === 0 && line.state !== "open") notes.push(t(`bank.line${line.state.charAt(0).toUpperCase()}${line.state.slice(1)}`));
  return notes;
}

export interface LineRowProps {
  line: BankLine;
  entry: ReviewLine | undefined;
  receipts: OpenReceipt[];
  accounts: BankAccount[];
  filter: string;
  readOnly: boolean;
  busy: boolean;
  showMainAction: boolean;
  money: (cents: number) => string;
  onAction: (action: LineAction, line: BankLine, options?: { writeOffRest?: boolean }) => void;
}

export function LineRow({ line, entry, receipts, accounts, filter, readOnly, busy, showMainAction, money, onAction }: LineRowProps) {
  const [writeOff, setWriteOff] = useState(false);
  const active = isOpenOrAwaiting(line);
  const proposed = entry?.state.kind === "proposed" ? entry.state : null;
  const recorded = entry?.state.kind === "recorded";
  const discount = proposed?.reasons.includes("cashDiscount") ?? false;
  const rest = proposed ? proposed.payments.reduce((sum, payment) => sum + payment.remainingAfterCents, 0) : 0;
  const name = lineName(line);
  const act = (action: LineAction) => () => onAction(action, line);

  let main: { label: string; action: LineAction } | null = null;
  if (active && line.takesBack.length > 0) main = { label: t("bank.release"), action: "release" };
  else if (active && proposed) main = { label: t("bank.accept"), action: "accept" };
  else if (active && recorded) main = { label: t("bank.link"), action: "link" };
  else if (active && entry?.transferAccountId) main = { label: t("bank.accept"), action: "acceptTransfer" };
  else if (active) main = { label: t("bank.assign"), action: "assign" };

  const actions: RowAction[] = [];
  if (!readOnly) {
    if (active) {
      if (proposed || recorded) actions.push({ label: t("bank.chooseOther"), onSelect: act("chooseOther") });
      if (!recorded) {
        actions.push({ label: t("bank.bookWithout"), onSelect: act("bookWithout") });
        actions.push({ label: t("bank.split"), onSelect: act("split") });
      }
      actions.push({ label: t("bank.transfer"), onSelect: act("transfer") });
      actions.push({ label: t("bank.markPrivate"), onSelect: act("markPrivate") });
      if (line.state === "open" && (line.counterparty.trim() || line.counterpartyIban)) actions.push({ label: t("bank.alwaysPrivate"), onSelect: act("alwaysPrivate") });
      actions.push(line.state === "awaiting" ? { label: t("bank.reopen"), onSelect: act("reopen") } : { label: t("bank.awaitReceipt"), onSelect: act("awaitReceipt") });
      actions.push({ label: t("bank.duplicate"), onSelect: act("duplicates") });
      actions.push({ label: t("bank.ignore"), onSelect: act("ignore") });
    } else {
      actions.push(line.takesBack.length > 0 ? { label: t("bank.release"), onSelect: act("release") } : { label: t("bank.reopen"), onSelect: act("reopen") });
      if (line.ruleId) actions.push({ label: t("bank.liftRule"), onSelect: act("liftRule") });
      actions.push({ label: t("bank.duplicate"), onSelect: act("duplicates") });
    }
  }
  const notes = decisionNotes(line, accounts, filter);
  const incoming = line.amountCents > 0;
  return (
    <ListRow actions={actions.map((action) => ({ ...action, disabled: busy }))} label={t("bank.lineActions", { name })}
             className={`bank-line ${incoming ? "bank-in" : "bank-out"}`}>
      <span className="bank-direction" aria-label={incoming ? t("bank.incoming") : t("bank.outgoing")}>{incoming ? "↓" : "↑"}</span>
      <div className="bank-line-main">
        <strong className="bank-line-name">{name}</strong>
        <span className="bank-line-meta">
          {formatDate(line.date)}
          {line.counterparty.trim() && line.purpose.trim() ? ` · ${line.purpose}` : ""}
          {line.duplicates > 0 ? ` · ${t("bank.deliveredTimes", { count: line.duplicates + 1 })}` : ""}
        </span>
        {active && entry ? <ProposalDetail entry={entry} receipts={receipts} line={line} money={money} /> : null}
        {notes.map((note) => <p key={note} className="bank-note">{note}</p>)}
        {line.conflicted ? <p className="bank-note bank-conflict" role="note">{t("bank.conflict")}</p> : null}
        {active && discount && !readOnly ? (
          <label className="bank-writeoff">
            <input type="checkbox" className="native-control" checked={writeOff} onChange={(event) => setWriteOff(event.target.checked)} />
            <span>{t("bank.writeOffDiscount", { rest: money(rest) })}</span>
            <small>{t("bank.writeOffDiscountHint")}</small>
          </label>
        ) : null}
      </div>
      <span className={`bank-amount ${incoming ? "amount-in" : "amount-out"}`}>{incoming ? "+" : "−"}{money(Math.abs(line.amountCents))}</span>
      {showMainAction ? (
        <span className="bank-main-action">
          {main && !readOnly ? (
            <Button variant={main.action === "accept" || main.action === "link" || main.action === "acceptTransfer" ? "primary" : "secondary"} disabled={busy}
                    onClick={() => onAction(main.action, line, { writeOffRest: writeOff })}>{main.label}</Button>
          ) : null}
        </span>
      ) : null}
    </ListRow>
  );
}

export const moneyFormatter = (privacy: boolean) => (cents: number) => (privacy ? "••••••" : formatMoneyCents(cents));
