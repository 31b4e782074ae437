import { describe, expect, it } from "vitest";
import { sampleInvoice, sampleProfile } from "./fixtures";
import { GERMAN_MAIL_TEMPLATES, insertBeforeClosing, mailBodies, mailHtml, mailWithSignature, proposeDocumentMail, proposeReminderMail, quoteDecisionButtons, quoteReplyHint, sampleInvoiceMail, tint } from "./mailTexts";
import { reminderDetails } from "./reminders";

const plain = (text: string) => text.replace(/\u00a0/g, " ");

describe("proposed mails", () => {
  it("title an advance invoice's subject and fill the amount due", () => {
    const mail = proposeDocumentMail(sampleInvoice({ advanceInvoice: true }), 1213.8);
    expect(mail.subject).toBe("Anzahlungsrechnung 261005-1430-7K4M von Jana Weber Grafikdesign");
    expect(plain(mail.body)).toBe("Guten Tag Nordlicht Media GmbH,\n\nanbei erhalten Sie die Anzahlungsrechnung 261005-1430-7K4M über 1.213,80 €. Sie ist bis 19.10.2026 zahlbar.\n\nFreundliche Grüße\nJana Weber Grafikdesign");
  });

  it("refer a credit note to its invoice, in English too", () => {
    const credit = sampleInvoice({ documentType: "credit-note", invoiceNumber: "G-1", referenceInvoiceNumber: "R-1", language: "en" });
    const mail = proposeDocumentMail(credit, -119);
    expect(mail.subject).toBe("Credit note G-1 for R-1");
    expect(plain(mail.body)).toBe("Hello Nordlicht Media GmbH,\n\nplease find attached credit note G-1 for invoice R-1, €119.00.\n\nKind regards\nJana Weber Grafikdesign");
  });

  it("greet the contact person when the templates say so", () => {
    const invoice = sampleInvoice({}, { emailTemplates: { salutation: "contact" } });
    expect(proposeDocumentMail(invoice, 100).body.startsWith("Guten Tag Tom Becker,")).toBe(true);
  });

  it("fill a dunning mail with the fee phrase and the new deadline", () => {
    const invoice = sampleInvoice({ issueDate: "2025-04-17", dueDate: "2025-05-01" });
    const details = { ...reminderDetails(invoice, "dunning", 100, 5, "2025-07-10", false, "2025-06-20"), fee: 5, total: 105 };
    const mail = proposeReminderMail(invoice, details, sampleProfile());
    expect(mail.subject).toBe("Mahnung zu 261005-1430-7K4M");
    expect(plain(mail.body)).toContain("noch ein Betrag von 100,00 € offen. Bitte überweisen Sie einschließlich 5,00 € Mahngebühr insgesamt 105,00 € bis 10.07.2025.");
  });
});

describe("quotes", () => {
  const quote = sampleInvoice({ documentType: "quote", invoiceNumber: "AN-1" });

  it("hint how to accept and offer accept and decline answers", () => {
    expect(quoteReplyHint(quote)).toBe("Zum Annehmen antworten Sie einfach mit: „Ich nehme Angebot AN-1 an.“");
    const [accept, decline] = quoteDecisionButtons(quote, "rechnung@weber-grafik.example", true, 1213.8);
    expect(accept.label).toBe("Annehmen");
    expect(decodeURIComponent(accept.href)).toBe(
      "mailto:rechnung@weber-grafik.example?subject=Angebot AN-1 angenommen&body=Guten Tag,\r\n\r\nhiermit nehme ich das Angebot AN-1 vom 05.10.2026 über 1.213,80\u00a0€ brutto an und bin mit den beigefügten AGB einverstanden.\r\n\r\nFreundliche Grüße",
    );
    expect(decodeURIComponent(decline.href)).toContain("das Angebot AN-1 vom 05.10.2026 nehme ich nicht an.");
  });

  it("put the hint before the closing, or last without one", () => {
    expect(insertBeforeClosing(["Hallo,", "anbei das Angebot.", "Viele Grüße\nJana"], "HINT")).toEqual(["Hallo,", "anbei das Angebot.", "HINT", "Viele Grüße\nJana"]);
    expect(insertBeforeClosing(["Hallo,", "anbei das Angebot."], "HINT")).toEqual(["Hallo,", "anbei das Angebot.", "HINT"]);
  });
});

describe("the mail bodies", () => {
  it("sign the plain text below a separator line", () => {
    expect(mailWithSignature("Hallo,\n\nText.", sampleProfile(), null, false)).toBe(
      "Hallo,\n\nText.\n\n-- \nJana Weber Grafikdesign\nLindenstraße 12\n10969 Berlin\nTelefon +49 30 1234567 · rechnung@weber-grafik.example · weber-grafik.example\nSteuernummer 29/123/45678 · USt-IdNr. DE123456789",
    );
  });

  it("send only the plain text when the design has no HTML", () => {
    expect(mailBodies("Hallo", sampleProfile({ emailDesign: { html: false }, logoDataUrl: "data:image/png;base64,AAAA" }), { english: false })).toEqual({ body: expect.any(String) });
  });

  it("link a website without scheme securely and keep one with a scheme", () => {
    expect(mailHtml("Hallo", sampleProfile(), null, [], false)).toContain('href="https://weber-grafik.example"');
    expect(mailHtml("Hallo", sampleProfile({ website: "http://alt.example" }), null, [], false)).toContain('href="http://alt.example"');
  });

  it("escape markup in the HTML and leave the plain text as written", () => {
    const text = "Guten Tag <Firma> & Co,\n\nText.";
    expect(mailHtml(text, sampleProfile(), null, [], false)).toContain("Guten Tag &#60;Firma&#62; &#38; Co,");
    expect(mailWithSignature(text, sampleProfile(), null, false).startsWith(text)).toBe(true);
  });

  it("tint the accent toward white", () => {
    expect([tint("#2c63b7", 0.07), tint("#000000", 0.5), tint("#ffffff", 0.22)]).toEqual(["#f0f4fa", "#808080", "#ffffff"]);
  });
});

describe("the mail design's sample", () => {
  it("fills the invoice template with the sample values and leaves the other placeholders", () => {
    const profile = sampleProfile({ paymentTermsDays: 14, emailTemplates: { ...GERMAN_MAIL_TEMPLATES, body: "Guten Tag {empfaenger},\n\n{rechnungsnummer} über {betrag} bis {faellig_am}, {mahngebuehr}.\n\nFreundliche Grüße\n{absender}" } });
    const mail = sampleInvoiceMail(profile, "2026-03-10");
    expect(mail.body.startsWith("Guten Tag Musterkunde GmbH,\n\nRE-2026-0042 über 1.190,00 € bis 24.03.2026, {mahngebuehr}.\n\nFreundliche Grüße\nJana Weber Grafikdesign")).toBe(true);
    expect(mail.html).toContain("RE-2026-0042 über 1.190,00 € bis 24.03.2026, {mahngebuehr}.");
    const unnamed = sampleProfile({ sender: { ...profile.sender, name: " " } });
    expect(sampleInvoiceMail(unnamed, "2026-03-10").body).toContain("Freundliche Grüße\nDeine Firma");
    expect(sampleInvoiceMail({ ...profile, emailDesign: { html: false } }, "2026-03-10").html).toBeUndefined();
  });
});
