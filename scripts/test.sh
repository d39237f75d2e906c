#!/bin/sh
# Installs what is needed, builds everything, installs the program into a temporary prefix and
# runs the whole test suite (the installed-program test runs from that prefix), builds the
# Debian package, then runs the engine tests again under AddressSanitizer.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-test -j "$jobs"
prefix=$(mktemp -d)
trap 'chmod -R u+w "$prefix"; rm -rf "$prefix"' EXIT
cmake --install build-test --prefix "$prefix"
# A full disk for the export tests: 1 MiB of tmpfs, mounted when running as root (the tests
# skip it otherwise). Likewise a read-only disk, which refuses the superuser too, for the save
# tests' read-only folder.
full_disk=/tmp/lexvane-full-disk
read_only_disk=/tmp/lexvane-read-only
unmount_disks=:
if [ "$(id -u)" = 0 ]; then
    mkdir -p "$full_disk" "$read_only_disk"
    if mountpoint -q "$full_disk" || mount -t tmpfs -o size=1m,mode=1777 tmpfs "$full_disk"; then
        unmount_disks='umount "$full_disk" 2>/dev/null || true'
    fi
    if mountpoint -q "$read_only_disk" || mount -t tmpfs -o ro,size=64k,mode=0755 tmpfs "$read_only_disk"; then
        unmount_disks="$unmount_disks"'; umount "$read_only_disk" 2>/dev/null || true'
    fi
fi
# Printing: cupsd with two cups-pdf queues, the first made the default, whose PDF files land in
# the build tree; the print tests find the queues and the folder in LEXVANE_PRINT_QUEUE,
# LEXVANE_PRINT_SECOND_QUEUE and LEXVANE_PRINT_OUTPUT. cupsd is stopped when the script ends.
. scripts/print-queue.sh
start_print_queue "$PWD/build-test/print-output"
trap 'stop_print_queue; eval "$unmount_disks"; chmod -R u+w "$prefix"; rm -rf "$prefix"' EXIT
(cd build-test && LEXVANE_INSTALL_PREFIX="$prefix" ctest --output-on-failure -j "$jobs")
(cd build-test && cpack -G DEB)
dpkg-deb -c build-test/lexvane_*.deb | grep -q "usr/share/applications/Lexvane.desktop"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLEXVANE_ENGINE_ONLY=ON -DLEXVANE_SANITIZE=ON
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs")
# Short fuzzing runs (clang with libFuzzer), seeded with the sample documents: the OFD parser,
# then whole PDF and OFD documents through the public interfaces. A fixed seed makes a run
# repeatable; -timeout turns a hang into a failure: a minute, far above what the slowest kept
# input takes on a loaded machine (some ten seconds at a load of twice the cores). Inputs that
# once failed are kept in tests/data/fuzz and replayed first.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEXVANE_ENGINE_ONLY=ON -DLEXVANE_TESTS=OFF
cmake --build build-fuzz -j "$jobs" --target ofd_fuzz doc_fuzz annot_fuzz journal_fuzz ses_fuzz package_fuzz
fuzz_options="-seed=1 -max_total_time=30 -timeout=60 -rss_limit_mb=2048"
for target in ofd_fuzz doc_fuzz; do
    build-fuzz/bin/$target -timeout=60 -rss_limit_mb=2048 tests/data/fuzz/*.pdf tests/data/fuzz/*.ofd
done
rm -rf build-fuzz/corpus build-fuzz/doc-corpus && mkdir -p build-fuzz/corpus build-fuzz/doc-corpus
cp samples/helloworld.ofd build-fuzz/corpus/
[ -d ../shared/fixtures/ofd ] && cp ../shared/fixtures/ofd/*.ofd build-fuzz/corpus/ && chmod u+w build-fuzz/corpus/*
cp build-fuzz/corpus/* tests/data/fuzz/*.pdf tests/data/fuzz/*.ofd build-fuzz/doc-corpus/
[ -d ../shared/fixtures/pdf ] && cp ../shared/fixtures/pdf/*.pdf build-fuzz/doc-corpus/ && chmod u+w build-fuzz/doc-corpus/*
(cd build-fuzz && bin/ofd_fuzz $fuzz_options corpus)
(cd build-fuzz && bin/doc_fuzz $fuzz_options doc-corpus)
# Annotation records written from the same documents, each read back.
cmake --build build-fuzz -j "$jobs" --target annot_writer_fuzz
build-fuzz/bin/annot_writer_fuzz -timeout=60 -rss_limit_mb=2048 tests/data/fuzz/*.pdf tests/data/fuzz/*.ofd
rm -rf build-fuzz/writer-corpus && cp -r build-fuzz/doc-corpus build-fuzz/writer-corpus
(cd build-fuzz && bin/annot_writer_fuzz $fuzz_options writer-corpus)
# The same for serialised annotation records taken into PDF and OFD pages.
rm -rf build-fuzz/annot-corpus && mkdir -p build-fuzz/annot-corpus
cp tests/data/annot-records/*.bin build-fuzz/annot-corpus/
(cd build-fuzz && bin/annot_fuzz $fuzz_options annot-corpus)
# Seal signatures, seeded with the signed values of the signed fixtures.
rm -rf build-fuzz/ses-corpus && mkdir -p build-fuzz/ses-corpus
for f in ../shared/fixtures/ofd/signedFile.ofd ../shared/fixtures/ofd/SESV4SignDoc.ofd; do
    [ -f "$f" ] && unzip -p "$f" Doc_0/Signs/Sign_0/SignedValue.dat > "build-fuzz/ses-corpus/$(basename "$f" .ofd).dat"
done
cp tests/data/fuzz/ses/*.dat build-fuzz/ses-corpus/ 2>/dev/null || true
(cd build-fuzz && bin/ses_fuzz $fuzz_options ses-corpus)
# Signed packages whose entry names, duplicates and folder entries are mutated: what drawing read
# was verified or named as left out. Seeded with the signed fixtures.
rm -rf build-fuzz/package-corpus && mkdir -p build-fuzz/package-corpus
for f in ../shared/fixtures/ofd/signedFile.ofd ../shared/fixtures/ofd/SESV4SignDoc.ofd; do
    [ -f "$f" ] && cp "$f" build-fuzz/package-corpus/ && chmod u+w build-fuzz/package-corpus/*
done
(cd build-fuzz && bin/package_fuzz $fuzz_options package-corpus)
# The auto-save journal reader, seeded with crafted journals (tests/data/fuzz/journal).
rm -rf build-fuzz/journal-corpus && mkdir -p build-fuzz/journal-corpus
cp tests/data/fuzz/journal/*.bin build-fuzz/journal-corpus/
(cd build-fuzz && bin/journal_fuzz $fuzz_options journal-corpus)
