// Running fetches and connections: one account after another, each answer
// either the end of that account's conversation or a question of its bank,
// which the fetch dialog answers. A failure closes the dialog and stops the
// rest of the sequence; closing the dialog ends the bank's conversation.

import { useRef, useState } from "react";
import { errorText, invoke } from "../../client/invoke";
import type { BankQuestion, BankStep } from "./connections";
import type { FetchAnswer } from "./FetchDialog";
import { resultNotice } from "./statementImport";

type DoneStep = Extract<BankStep, { kind: "done" }>;

export interface AskedQuestion {
  accountId: string;
  question: BankQuestion;
  /** Counts the bank's questions; a repeated TAN question keeps its number. */
  step: number;
}

export interface FetchHooks {
  nameOf: (accountId: string) => string;
  notify: (message: string, level: "success" | "info" | "error") => void;
  /** Lines may have arrived or a connection changed. */
  onChanged: () => void;
}

interface Run {
  token: number;
  queue: string[];
  several: boolean;
  /** Called with a connected account's finished first fetch. */
  connected?: (accountId: string, done: DoneStep) => void;
  failed?: () => void;
}

export function useBankFetch(hooks: FetchHooks) {
  const [asked, setAsked] = useState<AskedQuestion | null>(null);
  const [working, setWorking] = useState(false);
  const run = useRef<Run | null>(null);
  const tokens = useRef(0);
  const latest = useRef(hooks);
  latest.current = hooks;

  const settle = async (current: Run, accountId: string, call: () => Promise<BankStep>): Promise<void> => {
    setWorking(true);
    let step: BankStep;
    try {
      step = await call();
    } catch (failure) {
      if (run.current?.token !== current.token) return;
      run.current = null;
      setAsked(null);
      setWorking(false);
      current.failed?.();
      latest.current.notify(errorText(failure), "error");
      latest.current.onChanged();
      return;
    }
    if (run.current?.token !== current.token) return;
    if (step.kind !== "done") {
      setWorking(false);
      setAsked((before) => ({
        accountId, question: step as BankQuestion,
        step: step.kind === "tan" && step.again && before?.question.kind === "tan" && before.accountId === accountId ? before.step : (before?.step ?? 0) + 1,
      }));
      return;
    }
    setAsked(null);
    const notice = resultNotice(step.imported, true, step.notice, current.several ? latest.current.nameOf(accountId) : undefined);
    latest.current.notify(notice.message, notice.level);
    latest.current.onChanged();
    current.connected?.(accountId, step);
    const next = current.queue.shift();
    if (next === undefined) {
      run.current = null;
      setWorking(false);
      return;
    }
    await settle(current, next, () => invoke("fetch_bank_lines", { accountId: next }) as Promise<unknown> as Promise<BankStep>);
  };

  const begin = (queue: string[], extra: Partial<Run> = {}): Run | null => {
    if (run.current) return null;
    const current: Run = { token: ++tokens.current, queue, several: queue.length > 1, ...extra };
    run.current = current;
    return current;
  };

  /** Fetches the accounts one after another. */
  const fetchAccounts = (accountIds: string[]) => {
    const current = begin([...accountIds]);
    const first = current?.queue.shift();
    if (!current || first === undefined) return;
    void settle(current, first, () => invoke("fetch_bank_lines", { accountId: first }) as Promise<unknown> as Promise<BankStep>);
  };

  /** Connects an account (the call is the connect command) and follows its first fetch. */
  const connect = (accountId: string, call: () => Promise<BankStep>, then: Pick<Run, "connected" | "failed">) => {
    const current = begin([], then);
    if (current) void settle(current, accountId, call);
  };

  const answer = (reply: FetchAnswer) => {
    const current = run.current;
    if (!current || !asked || working) return;
    const accountId = asked.accountId;
    const call = reply.kind === "method" ? () => invoke("choose_bank_tan_method", { accountId, function: reply.function })
      : reply.kind === "medium" ? () => invoke("choose_bank_tan_medium", { accountId, name: reply.name })
        : reply.kind === "otherMethod" ? () => invoke("rechoose_bank_tan_method", { accountId })
          : () => invoke("continue_bank_fetch", reply.tan === undefined ? { accountId } : { accountId, tan: reply.tan });
    void settle(current, accountId, call as () => Promise<unknown> as () => Promise<BankStep>);
  };

  /** Closing the dialog ends the bank's conversation and the rest of the sequence. */
  const close = () => {
    const current = run.current;
    const accountId = asked?.accountId;
    run.current = null;
    setAsked(null);
    setWorking(false);
    if (current && accountId) {
      void invoke("cancel_bank_fetch", { accountId }).catch(() => {}).finally(() => latest.current.onChanged());
    }
  };

  return { asked, working, running: () => run.current !== null, fetchAccounts, connect, answer, close };
}
