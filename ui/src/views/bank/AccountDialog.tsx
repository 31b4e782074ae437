// Adding or changing a bank account: name, IBAN, booking account, start
// date, a stated balance and, for existing accounts, closing or removing it.

import { useState } from "react";
import { ConfirmDialog, DialogFrame } from "../../components/Dialog";
import { Button, Field, Select, TextInput } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { t } from "../../i18n";
import type { BankAccount } from "./model";

export interface AccountDraft {
  id?: string;
  name: string;
  iban?: string;
  bookingAccount?: string;
  startDate: string;
  statedBalance?: { date: string; cents: number };
  closed: boolean;
}

/** The default name of an account opened for a file's IBAN. */
export const defaultAccountName = (iban: string | null | undefined) =>
  iban ? t("bank.accountDefaultName", { last: iban.replace(/\s+/g, "").slice(-4) }) : "";

/** The start of the current fiscal year, else 1 January. */
export function defaultStartDate(today: string, fiscalYearStart?: string | null): string {
  const year = today.slice(0, 4);
  const start = fiscalYearStart && /^\d{2}-\d{2}$/.test(fiscalYearStart) ? `${year}-${fiscalYearStart}` : `${year}-01-01`;
  return start <= today ? start : `${Number(year) - 1}-${start.slice(5)}`;
}

export function draftOf(account: BankAccount): AccountDraft {
  return {
    id: account.id, name: account.name, iban: account.iban, bookingAccount: account.bookingAccount, startDate: account.startDate,
    statedBalance: account.statedBalance, closed: account.closed ?? false,
  };
}

export function AccountDialog({ initial, title, summary, confirmLabel, bookingAccounts, connected, busy, onSave, onRemove, onDisconnect, onClose }: {
  initial: AccountDraft;
  title: string;
  /** What the statement file that opened the form brings. */
  summary?: string;
  confirmLabel: string;
  /** The profile's bank account and the additional ones; the choice is shown with more than one. */
  bookingAccounts: { value: string; label: string }[];
  connected: boolean;
  busy: boolean;
  onSave: (draft: AccountDraft) => void;
  onRemove?: () => void;
  onDisconnect?: () => void;
  onClose: () => void;
}) {
  const [draft, setDraft] = useState(initial);
  const [balanceDate, setBalanceDate] = useState(initial.statedBalance?.date ?? "");
  const [balance, setBalance] = useState<number | null>(initial.statedBalance ? initial.statedBalance.cents / 100 : null);
  const [asking, setAsking] = useState<"remove" | "disconnect" | null>(null);
  const existing = Boolean(initial.id);
  const balanceComplete = (balanceDate === "") === (balance === null);
  const valid = draft.name.trim() !== "" && draft.name.length <= 100 && /^\d{4}-\d{2}-\d{2}$/.test(draft.startDate) && balanceComplete;
  const save = () => {
    if (!valid) return;
    const { statedBalance: _old, ...rest } = draft;
    onSave({ ...rest, name: draft.name.trim(), ...(balance !== null && balanceDate ? { statedBalance: { date: balanceDate, cents: Math.round(balance * 100) } } : {}) });
  };
  return (
    <>
      <DialogFrame portal busy={busy} covered={asking !== null} title={title} onClose={onClose}
                   form={{ onSubmit: (event) => { event.preventDefault(); save(); } }}
                   footer={(
                     <>
                       {existing && onRemove ? <Button className="danger-button" onClick={() => setAsking("remove")} disabled={busy}>{t("bank.remove")}</Button> : null}
                       {connected && onDisconnect ? <Button onClick={() => setAsking("disconnect")} disabled={busy}>{t("bank.disconnect")}</Button> : null}
                       <Button onClick={onClose} disabled={busy}>{t("common.confirm.cancel")}</Button>
                       <Button type="submit" variant="primary" disabled={busy || !valid}>{confirmLabel}</Button>
                     </>
                   )}>
        {summary ? <p>{summary}</p> : null}
        <Field label={`${t("bank.accountName")} *`}>{(id) => (
          <TextInput id={id} required maxLength={100} value={draft.name} onChange={(event) => setDraft({ ...draft, name: event.target.value })} />
        )}</Field>
        <Field label={t("bank.accountIban")}>{(id) => (
          <TextInput id={id} value={draft.iban ?? ""} readOnly={Boolean(initial.iban)} autoComplete="off"
                     onChange={(event) => setDraft({ ...draft, iban: event.target.value.replace(/\s+/g, "").toUpperCase() || undefined })} />
        )}</Field>
        {bookingAccounts.length > 1 ? (
          <Field label={t("bank.bookingAccount")}>{(id) => (
            <Select id={id} value={draft.bookingAccount ?? ""} onChange={(event) => setDraft({ ...draft, bookingAccount: event.target.value || undefined })}>
              {bookingAccounts.map((entry) => <option key={entry.value} value={entry.value}>{entry.label}</option>)}
            </Select>
          )}</Field>
        ) : null}
        <Field label={`${t("bank.startDate")} *`}>{(id) => (
          <TextInput id={id} type="date" required value={draft.startDate} onChange={(event) => setDraft({ ...draft, startDate: event.target.value })} />
        )}</Field>
        <div className="bank-balance-fields">
          <Field label={t("bank.statedBalanceDate")}>{(id) => (
            <TextInput id={id} type="date" value={balanceDate} required={balance !== null} onChange={(event) => setBalanceDate(event.target.value)} />
          )}</Field>
          <Field label={t("bank.statedBalance")}>{(id) => (
            <NumberField id={id} value={balance} min={-1e9} max={1e9} required={balanceDate !== ""} onValueChange={setBalance} onClear={() => setBalance(null)} />
          )}</Field>
        </div>
        {existing ? (
          <label className="choice">
            <input type="checkbox" className="native-control" checked={draft.closed} onChange={(event) => setDraft({ ...draft, closed: event.target.checked })} />
            <span>{t("bank.accountClosedFlag")}</span>
          </label>
        ) : null}
      </DialogFrame>
      {asking === "remove" ? (
        <ConfirmDialog title={t("bank.removeTitle", { name: initial.name })} description={t("bank.removeText")} confirmLabel={t("bank.remove")} destructive busy={busy}
                       onConfirm={() => { setAsking(null); onRemove?.(); }} onCancel={() => setAsking(null)} />
      ) : null}
      {asking === "disconnect" ? (
        <ConfirmDialog title={t("bank.disconnectTitle", { name: initial.name })} description={t("bank.disconnectText")} confirmLabel={t("bank.disconnect")} busy={busy}
                       onConfirm={() => { setAsking(null); onDisconnect?.(); }} onCancel={() => setAsking(null)} />
      ) : null}
    </>
  );
}
