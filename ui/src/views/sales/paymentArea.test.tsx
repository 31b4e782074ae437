import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { sampleInvoice } from "../../documents/fixtures";
import type { PaymentContext } from "../payments/model";
import type { Receipt } from "../receipts/model";
import { toReceipt } from "./document";
import { PaymentArea, paymentEurVatCents, paymentNote, paymentRequest, paymentSummary, paymentValueOf, type PaymentValue } from "./PaymentArea";

const receipt: Receipt = { ...toReceipt(sampleInvoice(), null, null), id: "r1", originalPath: "r.pdf", versionEventId: "v1" };
const context = (entries: object[] = [], row: object = {}): PaymentContext => ({
  receipts: [receipt],
  payments: {
    receiptPayments: [{ receiptId: "r1", paidAmountCents: 0, remainingAmountCents: 121380, ...row }],
    settlements: entries.length ? { r1: { entries: entries as never, lender: "", advances: [] } } : {},
    settlementVersions: { r1: ["s1"] },
  },
  conflictVersions: [],
});
const paid = { id: "e1", kind: "payment", date: "2026-10-20", amountCents: 121380, eurAmountCents: null, interestCents: 0 };

describe("the payment of an issued invoice", () => {
  it("is simple with one plain payment and not with part payments or a reminder charge", () => {
    const single = paymentSummary(context([paid], { paidAmountCents: 121380, remainingAmountCents: 0, paymentDate: "2026-10-20" }), receipt);
    expect(single).toMatchObject({ simple: true, paymentDate: "2026-10-20", paymentCount: 1 });
    const part = paymentSummary(context([{ ...paid, amountCents: 50000 }], { paidAmountCents: 50000, remainingAmountCents: 71380 }), receipt);
    expect(part.simple).toBe(false);
    expect(paymentSummary(context([{ ...paid, reminderCents: 500 }]), receipt).simple).toBe(false);
    expect(paymentSummary(context(), receipt)).toMatchObject({ simple: true, paymentDate: null, paymentCount: 0 });
  });

  it("sends no payment for an empty date, a negative euro amount for a refund, and the versions it read", () => {
    const value: PaymentValue = { date: "", amount: null, full: false, vatEurCents: null };
    expect(paymentRequest(value, context(), receipt, false, false, null)).toEqual({ payment: null, expectedVersions: ["s1"] });
    const refund = paymentRequest({ date: "2026-11-02", amount: 120.5, full: false, vatEurCents: null }, context(), receipt, true, true, 1900);
    expect(refund).toEqual({ payment: { date: "2026-11-02", eurAmountCents: -12050, vatEurCents: -1900 }, expectedVersions: ["s1"] });
    expect(paymentRequest({ date: "2026-11-02", amount: null, full: true, vatEurCents: null }, context(), receipt, false, false, null).payment)
      .toEqual({ date: "2026-11-02", eurAmountCents: null, full: true });
  });

  it("says what saving will do", () => {
    const none = paymentSummary(context(), receipt);
    const set = paymentSummary(context([paid], { paidAmountCents: 121380, remainingAmountCents: 0 }), receipt);
    const value = (date: string): PaymentValue => ({ ...paymentValueOf(none), date });
    expect([paymentNote(none, value(""), false), paymentNote(none, value("2026-10-21"), false), paymentNote(set, value(""), false),
      paymentNote(set, value("2026-10-22"), false), paymentNote(none, value("2026-10-21"), true), paymentNote(none, value(""), true)])
      .toEqual(["invoices.payment.none", "invoices.payment.saved", "invoices.payment.removed", "invoices.payment.dateChanged",
        "invoices.payment.refundSaved", "invoices.payment.noRefund"]);
  });

  it("computes the euro VAT of a payment from its share of the gross and the month's rate", () => {
    expect(paymentEurVatCents(193.8, 121380, 1213.8, 0.95)).toBe(20400);
    expect(paymentEurVatCents(193.8, 60690, 1213.8, 0.95)).toBe(10200);
    expect(paymentEurVatCents(193.8, 60690, 1213.8, null)).toBe(0);
  });

  it("takes a payment date and opens the payments dialog for anything more", () => {
    const onValue = vi.fn();
    const summary = paymentSummary(context(), receipt);
    render(<PaymentArea document={sampleInvoice()} receipt={receipt} summary={summary} value={paymentValueOf(summary)} disabled={false} onValue={onValue} />);
    expect(screen.getByRole("status").textContent).toBe("Noch keine Zahlung erfasst.");
    fireEvent.change(screen.getByLabelText("Zahlungsdatum"), { target: { value: "2026-10-21" } });
    expect(onValue).toHaveBeenCalledWith({ date: "2026-10-21", amount: null, full: false, vatEurCents: null });
    expect(screen.getByRole("button", { name: "Teilzahlungen erfassen" })).toBeTruthy();
  });

  it("shows a credit note with nothing paid and nothing open as nothing to refund", () => {
    const credit = sampleInvoice({ documentType: "credit-note", referenceInvoiceNumber: "R-1" });
    const summary = { ...paymentSummary(context([], { remainingAmountCents: 0 }), receipt) };
    render(<PaymentArea document={credit} receipt={receipt} summary={summary} value={paymentValueOf(summary)} disabled={false} onValue={vi.fn()} />);
    expect(screen.getByText("Zu dieser Gutschrift ist nichts zu erstatten.")).toBeTruthy();
  });
});
