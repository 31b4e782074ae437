import { describe, expect, it, vi } from "vitest";
import { changeFilters, focusedFilters, initialFilters, listRequest } from "./ReceiptList";
import { showReceipts, showTaxAttention, takeListFocus } from "./listRequests";

describe("what other views ask the receipt list to show", () => {
  it("opens the list on the open tax cases of a period, with every other filter cleared and the year unbound to it", () => {
    const navigate = vi.fn();
    showTaxAttention(navigate, "2025-Q3");
    expect(navigate).toHaveBeenCalledWith("finance");
    const filters = focusedFilters(takeListFocus()!, "2026");
    expect(listRequest(filters, "", "2026", 0, 25)).toEqual({
      search: "", includePayments: true, taxAttention: true, taxAttentionYear: "2025-Q3", page: 0, pageSize: 25,
    });
    expect(takeListFocus()).toBeNull();
  });

  it("shows a given set of receipts until another filter is set", () => {
    showReceipts(() => {}, ["a", "b"]);
    const filters = focusedFilters(takeListFocus()!, "2026");
    expect(listRequest(filters, "", "2026", 0, 25)).toMatchObject({ ids: ["a", "b"] });
    expect(changeFilters(filters, { category: "Büro" }).ids).toBeNull();
  });

  it("drops the chosen receipts, the period and the payment status when tax attention is switched", () => {
    const start = { ...initialFilters("2026"), paymentStatus: "Offen", ids: ["a"], taxAttentionYear: "2026", taxAttentionCalendarYear: true };
    expect(changeFilters(start, { taxAttention: true })).toMatchObject({
      taxAttention: true, ids: null, taxAttentionYear: null, taxAttentionCalendarYear: false, paymentStatus: "Alle",
    });
  });
});
