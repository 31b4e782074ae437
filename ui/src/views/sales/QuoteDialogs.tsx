// The dialogs of a quote: the order confirmation with its confirmed lines,
// the delivery notes, and the choice between a new version and accepting
// with changes.

import { useEffect, useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Button, Field, TextInput, Textarea } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { errorText } from "../../client/invoke";
import { formatDate, formatMoney, formatMonthYear, formatNumber } from "../../format/display";
import { deliveredMonths, type DeliveredMonth } from "./deliveredMonths";
import { t } from "../../i18n";
import type { InvoiceData } from "../../documents/model";
import { documentTotals, lineAmount } from "../../documents/totals";
import type { Receipt } from "../receipts/model";
import { documentOf } from "./document";
import { billingSource, confirmationsOf, deliveryNotesOf, openDeliveries, type ConfirmedLine } from "./quoteWorkflow";
import type { QuoteDocument } from "./quotes";

const lineLabel = (description: string) => description.trim() || t("quotes.confirmation.line");

export function ChangeDialog({ quote, onNewVersion, onAcceptWithChanges, onClose }: { quote: Receipt; onNewVersion: () => void; onAcceptWithChanges: () => void; onClose: () => void }) {
  return (
    <DialogFrame portal title={t("quotes.change.title", { number: quote.invoiceNumber })} onClose={onClose}
                 footer={(
                   <>
                     <Button onClick={onClose}>{t("common.confirm.cancel")}</Button>
                     <Button onClick={onNewVersion}>{t("quotes.newVersion")}</Button>
                     <Button variant="primary" onClick={onAcceptWithChanges}>{t("quotes.change.acceptWithChanges")}</Button>
                   </>
                 )}>
      <p>{t("quotes.change.description")}</p>
      <h3>{t("quotes.change.acceptedTitle")}</h3>
      <p>{t("quotes.change.acceptedDescription")}</p>
      <h3>{t("quotes.change.versionTitle")}</h3>
      <p>{t("quotes.change.versionDescription")}</p>
    </DialogFrame>
  );
}

interface ConfirmationProps {
  quote: Receipt;
  readOnly: boolean;
  busy: boolean;
  notifyError: (message: string) => void;
  onCreate: (lines: ConfirmedLine[], deliveryDate: string) => void;
  onCancelConfirmation: (confirmation: Receipt, reason: string) => void;
  onInvoice: () => void;
  onClose: () => void;
}

export function ConfirmationDialog({ quote, readOnly, busy, notifyError, onCreate, onCancelConfirmation, onInvoice, onClose }: ConfirmationProps) {
  const document = documentOf(quote) as QuoteDocument;
  const accepted = document.quoteDecision === "accepted";
  const [confirmations, setConfirmations] = useState<Receipt[] | null>(null);
  const [lines, setLines] = useState<ConfirmedLine[]>(() => document.lines.map((line) => ({ id: line.id, quantity: line.quantity, discountPercent: line.discountPercent })));
  const [deliveryDate, setDeliveryDate] = useState("");
  const [cancelling, setCancelling] = useState(false);
  const [reason, setReason] = useState("");
  useEffect(() => {
    confirmationsOf(quote).then(setConfirmations, (failure) => notifyError(t("quotes.workflow.confirmationsLoadFailed", { error: errorText(failure) })));
  }, [quote, notifyError]);
  const cancelledOf = (receipt: Receipt) => documentOf(receipt) as InvoiceData & { confirmationCancelledAt?: string; confirmationCancelReason?: string };
  const active = confirmations?.find((receipt) => !cancelledOf(receipt).confirmationCancelledAt) ?? null;
  const cancelled = confirmations?.filter((receipt) => cancelledOf(receipt).confirmationCancelledAt) ?? [];
  const setLine = (index: number, patch: Partial<ConfirmedLine>) => setLines(lines.map((line, at) => (at === index ? { ...line, ...patch } : line)));
  const confirmedLines = document.lines.map((line, index) => ({ ...line, quantity: lines[index]!.quantity, discountPercent: lines[index]!.discountPercent }))
    .filter((line) => line.quantity > 0);
  const confirmedGross = documentTotals({ ...document, lines: confirmedLines }).gross;
  const title = t(accepted ? "quotes.confirmation.title" : "quotes.confirmation.acceptanceTitle", { number: quote.invoiceNumber });

  let footer;
  if (active && cancelling) {
    footer = (
      <>
        <Button onClick={() => setCancelling(false)} disabled={busy}>{t("invoices.action.back")}</Button>
        <Button className="danger-button" disabled={busy || reason.trim() === ""} onClick={() => onCancelConfirmation(active, reason.trim())}>{t("quotes.confirmation.cancel")}</Button>
      </>
    );
  } else if (active) {
    footer = (
      <>
        {readOnly ? null : <Button disabled={busy} onClick={() => setCancelling(true)}>{t("quotes.confirmation.cancelStart")}</Button>}
        <Button onClick={onClose}>{t("invoices.composer.closeButton")}</Button>
        {readOnly || (quote as { billed?: boolean }).billed ? null : <Button variant="primary" disabled={busy} onClick={onInvoice}>{t("receipts.inbox.newInvoice")}</Button>}
      </>
    );
  } else {
    footer = (
      <>
        <Button onClick={onClose}>{t("common.confirm.cancel")}</Button>
        {readOnly ? null : (
          <Button variant="primary" disabled={busy || confirmations === null || lines.every((line) => line.quantity <= 0)} onClick={() => onCreate(lines, deliveryDate)}>
            {t(accepted ? "quotes.confirmation.create" : "quotes.confirmation.acceptAndCreate")}
          </Button>
        )}
      </>
    );
  }

  return (
    <DialogFrame portal busy={busy} className="sales-quote-dialog" title={title} onClose={onClose} footer={footer}>
      {confirmations === null ? <p role="status">{t("quotes.loading")}</p> : active ? (
        <section aria-labelledby="quote-confirmation-active">
          <h3 id="quote-confirmation-active">{t("quotes.confirmation.active", { number: active.invoiceNumber })}</h3>
          <ul className="sales-plain-list">
            {(documentOf(active)?.lines ?? []).map((line) => {
              const quoted = document.lines.find((candidate) => candidate.id === line.id);
              const notes = [quoted && quoted.quantity !== line.quantity ? t("quotes.confirmation.offered", { quantity: formatNumber(quoted.quantity) }) : "",
                line.discountPercent > 0 ? t("quotes.confirmation.discounted", { percent: formatNumber(line.discountPercent) }) : ""].filter(Boolean).join(" · ");
              return <li key={line.id}>{`${lineLabel(line.description)}: ${formatNumber(line.quantity)} ${line.unit}`}{notes ? <small> {notes}</small> : null}</li>;
            })}
          </ul>
          {cancelling ? (
            <Field label={`${t("quotes.confirmation.reason")} *`}>{(id) => (
              <Textarea id={id} required rows={2} maxLength={500} value={reason} onChange={(event) => setReason(event.target.value)} />
            )}</Field>
          ) : null}
          {cancelling ? <p className="field-hint">{t("quotes.confirmation.cancelHint")}</p> : null}
        </section>
      ) : (
        <section aria-labelledby="quote-confirmation-lines">
          <h3 id="quote-confirmation-lines">{t("quotes.confirmation.lines")}</h3>
          <ul className="sales-plain-list">
            {document.lines.map((line, index) => (
              <li key={line.id} className="sales-confirm-line">
                <label>
                  <input type="checkbox" className="native-control" checked={lines[index]!.quantity > 0} disabled={readOnly}
                         aria-label={t("quotes.confirmation.confirmLine", { line: lineLabel(line.description) })}
                         onChange={(event) => setLine(index, { quantity: event.target.checked ? line.quantity : 0 })} />
                  {t("quotes.confirmation.lineNet", { line: lineLabel(line.description), price: formatMoney(lineAmount(line), document.currency) })}
                </label>
                <Field label={t("quotes.confirmation.quantity")}>{(id) => (
                  <NumberField id={id} value={lines[index]!.quantity} min={0} max={line.quantity} maximumFractionDigits={4} disabled={readOnly}
                               onValueChange={(quantity) => setLine(index, { quantity })} />
                )}</Field>
                <Field label={t("invoices.lines.discount")}>{(id) => (
                  <NumberField id={id} value={lines[index]!.discountPercent} min={line.discountPercent} max={100} maximumFractionDigits={4} disabled={readOnly}
                               onValueChange={(discountPercent) => setLine(index, { discountPercent: Math.max(line.discountPercent, discountPercent) })} />
                )}</Field>
              </li>
            ))}
          </ul>
          <p>{t("quotes.confirmation.total", { amount: formatMoney(confirmedGross, document.currency), quoted: formatMoney(documentTotals(document).gross, document.currency) })}</p>
          <Field label={t("quotes.confirmation.deliveryDate")}>{(id) => (
            <TextInput id={id} type="date" value={deliveryDate} disabled={readOnly} onChange={(event) => setDeliveryDate(event.target.value)} />
          )}</Field>
        </section>
      )}
      {cancelled.length > 0 ? (
        <section aria-labelledby="quote-confirmation-cancelled">
          <h3 id="quote-confirmation-cancelled">{t("quotes.confirmation.cancelledTitle")}</h3>
          <ul className="sales-plain-list">
            {cancelled.map((receipt) => {
              const data = cancelledOf(receipt);
              return <li key={receipt.id}>{[receipt.invoiceNumber, t("quotes.confirmation.cancelledOn", { date: formatDate(data.confirmationCancelledAt!.slice(0, 10)) }), data.confirmationCancelReason].filter(Boolean).join(" · ")}</li>;
            })}
          </ul>
        </section>
      ) : null}
    </DialogFrame>
  );
}

interface DeliveryProps {
  quote: Receipt;
  today: string;
  readOnly: boolean;
  busy: boolean;
  notifyError: (message: string) => void;
  onCreate: (order: Receipt, quantities: Map<string, number>, date: string) => void;
  /** Bills what was delivered in a month and not billed yet. */
  onBillMonth: (month: DeliveredMonth) => void;
  onOpenNote: (note: Receipt) => void;
  onClose: () => void;
}

export function DeliveryDialog({ quote, today, readOnly, busy, notifyError, onCreate, onBillMonth, onOpenNote, onClose }: DeliveryProps) {
  const [loaded, setLoaded] = useState<{ order: Receipt; notes: Receipt[]; open: Map<string, number>; months: DeliveredMonth[] } | null>(null);
  const [date, setDate] = useState(today);
  const [quantities, setQuantities] = useState<Map<string, number>>(new Map());
  useEffect(() => {
    Promise.all([billingSource(quote), deliveryNotesOf(quote)]).then(([{ basis, source }, notes]) => {
      const documents = notes.map((note) => documentOf(note)!).filter(Boolean);
      const open = openDeliveries(documentOf(source)!, documents);
      setLoaded({ order: source, notes, open, months: deliveredMonths(basis.lines, documents) });
      setQuantities(new Map(open));
    }, (failure) => notifyError(t("quotes.delivery.loadFailed", { error: errorText(failure) })));
  }, [quote, notifyError]);
  const order = loaded ? documentOf(loaded.order)! : null;
  const allDelivered = loaded !== null && [...loaded.open.values()].every((quantity) => quantity <= 0);
  const nothing = [...quantities.values()].every((quantity) => quantity <= 0);
  return (
    <DialogFrame portal busy={busy} className="sales-quote-dialog" title={t("quotes.delivery.title", { number: quote.invoiceNumber })} onClose={onClose}
                 footer={(
                   <>
                     <Button onClick={onClose}>{t("invoices.composer.closeButton")}</Button>
                     {!readOnly && loaded && loaded.months.length > 0 ? (
                       <Button disabled={busy} onClick={() => onBillMonth(loaded.months[0]!)}>{t("quotes.delivery.billDelivered")}</Button>
                     ) : null}
                     <Button variant="primary" disabled={readOnly || busy || !loaded || !date || nothing}
                             onClick={() => loaded && onCreate(loaded.order, quantities, date)}>{t("quotes.delivery.create")}</Button>
                   </>
                 )}>
      <p>{t("quotes.delivery.description")}</p>
      {!loaded || !order ? <p role="status">{t("quotes.loading")}</p> : (
        <>
          {allDelivered ? <p className="callout callout-info">{t("quotes.delivery.allDelivered")}</p> : null}
          {!readOnly && loaded.months.length > 1 ? (
            <p className="field-hint">{t("quotes.delivery.perMonth", { month: formatMonthYear(loaded.months[0]!.month) })}</p>
          ) : null}
          <Field label={`${t("quotes.delivery.date")} *`}>{(id) => (
            <TextInput id={id} type="date" required value={date} disabled={readOnly} onChange={(event) => setDate(event.target.value)} />
          )}</Field>
          <ul className="sales-plain-list">
            {order.lines.map((line) => (
              <li key={line.id}>
                <Field label={lineLabel(line.description)}>{(id) => (
                  <NumberField id={id} value={quantities.get(line.id) ?? 0} min={0} maximumFractionDigits={4} disabled={readOnly}
                               onValueChange={(quantity) => setQuantities(new Map(quantities).set(line.id, quantity))} />
                )}</Field>
                <small>{t("quotes.delivery.openOf", { open: formatNumber(loaded.open.get(line.id) ?? 0), total: formatNumber(line.quantity), unit: line.unit })}</small>
              </li>
            ))}
          </ul>
          {loaded.notes.length > 0 ? (
            <section aria-labelledby="quote-delivery-previous">
              <h3 id="quote-delivery-previous">{t("quotes.delivery.previous")}</h3>
              <ul className="sales-plain-list">
                {loaded.notes.map((note) => (
                  <li key={note.id}><Button onClick={() => onOpenNote(note)}>{note.invoiceNumber}</Button> {formatDate(note.invoiceDate)}</li>
                ))}
              </ul>
            </section>
          ) : null}
        </>
      )}
    </DialogFrame>
  );
}

/** Asks the share of what is still to bill that the advance invoice takes. */
export function AdvanceDialog({ quote, busy, onConfirm, onClose }: { quote: Receipt; busy: boolean; onConfirm: (percent: number) => void; onClose: () => void }) {
  const [percent, setPercent] = useState(50);
  return (
    <DialogFrame portal busy={busy} title={t("quotes.advance.title", { number: quote.invoiceNumber })} onClose={onClose}
                 form={{ onSubmit: (event) => { event.preventDefault(); if (percent >= 1 && percent <= 99) onConfirm(percent); } }}
                 footer={(
                   <>
                     <Button onClick={onClose} disabled={busy}>{t("common.confirm.cancel")}</Button>
                     <Button type="submit" variant="primary" disabled={busy || !(percent >= 1 && percent <= 99)}>{t("quotes.advance.prepare")}</Button>
                   </>
                 )}>
      <p>{t("quotes.advance.description")}</p>
      <p className="field-hint">{t("quotes.advance.confirmationFirst")}</p>
      <Field label={t("quotes.advance.share")}>{(id) => (
        <NumberField id={id} required value={percent} min={1} max={99} maximumFractionDigits={2} onValueChange={setPercent} />
      )}</Field>
    </DialogFrame>
  );
}
