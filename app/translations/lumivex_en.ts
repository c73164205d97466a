<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="de">
<context>
    <name>lumivex::ControlWindow</name>
    <message>
        <source>Datei</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Bild exportieren …</source>
        <translation>Export Picture …</translation>
    </message>
    <message>
        <source>Beenden</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Bearbeiten</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Rückgängig</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>Wiederholen</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>Bildgröße …</source>
        <translation>Picture Size …</translation>
    </message>
    <message>
        <source>&amp;Datei</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>&amp;Bearbeiten</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>Bilddaten laden</source>
        <translation>Load Settings</translation>
    </message>
    <message>
        <source>Bilddaten &amp;laden</source>
        <translation>&amp;Load Settings</translation>
    </message>
    <message>
        <source>Bilddaten speichern</source>
        <translation>Save Settings</translation>
    </message>
    <message>
        <source>Bilddaten &amp;speichern</source>
        <translation>&amp;Save Settings</translation>
    </message>
    <message>
        <source>Bild speichern</source>
        <translation>Save Picture</translation>
    </message>
    <message>
        <source>B&amp;ild speichern</source>
        <translation>Save &amp;Picture</translation>
    </message>
    <message>
        <source>Bild &amp;exportieren …</source>
        <translation>&amp;Export Picture …</translation>
    </message>
    <message>
        <source>&amp;Beenden</source>
        <translation>&amp;Quit</translation>
    </message>
    <message>
        <source>&amp;Rückgängig</source>
        <translation>&amp;Undo</translation>
    </message>
    <message>
        <source>&amp;Wiederholen</source>
        <translation>&amp;Redo</translation>
    </message>
    <message>
        <source>Bild&amp;größe …</source>
        <translation>Picture &amp;Size …</translation>
    </message>
    <message>
        <source>Hintergrund</source>
        <translation>Background</translation>
    </message>
    <message>
        <source>Spiegelung</source>
        <translation>Reflection</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Effekte</source>
        <translation>Effects</translation>
    </message>
    <message>
        <source>links</source>
        <translation>left</translation>
    </message>
    <message>
        <source>zentriert</source>
        <translation>centred</translation>
    </message>
    <message>
        <source>rechts</source>
        <translation>right</translation>
    </message>
    <message>
        <source> Hintergrund (oben) </source>
        <translation> Background (top) </translation>
    </message>
    <message>
        <source>Farbe ändern</source>
        <translation>Pick colour</translation>
    </message>
    <message>
        <source> Hintergrund (unten) </source>
        <translation> Background (bottom) </translation>
    </message>
    <message>
        <source> Hintergrundbild </source>
        <translation> Background picture </translation>
    </message>
    <message>
        <source>Durchsuchen</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source> Text </source>
        <translation> Text </translation>
    </message>
    <message>
        <source>Höhe des Textes über dem Boden</source>
        <translation>Height of the text above the floor</translation>
    </message>
    <message>
        <source>Fontstyle ändern</source>
        <translation>Change font</translation>
    </message>
    <message>
        <source> Textfarbe </source>
        <translation> Text colour </translation>
    </message>
    <message>
        <source>Helligkeit nach oben bzw unten</source>
        <translation>Brightness upwards and downwards</translation>
    </message>
    <message>
        <source> Typografie </source>
        <translation> Typography </translation>
    </message>
    <message>
        <source>Ausrichtung</source>
        <translation>Alignment</translation>
    </message>
    <message>
        <source>Zeilenabstand</source>
        <translation>Line spacing</translation>
    </message>
    <message>
        <source>Abstand der Zeilen, in Texthöhen</source>
        <translation>Distance between lines, in text heights</translation>
    </message>
    <message>
        <source>Zeichenabstand</source>
        <translation>Letter spacing</translation>
    </message>
    <message>
        <source>Abstand nach jedem Zeichen, in Tausendstel der Schriftgröße</source>
        <translation>Space after every character, in thousandths of the font size</translation>
    </message>
    <message>
        <source>Unterschneidung und Ligaturen</source>
        <translation>Kerning and ligatures</translation>
    </message>
    <message>
        <source> Spiegelung </source>
        <translation> Reflection </translation>
    </message>
    <message>
        <source>Spiegelungstiefe</source>
        <translation>Reflection depth</translation>
    </message>
    <message>
        <source> Kontur </source>
        <translation> Outline </translation>
    </message>
    <message>
        <source>Breite</source>
        <translation>Width</translation>
    </message>
    <message>
        <source> Schlagschatten </source>
        <translation> Drop shadow </translation>
    </message>
    <message>
        <source>Deckkraft</source>
        <translation>Opacity</translation>
    </message>
    <message>
        <source> Schattenwurf </source>
        <translation> Shadow cast </translation>
    </message>
    <message>
        <source>Versatz X</source>
        <translation>Offset X</translation>
    </message>
    <message>
        <source>Versatz Y</source>
        <translation>Offset Y</translation>
    </message>
    <message>
        <source>Weichheit</source>
        <translation>Softness</translation>
    </message>
    <message>
        <source> Spiegelung weich </source>
        <translation> Soft reflection </translation>
    </message>
    <message>
        <source>Radius</source>
        <translation>Radius</translation>
    </message>
    <message>
        <source>Sechs Ziffern: Blau, Grün, Rot – 0000FF ist Rot.
Mit # wie im Web: Rot, Grün, Blau – #FF0000 oder #F00 ist Rot.</source>
        <translation>Six digits: blue, green, red – 0000FF is red.
With # as on the web: red, green, blue – #FF0000 or #F00 is red.</translation>
    </message>
    <message>
        <source>Zuletzt geöffnet</source>
        <translation>Recent Files</translation>
    </message>
    <message>
        <source>&amp;Zuletzt geöffnet</source>
        <translation>&amp;Recent Files</translation>
    </message>
    <message>
        <source>Vorlagen</source>
        <translation>Looks</translation>
    </message>
    <message>
        <source>Vorlage wählen …</source>
        <translation>Choose Look …</translation>
    </message>
    <message>
        <source>Als Vorlage speichern …</source>
        <translation>Save as Look …</translation>
    </message>
    <message>
        <source>&amp;Vorlagen</source>
        <translation>&amp;Looks</translation>
    </message>
    <message>
        <source>Vorlage &amp;wählen …</source>
        <translation>&amp;Choose Look …</translation>
    </message>
    <message>
        <source>Als Vorlage &amp;speichern …</source>
        <translation>&amp;Save as Look …</translation>
    </message>
</context>
<context>
    <name>lumivex::Dialogs</name>
    <message>
        <source>Bilder (%1)</source>
        <translation>Pictures (%1)</translation>
    </message>
    <message>
        <source>Hintergrundbild wählen</source>
        <translation>Choose Background Picture</translation>
    </message>
    <message>
        <source>Als Vorlage speichern</source>
        <translation>Save as Look</translation>
    </message>
    <message>
        <source>Name der neuen Vorlage:</source>
        <translation>Name of the new look:</translation>
    </message>
    <message>
        <source>Speichern</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Eine eigene Vorlage „%1“ gibt es schon. Ersetzen?</source>
        <translation>You already have a look named “%1”. Replace it?</translation>
    </message>
    <message>
        <source>Ersetzen</source>
        <translation>Replace</translation>
    </message>
</context>
<context>
    <name>lumivex::EditFields</name>
    <message>
        <source>„%1“</source>
        <translation>“%1”</translation>
    </message>
    <message>
        <source>%1 kann in Bilddaten nicht gespeichert werden</source>
        <translation>%1 cannot be stored in settings</translation>
    </message>
    <message>
        <source>%1 können in Bilddaten nicht gespeichert werden</source>
        <translation>%1 cannot be stored in settings</translation>
    </message>
</context>
<context>
    <name>lumivex::ExportController</name>
    <message>
        <source>Ein BMP-Bild hat keinen transparenten Hintergrund. Bitte als PNG-Bild exportieren oder „Transparenter Hintergrund“ abschalten.</source>
        <translation>A BMP picture has no transparent background. Please export a PNG picture or switch off “Transparent background”.</translation>
    </message>
    <message>
        <source>Das Bild wird exportiert …</source>
        <translation>Exporting the picture …</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>lumivex::ExportDialog</name>
    <message>
        <source>%1 × %2 Pixel</source>
        <translation>%1 × %2 pixels</translation>
    </message>
    <message>
        <source>Faktor</source>
        <translation>Factor</translation>
    </message>
    <message>
        <source> Kantenglättung </source>
        <translation> Smoothing </translation>
    </message>
    <message>
        <source>Gilt für PNG- und BMP-Bilder; SVG und PDF sind Vektorgrafiken</source>
        <translation>Applies to PNG and BMP pictures; SVG and PDF are vector graphics</translation>
    </message>
    <message>
        <source>Transparenter Hintergrund</source>
        <translation>Transparent background</translation>
    </message>
    <message>
        <source>Für PNG, SVG und PDF, nicht für BMP-Bilder</source>
        <translation>For PNG, SVG and PDF, not for BMP pictures</translation>
    </message>
    <message>
        <source>Exportieren …</source>
        <translation>Export …</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Bild exportieren</source>
        <translation>Export Picture</translation>
    </message>
    <message>
        <source>Unbenennt</source>
        <translation>Untitled</translation>
    </message>
    <message>
        <source>PNG-Bild (*.png)</source>
        <translation>PNG picture (*.png)</translation>
    </message>
    <message>
        <source>BMP-Bild (*.bmp)</source>
        <translation>BMP picture (*.bmp)</translation>
    </message>
    <message>
        <source>SVG-Grafik (*.svg)</source>
        <translation>SVG graphic (*.svg)</translation>
    </message>
    <message>
        <source>PDF-Dokument (*.pdf)</source>
        <translation>PDF document (*.pdf)</translation>
    </message>
    <message>
        <source>Zu groß: höchstens %1 Pixel je Seite</source>
        <translation>Too large: at most %1 pixels per side</translation>
    </message>
    <message>
        <source> Größe </source>
        <translation> Size </translation>
    </message>
</context>
<context>
    <name>lumivex::LookGallery</name>
    <message>
        <source>Vorlagen</source>
        <translation>Looks</translation>
    </message>
    <message>
        <source>Jede Vorlage als kleines Bild des eigenen Textes; Anwenden übernimmt ihre Farben und Effekte.</source>
        <translation>Every look as a small picture of your own text; Apply takes its colours and effects.</translation>
    </message>
    <message>
        <source>&amp;Anwenden</source>
        <translation>&amp;Apply</translation>
    </message>
    <message>
        <source>&amp;Umbenennen …</source>
        <translation>&amp;Rename …</translation>
    </message>
    <message>
        <source>&amp;Löschen</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>Schließen</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Eigene Vorlage</source>
        <translation>Your own look</translation>
    </message>
    <message>
        <source>Vorlage umbenennen</source>
        <translation>Rename Look</translation>
    </message>
    <message>
        <source>Neuer Name der Vorlage:</source>
        <translation>New name of the look:</translation>
    </message>
    <message>
        <source>Umbenennen</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Vorlage löschen</source>
        <translation>Delete Look</translation>
    </message>
    <message>
        <source>Die Vorlage „%1“ löschen?</source>
        <translation>Delete the look “%1”?</translation>
    </message>
    <message>
        <source>Löschen</source>
        <translation>Delete</translation>
    </message>
</context>
<context>
    <name>lumivex::LumivexApp</name>
    <message>
        <source>Die Datei „%1“ gibt es nicht mehr. Sie wurde aus der Liste „%2“ entfernt.</source>
        <translation>The file “%1” no longer exists. It was removed from the list “%2”.</translation>
    </message>
    <message>
        <source>Die Datei „%1“ konnte nicht geladen werden.</source>
        <translation>The file “%1” could not be loaded.</translation>
    </message>
    <message>
        <source>Das Bild konnte nicht berechnet werden.</source>
        <translation>The picture could not be computed.</translation>
    </message>
    <message>
        <source>Das Bild „%1“ kann nicht als Hintergrundbild gewählt werden: %2. Bitte das Bild in einen Ordner mit einem anderen Namen legen oder umbenennen.</source>
        <translation>The picture “%1” cannot be chosen as the background picture: %2. Please move the picture to a folder with another name, or rename it.</translation>
    </message>
</context>
<context>
    <name>lumivex::NameOnlyIconProvider</name>
    <message>
        <source>Laufwerk</source>
        <translation>Drive</translation>
    </message>
    <message>
        <source>Ordner</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>Gerät oder Pipe</source>
        <translation>Device or pipe</translation>
    </message>
    <message>
        <source>Datei</source>
        <translation>File</translation>
    </message>
    <message>
        <source>%1-Datei</source>
        <translation>%1 file</translation>
    </message>
</context>
<context>
    <name>lumivex::PictureSizeDialog</name>
    <message>
        <source>Bildgröße</source>
        <translation>Picture Size</translation>
    </message>
    <message>
        <source> Größe in Pixeln </source>
        <translation> Size in pixels </translation>
    </message>
    <message>
        <source>&amp;Breite</source>
        <translation>&amp;Width</translation>
    </message>
    <message>
        <source>&amp;Höhe</source>
        <translation>&amp;Height</translation>
    </message>
    <message>
        <source> Übliche Größen </source>
        <translation> Common sizes </translation>
    </message>
    <message>
        <source>Übernehmen</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Vorschaubild eines Links in sozialen Netzen</source>
        <translation>Preview picture of a link in social networks</translation>
    </message>
    <message>
        <source>Full HD, ein ganzer Bildschirm</source>
        <translation>Full HD, a whole screen</translation>
    </message>
    <message>
        <source>Die Größe, mit der Lumivex beginnt</source>
        <translation>The size Lumivex starts with</translation>
    </message>
    <message>
        <source>Das Vorschaufenster wird höchstens so groß wie der Bildschirm (%1 × %2); größere Bilder über „Bild exportieren …“.</source>
        <translation>The preview window is at most as large as the screen (%1 × %2); larger pictures through “Export Picture …”.</translation>
    </message>
</context>
<context>
    <name>lumivex::PreviewPresenter</name>
    <message>
        <source>Das Bild konnte nicht berechnet werden.</source>
        <translation>The picture could not be computed.</translation>
    </message>
</context>
<context>
    <name>lumivex::Startup</name>
    <message>
        <source>Ohne Bildschirm erzeugt lumivex-render die Bilder (siehe lumivex-render --help).
</source>
        <translation>Without a screen, lumivex-render makes the pictures (see lumivex-render --help).
</translation>
    </message>
    <message>
        <source>(leer)</source>
        <translation>(empty)</translation>
    </message>
    <message>
        <source>Lumivex konnte die grafische Oberfläche nicht öffnen (DISPLAY=%1, WAYLAND_DISPLAY=%2).
</source>
        <translation>Lumivex could not open the graphical interface (DISPLAY=%1, WAYLAND_DISPLAY=%2).
</translation>
    </message>
    <message>
        <source>Lumivex braucht eine grafische Oberfläche, es wurde keine gefunden (DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt).
</source>
        <translation>Lumivex needs a graphical interface and found none (DISPLAY and WAYLAND_DISPLAY are not set).
</translation>
    </message>
</context>
<context>
    <name>lumivex::UnsavedChanges</name>
    <message>
        <source>Die Änderungen speichern?</source>
        <translation>Save the changes?</translation>
    </message>
    <message>
        <source>Die Änderungen an „%1“ speichern?</source>
        <translation>Save the changes to “%1”?</translation>
    </message>
    <message>
        <source>Ohne Speichern gehen sie verloren.</source>
        <translation>Without saving they are lost.</translation>
    </message>
    <message>
        <source>Speichern</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Verwerfen</source>
        <translation>Discard</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
</context>
</TS>
