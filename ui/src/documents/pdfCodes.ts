// The payment codes drawn onto PDF pages, and clickable links.

import { PDFArray, PDFName, PDFString, rgb, type PDFDocument, type PDFPage } from "pdf-lib";
import type { DocumentFont } from "./pdfFonts";
import { qrCodePath } from "./paymentCode";

/** Width and height of a printed payment code, in points. */
export const GIRO_CODE_SIZE = 72;
export const SMALL_PRINT = rgb(0.46, 0.52, 0.62);

/** Draws the code with its top left at (x, y) and the caption under it; answers the caption's baseline. */
export function drawGiroCode(page: PDFPage, payload: string, x: number, y: number, regular: DocumentFont, caption = "GiroCode"): number {
  const { size, path } = qrCodePath(payload);
  page.drawSvgPath(path, { x, y, scale: GIRO_CODE_SIZE / size, color: rgb(0, 0, 0), borderWidth: 0 });
  const baseline = y - GIRO_CODE_SIZE - 14;
  regular.draw(page, caption, x + (GIRO_CODE_SIZE - regular.widthOf(caption, 7)) / 2, baseline, 7, SMALL_PRINT);
  return baseline;
}

export function addLinkAnnotation(pdf: PDFDocument, page: PDFPage, link: string, x: number, y: number, width: number, height: number): void {
  const annotation = pdf.context.register(
    pdf.context.obj({
      Type: "Annot",
      Subtype: "Link",
      Rect: [x, y, x + width, y + height],
      Border: [0, 0, 0],
      F: 4,
      A: { Type: "Action", S: "URI", URI: PDFString.of(link) },
    }),
  );
  const existing = page.node.lookup(PDFName.of("Annots"));
  if (existing instanceof PDFArray) existing.push(annotation);
  else page.node.set(PDFName.of("Annots"), pdf.context.obj([annotation]));
}
