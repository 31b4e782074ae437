// Loading the bank view: the overview, the current page of lines and the
// connections together (the newer request wins), and beside them the review
// of every account that has open or awaiting lines, kept only while it
// belongs to the data version it was asked for.

import { useEffect, useRef, useState } from "react";
import { errorText, invoke, isCommandNotFound } from "../../client/invoke";
import type { BankOverview, BankReview, LineFilter, LinePage, OpenReceipt, ReviewLine } from "./model";

export interface Connections {
  accounts: Record<string, string>;
  fints: boolean;
  bridge?: { bankCode: string; url: string };
  releases: string[];
}

export const NO_CONNECTIONS: Connections = { accounts: {}, fints: false, releases: [] };

// A program without online banking does not know the connections command;
// then it is not asked again.
let connectionsKnown = true;

export async function loadConnections(): Promise<Connections> {
  if (!connectionsKnown) return NO_CONNECTIONS;
  try {
    return { ...NO_CONNECTIONS, ...(await invoke("bank_connections", {}) as unknown as Connections) };
  } catch (failure) {
    if (isCommandNotFound(failure, "bank_connections")) connectionsKnown = false;
    return NO_CONNECTIONS;
  }
}

export interface BankQuery {
  accountId: string | null;
  filter: LineFilter;
  search: string;
  page: number;
  pageSize: number;
}

export interface BankData {
  overview: BankOverview | null;
  page: LinePage | null;
  connections: Connections;
  /** Proposals by line id, and the open receipts by account. */
  review: Map<string, ReviewLine>;
  openReceipts: Map<string, OpenReceipt[]>;
  loading: boolean;
  failure: string | null;
}

export function useBankData(query: BankQuery, version: string): BankData {
  const [data, setData] = useState<Omit<BankData, "review" | "openReceipts">>({
    overview: null, page: null, connections: NO_CONNECTIONS, loading: true, failure: null,
  });
  const [reviews, setReviews] = useState<{ version: string; byAccount: Map<string, BankReview> }>({ version: "", byAccount: new Map() });
  const latest = useRef(0);
  const { accountId, filter, search, page, pageSize } = query;

  useEffect(() => {
    const request = ++latest.current;
    setData((current) => ({ ...current, loading: true }));
    void (async () => {
      try {
        const [overview, lines, connections] = await Promise.all([
          invoke("bank_overview", {}) as Promise<unknown> as Promise<BankOverview>,
          invoke("bank_lines", { request: { page, pageSize, accountId, state: filter === "all" ? null : filter, search } }) as Promise<unknown> as Promise<LinePage>,
          loadConnections(),
        ]);
        if (request !== latest.current) return;
        setData({ overview, page: lines, connections, loading: false, failure: null });
      } catch (failure) {
        if (request !== latest.current) return;
        setData((current) => ({ ...current, loading: false, failure: errorText(failure) }));
      }
    })();
  }, [accountId, filter, search, page, pageSize, version]);

  const accounts = data.overview?.accounts;
  useEffect(() => {
    if (!accounts) return;
    let current = true;
    const wanted = accounts.filter((account) => !account.closed && account.counts.open + account.counts.awaiting > 0);
    void Promise.all(wanted.map(async (account) => {
      try {
        return [account.id, await invoke("bank_review", { accountId: account.id }) as unknown as BankReview] as const;
      } catch {
        return null;
      }
    })).then((answers) => {
      if (!current) return;
      setReviews({ version, byAccount: new Map(answers.filter((answer): answer is readonly [string, BankReview] => answer !== null)) });
    });
    return () => {
      current = false;
    };
  }, [accounts, version]);

  const review = new Map<string, ReviewLine>();
  const openReceipts = new Map<string, OpenReceipt[]>();
  if (reviews.version === version) {
    for (const [account, answer] of reviews.byAccount) {
      openReceipts.set(account, answer.openReceipts);
      for (const line of answer.lines) review.set(line.lineId, line);
    }
  }
  return { ...data, review, openReceipts };
}
