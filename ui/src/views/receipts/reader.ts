// The full-text reader: finds vendor, dates, number, amounts, VAT rates and
// splits, tax case, currency and category of a receipt in its plain text.
// Every pattern is bounded (no nested repetition), so a hostile text costs
// time in proportion to its length; the worker around it adds a time limit.

export interface TextLine {
  text: string;
  page: number;
  x: number;
  y: number;
  width: number;
  height: number;
  confidence?: number;
}

export interface ExtractedFields {
  vendor?: string;
  invoiceDate?: string;
  dueDate?: string;
  serviceDate?: string;
  serviceEndDate?: string;
  invoiceNumber?: string;
  grossAmount?: number;
  netAmount?: number;
  vatAmount?: number;
  currency?: string;
  category?: string;
  vatRate?: number | null;
  vatSplits?: { rate: number; netAmount: number; vatAmount: number }[];
  taxCase?: string;
  correction?: boolean;
}

const AMOUNT = String.raw`(?<![\d.,])(?:\d{1,3}(?:[.,  '’]\d{3})+|\d+)[.,]\d{2}(?!\d|[.,]\d|\s?%)`;
const CURRENCY = String.raw`(?:EUR|CHF|USD|GBP|CAD|AUD|NZD|NOK|SEK|DKK|PLN|CZK|JPY|€|\$|£)`;
const SYMBOLS: Record<string, string> = { "€": "EUR", $: "USD", "£": "GBP" };
const NOT_LETTER_BEFORE = String.raw`(?<![\p{L}\d])`;
const NOT_LETTER_AFTER = String.raw`(?![\p{L}\d])`;

const cents = (value: number) => Math.round(value * 100);
const round2 = (value: number) => cents(value) / 100;
const agree = (a: number, b: number) => Math.abs(a - b) <= 0.011;
const fits = (net: number, vat: number, rate: number) => Math.abs(cents(vat) - Math.round(cents(net) * rate / 100)) <= 1;
const words = (list: string[]) => list.map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, "\\$&").replace(/ /g, "\\s+")).join("|");

export function amountValue(text: string): number {
  const kept = text.replace(/[^\d,.]/g, "");
  let result = "";
  for (let i = 0; i < kept.length; i += 1) {
    const c = kept[i]!;
    if (c === "," || c === ".") {
      if (/[,.]/.test(kept.slice(i + 1))) continue;
      result += ".";
    } else result += c;
  }
  return Number(result);
}

export function currencyCode(marker: string | undefined): string | undefined {
  if (!marker) return undefined;
  return SYMBOLS[marker] ?? marker.toUpperCase();
}

/** Every amount in a text with its position. */
export function amountsIn(text: string): { value: number; index: number; end: number; raw: string }[] {
  return [...text.matchAll(new RegExp(AMOUNT, "g"))].map((m) => ({
    value: amountValue(m[0]), index: m.index!, end: m.index! + m[0].length, raw: m[0],
  }));
}

// --- Text preparation ------------------------------------------------------------

export function textFromLines(lines: TextLine[]): string {
  const used = lines.filter((line) => line.text.trim());
  used.sort((a, b) => a.page - b.page || a.y - b.y);
  const rows: TextLine[][] = [];
  for (const line of used) {
    const row = rows.at(-1);
    const first = row?.[0];
    if (row && first && first.page === line.page && Math.abs(first.y - line.y) <= 0.6 * Math.max(first.height, line.height)) row.push(line);
    else rows.push([line]);
  }
  return rows.map((row) => row.sort((a, b) => a.x - b.x).map((line) => line.text.trim()).join(" ")).join("\n");
}

export function textLines(text: string): string[] {
  return text.replace(/\u00a0/g, " ").split(/\r?\n/).map((line) => line.replace(/\s+/g, " ").trim()).filter(Boolean);
}

// --- Amounts -----------------------------------------------------------------------

const TOTAL_LABELS = words(["zu zahlender betrag", "zu zahlen", "zahlbetrag", "rechnungsbetrag", "rechnungssumme", "gesamtbetrag",
  "gesamtsumme", "gesamtpreis", "endbetrag", "endsumme", "bruttobetrag", "brutto", "amount due", "balance due", "invoice total",
  "grand total", "total amount", "total due", "total"]) + String.raw`|summe(?!\s+netto)|gesamt`;
const DUE_LABELS = ["zu zahlen", "zahlbetrag", "amount due", "balance due", "total due"];
const INCLUDED = String.raw`(?:\(brutto\)\s*)?(?:\(?(?:inkl|incl)\.?\s*(?:\d{1,2}\s*%\s*)?(?:mwst|ust|vat)\.?\)?\s*)?`;
const GROSS = new RegExp(
  `${NOT_LETTER_BEFORE}(${TOTAL_LABELS})${NOT_LETTER_AFTER}\\s*${INCLUDED}[:=]?[ \\t]*(-)?[ \\t]*\\(?(${CURRENCY})?\\)?[ \\t]*(-)?[ \\t]*(${AMOUNT})`
  + `(-(?![\\w-]))?(?:[ \\t]*(${CURRENCY}))?((?:[ \\t]+${AMOUNT}){0,2})`, "giu");

interface GrossMatch {
  label: string;
  value: number;
  currency?: string;
  negative: boolean;
}

function grossMatches(text: string): GrossMatch[] {
  const matches: GrossMatch[] = [];
  for (const m of text.matchAll(GROSS)) {
    const first = amountValue(m[5]!);
    const more = amountsIn(m[8] ?? "").map((a) => a.value);
    const value = more.length === 2 && agree(first + more[0]!, more[1]!) ? more[1]! : first;
    matches.push({
      label: m[1]!.toLowerCase().replace(/\s+/g, " "), value, currency: currencyCode(m[3] ?? m[7]),
      negative: Boolean(m[2] || m[4] || m[6]),
    });
  }
  return matches;
}

function amountAfter(text: string, labels: string, allowRate: boolean): number | undefined {
  const rate = allowRate ? String.raw`(?:\d{1,2}(?:[.,]\d{1,2})?\s*%\s*)?` : "";
  const pattern = new RegExp(`${NOT_LETTER_BEFORE}(?:${labels})(?![\\p{L}])\\.?\\s*(?:\\([^)\\n]{0,40}\\)\\s*)?${rate}[:=]?\\s*(?:${CURRENCY})?\\s*-?\\s*(${AMOUNT})`, "iu");
  const m = pattern.exec(text);
  return m ? amountValue(m[1]!) : undefined;
}

const NET_LABELS = words(["nettobetrag", "nettosumme", "netto", "subtotal", "tax exclusive amount", "tax exclusive"]);
const VAT_LABELS = words(["umsatzsteuer", "mehrwertsteuer", "mwst", "ust", "vat", "tax amount"]);
const DISCOUNT = String.raw`(?:skonto|rabatt|nachlass|discount)`;

function textRate(text: string): number | undefined {
  const before = new RegExp(String.raw`${NOT_LETTER_BEFORE}(?:umsatzsteuer|mehrwertsteuer|mwst|ust|vat|steuer)\.?\s*(?:-|satz)?\s*(?:\([a-z]{1,2}\)\s*|[a-z]\s)?[:=(]?\s*(\d{1,2}(?:[.,]\d{1,2})?)\s*%(?!\s*${DISCOUNT})`, "iu");
  const after = new RegExp(String.raw`(?<![\d.,])(\d{1,2}(?:[.,]\d{1,2})?)\s*%\s*(?:umsatzsteuer|mehrwertsteuer|mwst|ust|vat)`, "iu");
  const m = before.exec(text) ?? after.exec(text);
  if (!m) return undefined;
  const rate = Number(m[1]!.replace(",", "."));
  return rate >= 0 && rate <= 100 ? rate : undefined;
}

// --- VAT breakdown -------------------------------------------------------------------

const INSURANCE = /versicherung?steuer|versicherungssteuer|(?<!\p{L})verss?t(?!\p{L})/iu;
const TIP_WORDS = /(?:trinkgeld|tips?|gratuity|steuerfrei\p{L}*|tax\s+exempt|vat\s+exempt)[^\d\n]{0,12}(?:\d{1,2}\s*%\s*)?/giu;
const EXEMPT = /steuerfrei|tax[\s-]exempt|vat[\s-]exempt|umsatzsteuerbefreit/iu;

interface Breakdown {
  splits: { rate: number; netAmount: number; vatAmount: number }[];
  vatOnly: number[];
  inconsistent: boolean;
  found: boolean;
}

function rateEntries(line: string) {
  const rates = [...line.matchAll(/(?<![\d.,])(\d{1,2}(?:[.,]\d{1,2})?)\s*%/g)];
  return rates.map((m, i) => {
    const start = m.index! + m[0].length;
    const end = rates[i + 1]?.index ?? line.length;
    const before = line.slice(0, m.index!);
    const lastDigit = before.search(/\d(?!.*\d)/);
    return {
      rate: Number(m[1]!.replace(",", ".")), after: line.slice(start, end),
      label: lastDigit >= 0 ? before.slice(lastDigit + 1) : before,
      discounted: new RegExp(DISCOUNT, "i").test(line.slice(Math.max(0, m.index! - 12), start + 12)),
    };
  });
}

function tipAmounts(text: string): number[] {
  const found: number[] = [];
  for (const m of text.matchAll(TIP_WORDS)) {
    const rest = text.slice(m.index! + m[0].length, m.index! + m[0].length + 40);
    const amount = amountsIn(rest)[0];
    if (amount && /^[\s:=€$£A-Z]*$/.test(rest.slice(0, amount.index))) found.push(amount.value);
  }
  return found;
}

function breakdown(lines: string[], text: string, gross: number | undefined): Breakdown {
  const perRate = new Map<number, { net?: number; vat?: number; gross?: number }>();
  for (const line of lines) {
    if (INSURANCE.test(line)) continue;
    for (const entry of rateEntries(line)) {
      if (entry.discounted || entry.rate > 100 || perRate.has(entry.rate)) continue;
      const amounts = amountsIn(entry.after).map((a) => a.value);
      const r = entry.rate;
      let found: { net?: number; vat?: number; gross?: number } | null = null;
      for (let i = 0; amounts.length >= 3 && i < amounts.length && !found; i += 1) {
        for (let j = 0; j < amounts.length && !found; j += 1) {
          const [n, v] = [amounts[i]!, amounts[j]!];
          if (i === j || !fits(n, v, r)) continue;
          if (amounts.some((s, k) => k !== i && k !== j && agree(n + v, s))) found = { net: n, vat: v };
        }
      }
      if (!found && amounts.length === 2) {
        const [a, b] = amounts as [number, number];
        if (a !== 0 && fits(a, b, r)) found = { net: a, vat: b };
        else if (b !== 0 && fits(b, a, r)) found = { net: b, vat: a };
        else if (a !== b && fits(a - b, b, r)) found = { gross: a, vat: b };
        else if (a !== b && fits(b - a, a, r)) found = { gross: b, vat: a };
      }
      if (!found && amounts.length === 1) {
        const context = `${entry.label} ${entry.after}`.toLowerCase();
        const value = amounts[0]!;
        if (/umsatzsteuer|mehrwertsteuer|(?<!\p{L})(?:mwst|ust|steuer|steuern|steuerbetrag|vat|tax)(?!\p{L})/u.test(context)) found = { vat: value };
        else if (/(?<!\p{L})(?:netto|net)(?!\p{L})/u.test(context)) found = { net: value };
        else if (/(?<!\p{L})(?:brutto|gesamt|summe|umsatz)/u.test(context)) found = { gross: value };
      }
      if (found) perRate.set(r, found);
    }
  }
  const splits: Breakdown["splits"] = [];
  const vatOnly: number[] = [];
  for (const [rate, value] of perRate) {
    const net = value.net ?? (value.gross !== undefined && value.vat !== undefined ? round2(value.gross - value.vat) : undefined);
    if (net !== undefined && value.vat !== undefined && fits(net, value.vat, rate) && cents(net + value.vat) !== 0) {
      splits.push({ rate, netAmount: round2(net), vatAmount: round2(value.vat) });
    } else if (rate > 0 && value.vat !== undefined && net === undefined) vatOnly.push(rate);
  }
  const result: Breakdown = { splits, vatOnly, inconsistent: false, found: perRate.size > 0 };
  if (gross === undefined) return result;
  const tips = tipAmounts(text);
  const rest = round2(gross - splits.reduce((sum, s) => sum + s.netAmount + s.vatAmount, 0));
  if (splits.length && rest > 0 && !splits.some((s) => s.rate === 0) && (EXEMPT.test(text) || tips.some((t) => agree(t, rest)))) {
    splits.push({ rate: 0, netAmount: rest, vatAmount: 0 });
    return result;
  }
  if (!splits.length) {
    if (vatOnly.length > 1) result.inconsistent = true;
    return result;
  }
  if (cents(rest) !== 0) return { ...result, splits: [], inconsistent: true };
  return result;
}

function deriveFromGross(gross: number, vat: number, rate: number, text: string) {
  if (fits(gross - vat, vat, rate)) return [{ rate, netAmount: round2(gross - vat), vatAmount: round2(vat) }];
  for (const tip of tipAmounts(text)) {
    if (fits(gross - tip - vat, vat, rate)) {
      return [{ rate, netAmount: round2(gross - tip - vat), vatAmount: round2(vat) }, { rate: 0, netAmount: round2(tip), vatAmount: 0 }];
    }
  }
  if (EXEMPT.test(text) && rate > 0) {
    const net = round2(vat * 100 / rate);
    const rest = round2(gross - net - vat);
    if (rest <= 0) return null;
    return [{ rate, netAmount: net, vatAmount: round2(vat) }, { rate: 0, netAmount: rest, vatAmount: 0 }];
  }
  return null;
}

// --- Dates --------------------------------------------------------------------------

const MONTHS: Record<string, number> = {
  jan: 1, januar: 1, january: 1, feb: 2, februar: 2, february: 2, mar: 3, march: 3, "mär": 3, "märz": 3, mrz: 3, apr: 4, april: 4,
  mai: 5, may: 5, jun: 6, juni: 6, june: 6, jul: 7, juli: 7, july: 7, aug: 8, august: 8, sep: 9, sept: 9, september: 9, okt: 10,
  oct: 10, oktober: 10, october: 10, nov: 11, november: 11, dez: 12, dec: 12, dezember: 12, december: 12,
};
const MONTH = `(${Object.keys(MONTHS).sort((a, b) => b.length - a.length).join("|")})\\.?`;
const NUMERIC = String.raw`(?<!\d)(\d{1,2})([./-])(\d{1,2})\2(\d{4}|\d{2})(?!\d)`;
const ISO = String.raw`(?<!\d)(\d{4})-(\d{1,2})-(\d{1,2})(?!\d)`;
const ORDINAL = String.raw`(?:st|nd|rd|th)?`;

export function isoDate(year: number, month: number, day: number): string | undefined {
  const full = year < 100 ? 2000 + year : year;
  const date = new Date(Date.UTC(full, month - 1, day));
  if (date.getUTCFullYear() !== full || date.getUTCMonth() !== month - 1 || date.getUTCDate() !== day) return undefined;
  return `${full}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;
}

function numericDate(m: RegExpExecArray | RegExpMatchArray, offset: number, us: boolean): string | undefined {
  const [a, sep, b, y] = [Number(m[offset]), m[offset + 1], Number(m[offset + 2]), Number(m[offset + 3])];
  if (us && sep === "/" && a <= 12) return isoDate(y, a, b);
  return isoDate(y, b, a);
}

export function usesUsDates(text: string, currency: string | undefined): boolean {
  for (const m of text.matchAll(/(?<!\d)(\d{1,2})\/(\d{1,2})\/(\d{2,4})(?!\d)/g)) {
    if (Number(m[2]) > 12) return true;
    if (Number(m[1]) > 12) return false;
  }
  return currency === "USD";
}

const EN_DATE_LABEL = String.raw`(?:invoice\s+date|date\s+of\s+issue|issue\s+date|billing\s+date|date\s+paid)\s*:?\s*`;

function firstMatch(text: string, patterns: [RegExp, (m: RegExpExecArray) => string | undefined][]): string | undefined {
  for (const [pattern, read] of patterns) {
    pattern.lastIndex = 0;
    for (let m = pattern.exec(text); m; m = pattern.global ? pattern.exec(text) : null) {
      const date = read(m);
      if (date) return date;
      if (!pattern.global) break;
    }
  }
  return undefined;
}

function invoiceDate(text: string, us: boolean): string | undefined {
  const month = (name: string) => MONTHS[name.toLowerCase()]!;
  return firstMatch(text, [
    [new RegExp(`${EN_DATE_LABEL}${MONTH}\\s+(\\d{1,2})${ORDINAL},?\\s+(\\d{4})`, "giu"), (m) => isoDate(+m[3]!, month(m[1]!), +m[2]!)],
    [new RegExp(`${EN_DATE_LABEL}(\\d{1,2})${ORDINAL}\\s+${MONTH},?\\s+(\\d{4})`, "giu"), (m) => isoDate(+m[3]!, month(m[2]!), +m[1]!)],
    [new RegExp(`${EN_DATE_LABEL}${NUMERIC}`, "giu"), (m) => numericDate(m, 1, us)],
    [new RegExp(`(?:rechnungsdatum|belegdatum)\\s*:?\\s*${NUMERIC}`, "giu"), (m) => numericDate(m, 1, false)],
    [new RegExp(`(?<!\\p{L})datum\\s*:?\\s*${NUMERIC}`, "giu"), (m) => numericDate(m, 1, false)],
    [new RegExp(`(?:rechnungsdatum|belegdatum|datum|${EN_DATE_LABEL})\\s*:?\\s*${ISO}`, "giu"), (m) => isoDate(+m[1]!, +m[2]!, +m[3]!)],
    [new RegExp(`(?:rechnungsdatum|belegdatum|datum)(?:\\s*/\\s*lieferdatum)?\\s*:?\\s*(\\d{1,2})(?:\\.|${ORDINAL})\\s*${MONTH}\\s*(\\d{4})?`, "giu"),
      (m) => isoDate(m[3] ? +m[3] : new Date().getFullYear(), month(m[2]!), +m[1]!)],
    [new RegExp(NUMERIC, "g"), (m) => numericDate(m, 1, us)],
    [new RegExp(ISO, "g"), (m) => isoDate(+m[1]!, +m[2]!, +m[3]!)],
  ]);
}

function dueDate(text: string, us: boolean): string | undefined {
  // Scans often lose the umlaut of "fällig".
  const german = String.raw`(?:f[äa]lligkeitsdatum|f[äa]lligkeit\s+am|f[äa]lligkeit|f[äa]llig\s+am|f[äa]llig|zahlbar\s+bis\s+zum|zahlbar\s+bis|zahlungsziel)\s*:?\s*`;
  const english = String.raw`(?:due\s+date|payment\s+due)\s*:?\s*`;
  return firstMatch(text, [
    [new RegExp(`${german}${NUMERIC}`, "giu"), (m) => numericDate(m, 1, false)],
    [new RegExp(`${english}${NUMERIC}`, "giu"), (m) => numericDate(m, 1, us)],
    [new RegExp(`(?:${german}|${english})${ISO}`, "giu"), (m) => isoDate(+m[1]!, +m[2]!, +m[3]!)],
  ]);
}

const SERVICE_LABEL = new RegExp(`(?:${words(["leistungszeitraum", "abrechnungszeitraum", "leistungsdatum", "lieferdatum", "liefertag",
  "tag der lieferung", "lieferung/leistung am", "leistung/lieferung am", "lieferung am", "leistung am", "service period",
  "billing period", "delivery date", "date of supply"])}|^period)(?!\\p{L})\\s*:?\\s*`, "iu");

interface PartialDate { year?: number; month: number; day?: number }

function periodDate(text: string, us: boolean): { date: PartialDate; rest: string } | null {
  const patterns: [RegExp, (m: RegExpExecArray) => PartialDate | null][] = [
    [new RegExp(`^${NUMERIC.replace("(?<!\\d)", "")}`, "u"), (m) => {
      const iso = numericDate(m, 1, us);
      return iso ? { year: +iso.slice(0, 4), month: +iso.slice(5, 7), day: +iso.slice(8) } : null;
    }],
    [new RegExp(`^${ISO.replace("(?<!\\d)", "")}`, "u"), (m) => ({ year: +m[1]!, month: +m[2]!, day: +m[3]! })],
    [new RegExp(`^(\\d{1,2})\\.?\\s*${MONTH}\\s*(\\d{4})?`, "iu"), (m) => ({ day: +m[1]!, month: MONTHS[m[2]!.toLowerCase()]!, year: m[3] ? +m[3] : undefined })],
    [new RegExp(`^${MONTH}\\s+(\\d{1,2})${ORDINAL},?\\s*(\\d{4})?(?!\\d)`, "iu"), (m) => ({ month: MONTHS[m[1]!.toLowerCase()]!, day: +m[2]!, year: m[3] ? +m[3] : undefined })],
    [new RegExp(`^${MONTH}\\s*(\\d{4})`, "iu"), (m) => ({ month: MONTHS[m[1]!.toLowerCase()]!, year: +m[2]! })],
    [/^(\d{1,2})[./](\d{4})(?!\d)/u, (m) => ({ month: +m[1]!, year: +m[2]! })],
    [/^(\d{1,2})\.(\d{1,2})\.(?!\d)/u, (m) => ({ day: +m[1]!, month: +m[2]! })],
  ];
  for (const [pattern, read] of patterns) {
    const m = pattern.exec(text);
    if (m) {
      const date = read(m);
      if (date && date.month >= 1 && date.month <= 12) return { date, rest: text.slice(m[0].length) };
    }
  }
  return null;
}

const lastDay = (year: number, month: number) => new Date(Date.UTC(year, month, 0)).getUTCDate();

function servicePeriod(lines: string[], us: boolean): { start?: string; end?: string } {
  for (let i = 0; i < lines.length; i += 1) {
    const m = SERVICE_LABEL.exec(lines[i]!);
    if (!m) continue;
    let rest = lines[i]!.slice(m.index + m[0].length).trim();
    if (!rest && m.index === 0) rest = lines[i + 1] ?? "";
    rest = rest.replace(/^(?:vom|from)\s+/i, "");
    const english = /service|billing|delivery|supply|period/i.test(m[0]);
    const first = periodDate(rest, us && english);
    if (!first) continue;
    const separator = /^\s*(?:-|–|—|bis|to)\s*/i.exec(first.rest);
    const second = separator ? periodDate(first.rest.slice(separator[0].length), us && english) : null;
    const endPart = second?.date ?? first.date;
    const year = endPart.year ?? first.date.year;
    if (year === undefined) continue;
    const end = isoDate(year, endPart.month, endPart.day ?? lastDay(year, endPart.month));
    if (!end) continue;
    if (!second) {
      const start = isoDate(year, first.date.month, first.date.day ?? 1);
      return first.date.day === undefined ? { start, end } : { start };
    }
    let startYear = first.date.year ?? year;
    let start = isoDate(startYear, first.date.month, first.date.day ?? 1);
    if (first.date.year === undefined && start && start > end) start = isoDate((startYear -= 1), first.date.month, first.date.day ?? 1);
    if (!start) continue;
    return start === end ? { start } : { start, end };
  }
  return {};
}

// --- Number, vendor, category, tax case -------------------------------------------------

const NUMBER_LABEL = String.raw`(?:rechnungsnummer|rechnungs-?nr\.?|rechnung\s+nr\.?|rechnungnummer|belegnummer|beleg-?nr\.?|beleg\s+nr\.?|invoice\s+number|invoice\s+no\.?|invoice\s+id|invoice\s+#)`;

export const validNumberToken = (token: string) => /^[\p{L}\d][\p{L}\d/._-]{2,}$/u.test(token) && /\d/.test(token);

function invoiceNumber(text: string): string | undefined {
  const m = new RegExp(`${NUMBER_LABEL}\\s*[:#]?\\s*([^\\s,;]+)`, "iu").exec(text);
  if (!m) return undefined;
  const token = m[1]!.replace(/[.,;:]+$/, "");
  return validNumberToken(token) ? token : undefined;
}

export const LEGAL_FORM = /(?<![\p{L}/\d])(?:GmbH|UG|AG|KG|OHG|GbR|e\.\s?K\.|SE|L\.?L\.?C\.?|L\.?L\.?P\.?|Inc\.?|Ltd\.?|Limited|Corp\.?|Corporation|PLC)(?!\p{L})/iu;
const GREETING = /^(?:>\s*)*(?:hi|hallo|hello|hey|dear|liebe|lieber|liebes|sehr geehrte[rs]?|guten tag|guten morgen|guten abend|moin|servus|grüß gott|good morning|good afternoon|good evening|thank you|thanks|vielen dank|danke)(?!\p{L})/iu;
const HEADING = /^(?:(?:-{3}\s*)?(?:seite|page)|rechnung|invoice|credit note|receipt|gutschrift|storno|quittung|kassenbon|datum|date of issue|issue date|due date|beleg|lieferschein|angebot|bill to|ship to|description|quantity|qty|unit price|subtotal|total|amount due|balance due|payment|tax|vat|www\.|https?:|tel|telefon|telefonnummer|telefax|phone|e-mail|email|ust-id|steuernummer|steuer-nr|kunde|kunden|kundennummer|customer|empfänger|rechnung an|zahlungs)/iu;

function vendor(lines: string[]): string | undefined {
  let best: { name: string; score: number } | null = null;
  lines.slice(0, 25).forEach((raw, index) => {
    let line = raw.split(/\s[|·•]/)[0]!.trim();
    const comma = line.indexOf(",");
    if (comma > 0 && LEGAL_FORM.test(line.slice(0, comma))) line = line.slice(0, comma).trim();
    if (line.length < 2 || line.length > 80 || !/\p{L}/u.test(line) || line.startsWith(">") || line.endsWith(",")) return;
    if (GREETING.test(line) || HEADING.test(line) || /^\d{5} /.test(line) || line.includes("@")) return;
    if (/www\.|https?:\/\/|\b(?:IBAN|BIC)\b/i.test(line) || /^[\d\p{P}\s]+$/u.test(line)) return;
    const score = (index < 5 ? 3 : 0) + (LEGAL_FORM.test(line) ? 8 : 0) + (/^[\p{Lu}\d &.'’-]{3,}$/u.test(line) ? 1 : 0);
    if (!best || score > best.score) best = { name: line, score };
  });
  return (best as { name: string } | null)?.name;
}

const CATEGORY_WORDS: [string, string][] = [
  [String.raw`kauflizenz|dauerlizenz|einmallizenz|perpetual licen[cs]e`, "Anlage: Software"],
  [String.raw`fachliteratur|fachbuch\p{L}*|fachzeitschrift\p{L}*|buchhandlung|isbn|ebooks?|e-books?|kindle\s+(?:ebook|e-book|edition|unlimited|shop)|thalia|hugendubel`, "Fachliteratur"],
  [String.raw`software|lizenz|subscription|cloud|hosting|saas|appstore|app store`, "Software"],
  [String.raw`bahn|hotel|flug|airline|reisebüro|\p{L}*übernachtung\p{L}*`, "Reisen"],
  [String.raw`weihnachtsfeier|betriebsfeier|firmenfeier|sommerfest|betriebsausflug|teamevent`, "Bewirtung Mitarbeiter"],
  [String.raw`restaurant|cafe|café|bewirtung|speisen|gastronomie`, "Bewirtung"],
  [String.raw`tankstelle|kraftstoff`, "Kfz-Betriebskosten"],
  [String.raw`parken|taxi|mietwagen|kilometer`, "Fahrtkosten"],
  [String.raw`mobilfunk|festnetz|telefonie|dsl|telekommunikation`, "Telefon & Internet"],
  [String.raw`mietzins|pachtzins|kaltmiete|warmmiete|gewerbemiete|büromiete|ladenmiete|lagermiete|praxismiete|raummiete|geschäftsraummiete|vermieterin|vermieter|hausverwaltung|nebenkosten\p{L}*|betriebskosten\p{L}*|heizkosten\p{L}*|betriebs- und heizkosten`, "Miete & Pacht"],
  [String.raw`grundsteuer|gebäudereinigung|unterhaltsreinigung`, "Sonstige Raumkosten"],
  [String.raw`beitragsnachweis|sozialversicherungsbeitrag|sozialversicherungsbeiträge`, "Sozialabgaben"],
  [String.raw`versicherung|police|versicherungsbeitrag`, "Versicherung"],
  [String.raw`lohnabrechnung|gehaltsabrechnung|entgeltabrechnung`, "Löhne & Gehälter"],
  [String.raw`bürobedarf|drucker|papier|toner|schreibwaren`, "Büro"],
  [String.raw`porto|portokosten|briefmarken?|internetmarke|paketmarke|frankierung|deutsche post|dhl paket gmbh|dhl online frankierung`, "Porto & Versand"],
  [String.raw`werkzeug\p{L}*|verbrauchsmaterial\p{L}*|arbeitskleidung|arbeitsschuhe|schutzausrüstung`, "Arbeitsmittel"],
  [String.raw`werbung|marketing|anzeige|kampagne`, "Marketing"],
  [String.raw`steuerberat\p{L}*|rechtsanwalt\p{L}*|rechtsanwältin\p{L}*|anwaltskanzlei|notar\p{L}*|lohnbuchhaltung`, "Rechts- & Steuerberatung"],
  [String.raw`seminar\p{L}*|schulung\p{L}*|weiterbildung\p{L}*|fortbildung\p{L}*`, "Fortbildung"],
  [String.raw`abo|abonnement`, "Software"],
];
const CATEGORY_PATTERNS = CATEGORY_WORDS.map(([w, c]) => [new RegExp(`(?<![\\p{L}\\d])(?:${w})(?![\\p{L}\\d])`, "iu"), c] as const);

function category(text: string): string | undefined {
  return CATEGORY_PATTERNS.find(([pattern]) => pattern.test(text))?.[1];
}

function textTaxCase(text: string): string | undefined {
  if (/innergemeinschaftlich|intra[\s-]?(?:community|communautaire|eu)|(?:article|artikel|art\.)\s*138[\s\S]{0,60}(?:2006\/112|mwstsystrl)/iu.test(text)) return "unassigned";
  if (/reverse[\s-]charge|§\s*13b[\s\S]{0,30}ustg|steuerschuldnerschaft des leistungsempfängers|(?:article|artikel|art\.)\s*196[\s\S]{0,60}(?:2006\/112|mwstsystrl)/iu.test(text)) return "reverse-charge";
  if (/§\s*19[\s\S]{0,20}ustg|kleinunternehmer/iu.test(text)) return "small-business";
  if (EXEMPT.test(text)) return "tax-exempt";
  return undefined;
}

const LEGAL_BASIS = /§\s*4\s*nr\.?\s*\d|(?:article|artikel|art\.)\s*13[25]|(?:steuerfrei|tax\s+exempt|vat\s+exempt)[\s\S]{0,40}(?:§|article|artikel|art\.)\s*\d/iu;
const AVERAGE_MENTION = /§\s*24[\s\S]{0,20}ustg|durchschnittssatz/iu;

// --- The reader ------------------------------------------------------------------------

export function readFields(input: string, lines?: TextLine[]): ExtractedFields {
  const text = (lines?.length ? textFromLines(lines) : input).replace(/\u00a0/g, " ");
  const rows = textLines(text);
  const fields: ExtractedFields = {};

  const all = grossMatches(text);
  const preferred = all.some((m) => !DUE_LABELS.includes(m.label)) ? all.filter((m) => !DUE_LABELS.includes(m.label)) : all;
  const winner = preferred.reduce<GrossMatch | null>((best, m) => (!best || m.value > best.value ? m : best), null);
  const firstAmountLine = rows.findIndex((row) => amountsIn(row).length > 0);
  const head = rows.slice(0, firstAmountLine < 0 ? rows.length : firstAmountLine);
  const creditNote = head.some((row) => /^credit note/i.test(row)) || Boolean(winner?.negative);
  const correction = creditNote || head.some((row) => /^(?:gutschrift|rechnungskorrektur|storno|stornorechnung)/i.test(row));
  if (winner) fields.grossAmount = winner.value;
  const currency = winner?.currency ?? currencyCode(new RegExp(CURRENCY, "u").exec(text)?.[0]);
  if (currency) fields.currency = currency;

  let net = amountAfter(text, NET_LABELS, false);
  const vat = amountAfter(text, VAT_LABELS, true);
  if (net === undefined && fields.grossAmount !== undefined && vat !== undefined) net = round2(fields.grossAmount - vat);
  const rate = textRate(text);
  const split = breakdown(rows, text, fields.grossAmount);
  if (!split.splits.length && !split.inconsistent && fields.grossAmount !== undefined && vat !== undefined) {
    const onlyRate = split.vatOnly.length === 1 ? split.vatOnly[0] : undefined;
    const useRate = onlyRate ?? (rate !== undefined && !agree((net ?? 0) + vat, fields.grossAmount) ? rate : undefined);
    if (useRate !== undefined) {
      const derived = deriveFromGross(fields.grossAmount, vat, useRate, text);
      if (derived) split.splits.push(...derived);
      else split.inconsistent = true;
    }
  }
  const averageUnmentioned = !AVERAGE_MENTION.test(text);
  const isAverage = (r: number) => (r === 5.5 || r === 7.8) && averageUnmentioned;
  let unknownRate = false;
  if (split.splits.length > 1) {
    const netSum = round2(split.splits.reduce((s, x) => s + x.netAmount, 0));
    const vatSum = round2(split.splits.reduce((s, x) => s + x.vatAmount, 0));
    if (!split.splits.some((s) => isAverage(s.rate))) fields.vatSplits = split.splits;
    else unknownRate = true;
    fields.netAmount = netSum;
    fields.vatAmount = vatSum;
  } else if (split.splits.length === 1 && !INSURANCE.test(text)) {
    fields.netAmount = split.splits[0]!.netAmount;
    fields.vatAmount = split.splits[0]!.vatAmount;
    unknownRate = isAverage(split.splits[0]!.rate);
  } else if (net !== undefined && vat !== undefined && (fields.grossAmount === undefined || agree(net + vat, fields.grossAmount))) {
    fields.netAmount = net;
    fields.vatAmount = vat;
  }

  if (fields.vatSplits) {
    // splits carry the rates
  } else if (split.splits.length === 1) fields.vatRate = split.splits[0]!.rate;
  else if (rate !== undefined) fields.vatRate = rate;
  else if (!split.found && fields.netAmount !== undefined && fields.vatAmount !== undefined) {
    const candidates = [19, 7, 5.5, 7.8].map((r) => ({ r, d: Math.abs(cents(fields.vatAmount!) - Math.round(cents(fields.netAmount!) * r / 100)) }));
    const best = Math.min(...candidates.map((c) => c.d));
    const closest = candidates.filter((c) => c.d === best);
    fields.vatRate = best <= 2 && closest.length === 1 ? closest[0]!.r : null;
  }
  if (unknownRate || (typeof fields.vatRate === "number" && isAverage(fields.vatRate))) fields.vatRate = null;

  if (creditNote) {
    for (const key of ["grossAmount", "netAmount", "vatAmount"] as const) {
      if (fields[key] !== undefined) fields[key] = -Math.abs(fields[key]!);
    }
    fields.vatSplits = fields.vatSplits?.map((s) => ({ ...s, netAmount: -Math.abs(s.netAmount), vatAmount: -Math.abs(s.vatAmount) }));
    if (!fields.vatSplits) delete fields.vatSplits;
  }
  if (correction) fields.correction = true;

  const rateIsNull = "vatRate" in fields && fields.vatRate === null;
  if (split.inconsistent || rateIsNull || unknownRate || (correction && !creditNote)) fields.taxCase = "unassigned";
  else if (fields.vatSplits || (fields.vatAmount ?? 0) > 0 || (typeof fields.vatRate === "number" && fields.vatRate > 0)) {
    // a taxed receipt: the case follows from the rate
  } else if (EXEMPT.test(text) && !LEGAL_BASIS.test(text) && !INSURANCE.test(text)) fields.taxCase = "unassigned";
  else {
    const found = textTaxCase(text);
    if (found) fields.taxCase = found;
  }

  const number = invoiceNumber(text);
  if (number) fields.invoiceNumber = number;
  const us = usesUsDates(text, fields.currency);
  const date = invoiceDate(text, us);
  if (date) fields.invoiceDate = date;
  const due = dueDate(text, us);
  if (due && (!date || due >= date)) fields.dueDate = due;
  const period = servicePeriod(rows, us);
  if (period.start) fields.serviceDate = period.start;
  if (period.end) fields.serviceEndDate = period.end;
  const name = vendor(rows);
  if (name) fields.vendor = name;
  const guessed = category(text);
  if (guessed) fields.category = guessed;
  return fields;
}

/** How many of number, date and gross the reader finds (0 to 3). */
export function readingScore(fields: ExtractedFields): number {
  return Number(Boolean(fields.invoiceNumber)) + Number(Boolean(fields.invoiceDate)) + Number(fields.grossAmount !== undefined);
}
