import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { sampleInvoice } from "../../documents/fixtures";
import type { InvoiceData } from "../../documents/model";
import { Composer } from "./Composer";
import { beginsSeries, toReceipt } from "./document";
import { savedMessage } from "./InvoiceEditor";

const recurrence = { active: true, seriesId: "s1", interval: "monthly" as const, nextDate: "2026-11-09" };
const planned = sampleInvoice({ issueDate: "2026-10-09", serviceDate: "2026-10-09", dueDate: "2026-10-23" });
const props = (document: InvoiceData, extra: Record<string, unknown> = {}) => ({
  document, existing: toReceipt(document, null, null), category: "Dienstleistungen", customers: [], busy: false, onChange: vi.fn(),
  onCategory: vi.fn(), onSave: vi.fn(), onIssue: vi.fn(), onClose: vi.fn(), today: "2026-10-05", ...extra,
});

describe("a draft planned for a later day", () => {
  it("is edited as a planned invoice, planned by its primary button and can still be issued today", () => {
    render(<Composer {...props(planned)} />);
    expect(screen.getByText("Geplante Rechnung bearbeiten")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Rechnung planen" }).className).toContain("primary");
    expect(screen.getByRole("button", { name: "Schon heute ausstellen" }).className).not.toContain("primary");
  });

  it("plans a series when it begins one, with a note on its start", () => {
    render(<Composer {...props({ ...planned, recurrence }, { beginsSeries: true })} />);
    expect(screen.getByRole("button", { name: "Serie planen" })).toBeTruthy();
    expect(screen.getByText("Die Serie beginnt mit dieser Rechnung am 09.10.2026; bis dahin bleibt sie ein Entwurf.")).toBeTruthy();
  });

  it("loses its recurrence when unticked on the draft that begins the series, and only pauses it on a later one", () => {
    const first = props({ ...planned, recurrence }, { beginsSeries: true });
    const { unmount } = render(<Composer {...first} />);
    fireEvent.click(screen.getByRole("checkbox", { name: "Diese Rechnung wiederholt sich" }));
    expect("recurrence" in first.onChange.mock.calls[0][0]).toBe(false);
    unmount();
    const later = props({ ...planned, recurrence }, { beginsSeries: false });
    render(<Composer {...later} />);
    fireEvent.click(screen.getByRole("checkbox", { name: "Diese Rechnung wiederholt sich" }));
    expect(later.onChange.mock.calls[0][0].recurrence).toEqual({ ...recurrence, active: false });
  });

  it("reports what saving did and tells a series start from a later member", () => {
    expect(savedMessage({ ...planned, recurrence }, "2026-10-05", true)).toBe("Serie geplant; die erste Rechnung ist am 09.10.2026 fällig.");
    expect(savedMessage(planned, "2026-10-05", false)).toBe("Rechnung für den 09.10.2026 geplant.");
    expect(savedMessage(planned, "2026-10-09", false)).toBe("Entwurf gespeichert.");
    const issued = { ...toReceipt({ ...planned, recurrence }, null, null), originalPath: "r.pdf" };
    expect(beginsSeries({ ...planned, recurrence }, [])).toBe(true);
    expect(beginsSeries({ ...planned, recurrence }, [issued])).toBe(false);
    expect(beginsSeries(planned, [])).toBe(false);
  });
});
