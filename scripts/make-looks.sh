#!/usr/bin/env bash
# Writes the shipped looks (looks/shipped/<name>.lvx) from looks/shipped/looks.txt with
# lumivex-render: the defaults with the fields each line sets.
# Usage: scripts/make-looks.sh [path/to/lumivex-render]   (default: build/bin/lumivex-render)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
render=${1:-$root/build/bin/lumivex-render}
table=$root/looks/shipped/looks.txt
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
while read -r name sets; do
    [[ -z "$name" || "$name" == \#* ]] && continue
    args=()
    for set in $sets; do
        args+=(--set "$set")
    done
    LANGUAGE=en "$render" "${args[@]}" --write-settings "$root/looks/shipped/$name.lvx" --output "$tmp/$name.bmp"
    echo "$name.lvx"
done < "$table"
