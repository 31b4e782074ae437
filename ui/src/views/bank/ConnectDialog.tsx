// Connecting an account to online banking (FinTS, or the FinTS access
// service for banks without their own) or to Qonto, and adding a new
// account that way. The PIN and the secret key live only in this form and
// are cleared with every attempt.

import { useEffect, useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Button, Callout, ChoiceGroup, Field, TextInput } from "../../components/Forms";
import { invoke } from "../../client/invoke";
import { openUrl, siteSettings } from "../../client/api";
import { t } from "../../i18n";
import { compactIban, germanBankCode, ibanLongEnough, type DirectoryEntry, type FintsAccess } from "./connections";
import type { Connections } from "./useBankData";

export type ConnectRequest =
  | { kind: "fints"; access: FintsAccess; bankName: string | null }
  | { kind: "qonto"; key: string };

export interface NewAccount {
  iban: string;
  startDate: string;
}

type Lookup = { code: string; entry: DirectoryEntry | null } | null;

export function ConnectDialog({ iban: accountIban, defaultStart, connections, qonto, busy, failed, covered, onConnect, onClose }: {
  /** The account's IBAN; without one the form adds a new account and asks for it. */
  iban?: string | null;
  defaultStart: string;
  connections: Connections;
  qonto: boolean;
  busy: boolean;
  /** The last attempt failed: the customer id is offered. */
  failed: boolean;
  /** The bank's question stands above the form. */
  covered: boolean;
  onConnect: (request: ConnectRequest, account: NewAccount | null) => void;
  onClose: () => void;
}) {
  const adding = !accountIban;
  const [ibanText, setIbanText] = useState(accountIban ?? "");
  const [startDate, setStartDate] = useState(defaultStart);
  const [kind, setKind] = useState<"fints" | "qonto">(connections.fints || !qonto ? "fints" : "qonto");
  const [qontoLogin, setQontoLogin] = useState("");
  const [qontoSecret, setQontoSecret] = useState("");
  const [otherUrl, setOtherUrl] = useState(false);
  const [url, setUrl] = useState("https://");
  const [useBridge, setUseBridge] = useState(false);
  const [user, setUser] = useState("");
  const [customer, setCustomer] = useState("");
  const [pin, setPin] = useState("");
  const [lookup, setLookup] = useState<Lookup>(null);

  const iban = compactIban(ibanText);
  const ownCode = germanBankCode(iban);
  useEffect(() => {
    if (!ownCode || kind !== "fints") return;
    let current = true;
    invoke("fints_bank", { bankCode: ownCode }).then(
      (entry) => current && setLookup({ code: ownCode, entry: entry ?? null }),
      () => current && setLookup({ code: ownCode, entry: null }),
    );
    return () => {
      current = false;
    };
  }, [ownCode, kind]);
  const looked = lookup && lookup.code === ownCode ? lookup : null;
  const entry = looked?.entry ?? null;
  // A bank outside the directory (or an IBAN from abroad) goes through the access service when there is one.
  const bridgeOffered = Boolean(connections.bridge) && (!ownCode || (looked !== null && entry === null));
  const bridged = bridgeOffered && (useBridge || !ownCode);
  const bankCode = bridged ? connections.bridge!.bankCode : ownCode;
  const address = bridged ? connections.bridge!.url : entry && !otherUrl ? entry.url : url.trim();
  const showCustomer = Boolean(entry?.customerId) || failed || customer !== "";

  const accountValid = !adding || (ibanLongEnough(iban) && /^\d{4}-\d{2}-\d{2}$/.test(startDate));
  const fintsPossible = connections.fints && (ownCode !== null || Boolean(connections.bridge));
  const valid = accountValid && (kind === "qonto"
    ? qontoLogin.trim() !== "" && qontoSecret.trim() !== ""
    : fintsPossible && bankCode !== null && address.length > 8 && user.trim() !== "" && pin !== "");

  const submit = () => {
    if (!valid || busy) return;
    const account = adding ? { iban, startDate } : null;
    if (kind === "qonto") {
      const key = `${qontoLogin.trim()}:${qontoSecret.trim()}`;
      setQontoSecret("");
      onConnect({ kind: "qonto", key }, account);
      return;
    }
    const access: FintsAccess = { url: address, bankCode: bankCode!, user: user.trim(), pin, ...(customer.trim() ? { customer: customer.trim() } : {}) };
    setPin("");
    onConnect({ kind: "fints", access, bankName: bridged ? null : entry?.name ?? null }, account);
  };

  return (
    <DialogFrame portal busy={busy} covered={covered} title={adding ? t("bank.addConnectTitle") : t("bank.connectTitle")} onClose={onClose}
                 form={{ autoComplete: "off", onSubmit: (event) => { event.preventDefault(); submit(); } }}
                 footer={(
                   <>
                     <Button onClick={onClose} disabled={busy}>{t("common.confirm.cancel")}</Button>
                     <Button type="submit" variant="primary" disabled={busy || !valid}>{t("bank.connectConfirm")}</Button>
                   </>
                 )}>
      {adding ? (
        <>
          <Field label={`${t("bank.accountIban")} *`}>{(id) => (
            <TextInput id={id} required value={ibanText} autoComplete="off" spellCheck={false} onChange={(event) => setIbanText(event.target.value)} />
          )}</Field>
          {ibanLongEnough(iban) ? (
            <p className="field-hint">{!ownCode && !connections.bridge && kind === "fints" ? t("bank.addConnectGermanOnly") : t("bank.addConnectIbanHint")}</p>
          ) : null}
          <Field label={`${t("bank.startDate")} *`}>{(id) => (
            <TextInput id={id} type="date" required value={startDate} onChange={(event) => setStartDate(event.target.value)} />
          )}</Field>
        </>
      ) : null}
      {qonto ? (
        <ChoiceGroup label={t("bank.connectKind")} value={kind} onChange={setKind}
                     choices={[{ value: "fints", label: t("bank.connectFints"), disabled: !connections.fints }, { value: "qonto", label: t("bank.connectQonto") }]} />
      ) : null}
      {kind === "qonto" ? (
        <>
          <Field label={`${t("bank.qontoLogin")} *`}>{(id) => (
            <TextInput id={id} required value={qontoLogin} autoComplete="off" spellCheck={false} onChange={(event) => setQontoLogin(event.target.value)} />
          )}</Field>
          <Field label={`${t("bank.qontoSecret")} *`}>{(id) => (
            <TextInput id={id} type="password" required value={qontoSecret} autoComplete="off" onChange={(event) => setQontoSecret(event.target.value)} />
          )}</Field>
        </>
      ) : (
        <>
          {entry && !bridged ? (
            <p>
              {t("bank.connectBankKnown", { name: entry.name })}{" "}
              {otherUrl ? null : <button type="button" className="link-button" onClick={() => { setOtherUrl(true); setUrl(entry.url); }}>{t("bank.connectUrlOther")}</button>}
            </p>
          ) : null}
          {bridgeOffered && ownCode ? (
            <Callout title={t("bank.connectBridgeTitle")}>
              <label className="choice">
                <input type="checkbox" className="native-control" checked={useBridge} onChange={(event) => setUseBridge(event.target.checked)} />
                <span>{t("bank.connectBridgeUse")}</span>
              </label>
              <Button onClick={() => void openUrl(siteSettings.fintsBridgeInfo)}>{t("bank.connectBridgeInfo")}</Button>
            </Callout>
          ) : null}
          {!bridged && ownCode && looked && (!entry || otherUrl) ? (
            <Field label={`${t("bank.connectUrl")} *`}>{(id) => (
              <TextInput id={id} required type="url" value={url} autoComplete="off" spellCheck={false} onChange={(event) => setUrl(event.target.value)} />
            )}</Field>
          ) : null}
          <Callout title={t("bank.connectTrustTitle")}>
            <p>{bridged ? t("bank.connectTrustBridge") : t("bank.connectTrust")}</p>
          </Callout>
          <Field label={`${t("bank.connectUser")} *`}>{(id) => (
            <TextInput id={id} required value={user} autoComplete="off" spellCheck={false} onChange={(event) => setUser(event.target.value)} />
          )}</Field>
          {showCustomer ? (
            <Field label={t("bank.connectCustomerAccountNumber")}>{(id) => (
              <>
                <TextInput id={id} value={customer} autoComplete="off" spellCheck={false} onChange={(event) => setCustomer(event.target.value)} />
                <p className="field-hint">{t("bank.connectCustomerAccessLetter")}</p>
              </>
            )}</Field>
          ) : null}
          <Field label={`${t("bank.connectPin")} *`}>{(id) => (
            <TextInput id={id} type="password" required value={pin} autoComplete="off" onChange={(event) => setPin(event.target.value)} />
          )}</Field>
        </>
      )}
    </DialogFrame>
  );
}
