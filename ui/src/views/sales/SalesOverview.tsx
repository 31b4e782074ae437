// "Rechnungen & Angebote": what customers still owe, the invoice drafts and
// the issued invoices with their next step, and the quotes segment; it
// starts new invoices and quotes and opens documents in their editors.

import { useEffect, useMemo, useRef, useState } from "react";
import { errorText, invoke } from "../../client/invoke";
import { ConfirmDialog } from "../../components/Dialog";
import { Button, ChoiceGroup, PageHeader, SearchBox } from "../../components/Forms";
import { EmptyState, FilterSelect, PagingBar, usePaging } from "../../components/Lists";
import { formatDate, formatMoneyCents } from "../../format/display";
import { labelTranslator, t } from "../../i18n";
import { newDocument } from "../../documents/texts";
import { usePrivacy, useReadOnly, useShell } from "../../shell/context";
import { cleanRequest, useDebounced, useReceiptPage, type ReceiptListItem } from "../receipts/listController";
import type { Receipt } from "../receipts/model";
import { storedProfile } from "./ProfileDialog";
import { DEFAULT_INCOME_CATEGORY, isInvoiceDraft, isPlannedDraft } from "./document";
import { DraftRow, IssuedRow, NumberConflicts, type NumberConflict } from "./InvoiceRows";
import { InvoiceEditor, openStored, type Editing } from "./InvoiceEditor";
import { QuotesSegment, type QuoteRequest } from "./QuotesSegment";
import { removeDraft } from "./workflow";
import "./sales.css";

interface Attention {
  receipts: Receipt[];
  numberConflicts: NumberConflict[];
}

/** The stored drafts, series members and invoices sharing a number, asked again on every change of the data. */
function useInvoiceAttention(version: string, notifyError: (message: string) => void): Attention {
  const [attention, setAttention] = useState<Attention>({ receipts: [], numberConflicts: [] });
  const latest = useRef(notifyError);
  latest.current = notifyError;
  useEffect(() => {
    let current = true;
    invoke("invoice_attention", {}).then((answer) => current && setAttention({ receipts: answer.receipts as Receipt[], numberConflicts: answer.numberConflicts ?? [] }),
      (failure) => current && latest.current(t("receipts.listFailed", { error: errorText(failure) })));
    return () => {
      current = false;
    };
  }, [version]);
  return attention;
}

const PAYMENT_FILTERS = ["", "Offen", "Teilbezahlt", "Überfällig", "Bezahlt", "Storniert"] as const;
type PaymentFilter = (typeof PAYMENT_FILTERS)[number];
type Segment = "invoices" | "quotes";

export function SalesOverview() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const privacy = usePrivacy();
  const [segment, setSegment] = useState<Segment>("invoices");
  const [quoteRequest, setQuoteRequest] = useState<QuoteRequest | null>(null);

  const [awaiting, setAwaiting] = useState(0);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<PaymentFilter>("");
  const [editing, setEditing] = useState<Editing | null>(null);
  const [trashDraft, setTrashDraft] = useState<Receipt | null>(null);
  const debounced = useDebounced(search);
  const paging = usePaging(`${debounced}\u0000${filter}`);
  const notifyError = (message: string) => shell.notify(message, { level: "error" });
  const settings = shell.snapshot.settings as Record<string, unknown>;
  const version = `${shell.dataVersion}|${shell.today}`;

  const issuedRequest = useMemo(() => cleanRequest({
    invoicesOnly: true, withTasks: true, countTasks: [], search: debounced, paymentStatus: filter || undefined, page: paging.page, pageSize: paging.pageSize,
  }), [debounced, filter, paging.page, paging.pageSize]);
  const issuedPage = useReceiptPage(segment === "invoices" ? issuedRequest : null, version, (message) => notifyError(t("receipts.listFailed", { error: message })));
  const { receipts: attention, numberConflicts } = useInvoiceAttention(version, notifyError);
  const issued = issuedPage.page.items;
  const allDrafts = useMemo(() => attention.filter((receipt) => isInvoiceDraft(receipt) && !isPlannedDraft(receipt)), [attention]);
  const needle = debounced.trim().toLowerCase();
  const drafts = filter === "" && paging.page === 0 ? allDrafts.filter((receipt) => receipt.vendor.toLowerCase().includes(needle)) : [];
  const toCollect = issuedPage.page.inbox?.toCollect;
  const paymentLabel = labelTranslator("paymentStatus");

  const newInvoice = () => setEditing({
    document: newDocument(storedProfile(settings), shell.today, "EUR", "invoice"), existing: null, related: [], category: DEFAULT_INCOME_CATEGORY,
  });
  const open = async (row: Receipt) => {
    const opened = await openStored(row.id, notifyError);
    if (opened) setEditing(opened);
  };
  const deleteDraft = async (receipt: Receipt) => {
    setTrashDraft(null);
    try {
      await removeDraft(receipt);
      shell.notify(t("invoices.workflow.draftDeleted"), { level: "success" });
      await shell.reload();
    } catch (failure) {
      notifyError(t("invoices.workflow.draftDeleteFailed", { error: failure instanceof Error ? failure.message : String(failure) }));
    }
  };

  const status = [
    toCollect && toCollect.count > 0 ? t("invoices.overview.open", { amount: formatMoneyCents(toCollect.cents) }) : t("invoices.overview.settled"),
    allDrafts.length > 0 ? t("invoices.overview.drafts", { count: allDrafts.length }) : "",
    awaiting > 0 ? t("invoices.overview.awaiting", { count: awaiting }) : "",
  ].filter(Boolean).join(" · ");

  let empty: { title: string; text?: string } | null = null;
  if (issued.length === 0) {
    if (debounced) empty = { title: t("invoices.list.noMatch", { search: debounced }) };
    else if (filter) empty = { title: t("finance.noMatches"), text: t("finance.adjustFilters") };
    else empty = { title: t("invoices.list.emptyTitle"), text: t("invoices.list.empty") };
  }

  return (
    <section className="sales-overview">
      <PageHeader title={t("common.nav.quotes")} status={status}
                  actions={readOnly ? null : (
                    <>
                      <Button shortcut="quote" onClick={() => { setSegment("quotes"); setQuoteRequest({ kind: "new" }); }}>{t("quotes.new")}</Button>
                      <Button variant="primary" shortcut="invoice" onClick={newInvoice}>{t("receipts.inbox.newInvoice")}</Button>
                    </>
                  )} />
      <div className="list-toolbar">
        <ChoiceGroup label={t("invoices.overview.segments")} value={segment} onChange={setSegment}
                     choices={[{ value: "invoices", label: t("invoices.overview.invoices") }, { value: "quotes", label: t("invoices.overview.quotes") }]} />
        {segment === "invoices" ? (
          <FilterSelect label={t("invoices.list.statusFilter")} value={filter} values={PAYMENT_FILTERS} onChange={setFilter}
                        format={(value) => (value ? paymentLabel(value) : t("invoices.list.allInvoices"))} hideLabel />
        ) : null}
        <SearchBox value={search} onChange={setSearch} label={t(segment === "invoices" ? "invoices.list.search" : "quotes.search")} />
      </div>
      {segment === "quotes" ? (
        <QuotesSegment search={debounced} request={quoteRequest} onRequestTaken={() => setQuoteRequest(null)} onAwaiting={setAwaiting}
                       onInvoiceDraft={setEditing} />
      ) : (
        <>
          <NumberConflicts conflicts={numberConflicts} receipts={attention} onOpen={(id) => void open({ id } as Receipt)} />
          {drafts.length > 0 ? (
            <section aria-labelledby="sales-drafts">
              <h2 id="sales-drafts">{t("invoices.drafts.title", { count: drafts.length })}</h2>
              <ul className="sales-rows">
                {drafts.map((receipt) => (
                  <DraftRow key={receipt.id} receipt={receipt} readOnly={readOnly} onOpen={() => void open(receipt)} onDelete={() => setTrashDraft(receipt)} />
                ))}
              </ul>
            </section>
          ) : null}
          <section aria-labelledby={drafts.length > 0 ? "sales-issued" : undefined} aria-label={drafts.length > 0 ? undefined : t("invoices.list.issuedTitle")}>
            {drafts.length > 0 ? <h2 id="sales-issued">{t("invoices.list.issuedCount", { count: issuedPage.page.totalItems })}</h2> : null}
            {!issuedPage.current ? <p role="status">{t("invoices.list.loading")}</p> : empty ? (
              <EmptyState title={empty.title} text={empty.text} />
            ) : (
              <div className="sales-rows">
                {issued.map((item: ReceiptListItem) => (
                  <IssuedRow key={item.id} item={item} today={shell.today} readOnly={readOnly} hideAmounts={privacy} notify={shell.notify}
                             onOpen={() => void open(item)}
                             onTrash={() => void shell.deleteReceipt(item)} />
                ))}
              </div>
            )}
            <PagingBar page={paging.page} pageSize={paging.pageSize} totalItems={issuedPage.page.totalItems}
                       onPageChange={paging.setPage} onPageSizeChange={paging.setPageSize} />
          </section>
        </>
      )}
      {editing ? <InvoiceEditor key={`${editing.existing?.id ?? "new"}:${editing.settleTradeIns === true}`} editing={editing} onEditing={setEditing} seriesReceipts={attention} /> : null}
      {trashDraft ? (
        <ConfirmDialog title={t("invoices.drafts.confirmTrash")} confirmLabel={t("invoices.moveToTrash")} destructive
                       description={t("invoices.drafts.trashDescription", { recipient: trashDraft.vendor || t("invoices.drafts.noRecipient"), date: formatDate(trashDraft.invoiceDate) })}
                       onConfirm={() => void deleteDraft(trashDraft)} onCancel={() => setTrashDraft(null)} />
      ) : null}
    </section>
  );
}
