#!/usr/bin/env bash
# Checks the Debian package given (lintian finds no error, no package stands twice in its
# Depends, it brings the machine-readable copyright file), installs it, checks the
# installed programs, and removes it again. Needs root. A dependency that does not
# resolve fails the install (apt-get ends with an error and installs nothing), as does a
# package that dpkg leaves unconfigured.
#
#   scripts/check-package.sh build/lumivex_<version>_<arch>.deb
set -euo pipefail
deb=$(realpath "$1")
cd "$(dirname "$0")/.."
[[ $(id -u) -eq 0 ]] || { echo "check-package: als root aufrufen" >&2; exit 1; }
if dpkg-query -W -f='${Status}' lumivex 2>/dev/null | grep -q installed; then
    echo "check-package: lumivex ist schon installiert; erst entfernen (dpkg -r lumivex)" >&2
    exit 1
fi

tmp=$(mktemp -d)
cleanup() {
    dpkg-query -W -f='${Status}' lumivex 2>/dev/null | grep -q installed && dpkg -r lumivex >/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

echo "== the package as Debian's tools see it"
# Errors fail; warnings and hints are shown. lintian warns about running as root, which
# this script needs for the rest.
lintian --fail-on error --tag-display-limit 0 "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
twice=$(tr ',' '\n' <<<"$depends" | sed -E 's/^ *//; s/[ (].*//' | sort | uniq -d)
[[ -z "$twice" ]] || { echo "check-package: zweimal in Depends: $twice" >&2; exit 1; }
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/lumivex/copyright | head -n 1 \
    | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || { echo "check-package: /usr/share/doc/lumivex/copyright fehlt oder ist nicht maschinenlesbar" >&2; exit 1; }

echo "== install $deb"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb"
status=$(dpkg-query -W -f='${Status}' lumivex)
[[ "$status" == "install ok installed" ]] || { echo "check-package: lumivex ist \"$status\"" >&2; exit 1; }

echo "== the installed programs"
/usr/bin/lumivex-render --help >/dev/null
/usr/bin/lumivex-render --text Test --output "$tmp/x.png"
[[ "$(head -c 8 "$tmp/x.png" | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a ]] \
    || { echo "check-package: lumivex-render schrieb kein PNG" >&2; exit 1; }
# The default size, 800x200, in the PNG header.
[[ "$(od -An -tx1 -j16 -N8 "$tmp/x.png" | tr -d ' \n')" == 00000320000000c8 ]] \
    || { echo "check-package: das PNG ist nicht 800x200 groß" >&2; exit 1; }
man -w lumivex-render >/dev/null
# The dpkg trigger of shared-mime-info has taken up the file type.
[[ -f /usr/share/mime/application/x-lumivex.xml ]] \
    || { echo "check-package: die MIME-Datenbank kennt application/x-lumivex nicht" >&2; exit 1; }
# The installed program itself, under its own Xvfb: opens both windows, draws the
# default scene, saves through the menu and ends with 0.
python3 tests/e2e/lumivex_e2e.py --program /usr/bin/lumivex --close preview

echo "== remove"
dpkg -r lumivex
[[ ! -e /usr/bin/lumivex && ! -e /usr/share/mime/application/x-lumivex.xml ]] \
    || { echo "check-package: nach dpkg -r ist noch etwas von lumivex da" >&2; exit 1; }
echo "Paket geprüft: $(basename "$deb")"
