// The interface languages: which one is current, loading its catalogs,
// choosing one at start, changing it, and translating stored German labels.

import { invoke } from "../client/invoke";
import type { Language } from "../client/commands";
import { buildTable, lookup, splitRich, type ActiveLanguage, type Catalog, type RichPiece, type Values } from "./catalog";

export type { Values } from "./catalog";

export const LANGUAGES: readonly Language[] = ["de", "en", "es", "fr", "tr", "pl", "hr"];

export const LOCALES: Record<Language, string> = {
  de: "de-DE",
  en: "en-GB",
  es: "es-ES",
  fr: "fr-FR",
  tr: "tr-TR",
  pl: "pl-PL",
  hr: "hr-HR",
};

/** The backend's namespaces that the interface carries word for word. */
export const CORE_NAMESPACES = ["core-accounting", "core-format", "core-labels", "core-mail", "core-receipts", "core-storage"];

type Module = { default: Record<string, unknown> } | Record<string, unknown>;

function namespaceOf(path: string): string {
  const file = path.slice(path.lastIndexOf("/") + 1);
  return file.replace(/\.json$/, "");
}

function contentOf(module: Module): Record<string, unknown> {
  return ("default" in module ? module.default : module) as Record<string, unknown>;
}

/** The backend catalog of one language holds every core namespace in one file. */
function coreLayer(module: Module): Record<string, Catalog> {
  const content = contentOf(module);
  const layer: Record<string, Catalog> = {};
  for (const namespace of CORE_NAMESPACES) {
    const catalog = content[namespace];
    if (typeof catalog === "object" && catalog !== null) layer[namespace] = catalog as Catalog;
  }
  return layer;
}

const germanModules = import.meta.glob<Module>("../locales/de/*.json", { eager: true });
const germanCore = import.meta.glob<Module>("../../../src/i18n/catalogs/de.json", { eager: true });
const translatedModules = import.meta.glob<Module>(["../locales/*/*.json", "!../locales/de/*.json"]);
const translatedCore = import.meta.glob<Module>(["../../../src/i18n/catalogs/*.json", "!../../../src/i18n/catalogs/de.json"]);

function germanLayer(): Record<string, Catalog> {
  const layer: Record<string, Catalog> = {};
  for (const module of Object.values(germanCore)) Object.assign(layer, coreLayer(module));
  for (const [path, module] of Object.entries(germanModules)) layer[namespaceOf(path)] = contentOf(module) as Catalog;
  return layer;
}

const GERMAN = germanLayer();

function activate(code: Language, layers: Record<string, Catalog>[]): ActiveLanguage {
  return {
    code,
    locale: LOCALES[code],
    table: buildTable(layers),
    plurals: new Intl.PluralRules(LOCALES[code]),
  };
}

let active: ActiveLanguage = activate("de", [GERMAN]);

export function currentLanguage(): Language {
  return active.code as Language;
}

export function currentLocale(): string {
  return active.locale;
}

export function t(key: string, values?: Values): string {
  return lookup(active, key, values);
}

export function richText<T>(key: string, renderers: Record<string, (inner: string, index: number) => T>,
                            values?: Values): RichPiece<T>[] {
  return splitRich(t(key, values), renderers);
}

export function isLanguage(code: unknown): code is Language {
  return typeof code === "string" && (LANGUAGES as readonly string[]).includes(code);
}

/** Loads a language's catalogs in parallel and makes it current. */
export async function loadLanguage(code: Language): Promise<void> {
  const layers: Record<string, Catalog>[] = [GERMAN];
  if (code !== "de") {
    const prefix = `../locales/${code}/`;
    const views = Object.entries(translatedModules).filter(([path]) => path.startsWith(prefix));
    const core = Object.entries(translatedCore).filter(([path]) => path.endsWith(`/${code}.json`));
    const [viewModules, coreModules] = await Promise.all([
      Promise.all(views.map(async ([path, load]) => [namespaceOf(path), contentOf(await load())] as const)),
      Promise.all(core.map(async ([, load]) => coreLayer(await load()))),
    ]);
    const layer: Record<string, Catalog> = {};
    for (const coreModule of coreModules) Object.assign(layer, coreModule);
    for (const [namespace, catalog] of viewModules) layer[namespace] = catalog as Catalog;
    layers.push(layer);
  }
  active = activate(code, layers);
  if (typeof document !== "undefined") document.documentElement.lang = LOCALES[code];
}

/** Picks the language for a first start from the browser's preferred tags. */
export function bestLanguage(tags: readonly string[]): Language {
  for (const tag of tags) {
    const primary = tag.split("-")[0]!.toLowerCase();
    if (isLanguage(primary)) return primary;
  }
  return "de";
}

let reloadPage: () => void = () => window.location.reload();

/** For tests: what a language change does instead of reloading the page. */
export function setReloadForTests(reload: () => void): void {
  reloadPage = reload;
}

/** Stores the choice in the backend and restarts the interface with it. */
export async function changeLanguage(code: Language): Promise<void> {
  await invoke("set_language", { language: code });
  reloadPage();
}

const nameCache = new Map<string, string>();

export function languageName(code: Language): string {
  const cached = nameCache.get(code);
  if (cached) return cached;
  let name: string = code;
  try {
    const display = new Intl.DisplayNames([LOCALES[code]], { type: "language" }).of(code);
    if (display && display !== code) {
      name = display.charAt(0).toLocaleUpperCase(LOCALES[code]) + display.slice(1);
    }
  } catch {
    // no display names on this platform: the code stands in
  }
  nameCache.set(code, name);
  return name;
}

export type LabelGroup = "category" | "receiptStatus" | "paymentStatus" | "datevCase" | "taxCase" | "allowance";

/** Turns stored German labels of a `core-labels` group into the current language. */
export function labelTranslator(group: LabelGroup): (label: string) => string {
  const germanToKey = new Map<string, string>();
  const catalog = GERMAN["core-labels"] ?? {};
  for (const [key, entry] of Object.entries(catalog)) {
    if (key.startsWith(`${group}.`) && typeof entry === "string") germanToKey.set(entry, `core-labels.${key}`);
  }
  return (label) => {
    const key = germanToKey.get(label);
    return key ? t(key) : label;
  };
}

/** The locale's "or" list, as the number messages use it. */
export function orList(items: string[]): string {
  try {
    return new Intl.ListFormat(currentLocale(), { type: "disjunction" }).format(items);
  } catch {
    return items.join(", ");
  }
}
