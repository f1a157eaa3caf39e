#!/usr/bin/env bash
# The station logger's systemd user unit, installed as a user installs into
# ~/.local and as the package installs into /usr (staged as CPack stages it):
# each lands where systemd's user manager reads units and starts the program of
# that installation, and systemd-analyze, where there is one, finds it sound.
# Usage: unit_install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "unit_install_test: $*" >&2; exit 1; }

# The unit found under `prefix` (staged under `stage`), checked.
check() {
  local stage=$1 prefix=$2 folder=$3
  local unit=$stage$prefix/$folder/quernavil-live.service
  [ -f "$unit" ] || fail "no unit in $prefix/$folder; units: $(find "$stage$prefix" -name '*.service')"
  local started
  started=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
  [ "$started" = "$prefix/bin/quernavil" ] || fail "the unit in $prefix starts $started"
  [ -x "$stage$started" ] || fail "$started was not installed"
  if command -v systemd-analyze >/dev/null; then
    mkdir -p "$root/check"
    sed "s|^ExecStart=$started |ExecStart=$stage$started |" "$unit" >"$root/check/quernavil-live.service"
    local said
    said=$(MANPATH="$stage$prefix/share/man" systemd-analyze verify "$root/check/quernavil-live.service" 2>&1) ||
      fail "systemd-analyze verify: $said"
    [ -z "$said" ] || fail "systemd-analyze verify: $said"
  fi
}

# A user's own installation: ~/.local/share/systemd/user, since systemd reads
# no ~/.local/lib/systemd/user.
home=$root/home
"$cmake" --install "$build" --prefix "$home/.local" >/dev/null
check "" "$home/.local" share/systemd/user
[ ! -e "$home/.local/lib/systemd" ] || fail "a unit in ~/.local/lib/systemd, which systemd does not read"

# The package's installation: /usr/lib/systemd/user, naming /usr/bin/quernavil.
DESTDIR=$root/stage "$cmake" --install "$build" --prefix /usr >/dev/null
check "$root/stage" /usr lib/systemd/user

echo "The user unit is where systemd reads it, for ~/.local and for /usr."
