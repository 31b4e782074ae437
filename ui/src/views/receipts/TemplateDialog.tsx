// "Daten aus früherem Beleg": earlier receipts of the same kind to take the
// partner, category and taxes from.

import { useEffect, useState } from "react";
import { invoke } from "../../client/invoke";
import { DialogFrame } from "../../components/Dialog";
import { Button, SearchBox } from "../../components/Forms";
import { formatDate, formatMoney } from "../../format/display";
import { categoryName } from "../../lists/categories";
import { t } from "../../i18n";
import type { Receipt } from "./model";
import { templateChoices } from "./template";

const SEARCH_DELAY_MS = 200;

export function TemplateDialog({ receipt, onUse, onClose }: { receipt: Receipt; onUse: (template: Receipt) => void; onClose: () => void }) {
  const [search, setSearch] = useState("");
  const [found, setFound] = useState<Receipt[] | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let current = true;
    const timer = window.setTimeout(() => {
      invoke("receipt_page", { request: { kind: receipt.kind, withoutDocuments: true, search, page: 0, pageSize: 50 } }).then((page) => {
        if (!current) return;
        setFailed(false);
        setFound(templateChoices(((page as { items?: Receipt[] }).items ?? []), receipt));
      }, () => current && setFailed(true));
    }, SEARCH_DELAY_MS);
    return () => {
      current = false;
      window.clearTimeout(timer);
    };
  }, [search, receipt.kind, receipt.id]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <DialogFrame portal title={t("receipts.template.title")} onClose={onClose} closeLabel={t("receipts.close")}
                 footer={<Button onClick={onClose}>{t("receipts.cancel")}</Button>}>
      <p className="field-hint">{t("receipts.template.hint")}</p>
      <SearchBox value={search} onChange={setSearch} label={t("receipts.template.search")} />
      {failed ? <p role="alert">{t("receipts.template.failed")}</p> : found === null ? <p role="status">{t("receipts.template.loading")}</p>
        : found.length === 0 ? <p>{t("receipts.template.none")}</p> : (
          <ul className="choice-cards">
            {found.map((candidate) => (
              <li key={candidate.id}>
                <strong>{candidate.vendor}{candidate.purpose ? ` · ${candidate.purpose}` : ""}</strong>
                <span className="field-hint">
                  {[formatDate(candidate.invoiceDate), categoryName(candidate.category), formatMoney(candidate.grossAmount, candidate.currency)].join(" · ")}
                </span>
                <Button onClick={() => onUse(candidate)}>{t("receipts.template.use")}</Button>
              </li>
            ))}
          </ul>
        )}
    </DialogFrame>
  );
}
