// Deciding a bank line as a transfer between own accounts: the other
// account, or one that is not kept here.

import { useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Button, ChoiceGroup } from "../../components/Forms";
import { t } from "../../i18n";
import { lineName } from "./LineRow";
import { shortIban, type BankAccount, type BankLine } from "./model";

export function TransferDialog({ line, accounts, busy, onTransfer, onClose }: {
  line: BankLine;
  accounts: BankAccount[];
  busy: boolean;
  onTransfer: (accountId: string | null) => void;
  onClose: () => void;
}) {
  const others = accounts.filter((account) => account.id !== line.accountId && !account.closed);
  const [chosen, setChosen] = useState<string>(others[0]?.id ?? "outside");
  return (
    <DialogFrame portal busy={busy} title={t("bank.transferTitle", { name: lineName(line) })} onClose={onClose}
                 footer={(
                   <>
                     <Button onClick={onClose} disabled={busy}>{t("common.confirm.cancel")}</Button>
                     <Button variant="primary" disabled={busy} onClick={() => onTransfer(chosen === "outside" ? null : chosen)}>{t("bank.transferConfirm")}</Button>
                   </>
                 )}>
      <div className="bank-choices">
        <ChoiceGroup label={t("bank.transferAccount")} variant="list" value={chosen} onChange={setChosen}
                     choices={[...others.map((account) => ({ value: account.id, label: account.name, hint: shortIban(account.iban) })),
                       { value: "outside", label: t("bank.transferOutside") }]} />
      </div>
      <p className="bank-hint">{t("bank.transferHint")}</p>
    </DialogFrame>
  );
}
