// The shell's export actions: the review of the accounting package opens on
// the "accounting-package" action, saves the package or hands it to the
// advisor mail, and reloads the review when the books change under it.

import { useEffect, useRef, useState } from "react";
import { api } from "../../client/api";
import { errorText, invoke, isCommandNotFound } from "../../client/invoke";
import { t } from "../../i18n";
import { registerShellAction, useReadOnly, useShell } from "../../shell/context";
import { AccountingExportDialog } from "./AccountingExportDialog";
import { AdvisorMailDialog, type AdvisorContacts, type MailOutcome } from "./AdvisorMailDialog";
import type { ExportReview, MailAccount } from "./advisorMail";
import { procedureTemplate } from "./procedureTemplate";
import { requestProfileField } from "../settings/profileField";
import "./export.css";

let mailAccountsKnown = true;

/** The configured mail accounts; none while the program has no mail accounts. */
async function mailAccounts(): Promise<MailAccount[]> {
  if (!mailAccountsKnown) return [];
  try {
    const status = await invoke("mail_accounts_status", {}) as { accounts?: MailAccount[] };
    return status.accounts ?? [];
  } catch (failure) {
    if (isCommandNotFound(failure, "mail_accounts_status")) mailAccountsKnown = false;
    return [];
  }
}

let periodOpener: ((period: string) => void) | null = null;

/** Opens the review of one period's accounting package (a year, quarter or month key); nothing while the books are read-only. */
export function openAccountingPackage(period: string): void {
  periodOpener?.(period);
}

const OUTCOME_KEYS: Record<MailOutcome, string> = {
  mailed: "settings.exports.packageMailed", staged: "settings.exports.packageToAttach", shared: "settings.exports.packagePrepared",
};

export function ExportHost() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const [review, setReview] = useState<ExportReview | null>(null);
  const [busy, setBusy] = useState(false);
  const [advisor, setAdvisor] = useState<MailAccount[] | null>(null);
  const [procedure, setProcedure] = useState<"saved" | "failed" | null>(null);
  const target = { kind: "view" as const, view: "settings" as const, section: "data" };
  const fail = (message: string) => shell.notify(message, { level: "error", target });

  const load = async (period: string) => {
    setBusy(true);
    try {
      setReview(await invoke("accounting_export_review", { period }) as unknown as ExportReview);
    } catch (failure) {
      fail(t("settings.exports.reviewFailed", { error: errorText(failure) }));
    } finally {
      setBusy(false);
    }
  };
  const open = useRef(load);
  open.current = load;
  // The review opens on the period that is due for the advisor, else on the current year.
  const start = useRef(async () => {});
  start.current = async () => {
    const due = await invoke("accounting_package_due", {}).catch(() => null);
    await load(due?.period ?? shell.currentYear);
  };
  useEffect(() => (readOnly ? undefined : registerShellAction("accounting-package", () => void start.current())), [readOnly]);
  useEffect(() => {
    if (readOnly) return undefined;
    const opener = (period: string) => void open.current(period);
    periodOpener = opener;
    return () => {
      if (periodOpener === opener) periodOpener = null;
    };
  }, [readOnly]);

  // A change of the books, for example in the receipt editor opened from a blocker, brings a fresh review.
  const shown = review?.period ?? null;
  const seen = useRef(shell.dataVersion);
  useEffect(() => {
    if (seen.current === shell.dataVersion) return;
    seen.current = shell.dataVersion;
    if (shown !== null) void open.current(shown);
  }, [shell.dataVersion, shown]);

  if (!review) return null;
  const close = () => {
    setReview(null);
    setAdvisor(null);
    setProcedure(null);
  };
  const create = async () => {
    setBusy(true);
    try {
      const saved = await api.exportAccountingPackage(review.period);
      if (saved) {
        shell.notify(t("settings.exports.packageSaved", { period: review.periodLabel }), { level: "success", target });
        close();
      }
    } catch (failure) {
      fail(t("settings.exports.packageFailed", { error: errorText(failure) }));
    } finally {
      setBusy(false);
    }
  };
  const saveProcedure = async () => {
    try {
      const saved = await api.exportProcedureTemplate(procedureTemplate());
      if (saved) setProcedure("saved");
    } catch {
      setProcedure("failed");
    }
  };
  const settings = shell.snapshot.settings;
  const profile = (settings.accountingProfile ?? {}) as Partial<Record<keyof Omit<AdvisorContacts, "senderName">, string>>;
  const contacts: AdvisorContacts = {
    advisorContact: profile.advisorContact ?? "", advisorEmail: profile.advisorEmail ?? "",
    bookkeeperContact: profile.bookkeeperContact ?? "", bookkeeperEmail: profile.bookkeeperEmail ?? "",
    senderName: settings.invoiceProfile?.sender?.name ?? "",
  };
  return (
    <>
      <AccountingExportDialog review={review} busy={busy} covered={advisor !== null} procedure={procedure}
                              onPeriod={(period) => void load(period)} onCreate={() => void create()}
                              onAdvisor={() => void mailAccounts().then(setAdvisor)} onProcedure={() => void saveProcedure()}
                              onOpenReceipt={(id) => void shell.openReceipt(id)}
                              onOpenProfile={(field) => { close(); requestProfileField(field); shell.navigate("settings", "invoicing"); }}
                              onClose={close} />
      {advisor ? (
        <AdvisorMailDialog review={review} contacts={contacts} accounts={advisor} onClose={() => setAdvisor(null)}
                           onFailure={(message) => fail(message)}
                           onDone={(outcome) => {
                             shell.notify(t(OUTCOME_KEYS[outcome], { period: review.periodLabel }), { level: "success", target });
                             close();
                           }} />
      ) : null}
    </>
  );
}
