#!/bin/bash
# Runs README's two commands as a new user meets them: on a minimal Debian 12 root made with
# debootstrap (git added), in a chroot, on a clone of this repository's committed branch.
# Between the two it makes the Debian package, installs it with apt, checks it with lintian
# and appstreamcli, starts the program from its desktop entry and removes the package again.
# Needs root and debootstrap on the host. Not part of the suite: it takes a fresh install
# each time. --no-tests leaves out the second command, which takes the longest.
# Usage: scripts/fresh-debian.sh [--no-tests] [work-folder]   (default /tmp/brevolta-fresh)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
tests=yes
if [[ "${1:-}" == "--no-tests" ]]; then
    tests=no
    shift
fi
work="${1:-/tmp/brevolta-fresh}"
pristine="$work/pristine"
root="$work/root"
if [[ ! -d "$pristine" ]]; then
    mkdir -p "$work"
    debootstrap --variant=minbase --include=git,ca-certificates bookworm "$pristine"
fi
cleanup() {
    for m in dev/pts dev sys proc; do umount -l "$root/$m" 2>/dev/null || true; done
}
trap cleanup EXIT
cleanup
rm -rf "$root"
cp -a "$pristine" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
for m in proc sys dev dev/pts; do mount --bind "/$m" "$root/$m"; done
git clone -q "$repo" "$root/root/brevolta"

# The first command installs what the program needs, builds it and starts it; it passes when
# the program is up and still running ten seconds later. The time it prints runs from the
# command to the first window, the packages' download and installation included: the counter
# is written just before the program shows its first window (the welcome box, on a first
# start).
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    QT_QPA_PLATFORM=offscreen bash -c '
    cd /root/brevolta
    started=$(date +%s)
    bash scripts/start.sh </dev/null >/root/start.log 2>&1 &
    # start.sh ends in exec, so its process becomes the program once the build is done.
    program=$!
    running() { [[ "$(cat /proc/$program/comm 2>/dev/null)" == brevolta ]]; }
    packaged=""
    for _ in $(seq 3600); do
        [[ -e /root/.config/brevolta-registry/HKEY_LOCAL_MACHINE.reg ]] && break
        if [[ -z $packaged && -e build/CMakeCache.txt ]]; then packaged=$(( $(date +%s) - started )); fi
        if ! kill -0 $program 2>/dev/null; then tail -n 30 /root/start.log; echo "start.sh ended"; exit 1; fi
        sleep 1
    done
    echo "start.sh: first window $(( $(date +%s) - started )) s after the command (the packages in after ${packaged:-?} s)"
    if dpkg-query -W -f="\${Status}" libgtest-dev lintian 2>/dev/null | grep -q "install ok"; then
        echo "start.sh installed packages that only the tests need"; exit 1
    fi
    sleep 10
    if ! running; then tail -n 30 /root/start.log; echo "the program is not running"; exit 1; fi
    kill -TERM $program
    wait $! && echo "start.sh: the program started and ended with 0 on SIGTERM"'

# The package as README makes it, installed, checked, started from its menu entry, removed.
# The checkers come with the tests' packages.
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    QT_QPA_PLATFORM=offscreen DEBIAN_FRONTEND=noninteractive bash -c '
    set -euo pipefail
    cd /root/brevolta
    bash scripts/deps.sh </dev/null >/root/deps.log 2>&1 || { tail -n 30 /root/deps.log; exit 1; }
    cd build
    cpack >/root/cpack.log
    deb=$(ls oxa-brevolta_*.deb)
    apt-get install -y -qq "./$deb" </dev/null >/root/install.log
    lintian --fail-on error,warning "$deb"
    entry=/usr/share/applications/org.example.brevolta.desktop
    desktop-file-validate "$entry"
    appstreamcli validate --no-net /usr/share/metainfo/org.example.brevolta.metainfo.xml
    man -w brevolta >/dev/null
    mkdir -p /tmp/entry-home
    HOME=/tmp/entry-home $(sed -n "s/^Exec=//p" "$entry") </dev/null >/root/entry.log 2>&1 &
    program=$!
    sleep 10
    [[ "$(cat /proc/$program/comm 2>/dev/null)" == brevolta ]] || { cat /root/entry.log; exit 1; }
    kill -TERM $program
    wait $program
    echo "package: installed, checked, started from its desktop entry"
    apt-get remove -y -qq oxa-brevolta </dev/null >/root/remove.log
    if [[ -e /usr/bin/brevolta || -e $entry ]]; then echo "the package left files"; exit 1; fi
    echo "package: removed"'
if [[ $tests == no ]]; then
    echo "fresh-debian: the first command and the package passed (tests left out)"
    exit 0
fi

# The second command builds and runs every test headless.
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin CI=true \
    bash -c 'cd /root/brevolta && bash scripts/test.sh </dev/null'
echo "fresh-debian: both commands passed"
