#!/usr/bin/env bash
# fresh-machine.sh [COMMAND]: runs the README's two commands (or COMMAND) as
# a new user's machine would: in a clean clone of the committed HEAD, inside
# a minimal Debian 12 root made with debootstrap, as root, with nothing
# installed but what the project's own scripts install.
#
#   scripts/fresh-machine.sh                    make demo && make test
#   scripts/fresh-machine.sh 'make web'         any command, run in /src
#   KEEP=1 scripts/fresh-machine.sh             keeps the root to look into
#
# Needs root (debootstrap, mounts, chroot) and the Debian package registry.
# The base root is made once (about a minute) and kept as
# /var/cache/tallix/bookworm-minbase.tar. The exit status is COMMAND's.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && git rev-parse --show-toplevel)
command=${1:-make demo \&\& make test}
cache=/var/cache/tallix
base=$cache/bookworm-minbase.tar
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

if [[ $(id -u) -ne 0 ]]; then
  echo "fresh-machine: needs root (debootstrap, mount, chroot): sudo $0" >&2
  exit 2
fi

if [[ ! -s $base ]]; then
  if ! command -v debootstrap >/dev/null; then
    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
  fi
  mkdir -p "$cache"
  made=$(mktemp -d /var/tmp/tallix-base.XXXXXX)
  echo "fresh-machine: making a minimal Debian 12 root (once)" >&2
  if ! debootstrap --variant=minbase --include=ca-certificates,git,make bookworm "$made" "$mirror" \
       >"$cache/debootstrap.log" 2>&1; then
    echo "fresh-machine: debootstrap failed; see $cache/debootstrap.log" >&2
    rm -rf --one-file-system "$made"
    exit 2
  fi
  tar -C "$made" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf --one-file-system "$made"
fi

root=$(mktemp -d /var/tmp/tallix-fresh.XXXXXX)
mounted=()
cleanup() {
  local at
  for (( at = ${#mounted[@]} - 1; at >= 0; --at )); do umount -l "${mounted[at]}" 2>/dev/null || true; done
  if [[ -z ${KEEP:-} ]] && ! findmnt -rn -o TARGET | grep -q "^$root/"; then
    rm -rf --one-file-system "$root"
  elif [[ -n ${KEEP:-} ]]; then
    echo "fresh-machine: the root is kept in $root" >&2
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
mount_in() { mount "$@" && mounted+=("${!#}"); }

tar -C "$root" -xf "$base"
git clone -q "$repo" "$root/src"
# What every machine here has set up: the certificate authorities (for the
# npm registry), npm's settings and name resolution.
cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/"
cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/" 2>/dev/null || true
for file in /etc/npmrc /usr/etc/npmrc /etc/resolv.conf; do
  [[ -f $file ]] && { mkdir -p "$root$(dirname "$file")"; cp "$file" "$root$file"; }
done
# The root a mount point of its own, as a machine's / is: tests that mount a
# file system in a namespace of their own (unshare -m) need one.
mount_in --bind "$root" "$root"
mount --make-private "$root"
mount_in -t proc proc "$root/proc"
mount_in --bind /sys "$root/sys"
mount_in --bind /dev "$root/dev"
mount_in -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts" || true
mount_in -t tmpfs tmpfs "$root/dev/shm"
mount_in -t tmpfs tmpfs "$root/tmp"

echo "fresh-machine: '$command' in a clean clone of $(git -C "$repo" rev-parse --short HEAD) on a fresh Debian 12 root" >&2
started=$(date +%s)
set +e
chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 CI=true \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt SSL_CERT_FILE=/etc/ssl/certs/ca-certificates.crt \
  bash -c "cd /src && $command"
status=$?
set -e
echo "fresh-machine: exit status $status after $(( $(date +%s) - started )) s; the root used $(du -sh --one-file-system "$root" | cut -f1)" >&2
exit "$status"
