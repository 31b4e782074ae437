/*
 * Produces the German description that travels in the package as FORMATBESCHREIBUNG.txt and tells
 * the tax advisor which files there are, how they are built and by which rules. The text is one
 * raw string with two placeholders, filled on each call. It repeats by hand what other code does:
 * the paths and conditions of build_package_entries, the words Offen and Hinweis of the review
 * report, and whole euros cut toward zero in the summary report. Nothing here derives these
 * statements from that code, so a change there has to be carried into the text as well.
 */
#include "accounting/package_entries_format.hpp"

#include <string_view>

#include "i18n/translate.hpp"

namespace moraven::accounting {
namespace {

// Kept as text because it is inserted unchanged: the first line of the description becomes
// "Moraven Buchhaltungspaket, Format 15". The template has the placeholder instead of the number,
// so the number is edited here and not in the prose. Readers identify the layout of a package by
// this line, which makes the number meaningful only if it moves together with the layout the text
// describes.
constexpr std::string_view archive_format_version = "15";
// Inserted between quotation marks in section 6, where the text says under which category reminder
// charges and default interest are kept. The reader looks for this exact wording in the receipt
// and booking data, so it has to match the category name used there letter for letter, including
// the addition in parentheses. This constant is a separate copy: renaming the category elsewhere
// does not change it, and the description would then point to a category that the data does not
// contain.
constexpr std::string_view reminder_charges_category = "Mahnkosten und Verzugszinsen (nicht steuerbar)";

// The text as written; "{ARCHIVE_FORMAT_VERSION}" and "{REMINDER_CHARGES}"
// are filled in when the package is built.
constexpr std::string_view description_template =
    R"(Moraven Buchhaltungspaket, Format {ARCHIVE_FORMAT_VERSION}

Diese Datei beschreibt, was das Buchhaltungspaket enthält, wie die erzeugten
Dateien aufgebaut sind und nach welchen Regeln Moraven die Zahlen darin
gebildet hat. Sie richtet sich an die Steuerberaterin oder den Steuerberater,
die das Paket übernehmen, und an alle, die die Zahlen später nachprüfen
wollen. Das Paket ist eine Vorbereitung: Es ersetzt weder die Prüfung durch
eine fachkundige Person noch eine Steuererklärung.


1. Inhalt und Zeitraum

Ein Paket gilt für genau einen Zeitraum: einen Monat, ein Quartal, ein
Wirtschaftsjahr oder ein Rumpfwirtschaftsjahr. Der Zeitraum steht in den
Dateinamen als Schlüssel (JJJJ-MM für einen Monat, JJJJ-Qn für ein Quartal,
JJJJ für ein Wirtschaftsjahr, JJJJ-R für ein Rumpfwirtschaftsjahr). Ein
Wirtschaftsjahr, das nicht am 1. Januar beginnt, trägt das Jahr seines ersten
Tages.

Das Paket enthält neben den Originalbelegen und dem Manifest diese Dateien:

- datev/EXTF_Buchungsstapel_<zeitraum>.csv: der DATEV-Buchungsstapel des
  Zeitraums (nur, wenn DATEV in den Einstellungen genutzt wird).
- elster/anlage-euer-<jahr>-vorbereitung.json: die Vorbereitung der
  Anlage EÜR (nur im Paket eines Wirtschafts- oder Rumpfwirtschaftsjahres).
- anlagen/anlagenverzeichnis-<jahr>.csv: das Anlagenverzeichnis nach den
  Gruppen der Anlage AVEÜR (nur im Jahrespaket und nur, wenn es
  Anlagegüter gibt).
- elster/pruefbericht-<zeitraum>.csv: der Prüfbericht mit allen offenen
  Punkten ("Offen") und Hinweisen ("Hinweis") der Prüfung des Zeitraums;
  ohne Befund enthält er nur die Kopfzeile.
- ust/voranmeldung-<zeitraum>.json: je Voranmeldungszeitraum (Monat oder
  Quartal) die Vorbereitung der Umsatzsteuer-Voranmeldung.
- ust/zusammenfassende-meldung-<zeitraum>.csv: die Zusammenfassende Meldung
  eines Voranmeldungszeitraums, wenn er innergemeinschaftliche Lieferungen
  oder sonstige Leistungen an Unternehmer in anderen EU-Staaten enthält.
- ust/differenzbesteuerung-<zeitraum>.csv: die Aufzeichnungen zur
  Differenzbesteuerung, wenn es im Zeitraum Verkäufe oder offene Ankäufe
  nach § 25a UStG gibt.
- daten/belege.json: alle Belege des Zeitraums in der Datenform von Moraven.
- daten/buchungszeilen.json: alle Buchungszeilen des Zeitraums mit Konten,
  Steuerschlüssel, Beträgen und Daten.
- ereignisse/belege.jsonl und ereignisse/zahlungen.jsonl: die Änderungen an
  den Belegen und an ihren Zahlungen, ein JSON-Objekt je Zeile, in der
  Reihenfolge ihrer Aufzeichnung; eine leere Datei heißt, dass es keine
  solchen Ereignisse gibt.

Gemeinsame Regeln der Dateien: JSON-Dateien sind in UTF-8 geschrieben und mit
zwei Leerzeichen eingerückt. Schlüssel, deren Name auf "Eur" endet, enthalten
Euro als Dezimalzahl (119.0 heißt 119,00 Euro), Schlüssel auf "Cents" ganze
Cent. Ein fehlender Betrag steht als null. CSV-Dateien für Tabellenprogramme
beginnen mit einer Bytereihenfolgemarke, trennen Felder mit Semikolon und
setzen Felder nur bei Bedarf in Anführungszeichen. Von Hand eingegebene
Texte, die mit "=", "+", "-", "@", einem Tabulator oder einem Wagenrücklauf
beginnen, erhalten dort einen vorangestellten Apostroph, damit kein
Tabellenprogramm sie als Formel ausführt. Prüfsummen sind SHA-256 in
hexadezimaler Kleinschreibung.

Welche Belege zum Zeitraum gehören, richtet sich nach ihren Zahlungen, ihrem
Rechnungs- und Leistungsdatum und dem Datum, an dem die Umsatzsteuer
entsteht. Ein Beleg, der in mehreren Raten bezahlt wurde, gehört mit jeder
Zahlung in ihren Zeitraum.


2. Umsatzsteuer-Voranmeldung (ust/)

Jede Datei ust/voranmeldung-<zeitraum>.json folgt dem Vordruck USt 1 A 2026.
Für einen Zeitraum eines anderen Jahres weist der Hinweistext darauf hin, dass
die Kennzahlen beim Übertragen mit dem Vordruck jenes Jahres abzugleichen
sind. Die Datei enthält den Zeitraum mit erstem und letztem Tag, die
Kennzahlzeilen mit Bemessungsgrundlage und Steuer, die verbleibende
Vorauszahlung oder den Überschuss (Kz 83) und die Hinweise auf Belege, die
vor der Übernahme zu prüfen sind.

Zeitliche Zuordnung:

- Umsatzsteuer auf Einnahmen entsteht bei der Besteuerung nach vereinnahmten
  Entgelten mit der Zahlung, bei der Besteuerung nach vereinbarten Entgelten
  mit der Leistung. Welche Art gilt, hängt vom Datum ab, ab dem sie in den
  Einstellungen eingetragen ist; der Satz am Anfang des Hinweistextes nennt
  sie.
- Vorsteuer wird nach Rechnung und Leistung gezogen, auch wenn die Rechnung
  noch nicht bezahlt ist (§ 15 Abs. 1 S. 1 Nr. 1 UStG).
- Steuer nach § 13b UStG und innergemeinschaftliche Erwerbe zählen in dem
  Zeitraum, in dem die Steuer entsteht.
- Steuerfreie und nicht steuerbare Umsätze zählen im Zeitraum ihrer Leistung,
  innergemeinschaftliche Lieferungen nach dem Rechnungsdatum (§ 18b UStG),
  auch unbezahlt.

Rundung: Bemessungsgrundlagen werden in Mein ELSTER in vollen Euro
eingetragen und dabei abgerundet. Die Steuer auf Umsätze zu 19 % und 7 %
berechnet Mein ELSTER selbst; die in der Datei genannte Steuer dient dem
Abgleich. Alle übrigen Beträge stehen centgenau in der Datei.

Kleinunternehmer (§ 19 UStG): Für einen Zeitraum, in dem die
Kleinunternehmerregelung gilt, fehlt der Satz zur Besteuerungsart; an seiner
Stelle steht unter "note", welche Kennzahlen für Kleinunternehmer in Betracht
kommen oder ab wann die Regelbesteuerung gilt, weil die Umsatzgrenze
überschritten wurde.

Die Hinweise ("hints") nennen je Befund einen Code, einen deutschen Text, die
betroffenen Belege und, wo bekannt, Bemessungsgrundlage und Steuer. Offene
Rechnungen, deren Steuer noch nicht entstanden ist, erscheinen dort als
Hinweis und nicht in den Kennzahlen.


3. Zusammenfassende Meldung (ust/zusammenfassende-meldung-<zeitraum>.csv)

Die Datei folgt dem Importformat von Mein ELSTER: UTF-8 ohne
Bytereihenfolgemarke, Zeilenende LF, Felder durch Kommas getrennt. Die ersten
drei Zeilen sind "#v3.0", "#ve3.2.1" und die Spaltenüberschrift
"Umsatzsteuer-Identifikationsnummer (USt-IdNr.),Summe (Euro),Art der
Leistung". Danach folgt eine Zeile je Umsatzsteuer-Identifikationsnummer des
Empfängers und Art der Leistung ("L" für innergemeinschaftliche Lieferungen,
"S" für sonstige Leistungen). Die Summe steht in vollen Euro; Cent werden
abgeschnitten, bei negativen Summen (Gutschriften) zur Null hin. Nur
Identifikationsnummern anderer EU-Staaten werden gemeldet; deutsche oder
nicht europäische Nummern fehlen in der Datei, und bleibt keine übrig,
enthält sie nur die drei Kopfzeilen.

Dieselben Zeilen tragen im DATEV-Buchungsstapel das Feld 40
(EU-Land u. UStID); andere Buchungen lassen es leer.


4. Anlage-EÜR-Vorbereitung (elster/, nur im Jahrespaket)

Die Datei elster/anlage-euer-<jahr>-vorbereitung.json bereitet die Anlage EÜR
des Wirtschaftsjahres zur manuellen Übernahme vor. "form" nennt den Vordruck
des Jahres, in dem das Wirtschaftsjahr beginnt; die Kennzahlen folgen dem
Vordruck Anlage EÜR 2026, und für ein anderes Jahr weist der Hinweistext auf
den Abgleich hin. "taxYear" ist das Jahr des Wirtschaftsjahres und
"ruleVersion" der Stand der Regeln, nach denen Moraven die Zeilen gebildet
hat. Bei einem vom Kalenderjahr abweichenden Wirtschaftsjahr nennt
"fiscalYear" dessen ersten und letzten Tag; bei einem Kalenderjahr fehlt es.

"fields" enthält je Zeile des Vordrucks ihren Text mit Kennzahl, den Betrag
und die Quellen: je Buchung Beleg, Zahlung, Zahlungsdatum und Betrag, je
Abschreibung den Beleg und das Anschaffungsdatum, je Jahresangabe ihre Art und
ihr Datum. "totals" fasst Einnahmen, Ausgaben und Überschuss zusammen, "vat"
die vereinnahmte und die abziehbare Umsatzsteuer und ihren Saldo.

Zuordnung zum Jahr:

- Einnahmen und Ausgaben zählen im Jahr ihrer Zahlung (Zufluss- und
  Abflussprinzip).
- Zehn-Tage-Regel: Regelmäßig wiederkehrende Zahlungen, die bis zu zehn Tage
  vor oder nach dem Jahreswechsel fällig sind und gezahlt werden, gehören in
  das Jahr, zu dem sie wirtschaftlich gehören. Moraven wendet sie auf
  Umsatzsteuer-Vorauszahlungen und -Erstattungen an; bei anderen Ausgaben in
  diesem Zeitfenster weist der Prüfbericht darauf hin, dass die Zuordnung zu
  prüfen ist.
- Steuerzahlungen: Gezahlte und erstattete Umsatzsteuer und die
  Gewerbesteuer stehen auf ihren eigenen Zeilen, jeweils im Jahr ihrer
  Zahlung.
- Bewirtungskosten: 70 % sind abziehbar, 30 % stehen auf der Zeile der nicht
  abziehbaren Bewirtungskosten. Die Vorsteuer ist in voller Höhe abziehbar.
- Reisekosten: Fahrtkosten, Übernachtungen und Reisenebenkosten stehen auf
  ihren Zeilen; Verpflegungspauschalen und Kilometerpauschalen stammen aus
  den Jahresangaben.
- Kfz-Kosten: Die Kosten eines betrieblichen Fahrzeugs stehen auf ihren
  Zeilen; die private Nutzung und die Fahrten zwischen Wohnung und erster
  Tätigkeitsstätte werden aus den Jahresangaben berechnet und als Entnahme
  oder nicht abziehbarer Teil gezeigt.
- Abschreibungen stammen aus dem Anlagenverzeichnis des Jahres.

Entnahmen und Einlagen (Kz 122 und 123) enthält die Vorbereitung nicht: Moraven
kennt weder Überweisungen zwischen Geschäfts- und Privatkonto noch privat
bezahlte Betriebsausgaben.


5. DATEV-Buchungsstapel (datev/)

Die Datei datev/EXTF_Buchungsstapel_<zeitraum>.csv ist ein Buchungsstapel im
DATEV-Format EXTF 700, Kategorie 21, Formatversion 13. Sie ist in
Windows-1252 geschrieben, jede Zeile endet mit CR LF, Felder sind durch
Semikolon getrennt und Texte stehen in Anführungszeichen. Zeichen, die
Windows-1252 nicht kennt, werden durch "?" ersetzt.

Kopfzeile: Feld 13 enthält den Beginn des Wirtschaftsjahres, Feld 15 und 16
den ersten und letzten Tag des Zeitraums, jeweils als JJJJMMTT. Berater- und
Mandantennummer, Sachkontenlänge und Kontenrahmen stammen aus den
Einstellungen; ohne Sachkontenlänge entsteht kein Stapel.

Buchungszeilen: Jede Zeile hat alle 125 Felder des Formats, auch wenn die
meisten leer bleiben. Das Belegdatum (Feld 10, TTMM) ist der Tag, an dem die
Steuer entsteht, wenn er im Zeitraum liegt, sonst der Tag der Zahlung.
Belegfeld 1 ist die Belegnummer (höchstens 36 Zeichen), der
Buchungstext höchstens 60 Zeichen; längere Texte werden nach Zeichen, nicht
nach Bytes gekürzt. Konto, Gegenkonto und Steuerschlüssel richten sich nach
dem DATEV-Fall der Buchung, der sich aus Richtung, Steuerfall und Partner
ergibt; für Fälle auf einem Automatikkonto bleibt der Steuerschlüssel leer.
Feld 40 (EU-Land u. UStID) ist nur bei Buchungen gefüllt, die in die
Zusammenfassende Meldung eingehen.


6. Einzelne Fälle

- Innergemeinschaftliche Lieferungen und sonstige Leistungen an Unternehmer
  in anderen EU-Staaten sind steuerfrei bzw. nicht im Inland steuerbar; sie
  brauchen eine gültige Umsatzsteuer-Identifikationsnummer des Empfängers und
  gehen in die Zusammenfassende Meldung ein.
- Differenzbesteuerung (§ 25a UStG): Bei Gebrauchtwaren, die ohne
  Umsatzsteuer angekauft wurden, wird nur die Marge versteuert. Die Datei
  ust/differenzbesteuerung-<zeitraum>.csv nennt je Verkauf Ankauf, Preis und
  Marge und danach die Ankäufe, die noch nicht ganz verkauft sind. Ein
  Inzahlungnahme-Ankauf wird mit der Rechnung verrechnet, auf der er steht.
- Neue Fahrzeuge, die in einen anderen EU-Staat geliefert werden, sind auch an
  Privatpersonen steuerfrei und eigens zu melden; die Voranmeldung weist in
  ihren Hinweisen darauf hin.
- Anlagegüter werden über ihre Nutzungsdauer abgeschrieben;
  geringwertige Wirtschaftsgüter werden sofort abgeschrieben, die über
  250 Euro stehen im Anlagenverzeichnis. Der Verkauf eines Anlageguts zählt
  nicht zum Umsatz für die Kleinunternehmergrenze.
- Privatanteile eines Belegs (ein Prozentsatz oder das Frühstück einer
  Hotelrechnung) werden als Privatentnahme gebucht; ihre Vorsteuer wird nicht
  abgezogen.
- Mahnkosten und Verzugszinsen sind nicht steuerbar; Moraven führt sie als
  eigene Zeilen in der Kategorie "{REMINDER_CHARGES}".
- Geschenke an Geschäftspartner sind bis 50 Euro je Empfänger und Jahr
  abziehbar; darüber sind sie nicht abziehbar, und die Vorsteuer wird
  berichtigt.
- Jahresangaben (Homeoffice, Reisen, Kilometer, Fahrten zur ersten
  Tätigkeitsstätte) werden nach den Pauschalen des Jahres berechnet und als
  eigene Buchungen mit ihrem Datum geführt.
- Die private Nutzung eines Firmenwagens wird nach der Methode der
  Jahresangaben berechnet, monatlich mit Umsatzsteuer angesetzt und gegen
  Privatentnahmen gebucht.


7. Grenzen

Moraven übermittelt nichts an das Finanzamt: Voranmeldung, Zusammenfassende
Meldung und Anlage EÜR sind Vorbereitungen zur manuellen Übernahme. Der
Buchungsstapel ist nicht von DATEV zertifiziert; er hält sich an das
veröffentlichte Format, sollte vor dem Import aber geprüft werden. Das Paket
ist keine Steuerberatung und keine Steuerberechnung. Was Moraven nicht kennt
(Zahlungen außerhalb der erfassten Belege, Bestände, Entnahmen und Einlagen),
fehlt in allen Dateien.
)";

}  // namespace

// Takes no review, so every package gets the same text whatever its period or contents. Marks such
// as <zeitraum> and <jahr> are notation for the reader and stay in the file as they are; only the
// two names in braces are replaced. Since the text cannot know which optional files a package
// holds, it states the condition beside each of them, for example that the margin records appear
// only with sales or open purchases. Line breaks and blank lines of the raw string reach the file
// unchanged, and a closing parenthesis directly followed by a quotation mark would end the string
// early.
std::string format_description() {
  // The names are given without braces, while the template writes them with braces:
  // ARCHIVE_FORMAT_VERSION stands for {ARCHIVE_FORMAT_VERSION}. Names in this list and in the
  // template must agree, so a new placeholder needs an entry here and a renamed one a change in
  // both places. The constants are string views and are turned into strings explicitly, because a
  // view does not convert to a string by itself. The template is a constant and is not altered;
  // the filled text is returned as a new string that the caller owns and that
  // build_package_entries adds as the format-description entry.
  return i18n::fill_placeholders(description_template,
                                 {{"ARCHIVE_FORMAT_VERSION", std::string(archive_format_version)},
                                  {"REMINDER_CHARGES", std::string(reminder_charges_category)}});
}

}  // namespace moraven::accounting
