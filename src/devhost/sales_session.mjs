// What the sales flows start with: a stored invoice profile (the greeting of
// what is new read to its end) and a customer created in the customers view.
export const CUSTOMER_CHOICE = "Nordlicht Media GmbH · buchhaltung@nordlicht.example";

const PROFILE = {
  sender: { name: "Jana Weber Grafikdesign", street: "Lindenstraße 12", postalCode: "10969", city: "Berlin", country: "Deutschland" },
  taxNumber: "29/123/45678", vatId: "DE123456789", email: "rechnung@weber-grafik.example", phone: "+49 30 1234567", website: "",
  bankName: "Stadtbank Berlin", iban: "DE02 1203 0000 0000 2020 51", bic: "BYLADEM1001", paypalMe: "", accentColor: "#2c63b7", template: "modern",
  defaultTaxMode: "standard", defaultVatRate: 19, paymentTermsDays: 14, reminderPaymentTermsDays: 7, defaultReminderFee: 0,
  paymentInstruction: "Bitte überweisen Sie {betrag} bis {faellig_am} unter Angabe der Rechnungsnummer {rechnungsnummer}.",
  taxExemptionNotes: { "small-business": "Gemäß § 19 UStG gilt für diese Leistung die Steuerbefreiung für Kleinunternehmer." },
  footerText: "Vielen Dank für die gute Zusammenarbeit.",
};

export async function storeInvoiceProfile({ page, call, found, step }) {
  const { settings } = (await call("bootstrap", {})).body;
  const stored = await call("update_settings", { settings: { storageRoot: settings.storageRoot, invoiceProfile: PROFILE } });
  step("profile stored", stored.status);
  if (stored.status !== 200) found.failures.push(`update_settings: ${JSON.stringify(stored.body)}`);
  // With a profile the program greets with what is new; it is read to its end.
  await page.reload({ waitUntil: "load" });
  await page.getByRole("heading", { name: "Zu erledigen" }).waitFor();
  const greeting = page.getByRole("dialog");
  while (await greeting.waitFor({ timeout: 5000 }).then(() => true, () => false)) {
    await greeting.getByRole("button", { name: /^(Weiter|Schließen|Fertig|Los geht’s)$/ }).last().click();
    await page.waitForTimeout(300);
  }
}

export async function createCustomer({ page }) {
  await page.getByRole("button", { name: "Kunden & Leistungen" }).first().click();
  await page.getByRole("button", { name: "Neuer Geschäftspartner" }).click();
  const customer = page.getByRole("dialog", { name: "Geschäftspartner" });
  await customer.getByLabel("Name *").fill("Nordlicht Media GmbH");
  await customer.getByLabel("Straße & Hausnummer").fill("Domstraße 3");
  await customer.getByLabel("PLZ").fill("50668");
  await customer.getByLabel("Ort").fill("Köln");
  await customer.getByLabel("E-Mail").fill("buchhaltung@nordlicht.example");
  await customer.getByRole("button", { name: "Speichern" }).click();
  await customer.waitFor({ state: "detached" });
}

export function toasts(page) {
  const text = async (locator) => (await locator.innerText()).replace(/\s+/g, " ").trim();
  return async (words) => {
    const shown = page.locator(".toast", { hasText: words }).last();
    await shown.waitFor({ timeout: 30000 });
    return text(shown);
  };
}
