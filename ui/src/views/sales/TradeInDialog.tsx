// Settling the trade-ins of an issued invoice: each item handed over on a
// date becomes a purchase receipt of its own, which can be released again.

import { useEffect, useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Button, Field, TextInput } from "../../components/Forms";
import { errorText, invoke } from "../../client/invoke";
import { formatDate, formatMoney } from "../../format/display";
import { t } from "../../i18n";
import { generatePurchaseReceiptPdf } from "../../documents/otherPdfs";
import type { InvoiceData, TradeIn } from "../../documents/model";
import { useShell } from "../../shell/context";
import type { PaymentContext } from "../payments/model";
import type { Receipt } from "../receipts/model";
import { isIssuedDocument } from "./document";

/** The purchase receipt's number: the invoice number, "-A" and the item's place among the trade-ins. */
export const purchaseReceiptNumber = (invoiceNumber: string, index: number) => `${invoiceNumber}-A${index + 1}`;

/** The hand-over date offered first: the service date, or today when that lies ahead. */
export const defaultHandOver = (document: InvoiceData, today: string) => (document.serviceDate && document.serviceDate <= today ? document.serviceDate : today);

/** The date each settled trade-in was offset on, from the invoice's settlement. */
export function settledDates(context: PaymentContext, invoiceId: string): Map<string, string> {
  const dates = new Map<string, string>();
  for (const entry of context.payments.settlements[invoiceId]?.entries ?? []) if (entry.offsetReceiptId) dates.set(entry.offsetReceiptId, entry.date);
  return dates;
}

function TradeInRow({ item, index, settled, cancelled, busy, today, initialDate, onSettle, onRelease }: {
  item: TradeIn; index: number; settled: string | null | undefined; cancelled: boolean; busy: boolean; today: string; initialDate: string;
  onSettle: (date: string) => void; onRelease: () => void;
}) {
  const [date, setDate] = useState(initialDate);
  return (
    <li className="sales-trade-in-row" data-trade-in={index + 1}>
      <span className="sales-row-name">{item.description}</span>
      <span className="sales-row-amount">{formatMoney(item.amount, "EUR")}</span>
      {settled ? (
        <>
          <span>{t("invoices.tradeIns.settledOn", { date: formatDate(settled) })}</span>
          <Button disabled={busy} onClick={onRelease}>{t("invoices.tradeIns.release")}</Button>
        </>
      ) : settled === null && !cancelled ? (
        <>
          <Field label={t("invoices.tradeIns.handedOver")}>{(id) => (
            <TextInput id={id} type="date" required max={today} value={date} onChange={(event) => setDate(event.target.value)} />
          )}</Field>
          <Button variant="primary" disabled={busy || !date || date > today} onClick={() => onSettle(date)}>{t("invoices.tradeIns.settle")}</Button>
        </>
      ) : null}
    </li>
  );
}

export function TradeInDialog({ receipt, document, onClose }: { receipt: Receipt; document: InvoiceData; onClose: () => void }) {
  const shell = useShell();
  const [context, setContext] = useState<PaymentContext | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [round, setRound] = useState(0);
  useEffect(() => {
    let current = true;
    invoke("payment_context", { receiptId: receipt.id }).then(
      (answer) => current && setContext(answer as unknown as PaymentContext),
      (failure) => current && setError(errorText(failure)));
    return () => {
      current = false;
    };
  }, [receipt.id, round]);
  const tradeIns = document.tradeIns ?? [];
  const dates = context ? settledDates(context, receipt.id) : null;
  const cancelled = context?.receipts.some((other) => other.cancelsReceiptId === receipt.id && isIssuedDocument(other)) ?? false;
  const stored = context?.receipts.find((other) => other.id === receipt.id) ?? receipt;

  const change = async (work: () => Promise<void>, failureKey: string) => {
    setBusy(true);
    try {
      await work();
      setRound((value) => value + 1);
    } catch (failure) {
      shell.notify(t(failureKey, { error: errorText(failure) }), { level: "error" });
    } finally {
      setBusy(false);
    }
  };
  const settle = (item: TradeIn, index: number, date: string) => void change(async () => {
    const number = purchaseReceiptNumber(document.invoiceNumber, index);
    const pdfBytes = await generatePurchaseReceiptPdf(document, item, { number, date });
    const request = { invoiceId: receipt.id, invoiceVersion: stored.versionEventId ?? null, tradeInId: item.id, date, number };
    shell.takeSnapshot(await invoke("settle_trade_in", { request, pdfBytes: Array.from(pdfBytes) }));
    shell.notify(t("invoices.workflow.tradeInSettled", { number }), { level: "success", target: { kind: "receipt", id: item.id } });
  }, "invoices.workflow.tradeInFailed");
  const release = (item: TradeIn) => void change(async () => {
    shell.takeSnapshot(await invoke("release_trade_in", { invoiceId: receipt.id, tradeInId: item.id }));
    shell.notify(t("invoices.workflow.tradeInReleased"), { level: "info" });
  }, "invoices.workflow.tradeInReleaseFailed");

  return (
    <DialogFrame portal busy={busy} eyebrow={`${receipt.vendor} · ${document.invoiceNumber}`} title={t("invoices.tradeIns.dialogTitle")} onClose={onClose}
                 closeLabel={t("invoices.composer.close")}
                 footer={<Button variant="primary" onClick={onClose}>{t("invoices.composer.closeButton")}</Button>}>
      <p>{t("invoices.tradeIns.dialogIntro")}</p>
      {error ? <p className="callout callout-danger" role="alert">{error}</p> : null}
      <ol className="sales-plain-list">
        {tradeIns.map((item, index) => (
          <TradeInRow key={item.id} item={item} index={index} settled={dates ? dates.get(item.id) ?? null : undefined} cancelled={cancelled} busy={busy}
                      today={shell.today} initialDate={defaultHandOver(document, shell.today)}
                      onSettle={(date) => settle(item, index, date)} onRelease={() => release(item)} />
        ))}
      </ol>
    </DialogFrame>
  );
}
