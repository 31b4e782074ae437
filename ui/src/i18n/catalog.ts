// Message catalogs: the active table, lookup with plural forms and
// placeholders, and marked-up texts. Loading languages lives in index.ts.

export type PluralEntry = Partial<Record<"zero" | "one" | "two" | "few" | "many" | "other", string>>;
export type Entry = string | PluralEntry;
export type Catalog = Record<string, Entry>;
export type Table = Map<string, Entry>;

export interface ActiveLanguage {
  code: string;
  locale: string;
  table: Table;
  plurals: Intl.PluralRules;
}

/** Builds a table of full keys from namespaces, later ones replacing earlier ones. */
export function buildTable(layers: Record<string, Catalog>[]): Table {
  const table: Table = new Map();
  for (const layer of layers) {
    for (const [namespace, catalog] of Object.entries(layer)) {
      for (const [key, entry] of Object.entries(catalog)) table.set(`${namespace}.${key}`, entry);
    }
  }
  return table;
}

export type Values = Record<string, string | number | null | undefined>;

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

export function fillPlaceholders(text: string, values?: Values): string {
  if (!values) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) => {
    const value = values[name];
    return value === undefined || value === null ? whole : String(value);
  });
}

export function lookup(language: ActiveLanguage, key: string, values?: Values): string {
  const entry = language.table.get(key);
  if (entry === undefined) return key;
  let text: string | undefined;
  if (typeof entry === "string") {
    text = entry;
  } else {
    const count = values?.count;
    const category = language.plurals.select(typeof count === "number" ? count : Number.NaN);
    text = entry[category] ?? entry.other;
    if (text === undefined) return key;
  }
  return fillPlaceholders(text, values);
}

export type RichPiece<T> = string | T;

const TAG = /<([A-Za-z]+)>([^\n]*?)<\/\1>/g;

/** Splits a text into plain pieces and the rendered parts of its tags. */
export function splitRich<T>(text: string, renderers: Record<string, (inner: string, index: number) => T>): RichPiece<T>[] {
  const pieces: RichPiece<T>[] = [];
  let plain = "";
  let last = 0;
  let index = 0;
  for (const match of text.matchAll(TAG)) {
    const [whole, name, inner] = match;
    const renderer = renderers[name!];
    plain += text.slice(last, match.index);
    last = match.index! + whole.length;
    if (renderer) {
      if (plain !== "") pieces.push(plain);
      plain = "";
      pieces.push(renderer(inner!, index++));
    } else {
      plain += whole;
    }
  }
  plain += text.slice(last);
  if (plain !== "" || pieces.length === 0) pieces.push(plain);
  return pieces;
}
