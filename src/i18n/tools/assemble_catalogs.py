#!/usr/bin/env python3
"""Builds the seven catalog documents from tab-separated working tables.

  assemble_catalogs.py TABLES_DIR CATALOG_DIR

TABLES_DIR holds, per namespace, "<namespace>.de_en.tsv" (name, German,
English) and optionally "<namespace>.more.tsv" (name, es, fr, tr, pl, hr).
A plural entry is written as "one=…¦other=…" (categories joined by "¦").
Keys are ordered as in CATALOG_DIR/keys.txt; entries the tables lack are
taken over from the existing documents, so a catalog can grow table by table.
"""
import json
import os
import sys

LANGS = ["de", "en", "es", "fr", "hr", "pl", "tr"]
TABLE_COLUMNS = {"de_en": ["de", "en"], "more": ["es", "fr", "tr", "pl", "hr"]}


def entry(text):
    if "¦" in text or text.startswith(("one=", "other=")):
        forms = {}
        for part in text.split("¦"):
            category, _, form = part.partition("=")
            forms[category.strip()] = form
        return forms
    return text


def main():
    tables, catalogs = sys.argv[1], sys.argv[2]
    with open(os.path.join(catalogs, "keys.txt"), encoding="utf-8") as f:
        keys = [line.strip() for line in f if line.strip()]
    docs = {}
    for lang in LANGS:
        path = os.path.join(catalogs, lang + ".json")
        docs[lang] = {}
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                for ns, names in json.load(f).items():
                    for name, value in names.items():
                        docs[lang][f"{ns}.{name}"] = value
    for name in sorted(os.listdir(tables)):
        stem, _, kind = name[:-4].rpartition(".")
        if not name.endswith(".tsv") or kind not in TABLE_COLUMNS:
            continue
        with open(os.path.join(tables, name), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                line = line.rstrip("\n")
                if not line.strip() or line.startswith("#"):
                    continue
                cells = line.split("\t")
                columns = TABLE_COLUMNS[kind]
                if len(cells) != len(columns) + 1:
                    sys.exit(f"{name}:{number}: expected {len(columns) + 1} cells, found {len(cells)}")
                key = f"{stem}.{cells[0].strip()}"
                if key not in keys:
                    sys.exit(f"{name}:{number}: unknown key {key}")
                for lang, text in zip(columns, cells[1:]):
                    docs[lang][key] = entry(text.strip())
    namespaces = []
    for key in keys:
        ns = key.split(".", 1)[0]
        if ns not in namespaces:
            namespaces.append(ns)
    for lang in LANGS:
        out = {ns: {} for ns in namespaces}
        for key in keys:
            if key in docs[lang]:
                ns, name = key.split(".", 1)
                out[ns][name] = docs[lang][key]
        with open(os.path.join(catalogs, lang + ".json"), "w", encoding="utf-8") as f:
            f.write(json.dumps(out, ensure_ascii=False, indent=2) + "\n")
        print(lang, sum(len(v) for v in out.values()))


if __name__ == "__main__":
    main()
