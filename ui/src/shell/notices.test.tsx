import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NotificationCentre } from "../notifications/centre";
import { TOAST_MS, Toast } from "./Notices";
import { setTransport } from "../client/invoke";
import { FakeTransport } from "../client/transport";
import { applyTheme } from "../components/Lists";

beforeEach(() => {
  vi.useFakeTimers();
  setTransport(new FakeTransport({ record_diagnostic_event: () => Promise.reject("offline"), set_app_theme: () => null }));
});
afterEach(() => {
  vi.useRealTimers();
  setTransport(new FakeTransport());
});

describe("toast", () => {
  it("stays five seconds, pauses while hovered, keeps the time left and closes afterwards", () => {
    const centre = new NotificationCentre();
    render(<Toast centre={centre} onActivate={() => {}} />);
    act(() => void centre.notify("Gespeichert.", { level: "success" }));
    const toast = screen.getByRole("status");
    act(() => void vi.advanceTimersByTime(3000));
    fireEvent.mouseEnter(toast);
    act(() => void vi.advanceTimersByTime(10_000));
    expect(screen.getByRole("status")).toBeTruthy();
    fireEvent.mouseLeave(toast);
    act(() => void vi.advanceTimersByTime(TOAST_MS - 3000 - 50));
    expect(screen.queryByRole("status")).toBeTruthy();
    act(() => void vi.advanceTimersByTime(100));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("uses the alert role for errors and restarts the full time for a new notice", () => {
    const centre = new NotificationCentre();
    render(<Toast centre={centre} onActivate={() => {}} />);
    act(() => void centre.notify("Erst", { level: "info" }));
    act(() => void vi.advanceTimersByTime(4000));
    act(() => void centre.notify("Fehler", { level: "error" }));
    act(() => void vi.advanceTimersByTime(4000));
    expect(screen.getByRole("alert").textContent).toContain("Fehler");
    act(() => void vi.advanceTimersByTime(1100));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("theme", () => {
  it("follows the system's dark mode while the setting is system, without a restart", () => {
    let dark = false;
    const listeners: (() => void)[] = [];
    vi.spyOn(window, "matchMedia").mockImplementation((query) => ({
      get matches() {
        return query.includes("dark") && dark;
      },
      media: query, onchange: null, addListener() {}, removeListener() {}, dispatchEvent: () => false,
      addEventListener: (_: string, listener: () => void) => void listeners.push(listener),
      removeEventListener() {},
    }) as unknown as MediaQueryList);
    const stop = applyTheme("system");
    expect(document.documentElement.dataset.theme).toBe("light");
    dark = true;
    listeners.forEach((listener) => listener());
    expect(document.documentElement.dataset.theme).toBe("dark");
    stop();
    applyTheme("light")();
    expect(document.documentElement.dataset.theme).toBe("light");
  });
});
