#!/usr/bin/env bash
# The one entry point of a new machine:
#   ./moraven.sh start   builds the program and starts it
#   ./moraven.sh test    builds everything and runs every test
#   ./moraven.sh bench   builds and runs the benchmarks
#   ./moraven.sh fuzz [SECONDS]  builds the fuzz targets and runs each of them
#                        longer (default 600 seconds each, six at a time)
# Missing Debian and npm packages are installed first; when nothing is missing
# that step is quiet and takes a moment.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"

say() { printf '%s\n' "$*" >&2; }
die() { say "moraven.sh: $*"; exit 1; }

jobs="${MORAVEN_JOBS:-$(nproc 2>/dev/null || echo 4)}"
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/moraven-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true

install_debian_packages() {
  local wanted missing=()
  mapfile -t wanted < <(grep -v -e '^#' -e '^[[:space:]]*$' tools/debian-packages.txt)
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "Installing Debian packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq >/dev/null || die "apt-get update failed; check the network and the package sources."
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
    || die "could not install: ${missing[*]} (run apt-get install by hand to see why)."
}

install_npm_packages() {
  [ -f ui/package.json ] || return 0
  command -v npm >/dev/null || die "npm is missing; install Node.js 20 or newer."
  local stamp="ui/node_modules/.moraven-lock"
  local want
  want="$(sha256sum ui/package-lock.json | cut -d' ' -f1)"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then return 0; fi
  say "Installing the web interface's npm packages"
  (cd ui && npm ci --no-audit --no-fund --loglevel=error >/dev/null) || die "npm ci failed in ui/."
  echo "$want" > "$stamp"
}

build_ui() {
  [ -f ui/package.json ] || return 0
  (cd ui && npm run --silent build >/dev/null) || die "building the web interface failed (cd ui && npm run build)."
}

configure_and_build() {
  local preset="$1"; shift
  cmake --preset "$preset" >/dev/null || die "cmake configure ($preset) failed."
  cmake --build --preset "$preset" -j "$jobs" "$@" || die "the build ($preset) failed."
}

install_debian_packages
install_npm_packages

case "${1:-}" in
  start)
    build_ui
    configure_and_build app --target moraven
    exec build/app/src/startup/moraven "${@:2}"
    ;;
  test)
    build_ui
    configure_and_build test
    failed=()
    failed_tests=build/test/failed-tests.log
    rm -f "$failed_tests"
    if ! ctest --test-dir build/test -j "$jobs" --output-on-failure --timeout 600; then
      failed+=(ctest)
      cp build/test/Testing/Temporary/LastTestsFailed.log "$failed_tests" 2>/dev/null || true
    fi
    ui_log=build/test/ui-tests.log
    if [ -f ui/package.json ]; then
      (cd ui && npm test --silent) > "$ui_log" 2>&1 || failed+=(interface)
    fi
    # A short fuzz run: four fuzzers at a time, about two minutes in all. The
    # fuzz tree goes afterwards (the compiler cache rebuilds it quickly), so
    # that several checkouts on one machine do not each keep one.
    configure_and_build fuzz
    targets=(build/fuzz/fuzz/*_fuzz)
    per_target=$(( 120 * 4 / ${#targets[@]} ))
    tools/run-fuzzers.sh "$(( per_target < 5 ? 5 : per_target ))" 4 || failed+=(fuzzers)
    rm -rf build/fuzz
    [ ${#failed[@]} -eq 0 ] && exit 0
    # The failures once more at the end, where a log shortened to its last
    # lines still shows them: the failed tests run again with their output
    # (which also tells a flaky test from a broken one), then their names.
    for step in "${failed[@]}"; do
      case "$step" in
        ctest)
          say "== the failed ctest tests, run once more"
          ctest --test-dir build/test --rerun-failed --output-on-failure --timeout 600 >&2 || true
          say "== ctest failed in the full run:"
          [ -f "$failed_tests" ] && sed 's/^/  /' "$failed_tests" >&2
          ;;
        interface)
          say "== the interface tests failed; the end of their report:"
          tail -n 60 "$ui_log" >&2
          ;;
      esac
    done
    say "moraven.sh test: failed: ${failed[*]}"
    exit 1
    ;;
  fuzz)
    configure_and_build fuzz
    tools/run-fuzzers.sh "${2:-600}" 6
    ;;
  bench)
    build_ui
    configure_and_build bench
    for b in build/bench/bench/*_bench; do
      [ -x "$b" ] || continue
      say "== $(basename "$b")"
      "$b" "${@:2}"
    done
    ;;
  *)
    say "usage: ./moraven.sh start | test | bench | fuzz [seconds]"
    exit 2
    ;;
esac
