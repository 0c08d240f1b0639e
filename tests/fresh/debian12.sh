#!/usr/bin/env bash
# The README's two commands on a plain Debian 12, as a newcomer meets them: a bookworm system
# made by debootstrap from this machine's Debian mirror (Debian's packages only), the tree copied
# in and given to an ordinary user, set-up run once as root through sudo, ./scripts/run.sh as that
# user until the server answers, then the test command as that user. Prints each step's time and
# the system's size. Needs root and debootstrap, and takes long: no test command runs it.
#   tests/fresh/debian12.sh [--quick] [--reuse] [folder]
# --quick runs the test command's quick run. The system stays in the folder
# (/var/tmp/orvane-debian12 unless given) for a look afterwards, nothing mounted in it; --reuse
# starts from the one an earlier run left there instead of a new one.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
quick='' reuse=no
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=--quick ;;
    --reuse) reuse=yes ;;
    -*)
      echo "usage: tests/fresh/debian12.sh [--quick] [--reuse] [folder]" >&2
      exit 2
      ;;
    *) break ;;
  esac
  shift
done
root=$(realpath -m "${1:-/var/tmp/orvane-debian12}")
readonly user=newcomer tree=/home/newcomer/orvane port=28100

fail() {
  echo "debian12.sh: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, mounts)"
command -v debootstrap >/dev/null || fail "needs debootstrap (apt-get install debootstrap)"

started=$SECONDS
step() {
  echo "== $(date +%T) [$((SECONDS - started)) s] $*"
}

# Runs a command in the system: a mount namespace of its own holding /proc, /sys, /dev and a
# fresh /run and /dev/shm, the system made its root by pivot_root. A chroot would do but for
# user namespaces, which the kernel refuses inside one, and the tests need them as a user.
inside() {
  unshare --mount --pid --fork --propagation private -- /bin/sh -euc '
    root=$1
    shift
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
    mount -t tmpfs -o mode=755 run "$root/run"
    cd "$root"
    mkdir -p .host
    pivot_root . .host
    umount -l /.host
    rmdir /.host
    cd /
    exec "$@"
  ' sh "$root" "$@"
}
as_user() {
  inside runuser -l "$user" -c "cd $tree && $*"
}

# The bookworm archives this machine installs from (the updates and security ones too).
archives=$(apt-cache policy | awk '$3 ~ /^bookworm(-updates|-security)?\/main$/ { split($3, s, "/"); print $2, s[1] }' |
  sort -u)
mirror=$(awk '$2 == "bookworm" { print $1; exit }' <<<"$archives")
[ -n "$mirror" ] || fail "this machine installs nothing from a bookworm archive"

if [ "$reuse" = no ] || [ ! -x "$root/usr/bin/apt-get" ]; then
  [ ! -e "$root" ] || [ -z "$(ls -A "$root")" ] || fail "$root is not empty (remove it, or --reuse it)"
  step "debootstrap bookworm from $mirror into $root"
  debootstrap --include=sudo bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    fail "debootstrap failed; see $root.debootstrap.log"
fi
awk '{ print "deb", $1, $2, "main" }' <<<"$archives" >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"
printf '127.0.0.1 localhost\n127.0.1.1 %s\n' "$(hostname)" >"$root/etc/hosts"
# Certificate authorities this machine's network may need to reach the registries through.
cp -r /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
inside id "$user" >/dev/null 2>&1 || inside useradd --create-home --shell /bin/bash "$user"
echo "$user ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
chmod 440 "$root/etc/sudoers.d/$user"

step "the tree copied in as $user's"
rm -rf "$root$tree"
mkdir -p "$root$tree"
git -C "$top" ls-files -z --cached --others --exclude-standard |
  (cd "$top" && tar --null --files-from=- --create --file=- --ignore-failed-read) | tar -x -C "$root$tree"
inside chown -R "$user:$user" "$tree"

step "set-up as root through sudo"
as_user sudo ./scripts/setup.sh
owned_elsewhere=$(find "$root$tree" ! -user "$(inside id -u "$user")" -printf '%P\n' | head -5)
[ -z "$owned_elsewhere" ] || fail "set-up left files in the tree that are not $user's: $owned_elsewhere"

step "./scripts/run.sh as $user until the server answers on port $port"
# In a network namespace of its own, so that no server of this machine holds the port; asked by
# the user, as the server answers its own user alone.
inside unshare --net -- /bin/sh -euc 'ip link set lo up; user=$1; shift; exec runuser -u "$user" -- "$@"' \
  sh "$user" /bin/bash -euc '
  cd "$1"
  log=$(mktemp)
  ./scripts/run.sh >"$log" 2>&1 &
  answers() {
    { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null || return 1
    printf "GET /key HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" >&3
    read -r _ status _ <&3 || status=
    exec 3<&-
    [ "$status" = 200 ]
  }
  port=$2
  # The build comes first: up to an hour on two cores.
  for ((tries = 18000; tries > 0; tries--)); do
    answers && exit 0
    kill -0 $! 2>/dev/null || break
    sleep 0.2
  done
  tail -20 "$log" >&2
  exit 1
' sh "$tree" "$port" || fail "./scripts/run.sh did not bring up a server that answers"

step "./scripts/test.sh $quick as $user"
as_user ./scripts/test.sh $quick || fail "./scripts/test.sh $quick failed"

step "done: the system takes $(du -sxh "$root" | cut -f1)"
