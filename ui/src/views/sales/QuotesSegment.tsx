// The quotes segment of the sales overview: the quotes awaiting an answer
// and every quote with its state.

import { useEffect, useMemo } from "react";
import { EmptyState, ListRow, PagingBar, usePaging, type RowAction } from "../../components/Lists";
import { formatDate, formatMoney } from "../../format/display";
import { t } from "../../i18n";
import { usePrivacy, useShell } from "../../shell/context";
import { cleanRequest, useReceiptPage } from "../receipts/listController";
import { awaitingAnswer, quoteDocument, quoteState, type QuoteItem } from "./quotes";
import type { Editing } from "./InvoiceEditor";

export type QuoteRequest = { kind: "new" } | { kind: "open"; id: string; confirmation?: boolean };

const dayCount = (from: string, to: string) => Math.round((Date.parse(`${to}T12:00:00Z`) - Date.parse(`${from}T12:00:00Z`)) / 86_400_000);

function QuoteRow({ item, today, hideAmounts }: { item: QuoteItem; today: string; hideAmounts: boolean }) {
  const state = quoteState(item, today);
  const document = quoteDocument(item);
  const customer = item.vendor || t("invoices.drafts.noRecipient");
  const stateLabel = t(`common.quoteState.${state}`);
  const amount = formatMoney(item.grossAmount, item.currency);
  const label = [t("quotes.card.open", { customer }), item.invoiceNumber ? t("quotes.card.number", { number: item.invoiceNumber }) : "",
    t("quotes.card.date", { date: formatDate(item.invoiceDate) }), t("quotes.card.validUntil", { date: formatDate(document?.dueDate ?? null) }),
    t("quotes.card.status", { status: stateLabel }), hideAmounts ? "" : t("quotes.card.amount", { amount })].filter(Boolean).join(", ");
  const actions: RowAction[] = [];
  return (
    <ListRow actions={actions} label={label} className="sales-row sales-quote-row">
      <span className="sales-row-name">{customer}<small>{item.invoiceNumber || t("common.quoteState.draft")}</small></span>
      <span>{formatDate(item.invoiceDate)}</span>
      <span>{t("quotes.validUntilOn", { date: formatDate(document?.dueDate ?? null) })}</span>
      <span className="chip" data-state={state}>{stateLabel}</span>
      <span className="sales-row-amount">{hideAmounts ? "••••" : amount}</span>
      <span />
    </ListRow>
  );
}

function UnansweredRow({ item, today }: { item: QuoteItem; today: string }) {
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
    </li>
  );
}

export function QuotesSegment({ search, request, onRequestTaken, onAwaiting }: {
  search: string; request: QuoteRequest | null; onRequestTaken: () => void; onAwaiting: (count: number) => void; onInvoiceDraft: (editing: Editing) => void;
}) {
  const shell = useShell();
  const privacy = usePrivacy();
  const paging = usePaging(search);
  const notifyError = (key: string) => (message: string) => shell.notify(t(key, { error: message }), { level: "error" });
  const pageRequest = useMemo(() => cleanRequest({ documentType: "quote", includePayments: false, search, page: paging.page, pageSize: paging.pageSize }),
    [search, paging.page, paging.pageSize]);
  const quotes = useReceiptPage(pageRequest, shell.dataVersion, notifyError("quotes.workflow.listLoadFailed"));
  const all = useReceiptPage({ documentType: "quote", includePayments: false, search: "", page: 0, pageSize: 1000 }, `${shell.dataVersion}|${shell.today}`,
    notifyError("quotes.workflow.unansweredLoadFailed"));
  const unanswered = useMemo(() => (all.page.items as QuoteItem[]).filter((item) => awaitingAnswer(item, shell.today) !== null)
    .sort((a, b) => (quoteDocument(a)?.dueDate ?? "").localeCompare(quoteDocument(b)?.dueDate ?? "")), [all.page, shell.today]);
  useEffect(() => onAwaiting(unanswered.length), [unanswered.length, onAwaiting]);
  useEffect(() => {
    if (request) onRequestTaken();
  }, [request, onRequestTaken]);
  const items = quotes.page.items as QuoteItem[];
  return (
    <>
      {unanswered.length > 0 ? (
        <section aria-labelledby="quotes-unanswered">
          <h2 id="quotes-unanswered">{t("quotes.unanswered", { count: unanswered.length })}</h2>
          <ul className="sales-rows">{unanswered.map((item) => <UnansweredRow key={item.id} item={item} today={shell.today} />)}</ul>
        </section>
      ) : null}
      <section aria-labelledby={unanswered.length > 0 && items.length > 0 ? "quotes-all" : undefined} aria-label={unanswered.length > 0 && items.length > 0 ? undefined : t("quotes.all")}>
        {unanswered.length > 0 && items.length > 0 ? <h2 id="quotes-all">{t("quotes.allCount", { count: quotes.page.totalItems })}</h2> : null}
        {!quotes.current ? <p role="status">{t("quotes.loading")}</p> : items.length === 0 ? (
          <EmptyState title={search ? t("quotes.noMatch", { search }) : t("quotes.emptyTitle")} text={search ? undefined : t("quotes.empty")} />
        ) : (
          <div className="sales-rows">{items.map((item) => <QuoteRow key={item.id} item={item} today={shell.today} hideAmounts={privacy} />)}</div>
        )}
        <PagingBar page={paging.page} pageSize={paging.pageSize} totalItems={quotes.page.totalItems} onPageChange={paging.setPage} onPageSizeChange={paging.setPageSize} />
      </section>
    </>
  );
}
