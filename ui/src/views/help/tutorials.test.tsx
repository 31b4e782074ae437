import { existsSync } from "node:fs";
import { join } from "node:path";
import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ShotFrame, Tutorials } from "./Tutorials";
import { CATALOGUES, DEVICES, TUTORIALS, arrowSide, shotsFor, type Catalogue, type Mark } from "./tutorials";

const shot = (marks: Mark[]) => ({ width: 1180, height: 760, marks });
const catalogues: Record<string, Record<"desktop" | "phone", Catalogue>> = {
  de: { desktop: { "capture-done": shot([[0.8872, 0.9039, 0.0815, 0.0579]]) }, phone: { "capture-done": shot([[0.1, 0.1, 0.2, 0.1]]) } },
  en: { desktop: { "capture-done": shot([[0.8, 0.9, 0.1, 0.05]]), "invoice-new": shot([[0.01, 0.35, 0.18, 0.05]]) }, phone: {} },
};

const originalMatchMedia = window.matchMedia;
afterEach(() => {
  window.matchMedia = originalMatchMedia;
});

describe("the tutorials' figures", () => {
  it.each([
    ["fr", ["en", "de"]],
    ["de", ["de", "de"]],
    ["en", ["en", "de"]],
  ])("in a %s interface show the pictures of %j on desktop and phone", (language, expected) => {
    expect(shotsFor("capture-done", language, catalogues).map((shown) => shown.language)).toEqual(expected);
  });

  it("leave out a device that has the shot in no language and name both themes' pictures", () => {
    const shown = shotsFor("invoice-new", "de", catalogues);
    expect(shown.map((s) => [s.device, s.light, s.dark])).toEqual([
      ["desktop", "/help/en/desktop/invoice-new-light.webp", "/help/en/desktop/invoice-new-dark.webp"]]);
  });

  it.each([
    ["capture-done at the lower right", "before", [0.8872, 0.9039, 0.0815, 0.0579]],
    ["the wide, flat mark of cloud-choose", "before", [0.4705, 0.4901, 0.4854, 0.0197]],
    ["a mark near the left edge", "after", [0.01, 0.35, 0.18, 0.05]],
    ["a mark over the whole width near the top", "below", [0.0, 0.05, 0.97, 0.05]],
    ["a mark over the whole width near the bottom", "above", [0.02, 0.8, 0.96, 0.05]],
  ] as const)("point at %s from the side %s", (_name, side, mark) => {
    expect(arrowSide(mark, 1180, 760)).toBe(side);
  });

  it("number two marks and give only the second its arrow", () => {
    const { container } = render(<ShotFrame shown={{ device: "desktop", language: "de", light: "/l.webp", dark: "/d.webp",
      shot: shot([[0.0136, 0.3579, 0.1797, 0.0526], [0.6065, 0.176, 0.1527, 0.0474]]) }} />);
    const marks = screen.getAllByTestId("guide-mark");
    expect(marks.map((mark) => mark.textContent)).toEqual(["1", "2"]);
    expect(marks[0]!.querySelector("svg")).toBeNull();
    expect(marks[1]!.querySelector("svg path")!.getAttribute("d")).toBe("M2 12h38M30 3l10 9-10 9");
    expect(marks[1]!.style.left).toBe("60.65%");
    expect([...container.querySelectorAll("img")].map((img) => [img.getAttribute("src"), img.getAttribute("loading"), img.getAttribute("alt")]))
      .toEqual([["/l.webp", "lazy", ""], ["/d.webp", "lazy", ""]]);
  });
});

describe("the screenshots the build holds", () => {
  const shotIds = TUTORIALS.flatMap((tutorial) => Object.values(tutorial.shots));
  const pictures = join(__dirname, "..", "..", "..", "public", "help");
  it.each(["de", "en"].flatMap((language) => DEVICES.map((device) => [language, device] as const)))(
    "hold every tutorial's shot in %s on the %s, with both pictures and its marks inside them", (language, device) => {
      const catalogue = CATALOGUES[language]![device];
      expect(Object.keys(catalogue).sort()).toEqual([...shotIds].sort());
      for (const id of shotIds) {
        const { width, height, marks } = catalogue[id]!;
        const size = device === "desktop" ? [1180, 760] : [390, id === "statement-import" ? 768 : 560];
        expect([id, width, height]).toEqual([id, ...size]);
        expect(marks.length, id).toBeGreaterThan(0);
        for (const [x, y, w, h] of marks) {
          expect([x, y, w, h].every((value) => value >= 0 && value <= 1) && w > 0 && h > 0 && x + w <= 1.0001 && y + h <= 1.0001, `${id} ${[x, y, w, h]}`)
            .toBe(true);
        }
        for (const theme of ["light", "dark"]) expect(existsSync(join(pictures, language, device, `${id}-${theme}.webp`)), `${id}-${theme}`).toBe(true);
      }
    });
});

describe("the tutorial list", () => {
  it("shows the 23 tutorials closed, in order, and opening one leaves the others as they are", () => {
    render(<Tutorials />);
    const items = [...document.querySelectorAll<HTMLDetailsElement>("details.tutorial")];
    expect(items).toHaveLength(TUTORIALS.length);
    expect(items.every((item) => !item.open && item.querySelector("ol") === null)).toBe(true);
    expect(items[0]!.querySelector("strong")!.textContent).toBe("Moraven zum ersten Mal einrichten");
    expect(items[22]!.querySelector("strong")!.textContent).toBe("Sicherung erstellen oder wiederherstellen");
    for (const index of [0, 2]) {
      items[index]!.open = true;
      fireEvent(items[index]!, new Event("toggle"));
    }
    expect(items.map((item) => item.querySelector("ol") !== null)).toEqual(items.map((_, index) => index === 0 || index === 2));
    const steps = within(items[0]!).getAllByRole("listitem");
    expect(steps).toHaveLength(5);
    expect(steps[1]!.textContent).toContain("wo deine Daten liegen");
  });

  it("offers the shortcuts overview only where a fine pointer exists", () => {
    render(<Tutorials />);
    expect(screen.queryByRole("button", { name: "Tastenkürzel" })).toBeNull();
    window.matchMedia = ((query: string) => ({ ...originalMatchMedia(query), matches: query === "(any-pointer: fine)" })) as typeof window.matchMedia;
    render(<Tutorials />);
    expect(screen.getByRole("button", { name: "Tastenkürzel" }).getAttribute("data-shortcut")).toBe("shortcuts");
  });
});
