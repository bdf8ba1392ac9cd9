#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Idempotent: asks apt only for what is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev libgl-dev
  # The X library that answers whether an X server takes the program.
  libxcb1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  zlib1g-dev libpng-dev poppler-utils python3-pil
  libsleef-dev
  fonts-dejavu-core
  python3 python3-numpy python3-scipy python3-scikit-rf python3-pyvisa-py lxi-tools libfftw3-dev
  dbus-daemon dbus-bin libdbus-1-dev python3-dbus python3-gi
  xvfb openbox python3-xlib
  # Qt's Wayland platform, for a desktop with a Wayland compositor and no
  # X server; a compositor of its own (headless) for its tests.
  qt6-wayland weston
  locales clang libclang-rt-14-dev lld
  # The links of the tests' own between network namespaces (ip).
  iproute2
  # The office behind the printed report: optional for the program. The
  # full Writer, whose core holds the X11 window plugin, so that the report
  # shows on a display; its tests run it headless and on Xvfb.
  libreoffice-writer python3-uno
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# The office without windows conflicts with the full one: a machine that
# has it gets it replaced (a trailing "-" asks apt to remove a package).
replaced=()
if [[ " ${missing[*]-} " == *" libreoffice-writer "* ]]; then
  for p in libreoffice-writer-nogui libreoffice-core-nogui; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      replaced+=("$p-")
    fi
  done
fi
if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}${replaced[*]+ (replacing ${replaced[*]%-})}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    ${replaced[@]+"${replaced[@]}"}
fi
# A locale with a decimal comma, so the tests can show that no number is
# formatted or parsed through the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Generating the locale de_DE.UTF-8"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
