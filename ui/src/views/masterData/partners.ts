// Partners and services as the master-data view shows them: new records,
// the search text, role filters, initials and colour of an avatar, and
// the groups of possible duplicates.

import type { Customer } from "../sales/document";

export interface Service {
  id: string;
  description: string;
  details: string;
  unit: string;
  unitPrice: number;
  vatRate: number;
  discountPercent: number;
  createdAt: string;
  updatedAt: string;
  archivedAt?: string | null;
  mergedInto?: string | null;
  [key: string]: unknown;
}

export type RoleFilter = "all" | "customers" | "suppliers";

export function emptyPartner(now = new Date()): Customer {
  const stamp = now.toISOString();
  return {
    role: "customer", id: crypto.randomUUID(), name: "", contactName: "", street: "", postalCode: "", city: "", country: "Deutschland", email: "", vatId: "",
    website: "", iban: "", notes: "", logo: "", createdAt: stamp, updatedAt: stamp,
  };
}

export function emptyService(now = new Date()): Service {
  const stamp = now.toISOString();
  return { id: crypto.randomUUID(), description: "", details: "", unit: "Stück", unitPrice: 0, vatRate: 19, discountPercent: 0, createdAt: stamp, updatedAt: stamp };
}

const lower = (text: string) => text.toLocaleLowerCase("de-DE");

/** Whether the trimmed query is part of the record's searchable texts. */
export function partnerMatches(partner: Customer, query: string): boolean {
  const needle = lower(query.trim());
  const text = [partner.name, partner.contactName, partner.email, partner.website, partner.city, partner.vatId].map((value) => String(value ?? "")).join(" ");
  return lower(text).includes(needle);
}

export function serviceMatches(service: Service, query: string): boolean {
  return lower([service.description, service.details, service.unit].join(" ")).includes(lower(query.trim()));
}

/** Customers include partners without role and those in both roles; suppliers include both. */
export function roleMatches(partner: Customer, filter: RoleFilter): boolean {
  const role = partner.role ?? "customer";
  if (filter === "customers") return role !== "supplier";
  if (filter === "suppliers") return role !== "customer";
  return true;
}

const FILLER = new Set(["ag", "bv", "co", "ek", "eg", "ev", "gbr", "ggmbh", "gmbh", "haftungsbeschränkt", "inc", "kg", "kgaa", "llc", "ltd", "mbh", "ohg", "partg", "sarl", "se", "ug", "und"]);

/** Two letters for a name without logo: the first of two words, legal forms and fillers left out while others remain. */
export function initials(name: string): string {
  const words = name.normalize("NFC").split(/[\s&+,/-]+/).map((word) => word.replace(/[^\p{L}\p{N}]/gu, "")).filter(Boolean);
  const meaningful = words.filter((word) => !FILLER.has(word.toLowerCase()));
  const chosen = meaningful.length > 0 ? meaningful : words;
  const letters = chosen.length >= 2 ? [...chosen[0]!][0]! + [...chosen[1]!][0]! : [...(chosen[0] ?? "")].slice(0, 2).join("");
  return letters.toUpperCase();
}

const TONES = ["accent", "teal", "green", "amber", "violet"] as const;

/** The avatar's colour tone, from a hash of the trimmed name. */
export function avatarTone(name: string): (typeof TONES)[number] {
  let hash = 0;
  for (const character of name.trim()) hash = (Math.imul(hash, 31) + character.codePointAt(0)!) >>> 0;
  return TONES[hash % TONES.length]!;
}

/** Duplicate groups as the records still there, in group order; groups of fewer than two are dropped. */
export function duplicateGroups<T extends { id: string }>(groups: string[][], records: T[]): T[][] {
  const byId = new Map(records.map((record) => [record.id, record]));
  return groups.map((group) => group.map((id) => byId.get(id)).filter((record): record is T => record !== undefined)).filter((group) => group.length >= 2);
}
