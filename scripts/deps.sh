#!/bin/bash
# Installs the Debian packages the project needs, and only those that are missing, so a
# machine that already has them is not touched and needs no network. --run installs what
# building and running the program needs (scripts/start.sh); no argument adds what the tests,
# benchmarks and fuzz targets need (scripts/test.sh); --gui adds xauth for xvfb-run.
set -euo pipefail
mode="${1:-}"
# The program: compiler, CMake, Ninja, Qt 6; qt6-translations-l10n: Qt's own texts in
# Russian; libqscintilla2-qt6-dev: the multi-line boxes; the fonts the layer maps the Windows
# faces to. file: cpack reads the program's library needs with it.
packages=(build-essential cmake ninja-build qt6-base-dev qt6-translations-l10n
          libqscintilla2-qt6-dev fonts-liberation2 fonts-dejavu-core file)
# The tests. libgtest-dev: the suite; desktop-file-utils: the installation test validates the
# desktop entry; clang-14, libclang-rt-14-dev: the fuzz targets (libFuzzer); strace: the
# no-network test; xvfb: the test that takes the display away; acl: setfacl and getfacl for
# the test that a save keeps a file's access list; dbus, at-spi2-core, python3-pyatspi: the
# walk over the desktop's accessibility bus; orca, xdotool, openbox: the screen reader's own
# run over the program, keys typed through XTest, with and without a window manager;
# x11-xkb-utils: setxkbmap for the keys under the Russian layout; x11-utils: xprop reads the
# window's hints to its window manager; locales: the list-file tests run under a Russian UTF-8
# locale too; man-db: the packaging tests find the manual page by language. lintian,
# appstream: the packaging tests check the package with Debian's checker and the
# software-centre entry with its validator. xclip: the window benchmark pastes through the X
# clipboard.
tests=(libgtest-dev desktop-file-utils clang-14 libclang-rt-14-dev strace xvfb acl dbus
       at-spi2-core python3-pyatspi orca xdotool openbox x11-xkb-utils x11-utils locales
       man-db lintian appstream xclip)
case "$mode" in
    --run) ;;
    --gui) packages+=("${tests[@]}" xauth) ;;
    "") packages+=("${tests[@]}") ;;
    *) echo "usage: $0 [--run | --gui]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" </dev/null
fi
if [[ "$mode" == "--run" ]]; then
    exit 0
fi
# The Russian desktop's locale, which a fresh system does not have generated.
if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then
    echo "Generating the ru_RU.UTF-8 locale"
    $sudo sed -i 's/^# *\(ru_RU.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -qx 'ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
    $sudo locale-gen >/dev/null
fi
