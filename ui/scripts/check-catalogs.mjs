#!/usr/bin/env node
// Checks the interface's message catalogs: every language has the same
// namespaces and keys as German, plural entries have the forms of their
// language, placeholders and tags agree with German, every key the code
// names literally exists, and core-* keys agree with the backend's
// catalogs when those exist. Quiet on success; exits 1 with a list of
// problems otherwise.

import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

const ui = join(dirname(fileURLToPath(import.meta.url)), "..");
// The folders can be pointed elsewhere (the checker's own tests do).
const locales = process.env.MORAVEN_UI_LOCALES ?? join(ui, "src", "locales");
const backend = process.env.MORAVEN_BACKEND_CATALOGS ?? join(ui, "..", "src", "i18n", "catalogs");
const sourceRoot = process.env.MORAVEN_UI_SOURCES ?? join(ui, "src");
const LANGUAGES = ["de", "en", "es", "fr", "tr", "pl", "hr"];
const PLURAL_FORMS = {
  de: ["one", "other"], en: ["one", "other"], es: ["one", "other"], fr: ["one", "other"], tr: ["one", "other"],
  pl: ["few", "many", "one"], hr: ["few", "one", "other"],
};
const problems = [];

function readJson(path) {
  try {
    return JSON.parse(readFileSync(path, "utf8"));
  } catch (error) {
    problems.push(`${relative(ui, path)}: ${error.message}`);
    return null;
  }
}

function namespaces(language) {
  const folder = join(locales, language);
  if (!existsSync(folder)) return [];
  return readdirSync(folder).filter((f) => f.endsWith(".json")).map((f) => f.slice(0, -5)).sort();
}

const placeholders = (text) => [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort().join(",");
const tags = (text) => [...text.matchAll(/<([A-Za-z]+)>/g)].map((m) => m[1]).sort().join(",");
const textsOf = (entry) => (typeof entry === "string" ? [entry] : Object.values(entry));
const union = (entry, of) => [...new Set(textsOf(entry).flatMap((text) => of(text).split(",").filter(Boolean)))].sort().join(",");

function checkEntry(where, language, entry) {
  if (typeof entry === "string") return;
  if (typeof entry !== "object" || entry === null || Array.isArray(entry)) {
    problems.push(`${where}: an entry is a text or a map of plural forms`);
    return;
  }
  const forms = Object.keys(entry).sort().join(",");
  if (forms !== PLURAL_FORMS[language].join(",")) {
    problems.push(`${where}: plural forms ${forms || "(none)"} instead of ${PLURAL_FORMS[language].join(",")}`);
  }
  for (const [form, text] of Object.entries(entry)) {
    if (typeof text !== "string") problems.push(`${where}.${form}: not a text`);
  }
}

// 1. The same namespaces and keys in every language, checked against German.
const german = {};
for (const namespace of namespaces("de")) german[namespace] = readJson(join(locales, "de", `${namespace}.json`)) ?? {};
for (const language of LANGUAGES) {
  const found = namespaces(language);
  for (const namespace of found) {
    if (!(namespace in german) && namespace !== "windows-installer") {
      problems.push(`${language}/${namespace}.json: namespace does not exist in German`);
    }
  }
  for (const [namespace, source] of Object.entries(german)) {
    const catalog = language === "de" ? source : (found.includes(namespace) ? readJson(join(locales, language, `${namespace}.json`)) : null);
    if (catalog === null) {
      problems.push(`${language}/${namespace}.json: missing`);
      continue;
    }
    for (const key of Object.keys(source)) {
      const where = `${language}/${namespace}.json ${key}`;
      if (!(key in catalog)) {
        problems.push(`${where}: missing`);
        continue;
      }
      const entry = catalog[key];
      checkEntry(where, language, entry);
      if (typeof entry !== typeof source[key]) problems.push(`${where}: text and plural entry disagree with German`);
      else if (union(entry, placeholders) !== union(source[key], placeholders)) {
        problems.push(`${where}: placeholders {${union(entry, placeholders)}} differ from German {${union(source[key], placeholders)}}`);
      } else if (union(entry, tags) !== union(source[key], tags)) {
        problems.push(`${where}: tags differ from German`);
      }
    }
    for (const key of Object.keys(catalog)) {
      if (!(key in source)) problems.push(`${language}/${namespace}.json ${key}: not in German`);
    }
  }
}

// 1b. The installer's texts have no German catalog here: every other
//     language holds the English keys, with the installer's own
//     placeholders (${PRODUCTNAME}, $R4, $0, $1, $\n) as in English.
const INSTALLER = "windows-installer";
const installerPlaceholders = (text) => [...text.matchAll(/\$\{[A-Z]+\}|\$R\d|\$\d|\$\\n/g)].map((m) => m[0]).sort().join(",");
if (namespaces("de").includes(INSTALLER)) problems.push(`de/${INSTALLER}.json: the installer's German texts live with the installer`);
const installerSource = existsSync(join(locales, "en", `${INSTALLER}.json`)) ? readJson(join(locales, "en", `${INSTALLER}.json`)) ?? {} : null;
const installerAnywhere = LANGUAGES.some((l) => namespaces(l).includes(INSTALLER));
if (installerSource === null && installerAnywhere) problems.push(`en/${INSTALLER}.json: missing`);
for (const language of LANGUAGES.filter((l) => l !== "de" && l !== "en")) {
  if (installerSource === null) break;
  const path = join(locales, language, `${INSTALLER}.json`);
  const catalog = existsSync(path) ? readJson(path) ?? {} : null;
  if (catalog === null) {
    problems.push(`${language}/${INSTALLER}.json: missing`);
    continue;
  }
  for (const [key, text] of Object.entries(installerSource)) {
    if (typeof catalog[key] !== "string") problems.push(`${language}/${INSTALLER}.json ${key}: missing`);
    else if (installerPlaceholders(catalog[key]) !== installerPlaceholders(text)) {
      problems.push(`${language}/${INSTALLER}.json ${key}: placeholders differ from English`);
    }
  }
  for (const key of Object.keys(catalog)) if (!(key in installerSource)) problems.push(`${language}/${INSTALLER}.json ${key}: not in English`);
}

// 2. Core namespaces agree with the backend's catalogs, when those exist.
const backendCatalogs = {};
for (const language of LANGUAGES) {
  const path = join(backend, `${language}.json`);
  if (existsSync(path)) backendCatalogs[language] = readJson(path);
}
const backendGerman = backendCatalogs.de;
if (backendGerman) {
  for (const language of LANGUAGES) {
    for (const namespace of namespaces(language).filter((n) => n.startsWith("core-"))) {
      const ours = readJson(join(locales, language, `${namespace}.json`)) ?? {};
      const theirs = backendGerman[namespace];
      if (!theirs) {
        problems.push(`${language}/${namespace}.json: the backend has no namespace ${namespace}`);
        continue;
      }
      const translated = backendCatalogs[language]?.[namespace] ?? {};
      for (const [key, entry] of Object.entries(ours)) {
        if (!(key in theirs)) problems.push(`${language}/${namespace}.json ${key}: not a backend key`);
        else if (key in translated && JSON.stringify(translated[key]) !== JSON.stringify(entry)) {
          problems.push(`${language}/${namespace}.json ${key}: differs from the backend's text`);
        }
      }
    }
  }
}

// 3. Every key the code names literally exists (German interface catalogs,
//    or the backend's German catalog for core-* keys).
function sources(folder) {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return name === "locales" ? [] : sources(path);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}
const known = new Set(Object.keys(german));
for (const file of sources(sourceRoot)) {
  const text = readFileSync(file, "utf8");
  // Quoted keys used as object property names (tables of keys that views
  // add later) are not lookups and are left out.
  for (const match of text.matchAll(/["'`]((core-[a-z]+|[a-zA-Z]+)\.[A-Za-z0-9_.-]+)["'`](?!\s*:)/g)) {
    const [, key, namespace] = match;
    const rest = key.slice(namespace.length + 1);
    if (namespace.startsWith("core-")) {
      if (backendGerman && !(backendGerman[namespace] && rest in backendGerman[namespace])) {
        problems.push(`${relative(ui, file)}: ${key} is not in the backend's catalog`);
      }
    } else if (known.has(namespace) && !(rest in german[namespace])) {
      problems.push(`${relative(ui, file)}: ${key} is not in the German catalog`);
    }
  }
}

if (problems.length > 0) {
  console.error(`Message catalogs: ${problems.length} problem(s)`);
  for (const problem of problems) console.error(`  ${problem}`);
  process.exit(1);
}
