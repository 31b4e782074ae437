// The disposal of an asset in the receipt editor: the date it left the
// business and the income receipt that sold it, if any.

import { useEffect, useState } from "react";
import { errorText, invoke } from "../../client/invoke";
import { Field, Select, TextInput } from "../../components/Forms";
import { formatDate, formatMoney } from "../../format/display";
import { t } from "../../i18n";
import type { Receipt } from "./model";

export interface Disposal {
  date: string;
  saleReceiptId?: string | null;
}

const SALE_CATEGORY = "Anlagenverkauf";
const SALES_PAGE_SIZE = 200;

/** The income receipts of sold assets from a year on. */
function useSales(year: string): { sales: Receipt[]; failed: string | null } {
  const [found, setFound] = useState<{ year: string; sales: Receipt[]; failed: string | null } | null>(null);
  useEffect(() => {
    if (!/^\d{4}$/.test(year)) return;
    let current = true;
    invoke("receipt_page", { request: { kind: "income", category: SALE_CATEGORY, yearFrom: year, search: "", page: 0, pageSize: SALES_PAGE_SIZE } }).then(
      (page) => current && setFound({ year, sales: ((page as { items?: Receipt[] }).items ?? []), failed: null }),
      (failure) => current && setFound({ year, sales: [], failed: errorText(failure) }));
    return () => {
      current = false;
    };
  }, [year]);
  return found && found.year === year ? found : { sales: [], failed: null };
}

export function DisposalFields({ disposal, onChange }: { disposal: Disposal; onChange: (disposal: Disposal | undefined) => void }) {
  const { sales, failed } = useSales(disposal.date.slice(0, 4));
  const chosen = disposal.saleReceiptId ?? "";
  return (
    <>
      <Field label={t("receipts.asset.disposalDate")}>
        {(id) => <TextInput id={id} type="date" value={disposal.date}
                            onChange={(event) => onChange(event.target.value ? { ...disposal, date: event.target.value } : undefined)} />}
      </Field>
      <Field label={t("receipts.asset.saleReceipt")}>
        {(id) => (
          <Select id={id} value={chosen} onChange={(event) => onChange({ ...disposal, saleReceiptId: event.target.value || null })}>
            <option value="">{t("receipts.asset.noSale")}</option>
            {chosen && !sales.some((sale) => sale.id === chosen) ? <option value={chosen}>{t("receipts.asset.chosenSale")}</option> : null}
            {sales.map((sale) => (
              <option key={sale.id} value={sale.id}>
                {[sale.vendor, formatDate(sale.invoiceDate), formatMoney(sale.grossAmount, sale.currency)].filter(Boolean).join(" · ")}
              </option>
            ))}
          </Select>
        )}
      </Field>
      {failed ? <p role="alert">{t("receipts.asset.salesFailed", { error: failed })}</p> : null}
    </>
  );
}
