#!/usr/bin/env bash
# Installs the build folder into a temporary prefix and checks every file a desktop
# needs: the programs, the desktop entry, the AppStream metainfo, the MIME type and its
# magic rule, the icons at every size and the manual pages. Removes the prefix again.
#
#   check-install.sh BUILD_FOLDER APP_ID
set -uo pipefail
build=$1
id=$2
source=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/lumivex-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/usr
share=$prefix/share
failures=0

fail() {
    echo "FEHLER: $*" >&2
    failures=$((failures + 1))
}

need() {
    command -v "$1" >/dev/null || { echo "FEHLER: $1 fehlt (Debian-Paket $2)" >&2; exit 1; }
}
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need xmllint libxml2-utils
need update-mime-database shared-mime-info
need man man-db

# A validator passes when it succeeds and says nothing (hints and infos included,
# unless the validator counts them apart).
silent() {
    local what=$1
    shift
    local out
    if ! out=$("$@" 2>&1) || [[ -n "$out" ]]; then
        fail "$what: $*"
        [[ -n "$out" ]] && printf '%s\n' "$out" >&2
    fi
}

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || {
    cat "$tmp/install.log" >&2
    echo "FEHLER: cmake --install schlug fehl" >&2
    exit 1
}

# Every file in place; the programs executable.
sizes=(48 64 128 256 512)
expected=(
    bin/lumivex bin/lumivex-render
    "share/applications/$id.desktop"
    "share/metainfo/$id.metainfo.xml"
    "share/mime/packages/$id.xml"
    "share/icons/hicolor/scalable/apps/$id.svg"
    share/icons/hicolor/scalable/mimetypes/application-x-lumivex.svg
    share/man/man1/lumivex.1.gz share/man/man1/lumivex-render.1.gz
    share/man/de/man1/lumivex.1.gz share/man/de/man1/lumivex-render.1.gz
    share/doc/lumivex/copyright share/doc/lumivex/changelog.gz
)
# The looks that come with the program, one settings file each, found by the installed
# renderer.
for look in "$source"/looks/shipped/*.lvx; do
    expected+=("share/lumivex/looks/$(basename "$look")")
done
for size in "${sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x$size/apps/$id.png"
        "share/icons/hicolor/${size}x$size/mimetypes/application-x-lumivex.png")
done
for file in "${expected[@]}"; do
    [[ -f "$prefix/$file" ]] || fail "nicht installiert: $file"
done
for program in lumivex lumivex-render; do
    [[ -x "$prefix/bin/$program" ]] || fail "nicht ausführbar: bin/$program"
done
# Nothing installed beyond the list: a stray file would go into the package unseen.
while IFS= read -r file; do
    found=0
    for want in "${expected[@]}"; do [[ "$file" == "$want" ]] && found=1 && break; done
    ((found)) || fail "unerwartet installiert: $file"
done < <(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)

# PNG icons: a PNG whose header says the size of its folder.
pngSize() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }
for size in "${sizes[@]}"; do
    for icon in "apps/$id.png" mimetypes/application-x-lumivex.png; do
        file=$share/icons/hicolor/${size}x$size/$icon
        [[ -f "$file" ]] || continue
        [[ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a ]] || fail "kein PNG: $file"
        [[ "$(pngSize "$file")" == "${size}x$size" ]] || fail "$file ist $(pngSize "$file") statt ${size}x$size"
    done
done
for svg in "$share/icons/hicolor/scalable/apps/$id.svg" "$share/icons/hicolor/scalable/mimetypes/application-x-lumivex.svg"; do
    [[ -f "$svg" ]] && silent "SVG" xmllint --noout "$svg"
done

# The desktop entry and the metainfo name each other and the icon.
desktop=$share/applications/$id.desktop
metainfo=$share/metainfo/$id.metainfo.xml
silent "desktop-file-validate" desktop-file-validate "$desktop"
grep -qx "Icon=$id" "$desktop" || fail "Icon= im Desktop-Eintrag ist nicht $id"
grep -qx 'MimeType=application/x-lumivex;' "$desktop" || fail "MimeType= im Desktop-Eintrag fehlt"
# English without a locale, German under [de], no other language: each shown key in
# both, and the German ones that are words differ from the English (a translation not
# forgotten).
desktopValue() { sed -n "s/^$1=//p" "$desktop"; }
for key in Name GenericName Comment Keywords; do
    [[ -n "$(desktopValue "$key")" ]] || fail "Desktop-Eintrag: $key fehlt"
    [[ -n "$(desktopValue "$key\\[de\\]")" ]] || fail "Desktop-Eintrag: $key[de] fehlt"
done
for key in GenericName Comment Keywords; do
    [[ "$(desktopValue "$key")" != "$(desktopValue "$key\\[de\\]")" ]] \
        || fail "Desktop-Eintrag: $key und $key[de] sind gleich"
done
others=$(grep -E '^[A-Za-z]+\[' "$desktop" | grep -vE '^[A-Za-z]+\[de\]=')
[[ -z "$others" ]] || fail "Desktop-Eintrag: andere Sprachen als de: $others"
# --strict fails on warnings and infos; pedantic hints (the upper-case letter of the id)
# are left aside. The tree's check also finds the desktop entry the metainfo launches.
appstream=$(appstreamcli validate --no-net --strict "$metainfo" 2>&1) || { fail "appstreamcli validate"; printf '%s\n' "$appstream" >&2; }
appstream=$(appstreamcli validate-tree --no-net --strict "$tmp" 2>&1) || { fail "appstreamcli validate-tree"; printf '%s\n' "$appstream" >&2; }
grep -q "<id>$id</id>" "$metainfo" || fail "Metainfo: <id> ist nicht $id"
# Every English summary, paragraph and list item is followed by its German twin, which
# says it in other words; no other language.
for element in summary p li; do
    alone=$(xmllint --xpath "count(//$element[not(@xml:lang)][not(following-sibling::*[1][self::$element][@xml:lang='de'])])" "$metainfo")
    [[ "$alone" == 0 ]] || fail "Metainfo: $alone <$element> ohne folgendes <$element xml:lang=\"de\">"
done
same=$(xmllint --xpath "count(//*[@xml:lang='de'][normalize-space(.) = normalize-space(preceding-sibling::*[1])])" "$metainfo")
[[ "$same" == 0 ]] || fail "Metainfo: $same deutsche Texte gleichen dem englischen davor"
others=$(xmllint --xpath "count(//*[@xml:lang and @xml:lang != 'de'])" "$metainfo")
[[ "$others" == 0 ]] || fail "Metainfo: $others Texte in anderen Sprachen als de"

# The MIME type: well-formed, understood by update-mime-database without a word, and its
# magic is the first line that lumivex-render writes into a settings file.
mimeXml=$share/mime/packages/$id.xml
silent "xmllint" xmllint --noout "$mimeXml"
silent "update-mime-database" env XDG_DATA_DIRS="$share" update-mime-database "$share/mime"
[[ -f "$share/mime/application/x-lumivex.xml" ]] || fail "update-mime-database kennt application/x-lumivex nicht"
grep -qF 'application/x-lumivex:*.lvx' "$share/mime/globs2" 2>/dev/null || fail "globs2 nennt *.lvx nicht"
looks=$(LANGUAGE=en XDG_DATA_HOME="$tmp/data" "$prefix/bin/lumivex-render" --list-looks 2>&1)
[[ "$looks" == *"ruby"*"Ruby"* ]] || fail "bin/lumivex-render --list-looks findet die installierten Vorlagen nicht: $looks"
if "$prefix/bin/lumivex-render" --text Probe --size 40x20 --write-settings "$tmp/probe.lvx" --output "$tmp/probe.bmp" \
    >/dev/null 2>&1; then
    # The magic file holds the rule as ">0=", a 16-bit big-endian length and the bytes.
    identification=$(head -c 21 "$tmp/probe.lvx" | od -An -tx1 | tr -d ' \n')
    [[ "$identification" == 42696c64646174656e2066fc72204c756d69766578 ]] \
        || fail "die Bilddaten-Datei beginnt nicht mit \"Bilddaten für Lumivex\" (Windows-1252): $identification"
    od -An -tx1 -v "$share/mime/magic" | tr -d ' \n' | grep -q "3e303d0015$identification" \
        || fail "die Magie von application/x-lumivex ist nicht die erste Zeile einer Bilddaten-Datei"
    # What a desktop sees (GIO, Debian package libglib2.0-bin): a settings file without
    # its extension is still recognised by its first line.
    if command -v gio >/dev/null; then
        cp "$tmp/probe.lvx" "$tmp/probe"
        type=$(XDG_DATA_DIRS="$share:/usr/share" gio info -a standard::content-type "$tmp/probe" 2>&1)
        [[ "$type" == *"content-type: application/x-lumivex"* ]] \
            || fail "GIO erkennt eine Bilddaten-Datei ohne Endung nicht: $type"
    else
        echo "gio fehlt (libglib2.0-bin): die Erkennung am Inhalt bleibt ungeprüft"
    fi
else
    fail "bin/lumivex-render schreibt keine Bilddaten-Datei"
fi

# The copyright file in Debian's machine-readable format: its Format line first, and a
# License paragraph of its own for every license a Files paragraph names (lintian checks
# the rest on the package, scripts/check-package.sh).
copyright=$share/doc/lumivex/copyright
if [[ -f "$copyright" ]]; then
    [[ "$(head -n 1 "$copyright")" == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] \
        || fail "copyright: die erste Zeile ist nicht die Format-Zeile von DEP 5"
    while IFS= read -r license; do
        grep -qx "License: $license" <(awk 'BEGIN { RS = "" } !/^Files:/ && /^License:/' "$copyright" | grep '^License:') \
            || fail "copyright: kein eigener License-Absatz für $license"
    done < <(awk 'BEGIN { RS = "" } /^Files:/' "$copyright" | sed -n 's/^License: //p' | sort -u)
fi

# Manual pages, English in man1 (what man shows by default) and German in de/man1:
# readable, groff has nothing to warn about, and each is in its language (its first
# heading).
pages=(lumivex lumivex-render)
manFolders=(man1 de/man1)
declare -A firstHeading=([man1]=NAME [de/man1]=BEZEICHNUNG)
for folder in "${manFolders[@]}"; do
    for page in "${pages[@]}"; do
        file=$share/man/$folder/$page.1.gz
        [[ -f "$file" ]] || continue
        text=$tmp/${folder//\//-}-$page.txt
        out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >"$text")
        [[ -z "$out" ]] || { fail "man -l $folder/$page.1.gz warnt"; printf '%s\n' "$out" >&2; }
        grep -q "^${firstHeading[$folder]}\$" "$text" \
            || fail "man -l $folder/$page.1.gz zeigt keine Seite mit ${firstHeading[$folder]}"
    done
done
# man finds both by name: the English one by default, the German one for German.
for page in "${pages[@]}"; do
    found=$(env -u LANGUAGE -u LC_MESSAGES -u LANG LC_ALL=C.UTF-8 MANPATH="$share/man" man -w "$page" 2>&1)
    [[ "$found" == "$share/man/man1/$page.1.gz" ]] || fail "man $page findet nicht die englische Seite: $found"
    found=$(env -u LANGUAGE -u LC_MESSAGES -u LANG LC_ALL=C.UTF-8 MANPATH="$share/man" man -L de -w "$page" 2>&1)
    [[ "$found" == "$share/man/de/man1/$page.1.gz" ]] || fail "man -L de $page findet nicht die deutsche Seite: $found"
done
# Each lumivex-render page lists every option that lumivex-render --help lists in its
# language.
for folder in "${manFolders[@]}"; do
    text=$tmp/${folder//\//-}-lumivex-render.txt
    [[ -f "$text" ]] || continue
    language=en
    [[ "$folder" == de/* ]] && language=de
    options=$(LANGUAGE=$language "$prefix/bin/lumivex-render" --help | grep -oE '^  --[a-z-]+' | sed 's/^ *//')
    [[ -n "$options" ]] || fail "LANGUAGE=$language lumivex-render --help nennt keine Option"
    while IFS= read -r option; do
        grep -qe "^ *$option\b" "$text" || fail "$folder/lumivex-render.1 beschreibt $option nicht"
    done <<<"$options"
done
# Only the prose is translated: the examples are the same commands and files in both
# languages.
examples() { zcat "$1" | sed -n '/^\.EX$/,/^\.EE$/p'; }
for page in "${pages[@]}"; do
    english=$share/man/man1/$page.1.gz
    german=$share/man/de/man1/$page.1.gz
    [[ -f "$english" && -f "$german" ]] || continue
    diff <(examples "$german") <(examples "$english") >"$tmp/examples.diff" \
        || { fail "die Beispiele von $page.1 unterscheiden sich zwischen Deutsch und Englisch"; cat "$tmp/examples.diff" >&2; }
done

((failures == 0)) || { echo "$failures Fehler" >&2; exit 1; }
echo "Installation geprüft: ${#expected[@]} Dateien"
