// The inbox's hint that an accounting package is due for the advisor.

import { useEffect, useState, type ReactNode } from "react";
import { Button } from "../../components/Forms";
import { ListRow } from "../../components/Lists";
import { invoke } from "../../client/invoke";
import { t } from "../../i18n";
import { shellActionHandler, useReadOnly, useShell } from "../../shell/context";

export function usePackageHintRows(enabled: boolean): ReactNode[] {
  const shell = useShell();
  const readOnly = useReadOnly();
  const [due, setDue] = useState<{ period: string; periodLabel: string } | null>(null);
  useEffect(() => {
    if (!enabled) {
      setDue(null);
      return;
    }
    let current = true;
    invoke("accounting_package_due", {}).then((answer) => current && setDue(answer ?? null), () => current && setDue(null));
    return () => {
      current = false;
    };
  }, [enabled, shell.dataVersion, shell.today]);
  if (!due || readOnly) return [];
  const title = t("due.package.title", { period: due.periodLabel });
  return [(
    <ListRow key="package" actions={[]} label={title} className="receipt-row inbox-hint-row">
      <span className="receipt-row-main">
        <span className="receipt-row-title">{title}</span>
        <span className="receipt-row-detail">{t("due.package.subtitle")}</span>
      </span>
      <span className="inbox-hint-actions">
        <Button onClick={() => shellActionHandler("accounting-package")?.()}>{t("due.package.review")}</Button>
      </span>
    </ListRow>
  )];
}
