// The tutorials of the help view, the screenshot catalogues they show, and
// where a figure's pointing arrow goes.

import catalogDeDesktop from "./shots/de-desktop.json";
import catalogDePhone from "./shots/de-phone.json";
import catalogEnDesktop from "./shots/en-desktop.json";
import catalogEnPhone from "./shots/en-phone.json";

export interface Tutorial {
  id: string;
  /** The numbers of the step keys, in order. */
  steps: number[];
  /** Shots by step number. */
  shots: Record<number, string>;
}

const numbered = (count: number) => Array.from({ length: count }, (_, i) => i + 1);

export const TUTORIALS: readonly Tutorial[] = [
  { id: "setup", steps: [1, 3, 4, 5, 6], shots: { 5: "setup-profile" } },
  { id: "capture", steps: numbered(9), shots: { 1: "capture-import", 9: "capture-done" } },
  { id: "todo", steps: numbered(6), shots: { 3: "todo-filters" } },
  { id: "invoice", steps: numbered(5), shots: { 1: "invoice-new", 4: "invoice-issue" } },
  { id: "quotes", steps: numbered(6), shots: { 1: "quotes-change" } },
  { id: "advance", steps: numbered(8), shots: { 1: "advance-accepted" } },
  { id: "correct", steps: numbered(5), shots: { 1: "correct-invoice" } },
  { id: "fields", steps: numbered(5), shots: {} },
  { id: "usedGoods", steps: numbered(9), shots: {} },
  { id: "recurring", steps: numbered(5), shots: { 1: "recurring-new" } },
  { id: "planning", steps: numbered(8), shots: { 3: "planning-contract" } },
  { id: "payments", steps: numbered(7), shots: { 1: "payments-paid" } },
  { id: "statement", steps: numbered(9), shots: { 1: "statement-import", 3: "statement-accept" } },
  { id: "package", steps: numbered(6), shots: { 2: "package-open" } },
  { id: "elster", steps: numbered(6), shots: { 2: "elster-setup" } },
  { id: "taxYear", steps: numbered(5), shots: { 2: "taxyear-assessment", 5: "taxyear-inputs" } },
  { id: "incomeTax", steps: numbered(5), shots: { 2: "incometax-edit" } },
  { id: "partners", steps: numbered(6), shots: { 1: "partners-new", 2: "partners-import" } },
  { id: "english", steps: numbered(4), shots: { 1: "english-offer" } },
  { id: "mailboxes", steps: numbered(6), shots: { 1: "mailboxes-add" } },
  { id: "cloud", steps: numbered(4), shots: { 1: "cloud-choose" } },
  { id: "syncHalted", steps: numbered(5), shots: {} },
  { id: "backup", steps: numbered(7), shots: { 2: "backup-create" } },
];

/** A mark on a shot: left, top, width and height as fractions of the picture. */
export type Mark = readonly [x: number, y: number, w: number, h: number];
export interface Shot { width: number; height: number; marks: Mark[] }
export type Catalogue = Record<string, Shot>;
export type Device = "desktop" | "phone";
export const DEVICES: readonly Device[] = ["desktop", "phone"];

/** The catalogues by language and device; a shot missing from one is not there. */
export const CATALOGUES: Record<string, Record<Device, Catalogue>> = {
  de: { desktop: catalogDeDesktop as unknown as Catalogue, phone: catalogDePhone as unknown as Catalogue },
  en: { desktop: catalogEnDesktop as unknown as Catalogue, phone: catalogEnPhone as unknown as Catalogue },
};

export interface ShownShot { device: Device; language: string; shot: Shot; light: string; dark: string }

/** Per device, the shot in the first of the interface language, English and German that has it. */
export function shotsFor(id: string, language: string, catalogues = CATALOGUES): ShownShot[] {
  const shown: ShownShot[] = [];
  for (const device of DEVICES) {
    const from = [language, "en", "de"].find((each) => catalogues[each]?.[device]?.[id]);
    if (!from) continue;
    const base = `/help/${from}/${device}/${id}`;
    shown.push({ device, language: from, shot: catalogues[from]![device][id]!, light: `${base}-light.webp`, dark: `${base}-dark.webp` });
  }
  return shown;
}

export type ArrowSide = "before" | "after" | "above" | "below";

/** The side of the mark with the most room, in display pixels of a width × height picture. */
export function arrowSide([x, y, w, h]: Mark, width: number, height: number): ArrowSide {
  const before = x * width;
  const after = (1 - x - w) * width;
  if (Math.max(before, after) >= 72) return before >= after ? "before" : "after";
  const above = y * height;
  const below = (1 - y - h) * height;
  return above >= below ? "above" : "below";
}
