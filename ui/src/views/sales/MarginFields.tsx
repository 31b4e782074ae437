// A line sold under the margin scheme for used goods: the purchase it
// resells, its purchase price and, where the line is not the whole sale,
// the sale price of the item; beneath, the margin and the VAT it contains.

import { useEffect, useState } from "react";
import { Field, Select } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { invoke } from "../../client/invoke";
import { formatDate, formatMoney, formatMoneyCents } from "../../format/display";
import { t } from "../../i18n";
import type { DocumentLine, InvoiceData } from "../../documents/model";
import { centRound, lineAmount, lineMargin } from "../../documents/totals";

export interface MarginPurchase {
  receiptId: string;
  vendor: string;
  purpose?: string | null;
  invoiceNumber: string;
  invoiceDate: string;
  grossCents: number;
  soldCents: number;
}

type Margin = NonNullable<DocumentLine["margin"]> & { purchaseReceiptId?: string };

export const MARGIN_CHOICE = "margin";

/** Whether the line's sale price is asked apart from the line amount. */
const asksSalePrice = (document: InvoiceData) => document.documentType === "credit-note" || document.advanceInvoice === true;

/** The margin a line gets when "§ 25a" is chosen for it. */
export function newMargin(document: InvoiceData, line: DocumentLine): Margin {
  return asksSalePrice(document) ? { purchasePrice: 0, salePrice: lineAmount(line) } : { purchasePrice: 0 };
}

/** Every margin line of a credit note or advance invoice without a sale price gets the line amount. */
export function withSalePrices(document: InvoiceData): InvoiceData {
  if (!asksSalePrice(document)) return document;
  return {
    ...document,
    lines: document.lines.map((line) => (line.margin && !Number.isFinite(line.margin.salePrice) ? { ...line, margin: { ...line.margin, salePrice: lineAmount(line) } } : line)),
  };
}

/** The open margin purchases, loaded once while `enabled`; a failure gives none. */
export function useMarginPurchases(excluding: string | null, enabled: boolean): MarginPurchase[] | null {
  const [purchases, setPurchases] = useState<MarginPurchase[] | null>(null);
  useEffect(() => {
    if (!enabled || purchases !== null) return;
    let current = true;
    invoke("margin_purchases", { excluding }).then(
      (list) => current && setPurchases(list as unknown as MarginPurchase[]),
      () => current && setPurchases([]));
    return () => {
      current = false;
    };
  }, [enabled]); // eslint-disable-line react-hooks/exhaustive-deps
  return purchases;
}

const openCents = (purchase: MarginPurchase) => purchase.grossCents - purchase.soldCents;

export function MarginFields({ document, line, purchases, disabled, onLine }: {
  document: InvoiceData; line: DocumentLine; purchases: MarginPurchase[] | null; disabled: boolean; onLine: (line: DocumentLine) => void;
}) {
  const margin = line.margin as Margin;
  const setMargin = (patch: Partial<Margin>) => onLine({ ...line, margin: { ...margin, ...patch } });
  const linked = margin.purchaseReceiptId;
  const listed = purchases ?? [];
  const missing = linked && !listed.some((purchase) => purchase.receiptId === linked);
  const value = lineMargin(document, line);
  let note: string;
  if (!(margin.purchasePrice > 0) && !linked) note = t("invoices.lines.marginNoPurchasePrice");
  else if (value > 0) {
    const values = { margin: formatMoney(value, "EUR"), vat: formatMoney(centRound((value * 19) / 119), "EUR") };
    note = t(document.documentType === "credit-note" ? "invoices.lines.marginCredited" : "invoices.lines.marginTaxed", values);
  } else note = t("invoices.lines.marginNone");
  return (
    <div className="sales-margin">
      <div className="sales-grid">
        <Field label={t("invoices.lines.purchase")}>{(id) => (
          <Select id={id} value={linked ?? ""} disabled={disabled} onChange={(event) => {
            const purchase = listed.find((candidate) => candidate.receiptId === event.target.value);
            if (purchase) setMargin({ purchaseReceiptId: purchase.receiptId, purchasePrice: openCents(purchase) / 100 });
            else {
              const { purchaseReceiptId: _removed, ...rest } = margin;
              onLine({ ...line, margin: rest });
            }
          }}>
            <option value="">{t("invoices.lines.noPurchase")}</option>
            {missing ? <option value={linked}>{t(purchases === null ? "invoices.lines.assignedPurchase" : "invoices.lines.assignedPurchaseGone")}</option> : null}
            {listed.map((purchase) => (
              <option key={purchase.receiptId} value={purchase.receiptId}>
                {[purchase.vendor, purchase.purpose, purchase.invoiceNumber, formatDate(purchase.invoiceDate), formatMoneyCents(openCents(purchase), "EUR")].filter(Boolean).join(" · ")}
              </option>
            ))}
          </Select>
        )}</Field>
        <Field label={t("invoices.lines.purchasePrice")}>{(id) => (
          <NumberField id={id} value={margin.purchasePrice} min={0} minimumFractionDigits={2} maximumFractionDigits={2} disabled={disabled}
                       onValueChange={(purchasePrice) => setMargin({ purchasePrice })} />
        )}</Field>
        {asksSalePrice(document) ? (
          <Field label={t("invoices.lines.salePrice")}>{(id) => (
            <NumberField id={id} value={margin.salePrice ?? null} min={0} minimumFractionDigits={2} maximumFractionDigits={2} disabled={disabled}
                         onValueChange={(salePrice) => setMargin({ salePrice })} />
          )}</Field>
        ) : null}
      </div>
      <p className="field-hint">{note}</p>
    </div>
  );
}
