// The template of a procedure documentation that the user fills in and
// agrees with the tax advisor. It is German in every interface language,
// as it is written for the German tax authorities.

export function procedureTemplate(): string {
  return `VERFAHRENSDOKUMENTATION (VORLAGE)

Diese Vorlage ist ein Ausgangspunkt für die Beschreibung Ihrer Buchführung mit Moraven. Sie ist keine Rechts- oder Steuerberatung. Füllen Sie die Stellen in eckigen Klammern aus, streichen Sie, was für Sie nicht zutrifft, und stimmen Sie das Ergebnis mit Ihrer Steuerberatung ab.

Unternehmen: [Name und Anschrift]
Verantwortliche Person: [Name]
Gültig ab: [Datum]
Programmversion: Moraven [Version, siehe Hilfe]


1 ALLGEMEINES

[Kurze Beschreibung des Unternehmens, der Tätigkeit und der Gewinnermittlung (Einnahmen-Überschuss-Rechnung).] Die vorbereitende Buchführung wird mit Moraven erledigt; die Buchhaltungspakete gehen an [Name der Steuerberatung].

2 EINGESETZTE SYSTEME

Moraven läuft lokal auf [Gerät und Betriebssystem]. Die Daten liegen im Arbeitsordner [Pfad]. [Weitere Systeme, etwa Onlinebanking, Kassensystem oder Shop.]

3 BELEGEINGANG

Belege kommen als Datei, als Scan, als Foto oder aus dem Postfach [Adresse] herein. Das Original wird unverändert und Byte für Byte gespeichert. Belege aus dem Postfach werden erst nach Durchsicht übernommen. [Papierbelege werden aufbewahrt in …]

4 ERFASSUNG UND PRÜFUNG

Vorschläge der Texterkennung (Betrag, Datum, Aussteller, Nummer) werden vor dem Ablegen geprüft und bei Bedarf berichtigt. Jede Änderung und jede Löschung wird als Ereignis mit Zeitpunkt festgehalten; gelöschte Belege liegen zunächst im Papierkorb. [Wer prüft, in welchem Rhythmus?]

5 ZAHLUNGEN

Zahlungen werden als Ereignisse zum Beleg erfasst, von Hand oder aus Kontoauszügen. Vorschläge aus dem Kontoauszug wirken erst, wenn sie bestätigt werden. [Konten: …]

6 RECHNUNGSAUSGANG

Ausgangsrechnungen werden in Moraven geschrieben und fortlaufend nummeriert. Eine gestellte Rechnung wird nicht mehr geändert, sondern storniert oder berichtigt. [Nummernkreis, Versandweg]

7 AUFBEWAHRUNG

Belege, Rechnungen und Buchungsdaten werden nach § 147 AO aufbewahrt, in der Regel acht bis zehn Jahre. [Ort der Aufbewahrung, Zuständigkeit]

8 DATENSICHERUNG

Sicherungen werden [wie oft, wohin] erstellt. Vor einer Umstellung des Datenformats legt Moraven eine Kopie der Datenbank in „Sicherungen/Migrationen“ ab. [Wie wird die Wiederherstellung geprüft?]

9 ZUGRIFF UND SICHERHEIT

Zugriff auf das Gerät und den Arbeitsordner haben [Personen]. [Bildschirmsperre, Verschlüsselung, Passwörter]

10 WEITERGABE

Das Buchhaltungspaket eines Zeitraums wird exportiert und im Exportverlauf mit Zeitpunkt, Umfang und Prüfsumme festgehalten. Es geht [per Mail, Datenträger, Portal] an [Empfänger].

11 ÄNDERUNGEN DIESER DOKUMENTATION

Datum | Änderung | Name
[     ] | [       ] | [    ]
`;
}
