// Settings › invoicing (invoice profile, accounting profile, ELSTER
// readiness) and settings › e-mail (the connected accounts).

import { useEffect, useState } from "react";
import type { Rec } from "../../client/commands";
import { api } from "../../client/api";
import { t } from "../../i18n";
import { Button } from "../../components/Forms";
import { Icon } from "../../components/Icon";
import { useStore } from "../../components/hooks";
import { shellActionHandler, useReadOnly, useShell } from "../../shell/context";
import { isFreshWorkspace } from "../onboarding/firstStart";
import { AccountingEditor } from "./AccountingEditor";
import { takeProfileFieldRequest } from "./profileField";
import { DetailsRequestDialog } from "../export/DetailsRequestDialog";
import { mailAccounts } from "../email/accounts";
import { formatDateTime } from "../../format/display";
import { Card, Row } from "./parts";

export function datevMissing(snapshot: { settings: { accountingProfile?: Rec | null }; datevIncomplete?: unknown }): boolean {
  return snapshot.settings.accountingProfile?.datev === true && Boolean(snapshot.datevIncomplete);
}

export function InvoicingSection() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const { snapshot } = shell;
  const profile = snapshot.settings.invoiceProfile ?? null;
  const accounting = (snapshot.settings.accountingProfile ?? {}) as Rec;
  // An open point elsewhere may have asked for the profile at one field.
  const [focusField, setFocusField] = useState(() => takeProfileFieldRequest());
  const [editing, setEditing] = useState(focusField !== null);
  const [requesting, setRequesting] = useState(false);
  const [elster, setElster] = useState<Rec | null>(null);
  const missing = datevMissing(snapshot);
  useEffect(() => {
    if (accounting.country && accounting.country !== "DE") return;
    api.elsterSetup().then(setElster, () => setElster(null));
  }, [accounting.country]);

  const name = profile?.sender?.name?.trim();
  const details = [profile?.sender?.city, profile?.vatId || profile?.taxNumber].filter((v) => typeof v === "string" && v.trim() !== "")
    .join(" · ");
  const fresh = isFreshWorkspace(snapshot);
  const profileAction = () => {
    const dialog = shellActionHandler("invoiceProfile");
    if (!fresh && dialog) dialog();
    else shellActionHandler("companySetup")?.();
  };
  const elsterMissing = !elster?.noticeAccepted || !accounting.taxOffice || !accounting.activity;
  return (
    <>
      <Card title={t("settings.invoicing.profileTitle")} description={t("settings.invoicing.profileDescription")}>
        <Row label={name || t("settings.invoicing.notSetUp")}
             description={profile ? (details || t("settings.invoicing.senderSaved")) : t("settings.invoicing.setUpOnce")}>
          <Button variant={profile ? "secondary" : "primary"} disabled={readOnly} onClick={profileAction}>
            {profile ? t("settings.invoicing.editProfile") : fresh ? t("settings.invoicing.startSetup") : t("settings.invoicing.setUpProfile")}
          </Button>
        </Row>
      </Card>
      <Card title={t("settings.accounting.title")} description={t("settings.invoicing.accountingDescription")}>
        <Row label={missing ? <><Icon name="alert" /> {t("settings.datevMissing")}</>
          : t("settings.invoicing.accountingActive", { chart: String(accounting.chartOfAccounts ?? t("settings.invoicing.chartOpen")) })}
             description={t("settings.invoicing.accountingNote")}>
          <Button variant={profile && missing ? "primary" : "secondary"} disabled={readOnly} onClick={() => setEditing(true)}>
            {t("settings.invoicing.editAccounting")}
          </Button>
        </Row>
        {accounting.advisorEmail || accounting.bookkeeperEmail ? (
          <Row label={t("finance.advisorMail.requestDetails")} description={t("finance.advisorMail.requestHint")}>
            <Button disabled={readOnly} onClick={() => setRequesting(true)}>{t("finance.advisorMail.requestOpen")}</Button>
          </Row>
        ) : null}
        {elster?.available ? (
          <Row label={t("settings.accounting.elster")}
               description={elsterMissing ? t("settings.accounting.elsterMissing") : t("settings.accounting.elsterReady")}>
            <Button variant={elsterMissing && !(profile && missing) && profile ? "primary" : "secondary"} disabled={readOnly || !shellActionHandler("elsterSetup")}
                    onClick={() => shellActionHandler("elsterSetup")?.()}>{t("settings.accounting.elsterSetup")}</Button>
          </Row>
        ) : null}
      </Card>
      {editing ? <AccountingEditor focusField={focusField} onClose={() => { setEditing(false); setFocusField(null); }} /> : null}
      {requesting ? (
        <DetailsRequestDialog onClose={() => setRequesting(false)} contacts={{
          advisorContact: String(accounting.advisorContact ?? ""), advisorEmail: String(accounting.advisorEmail ?? ""),
          bookkeeperContact: String(accounting.bookkeeperContact ?? ""), bookkeeperEmail: String(accounting.bookkeeperEmail ?? ""),
          senderName: name ?? "",
        }} />
      ) : null}
    </>
  );
}

export function EmailSection() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const busy = useStore(shell.busy.subscribe, shell.busy.snapshot);
  const mail = useStore(mailAccounts.subscribe, mailAccounts.snapshot);
  useEffect(() => {
    void mailAccounts.start();
  }, []);
  const accounts = mail.status.accounts;
  return (
    <Card title={t("settings.email.title")} description={t("settings.email.description")}>
      {mail.error !== null ? (
        <Row label={t("settings.email.locked")} description={t("settings.email.lockedDescription")}>
          <Button variant="primary" onClick={() => void mailAccounts.retry()}>{t("settings.email.unlock")}</Button>
        </Row>
      ) : accounts.length > 0 ? accounts.map((account) => (
        <Row key={account.id} label={account.label || account.fromEmail || account.username}
             description={(
               <>
                 <p>{account.fromEmail || account.username}</p>
                 {account.receiveEnabled ? <p>{account.lastCheckedAt ? t("settings.email.lastChecked", { time: formatDateTime(account.lastCheckedAt) })
                   : t("settings.email.notChecked")}</p> : null}
                 <p className="tags">
                   {account.receiveEnabled ? <span className="tag">{t("settings.email.receiving")}</span> : null}
                   {account.sendEnabled ? <span className="tag">{t("settings.email.sending")}</span> : null}
                   {account.defaultSender ? <span className="tag">{t("settings.email.invoiceDefault")}</span> : null}
                   {account.defaultReminderSender ? <span className="tag">{t("settings.email.reminderDefault")}</span> : null}
                 </p>
               </>
             )}>
          <Button disabled={busy || readOnly} onClick={() => mailAccounts.openEdit(account.id)}>{t("email.accounts.edit")}</Button>
        </Row>
      )) : mail.loaded ? <Row label={t("settings.email.none")} description={t("settings.email.noneDescription")} /> : null}
      <div className="card-actions">
        <Button variant="primary" disabled={busy || readOnly} onClick={() => mailAccounts.openNew()}>{t("settings.email.add")}</Button>
      </div>
    </Card>
  );
}
