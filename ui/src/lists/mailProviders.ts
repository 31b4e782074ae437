// The mail providers a mail account can use: their names and the folder an
// import reads by default, and the pseudo folder of all mailboxes.

export type MailProvider = "imap" | "microsoft";

export const MAIL_PROVIDERS: Record<MailProvider, { label: string; defaultFolder: string }> = {
  imap: { label: "IMAP", defaultFolder: "INBOX" },
  microsoft: { label: "Microsoft 365 / Outlook", defaultFolder: "inbox" },
};

export const ALL_MAILBOXES = { id: "__all__", labelKey: "core-mail.allMailboxes" } as const;
