// Types of the test receipts' maker, for the interface's recognition tests.
export const INVOICE_LINES: [number, number, number, string][];
export function textPdf(lines: [number, number, number, string][]): Buffer;
export function photoOf(pdfPath: string, folder: string, name: string, options?: { dpi?: number; rotate?: number; noise?: number }): string;
export function xrechnung(): string;
export function makeReceipts(folder: string): { pdf: string; photo: string; xml: string; bytes: (path: string) => Buffer };
