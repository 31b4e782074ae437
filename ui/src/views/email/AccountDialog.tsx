// The account dialog: the address first (with the server settings looked
// up), then the details; folders chosen from the mailbox, the check and save
// in the backend, removing, and the browser sign-in that can be cancelled.

import { useEffect, useRef, useState, type FormEvent } from "react";
import { openUrl, openWebsitePage } from "../../client/api";
import { errorText, invoke } from "../../client/invoke";
import { ConfirmDialog, DialogFrame } from "../../components/Dialog";
import { Button, Disclosure, Field, Select, TextInput } from "../../components/Forms";
import { useUnsavedGuard } from "../../components/Guard";
import { NumberField } from "../../components/NumberField";
import { t } from "../../i18n";
import { useReadOnly } from "../../shell/context";
import { mailAccounts } from "./accounts";
import {
  ALL_FOLDERS, configurationOf, detailsSubmittable, formOfAccount, inboxOf, LOOKBACK_CHOICES, MAIL_SETUP_HELP_ANCHOR, manualLabel,
  newAccountForm, PROVIDER_NAMES, providerHelpOf, typedPassword, withAddress, withDiscovery,
  type AccountForm, type Discovery, type MailAccount,
} from "./model";

type Busy = "signin" | "check" | "discover" | "folders" | null;
type Lookup = { state: "none" } | { state: "found"; provider: string } | { state: "missing" } | { state: "failed" };
type Folder = { id: string; name: string };

const folderName = (id: string) => (id === ALL_FOLDERS ? t("core-mail.allMailboxes") : id);

export function AccountDialog({ account, onClose }: { account: MailAccount | null; onClose: () => void }) {
  const readOnly = useReadOnly();
  const [form, setForm] = useState<AccountForm>(() => (account ? formOfAccount(account) : newAccountForm()));
  const [address, setAddress] = useState(() => account?.fromEmail || account?.username || "");
  const [phase, setPhase] = useState<"address" | "details">(account ? "details" : "address");
  const [lookup, setLookup] = useState<Lookup>({ state: "none" });
  const [busy, setBusy] = useState<Busy>(null);
  const [error, setError] = useState<string | null>(null);
  const [folders, setFolders] = useState<Folder[] | null>(null);
  const [removing, setRemoving] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  const guard = useUnsavedGuard({ value: form, onClose });
  const cancelled = useRef(false);
  const existing = Boolean(account);
  const microsoft = form.provider === "microsoft";
  const provider = PROVIDER_NAMES[form.provider];
  const set = (patch: Partial<AccountForm>) => setForm((current) => ({ ...current, ...patch }));

  const run = async (kind: Busy, work: () => Promise<void>) => {
    setBusy(kind);
    setError(null);
    try {
      await work();
    } catch (failure) {
      // A sign-in cancelled from this dialog ends without a message.
      if (!cancelled.current) setError(errorText(failure));
    } finally {
      cancelled.current = false;
      setBusy(null);
    }
  };

  const discover = () => run("discover", async () => {
    try {
      const found = await invoke("discover_mail_account", { email: address.trim() }) as unknown as Discovery | null;
      if (found) {
        setForm((current) => withDiscovery(current, found));
        setLookup({ state: "found", provider: found.providerName });
        setPhase("details");
      } else {
        setLookup({ state: "missing" });
      }
    } catch (failure) {
      setLookup({ state: "failed" });
      throw failure;
    }
  });

  const manual = () => {
    setForm((current) => ({
      ...current, provider: "imap", folders: [inboxOf("imap")], sendEnabled: true,
      label: current.label || (manualLabel(address) ?? t("email.account.fallbackLabel")),
    }));
    setLookup({ state: "none" });
    setError(null);
    setPhase("details");
  };

  const loadFolders = (silent: boolean) => run("folders", async () => {
    try {
      const answer = await invoke("inspect_mailbox", { configuration: configurationOf(form) });
      setFolders(answer.folders);
      const present = new Set(answer.folders.map((folder) => folder.id));
      setForm((current) => ({ ...current, folders: current.folders.filter((id) => present.has(id)) }));
    } catch (failure) {
      if (!silent) throw failure;
    }
  });

  // An existing Microsoft account lists its folders as the dialog opens; a failure stays quiet.
  useEffect(() => {
    if (account?.provider === "microsoft" && account.receiveEnabled) void loadFolders(true);
  }, []);

  const signIn = () => run("signin", async () => {
    await mailAccounts.connect(form);
  });

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (busy || readOnly) return;
    if (phase === "address") {
      void discover();
    } else if (microsoft && !existing) {
      void signIn();
    } else {
      void run("check", async () => {
        await mailAccounts.save(form);
      });
    }
  };

  const cancel = () => {
    if (busy === "signin") {
      cancelled.current = true;
      void invoke("cancel_browser_authorization", {}).catch(() => undefined);
      return;
    }
    guard.close();
  };

  const help = providerHelpOf(form.imapHost);
  const openHelp = () => void openWebsitePage("hilfe", MAIL_SETUP_HELP_ANCHOR).catch((failure) => setError(t("email.account.helpFailed", { error: errorText(failure) })));
  const openProviderPage = (url: string, name: string) => void openUrl(url)
    .catch((failure) => setError(t("email.account.providerPageFailed", { provider: name, error: errorText(failure) })));
  const submitLabel = busy === "signin" ? t("email.account.signingIn")
    : busy === "check" ? t("email.account.checking")
      : busy === "discover" ? t("email.account.discovering")
        : phase === "address" ? t("email.account.findSettings")
          : microsoft && !existing ? t("email.account.connectWith", { provider: "Microsoft" }) : t("email.account.checkAndSave");
  const submittable = !busy && !readOnly && (phase === "address" || detailsSubmittable(form));
  const sendHint = !microsoft ? "email.account.sendPerInvoice" : !existing ? "email.account.sendRequestedIfActive"
    : account?.sendEnabled ? "email.account.sendFixedOnConnect" : "email.account.sendReconnect";
  const toggleFolder = (id: string, on: boolean) => set({ folders: on ? [...form.folders.filter((f) => f !== id), id] : form.folders.filter((f) => f !== id) });
  const disabled = busy !== null;

  return (
    <>
      <DialogFrame portal busy={busy !== null} eyebrow={t("email.account.eyebrow")} title={t(existing ? "email.account.editTitle" : "email.account.connectTitle")}
                   onClose={cancel} covered={removing} className="mail-account-dialog"
                   dismissible={busy === null && !removing} onInput={guard.trackInput}
                   form={{ onSubmit: submit, noValidate: false, autoComplete: "off" }}
                   footer={(
                     <>
                       {existing ? <Button className="danger-button" disabled={disabled || readOnly} onClick={() => setRemoving(true)}>{t("email.account.remove")}</Button> : null}
                       {existing && microsoft ? <Button disabled={disabled || readOnly} onClick={() => void signIn()}>{t("email.account.signInAgain")}</Button> : null}
                       <Button disabled={busy !== null && busy !== "signin"} onClick={cancel}>{t("email.account.cancel")}</Button>
                       <Button type="submit" variant="primary" disabled={!submittable}>{submitLabel}</Button>
                     </>
                   )}>
        <p className="field-hint">{t("email.account.notice")}</p>
        <Field label={`${t("email.account.address")} *`}>{(id) => (
          <TextInput id={id} type="email" required autoComplete="email" value={address} disabled={disabled || (existing && microsoft)}
                     onChange={(event) => {
                       const next = event.target.value;
                       setForm((current) => withAddress(current, address, next));
                       setAddress(next);
                     }} />
        )}</Field>
        {phase === "address" ? <p className="field-hint">{t("email.account.discoveryHint")}</p> : null}
        {lookup.state === "found" ? <p className="callout callout-success" role="status">{t("email.account.discovered", { provider: lookup.provider })}</p> : null}
        {phase === "address" && (lookup.state === "missing" || lookup.state === "failed") ? (
          <div className="callout callout-attention" role="note">
            {lookup.state === "missing" ? <p>{t("email.account.notFound")}</p> : null}
            <div className="card-actions">
              <Button onClick={manual}>{t("email.account.manual")}</Button>
              <Button variant="quiet" onClick={openHelp}>{t("email.account.openGuide")}</Button>
            </div>
          </div>
        ) : null}
        {phase === "details" && microsoft && !existing ? (
          <div className="callout callout-info" role="note">
            <p>{t(form.sendEnabled ? "email.account.oauthNoticeSend" : "email.account.oauthNoticeRead", { provider })}</p>
            <p>{t("email.account.cannotSignIn")} <Button variant="quiet" onClick={manual}>{t("email.account.manual")}</Button></p>
          </div>
        ) : null}
        {phase === "details" ? (
          <>
            <Field label={`${t("email.account.label")} *`}>{(id) => (
              <TextInput id={id} required maxLength={100} placeholder={t("email.account.labelPlaceholder")} value={form.label} disabled={disabled}
                         onChange={(event) => set({ label: event.target.value })} />
            )}</Field>
            {!microsoft ? (
              <Field label={existing ? t("email.account.newPassword") : `${t("email.account.password")} *`}>{(id) => (
                <TextInput id={id} type="password" required={!existing} autoComplete="new-password" value={form.password} disabled={disabled}
                           placeholder={existing ? t("email.account.unchanged") : undefined}
                           onChange={(event) => set({ password: typedPassword(form, event.target.value) })} />
              )}</Field>
            ) : null}
            {!microsoft && help ? (
              <div className="callout callout-info" role="note">
                <strong>{help.kind === "appPassword" ? t("email.account.hint.appPasswordTitle", { provider: help.provider }) : t("email.account.hint.imapAccessTitle", { provider: help.provider })}</strong>
                <p>{t(help.kind === "appPassword" ? "email.account.hint.appPassword" : "email.account.hint.imapAccess", { url: help.url, provider: help.provider })}</p>
                <Button variant="quiet" onClick={() => openProviderPage(help.url, help.provider)}>{help.url}</Button>
                <Disclosure summary={t("email.account.hint.more")} open={helpOpen} onToggle={setHelpOpen}><p>{t(help.details)}</p></Disclosure>
              </div>
            ) : null}
            <fieldset className="mail-account-group">
              <legend>{t("email.account.automation")}</legend>
              <label className="checkbox-label">
                <input type="checkbox" className="native-control" checked={form.receiveEnabled} disabled={disabled || microsoft}
                       onChange={(event) => set({ receiveEnabled: event.target.checked })} />
                {t("email.account.receive")}
              </label>
              <label className="checkbox-label">
                <input type="checkbox" className="native-control" checked={form.sendEnabled} disabled={disabled || (existing && microsoft)}
                       onChange={(event) => set({ sendEnabled: event.target.checked })} />
                {t("email.account.send")}
              </label>
              <p className="field-hint">{t(sendHint)}</p>
            </fieldset>
            {form.receiveEnabled ? (
              <fieldset className="mail-account-group">
                <legend>{t("email.account.folders")}</legend>
                {!microsoft || existing ? (
                  <Button disabled={disabled} onClick={() => void loadFolders(false)}>{busy === "folders" ? t("email.account.loadingFolders") : t("email.account.chooseFolders")}</Button>
                ) : null}
                {folders ? (
                  <>
                    <div className="card-actions">
                      <Button variant="quiet" disabled={disabled} onClick={() => set({ folders: folders.map((folder) => folder.id).filter((id) => id !== ALL_FOLDERS) })}>{t("email.account.selectAll")}</Button>
                      <Button variant="quiet" disabled={disabled || !folders.some((folder) => folder.id === inboxOf(form.provider))}
                              onClick={() => set({ folders: [inboxOf(form.provider)] })}>{t("email.account.inboxOnly")}</Button>
                      {microsoft && folders.some((folder) => folder.id === ALL_FOLDERS) ? (
                        <Button variant="quiet" disabled={disabled} onClick={() => set({ folders: [ALL_FOLDERS] })}>{folderName(ALL_FOLDERS)}</Button>
                      ) : null}
                    </div>
                    <ul className="mail-folder-list">
                      {folders.map((folder) => (
                        <li key={folder.id}>
                          <label className="checkbox-label">
                            <input type="checkbox" className="native-control" checked={form.folders.includes(folder.id)} disabled={disabled}
                                   onChange={(event) => toggleFolder(folder.id, event.target.checked)} />
                            {folder.id === ALL_FOLDERS ? folderName(ALL_FOLDERS) : folder.name}
                          </label>
                        </li>
                      ))}
                    </ul>
                  </>
                ) : (
                  <p className="field-hint">
                    {form.folders.length > 0 ? t("email.account.currentFolders", { folders: form.folders.map(folderName).join(", ") }) : t("email.account.noFolder")}
                    {microsoft && !existing ? ` ${t("email.account.moreFolders")}` : null}
                  </p>
                )}
                <label className="checkbox-label">
                  <input type="checkbox" className="native-control" checked={form.unreadOnly} disabled={disabled}
                         onChange={(event) => set({ unreadOnly: event.target.checked })} />
                  {t("email.account.unreadOnly")}
                </label>
                {microsoft ? (
                  <Field label={t("email.account.lookback")}>{(id) => (
                    <Select id={id} value={String(form.lookbackDays)} disabled={disabled || Boolean(account?.lastCheckedAt)}
                            onChange={(event) => set({ lookbackDays: Number(event.target.value) })}>
                      {LOOKBACK_CHOICES.map((days) => (
                        <option key={days} value={days}>{days === 0 ? t("email.account.fromNow") : t("email.account.lookbackDays", { count: days })}</option>
                      ))}
                    </Select>
                  )}</Field>
                ) : null}
                {microsoft ? <p className="field-hint">{t("email.account.lookbackHint")}</p> : null}
              </fieldset>
            ) : null}
            {form.sendEnabled ? (
              <fieldset className="mail-account-group">
                <legend>{t("email.account.sender")}</legend>
                <Field label={t("email.account.fromName")}>{(id) => (
                  <TextInput id={id} maxLength={200} value={form.fromName} disabled={disabled} onChange={(event) => set({ fromName: event.target.value })} />
                )}</Field>
                <Field label={`${t("email.account.fromEmail")} *`}>{(id) => (
                  <TextInput id={id} type="email" required value={form.fromEmail} disabled={disabled || microsoft}
                             onChange={(event) => set({ fromEmail: event.target.value })} />
                )}</Field>
                {microsoft ? <p className="field-hint">{t("email.account.providerSendsFromAccount")}</p> : null}
                <label className="checkbox-label">
                  <input type="checkbox" className="native-control" checked={form.defaultSender} disabled={disabled}
                         onChange={(event) => set({ defaultSender: event.target.checked })} />
                  {t("email.account.defaultSender")}
                </label>
                <label className="checkbox-label">
                  <input type="checkbox" className="native-control" checked={form.defaultReminderSender} disabled={disabled}
                         onChange={(event) => set({ defaultReminderSender: event.target.checked })} />
                  {t("email.account.defaultReminderSender")}
                </label>
              </fieldset>
            ) : null}
            {!microsoft ? <ServerSettings form={form} set={set} disabled={disabled} open={lookup.state !== "found"} existing={existing} /> : null}
            <p className="field-hint">
              {microsoft ? t("email.account.oauthHelp", { provider }) : t("email.account.imapHelp")}{" "}
              <Button variant="quiet" onClick={openHelp}>{t("email.account.helpLink")}</Button>
            </p>
          </>
        ) : null}
        {error ? <p className="callout callout-danger" role="alert">{error}</p> : null}
      </DialogFrame>
      {removing && account ? (
        <ConfirmDialog title={t("email.account.removeTitle")} description={t("email.account.removeDescription", { label: account.label })}
                       confirmLabel={t("email.account.remove")} destructive busy={busy !== null}
                       onCancel={() => setRemoving(false)}
                       onConfirm={() => {
                         setRemoving(false);
                         void run("check", async () => {
                           await mailAccounts.remove(account.id);
                         });
                       }} />
      ) : null}
      {guard.element}
    </>
  );
}

function ServerSettings({ form, set, disabled, open, existing }: {
  form: AccountForm; set: (patch: Partial<AccountForm>) => void; disabled: boolean; open: boolean; existing: boolean;
}) {
  const [shown, setShown] = useState(open);
  const port = (value: number, key: "imapPort" | "smtpPort") => set({ [key]: value } as Partial<AccountForm>);
  return (
    <Disclosure summary={t("email.account.servers")} open={shown} onToggle={setShown} className="mail-account-group">
      <Field label={`${t("email.account.username")} *`}>{(id) => (
        <TextInput id={id} required autoComplete="username" value={form.username} disabled={disabled} onChange={(event) => set({ username: event.target.value })} />
      )}</Field>
      {form.receiveEnabled ? (
        <div className="sales-grid">
          <Field label={`${t("email.account.imapHost")} *`}>{(id) => (
            <TextInput id={id} required value={form.imapHost} disabled={disabled} onChange={(event) => set({ imapHost: event.target.value })} />
          )}</Field>
          <Field label={`${t("email.account.imapPort")} *`}>{(id) => (
            <NumberField id={id} required value={form.imapPort} min={1} max={65535} maximumFractionDigits={0} disabled={disabled}
                         onValueChange={(value) => port(value, "imapPort")} />
          )}</Field>
        </div>
      ) : null}
      {form.sendEnabled ? (
        <>
          <div className="sales-grid">
            <Field label={`${t("email.account.smtpHost")} *`}>{(id) => (
              <TextInput id={id} required value={form.smtpHost} disabled={disabled} onChange={(event) => set({ smtpHost: event.target.value })} />
            )}</Field>
            <Field label={t("email.account.security")}>{(id) => (
              <Select id={id} value={form.smtpSecurity} disabled={disabled}
                      onChange={(event) => {
                        const security = event.target.value === "start-tls" ? "start-tls" : "tls";
                        set({ smtpSecurity: security, smtpPort: security === "tls" ? 465 : 587 });
                      }}>
                <option value="tls">{t("email.account.securityTls")}</option>
                <option value="start-tls">{t("email.account.securityStartTls")}</option>
              </Select>
            )}</Field>
            <Field label={`${t("email.account.smtpPort")} *`}>{(id) => (
              <NumberField id={id} required value={form.smtpPort} min={1} max={65535} maximumFractionDigits={0} disabled={disabled}
                           onValueChange={(value) => port(value, "smtpPort")} />
            )}</Field>
          </div>
          <label className="checkbox-label">
            <input type="checkbox" className="native-control" checked={form.separateSmtpCredentials} disabled={disabled}
                   onChange={(event) => set({ separateSmtpCredentials: event.target.checked })} />
            {t("email.account.separateSmtp")}
          </label>
          {form.separateSmtpCredentials ? (
            <div className="sales-grid">
              <Field label={`${t("email.account.smtpUsername")} *`}>{(id) => (
                <TextInput id={id} required value={form.smtpUsername} disabled={disabled} onChange={(event) => set({ smtpUsername: event.target.value })} />
              )}</Field>
              <Field label={existing ? t("email.account.smtpNewPassword") : `${t("email.account.smtpPassword")} *`}>{(id) => (
                <TextInput id={id} type="password" required={!existing} autoComplete="new-password" value={form.smtpPassword} disabled={disabled}
                           placeholder={existing ? t("email.account.unchanged") : undefined} onChange={(event) => set({ smtpPassword: event.target.value })} />
              )}</Field>
            </div>
          ) : null}
        </>
      ) : null}
    </Disclosure>
  );
}
