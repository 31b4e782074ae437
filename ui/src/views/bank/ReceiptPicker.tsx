// Assigning a bank line to an open receipt of its account and direction.

import { useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Button, SearchBox } from "../../components/Forms";
import { formatDate } from "../../format/display";
import { t } from "../../i18n";
import { lineName } from "./LineRow";
import { pickerCandidates, receiptKey, type BankLine, type OpenReceipt } from "./model";

export function ReceiptPicker({ line, receipts, busy, money, onPick, onAlternative, onClose }: {
  line: BankLine;
  receipts: OpenReceipt[];
  busy: boolean;
  money: (cents: number) => string;
  onPick: (receipt: OpenReceipt) => void;
  onAlternative: (action: "import" | "bookWithout" | "markPrivate") => void;
  onClose: () => void;
}) {
  const [search, setSearch] = useState("");
  const [chosen, setChosen] = useState<string | null>(null);
  const candidates = pickerCandidates(line, receipts, search);
  const picked = candidates.find((receipt) => receiptKey(receipt.receiptId, receipt.instalment?.number) === chosen) ?? null;
  return (
    <DialogFrame portal busy={busy} title={t("bank.pickTitle", { name: lineName(line) })} subtitle={money(Math.abs(line.amountCents))} onClose={onClose}
                 footer={(
                   <>
                     <Button onClick={onClose} disabled={busy}>{t("common.confirm.cancel")}</Button>
                     <Button variant="primary" disabled={busy || !picked} onClick={() => picked && onPick(picked)}>{t("bank.pickConfirm")}</Button>
                   </>
                 )}>
      <SearchBox value={search} onChange={setSearch} label={t("bank.pickSearch")} placeholder={t("bank.pickSearch")} />
      {candidates.length === 0 ? (
        <div className="bank-pick-none">
          <p>{t("bank.pickNone")}</p>
          <div className="bank-pick-alternatives">
            <Button onClick={() => onAlternative("import")}>{t("bank.pickImport")}</Button>
            <Button onClick={() => onAlternative("bookWithout")}>{t("bank.bookWithout")}</Button>
            <Button onClick={() => onAlternative("markPrivate")}>{t("bank.markPrivate")}</Button>
          </div>
        </div>
      ) : (
        <ul className="bank-pick-list" role="radiogroup" aria-label={t("bank.pickTitle", { name: lineName(line) })}>
          {candidates.map((receipt) => {
            const key = receiptKey(receipt.receiptId, receipt.instalment?.number);
            const label = [receipt.instalment ? `${t("due.instalment")} ${receipt.instalment.number}/${receipt.instalment.count}` : "",
              receipt.instalment?.lender ?? "", receipt.vendor, receipt.invoiceNumber].filter(Boolean).join(" · ");
            return (
              <li key={key}>
                <label className="choice">
                  <input type="radio" className="native-control" name="bank-pick" checked={chosen === key} onChange={() => setChosen(key)} />
                  <span>{label}</span>
                  <small>{formatDate(receipt.dueDate ?? receipt.invoiceDate)} · {t("bank.open", { amount: money(receipt.remainingCents) })}</small>
                </label>
              </li>
            );
          })}
        </ul>
      )}
    </DialogFrame>
  );
}
