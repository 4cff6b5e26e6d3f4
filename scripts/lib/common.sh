# Shared by the scripts in scripts/: source it, do not run it.
#   . "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
# Sets root (the repository's top folder) and gives the functions below.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# die_with STATUS MESSAGE...: "SCRIPT: MESSAGE" on stderr, then exit with STATUS. SCRIPT is
# $script_name when set, else the name the script was run by.
die_with() {
  local status="$1"
  shift
  echo "${script_name:-$(basename "$0")}: $*" >&2
  exit "$status"
}

# die MESSAGE...: the same, with exit status 1.
die() { die_with 1 "$@"; }

# install_deps: the Debian packages every script needs (scripts/install-deps), once per run.
install_deps() {
  [ -n "${deps_installed:-}" ] && return 0
  "$root/scripts/install-deps"
  deps_installed=1
}

# build_dir FLAVOUR: the folder that FLAVOUR (release, asan or tsan) is built into.
build_dir() {
  case "$1" in
    release) echo "$root/build" ;;
    asan | tsan) echo "$root/build-$1" ;;
    *) echo "unknown flavour: $1 (release, asan or tsan)" >&2; return 2 ;;
  esac
}

# build_flavour [FLAVOUR [TARGET ...]]: configures and builds FLAVOUR (default release) with
# scripts/build: everything, or only the TARGETs named and what they need.
build_flavour() { "$root/scripts/build" "$@"; }

# use_release_build TARGET...: sets build to the folder with the release binaries. With
# TAMBERLIN_BUILD_DIR set, that folder, and nothing is installed or built; otherwise build/, after
# installing and building the TARGETs (only those: a first try-out compiles no test), whose output
# goes to stderr.
use_release_build() {
  if [ -n "${TAMBERLIN_BUILD_DIR:-}" ]; then
    build="$(cd "$TAMBERLIN_BUILD_DIR" && pwd)"
  else
    install_deps >&2
    build_flavour release "$@" >&2
    build="$(build_dir release)"
  fi
}
