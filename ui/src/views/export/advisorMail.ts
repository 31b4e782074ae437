// The accounting package's review as the backend answers it, and the mail
// to the tax advisor: the period in words, the subject, the body with its
// paragraphs, and the first line of each mail when the package goes in parts.
// The mail is always German, as the advisor reads it.

export interface ReviewIssue {
  code: string;
  message: string;
  receiptId?: string | null;
  profileField?: { field: string; category?: string | null; taxCase?: string | null } | null;
  severity?: string;
}

export interface ExportHistoryEntry {
  id: string;
  createdAt: string;
  periodLabel: string;
  receiptCount: number;
  archiveHash: string;
}

export interface ExportReview {
  period: string;
  periodLabel: string;
  periodStart: string;
  periodEnd: string;
  availablePeriods: { kind: "year" | "quarter" | "month"; key: string; label: string }[];
  receiptCount: number;
  paymentCount: number;
  blockers: ReviewIssue[];
  warnings: ReviewIssue[];
  history: ExportHistoryEntry[];
  datevVariant?: string | null;
  elsterRuleVersion?: string | null;
}

const MONTHS = ["Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober", "November", "Dezember"];

const germanDate = (iso: string) => `${iso.slice(8, 10)}.${iso.slice(5, 7)}.${iso.slice(0, 4)}`;
const lastDayOfMonth = (year: number, month: number) => new Date(Date.UTC(year, month, 0)).getUTCDate();

/** The period as the mail names it: a month, "das 2. Quartal 2025", "das Jahr 2025", or both dates. */
export function periodPhrase(start: string, end: string): string {
  const [y1, m1, d1] = start.split("-").map(Number) as [number, number, number];
  const [y2, m2, d2] = end.split("-").map(Number) as [number, number, number];
  if (y1 === y2 && d1 === 1 && d2 === lastDayOfMonth(y2, m2)) {
    const months = m2 - m1 + 1;
    if (months === 1) return `${MONTHS[m1 - 1]} ${y1}`;
    if (months === 3 && [1, 4, 7, 10].includes(m1)) return `das ${(m1 + 2) / 3}. Quartal ${y1}`;
    if (months === 12) return `das Jahr ${y1}`;
  }
  return `${germanDate(start)} bis ${germanDate(end)}`;
}

const withoutArticle = (phrase: string) => phrase.replace(/^das /, "");

export function advisorSubject(review: Pick<ExportReview, "periodStart" | "periodEnd">, senderName: string): string {
  const name = senderName.trim();
  return `Buchhaltungspaket ${withoutArticle(periodPhrase(review.periodStart, review.periodEnd))}${name ? ` – ${name}` : ""}`;
}

export const greeting = (contact: string) => (contact.trim() ? `Guten Tag ${contact.trim()},` : "Guten Tag,");

export const PASSWORD_PARAGRAPH = "Das Passwort für die ZIP-Datei erhalten Sie auf anderem Weg.";
const QUESTIONS = "Bei Rückfragen melden Sie sich gern.";

const counted = (count: number, one: string, other: string) => `${count} ${count === 1 ? one : other}`;

export function advisorBody(review: ExportReview, contact: string, senderName: string): string {
  const name = senderName.trim();
  const phrase = periodPhrase(review.periodStart, review.periodEnd);
  const paragraphs = [
    greeting(contact),
    `anbei erhalten Sie das Buchhaltungspaket für ${phrase}${name ? ` von ${name}` : ""} aus der Moraven-App. Es umfasst `
      + `${counted(review.receiptCount, "Beleg", "Belege")} und ${counted(review.paymentCount, "Zahlung", "Zahlungen")} `
      + `vom ${germanDate(review.periodStart)} bis ${germanDate(review.periodEnd)}${review.datevVariant ? " und den DATEV-Buchungsstapel" : ""}.`,
  ];
  const blockers = review.blockers.length;
  if (blockers > 0) {
    paragraphs.push(`Noch offen ${blockers === 1 ? "ist ein Punkt" : `sind ${blockers} Punkte`}, ${blockers === 1 ? "er steht" : "sie stehen"} im Prüfbericht des Pakets.`);
  }
  const warnings = review.warnings.length;
  if (warnings > 0) paragraphs.push(`Der Prüfbericht im Paket nennt ${warnings === 1 ? "einen Hinweis" : `${warnings} Hinweise`}, die Sie sich bitte ansehen.`);
  paragraphs.push(QUESTIONS, `Freundliche Grüße${name ? `\n${name}` : ""}`);
  return paragraphs.join("\n\n");
}

/** The body with the password paragraph put in before the closing question, or taken out. */
export function withPasswordParagraph(body: string, on: boolean): string {
  const has = body.includes(PASSWORD_PARAGRAPH);
  if (on === has) return body;
  if (!on) return body.replace(`${PASSWORD_PARAGRAPH}\n\n`, "").replace(`\n\n${PASSWORD_PARAGRAPH}`, "").replace(PASSWORD_PARAGRAPH, "");
  const at = body.indexOf(QUESTIONS);
  return at >= 0 ? `${body.slice(0, at)}${PASSWORD_PARAGRAPH}\n\n${body.slice(at)}` : `${body}\n\n${PASSWORD_PARAGRAPH}`;
}

/** The body with its first paragraph, the greeting, replaced by the one for another contact. */
export function withGreeting(body: string, contact: string): string {
  const first = body.indexOf("\n\n");
  const head = first >= 0 ? body.slice(0, first) : body;
  if (!head.startsWith("Guten Tag")) return `${greeting(contact)}\n\n${body}`;
  return `${greeting(contact)}${first >= 0 ? body.slice(first) : ""}`;
}

/** The body of each mail of a package sent in parts; the backend fills {teil} and {teile}. */
export const partBody = (review: Pick<ExportReview, "periodStart" | "periodEnd">, body: string) =>
  `Buchhaltungspaket ${withoutArticle(periodPhrase(review.periodStart, review.periodEnd))}, Teil {teil} von {teile}\n\n${body}`;

export const packageFileName = (period: string) => `moraven-buchhaltung-${period}.zip`;

/** A sending mail account as the status answers it. */
export interface MailAccount {
  id: string;
  label: string;
  fromEmail?: string;
  username?: string;
  sendEnabled: boolean;
  defaultSender?: boolean;
  defaultReminderSender?: boolean;
}

export const sendingAccounts = (accounts: MailAccount[]) => accounts.filter((account) => account.sendEnabled);

export function defaultSendingAccount(accounts: MailAccount[]): string {
  const sending = sendingAccounts(accounts);
  return (sending.find((account) => account.defaultSender) ?? sending[0])?.id ?? "";
}

export const accountLabel = (account: MailAccount) => `${account.label} · ${account.fromEmail || account.username || ""}`;

/** The greeting of the one-time request for the export details. */
export const requestGreeting = (contact: string) => (contact.trim() ? `Guten Tag ${contact.trim()},` : "Sehr geehrte Damen und Herren,");

export function detailsRequestSubject(senderName: string): string {
  const name = senderName.trim();
  return `Angaben für den Buchhaltungsexport${name ? ` – ${name}` : ""}`;
}

/** The mail that asks the advisor once for what the export needs. */
export function detailsRequestBody(contact: string, senderName: string): string {
  const name = senderName.trim();
  return [
    requestGreeting(contact),
    "ich nutze für meine vorbereitende Buchhaltung jetzt Moraven. Damit Sie mit dem Export sauber arbeiten können, benötige ich einmalig folgende Angaben:",
    ["- Beraternummer", "- Mandantennummer", "- Kontenrahmen (SKR 03 oder SKR 04)", "- Länge der Sachkonten", "- Beginn des Wirtschaftsjahres",
      "- Sachkonto für mein Bankkonto", "- Wie oft Sie das Buchhaltungspaket erhalten möchten (monatlich, vierteljährlich oder jährlich)"].join("\n"),
    "Herzlichen Dank im Voraus.",
    `Freundliche Grüße${name ? `\n${name}` : ""}`,
  ].join("\n\n");
}

/** The body with its first paragraph replaced by another greeting. */
export function withFirstParagraph(body: string, paragraph: string): string {
  const first = body.indexOf("\n\n");
  return `${paragraph}${first >= 0 ? body.slice(first) : ""}`;
}
