// Online banking in the bank view: the answers of a bank conversation, which
// accounts can be connected or fetched, and the IBAN rules of the connect
// form.

import type { ImportResult, BankAccount } from "./model";
import type { Connections } from "./useBankData";

export interface TanMethod {
  function: string;
  name: string;
}

export type BankQuestion =
  | { kind: "methods"; methods: TanMethod[]; preferred?: string | null }
  | { kind: "media"; names: string[] }
  | { kind: "tan"; text: string; image?: string | null; decoupled: boolean; again: boolean; onlyMethod: boolean };

export type BankStep = BankQuestion | { kind: "done"; imported: ImportResult; ibans: string[]; notice?: string | null };

/** The FinTS login as the connect command takes it. */
export interface FintsAccess {
  url: string;
  bankCode: string;
  user: string;
  customer?: string;
  pin: string;
}

export interface DirectoryEntry {
  name: string;
  url: string;
  customerId?: boolean;
}

export const compactIban = (iban: string | null | undefined) => (iban ?? "").replace(/\s+/g, "").toUpperCase();

/** The bank code of a German IBAN ("DE" and 20 digits), else null. */
export function germanBankCode(iban: string | null | undefined): string | null {
  const compact = compactIban(iban);
  return /^DE\d{20}$/.test(compact) ? compact.slice(4, 12) : null;
}

/** An IBAN in groups of four. */
export const groupedIban = (iban: string) => compactIban(iban).replace(/(.{4})(?=.)/g, "$1 ");

/** The connect form's IBAN is long enough to mean an account. */
export const ibanLongEnough = (iban: string) => compactIban(iban).length >= 15;

/** The account can be connected to online banking or Qonto. */
export function connectable(account: BankAccount, connections: Connections, qonto: boolean): boolean {
  if (account.closed || !account.iban || connections.accounts[account.id]) return false;
  return (connections.fints && (germanBankCode(account.iban) !== null || Boolean(connections.bridge))) || qonto;
}

/** The account's connection counts while its function is switched on. */
export function fetchable(account: BankAccount, connections: Connections, modules: { qonto: boolean; paypal: boolean }): boolean {
  const kind = connections.accounts[account.id];
  if (!kind || account.closed) return false;
  if (kind === "qonto") return modules.qonto;
  if (kind === "paypal") return modules.paypal;
  return true;
}

/** The IBANs a login reaches that no account has yet. */
export function newIbans(ibans: string[], accounts: BankAccount[]): string[] {
  const known = new Set(accounts.map((account) => compactIban(account.iban)));
  return [...new Set(ibans.map(compactIban))].filter((iban) => iban && !known.has(iban));
}
