// The mail accounts as the interface holds them: the status the backend
// answers, the account form with its defaults, what discovery fills in, and
// the providers whose sign-in needs a word of help.

export type MailProvider = "imap" | "microsoft";
export type SmtpSecurity = "tls" | "start-tls";

export interface MailAccount {
  id: string;
  provider: MailProvider;
  label: string;
  username: string;
  fromName?: string | null;
  fromEmail?: string | null;
  receiveEnabled: boolean;
  sendEnabled: boolean;
  folders: string[];
  unreadOnly: boolean;
  lookbackDays: number;
  lastCheckedAt?: string | null;
  imapHost?: string | null;
  imapPort?: number | null;
  smtpHost?: string | null;
  smtpPort?: number | null;
  smtpSecurity?: SmtpSecurity | null;
  separateSmtpCredentials: boolean;
  smtpUsername?: string | null;
  defaultSender: boolean;
  defaultReminderSender: boolean;
}

export interface MailAccountsStatus {
  accounts: MailAccount[];
  defaultSenderId?: string | null;
  defaultReminderSenderId?: string | null;
}

export const EMPTY_STATUS: MailAccountsStatus = { accounts: [], defaultSenderId: null, defaultReminderSenderId: null };

export interface AccountForm {
  id?: string;
  provider: MailProvider;
  lookbackDays: number;
  label: string;
  username: string;
  password: string;
  receiveEnabled: boolean;
  imapHost: string;
  imapPort: number;
  folders: string[];
  unreadOnly: boolean;
  sendEnabled: boolean;
  smtpHost: string;
  smtpPort: number;
  smtpSecurity: SmtpSecurity;
  fromName: string;
  fromEmail: string;
  separateSmtpCredentials: boolean;
  smtpUsername: string;
  smtpPassword: string;
  defaultSender: boolean;
  defaultReminderSender: boolean;
}

export const LOOKBACK_CHOICES = [0, 7, 30, 90] as const;
export const ALL_FOLDERS = "__all__";
export const PROVIDER_NAMES: Record<MailProvider, string> = { imap: "IMAP", microsoft: "Microsoft 365 / Outlook" };

export const inboxOf = (provider: MailProvider) => (provider === "microsoft" ? "inbox" : "INBOX");

export function newAccountForm(): AccountForm {
  return {
    provider: "imap", lookbackDays: 7, label: "", username: "", password: "", receiveEnabled: true, imapHost: "", imapPort: 993,
    folders: [inboxOf("imap")], unreadOnly: false, sendEnabled: true, smtpHost: "", smtpPort: 465, smtpSecurity: "tls", fromName: "",
    fromEmail: "", separateSmtpCredentials: false, smtpUsername: "", smtpPassword: "", defaultSender: true, defaultReminderSender: true,
  };
}

/** An existing account in the form; passwords always start empty. */
export function formOfAccount(account: MailAccount): AccountForm {
  const base = newAccountForm();
  return {
    ...base, id: account.id, provider: account.provider, lookbackDays: account.lookbackDays, label: account.label, username: account.username,
    receiveEnabled: account.receiveEnabled, imapHost: account.imapHost ?? "", imapPort: account.imapPort ?? base.imapPort,
    folders: [...account.folders], unreadOnly: account.unreadOnly, sendEnabled: account.sendEnabled, smtpHost: account.smtpHost ?? "",
    smtpPort: account.smtpPort ?? base.smtpPort, smtpSecurity: account.smtpSecurity ?? base.smtpSecurity, fromName: account.fromName ?? "",
    fromEmail: account.fromEmail ?? account.username, separateSmtpCredentials: account.separateSmtpCredentials,
    smtpUsername: account.smtpUsername ?? "", defaultSender: account.defaultSender, defaultReminderSender: account.defaultReminderSender,
  };
}

/** The address typed: it becomes the sender, and the user name while that followed the address. */
export function withAddress(form: AccountForm, previous: string, address: string): AccountForm {
  const followed = form.username === "" || form.username === previous;
  return { ...form, fromEmail: address, username: followed ? address : form.username };
}

export interface Discovery {
  providerName: string;
  oauthProvider?: MailProvider | null;
  emailAddress: string;
  username: string;
  imapHost: string;
  imapPort: number;
  smtpHost: string;
  smtpPort: number;
  smtpSecurity: SmtpSecurity;
}

export function withDiscovery(form: AccountForm, found: Discovery): AccountForm {
  const provider: MailProvider = found.oauthProvider === "microsoft" ? "microsoft" : "imap";
  return {
    ...form, provider, label: form.label || found.providerName, username: found.username, imapHost: found.imapHost, imapPort: found.imapPort,
    smtpHost: found.smtpHost, smtpPort: found.smtpPort, smtpSecurity: found.smtpSecurity, fromEmail: found.emailAddress,
    folders: [inboxOf(provider)], sendEnabled: provider === "microsoft" ? false : form.sendEnabled,
  };
}

/** The manual set-up names the account after the address's domain. */
export function manualLabel(address: string): string | null {
  const at = address.lastIndexOf("@");
  const domain = at >= 0 ? address.slice(at + 1).trim() : "";
  return domain || null;
}

export type ProviderHelp = { provider: string; kind: "appPassword" | "imapAccess"; url: string; details: string };

/** Mail services whose sign-in needs an app password or IMAP switched on, by IMAP host. */
export const PROVIDER_HELP: Record<string, ProviderHelp> = {
  "imap.gmail.com": { provider: "Gmail", kind: "appPassword", url: "https://myaccount.google.com/apppasswords", details: "email.account.hint.gmail" },
  "imap.mail.me.com": { provider: "iCloud", kind: "appPassword", url: "https://account.apple.com/account/manage", details: "email.account.hint.icloud" },
  "imap.mail.yahoo.com": { provider: "Yahoo", kind: "appPassword", url: "https://login.yahoo.com/account/security", details: "email.account.hint.yahoo" },
  "imap.gmx.net": { provider: "GMX", kind: "imapAccess", url: "https://hilfe.gmx.net/pop-imap/einschalten.html", details: "email.account.hint.unitedInternet" },
  "imap.web.de": { provider: "WEB.DE", kind: "imapAccess", url: "https://hilfe.web.de/pop-imap/einschalten.html", details: "email.account.hint.unitedInternet" },
};

export const providerHelpOf = (host: string): ProviderHelp | null => PROVIDER_HELP[host.trim().toLowerCase()] ?? null;

/** Where the help pages on the mail set-up start, after the help page's address. */
export const MAIL_SETUP_HELP_ANCHOR = "#e-mail-konten";

/** App passwords are shown in groups of four; the blanks are not part of them. */
export function typedPassword(form: AccountForm, text: string): string {
  return form.imapHost.trim().toLowerCase() === "imap.gmail.com" ? text.replace(/\s+/g, "") : text;
}

export const portValid = (port: number) => Number.isInteger(port) && port >= 1 && port <= 65535;

/** The details phase can be submitted: something to do, and a folder to read when receiving. */
export function detailsSubmittable(form: AccountForm): boolean {
  if (!form.receiveEnabled && !form.sendEnabled) return false;
  return !(form.receiveEnabled && form.folders.length === 0);
}

/** The configuration the backend checks and stores. */
export function configurationOf(form: AccountForm): Record<string, unknown> {
  const { id, ...rest } = form;
  const trimmed = {
    ...rest, label: form.label.trim(), username: form.username.trim(), imapHost: form.imapHost.trim(), smtpHost: form.smtpHost.trim(),
    fromName: form.fromName.trim(), fromEmail: form.fromEmail.trim(), smtpUsername: form.smtpUsername.trim(),
  };
  return id ? { id, ...trimmed } : trimmed;
}

/** The accounts that may send, and the one a mail starts from. */
export function sendingAccounts(status: MailAccountsStatus): MailAccount[] {
  return status.accounts.filter((account) => account.sendEnabled);
}

export function defaultSenderOf(status: MailAccountsStatus, reminder: boolean): string | null {
  const senders = sendingAccounts(status);
  const id = reminder ? status.defaultReminderSenderId : status.defaultSenderId;
  return senders.find((account) => account.id === id)?.id ?? null;
}

export const senderLabel = (account: MailAccount) => `${account.label} · ${account.fromEmail || account.username}`;
