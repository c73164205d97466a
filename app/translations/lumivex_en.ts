<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="de">
<context>
    <name>lumivex::ControlSpeech</name>
    <message>
        <source>%1 (Blau, Grün, Rot: %2)</source>
        <translation>%1 (blue, green, red: %2)</translation>
    </message>
    <message>
        <source>Ohne Text, Schrift %1 %2 pt</source>
        <translation>No text, font %1 %2 pt</translation>
    </message>
    <message>
        <source>„%1“ in %2 %3 pt</source>
        <translation>“%1” in %2 %3 pt</translation>
    </message>
    <message>
        <source>fett</source>
        <translation>bold</translation>
    </message>
    <message>
        <source>kursiv</source>
        <translation>italic</translation>
    </message>
    <message>
        <source>unterstrichen</source>
        <translation>underlined</translation>
    </message>
    <message>
        <source>durchgestrichen</source>
        <translation>struck out</translation>
    </message>
    <message>
        <source>Textfarbe %1</source>
        <translation>text colour %1</translation>
    </message>
    <message>
        <source>Hintergrund von %1 oben nach %2 unten</source>
        <translation>background from %1 at the top to %2 at the bottom</translation>
    </message>
    <message>
        <source>Hintergrundbild %1</source>
        <translation>background picture %1</translation>
    </message>
    <message>
        <source>Kontur %1 px %2</source>
        <translation>outline %1 px %2</translation>
    </message>
    <message>
        <source>Schlagschatten %1, Deckkraft %2 %</source>
        <translation>drop shadow %1, opacity %2 %</translation>
    </message>
    <message>
        <source>weiche Spiegelung</source>
        <translation>soft reflection</translation>
    </message>
    <message>
        <source>%1; %2 × %3 Pixel</source>
        <translation>%1; %2 × %3 pixels</translation>
    </message>
    <message>
        <source>%1. %2</source>
        <translation>%1. %2</translation>
    </message>
    <message>
        <source>Vorschau</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>Seiten</source>
        <translation>Pages</translation>
    </message>
    <message>
        <source>Wählt die Seite: Hintergrund, Spiegelung, Text oder Effekte. Strg+Tab geht von jedem Feld zur nächsten Seite.</source>
        <translation>Chooses the page: Background, Reflection, Text or Effects. Ctrl+Tab goes from any field to the next page.</translation>
    </message>
    <message>
        <source>Farbwert Hintergrund (oben)</source>
        <translation>Colour value Background (top)</translation>
    </message>
    <message>
        <source>Farbe am oberen Rand des Hintergrunds: sechs Ziffern Blau, Grün, Rot, mit # davor wie im Web Rot, Grün, Blau.</source>
        <translation>Colour at the top edge of the background: six digits blue, green, red; with # in front, as on the web, red, green, blue.</translation>
    </message>
    <message>
        <source>Farbfeld Hintergrund (oben)</source>
        <translation>Swatch Background (top)</translation>
    </message>
    <message>
        <source>Zeigt die Farbe am oberen Rand des Hintergrunds.</source>
        <translation>Shows the colour at the top edge of the background.</translation>
    </message>
    <message>
        <source>Farbe ändern: Hintergrund (oben)</source>
        <translation>Pick colour: Background (top)</translation>
    </message>
    <message>
        <source>Öffnet die Farbauswahl für die Farbe am oberen Rand des Hintergrunds.</source>
        <translation>Opens the colour chooser for the colour at the top edge of the background.</translation>
    </message>
    <message>
        <source>Farbwert Hintergrund (unten)</source>
        <translation>Colour value Background (bottom)</translation>
    </message>
    <message>
        <source>Farbe am unteren Rand des Hintergrunds: sechs Ziffern Blau, Grün, Rot, mit # davor wie im Web Rot, Grün, Blau.</source>
        <translation>Colour at the bottom edge of the background: six digits blue, green, red; with # in front, as on the web, red, green, blue.</translation>
    </message>
    <message>
        <source>Farbfeld Hintergrund (unten)</source>
        <translation>Swatch Background (bottom)</translation>
    </message>
    <message>
        <source>Zeigt die Farbe am unteren Rand des Hintergrunds.</source>
        <translation>Shows the colour at the bottom edge of the background.</translation>
    </message>
    <message>
        <source>Farbe ändern: Hintergrund (unten)</source>
        <translation>Pick colour: Background (bottom)</translation>
    </message>
    <message>
        <source>Öffnet die Farbauswahl für die Farbe am unteren Rand des Hintergrunds.</source>
        <translation>Opens the colour chooser for the colour at the bottom edge of the background.</translation>
    </message>
    <message>
        <source>Pfad des Hintergrundbilds</source>
        <translation>Background picture path</translation>
    </message>
    <message>
        <source>Das Bild hinter dem Text, als Pfad; leer: der Farbverlauf.</source>
        <translation>The picture behind the text, as a path; empty: the colour gradient.</translation>
    </message>
    <message>
        <source>Durchsuchen</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>Öffnet die Auswahl eines Bildes für den Hintergrund.</source>
        <translation>Opens the chooser of a picture for the background.</translation>
    </message>
    <message>
        <source>Durchsu&amp;chen</source>
        <translation>&amp;Browse</translation>
    </message>
    <message>
        <source>Text des Bildes</source>
        <translation>Text of the picture</translation>
    </message>
    <message>
        <source>Was das Bild schreibt. Eingabe beginnt eine neue Zeile, Tab geht zum nächsten Feld.</source>
        <translation>What the picture says. Enter starts a new line, Tab goes to the next field.</translation>
    </message>
    <message>
        <source>Fontstyle ändern</source>
        <translation>Change font</translation>
    </message>
    <message>
        <source>Öffnet die Schriftauswahl für Schriftart, Größe und Stil des Textes.</source>
        <translation>Opens the font chooser for the typeface, size and style of the text.</translation>
    </message>
    <message>
        <source>&amp;Fontstyle ändern</source>
        <translation>&amp;Change font</translation>
    </message>
    <message>
        <source>Höhe des Textes über dem Boden</source>
        <translation>Height of the text above the floor</translation>
    </message>
    <message>
        <source>Wie hoch der Text über dem Boden steht: 0 bis 400, 200 sind eine Texthöhe.</source>
        <translation>How high the text stands above the floor: 0 to 400, 200 is one text height.</translation>
    </message>
    <message>
        <source>&amp;Höhe des Textes über dem Boden</source>
        <translation>&amp;Height of the text above the floor</translation>
    </message>
    <message>
        <source>Farbwert Textfarbe</source>
        <translation>Colour value Text colour</translation>
    </message>
    <message>
        <source>Farbe des Textes: sechs Ziffern Blau, Grün, Rot, mit # davor wie im Web Rot, Grün, Blau.</source>
        <translation>Colour of the text: six digits blue, green, red; with # in front, as on the web, red, green, blue.</translation>
    </message>
    <message>
        <source>Farbfeld Textfarbe</source>
        <translation>Swatch Text colour</translation>
    </message>
    <message>
        <source>Zeigt die Farbe des Textes.</source>
        <translation>Shows the colour of the text.</translation>
    </message>
    <message>
        <source>Farbe ändern: Textfarbe</source>
        <translation>Pick colour: Text colour</translation>
    </message>
    <message>
        <source>Öffnet die Farbauswahl für die Farbe des Textes.</source>
        <translation>Opens the colour chooser for the colour of the text.</translation>
    </message>
    <message>
        <source>Helligkeit nach oben</source>
        <translation>Brightness upwards</translation>
    </message>
    <message>
        <source>Wie stark die oberen Glasbänder des Textes aufgehellt werden: 0 bis 100 Prozent.</source>
        <translation>How strongly the upper glass bands of the text are lightened: 0 to 100 percent.</translation>
    </message>
    <message>
        <source>Helligkeit nach unten</source>
        <translation>Brightness downwards</translation>
    </message>
    <message>
        <source>Wie stark die unteren Glasbänder des Textes abgedunkelt werden: 0 bis 100 Prozent.</source>
        <translation>How strongly the lower glass bands of the text are darkened: 0 to 100 percent.</translation>
    </message>
    <message>
        <source>Ausrichtung</source>
        <translation>Alignment</translation>
    </message>
    <message>
        <source>Wie die Zeilen des Textes zueinander stehen: links, zentriert oder rechts.</source>
        <translation>How the lines of the text stand to each other: left, centred or right.</translation>
    </message>
    <message>
        <source>&amp;Ausrichtung</source>
        <translation>&amp;Alignment</translation>
    </message>
    <message>
        <source>Zeilenabstand</source>
        <translation>Line spacing</translation>
    </message>
    <message>
        <source>Abstand der Zeilen von Oberkante zu Oberkante, in Texthöhen: 0,5 bis 3,0.</source>
        <translation>Distance of the lines from top to top, in text heights: 0.5 to 3.0.</translation>
    </message>
    <message>
        <source>&amp;Zeilenabstand</source>
        <translation>Li&amp;ne spacing</translation>
    </message>
    <message>
        <source>Zeichenabstand</source>
        <translation>Letter spacing</translation>
    </message>
    <message>
        <source>Abstand nach jedem Zeichen, in Tausendstel der Schriftgröße: -100 bis 500. Jeder Wert außer 0 schaltet die Ligaturen ab.</source>
        <translation>Space after every character, in thousandths of the font size: -100 to 500. Any value but 0 turns the ligatures off.</translation>
    </message>
    <message>
        <source>Zei&amp;chenabstand</source>
        <translation>Le&amp;tter spacing</translation>
    </message>
    <message>
        <source>Unterschneidung und Ligaturen</source>
        <translation>Kerning and ligatures</translation>
    </message>
    <message>
        <source>Ob der Text die Unterschneidung und die Ligaturen der Schrift verwendet.</source>
        <translation>Whether the text uses the font&apos;s kerning and ligatures.</translation>
    </message>
    <message>
        <source>&amp;Unterschneidung und Ligaturen</source>
        <translation>&amp;Kerning and ligatures</translation>
    </message>
    <message>
        <source>Spiegelungstiefe</source>
        <translation>Reflection depth</translation>
    </message>
    <message>
        <source>Wie schnell die Spiegelung unter dem Text verblasst: 0 bis 150. Je größer der Wert, desto kürzer die Spiegelung.</source>
        <translation>How fast the reflection below the text fades: 0 to 150. The larger the value, the shorter the reflection.</translation>
    </message>
    <message>
        <source>Spiegelungs&amp;tiefe</source>
        <translation>Reflection &amp;depth</translation>
    </message>
    <message>
        <source>Farbwert Kontur</source>
        <translation>Colour value Outline</translation>
    </message>
    <message>
        <source>Farbe der Kontur um jedes Zeichen: sechs Ziffern Blau, Grün, Rot, mit # davor wie im Web Rot, Grün, Blau.</source>
        <translation>Colour of the outline round every character: six digits blue, green, red; with # in front, as on the web, red, green, blue.</translation>
    </message>
    <message>
        <source>Farbfeld Kontur</source>
        <translation>Swatch Outline</translation>
    </message>
    <message>
        <source>Zeigt die Farbe der Kontur.</source>
        <translation>Shows the colour of the outline.</translation>
    </message>
    <message>
        <source>Farbe ändern: Kontur</source>
        <translation>Pick colour: Outline</translation>
    </message>
    <message>
        <source>Öffnet die Farbauswahl für die Farbe der Kontur.</source>
        <translation>Opens the colour chooser for the colour of the outline.</translation>
    </message>
    <message>
        <source>Breite der Kontur</source>
        <translation>Width of the outline</translation>
    </message>
    <message>
        <source>Breite der Kontur um jedes Zeichen: 0 bis 20 Pixel, 0 ist keine Kontur.</source>
        <translation>Width of the outline round every character: 0 to 20 pixels, 0 is no outline.</translation>
    </message>
    <message>
        <source>B&amp;reite</source>
        <translation>&amp;Width</translation>
    </message>
    <message>
        <source>Farbwert Schlagschatten</source>
        <translation>Colour value Drop shadow</translation>
    </message>
    <message>
        <source>Farbe des Schlagschattens: sechs Ziffern Blau, Grün, Rot, mit # davor wie im Web Rot, Grün, Blau.</source>
        <translation>Colour of the drop shadow: six digits blue, green, red; with # in front, as on the web, red, green, blue.</translation>
    </message>
    <message>
        <source>Farbfeld Schlagschatten</source>
        <translation>Swatch Drop shadow</translation>
    </message>
    <message>
        <source>Zeigt die Farbe des Schlagschattens.</source>
        <translation>Shows the colour of the drop shadow.</translation>
    </message>
    <message>
        <source>Farbe ändern: Schlagschatten</source>
        <translation>Pick colour: Drop shadow</translation>
    </message>
    <message>
        <source>Öffnet die Farbauswahl für die Farbe des Schlagschattens.</source>
        <translation>Opens the colour chooser for the colour of the drop shadow.</translation>
    </message>
    <message>
        <source>Deckkraft des Schlagschattens</source>
        <translation>Opacity of the drop shadow</translation>
    </message>
    <message>
        <source>Wie deckend der Schatten liegt: 0 bis 100 Prozent, 0 ist kein Schatten.</source>
        <translation>How opaque the shadow lies: 0 to 100 percent, 0 is no shadow.</translation>
    </message>
    <message>
        <source>D&amp;eckkraft</source>
        <translation>&amp;Opacity</translation>
    </message>
    <message>
        <source>Versatz X des Schattens</source>
        <translation>Offset X of the shadow</translation>
    </message>
    <message>
        <source>Wie weit der Schatten nach rechts fällt: -50 bis 50 Pixel, unter 0 nach links.</source>
        <translation>How far the shadow falls to the right: -50 to 50 pixels, below 0 to the left.</translation>
    </message>
    <message>
        <source>Versatz &amp;X</source>
        <translation>Offset &amp;X</translation>
    </message>
    <message>
        <source>Versatz Y des Schattens</source>
        <translation>Offset Y of the shadow</translation>
    </message>
    <message>
        <source>Wie weit der Schatten nach unten fällt: -50 bis 50 Pixel, unter 0 nach oben.</source>
        <translation>How far the shadow falls downwards: -50 to 50 pixels, below 0 upwards.</translation>
    </message>
    <message>
        <source>Versatz &amp;Y</source>
        <translation>Offset &amp;Y</translation>
    </message>
    <message>
        <source>Weichheit des Schattens</source>
        <translation>Softness of the shadow</translation>
    </message>
    <message>
        <source>Wie weich der Rand des Schattens verläuft: 0 bis 30 Pixel, 0 ist ein scharfer Rand.</source>
        <translation>How softly the edge of the shadow runs out: 0 to 30 pixels, 0 is a sharp edge.</translation>
    </message>
    <message>
        <source>&amp;Weichheit</source>
        <translation>&amp;Softness</translation>
    </message>
    <message>
        <source>Radius der weichen Spiegelung</source>
        <translation>Radius of the soft reflection</translation>
    </message>
    <message>
        <source>Wie stark die Spiegelung zu ihrem Ende hin verschwimmt: 0 bis 30 Pixel, 0 ist eine scharfe Spiegelung.</source>
        <translation>How strongly the reflection blurs towards its end: 0 to 30 pixels, 0 is a sharp reflection.</translation>
    </message>
    <message>
        <source>R&amp;adius</source>
        <translation>R&amp;adius</translation>
    </message>
    <message>
        <source>Warum das Hintergrundbild nicht gezeigt wird.</source>
        <translation>Why the background picture is not shown.</translation>
    </message>
</context>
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
    <name>lumivex::Recovery</name>
    <message>
        <source>Die Sicherungskopie für den Fall eines Absturzes konnte nicht geschrieben werden: %1</source>
        <translation>The recovery copy kept in case of a crash could not be written: %1</translation>
    </message>
    <message>
        <source>%1 (nicht beiseitegelegt: %2)</source>
        <translation>%1 (not set aside: %2)</translation>
    </message>
    <message>
        <source>Beschädigte oder fremde Sicherungskopien werden nicht angeboten. Beiseitegelegt:
%1</source>
        <translation>Damaged or foreign recovery copies are not offered. Set aside:
%1</translation>
    </message>
    <message>
        <source>Es gibt eine Sicherungskopie ungespeicherter Änderungen vom %1.</source>
        <translation>There is a recovery copy of unsaved changes from %1.</translation>
    </message>
    <message>
        <source>Es gibt eine Sicherungskopie ungespeicherter Änderungen an „%1“ vom %2.</source>
        <translation>There is a recovery copy of unsaved changes to “%1” from %2.</translation>
    </message>
    <message>
        <source>Lumivex wurde nicht ordnungsgemäß beendet. „Wiederherstellen“ zeigt den gesicherten Stand, „Verwerfen“ löscht die Kopie.</source>
        <translation>Lumivex did not end properly. “Restore” shows the state kept in the copy, “Discard” deletes the copy.</translation>
    </message>
    <message>
        <source>Wiederherstellen</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>Verwerfen</source>
        <translation>Discard</translation>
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
