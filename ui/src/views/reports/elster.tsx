// The pieces every filing view shares: checking with ELSTER, the access
// choice, the send dialog and the list of filings already sent. A PIN lives
// only in the open send dialog and is cleared after every attempt.

import { useEffect, useState } from "react";
import { ChoiceGroup, TextInput, Button, Field } from "../../components/Forms";
import { DialogFrame } from "../../components/Dialog";
import { errorText, invoke } from "../../client/invoke";
import { formatDateTime } from "../../format/display";
import { t } from "../../i18n";
import { useReadOnly, useShell } from "../../shell/context";

export interface CheckOutcome {
  error?: string | null;
  findings: { kennzahl?: string | null; text: string }[];
}

export const passes = (outcome: CheckOutcome | null | undefined) => Boolean(outcome && !outcome.error && outcome.findings.length === 0);

/** A check result belongs to the figures it was made for; a change of them retires it. */
export function useCheck(fingerprint: string) {
  const [state, setState] = useState<{ fingerprint: string; running: boolean; outcome: CheckOutcome | null } | null>(null);
  const current = state?.fingerprint === fingerprint ? state : null;
  const run = async (check: () => Promise<CheckOutcome>) => {
    setState({ fingerprint, running: true, outcome: null });
    let outcome: CheckOutcome;
    try {
      outcome = await check();
    } catch (failure) {
      outcome = { error: errorText(failure), findings: [] };
    }
    setState((latest) => (latest?.fingerprint === fingerprint ? { fingerprint, running: false, outcome } : latest));
  };
  return { running: current?.running ?? false, outcome: current?.outcome ?? null, run, clear: () => setState(null) };
}

export function CheckOutcomeView({ outcome, accepted }: { outcome: CheckOutcome; accepted: string }) {
  if (outcome.error) return <p className="field-error" role="alert">{outcome.error}</p>;
  if (outcome.findings.length === 0) return <p className="report-accepted" role="status">{accepted}</p>;
  return (
    <div role="alert">
      <p>{t("reports.vat.elsterFindings", { count: outcome.findings.length })}</p>
      <ul>
        {outcome.findings.map((finding, index) => (
          <li key={index}>{finding.kennzahl ? `${t("reports.vat.elsterFinding", { code: finding.kennzahl })}: ` : null}{finding.text}</li>
        ))}
      </ul>
    </div>
  );
}

type Access = "file" | "idCard";

/** Sending and fetching through ELSTER are offered only on the desktop platforms. */
export const isDesktop = () => !document.documentElement.dataset.platform;

/**
 * The access choice of every send and fetch: the stored certificate file with
 * its PIN, or the identity card. The PIN lives only here; `clear` empties it.
 */
export function useAccess() {
  const [access, setAccess] = useState<Access>("idCard");
  const [certificate, setCertificate] = useState<boolean | null>(null);
  const [pin, setPin] = useState("");
  useEffect(() => {
    let current = true;
    invoke("elster_setup", {}).then((setup) => {
      if (!current) return;
      const stored = Boolean((setup as { certificate?: boolean }).certificate);
      setCertificate(stored);
      if (stored) setAccess("file");
    }, () => { if (current) setCertificate(false); });
    return () => { current = false; };
  }, []);
  return {
    access, setAccess, certificate, pin, setPin,
    ready: access === "idCard" || pin !== "",
    /** The PIN to send, or null for the identity card. */
    value: () => (access === "file" ? pin : null),
    clear: () => setPin(""),
  };
}

export function AccessFields({ state }: { state: ReturnType<typeof useAccess> }) {
  return (
    <>
      <ChoiceGroup label={t("reports.elster.access")} value={state.access} onChange={state.setAccess}
                   choices={[{ value: "file", label: t("reports.elster.accessFile"), disabled: state.certificate !== true },
                     { value: "idCard", label: t("reports.elster.accessIdCard") }]} />
      {state.certificate === false ? <p className="report-note">{t("reports.elster.accessNoFile")}</p> : null}
      {state.access === "file" ? (
        <Field label={t("reports.elster.pin")}>{(id) => (
          <TextInput id={id} type="password" autoComplete="off" value={state.pin} onChange={(event) => state.setPin(event.target.value)} />
        )}</Field>
      ) : <p className="report-note">{t("reports.elster.idCardHint")}</p>}
    </>
  );
}

export interface SendLine { key: string; text: string }

/**
 * The modal send dialog with its access choice (a fetching one names its
 * button so); `send` gets the PIN, or null for the identity card, and the
 * state of the option. A confirmation keeps
 * sending disabled until it is ticked; a fixed option stays ticked.
 */
export function SendDialog({ title, lines, correction, confirmation, option, onClose, send, fetch = false }: {
  title: string; lines: SendLine[]; correction: boolean; confirmation?: string; option?: { label: string; fixed: boolean }; fetch?: boolean;
  onClose: () => void; send: (pin: string | null, option: boolean) => Promise<void>;
}) {
  const [confirmed, setConfirmed] = useState(false);
  const [optionOn, setOptionOn] = useState(true);
  const access = useAccess();
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const ready = access.ready && (!confirmation || confirmed);
  const submit = async () => {
    const value = access.value();
    setRunning(true);
    setFailure(null);
    try {
      await send(value, Boolean(option) && (option!.fixed || optionOn));
    } catch (error) {
      setFailure(errorText(error));
    } finally {
      access.clear();
      setRunning(false);
    }
  };
  return (
    <DialogFrame portal busy={running} title={title} onClose={onClose} closeLabel={t("reports.elster.cancel")}
                 form={{ autoComplete: "off", onSubmit: (event) => { event.preventDefault(); if (ready && !running) void submit(); } }}
                 footer={(
                   <>
                     <Button onClick={onClose} disabled={running}>{t("reports.elster.cancel")}</Button>
                     <Button type="submit" variant="primary" disabled={running || !ready}>
                       {fetch ? t(running ? "reports.elster.fetching" : "reports.elster.fetchNow")
                         : t(running ? "reports.elster.sending" : "reports.elster.sendNow")}
                     </Button>
                   </>
                 )}>
      <ul className="report-send-lines">{lines.map((line) => <li key={line.key}>{line.text}</li>)}</ul>
      {correction ? <p className="report-note">{t("reports.elster.sendCorrection")}</p> : null}
      {confirmation ? (
        <label className="choice">
          <input type="checkbox" className="native-control" checked={confirmed} onChange={(event) => setConfirmed(event.target.checked)} />
          <span>{confirmation}</span>
        </label>
      ) : null}
      {option ? (
        <label className="choice">
          <input type="checkbox" className="native-control" checked={option.fixed || optionOn} disabled={option.fixed}
                 onChange={(event) => setOptionOn(event.target.checked)} />
          <span>{option.label}</span>
        </label>
      ) : null}
      <AccessFields state={access} />
      {failure ? <p className="field-error" role="alert">{failure}</p> : null}
    </DialogFrame>
  );
}

export interface Filing { eventId: string; kind: string; period: string; sentAt: string; transferTicket: string }

/** The filings of one kind and period (null: any), reloaded with the data version and after each send. */
export function useFilings(kind: string, period: string | null, reloadKey: number) {
  const shell = useShell();
  const [filings, setFilings] = useState<Filing[]>([]);
  useEffect(() => {
    let current = true;
    invoke("elster_filings", {}).then((all) => {
      if (current) setFilings(all.filter((filing) => filing.kind === kind && (period === null || filing.period === period)));
    }, () => {});
    return () => { current = false; };
  }, [kind, period, reloadKey, shell.dataVersion]);
  return filings;
}

/**
 * A view's filings and its send dialog: after every attempt the filings are
 * asked again; a successful one closes the dialog and clears the check (a
 * failure reaches the dialog, which stays open).
 */
export function useFilingSend(kind: string, period: string) {
  const [sends, setSends] = useState(0);
  const [sending, setSending] = useState(false);
  const filings = useFilings(kind, period, sends);
  const send = async (work: () => Promise<unknown>, clearCheck: () => void) => {
    try {
      await work();
    } finally {
      setSends((count) => count + 1);
    }
    setSending(false);
    clearCheck();
  };
  /** A send made elsewhere (a wizard) asks the filings again too. */
  const sentElsewhere = () => setSends((count) => count + 1);
  return { filings, sends, sending, open: () => setSending(true), close: () => setSending(false), send, sentElsewhere };
}

export function FilingsList({ filings, sentence, kind }: { filings: Filing[]; sentence: string; kind?: string }) {
  if (filings.length === 0) return null;
  return (
    <ul className="report-filings">
      {filings.map((filing) => (
        <li key={filing.eventId}>✓ {t(sentence, { date: formatDateTime(filing.sentAt), ticket: filing.transferTicket, ...(kind ? { kind } : {}) })}</li>
      ))}
    </ul>
  );
}

/** Check button, send button after a passing check, and the outcome below them; on a mobile device only a note. */
export function CheckAndSend({ check, accepted, waiting, onSend }: {
  check: ReturnType<typeof useCheck> & { start: () => void }; accepted: string; waiting?: string | null; onSend: () => void;
}) {
  const readOnly = useReadOnly();
  if (!isDesktop()) return <p className="report-note">{t("reports.elster.desktopOnly")}</p>;
  return (
    <div className="report-check">
      <div className="card-actions">
        <Button onClick={check.start} disabled={check.running}>{check.running ? t("reports.vat.elsterChecking") : t("reports.vat.elsterCheck")}</Button>
        {passes(check.outcome) && !readOnly && !waiting ? <Button variant="primary" onClick={onSend}>{t("reports.elster.send")}</Button> : null}
      </div>
      {check.outcome ? <CheckOutcomeView outcome={check.outcome} accepted={accepted} /> : null}
      {passes(check.outcome) && waiting ? <p className="report-note">{waiting}</p> : null}
    </div>
  );
}
