import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { BusyCounter } from "../../components/Dialog";
import { ShellContext, type ShellValue } from "../../shell/context";
import { AreaIntro, introShown } from "./AreaIntro";
import { readOnboarding, writeOnboarding } from "./firstStart";

const shell = { snapshot: { settings: { storageRoot: "/w" } } as WorkspaceSnapshot, busy: new BusyCounter(), notify: vi.fn() } as unknown as ShellValue;

afterEach(() => localStorage.clear());

describe("an area's introduction", () => {
  it("shows once the first receipts guide was offered, for taxes only once it is done, until dismissed", () => {
    expect(introShown({}, "finance")).toBe(false);
    expect(introShown({ firstReceipts: "open" }, "finance")).toBe(true);
    expect(introShown({ firstReceipts: "open" }, "reports")).toBe(false);
    expect(introShown({ firstReceipts: "done" }, "reports")).toBe(true);
    expect(introShown({ firstReceipts: "done", seen: ["recurring"] }, "recurring")).toBe(false);
  });

  it("is dismissed for this workspace and keeps the rest of the record", () => {
    writeOnboarding("/w", { firstReceipts: "done", nextSteps: "open", seen: ["quotes"] });
    render(<ShellContext.Provider value={shell}><AreaIntro area="recurring" /></ShellContext.Provider>);
    expect(screen.getByRole("region", { name: "Was regelmäßig kommt" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Verstanden" }));
    expect(screen.queryByRole("region", { name: "Was regelmäßig kommt" })).toBeNull();
    expect(readOnboarding("/w")).toEqual({ firstReceipts: "done", nextSteps: "open", seen: ["quotes", "recurring"] });
  });
});
