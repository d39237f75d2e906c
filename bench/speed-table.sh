#!/bin/sh
# Prints the speed table: the engine side by side with `mutool draw`. Installs mutool and qpdf
# when they are missing, builds the benchmarks in build/ and, without a file, measures a
# text-heavy PDF of 120 pages put together from the shared fixtures (sizes compare on the 12
# distinct pages: repeated pages share their objects in the PDF) and 40 pages of the office
# suite fixtures (each page one transparency group).
#   bench/speed-table.sh [PDF] [ROUNDS=5]
set -e
cd "$(dirname "$0")/.."
missing=""
command -v mutool >/dev/null 2>&1 || missing="$missing mupdf-tools"
command -v qpdf >/dev/null 2>&1 || missing="$missing qpdf"
if [ -n "$missing" ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target speed_table >/dev/null
pdf="$1"
sizes=""
groups=""
if [ -z "$pdf" ]; then
    fixtures="../shared/fixtures/pdf"
    [ -d "$fixtures" ] || { echo "no PDF given and no fixtures in $fixtures" >&2; exit 2; }
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    distinct=""
    for f in pdflatex-4-pages.pdf pdflatex-outline.pdf multicolumn.pdf crazyones-pdfa.pdf; do
        distinct="$distinct $fixtures/$f"
    done
    pages=""
    for i in 1 2 3 4 5 6 7 8 9 10; do
        pages="$pages $distinct"
    done
    pdf="$work/text-120-pages.pdf"
    sizes="$work/text-12-pages.pdf"
    qpdf --empty --pages $pages -- "$pdf"
    qpdf --empty --pages $distinct -- "$sizes"
    groups="$work/office-40-pages.pdf"
    office=""
    for i in $(seq 1 20); do
        office="$office $fixtures/libre-office-link.pdf $fixtures/libreoffice-form.pdf"
    done
    qpdf --empty --pages $office -- "$groups"
fi
build/bin/speed_table "$pdf" "${2:-5}" $sizes $groups
