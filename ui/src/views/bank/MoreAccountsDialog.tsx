// After connecting: the further accounts the same login reaches, all chosen
// at first, to be added and connected with that login.

import { useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Button } from "../../components/Forms";
import { t } from "../../i18n";
import { groupedIban } from "./connections";

export function MoreAccountsDialog({ ibans, busy, onAdd, onClose }: {
  ibans: string[];
  busy: boolean;
  onAdd: (ibans: string[]) => void;
  onClose: () => void;
}) {
  const [chosen, setChosen] = useState(() => new Set(ibans));
  const toggle = (iban: string, on: boolean) => {
    const next = new Set(chosen);
    if (on) next.add(iban);
    else next.delete(iban);
    setChosen(next);
  };
  return (
    <DialogFrame portal busy={busy} title={t("bank.moreTitle")} onClose={onClose}
                 footer={(
                   <>
                     <Button onClick={onClose} disabled={busy}>{t("bank.moreSkip")}</Button>
                     <Button variant="primary" disabled={busy || chosen.size === 0}
                             onClick={() => onAdd(ibans.filter((iban) => chosen.has(iban)))}>{t("bank.moreAdd", { count: chosen.size })}</Button>
                   </>
                 )}>
      <p>{t("bank.moreText")}</p>
      <ul className="bank-more">
        {ibans.map((iban) => (
          <li key={iban}>
            <label className="choice">
              <input type="checkbox" className="native-control" checked={chosen.has(iban)} onChange={(event) => toggle(iban, event.target.checked)} />
              <span className="bank-iban">{groupedIban(iban)}</span>
            </label>
          </li>
        ))}
      </ul>
    </DialogFrame>
  );
}
