// The advance invoice over a share of what a quote or its confirmation
// still bills: one flat line per VAT group of the rest, after the advances
// of the same order invoiced before.

import { t } from "../../i18n";
import { documentNumber } from "../../documents/format";
import { inLanguage, type DocumentLine, type InvoiceData, type TaxGroup } from "../../documents/model";
import { centRound, documentTotals, isMarginLine, lineMargin } from "../../documents/totals";
import { IssueRefused } from "./workflow";

export interface PriorAdvance {
  taxGroups: TaxGroup[];
}

/** What of one group is still to bill after the earlier advances: margin groups against margin groups, others by rate. */
function restOf(group: TaxGroup, prior: PriorAdvance[]): number {
  const billed = prior.flatMap((advance) => advance.taxGroups)
    .filter((other) => (group.margin ? other.margin : !other.margin && other.rate === group.rate))
    .reduce((sum, other) => sum + other.net, 0);
  return Math.max(0, centRound(group.net - billed));
}

/** The advance invoice of `percent` per cent of the invoice's rest; `source` names the quote or confirmation it follows. */
export function advanceInvoiceFrom(invoice: InvoiceData, prior: PriorAdvance[], percent: number, source: { type: "quote" | "order-confirmation"; number: string }): InvoiceData {
  const english = invoice.language === "en";
  const pick = (german: string, englishText: string) => inLanguage(invoice, german, englishText);
  const sourceName = source.type === "quote" ? pick("Angebot", "quote") : pick("Auftragsbestätigung", "order confirmation");
  const description = [pick("Anzahlung", "Advance of"), `${documentNumber(invoice, percent)} %`,
    prior.length > 0 ? pick("des Restbetrags", "of the remaining amount") : "", pick("gemäß", "under"), sourceName, source.number].filter(Boolean).join(" ");
  const groups = documentTotals(invoice).taxGroups;
  const marginLines = invoice.lines.filter((line) => isMarginLine(invoice, line));
  const several = invoice.taxMode === "standard" && groups.length > 1;
  const lines: DocumentLine[] = [];
  for (const group of groups) {
    const unitPrice = centRound((restOf(group, prior) * percent) / 100);
    if (unitPrice <= 0) continue;
    let details = "";
    if (group.margin) details = pick("Anteil der differenzbesteuerten Positionen (§ 25a UStG)", "Share of the items under the margin scheme (section 25a UStG)");
    else if (several) details = `${pick("Anteil der Positionen mit", "Share of the items at")} ${documentNumber(invoice, group.rate)}${pick(" % Umsatzsteuer", " % VAT")}`;
    const line: DocumentLine = {
      id: crypto.randomUUID(), description, details, quantity: 1, unit: english ? "flat rate" : "pauschal", unitPrice,
      vatRate: group.margin ? invoice.profile.defaultVatRate : group.rate, discountPercent: 0,
    };
    if (group.margin) {
      const margins = marginLines.reduce((sum, marginLine) => sum + lineMargin(invoice, marginLine), 0);
      const linked = marginLines.length === 1 ? (marginLines[0]!.margin as { purchaseReceiptId?: string }).purchaseReceiptId : undefined;
      line.margin = { purchasePrice: centRound(group.net - margins), salePrice: group.net, ...(linked ? { purchaseReceiptId: linked } : {}) };
    }
    lines.push(line);
  }
  if (lines.length === 0) throw new IssueRefused(t("invoices.validation.advanceAmount"));
  const { tradeIns: _tradeIns, advances: _advances, ...rest } = invoice;
  return { ...rest, lines, advanceInvoice: true };
}
