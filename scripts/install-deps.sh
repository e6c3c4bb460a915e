#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Orvantello needs
# (with --fuzz, also those of the fuzzing build). Safe to run again: apt-get skips
# what is already there.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config gettext
  libgtest-dev libgmock-dev googletest libbenchmark-dev libturbojpeg0-dev
  # libraries
  libgtkmm-2.4-dev libglibmm-2.4-dev libgtk2.0-dev libgdk-pixbuf-2.0-dev
  libgexiv2-dev libexif-dev libraw-dev libgphoto2-dev libgudev-1.0-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libjson-glib-dev libsqlite3-dev
  # running under a virtual display, with real input and screenshots
  xvfb xauth openbox xdotool imagemagick dbus dbus-x11 xserver-xephyr
  # the drag source of another program in the sidebar tests moves the pointer with XTest
  libxtst-dev
  # GTK only recommends its SVG loader; the icons need it
  librsvg2-common
  # the people pages' placeholder portrait: "avatar-default" of the Adwaita theme
  adwaita-icon-theme
  # test tools and real helpers
  libimage-exiftool-perl tesseract-ocr tesseract-ocr-eng fonts-dejavu-core poppler-utils
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gsettings-desktop-schemas umockdev libumockdev-dev util-linux locales sqlite3 coreutils
  webp-pixbuf-loader heif-gdk-pixbuf libavif-gdk-pixbuf libjxl-tools libfaketime
  # what a desktop machine carries beside a photo or video program: the tests run
  # against these too, and none may depend on whether they are there
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav va-driver-all
)
stamp=/var/tmp/orvantello-deps.stamp

# With --fuzz, also what the fuzzing build needs (scripts/fuzz.sh asks for it; CI
# does not): clang, its libFuzzer and sanitizer runtimes, which clang-14 does not
# pull in, and llvm-symbolizer-14 for readable stacks.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang-14 libclang-rt-14-dev llvm-14)
  stamp=/var/tmp/orvantello-deps-fuzz.stamp
fi

want=$(printf '%s\n' "${packages[@]}" | sort | md5sum | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && dpkg -s "${packages[@]}" >/dev/null 2>&1; then
  echo "install-deps: all packages present"
else
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${packages[@]}"
  echo "$want" | $SUDO tee "$stamp" >/dev/null
fi

# The tests switch between these locales.
need_locales=0
for l in en_US.utf8 de_DE.utf8; do
  locale -a 2>/dev/null | grep -qx "$l" || need_locales=1
done
if [ "$need_locales" -eq 1 ]; then
  $SUDO sed -i -E 's/^# *(en_US.UTF-8 UTF-8)/\1/; s/^# *(de_DE.UTF-8 UTF-8)/\1/' /etc/locale.gen
  grep -q '^en_US.UTF-8 UTF-8' /etc/locale.gen || echo 'en_US.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen
fi
