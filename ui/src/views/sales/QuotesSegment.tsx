// The quotes segment of the sales overview: the quotes awaiting an answer,
// every quote with its state and next step, and the quote editor and
// dialogs, running one operation at a time.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ConfirmDialog } from "../../components/Dialog";
import { Button } from "../../components/Forms";
import { EmptyState, ListRow, PagingBar, usePaging, type RowAction } from "../../components/Lists";
import { api } from "../../client/api";
import { errorText, invoke } from "../../client/invoke";
import { formatDate, formatMoney } from "../../format/display";
import { t } from "../../i18n";
import { usePrivacy, useReadOnly, useShell } from "../../shell/context";
import { openOriginal } from "../receipts/actions";
import { cleanRequest, useReceiptPage } from "../receipts/listController";
import type { Receipt } from "../receipts/model";
import { DEFAULT_INCOME_CATEGORY, documentOf } from "./document";
import type { Editing } from "./InvoiceEditor";
import { storedProfile } from "./ProfileDialog";
import { AdvanceDialog, ChangeDialog, ConfirmationDialog, DeliveryDialog } from "./QuoteDialogs";
import { QuoteEditor, type QuoteEditing } from "./QuoteEditor";
import {
  cancelConfirmation, confirmationOf, confirmationsOf, createConfirmation, createDeliveryNote, deliveryNoteOf, finalizeQuote,
  followUpQuote, invoiceFromQuote, newQuote, recordDecision, saveQuote,
} from "./quoteWorkflow";
import { awaitingAnswer, quoteDocument, quoteState, type QuoteItem, type QuoteState } from "./quotes";
import { IssueRefused } from "./workflow";
import type { DeliveredMonth } from "./deliveredMonths";

export type QuoteRequest = { kind: "new" } | { kind: "open"; id: string; confirmation?: boolean };

type Dialog = { kind: "confirmation" | "delivery" | "change" | "trash" | "advance"; quote: QuoteItem; withChanges?: boolean } | null;
type Action = "open" | "invoice" | "advance" | "confirmation" | "delivery" | "newVersion" | "accept" | "reject" | "change";

const dayCount = (from: string, to: string) => Math.round((Date.parse(`${to}T12:00:00Z`) - Date.parse(`${from}T12:00:00Z`)) / 86_400_000);

/** The actions of a quote by its state; the first is its step button, except for a billed quote, which has none. */
export function quoteActions(state: QuoteState): Action[] {
  switch (state) {
    case "draft": return ["open"];
    case "accepted": return ["invoice", "advance", "confirmation", "delivery"];
    case "billed": return ["invoice", "confirmation", "delivery"];
    case "rejected": return ["newVersion"];
    case "expired": return ["newVersion", "accept", "reject", "change"];
    case "issued": return ["accept", "reject", "change"];
    default: return [];
  }
}

const ACTION_LABELS: Record<Action, string> = {
  open: "invoices.drafts.continue", invoice: "receipts.inbox.newInvoice", advance: "quotes.advance.button", confirmation: "quotes.confirmation.button", delivery: "quotes.delivery.button",
  newVersion: "quotes.newVersion", accept: "common.quoteState.accepted", reject: "common.quoteState.rejected", change: "quotes.change.button",
};

function QuoteRow({ item, today, hideAmounts, readOnly, onAction, onOpen, onTrash }: {
  item: QuoteItem; today: string; hideAmounts: boolean; readOnly: boolean; onAction: (action: Action) => void; onOpen: () => void; onTrash: () => void;
}) {
  const state = quoteState(item, today);
  const document = quoteDocument(item);
  const customer = item.vendor || t("invoices.drafts.noRecipient");
  const stateLabel = t(`common.quoteState.${state}`);
  const amount = formatMoney(item.grossAmount, item.currency);
  const label = [t("quotes.card.open", { customer }), item.invoiceNumber ? t("quotes.card.number", { number: item.invoiceNumber }) : "",
    t("quotes.card.date", { date: formatDate(item.invoiceDate) }), t("quotes.card.validUntil", { date: formatDate(document?.dueDate ?? null) }),
    t("quotes.card.status", { status: stateLabel }), hideAmounts ? "" : t("quotes.card.amount", { amount })].filter(Boolean).join(", ");
  const available = quoteActions(state).filter((action) => !readOnly || action === "open");
  const step = state === "billed" ? undefined : available[0];
  const actions: RowAction[] = [{ label: t("quotes.openQuote"), onSelect: onOpen },
    ...available.filter((action) => action !== "open").map((action) => ({ label: t(ACTION_LABELS[action]), onSelect: () => onAction(action) }))];
  if (!readOnly) actions.push({ label: t("invoices.moveToTrash"), danger: true, shortcut: "listDelete", onSelect: onTrash });
  return (
    <ListRow actions={actions} label={label} className="sales-row sales-quote-row">
      <button type="button" className="sales-row-name" onClick={onOpen}>{customer}<small>{item.invoiceNumber || t("common.quoteState.draft")}</small></button>
      <span>{formatDate(item.invoiceDate)}</span>
      <span>{t("quotes.validUntilOn", { date: formatDate(document?.dueDate ?? null) })}</span>
      <span className="chip" data-state={state}>{stateLabel}</span>
      <span className="sales-row-amount">{hideAmounts ? "••••" : amount}</span>
      {step ? <Button onClick={() => onAction(step)}>{t(ACTION_LABELS[step])}</Button> : <span />}
    </ListRow>
  );
}

function UnansweredRow({ item, today, readOnly, onConfirmMail }: { item: QuoteItem; today: string; readOnly: boolean; onConfirmMail: (decision: "accepted" | "rejected") => void }) {
  const summary = awaitingAnswer(item, today)!;
  const document = quoteDocument(item)!;
  const sentDay = summary.sentAt.slice(0, 10);
  const details = [sentDay === today ? t("quotes.sentToday", { date: formatDate(sentDay) })
    : t("quotes.sentAgo", { count: dayCount(sentDay, today), date: formatDate(document.dueDate) })];
  const mail = summary.decisionMail;
  if (mail && mail.from.toLowerCase() !== document.recipient.email.toLowerCase()) details.push(t("quotes.mailOtherSender", { from: mail.from }));
  if (item.replacedBy) details.push(t("quotes.mailReplaced", { number: item.replacedBy }));
  const left = dayCount(today, document.dueDate);
  const chip = mail ? { text: t(mail.decision === "accepted" ? "quotes.mailAccepted" : "quotes.mailRejected"), tone: "open" }
    : summary.repliedAt ? { text: t("quotes.repliedOn", { date: formatDate(summary.repliedAt.slice(0, 10)) }), tone: "open" }
      : left <= 7 ? { text: left <= 0 ? t("quotes.expiresToday") : t("quotes.expiresIn", { count: left }), tone: "due" }
        : { text: t("quotes.awaiting"), tone: "open" };
  return (
    <li className="sales-row sales-unanswered-row">
      <span className="sales-row-name">{`${item.vendor} · ${item.invoiceNumber}`}<small>{details.join(" · ")}</small></span>
      <span className={`chip chip-${chip.tone}`}>{chip.text}</span>
      {mail && !item.replacedBy && !readOnly ? <Button onClick={() => onConfirmMail(mail.decision)}>{t("quotes.mailConfirm")}</Button> : null}
    </li>
  );
}

export function QuotesSegment({ search, request, onRequestTaken, onAwaiting, onInvoiceDraft }: {
  search: string; request: QuoteRequest | null; onRequestTaken: () => void; onAwaiting: (count: number) => void; onInvoiceDraft: (editing: Editing) => void;
}) {
  const shell = useShell();
  const privacy = usePrivacy();
  const readOnly = useReadOnly();
  const paging = usePaging(search);
  const [editing, setEditing] = useState<QuoteEditing | null>(null);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const notifyError = useCallback((message: string) => shell.notify(message, { level: "error" }), [shell]);
  const failedWith = (key: string) => (message: string) => notifyError(t(key, { error: message }));
  const pageRequest = useMemo(() => cleanRequest({ documentType: "quote", includePayments: false, search, page: paging.page, pageSize: paging.pageSize }),
    [search, paging.page, paging.pageSize]);
  const quotes = useReceiptPage(pageRequest, shell.dataVersion, failedWith("quotes.workflow.listLoadFailed"));
  const all = useReceiptPage({ documentType: "quote", includePayments: false, search: "", page: 0, pageSize: 1000 }, `${shell.dataVersion}|${shell.today}`,
    failedWith("quotes.workflow.unansweredLoadFailed"));
  const unanswered = useMemo(() => (all.page.items as QuoteItem[]).filter((item) => awaitingAnswer(item, shell.today) !== null)
    .sort((a, b) => (quoteDocument(a)?.dueDate ?? "").localeCompare(quoteDocument(b)?.dueDate ?? "")), [all.page, shell.today]);
  useEffect(() => onAwaiting(unanswered.length), [unanswered.length, onAwaiting]);

  /** One operation at a time; a success reloads the data, a failure leaves the editor and dialogs as they were. */
  const run = async (work: () => Promise<string | null>, failureKey: string, reloadOnFailure = false) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    shell.busy.set(true);
    try {
      const message = await work();
      await shell.reload();
      if (message) shell.notify(message, { level: "success" });
    } catch (failure) {
      notifyError(failure instanceof IssueRefused ? failure.message : t(failureKey, { error: errorText(failure) }));
      if (reloadOnFailure) await shell.reload();
    } finally {
      running.current = false;
      setBusy(false);
      shell.busy.set(false);
    }
  };

  /** List rows carry the quote without its logo; editing and new documents start from the whole stored one. */
  const loadFull = async (item: QuoteItem): Promise<QuoteItem | null> => {
    try {
      const receipt = ((await invoke("receipt_context", { id: item.id })).receipts as Receipt[]).find((candidate) => candidate.id === item.id);
      if (!receipt || documentOf(receipt)?.documentType !== "quote") {
        notifyError(t("quotes.workflow.incomplete"));
        return null;
      }
      return { ...receipt, replacedBy: item.replacedBy, billed: item.billed };
    } catch (failure) {
      notifyError(t("quotes.workflow.loadFailed", { error: errorText(failure) }));
      return null;
    }
  };
  const openFull = async (item: QuoteItem) => {
    const quote = await loadFull(item);
    if (!quote) return;
    const confirmed = quoteDocument(quote)?.quoteDecision === "accepted"
      ? (await confirmationsOf(quote).catch(() => [])).some((receipt) => !(documentOf(receipt) as { confirmationCancelledAt?: string }).confirmationCancelledAt) : false;
    setEditing({ document: documentOf(quote)!, existing: quote, confirmed });
  };
  const profile = storedProfile(shell.snapshot.settings as Record<string, unknown>);
  const startNew = () => {
    if (!shell.snapshot.settings.invoiceProfile) {
      shell.notify(t("quotes.workflow.profileMissing"), { level: "info", target: { kind: "view", view: "settings" } });
      return;
    }
    setEditing({ document: newQuote(profile, shell.today, (shell.snapshot.settings.defaultCurrency as "EUR" | undefined) ?? "EUR"), existing: null });
  };
  const newVersion = async (item: QuoteItem) => {
    const quote = await loadFull(item);
    if (quote) setEditing({ document: followUpQuote(quote, profile, shell.today), existing: null });
  };
  const createInvoice = (item: QuoteItem, percent?: number, month?: DeliveredMonth) => void run(async () => {
    if (!shell.snapshot.settings.invoiceProfile) throw new IssueRefused(t("quotes.workflow.profileMissing"));
    const document = await invoiceFromQuote(item, profile, shell.today, percent, month);
    setDialog(null);
    setEditing(null);
    onInvoiceDraft({ document, existing: null, related: [], category: DEFAULT_INCOME_CATEGORY });
    return null;
  }, "quotes.workflow.invoiceFailed");
  const decide = (item: QuoteItem, decision: "accepted" | "rejected") => void run(async () => {
    await recordDecision(item, decision, shell.today);
    setEditing(null);
    return t(decision === "accepted" ? "quotes.workflow.accepted" : "quotes.workflow.rejected");
  }, "quotes.workflow.decisionFailed");

  const act = async (item: QuoteItem, action: Action) => {
    if (action === "open") return openFull(item);
    if (action === "newVersion") return newVersion(item);
    if (action === "accept" || action === "reject") return decide(item, action === "accept" ? "accepted" : "rejected");
    if (action === "invoice") return createInvoice(item);
    if (action === "advance") return setDialog({ kind: "advance", quote: item });
    const quote = await loadFull(item);
    if (!quote) return;
    if (action === "confirmation" && quoteDocument(quote)?.quoteDecision !== "accepted") {
      shell.notify(t("quotes.workflow.acceptFirst"), { level: "info" });
      return;
    }
    setDialog({ kind: action, quote });
  };

  useEffect(() => {
    if (!request) return;
    onRequestTaken();
    if (request.kind === "new") startNew();
    else void loadFull({ id: request.id } as QuoteItem).then((quote) => {
      if (!quote) return;
      if (request.confirmation) setDialog({ kind: "confirmation", quote });
      else setEditing({ document: documentOf(quote)!, existing: quote });
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [request]);

  const items = quotes.page.items as QuoteItem[];
  const both = unanswered.length > 0 && items.length > 0;
  return (
    <>
      {unanswered.length > 0 ? (
        <section aria-labelledby="quotes-unanswered">
          <h2 id="quotes-unanswered">{t("quotes.unanswered", { count: unanswered.length })}</h2>
          <ul className="sales-rows">
            {unanswered.map((item) => <UnansweredRow key={item.id} item={item} today={shell.today} readOnly={readOnly} onConfirmMail={(decision) => decide(item, decision)} />)}
          </ul>
        </section>
      ) : null}
      <section aria-labelledby={both ? "quotes-all" : undefined} aria-label={both ? undefined : t("quotes.all")}>
        {both ? <h2 id="quotes-all">{t("quotes.allCount", { count: quotes.page.totalItems })}</h2> : null}
        {!quotes.current ? <p role="status">{t("quotes.loading")}</p> : items.length === 0 ? (
          <EmptyState title={search ? t("quotes.noMatch", { search }) : t("quotes.emptyTitle")} text={search ? undefined : t("quotes.empty")} />
        ) : (
          <div className="sales-rows">
            {items.map((item) => (
              <QuoteRow key={item.id} item={item} today={shell.today} hideAmounts={privacy} readOnly={readOnly}
                        onAction={(action) => void act(item, action)} onOpen={() => void openFull(item)} onTrash={() => setDialog({ kind: "trash", quote: item })} />
            ))}
          </div>
        )}
        <PagingBar page={paging.page} pageSize={paging.pageSize} totalItems={quotes.page.totalItems} onPageChange={paging.setPage} onPageSizeChange={paging.setPageSize} />
      </section>
      {editing ? (
        <QuoteEditor editing={editing} busy={busy} onEditing={setEditing} actions={{
          onClose: () => setEditing(null),
          onSave: () => void run(async () => {
            if (editing.existing && documentOf(editing.existing) && editing.existing.originalPath) return t("quotes.workflow.issuedUnchanged");
            await saveQuote(editing.document, editing.existing);
            setEditing(null);
            return t("quotes.workflow.draftSaved");
          }, "quotes.workflow.saveFailed"),
          onIssue: () => void run(async () => {
            if (editing.existing?.originalPath) throw new IssueRefused(t("quotes.workflow.alreadyIssued"));
            await finalizeQuote(editing.document, editing.existing, new Date());
            setEditing(null);
            return t("quotes.workflow.issued");
          }, "quotes.workflow.issueFailed"),
          onTrash: () => editing.existing && setDialog({ kind: "trash", quote: editing.existing }),
          onDecision: (decision) => editing.existing && decide(editing.existing, decision),
          onChangeDialog: () => editing.existing && setDialog({ kind: "change", quote: editing.existing }),
          onNewVersion: () => editing.existing && void newVersion(editing.existing),
        }} />
      ) : null}
      {dialog?.kind === "advance" ? (
        <AdvanceDialog quote={dialog.quote} busy={busy} onClose={() => setDialog(null)} onConfirm={(percent) => createInvoice(dialog.quote, percent)} />
      ) : null}
      {dialog?.kind === "change" ? (
        <ChangeDialog quote={dialog.quote} onClose={() => setDialog(null)}
                      onNewVersion={() => { const quote = dialog.quote; setDialog(null); void newVersion(quote); }}
                      onAcceptWithChanges={() => { setEditing(null); setDialog({ kind: "confirmation", quote: dialog.quote, withChanges: true }); }} />
      ) : null}
      {dialog?.kind === "confirmation" ? (
        <ConfirmationDialog quote={dialog.quote} readOnly={readOnly} busy={busy} notifyError={notifyError} onClose={() => setDialog(null)}
                            onInvoice={() => createInvoice(dialog.quote)}
                            onCreate={(lines, deliveryDate) => void run(async () => {
                              await createConfirmation(dialog.quote, confirmationOf(dialog.quote, lines, deliveryDate, new Date(), shell.today));
                              setDialog(null);
                              return t("quotes.workflow.confirmationCreated");
                            }, "quotes.workflow.confirmationFailed", true)}
                            onCancelConfirmation={(confirmation, reason) => void run(async () => {
                              await cancelConfirmation(confirmation, reason, shell.today);
                              setDialog(null);
                              return t("quotes.workflow.confirmationCancelled");
                            }, "quotes.workflow.confirmationCancelFailed")} />
      ) : null}
      {dialog?.kind === "delivery" ? (
        <DeliveryDialog quote={dialog.quote} today={shell.today} readOnly={readOnly} busy={busy} notifyError={notifyError} onClose={() => setDialog(null)}
                        onOpenNote={(note) => void openOriginal(note.id, shell.notify)}
                        onBillMonth={(month) => createInvoice(dialog.quote, undefined, month)}
                        onCreate={(order, quantities, date) => void run(async () => {
                          const note = deliveryNoteOf(documentOf(order)!, order.invoiceNumber, dialog.quote.id, quantities, date, new Date());
                          const { receipt, pdfBytes } = await createDeliveryNote(dialog.quote, note);
                          setDialog(null);
                          try {
                            await api.exportPdf(receipt.invoiceNumber, pdfBytes);
                          } catch (failure) {
                            notifyError(t("quotes.delivery.copyFailed", { error: errorText(failure) }));
                          }
                          return t("quotes.delivery.saved");
                        }, "quotes.delivery.failed")} />
      ) : null}
      {dialog?.kind === "trash" ? (
        <ConfirmDialog title={dialog.quote.originalPath ? t("quotes.trashIssuedTitle", { number: dialog.quote.invoiceNumber }) : t("quotes.trashDraftTitle")}
                       description={t("quotes.trashDescription")} confirmLabel={t("invoices.moveToTrash")} destructive
                       onCancel={() => setDialog(null)}
                       onConfirm={() => {
                         const quote = dialog.quote;
                         setDialog(null);
                         void run(async () => {
                           await invoke("delete_receipt", { id: quote.id, expectedEventId: quote.versionEventId ?? null });
                           setEditing(null);
                           return t("quotes.workflow.trashed");
                         }, "quotes.workflow.deleteFailed");
                       }} />
      ) : null}
    </>
  );
}
