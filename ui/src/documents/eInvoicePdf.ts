// The hybrid e-invoice: the invoice PDF with its CII (and, when the
// XRechnung tests pass, its UBL) attached, made a PDF/A-3 file with an
// output intent, XMP metadata and a stable file identifier.

import { AFRelationship, PDFHexString, PDFName, PDFString, type PDFDocument } from "pdf-lib";
import { t } from "../i18n";
import { bundledAsset } from "./assets";
import { checkDocument, checkXRechnung, eInvoiceGaps } from "./checks";
import { buildZugferdCii } from "./cii";
import { documentLocale, inLanguage, type InvoiceData } from "./model";
import { PdfError } from "./pdfFonts";
import { buildInvoicePdf, generateInvoicePdf } from "./invoicePdf";
import { buildXRechnungUbl } from "./ubl";
import { escapeXmlText } from "./xml";

export const CII_FILE_NAME = "factur-x.xml";
export const UBL_FILE_NAME = "xrechnung-ubl.xml";
const OUTPUT_CONDITION = "sRGB IEC61966-2.1";

const FNV_SEEDS = [2166136261, 2654435769, 2246822507, 3266489909];

/** 32 hexadecimal digits from the number, issue date and sender: the same document always gets the same. */
export function pdfFileId(document: InvoiceData): string {
  const text = `${document.invoiceNumber}\u0000${document.issueDate}\u0000${document.profile.sender.name}`;
  return FNV_SEEDS.map((seed) => {
    let hash = seed >>> 0;
    for (const character of text) hash = Math.imul((hash ^ character.codePointAt(0)!) >>> 0, 16777619) >>> 0;
    return hash.toString(16).padStart(8, "0");
  }).join("");
}

interface XmpFields {
  title: string;
  author: string;
  subject: string;
  creator: string;
  producer: string;
  date: string;
}

function xmpPacket({ title, author, subject, creator, producer, date }: XmpFields): string {
  const e = escapeXmlText;
  const property = (name: string, description: string) =>
    `<rdf:li rdf:parseType="Resource"><pdfaProperty:name>${name}</pdfaProperty:name><pdfaProperty:valueType>Text</pdfaProperty:valueType><pdfaProperty:category>external</pdfaProperty:category><pdfaProperty:description>${description}</pdfaProperty:description></rdf:li>`;
  return [
    '<?xpacket begin="\uFEFF" id="W5M0MpCehiHzreSzNTczkc9d"?>',
    '<x:xmpmeta xmlns:x="adobe:ns:meta/">',
    '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">',
    '<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/"><pdfaid:part>3</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance></rdf:Description>',
    '<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">',
    `<dc:title><rdf:Alt><rdf:li xml:lang="x-default">${e(title)}</rdf:li></rdf:Alt></dc:title>`,
    `<dc:creator><rdf:Seq><rdf:li>${e(author)}</rdf:li></rdf:Seq></dc:creator>`,
    `<dc:description><rdf:Alt><rdf:li xml:lang="x-default">${e(subject)}</rdf:li></rdf:Alt></dc:description>`,
    "</rdf:Description>",
    '<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:pdf="http://ns.adobe.com/pdf/1.3/">',
    `<xmp:CreateDate>${e(date)}</xmp:CreateDate><xmp:ModifyDate>${e(date)}</xmp:ModifyDate><xmp:MetadataDate>${e(date)}</xmp:MetadataDate>`,
    `<xmp:CreatorTool>${e(creator)}</xmp:CreatorTool><pdf:Producer>${e(producer)}</pdf:Producer>`,
    "</rdf:Description>",
    '<rdf:Description rdf:about="" xmlns:pdfaExtension="http://www.aiim.org/pdfa/ns/extension/" xmlns:pdfaSchema="http://www.aiim.org/pdfa/ns/schema#" xmlns:pdfaProperty="http://www.aiim.org/pdfa/ns/property#">',
    "<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\">",
    "<pdfaSchema:schema>Factur-X PDF/A Extension Schema</pdfaSchema:schema>",
    "<pdfaSchema:namespaceURI>urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#</pdfaSchema:namespaceURI>",
    "<pdfaSchema:prefix>fx</pdfaSchema:prefix>",
    "<pdfaSchema:property><rdf:Seq>",
    property("DocumentFileName", "Name of the embedded invoice XML file"),
    property("DocumentType", "Type of the hybrid document"),
    property("Version", "Factur-X schema version"),
    property("ConformanceLevel", "Factur-X conformance level"),
    "</rdf:Seq></pdfaSchema:property>",
    "</rdf:li></rdf:Bag></pdfaExtension:schemas>",
    "</rdf:Description>",
    '<rdf:Description rdf:about="" xmlns:fx="urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#">',
    "<fx:DocumentType>INVOICE</fx:DocumentType><fx:DocumentFileName>factur-x.xml</fx:DocumentFileName><fx:Version>1.0</fx:Version><fx:ConformanceLevel>EN 16931</fx:ConformanceLevel>",
    "</rdf:Description>",
    "</rdf:RDF>",
    "</x:xmpmeta>",
    '<?xpacket end="w"?>',
  ].join("\n");
}

/** Attaches the invoice data and makes the file PDF/A-3: language, identifier, output intent, metadata. */
export async function attachEInvoiceData(pdf: PDFDocument, document: InvoiceData, cii: string, ubl: string | null): Promise<void> {
  const created = pdf.getCreationDate();
  if (!created) throw new PdfError(t("invoices.pdf.issueDateMissing"));
  const encoder = new TextEncoder();
  const dated = { creationDate: created, modificationDate: created };
  await pdf.attach(encoder.encode(cii), CII_FILE_NAME, { mimeType: "text/xml", description: "Factur-X/ZUGFeRD EN 16931 invoice data", afRelationship: AFRelationship.Alternative, ...dated });
  if (ubl !== null) {
    await pdf.attach(encoder.encode(ubl), UBL_FILE_NAME, { mimeType: "text/xml", description: "XRechnung UBL invoice data", afRelationship: AFRelationship.Supplement, ...dated });
  }
  const { context, catalog } = pdf;
  catalog.set(PDFName.of("Lang"), PDFString.of(documentLocale(document)));
  const id = PDFHexString.of(pdfFileId(document));
  context.trailerInfo.ID = context.obj([id, id]);

  const profile = context.register(context.flateStream(await bundledAsset("sRGB.icc"), { N: 3 }));
  const intent = context.register(context.obj({
    Type: "OutputIntent",
    S: "GTS_PDFA1",
    OutputConditionIdentifier: PDFString.of(OUTPUT_CONDITION),
    Info: PDFString.of(OUTPUT_CONDITION),
    DestOutputProfile: profile,
  }));
  catalog.set(PDFName.of("OutputIntents"), context.obj([intent]));

  const xmp = encoder.encode(xmpPacket({
    title: pdf.getTitle() ?? "",
    author: pdf.getAuthor() ?? "",
    subject: pdf.getSubject() ?? "",
    creator: pdf.getCreator() ?? "",
    producer: pdf.getProducer() ?? "",
    date: created.toISOString(),
  }));
  const metadata = context.register(context.stream(xmp, { Type: "Metadata", Subtype: "XML", Length: xmp.length }));
  catalog.set(PDFName.of("Metadata"), metadata);
}

/** The XRechnung text when the document meets its tests, else null. */
function xrechnungIfComplete(document: InvoiceData, extraNote: string | undefined, category: string): string | null {
  if (checkDocument(document).length > 0 || checkXRechnung(document, category).length > 0) return null;
  return buildXRechnungUbl(document, extraNote, category);
}

export async function generateZugferdPdf(document: InvoiceData, extraNote: string | undefined, category: string): Promise<Uint8Array> {
  const cii = buildZugferdCii(document, extraNote, category);
  const ubl = xrechnungIfComplete(document, extraNote, category);
  const pdf = await buildInvoicePdf(document, extraNote);
  await attachEInvoiceData(pdf, document, cii, ubl);
  return pdf.save({ useObjectStreams: false });
}

export interface AccountingSettings {
  taxModel?: string;
  taxModelFrom?: number;
  vatBasis?: string;
  vatBasisFrom?: number;
}

/** "Versteuerung nach vereinnahmten Entgelten" on invoices from 2028 of a business taxed on payments received. */
export function cashAccountingNote(document: InvoiceData, accounting: AccountingSettings | null | undefined): string {
  if (!accounting || document.issueDate < "2028-01-01" || document.taxMode === "small-business") return "";
  const year = Number(document.issueDate.slice(0, 4));
  const applies = (from: number | undefined) => from === undefined || year >= from;
  if (!applies(accounting.taxModelFrom) || !applies(accounting.vatBasisFrom)) return "";
  if ((accounting.taxModel ?? "standard") !== "standard" || accounting.vatBasis === "agreed") return "";
  return inLanguage(document, "Versteuerung nach vereinnahmten Entgelten", "VAT accounted for on payments received");
}

/** The PDF an issued document is stored as: the e-invoice when nothing is missing for it, else the plain PDF. */
export async function issueDocumentPdf(document: InvoiceData, accounting: AccountingSettings | null | undefined, category: string): Promise<{ eInvoice: boolean; pdfBytes: Uint8Array }> {
  const extraNote = cashAccountingNote(document, accounting) || undefined;
  if (eInvoiceGaps(document, category).gaps.length === 0) return { eInvoice: true, pdfBytes: await generateZugferdPdf(document, extraNote, category) };
  return { eInvoice: false, pdfBytes: await generateInvoicePdf(document, extraNote) };
}
