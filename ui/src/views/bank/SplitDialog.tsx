// Splitting a bank line over several receipts, bookings without receipt,
// a private part and a transfer; it can be confirmed only when the parts add
// up to the line exactly.

import { useMemo, useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Button, Field, Select, TextInput } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { categoryChoices, categoryName } from "../../lists/categories";
import { t } from "../../i18n";
import { lineName } from "./LineRow";
import type { BankAccount, BankLine, ConfirmPart, OpenReceipt } from "./model";
import { nextPart, splitStatus, type SplitKind, type SplitPart } from "./split";

const KIND_KEYS: Record<SplitKind, string> = { receipt: "bank.receipt", booking: "bank.splitTypeBooking", private: "bank.statePrivate", transfer: "bank.transfer" };

export function SplitDialog({ line, receipts, accounts, needsReceipt, busy, money, toParts, onConfirm, onClose }: {
  line: BankLine;
  receipts: OpenReceipt[];
  accounts: BankAccount[];
  needsReceipt: string[];
  busy: boolean;
  money: (cents: number) => string;
  toParts: (parts: SplitPart[]) => ConfirmPart[];
  onConfirm: (parts: ConfirmPart[]) => void;
  onClose: () => void;
}) {
  const offered = useMemo(() => receipts.filter((receipt) => !receipt.instalment), [receipts]);
  const [parts, setParts] = useState<SplitPart[]>(() => [nextPart([], line, offered)]);
  const status = splitStatus(parts, line, offered, money);
  const others = accounts.filter((account) => account.id !== line.accountId && !account.closed);
  const change = (index: number, patch: Partial<SplitPart>) => setParts((current) => current.map((part, i) => (i === index ? { ...part, ...patch } : part)));
  // A booking counts against the line: money in pays an expense, money out is an income.
  const categories = useMemo(() => categoryChoices(line.amountCents < 0 ? "income" : "expense").filter((category) => !needsReceipt.includes(category)),
    [line.amountCents, needsReceipt]);
  return (
    <DialogFrame portal busy={busy} className="bank-split" title={t("bank.splitTitle", { name: lineName(line) })} subtitle={money(Math.abs(line.amountCents))} onClose={onClose}
                 footer={(
                   <>
                     <Button onClick={onClose} disabled={busy}>{t("common.confirm.cancel")}</Button>
                     <Button variant="primary" disabled={busy || !status.ok} onClick={() => onConfirm(toParts(parts))}>{t("bank.splitConfirm")}</Button>
                   </>
                 )}>
      <ol className="bank-split-parts">
        {parts.map((part, index) => (
          <li key={index} className="bank-split-part">
            <Field label={t("bank.splitType")}>{(id) => (
              <Select id={id} value={part.kind} onChange={(event) => change(index, { kind: event.target.value as SplitKind, ...(event.target.value === "booking" && !part.category ? { category: categories[0] } : {}) })}>
                {(Object.keys(KIND_KEYS) as SplitKind[]).map((kind) => <option key={kind} value={kind}>{t(KIND_KEYS[kind])}</option>)}
              </Select>
            )}</Field>
            <Field label={t("bank.splitAmount")}>{(id) => (
              <NumberField id={id} value={part.cents === null ? null : part.cents / 100} min={0} minimumFractionDigits={2} maximumFractionDigits={2}
                           onValueChange={(value) => change(index, { cents: Math.round(value * 100) })} onClear={() => change(index, { cents: null })} />
            )}</Field>
            {part.kind === "receipt" ? (
              <>
                <Field label={t("bank.receipt")}>{(id) => (
                  <Select id={id} value={part.receiptId ?? ""} onChange={(event) => {
                    const receipt = offered.find((r) => r.receiptId === event.target.value);
                    change(index, { receiptId: event.target.value || undefined, ...(part.cents === null && receipt ? { cents: receipt.remainingCents + receipt.chargesCents } : {}) });
                  }}>
                    <option value="">{t("bank.splitChooseReceipt")}</option>
                    {offered.map((receipt) => (
                      <option key={receipt.receiptId} value={receipt.receiptId}>
                        {[receipt.vendor, receipt.invoiceNumber].filter(Boolean).join(" · ")} ({t("bank.open", { amount: money(receipt.remainingCents) })})
                      </option>
                    ))}
                  </Select>
                )}</Field>
                <Field label={t("bank.splitDate")}>{(id) => (
                  <TextInput id={id} type="date" max={line.date} value={part.date ?? line.date} onChange={(event) => change(index, { date: event.target.value })} />
                )}</Field>
              </>
            ) : null}
            {part.kind === "booking" ? (
              <>
                <Field label={`${t("bank.bookName")} *`}>{(id) => (
                  <TextInput id={id} maxLength={200} value={part.name ?? ""} onChange={(event) => change(index, { name: event.target.value })} />
                )}</Field>
                <Field label={t("bank.bookCategory")}>{(id) => (
                  <Select id={id} value={part.category ?? categories[0] ?? ""} onChange={(event) => change(index, { category: event.target.value })}>
                    {categories.map((category) => <option key={category} value={category}>{categoryName(category)}</option>)}
                  </Select>
                )}</Field>
              </>
            ) : null}
            {part.kind === "transfer" ? (
              <Field label={t("bank.transferAccount")}>{(id) => (
                <Select id={id} value={part.accountId ?? ""} onChange={(event) => change(index, { accountId: event.target.value || null })}>
                  {others.map((account) => <option key={account.id} value={account.id}>{account.name}</option>)}
                  <option value="">{t("bank.transferOutside")}</option>
                </Select>
              )}</Field>
            ) : null}
            {parts.length > 1 ? (
              <Button onClick={() => setParts((current) => current.filter((_, i) => i !== index))} aria-label={t("bank.splitRemove", { number: index + 1 })}>×</Button>
            ) : null}
          </li>
        ))}
      </ol>
      <Button onClick={() => setParts((current) => {
        const next = nextPart(current, line, offered);
        return [...current, next.kind === "booking" ? { ...next, category: categories[0] } : next];
      })}>{t("bank.splitAdd")}</Button>
      <p className={status.ok ? "bank-safe" : "bank-check"} role="status">{status.text}</p>
    </DialogFrame>
  );
}
