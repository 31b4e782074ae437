// Text on PDF pages: the characters the document fonts can draw, and
// wrapping paragraphs to a width.

import type { DocumentFont } from "./pdfFonts";

const DRAWABLE: [number, number][] = [
  [0x20, 0x7e], [0xa0, 0xac], [0xae, 0xff], [0x100, 0x113], [0x116, 0x127], [0x12a, 0x12b], [0x12e, 0x137], [0x139, 0x13e],
  [0x141, 0x148], [0x14a, 0x14d], [0x150, 0x161], [0x164, 0x165], [0x16a, 0x17e], [0x1cd, 0x1ce], [0x218, 0x21b], [0x237, 0x237],
  [0x2c6, 0x2c7], [0x2da, 0x2da], [0x2dc, 0x2dd], [0x1e80, 0x1e85], [0x1e9e, 0x1e9e], [0x1ef2, 0x1ef3], [0x2013, 0x2014],
  [0x2018, 0x201a], [0x201c, 0x201e], [0x2020, 0x2020], [0x2022, 0x2022], [0x2026, 0x2026], [0x2039, 0x203a], [0x2044, 0x2044],
  [0x20ac, 0x20ac], [0x20b9, 0x20b9], [0x2122, 0x2122], [0x2191, 0x2191], [0x2193, 0x2193], [0x2212, 0x2212], [0x2215, 0x2215],
];

const drawable = (codePoint: number) => DRAWABLE.some(([low, high]) => codePoint >= low && codePoint <= high);

/** NFC, no soft hyphens, and "?" for every character the fonts cannot draw. */
export function sanitizePdfText(text: string): string {
  let clean = "";
  for (const character of text.normalize("NFC").replace(/\u00ad/g, "")) clean += drawable(character.codePointAt(0)!) ? character : "?";
  return clean;
}

function breakWord(word: string, font: DocumentFont, size: number, width: number): string[] {
  const pieces: string[] = [];
  for (const part of word.split(/(?<=-)/)) {
    if (font.widthOf(part, size) <= width) {
      const last = pieces[pieces.length - 1];
      if (last !== undefined && font.widthOf(last + part, size) <= width) pieces[pieces.length - 1] = last + part;
      else pieces.push(part);
      continue;
    }
    let piece = "";
    for (const character of part) {
      if (piece && font.widthOf(piece + character, size) > width) {
        pieces.push(piece);
        piece = "";
      }
      piece += character;
    }
    if (piece) pieces.push(piece);
  }
  return pieces;
}

/** The lines of a text at a size within a width; an empty paragraph keeps its empty line. */
export function wrapText(text: string, font: DocumentFont, size: number, width: number): string[] {
  if (text === "") return [];
  const lines: string[] = [];
  for (const paragraph of text.split(/\r\n|\r|\n|\v|\f/)) {
    const words = sanitizePdfText(paragraph).trim().split(/\s+/).filter(Boolean);
    let line = "";
    for (const word of words) {
      const candidate = line ? `${line} ${word}` : word;
      if (font.widthOf(candidate, size) <= width) {
        line = candidate;
        continue;
      }
      if (line) lines.push(line);
      if (font.widthOf(word, size) <= width) {
        line = word;
        continue;
      }
      const pieces = breakWord(word, font, size, width);
      lines.push(...pieces.slice(0, -1));
      line = pieces[pieces.length - 1] ?? "";
    }
    lines.push(line);
  }
  return lines;
}
