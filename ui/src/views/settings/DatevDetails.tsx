// The accounting profile's DATEV details: payment accounts, tax keys by
// DATEV case, an account per category with accounts per DATEV case, and what
// the program books to its standard rebooking accounts by itself.

import type { Rec } from "../../client/commands";
import { Button, Field, LazyDisclosure, TextInput } from "../../components/Forms";
import { t } from "../../i18n";
import {
  allCategories, CATEGORY_ACCOUNTS, DATEV_CASES, datevCaseLabelKey, INCOME_CASE_ACCOUNTS, REBOOKING_ACCOUNTS, standardAccount, type Chart,
} from "../../lists/accounting";
import { categoryName, EXPENSE_CATEGORIES, INCOME_CATEGORIES } from "../../lists/categories";
import "./datev.css";

const digits = (text: string) => text.replace(/\D/g, "");
const MAX_PAYMENT_ACCOUNTS = 16;

type Accounts = Record<string, string>;
type CaseAccounts = Record<string, Accounts>;
interface PaymentAccount { id: string; name: string; account: string }

const mapOf = <T,>(value: unknown): Record<string, T> =>
  (value && typeof value === "object" && !Array.isArray(value) ? value as Record<string, T> : {});

/** The DATEV cases of one side; the margin-scheme cases only for a business that uses the scheme. */
export function casesOf(side: "income" | "expense", marginScheme: boolean): string[] {
  return DATEV_CASES.map(([name]) => name).filter((name) => name.startsWith(`${side}:`) && (marginScheme || !name.includes(":margin-")));
}

/** The usual account of a category (or of a DATEV case of it) as a placeholder: of the chosen chart, or of both. */
export function usualAccountOf(category: string, chart: unknown, datevCase?: string): string {
  const of = (c: Chart) => standardAccount(category, c, datevCase);
  if (chart === "SKR03" || chart === "SKR04") {
    const account = of(chart);
    return account ? t("settings.accounting.usualAccount", { account }) : "";
  }
  const skr03 = of("SKR03");
  const skr04 = of("SKR04");
  return skr03 && skr04 ? t("settings.accounting.usualAccounts", { skr03, skr04 }) : "";
}

/** A case-account map with an account changed; emptied maps go. */
export function withCaseAccount(accounts: CaseAccounts, category: string, datevCase: string, account: string): CaseAccounts {
  const own = { ...(accounts[category] ?? {}) };
  if (account) own[datevCase] = account;
  else delete own[datevCase];
  const next = { ...accounts, [category]: own };
  if (Object.keys(own).length === 0) delete next[category];
  return next;
}

const pair = (accounts: readonly [string, string]) => ({ skr03: accounts[0], skr04: accounts[1] });

export function DatevDetails({ draft, set, focusCategory }: { draft: Rec; set: (change: Rec) => void; focusCategory?: string | null }) {
  const chart = draft.chartOfAccounts;
  const categoryAccounts = mapOf<string>(draft.categoryAccounts);
  const caseAccounts = mapOf<Accounts>(draft.caseAccounts);
  const taxKeys = mapOf<string>(draft.taxKeys);
  const payments = Array.isArray(draft.additionalBankAccounts) ? draft.additionalBankAccounts as PaymentAccount[] : [];
  const margin = draft.marginScheme === true;

  const setPayment = (index: number, change: Partial<PaymentAccount>) =>
    set({ additionalBankAccounts: payments.map((entry, at) => (at === index ? { ...entry, ...change } : entry)) });
  const setTaxKey = (datevCase: string, key: string) => {
    const next = { ...taxKeys };
    if (key) next[datevCase] = key;
    else delete next[datevCase];
    set({ taxKeys: next });
  };
  const setCategoryAccount = (category: string, account: string) => {
    const next = { ...categoryAccounts };
    if (account) next[category] = account;
    else delete next[category];
    set({ categoryAccounts: next });
  };

  const taxKeyTable = (side: "income" | "expense") => (
    <table className="datev-table">
      <caption>{t(side === "income" ? "settings.accounting.income" : "settings.accounting.expense")}</caption>
      <tbody>
        {casesOf(side, margin).filter((name) => DATEV_CASES.find(([c]) => c === name)?.[1]).map((datevCase) => {
          const automatic = taxKeys[datevCase] === "automatic";
          const label = t(datevCaseLabelKey(datevCase));
          return (
            <tr key={datevCase} data-field={`taxKeys/${datevCase}`}>
              <th scope="row">{label}</th>
              <td>
                <TextInput aria-label={label} inputMode="numeric" maxLength={4} disabled={automatic} value={automatic ? "" : taxKeys[datevCase] ?? ""}
                           onChange={(event) => setTaxKey(datevCase, digits(event.target.value))} />
              </td>
              <td>
                <label className="choice">
                  <input type="checkbox" className="native-control" checked={automatic}
                         onChange={(event) => setTaxKey(datevCase, event.target.checked ? "automatic" : "")} />
                  <span>{t("settings.accounting.automaticAccount")}</span>
                </label>
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );

  const receiptCategories = new Set<string>([...EXPENSE_CATEGORIES, ...INCOME_CATEGORIES]);
  const categories = allCategories();
  const sideOf = (category: string) => ((INCOME_CATEGORIES as readonly string[]).includes(category) ? "income" : "expense");

  return (
    <>
      <fieldset className="datev-group">
        <legend>{t("settings.accounting.paymentAccounts")}</legend>
        <p className="field-hint">{t("settings.accounting.paymentAccountsHint")}</p>
        {payments.map((entry, index) => (
          <div key={entry.id} className="field-row">
            <Field label={t("settings.accounting.paymentAccountName")}>{(id) => (
              <TextInput id={id} maxLength={80} placeholder={t("settings.accounting.paymentAccountPlaceholder")} value={entry.name}
                         onChange={(event) => setPayment(index, { name: event.target.value })} />
            )}</Field>
            <Field label={t("settings.accounting.datevAccount")}>{(id) => (
              <TextInput id={id} inputMode="numeric" maxLength={8} value={entry.account}
                         onChange={(event) => setPayment(index, { account: digits(event.target.value) })} />
            )}</Field>
            <Button aria-label={t("settings.accounting.removeNamed", { name: entry.name || t("settings.accounting.paymentAccountPlaceholder") })}
                    onClick={() => set({ additionalBankAccounts: payments.filter((_, at) => at !== index) })}>×</Button>
          </div>
        ))}
        {payments.length < MAX_PAYMENT_ACCOUNTS ? (
          <Button onClick={() => set({ additionalBankAccounts: [...payments, { id: crypto.randomUUID(), name: "", account: "" }] })}>
            {t("settings.accounting.addPaymentAccount")}
          </Button>
        ) : null}
      </fieldset>

      <fieldset className="datev-group">
        <legend>{t("settings.accounting.taxKeys")}</legend>
        <p className="field-hint">{t("settings.accounting.taxKeysHint")}</p>
        {taxKeyTable("income")}
        {taxKeyTable("expense")}
      </fieldset>

      <LazyDisclosure className="datev-group" summary={t("settings.accounting.categoryAccounts")}
                      initiallyOpen={Object.keys(categoryAccounts).length > 0 || Object.keys(caseAccounts).length > 0 || Boolean(focusCategory)}>{() => (
        <>
        <p className="field-hint">{t("settings.accounting.categoryAccountsHint")}</p>
        <table className="datev-table">
          <tbody>
            {categories.map((category) => {
              const own = caseAccounts[category] ?? {};
              const name = categoryName(category);
              return (
                <tr key={category} data-field={`categoryAccounts/${category}`}>
                  <th scope="row">{name}</th>
                  <td>
                    <TextInput aria-label={name} inputMode="numeric" maxLength={8} placeholder={usualAccountOf(category, chart)}
                               value={categoryAccounts[category] ?? ""} onChange={(event) => setCategoryAccount(category, digits(event.target.value))} />
                    {receiptCategories.has(category) ? (
                      <LazyDisclosure summary={<span aria-label={t("settings.accounting.caseAccountsOf", { category: name })}>{t("settings.accounting.caseAccounts")}</span>}
                                      initiallyOpen={Object.keys(own).length > 0 || focusCategory === category}>
                        {() => (
                          <div className="datev-cases">
                            {casesOf(sideOf(category), margin).map((datevCase) => (
                              <Field key={datevCase} label={t(datevCaseLabelKey(datevCase))} field={`caseAccounts/${category}/${datevCase}`}>{(id) => (
                                <TextInput id={id} inputMode="numeric" maxLength={8} value={own[datevCase] ?? ""}
                                           placeholder={categoryAccounts[category] || usualAccountOf(category, chart, datevCase in INCOME_CASE_ACCOUNTS ? datevCase : undefined)}
                                           onChange={(event) => set({ caseAccounts: withCaseAccount(caseAccounts, category, datevCase, digits(event.target.value)) })} />
                              )}</Field>
                            ))}
                          </div>
                        )}
                      </LazyDisclosure>
                    ) : null}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
        </>
      )}</LazyDisclosure>

      <ul className="datev-notes">
        <li>{t("settings.accounting.taxPaymentsNote", pair(CATEGORY_ACCOUNTS.Umsatzsteuer!))}</li>
        <li>{t("settings.accounting.assetsNote", pair(REBOOKING_ACCOUNTS.lowValueAssets))}</li>
        <li>{t("settings.accounting.privateNote")}</li>
        <li>{t("settings.accounting.entertainmentNote", pair(REBOOKING_ACCOUNTS.entertainmentNotDeductible))}</li>
        <li>{t("settings.accounting.giftsNote", { limit: "50 €" })}</li>
        <li>{t("settings.accounting.reminderChargesNote")}</li>
      </ul>
    </>
  );
}

/** What applying the DATEV standard filled in, as the parts of the report; the receipt categories still without an account. */
export function standardTaken(before: Rec, after: Rec): { taken: string[]; open: string[] } {
  const count = (field: string) => Object.keys(mapOf(after[field])).filter((key) => !(key in mapOf(before[field]))).length;
  const caseCount = () => {
    let added = 0;
    const old = mapOf<Accounts>(before.caseAccounts);
    for (const [category, accounts] of Object.entries(mapOf<Accounts>(after.caseAccounts))) {
      added += Object.keys(accounts).filter((datevCase) => !(datevCase in (old[category] ?? {}))).length;
    }
    return added;
  };
  const taken = [
    [count("categoryAccounts"), "settings.datev.takenCategoryAccounts"], [caseCount(), "settings.datev.takenCaseAccounts"],
    [count("taxKeys"), "settings.datev.takenTaxKeys"], [count("euerFields"), "settings.euerLines"],
  ].filter(([n]) => (n as number) > 0).map(([n, key]) => t(key as string, { count: n as number }));
  if ((after.bankAccount ?? "") !== (before.bankAccount ?? "")) taken.push(t("settings.datev.takenBankAccount"));
  const accounts = mapOf<string>(after.categoryAccounts);
  const open = [...EXPENSE_CATEGORIES, ...INCOME_CATEGORIES].filter((category) => !accounts[category]).map(categoryName);
  if (!String(after.clearingAccount ?? "").trim()) open.push(t("settings.accounting.clearingAccount"));
  return { taken, open };
}
