// "Rechnungen & Angebote": what customers still owe, the invoice drafts and
// the issued invoices; it starts new invoices, opens them in the composer
// and cancels issued ones.

import { useMemo, useState } from "react";
import { ConfirmDialog, DialogFrame } from "../../components/Dialog";
import { Button, Field, PageHeader, SearchBox, TextInput } from "../../components/Forms";
import { EmptyState } from "../../components/Lists";
import { errorText, invoke } from "../../client/invoke";
import { formatDate, formatMoney, formatMoneyCents } from "../../format/display";
import { labelTranslator, t } from "../../i18n";
import type { InvoiceData } from "../../documents/model";
import { newDocument } from "../../documents/texts";
import { storedProfile } from "./ProfileDialog";
import type { AccountingSettings } from "../../documents/eInvoicePdf";
import { useReadOnly, useShell } from "../../shell/context";
import { useReceiptPage } from "../receipts/listController";
import type { Receipt } from "../receipts/model";
import { Composer } from "./Composer";
import { DEFAULT_INCOME_CATEGORY, documentOf, isInvoiceDraft, type Customer } from "./document";
import { cancelInvoice, IssueRefused, issueInvoice, saveDraft } from "./workflow";
import "./sales.css";

interface Editing {
  document: InvoiceData;
  existing: Receipt | null;
  category: string;
}

function CancelDialog({ receipt, busy, onConfirm, onClose }: { receipt: Receipt; busy: boolean; onConfirm: (reason: string) => void; onClose: () => void }) {
  const [reason, setReason] = useState("");
  return (
    <DialogFrame portal busy={busy} title={t("invoices.cancel.title", { number: receipt.invoiceNumber })} onClose={onClose}
                 form={{ onSubmit: (event) => { event.preventDefault(); onConfirm(reason.trim()); } }}
                 footer={(
                   <>
                     <Button onClick={onClose} disabled={busy}>{t("common.confirm.cancel")}</Button>
                     <Button type="submit" variant="primary" disabled={busy || reason.trim() === ""}>{t("invoices.cancel.confirm")}</Button>
                   </>
                 )}>
      <p>{t("invoices.cancel.description")}</p>
      <Field label={`${t("invoices.cancel.reason")} *`}>{(id) => (
        <TextInput id={id} required value={reason} onChange={(event) => setReason(event.target.value)} />
      )}</Field>
    </DialogFrame>
  );
}

export function SalesOverview() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const [search, setSearch] = useState("");
  const [editing, setEditing] = useState<Editing | null>(null);
  const [cancelling, setCancelling] = useState<Receipt | null>(null);
  const [discard, setDiscard] = useState(false);
  const [busy, setBusy] = useState(false);
  const notify = (message: string, level: "info" | "error" = "info") => shell.notify(message, { level });
  const settings = shell.snapshot.settings as Record<string, unknown>;
  const accounting = (settings.accountingProfile ?? null) as AccountingSettings | null;
  const customers = (shell.snapshot.customers ?? []) as Customer[];

  const issuedPage = useReceiptPage({ page: 0, pageSize: 100, invoicesOnly: true, withTasks: true, search }, `${shell.dataVersion}|${shell.today}`, (message) => notify(message, "error"));
  const draftPage = useReceiptPage({ page: 0, pageSize: 100, kind: "income", status: "Zu prüfen", search }, `${shell.dataVersion}|${shell.today}`, (message) => notify(message, "error"));
  const issued = issuedPage.page.items as Receipt[];
  const drafts = useMemo(() => (draftPage.page.items as Receipt[]).filter(isInvoiceDraft), [draftPage.page]);
  const toCollect = (issuedPage.page as { inbox?: { toCollect?: { count: number; cents: number } } }).inbox?.toCollect;
  const paymentLabel = labelTranslator("paymentStatus");

  const start = () => setEditing({ document: newDocument(storedProfile(settings), shell.today, "EUR", "invoice"), existing: null, category: DEFAULT_INCOME_CATEGORY });
  /** List rows leave the document out; the composer opens on the whole stored receipt. */
  const open = async (row: Receipt) => {
    try {
      const receipt = ((await invoke("receipt_context", { id: row.id })).receipts as Receipt[]).find((candidate) => candidate.id === row.id);
      const document = receipt ? documentOf(receipt) : null;
      if (receipt && document) setEditing({ document, existing: receipt, category: receipt.category || DEFAULT_INCOME_CATEGORY });
    } catch (failure) {
      notify(t("receipts.listFailed", { error: errorText(failure) }), "error");
    }
  };
  const run = async (work: () => Promise<string>, failureKey: string) => {
    setBusy(true);
    shell.busy.set(true);
    try {
      notify(await work());
      setEditing(null);
      setCancelling(null);
      await shell.reload();
    } catch (failure) {
      notify(failure instanceof IssueRefused ? failure.message : t(failureKey, { error: errorText(failure) }), "error");
    } finally {
      setBusy(false);
      shell.busy.set(false);
    }
  };

  const status = [
    toCollect && toCollect.count > 0 ? t("invoices.overview.open", { amount: formatMoneyCents(toCollect.cents) }) : t("invoices.overview.settled"),
    drafts.length > 0 ? t("invoices.overview.drafts", { count: drafts.length }) : "",
  ].filter(Boolean).join(" · ");

  return (
    <section className="sales-overview">
      <PageHeader title={t("common.nav.quotes")} status={status}
                  actions={readOnly ? null : <Button variant="primary" onClick={start}>{t("receipts.inbox.newInvoice")}</Button>} />
      <SearchBox value={search} onChange={setSearch} label={t("invoices.list.search")} />
      {drafts.length > 0 ? (
        <section aria-labelledby="sales-drafts">
          <h2 id="sales-drafts">{t("invoices.drafts.title", { count: drafts.length })}</h2>
          <ul className="sales-rows">
            {drafts.map((receipt) => (
              <li key={receipt.id} className="sales-row">
                <span className="sales-row-name">{receipt.vendor || t("invoices.drafts.noRecipient")}</span>
                <span>{formatDate(receipt.invoiceDate)}</span>
                <span className="chip">{t("invoices.drafts.chip")}</span>
                <span className="sales-row-amount">{formatMoney(receipt.grossAmount, receipt.currency)}</span>
                <Button onClick={() => void open(receipt)}>{t("invoices.drafts.continue")}</Button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      <section aria-labelledby="sales-issued">
        <h2 id="sales-issued">{t("invoices.list.issuedTitle")}</h2>
        {!issuedPage.current ? <p role="status">{t("invoices.list.loading")}</p> : issued.length === 0 ? (
          <EmptyState title={search ? t("invoices.list.noMatch", { search }) : t("invoices.list.emptyTitle")} text={search ? undefined : t("invoices.list.empty")} />
        ) : (
          <ul className="sales-rows">
            {issued.map((receipt) => {
              const cancellable = !receipt.cancelsReceiptId && receipt.grossAmount > 0 && receipt.paymentStatus !== "Storniert";
              return (
                <li key={receipt.id} className="sales-row" aria-label={t("invoices.list.openLabel", { customer: receipt.vendor })}>
                  <span className="sales-row-name">{receipt.vendor}<small>{receipt.invoiceNumber}</small></span>
                  <span>{formatDate(receipt.invoiceDate)}</span>
                  <span>{t("invoices.list.due", { date: formatDate(receipt.dueDate ?? null) })}</span>
                  <span className="chip">{paymentLabel(String(receipt.paymentStatus ?? ""))}</span>
                  <span className="sales-row-amount">{formatMoney(receipt.grossAmount, receipt.currency)}</span>
                  <Button onClick={() => void open(receipt)}>{t("invoices.list.open")}</Button>
                  {cancellable && !readOnly ? <Button onClick={() => setCancelling(receipt)}>{t("invoices.more.cancel")}</Button> : null}
                </li>
              );
            })}
          </ul>
        )}
      </section>
      {editing ? (
        <Composer document={editing.document} existing={editing.existing} category={editing.category} customers={customers} busy={busy}
                  onChange={(document) => setEditing({ ...editing, document })} onCategory={(category) => setEditing({ ...editing, category })}
                  onClose={() => setDiscard(true)}
                  onSave={() => void run(async () => {
                    await saveDraft(editing.document, editing.existing, editing.category);
                    return t("invoices.workflow.draftSaved");
                  }, "invoices.workflow.saveFailed")}
                  onIssue={() => void run(async () => (await issueInvoice(editing.document, editing.existing, editing.category, accounting, new Date(), shell.today)).message, "invoices.workflow.issueFailed")} />
      ) : null}
      {discard && editing ? (
        <ConfirmDialog title={t("invoices.composer.discardTitle")} description={t("invoices.composer.discardDescription")} confirmLabel={t("invoices.composer.discard")} destructive
                       onConfirm={() => { setDiscard(false); setEditing(null); }} onCancel={() => setDiscard(false)} />
      ) : null}
      {cancelling ? (
        <CancelDialog receipt={cancelling} busy={busy} onClose={() => setCancelling(null)}
                      onConfirm={(reason) => void run(async () => (await cancelInvoice(cancelling, reason, accounting, new Date(), shell.today)).message, "invoices.workflow.issueFailed")} />
      ) : null}
    </section>
  );
}
