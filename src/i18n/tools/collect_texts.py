#!/usr/bin/env python3
"""Collects the message keys and the wording known for them from a folder of
design notes (Markdown), so the catalogs can be written and checked.

  collect_texts.py NOTES_DIR OUT_DIR

Writes OUT_DIR/keys.txt (every key, one a line, in catalog order) and
OUT_DIR/<namespace>.tsv: key, placeholders seen, and the quoted texts found
right after the key (German or English), separated by tabs; a key without
any quoted text gets the words that follow its first mention, marked "~".
"""
import os
import re
import sys

NAMESPACES = ["core-account", "core-accounting", "core-format", "core-labels",
              "core-mail", "core-receipts", "core-storage"]
LIST_LINE = re.compile(r"^- (core-[a-z]+) \((\d+)\): (.*)$")
QUOTED = re.compile(r'"([^"\n]{2,600})"')
PLACEHOLDER = re.compile(r"\{([A-Za-z][A-Za-z0-9]*)\}")


def read_notes(folder):
    notes = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith(".md"):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                notes[name] = f.read()
    return notes


def key_list(notes):
    keys = {}
    for text in notes.values():
        for line in text.splitlines():
            m = LIST_LINE.match(line)
            if m and m.group(1) in NAMESPACES:
                names = [n.strip() for n in m.group(3).rstrip(".").split(",")]
                if len(names) == int(m.group(2)):
                    keys[m.group(1)] = names
    return keys


def texts_after(text, key):
    """Quoted texts and placeholders that follow each mention of the key."""
    found, holders, context = [], set(), []
    pattern = re.compile(re.escape(key) + r"(?![A-Za-z0-9:.-])")
    for m in pattern.finditer(text):
        tail = text[m.end():m.end() + 600]
        # Stop at the next key: what follows belongs to it.
        nxt = re.search(r"core-[a-z]+\.[A-Za-z]", tail)
        if nxt:
            tail = tail[:nxt.start()]
        tail = tail.split("\n")[0]
        if tail.startswith(('"', '`', '“', '”')):
            tail = tail[1:]
        for h in re.findall(r"with ((?:\{[A-Za-z0-9]+\}[^{(;.]{0,40}?)+)", tail):
            holders.update(PLACEHOLDER.findall(h))
        holders.update(re.findall(r"\{`?([A-Za-z][A-Za-z0-9]*)`?\}", tail[:160]))
        context.append(tail[:160].strip(' "|'))
        taken = 0
        for q in QUOTED.finditer(tail[:500]):
            s = q.group(1)
            if not re.search(r"[A-Za-zÄÖÜäöü]", s) or s[0] in " ,.;:)":
                continue
            found.append(s)
            holders.update(PLACEHOLDER.findall(s))
            taken += 1
            if taken == 2 or not tail.lstrip().startswith("|"):
                break
    return found, holders, context


def main():
    notes_dir, out_dir = sys.argv[1], sys.argv[2]
    notes = read_notes(notes_dir)
    keys = key_list(notes)
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "keys.txt"), "w", encoding="utf-8") as f:
        for ns in NAMESPACES:
            for name in keys.get(ns, []):
                f.write(f"{ns}.{name}\n")
    for ns in NAMESPACES:
        with open(os.path.join(out_dir, ns + ".tsv"), "w", encoding="utf-8") as f:
            for name in keys.get(ns, []):
                full = f"{ns}.{name}"
                texts, holders, context = [], set(), []
                for text in notes.values():
                    t, h, c = texts_after(text, full)
                    texts += t
                    holders |= h
                    context += c
                unique = list(dict.fromkeys(texts))
                if not unique:
                    useful = [c for c in context if len(c) > 25]
                    unique = ["~ " + useful[0]] if useful else []
                f.write("\t".join([name, ",".join(sorted(holders))] + unique) + "\n")
    for ns in NAMESPACES:
        print(ns, len(keys.get(ns, [])))


if __name__ == "__main__":
    main()
