#!/bin/bash
# Runs README's two commands as a new user meets them: on a minimal Debian 12 root made with
# debootstrap (git added), in a chroot, on a clone of this repository's committed main. Needs
# root and debootstrap on the host. Not part of the suite: it takes a fresh install each time.
# Usage: scripts/fresh-debian.sh [work-folder]   (default /tmp/brevolta-fresh)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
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

# The first command builds and starts the program; it passes when the program is up and
# still running ten seconds later.
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    QT_QPA_PLATFORM=offscreen bash -c '
    cd /root/brevolta
    bash scripts/start.sh </dev/null >/root/start.log 2>&1 &
    # start.sh ends in exec, so its process becomes the program once the build is done.
    program=$!
    running() { [[ "$(cat /proc/$program/comm 2>/dev/null)" == brevolta ]]; }
    for _ in $(seq 1800); do
        running && break
        if ! kill -0 $program 2>/dev/null; then tail -n 30 /root/start.log; echo "start.sh ended"; exit 1; fi
        sleep 1
    done
    sleep 10
    if ! running; then tail -n 30 /root/start.log; echo "the program is not running"; exit 1; fi
    kill -TERM $program
    wait $! && echo "start.sh: the program started and ended with 0 on SIGTERM"'

# The second command builds and runs every test headless.
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin CI=true \
    bash -c 'cd /root/brevolta && bash scripts/test.sh </dev/null'
echo "fresh-debian: both commands passed"
