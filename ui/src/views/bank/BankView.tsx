// "Bank": the business accounts with their balances, the bank lines page
// by page, and every decision on a line. The backend computes matches and
// bookings; the view shows its proposals and sends the user's decisions.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ConfirmDialog, DialogFrame } from "../../components/Dialog";
import { Banner, Button, ChoiceGroup, PageHeader, SearchBox } from "../../components/Forms";
import { EmptyState, PagingBar, usePaging } from "../../components/Lists";
import { errorText, invoke } from "../../client/invoke";
import { openDialog } from "../../client/api";
import type { WorkspaceSnapshot } from "../../client/commands";
import { formatDate } from "../../format/display";
import { t } from "../../i18n";
import { registerShellAction, shellActionHandler, useModules, usePrivacy, useReadOnly, useShell } from "../../shell/context";
import type { Receipt } from "../receipts/model";
import { AccountDialog, defaultAccountName, defaultStartDate, draftOf, type AccountDraft } from "./AccountDialog";
import { BookingDialog, bookingContext } from "./BookingDialog";
import { SplitDialog } from "./SplitDialog";
import { splitParts } from "./split";
import { TransferDialog } from "./TransferDialog";
import { DuplicatesDialog } from "./DuplicatesDialog";
import { ConnectDialog, type ConnectRequest, type NewAccount } from "./ConnectDialog";
import { connectable, fetchable, newIbans, type BankStep } from "./connections";
import { FetchDialog } from "./FetchDialog";
import { MoreAccountsDialog } from "./MoreAccountsDialog";
import { useBankFetch } from "./useBankFetch";
import { LineRow, moneyFormatter, type LineAction } from "./LineRow";
import {
  isOpenOrAwaiting, LINE_FILTERS, proposalParts, safeProposals, shortIban, type BankAccount, type BankLine, type Confirmation, type ConfirmPart,
  type Decision, type FilePreview, type ImportResult, type LineFilter, type OpenReceipt,
} from "./model";
import { ReceiptPicker } from "./ReceiptPicker";
import { importTarget, previewSummary, resultNotice, STATEMENT_EXTENSIONS } from "./statementImport";
import { useBankData } from "./useBankData";
import "./bank.css";

const FILTER_KEYS: Record<LineFilter, string> = {
  open: "bank.stateOpen", awaiting: "bank.stateAwaiting", assigned: "bank.stateAssigned", private: "bank.statePrivate", ignored: "bank.stateIgnored",
  all: "bank.stateAll",
};

type Dialog =
  | { kind: "picker"; line: BankLine }
  | { kind: "book"; line: BankLine }
  | { kind: "split"; line: BankLine }
  | { kind: "transfer"; line: BankLine }
  | { kind: "duplicates"; line: BankLine }
  | { kind: "release"; line: BankLine }
  | { kind: "account"; draft: AccountDraft; title: string; confirmLabel: string; importing?: { path: string; preview: FilePreview } }
  | { kind: "importChoice"; path: string; preview: FilePreview }
  | { kind: "addWay" }
  | { kind: "disconnect"; account: BankAccount }
  | { kind: "connect"; account: BankAccount | null; failed: boolean }
  | { kind: "more"; from: string; ibans: string[]; startDate: string; bankName: string | null };

type AddWay = "bank" | "file" | "manual";

function AddWayDialog({ online, onChoose, onClose }: { online: boolean; onChoose: (way: AddWay) => void; onClose: () => void }) {
  const ways: { value: AddWay; label: string }[] = [
    ...(online ? [{ value: "bank" as const, label: t("bank.addBank") }] : []),
    { value: "file", label: t("bank.addFile") },
    { value: "manual", label: t("bank.addManual") },
  ];
  const [chosen, setChosen] = useState<AddWay>(ways[0]!.value);
  return (
    <DialogFrame portal title={t("bank.addAccount")} onClose={onClose}
                 footer={(
                   <>
                     <Button onClick={onClose}>{t("common.confirm.cancel")}</Button>
                     <Button variant="primary" onClick={() => onChoose(chosen)}>{t("bank.addNext")}</Button>
                   </>
                 )}>
      <div className="bank-choices">
        <ChoiceGroup label={t("bank.addWay")} variant="list" value={chosen} choices={ways} onChange={setChosen} />
      </div>
    </DialogFrame>
  );
}

function ImportChoice({ preview, accounts, busy, onChoose, onClose }: {
  preview: FilePreview; accounts: BankAccount[]; busy: boolean; onChoose: (accountId: string | null) => void; onClose: () => void;
}) {
  const open = accounts.filter((account) => !account.closed);
  const [chosen, setChosen] = useState<string>(open[0]?.id ?? "new");
  return (
    <DialogFrame portal busy={busy} title={t("bank.importTitle")} onClose={onClose}
                 footer={(
                   <>
                     <Button onClick={onClose} disabled={busy}>{t("common.confirm.cancel")}</Button>
                     <Button variant="primary" disabled={busy} onClick={() => onChoose(chosen === "new" ? null : chosen)}>{t("bank.importConfirm")}</Button>
                   </>
                 )}>
      <p>{previewSummary(preview)}</p>
      <div className="bank-choices">
        <ChoiceGroup label={t("bank.importAccount")} variant="list" value={chosen}
                     choices={[...open.map((account) => ({ value: account.id, label: account.name, hint: shortIban(account.iban) })),
                       { value: "new", label: t("bank.importNewAccount") }]}
                     onChange={setChosen} />
      </div>
    </DialogFrame>
  );
}

export function BankView() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const modules = useModules();
  const privacy = usePrivacy();
  const money = useMemo(() => moneyFormatter(privacy), [privacy]);
  const [accountId, setAccountId] = useState<string | null>(null);
  // A caller may open the view on a state; otherwise it opens on the open lines.
  const [filter, setFilter] = useState<LineFilter>(() => (LINE_FILTERS as readonly string[]).includes(shell.section ?? "") ? shell.section as LineFilter
    : shell.section?.startsWith("book:") ? "awaiting" : "open");
  const [searchText, setSearchText] = useState("");
  const [search, setSearch] = useState("");
  const [reloads, setReloads] = useState(0);
  const [busy, setBusy] = useState(false);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  useEffect(() => {
    const timer = window.setTimeout(() => setSearch(searchText.trim()), 180);
    return () => window.clearTimeout(timer);
  }, [searchText]);
  const paging = usePaging(`${accountId}|${filter}|${search}`);
  const version = `${shell.dataVersion}|${reloads}`;
  const data = useBankData({ accountId, filter, search, page: paging.page, pageSize: paging.pageSize }, version);
  const accounts = useMemo(() => data.overview?.accounts ?? [], [data.overview]);
  const lines = data.page?.items ?? [];
  const target = { kind: "view" as const, view: "bank" as const };
  const fail = useCallback((message: string) => shell.notify(message, { level: "error", target }), [shell]);
  const reload = () => setReloads((count) => count + 1);
  const fetching = useBankFetch({
    nameOf: (id) => accounts.find((account) => account.id === id)?.name ?? "",
    notify: (message, level) => shell.notify(message, { level, target }),
    onChanged: () => {
      reload();
      void shell.reload();
    },
  });

  useEffect(() => {
    if (accountId && data.overview && !accounts.some((account) => account.id === accountId)) setAccountId(null);
  }, [accountId, accounts, data.overview]);

  /** Runs one state-changing command; the lines and reviews reload whether it succeeded or not. */
  const run = async (work: () => Promise<string | null>) => {
    if (busy) return false;
    setBusy(true);
    shell.busy.set(true);
    try {
      const message = await work();
      if (message) shell.notify(message, { level: "success", target });
      return true;
    } catch (failure) {
      fail(errorText(failure));
      return false;
    } finally {
      setBusy(false);
      shell.busy.set(false);
      reload();
    }
  };

  const takeSnapshot = (snapshot: WorkspaceSnapshot) => {
    shell.takeSnapshot(snapshot);
    shellActionHandler("sync")?.();
  };

  const confirm = (confirmations: Confirmation[], message?: string) => run(async () => {
    const snapshot = await invoke("confirm_bank_lines", { confirmations: confirmations as unknown as Record<string, unknown>[] });
    takeSnapshot(snapshot);
    const recorded = confirmations.flatMap((entry) => entry.parts).filter((part) => part.kind === "pay" || part.kind === "book").length;
    return message ?? t("common.app.paymentsRecorded", { count: recorded });
  });

  const decide = (line: BankLine, decision: Decision, message: string) => run(async () => {
    await invoke("decide_bank_line", { lineId: line.id, expectedVersions: line.versions, decision: decision as unknown as Record<string, unknown> });
    return message;
  });

  const release = (line: BankLine, forgo: boolean) => run(async () => {
    takeSnapshot(await invoke("release_bank_line", { lineId: line.id, expectedVersions: line.versions, forgo }));
    return t("bank.released");
  });

  const receiptsOf = (line: BankLine): OpenReceipt[] => data.openReceipts.get(line.accountId) ?? [];
  const single = (line: BankLine, parts: ConfirmPart[], message?: string) =>
    confirm([{ lineId: line.id, expectedVersions: data.review.get(line.id)?.versions ?? line.versions, parts }], message);

  const onAction = (action: LineAction, line: BankLine, options?: { writeOffRest?: boolean }) => {
    const entry = data.review.get(line.id);
    switch (action) {
      case "accept":
        if (entry) void single(line, proposalParts(entry, receiptsOf(line), options?.writeOffRest ?? false));
        return;
      case "link":
        if (entry) void single(line, entry.recorded.map((payment) => ({ kind: "link", ...payment })), t("bank.linked"));
        return;
      case "acceptTransfer":
        void single(line, [{ kind: "transfer", amountCents: line.amountCents, accountId: entry?.transferAccountId ?? null }], t("bank.decidedTransfer"));
        return;
      case "assign":
      case "chooseOther":
        setDialog({ kind: "picker", line });
        return;
      case "bookWithout":
        setDialog({ kind: "book", line });
        return;
      case "duplicates":
        setDialog({ kind: "duplicates", line });
        return;
      case "split":
        setDialog({ kind: "split", line });
        return;
      case "transfer":
        setDialog({ kind: "transfer", line });
        return;
      case "release":
        setDialog({ kind: "release", line });
        return;
      case "reopen":
        if (line.state === "awaiting") void decide(line, { state: "open" }, t("bank.reopened"));
        else void release(line, false);
        return;
      case "markPrivate":
        void decide(line, { state: "assigned", parts: [{ kind: "private", amountCents: line.amountCents }] }, t("bank.decidedPrivate"));
        return;
      case "awaitReceipt":
        void decide(line, { state: "awaiting" }, t("bank.decidedAwaiting"));
        return;
      case "ignore":
        void decide(line, { state: "ignored" }, t("bank.decidedIgnored"));
        return;
      case "alwaysPrivate":
        void run(async () => {
          await invoke("add_bank_rule", { lineId: line.id });
          return t("bank.ruleAdded");
        });
        return;
      case "liftRule":
        if (line.ruleId) {
          const ruleId = line.ruleId;
          void run(async () => {
            await invoke("remove_bank_rule", { ruleId });
            return t("bank.ruleLifted");
          });
        }
    }
  };

  // --- Accounts and statement files ---------------------------------------------------------

  const importInto = async (path: string, id: string) => {
    const result = await invoke("import_bank_file", { path, accountId: id }) as unknown as ImportResult;
    const notice = resultNotice(result, false);
    shell.notify(notice.message, { level: notice.level, target });
    setAccountId(id);
    setFilter("open");
    await shell.reload();
  };

  const newAccountFor = (path: string, preview: FilePreview) => {
    const profile = (shell.snapshot.settings.accountingProfile ?? {}) as { fiscalYearStart?: string };
    setDialog({
      kind: "account", title: t("bank.importTitle"), confirmLabel: t("bank.importConfirm"), importing: { path, preview },
      draft: { name: defaultAccountName(preview.accountIban), iban: preview.accountIban ?? undefined, startDate: defaultStartDate(shell.today, profile.fiscalYearStart), closed: false },
    });
  };

  const startImport = async () => {
    if (busy) return;
    let path: string | null;
    try {
      const chosen = await openDialog({ title: t("bank.importFile"), filters: [{ name: t("bank.statementFiles"), extensions: STATEMENT_EXTENSIONS }] });
      path = Array.isArray(chosen) ? (chosen[0] ?? null) : chosen;
    } catch (failure) {
      fail(errorText(failure));
      return;
    }
    if (!path) return;
    const picked = path;
    let preview: FilePreview;
    let known: BankAccount[];
    try {
      [preview, known] = await Promise.all([
        invoke("inspect_bank_file", { path: picked }) as Promise<unknown> as Promise<FilePreview>,
        (invoke("bank_overview", {}) as Promise<unknown> as Promise<{ accounts: BankAccount[] }>).then((overview) => overview.accounts),
      ]);
    } catch (failure) {
      fail(t("bank.importFailed", { error: errorText(failure) }));
      return;
    }
    const where = importTarget(preview, known);
    if (where.kind === "account") {
      const id = where.accountId;
      await run(async () => {
        await importInto(picked, id);
        return null;
      });
    } else if (where.kind === "new") newAccountFor(picked, preview);
    else setDialog({ kind: "importChoice", path: picked, preview });
  };
  const importAction = useRef(startImport);
  importAction.current = startImport;
  useEffect(() => (readOnly || !modules.banking ? undefined : registerShellAction("statement", () => void importAction.current())), [modules.banking, readOnly]);
  // A caller (the inbox) may open the view to import a statement file at once.
  const importAsked = useRef(shell.section === "import");
  useEffect(() => {
    if (!importAsked.current || readOnly || !modules.banking) return;
    importAsked.current = false;
    void importAction.current();
  }, [modules.banking, readOnly]);

  const saveAccount = (draft: AccountDraft, importing?: { path: string; preview: FilePreview }) => run(async () => {
    const saved = await invoke("save_bank_account", { account: draft as unknown as Record<string, unknown> }) as unknown as { id: string; name: string };
    setDialog(null);
    if (importing) {
      await importInto(importing.path, saved.id);
      return null;
    }
    return t("bank.accountSaved", { name: saved.name });
  });

  const removeAccount = (id: string) => run(async () => {
    await invoke("remove_bank_account", { accountId: id });
    setDialog(null);
    return t("bank.accountRemoved");
  });

  const newAccount = () => {
    const profile = (shell.snapshot.settings.accountingProfile ?? {}) as { fiscalYearStart?: string };
    setDialog({ kind: "account", title: t("bank.accountNew"), confirmLabel: t("bank.save"), draft: { name: "", startDate: defaultStartDate(shell.today, profile.fiscalYearStart), closed: false } });
  };

  // --- Online banking ------------------------------------------------------------------------

  const connections = data.connections;
  const onlineAvailable = connections.fints || modules.qonto;
  const profileStart = () => defaultStartDate(shell.today, ((shell.snapshot.settings.accountingProfile ?? {}) as { fiscalYearStart?: string }).fiscalYearStart);

  const connectCall = (accountId: string, request: ConnectRequest) => () => (request.kind === "qonto"
    ? invoke("connect_qonto", { accountId, key: request.key })
    : invoke("connect_bank", { accountId, access: { ...request.access, customer: request.access.customer ?? "" } })) as Promise<unknown> as Promise<BankStep>;

  // Adding an account with a connection saves the account first; a failed
  // attempt leaves it saved, and the next attempt connects that account.
  const connectAccount = async (dialogAccount: BankAccount | null, request: ConnectRequest, fresh: NewAccount | null) => {
    let account = dialogAccount;
    if (!account && fresh) {
      const bankName = request.kind === "qonto" ? "Qonto" : request.bankName;
      const name = bankName ? `${bankName} …${fresh.iban.slice(-4)}` : defaultAccountName(fresh.iban);
      try {
        const saved = await invoke("save_bank_account", { account: { name, iban: fresh.iban, startDate: fresh.startDate, closed: false } }) as unknown as { id: string; name: string };
        account = { id: saved.id, name: saved.name, iban: fresh.iban, startDate: fresh.startDate, counts: { open: 0, awaiting: 0, assigned: 0, private: 0, ignored: 0 }, balances: {} };
      } catch (failure) {
        fail(errorText(failure));
        return;
      }
      reload();
    }
    if (!account) return;
    const connected = account;
    setDialog({ kind: "connect", account: connected, failed: false });
    fetching.connect(connected.id, connectCall(connected.id, request), {
      failed: () => setDialog((current) => (current?.kind === "connect" ? { ...current, failed: true } : current)),
      connected: (id, done) => {
        const further = newIbans(done.ibans, [...accounts, connected]);
        setDialog(further.length > 0 && request.kind === "fints"
          ? { kind: "more", from: id, ibans: further, startDate: connected.startDate, bankName: request.bankName }
          : null);
      },
    });
  };

  const addFurther = (from: string, ibans: string[], startDate: string, bankName: string | null) => run(async () => {
    const ids: string[] = [];
    for (const iban of ibans) {
      const name = bankName ? `${bankName} …${iban.slice(-4)}` : defaultAccountName(iban);
      const saved = await invoke("save_bank_account", { account: { name, iban, startDate, closed: false } }) as unknown as { id: string };
      ids.push(saved.id);
    }
    await invoke("share_bank_login", { from, accountIds: ids });
    setDialog(null);
    return t("bank.moreAdded", { count: ids.length });
  });

  const disconnectAccount = (id: string) => run(async () => {
    await invoke("disconnect_bank", { accountId: id });
    setDialog(null);
    return t("bank.disconnected");
  });

  const inScope = accounts.filter((account) => accountId === null || account.id === accountId);
  const fetchIds = inScope.filter((account) => fetchable(account, connections, modules)).map((account) => account.id);
  // A caller (the inbox) may open the booking of one line; a line already recorded says so instead.
  const bookAsked = useRef(shell.section?.startsWith("book:") ? shell.section.slice(5) : null);
  useEffect(() => {
    const wanted = bookAsked.current;
    if (!wanted || readOnly || !data.page || data.loading) return;
    bookAsked.current = null;
    const line = data.page.items.find((entry) => entry.id === wanted);
    if (!line) return;
    if (isOpenOrAwaiting(line) && data.review.get(line.id)?.state.kind !== "recorded") setDialog({ kind: "book", line });
    else shell.notify(t("bank.recorded"), { level: "info", target });
  });
  // A caller (the inbox) may open the view to fetch one account, once its accounts are known.
  const fetchAsked = useRef(shell.section?.startsWith("fetch:") ? shell.section.slice(6) : null);
  useEffect(() => {
    const wanted = fetchAsked.current;
    if (!wanted || readOnly || !modules.banking || !data.overview || data.loading) return;
    fetchAsked.current = null;
    const account = accounts.find((entry) => entry.id === wanted);
    if (account && fetchable(account, connections, modules)) fetching.fetchAccounts([account.id]);
  });

  if (!modules.banking) {
    return (
      <section className="bank-view">
        <EmptyState title={t("common.nav.bank")} text={t("common.app.moduleUnused", { name: t("common.nav.bank") })}>
          <Button onClick={() => shell.navigate("settings", "general")}>{t("common.nav.settings")}</Button>
        </EmptyState>
      </section>
    );
  }

  // --- Header and the safe proposals ------------------------------------------------------

  const totals = accounts.reduce((sum, account) => ({ open: sum.open + account.counts.open, awaiting: sum.awaiting + account.counts.awaiting }), { open: 0, awaiting: 0 });
  const lastDate = accounts.map((account) => account.lastDate ?? "").sort().at(-1) ?? "";
  const status = !lastDate ? t("bank.accountEmpty") : [
    totals.open > 0 ? t("bank.accountOpen", { count: totals.open }) : totals.awaiting > 0 ? t("bank.accountAwaiting", { count: totals.awaiting }) : t("bank.accountNothingOpen"),
    t("bank.accountUntil", { date: formatDate(lastDate) }),
  ].join(" · ");
  const pickerLine = dialog?.kind === "picker" ? dialog.line.id : null;
  const safe = !search && (filter === "open" || filter === "all") ? safeProposals(lines.filter(isOpenOrAwaiting), data.review, filter, pickerLine) : [];
  const acceptSafe = () => {
    const byId = new Map(lines.map((line) => [line.id, line]));
    void confirm(safe.map((entry) => ({
      lineId: entry.lineId, expectedVersions: entry.versions, parts: proposalParts(entry, receiptsOf(byId.get(entry.lineId)!)),
    })));
  };
  const showMainAction = lines.some(isOpenOrAwaiting);
  const settings = shell.snapshot.settings as { accountingProfile?: { bankAccount?: string; additionalBankAccounts?: { account: string; name?: string }[] } | null };
  const bookingAccounts = [
    { value: "", label: t("payments.defaultAccount") },
    ...(settings.accountingProfile?.additionalBankAccounts ?? []).map((entry) => ({ value: entry.account, label: entry.name ? `${entry.account} · ${entry.name}` : entry.account })),
  ];

  return (
    <section className="bank-view">
      <PageHeader title={t("common.nav.bank")} status={data.overview ? status : undefined}
                  actions={readOnly ? null : (
                    <>
                      {fetchIds.length > 0 ? (
                        <Button onClick={() => fetching.fetchAccounts(fetchIds)} disabled={busy || fetching.working}>{t("bank.fetch")}</Button>
                      ) : null}
                      <Button onClick={() => setDialog({ kind: "addWay" })} disabled={busy}>{t("bank.addAccount")}</Button>
                      <Button variant="primary" onClick={() => void startImport()} disabled={busy}>{t("bank.importFile")}</Button>
                    </>
                  )} />
      {data.failure ? <p className="field-error" role="alert">{t("bank.loadFailed", { error: data.failure })}</p> : null}
      {!data.overview && data.loading ? <p role="status">{t("bank.loading")}</p> : null}
      {data.overview && accounts.length === 0 ? (
        <EmptyState title={t("bank.emptyTitle")} text={t("bank.emptyText")}>
          {readOnly ? null : (
            <>
              <Button onClick={() => setDialog({ kind: "addWay" })}>{t("bank.addAccount")}</Button>
              <Button variant="primary" onClick={() => void startImport()}>{t("bank.importFile")}</Button>
            </>
          )}
        </EmptyState>
      ) : null}
      {accounts.length > 0 ? (
        <>
          <ul className="bank-accounts" aria-label={t("bank.accounts")}>
            {accounts.length > 1 ? (
              <li>
                <button type="button" className="bank-account form-control" aria-pressed={accountId === null} onClick={() => setAccountId(null)}>
                  <strong>{t("bank.allAccounts")}</strong>
                  <span>{t("bank.accountCount", { count: accounts.length })}</span>
                </button>
              </li>
            ) : null}
            {accounts.map((account) => (
              <li key={account.id} className="bank-account-entry">
                <button type="button" className="bank-account form-control" aria-pressed={accountId === account.id || accounts.length === 1}
                        onClick={() => setAccountId(account.id)}>
                  <strong>{account.name}</strong>
                  <span>{shortIban(account.iban)}{account.closed ? ` · ${t("bank.accountClosed")}` : ""}</span>
                  {account.balances.balance ? <span className="bank-balance">{money(account.balances.balance.cents)}</span> : null}
                  {account.balances.completeUntil && !account.balances.gap ? <small>{t("bank.balanceComplete", { date: formatDate(account.balances.completeUntil) })}</small> : null}
                  {accounts.length > 1 ? (
                    <small>{account.counts.open > 0 ? t("bank.accountOpen", { count: account.counts.open })
                      : account.counts.awaiting > 0 ? t("bank.accountAwaiting", { count: account.counts.awaiting }) : t("bank.accountNothingOpen")}</small>
                  ) : null}
                  {account.balances.gap ? (
                    <small className="bank-gap" role="note">{t("bank.balanceGap", {
                      from: formatDate(account.balances.gap.from), to: formatDate(account.balances.gap.to), amount: money(account.balances.gap.cents),
                    })}</small>
                  ) : null}
                </button>
                {readOnly ? (connections.accounts[account.id] ? (
                  <Button onClick={() => setDialog({ kind: "disconnect", account })} disabled={busy}>{t("bank.disconnect")}</Button>
                ) : null) : (
                  <div className="bank-account-actions">
                    {connectable(account, connections, modules.qonto) ? (
                      <Button onClick={() => setDialog({ kind: "connect", account, failed: false })} disabled={busy || fetching.working}
                              aria-label={t("bank.connectAccount", { name: account.name })}>{t("bank.connect")}</Button>
                    ) : null}
                    <Button onClick={() => setDialog({ kind: "account", title: t("bank.accountEditTitle"), confirmLabel: t("bank.save"), draft: draftOf(account) })}
                            aria-label={t("bank.editAccount", { name: account.name })}>{t("bank.edit")}</Button>
                  </div>
                )}
              </li>
            ))}
          </ul>
          {safe.length > 0 && !readOnly ? (
            <Banner title={t("bank.safeTitle", { count: safe.length })} text={t("bank.safeText")}
                    actions={<Button variant="primary" disabled={busy} onClick={acceptSafe}>{t("bank.acceptSafe")}</Button>} />
          ) : null}
          <div className="bank-filters">
            <ChoiceGroup label={t("bank.stateFilter")} variant="filter" value={filter}
                         choices={LINE_FILTERS.map((state) => ({
                           value: state, label: t(FILTER_KEYS[state]),
                           ...(state !== "all" && data.page ? { count: data.page.counts[state] } : {}),
                         }))}
                         onChange={setFilter} />
            <SearchBox value={searchText} onChange={setSearchText} label={t("bank.search")} placeholder={t("bank.search")} />
          </div>
          {data.page && lines.length === 0 ? (
            <EmptyState title={search ? t("bank.noMatch", { search }) : t("bank.noLines")} />
          ) : (
            <div className="bank-lines">
              {lines.map((line) => (
                <LineRow key={line.id} line={line} entry={data.review.get(line.id)} receipts={receiptsOf(line)} accounts={accounts} filter={filter}
                         readOnly={readOnly} busy={busy} showMainAction={showMainAction} money={money} onAction={onAction} />
              ))}
            </div>
          )}
          {data.page ? (
            <PagingBar page={paging.page} pageSize={paging.pageSize} totalItems={data.page.totalItems}
                       onPageChange={paging.setPage} onPageSizeChange={paging.setPageSize} disabled={data.loading} />
          ) : null}
        </>
      ) : null}

      {dialog?.kind === "picker" ? (
        <ReceiptPicker line={dialog.line} receipts={receiptsOf(dialog.line)} busy={busy} money={money} onClose={() => setDialog(null)}
                       onPick={(receipt) => {
                         const line = dialog.line;
                         void single(line, [{
                           kind: "pay", amountCents: line.amountCents, receiptId: receipt.receiptId, expectedVersions: receipt.versions,
                           ...(receipt.instalment ? { instalment: receipt.instalment.number } : {}),
                         }]).then((done) => done && setDialog(null));
                       }}
                       onAlternative={(choice) => {
                         const line = dialog.line;
                         if (choice === "import") {
                           setDialog(null);
                           shellActionHandler("import")?.();
                         } else if (choice === "bookWithout") setDialog({ kind: "book", line });
                         else {
                           setDialog(null);
                           onAction("markPrivate", line);
                         }
                       }} />
      ) : null}
      {dialog?.kind === "book" && data.overview ? (
        <BookingDialog line={dialog.line} options={data.overview.bookings} needsReceipt={data.overview.needsReceipt} snapshot={shell.snapshot} busy={busy}
                       onClose={() => setDialog(null)}
                       onBook={(receipt: Receipt) => {
                         const line = dialog.line;
                         void single(line, [{ kind: "book", amountCents: line.amountCents, receipt }]).then((done) => done && setDialog(null));
                       }} />
      ) : null}
      {dialog?.kind === "split" && data.overview ? (
        <SplitDialog line={dialog.line} receipts={receiptsOf(dialog.line)} accounts={accounts} needsReceipt={data.overview.needsReceipt} busy={busy} money={money}
                     toParts={(parts) => splitParts(parts, dialog.line, receiptsOf(dialog.line), data.overview!.bookings, bookingContext(shell.snapshot))}
                     onClose={() => setDialog(null)}
                     onConfirm={(parts) => void single(dialog.line, parts).then((done) => done && setDialog(null))} />
      ) : null}
      {dialog?.kind === "transfer" ? (
        <TransferDialog line={dialog.line} accounts={accounts} busy={busy} onClose={() => setDialog(null)}
                        onTransfer={(accountId) => void single(dialog.line, [{ kind: "transfer", amountCents: dialog.line.amountCents, accountId }], t("bank.decidedTransfer"))
                          .then((done) => done && setDialog(null))} />
      ) : null}
      {dialog?.kind === "duplicates" ? (
        <DuplicatesDialog line={dialog.line} busy={busy} onClose={() => setDialog(null)}
                          onAnswer={(otherId, same) => {
                            const line = dialog.line;
                            void run(async () => {
                              await invoke("answer_bank_duplicate", { lineId: line.id, otherId, same });
                              setDialog(null);
                              return same ? t("bank.duplicateJoined") : t("bank.duplicateParted");
                            });
                          }} />
      ) : null}
      {dialog?.kind === "release" ? (
        <ConfirmDialog busy={busy}
                       title={dialog.line.waits ? t("bank.releaseWaitsTitle") : t("bank.releaseTitle")}
                       description={dialog.line.waits ? t("bank.releaseWaits") : dialog.line.takesBack.includes("booked") ? t("bank.releaseBooked") : t("bank.releaseRecorded")}
                       confirmLabel={dialog.line.waits ? t("bank.releaseAnyway") : t("bank.release")}
                       onCancel={() => setDialog(null)}
                       onConfirm={() => {
                         const line = dialog.line;
                         setDialog(null);
                         void release(line, line.waits);
                       }} />
      ) : null}
      {dialog?.kind === "account" ? (
        <AccountDialog initial={dialog.draft} title={dialog.title} summary={dialog.importing ? previewSummary(dialog.importing.preview) : undefined} confirmLabel={dialog.confirmLabel} bookingAccounts={bookingAccounts}
                       connected={Boolean(dialog.draft.id && connections.accounts[dialog.draft.id])} busy={busy}
                       onClose={() => setDialog(null)}
                       onDisconnect={() => void disconnectAccount(dialog.draft.id!)}
                       onSave={(draft) => void saveAccount(draft, dialog.importing)}
                       {...(dialog.draft.id ? { onRemove: () => void removeAccount(dialog.draft.id!) } : {})} />
      ) : null}
      {dialog?.kind === "addWay" ? (
        <AddWayDialog online={onlineAvailable} onClose={() => setDialog(null)}
                      onChoose={(way) => {
                        if (way === "bank") setDialog({ kind: "connect", account: null, failed: false });
                        else if (way === "file") {
                          setDialog(null);
                          void startImport();
                        } else newAccount();
                      }} />
      ) : null}
      {dialog?.kind === "connect" ? (
        <ConnectDialog iban={dialog.account?.iban} defaultStart={dialog.account?.startDate ?? profileStart()}
                       connections={connections} qonto={modules.qonto} busy={fetching.working} failed={dialog.failed} covered={fetching.asked !== null}
                       onClose={() => setDialog(null)}
                       onConnect={(request, fresh) => void connectAccount(dialog.account, request, fresh)} />
      ) : null}
      {dialog?.kind === "disconnect" ? (
        <ConfirmDialog title={t("bank.disconnectTitle", { name: dialog.account.name })} description={t("bank.disconnectText")} confirmLabel={t("bank.disconnect")} busy={busy}
                       onConfirm={() => void disconnectAccount(dialog.account.id)} onCancel={() => setDialog(null)} />
      ) : null}
      {dialog?.kind === "more" ? (
        <MoreAccountsDialog ibans={dialog.ibans} busy={busy} onClose={() => setDialog(null)}
                            onAdd={(ibans) => void addFurther(dialog.from, ibans, dialog.startDate, dialog.bankName)} />
      ) : null}
      {fetching.asked ? (
        <FetchDialog key={fetching.asked.step} accountName={accounts.find((account) => account.id === fetching.asked!.accountId)?.name ?? ""}
                     question={fetching.asked.question} busy={fetching.working} onAnswer={fetching.answer} onClose={fetching.close} />
      ) : null}
      {dialog?.kind === "importChoice" ? (
        <ImportChoice preview={dialog.preview} accounts={accounts} busy={busy} onClose={() => setDialog(null)}
                      onChoose={(id) => {
                        const { path, preview } = dialog;
                        if (id === null) newAccountFor(path, preview);
                        else {
                          setDialog(null);
                          void run(async () => {
                            await importInto(path, id);
                            return null;
                          });
                        }
                      }} />
      ) : null}
    </section>
  );
}
