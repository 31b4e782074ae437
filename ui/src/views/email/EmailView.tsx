// The e-mail view: its header with the account button, the sent log and the
// received side (the mailboxes with their last check, and the fetch log).

import { useEffect, useMemo, useState } from "react";
import { errorText, invoke } from "../../client/invoke";
import { Button, PageHeader, SearchBox } from "../../components/Forms";
import { useStore } from "../../components/hooks";
import { Tabs } from "../../components/Tabs";
import { EmptyState, FilterSelect, PagingBar, pagingHidden, usePagedList } from "../../components/Lists";
import { formatDateTime } from "../../format/display";
import { t } from "../../i18n";
import { useReadOnly, useShell } from "../../shell/context";
import { mailAccounts } from "./accounts";
import { chipOf, entryLabel, latestPerAttempt, matchesSearch, withoutUndeliverable, type SentEntry } from "./sentLog";
import "./email.css";

type Tab = "sent" | "received";

export function EmailView() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const state = useStore(mailAccounts.subscribe, mailAccounts.snapshot);
  const [tab, setTab] = useState<Tab>("sent");
  useEffect(() => {
    void mailAccounts.start();
  }, []);
  const locked = state.error !== null;
  const action = locked ? (
    <Button variant="primary" onClick={() => void mailAccounts.retry()}>{t("email.view.unlock")}</Button>
  ) : state.status.accounts.length > 0 ? (
    <Button onClick={() => shell.navigate("settings", "email")}>{t("email.view.manage")}</Button>
  ) : (
    <Button variant="primary" disabled={readOnly} onClick={() => mailAccounts.openNew()}>{t("email.view.setUp")}</Button>
  );
  return (
    <div className="email-view">
      <PageHeader title={t("common.nav.email")} actions={action} />
      <Tabs label={t("email.view.tabs")} value={tab} onChange={setTab}
            tabs={[{ key: "sent", label: t("email.view.sentTab") }, { key: "received", label: t("email.view.receivedTab") }]} />
      <div role="tabpanel" className="email-panel" aria-label={t(tab === "sent" ? "email.view.sentTab" : "email.view.receivedTab")}>
        {tab === "sent" ? <SentTab /> : <ReceivedTab />}
      </div>
    </div>
  );
}

interface LogAccount { accountId: string; checkedAt: string; messagesScanned: number; imported: number; duplicates: number; ignoredItems: number; error?: string | null }
interface LogDocument { fileName: string; receiptId?: string | null; outcome: "imported" | "duplicate" | "rejected" | "failed" }
interface LogSignal { receiptId: string; label: string; decision?: string | null; bounced?: boolean | null }
interface LogMail { id: string; subject?: string | null; from?: string | null; accountId: string; receivedAt?: string | null; checkedAt: string; documents: LogDocument[]; signals: LogSignal[] }
interface ImportLog { accounts: LogAccount[]; mails: LogMail[] }

const OUTCOMES: Record<LogDocument["outcome"], { key: string; tone: string }> = {
  imported: { key: "email.view.outcome.imported", tone: "done" },
  duplicate: { key: "email.view.outcome.duplicate", tone: "open" },
  rejected: { key: "email.view.outcome.rejected", tone: "urgent" },
  failed: { key: "email.view.outcome.failed", tone: "due" },
};

function signalText(signal: LogSignal): string {
  if (signal.bounced) return t("email.view.bounceFor", { label: signal.label });
  if (signal.decision) return t("email.view.decisionFor", { label: signal.label });
  return t("email.view.replyFor", { label: signal.label });
}

function ReceivedTab() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const state = useStore(mailAccounts.subscribe, mailAccounts.snapshot);
  const [log, setLog] = useState<ImportLog | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    invoke("mail_import_log", {}).then(
      (answer) => current && (setLog(answer as unknown as ImportLog), setFailure(null)),
      (error) => current && setFailure(errorText(error)));
    return () => {
      current = false;
    };
  }, [state.scans, shell.dataVersion]);
  const locked = state.error !== null;
  const receiving = state.status.accounts.filter((account) => account.receiveEnabled);
  const labels = new Map(state.status.accounts.map((account) => [account.id, account.label]));
  const mails = useMemo(() => log?.mails ?? [], [log]);
  const paged = usePagedList(mails, log);
  return (
    <>
      <section className="email-section" aria-labelledby="email-mailboxes">
        <div className="email-section-head">
          <h2 id="email-mailboxes">{t("email.view.mailboxes")}</h2>
          {receiving.length > 0 ? (
            <Button variant="primary" disabled={state.scanning || state.busy || readOnly} onClick={() => void mailAccounts.scan(true)}>
              {state.scanning ? t("email.view.scanning") : t("email.view.scanNow")}
            </Button>
          ) : null}
        </div>
        {locked ? <p className="callout callout-attention" role="note">{t("email.view.lockedNote")}</p> : null}
        {receiving.length === 0 && !locked ? <EmptyState title={t("email.view.noMailbox")} text={t("email.view.noMailboxHint")} /> : null}
        <ul className="email-list">
          {receiving.map((account) => {
            const entry = log?.accounts.find((check) => check.accountId === account.id) ?? null;
            const checked = entry?.checkedAt ?? account.lastCheckedAt ?? null;
            return (
              <li key={account.id} className="email-row">
                <div>
                  <strong>{account.label}</strong> · {account.fromEmail || account.username}
                  <p className="field-hint">{checked ? t("email.view.lastChecked", { time: formatDateTime(checked) }) : t("email.view.notChecked")}</p>
                  {entry ? (
                    <p className="field-hint">
                      {[entry.messagesScanned ? t("email.view.checkScanned", { count: entry.messagesScanned, imported: entry.imported }) : "",
                        entry.duplicates ? t("email.view.checkDuplicates", { count: entry.duplicates }) : "",
                        entry.ignoredItems ? t("email.view.checkIgnored", { count: entry.ignoredItems }) : ""].filter(Boolean).join(" · ")}
                    </p>
                  ) : null}
                  {entry?.error ? <p className="field-error">{entry.error}</p> : null}
                </div>
                {log ? <span className={`chip chip-${entry?.error ? "urgent" : "done"}`}>{entry?.error ? t("email.view.failed") : t("email.view.ready")}</span> : null}
              </li>
            );
          })}
        </ul>
      </section>
      <section className="email-section" aria-labelledby="email-log">
        <div className="email-section-head">
          <h2 id="email-log">{t("email.view.fetchLog")}</h2>
          <span className="field-hint">{t("email.view.onThisDevice")}</span>
        </div>
        {failure ? <p className="callout callout-danger" role="alert">{t("email.view.loadFailed", { error: failure })}</p>
          : !log ? <p className="field-hint">{t("email.view.fetchLogLoading")}</p>
            : mails.length === 0 ? <EmptyState title={t("email.view.noMails")} text={t("email.view.noMailsHint")} /> : (
              <ul className="email-list" aria-label={t("email.view.fetchLog")}>
                {paged.items.map((mail) => (
                  <li key={mail.id} className="email-row email-mail">
                    <div>
                      <strong>{mail.subject || t("email.view.noSubject")}</strong>
                      <p className="field-hint">
                        {[mail.from ?? "", labels.get(mail.accountId) ?? (locked ? "" : t("email.view.removedAccount"))].filter(Boolean).join(" · ")}
                      </p>
                      <ul className="email-documents">
                        {mail.documents.map((document, index) => (
                          <li key={`${document.fileName}-${index}`}>
                            {document.receiptId ? <Button variant="quiet" onClick={() => void shell.openReceipt(document.receiptId!)}>{document.fileName}</Button>
                              : <span>{document.fileName}</span>}
                            <span className={`chip chip-${OUTCOMES[document.outcome].tone}`}>{t(OUTCOMES[document.outcome].key)}</span>
                          </li>
                        ))}
                        {mail.signals.map((signal, index) => (
                          <li key={`signal-${index}`}>
                            <Button variant="quiet" onClick={() => void shell.openReceipt(signal.receiptId)}>{signalText(signal)}</Button>
                          </li>
                        ))}
                      </ul>
                    </div>
                    <span className="field-hint">{formatDateTime(mail.receivedAt || mail.checkedAt)}</span>
                  </li>
                ))}
              </ul>
            )}
        {!pagingHidden(mails.length, paged.paging.pageSize) ? <PagingBar {...paged.paging} /> : null}
      </section>
    </>
  );
}

function SentTab() {
  const shell = useShell();
  const years = useMemo(() => Array.from({ length: 5 }, (_, index) => String(Number(shell.currentYear) - index)), [shell.currentYear]);
  const [year, setYear] = useState(shell.currentYear);
  const [search, setSearch] = useState("");
  const [entries, setEntries] = useState<SentEntry[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    setEntries(null);
    invoke("delivery_log", { year }).then(
      (answer) => current && (setEntries(latestPerAttempt(answer as unknown as SentEntry[])), setFailure(null)),
      (error) => current && setFailure(errorText(error)));
    return () => {
      current = false;
    };
  }, [year, shell.dataVersion]);
  const shown = useMemo(() => (entries ?? []).filter((entry) => matchesSearch(entry, search)), [entries, search]);
  const paged = usePagedList(shown, `${year}|${search}`);
  return (
    <section className="email-section" aria-labelledby="email-sent">
      <div className="email-section-head">
        <h2 id="email-sent">{t("email.view.sentLog")}</h2>
        <span className="field-hint">{t("email.view.dispatches", { count: shown.length })}</span>
      </div>
      <div className="email-filters">
        <SearchBox value={search} onChange={setSearch} label={t("email.view.searchSent")} placeholder={t("email.view.searchSent")} />
        <FilterSelect label={t("email.view.year")} value={year} values={years} onChange={setYear} />
      </div>
      {failure ? <p className="callout callout-danger" role="alert">{t("email.view.loadFailed", { error: failure })}</p>
        : !entries ? <p className="field-hint">{t("email.view.sentLoading")}</p>
          : shown.length === 0 ? (search.trim()
            ? <EmptyState title={t("email.view.noMatches", { search: search.trim() })} text={t("email.view.adjustSearch")} />
            : <EmptyState title={t("email.view.nothingSent", { year })} text={t("email.view.nothingSentHint")} />) : (
            <ul className="email-list" aria-label={t("email.view.sentLog")}>
              {paged.items.map((entry) => {
                const chip = chipOf(entry);
                return (
                  <li key={`${entry.receiptId}|${entry.attemptId}`} className="email-row email-sent">
                    <button type="button" className="email-row-open" onClick={() => void shell.openReceipt(entry.receiptId)}>
                      <strong>{entryLabel(entry)} · {entry.counterparty || t("email.view.noRecipient")}</strong>
                      <span className="field-hint">
                        {entry.recipient ? `${t("email.view.toRecipient", { recipient: entry.recipient })} · ` : ""}
                        {entry.channel ? t(`email.view.channel.${channelKey(entry.channel)}`) : t("email.view.noRoute")}
                      </span>
                      {entry.status === "failed" && entry.error ? <span className="field-error">{withoutUndeliverable(entry.error)}</span> : null}
                    </button>
                    <span className={`chip chip-${chip.tone}`}>{chip.text}</span>
                    <span className="field-hint">{formatDateTime(entry.createdAt)}</span>
                  </li>
                );
              })}
            </ul>
          )}
      {!pagingHidden(shown.length, paged.paging.pageSize) ? <PagingBar {...paged.paging} /> : null}
    </section>
  );
}

const CHANNEL_KEYS: Record<string, string> = { "system-share": "systemShare" };
const channelKey = (channel: string) => CHANNEL_KEYS[channel] ?? channel;
