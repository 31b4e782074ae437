// The document typeface (Figtree Light as regular, SemiBold as bold), each
// weight as a Latin and a Latin-Extended file, bundled with the program.
// Text is drawn in runs: a character the Latin file lacks comes from the
// Latin-Extended file of the same weight.

import fontkit from "@pdf-lib/fontkit";
import type { Color, PDFDocument, PDFFont, PDFPage } from "pdf-lib";
import { t } from "../i18n";
import { bundledAsset, type AssetName } from "./assets";

export const FONT_FILES = {
  regular: ["figtree-latin-300-normal.woff", "figtree-latin-ext-300-normal.woff"],
  bold: ["figtree-latin-600-normal.woff", "figtree-latin-ext-600-normal.woff"],
} as const satisfies Record<string, readonly AssetName[]>;

export class PdfError extends Error {}

async function fontBytes(): Promise<Record<string, Uint8Array>> {
  const names = [...FONT_FILES.regular, ...FONT_FILES.bold];
  try {
    return Object.fromEntries(await Promise.all(names.map(async (name) => [name, await bundledAsset(name)] as const)));
  } catch {
    throw new PdfError(t("invoices.pdf.fontFailed"));
  }
}

/** One weight: measures and draws text in runs over its two files. */
export class DocumentFont {
  private constructor(
    private readonly latin: PDFFont,
    private readonly extended: PDFFont,
    private readonly covers: (codePoint: number) => boolean,
  ) {}

  static async embed(pdf: PDFDocument, [latinName, extendedName]: readonly string[], files: Record<string, Uint8Array>): Promise<DocumentFont> {
    const coverage = fontkit.create(files[latinName]);
    const [latin, extended] = await Promise.all([pdf.embedFont(files[latinName], { subset: true }), pdf.embedFont(files[extendedName], { subset: true })]);
    return new DocumentFont(latin, extended, (codePoint) => coverage.hasGlyphForCodePoint(codePoint));
  }

  private runs(text: string): [PDFFont, string][] {
    const runs: [PDFFont, string][] = [];
    for (const character of text) {
      const font = this.covers(character.codePointAt(0)!) ? this.latin : this.extended;
      const last = runs[runs.length - 1];
      if (last && last[0] === font) last[1] += character;
      else runs.push([font, character]);
    }
    return runs;
  }

  widthOf(text: string, size: number): number {
    return this.runs(text).reduce((width, [font, run]) => width + font.widthOfTextAtSize(run, size), 0);
  }

  draw(page: PDFPage, text: string, x: number, y: number, size: number, color: Color): void {
    let left = x;
    for (const [font, run] of this.runs(text)) {
      page.drawText(run, { x: left, y, size, font, color });
      left += font.widthOfTextAtSize(run, size);
    }
  }
}

export interface DocumentFonts {
  regular: DocumentFont;
  bold: DocumentFont;
}

export async function embedDocumentFonts(pdf: PDFDocument): Promise<DocumentFonts> {
  const files = await fontBytes();
  pdf.registerFontkit(fontkit);
  const [regular, bold] = await Promise.all([DocumentFont.embed(pdf, FONT_FILES.regular, files), DocumentFont.embed(pdf, FONT_FILES.bold, files)]);
  return { regular, bold };
}
