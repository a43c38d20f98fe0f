#!/bin/bash
# Installs the Debian packages the project needs, and only those that are missing,
# so a machine that already has them is not touched and needs no network.
set -euo pipefail
# qt6-translations-l10n: Qt's own texts in Russian; libqscintilla2-qt6-dev: the multi-line
# boxes. desktop-file-utils: the installation test validates the desktop entry; file: cpack
# reads the program's library needs with it. clang-14, libclang-rt-14-dev: the fuzz targets
# (libFuzzer); strace: the no-network test; xvfb: the test that takes the display away; acl:
# setfacl and getfacl for the test that a save keeps a file's access list; dbus, at-spi2-core,
# python3-pyatspi: the walk over the desktop's accessibility bus; orca, xdotool, openbox: the
# screen reader's own run over the program, keys typed through XTest, with and without a window
# manager; x11-xkb-utils: setxkbmap for the keys under the Russian layout; locales: the
# list-file tests run under a Russian UTF-8 locale too. lintian, appstream: the packaging tests
# check the package with Debian's checker and the software-centre entry with its validator.
# xclip: the window benchmark pastes through the X clipboard.
packages=(build-essential cmake ninja-build qt6-base-dev qt6-translations-l10n
          libqscintilla2-qt6-dev libgtest-dev fonts-liberation2 fonts-dejavu-core
          desktop-file-utils file clang-14 libclang-rt-14-dev strace xvfb
          acl dbus at-spi2-core python3-pyatspi orca xdotool openbox x11-xkb-utils
          locales lintian appstream xclip)
if [[ "${1:-}" == "--gui" ]]; then
    packages+=(xauth)
fi
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=""
    if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" </dev/null
fi
# The Russian desktop's locale, which a fresh system does not have generated.
if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then
    echo "Generating the ru_RU.UTF-8 locale"
    sudo=""
    if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
    $sudo sed -i 's/^# *\(ru_RU.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -qx 'ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
    $sudo locale-gen >/dev/null
fi
