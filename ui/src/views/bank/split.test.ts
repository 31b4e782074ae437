import { describe, expect, it } from "vitest";
import type { BankLine, OpenReceipt } from "./model";
import { nextPart, splitParts, splitStatus, type SplitPart } from "./split";

const line: BankLine = {
  id: "abcdef0123", accountId: "acc", date: "2025-03-03", amountCents: 10000, counterparty: "Kunde AG", purpose: "RE 1, RE 2", state: "open", versions: ["v"],
  conflicted: false, partLabels: [], duplicates: 0, takesBack: [], waits: false,
};
const receipt = (receiptId: string, remainingCents: number, incoming = true): OpenReceipt => ({
  receiptId, vendor: "Kunde AG", invoiceNumber: receiptId, invoiceDate: "2025-02-01", remainingCents, chargesCents: 0, incoming, versions: [`r-${receiptId}`],
});
const receipts = [receipt("RE 1", 6000), receipt("RE 2", 5000), receipt("RE 3", 4000)];
const money = (cents: number) => (cents / 100).toFixed(2);
const status = (parts: SplitPart[]) => splitStatus(parts, line, receipts, money);

describe("a split", () => {
  it("of +100.00 into receipt parts of 60.00 and 50.00 is 10.00 too much and cannot be confirmed", () => {
    expect(status([{ kind: "receipt", cents: 6000, receiptId: "RE 1" }, { kind: "receipt", cents: 5000, receiptId: "RE 2" }]))
      .toEqual({ ok: false, text: "10.00 zu viel verteilt." });
  });

  it("checks the receipt, the amounts, the open amount, the names and a receipt twice, in this order", () => {
    expect(status([{ kind: "receipt", cents: 100 }]).text).toBe("Bitte für jeden Belegteil einen Beleg wählen.");
    expect(status([{ kind: "private", cents: null }]).text).toBe("Bitte für jeden Teil einen Betrag eingeben.");
    expect(status([{ kind: "receipt", cents: 7000, receiptId: "RE 1" }]).text).toBe("Ein Teil ist höher als der offene Betrag von 60.00.");
    expect(status([{ kind: "private", cents: 100 }, { kind: "booking", cents: 100, name: " " }]).text).toBe("Teil 2 braucht eine Bezeichnung.");
    expect(status([{ kind: "receipt", cents: 100, receiptId: "RE 1" }, { kind: "receipt", cents: 100, receiptId: "RE 1" }]).text).toBe("Ein Beleg steht in zwei Teilen.");
    expect(status([{ kind: "receipt", cents: 6000, receiptId: "RE 1" }]).text).toBe("Noch 40.00 zu verteilen.");
  });

  it("adds up a receipt paid less its fee, and confirms a pay and a book part that sum to the line", () => {
    const parts: SplitPart[] = [{ kind: "receipt", cents: 11000, receiptId: "RE 2" }];
    const withFee = [{ ...parts[0]!, cents: 5000 }, { kind: "receipt" as const, cents: 6000, receiptId: "RE 1", date: "2025-03-01" }];
    expect(nextPart(withFee, line, receipts)).toEqual({ kind: "booking", cents: 1000 });
    const complete: SplitPart[] = [...withFee, { kind: "booking", cents: 1000, name: "Gebühr", category: "Bankgebühren" }];
    expect(status(complete)).toEqual({ ok: true, text: "Die Aufteilung geht genau auf." });
    const sent = splitParts(complete, line, receipts, [], { taxModel: "standard", deducts: true, tax: { quarterly: false, extended: false, recentVatPayment: null }, now: new Date() }, () => "new");
    expect(sent.map((part) => [part.kind, part.amountCents])).toEqual([["pay", 5000], ["pay", 6000], ["book", -1000]]);
    expect(sent[1]).toMatchObject({ date: "2025-03-01" });
    expect(sent[2]).toMatchObject({ receipt: { kind: "expense", grossAmount: 10, invoiceNumber: "2025-03-03 abcdef", category: "Bankgebühren", vendor: "Gebühr" } });
  });
});
