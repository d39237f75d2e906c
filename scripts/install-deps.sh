#!/bin/sh
# Installs the Debian 12 packages needed to build, run and test Lexvane.
set -e
PACKAGES="cmake g++ ninja-build ccache pkg-config file
qtbase5-dev libqt5svg5-dev qttranslations5-l10n
libspdlog-dev libfmt-dev libpugixml-dev
libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libjpeg-dev
libharfbuzz-dev liblcms2-dev libfreetype-dev libfontconfig-dev zlib1g-dev libssl-dev
fonts-noto-cjk fonts-droid-fallback xvfb xauth qpdf mupdf-tools libxml2-utils
xdg-utils shared-mime-info desktop-file-utils dpkg-dev libxcb1-dev libcups2-dev
clang libclang-rt-14-dev openssl poppler-utils unzip zip libarchive-tools"
# A window manager and keys given through the X server, for the tests of focus on a desktop.
PACKAGES="$PACKAGES openbox xdotool"
# Printing: the print system and a queue that prints into PDF files, for the print tests.
PACKAGES="$PACKAGES cups printer-driver-cups-pdf"
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
