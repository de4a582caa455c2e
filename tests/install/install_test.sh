#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and checks what a sysop gets.
#   install_test.sh tree    BUILD SOURCE VERSION   files, --help of both programs, man pages
#   install_test.sh package BUILD SOURCE VERSION   the Debian package: control fields, same files
# Every missing tool is a failure, never a skip.
set -uo pipefail
mode=$1 build=$2 source=$3 version=$4
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tamlex-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0

fail() {
  echo "FAIL: $*" >&2
  failed=1
}

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (tools/install-deps.sh installs it)" >&2; exit 1; }
  done
}

# The files an install under /usr must hold, one path a line, sorted.
expected_files() {
  {
    printf '%s\n' usr/bin/tamlex usr/bin/tamlex-setup \
      usr/share/man/man1/tamlex.1.gz usr/share/man/man1/tamlex-setup.1.gz \
      usr/share/doc/tamlex/README.md usr/share/doc/tamlex/BBS-SETUP.md \
      usr/share/doc/tamlex/changelog.Debian.gz usr/share/doc/tamlex/copyright \
      usr/share/lintian/overrides/tamlex \
      usr/share/tamlex/Screen.dat usr/share/tamlex/PostCode.DAT usr/share/tamlex/uk-postcode-districts.csv
    for s in "$source"/data/screens/*.ans.txt; do echo "usr/share/tamlex/screens/${s##*/}"; done
  } | LC_ALL=C sort
}

# Installs the build under prefix /usr into DESTDIR $1 (extra arguments go to cmake --install).
install_into() {
  local dest=$1
  shift
  DESTDIR=$dest cmake --install "$build" --prefix /usr "$@" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; fail "cmake --install into $dest failed"; }
}

# Runs "$@" with its standard output into file $1; it must exit 0, print text
# holding $2 and write nothing to standard error.
check_help() {
  local out=$1 expect=$2
  shift 2
  "$@" >"$out" 2>"$scratch/help.err"
  local rc=$?
  [[ $rc -eq 0 ]] || fail "$* exited $rc"
  grep -qF -- "$expect" "$out" || fail "$* does not print \"$expect\""
  [[ ! -s $scratch/help.err ]] || fail "$* wrote to standard error: $(cat "$scratch/help.err")"
}

# Every word of $3 (one a line) must head an entry of section $2 of the
# formatted page $1: an entry's tag starts 7 columns in.
check_entries() {
  local page=$1 section=$2 words=$3 text word
  text=$(LC_ALL=C MANWIDTH=80 man -l "$page" 2>/dev/null |
    awk -v s="$section" '/^[A-Z]/ { inside = ($0 == s) } inside')
  [[ -n $text ]] || { fail "${page##*/} has no $section section"; return; }
  while read -r word; do
    [[ -z $word ]] && continue
    [[ $word =~ ^[A-Za-z0-9_/-]+$ ]] || { fail "cannot look for \"$word\" in ${page##*/}"; continue; }
    grep -qE "^ {7}(.*[ ,])?$word" <<<"$text" || fail "${page##*/} has no $section entry for $word"
  done <<<"$words"
}

check_tree() {
  need cmake man groff
  local root=$scratch/root
  install_into "$root"

  local actual
  actual=$(cd "$root" && find . -type f -printf '%P\n' | LC_ALL=C sort)
  [[ $actual == "$(expected_files)" ]] ||
    fail "installed files differ from the expected ones:
$(diff <(expected_files) <(printf '%s\n' "$actual"))"
  [[ -z $(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr) ]] || fail "files installed outside usr/"
  for exe in tamlex tamlex-setup; do
    [[ -x $root/usr/bin/$exe ]] || fail "usr/bin/$exe is not executable"
  done
  for f in Screen.dat PostCode.DAT; do
    cmp -s "$build/data/$f" "$root/usr/share/tamlex/$f" || fail "usr/share/tamlex/$f is not the built one"
  done
  cmp -s "$source/data/uk-postcode-districts.csv" "$root/usr/share/tamlex/uk-postcode-districts.csv" ||
    fail "uk-postcode-districts.csv differs"
  for s in "$source"/data/screens/*.ans.txt; do
    cmp -s "$s" "$root/usr/share/tamlex/screens/${s##*/}" || fail "screens/${s##*/} differs"
  done

  check_help "$scratch/tamlex.help" "Usage: tamlex" "$root/usr/bin/tamlex" --help
  check_help "$scratch/setup.help" "Usage: tamlex-setup" "$root/usr/bin/tamlex-setup" --help
  local help setup_help
  help=$(cat "$scratch/tamlex.help")
  setup_help=$(cat "$scratch/setup.help")
  [[ $(head -n1 <<<"$help") == *" $version "* ]] || fail "tamlex --help does not name version $version"

  local page err
  for page in "$root"/usr/share/man/man1/*.1.gz; do
    err=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [[ $? -eq 0 && -z $err ]] || fail "man --warnings -l ${page##*/}: ${err:-non-zero exit}"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
      zgrep -qE "^\.SH \"?$section\"?\$" "$page" || fail "${page##*/} has no $section section"
    done
  done

  # What --help names, the pages describe: each switch, variable, option and key.
  local page1=$root/usr/share/man/man1/tamlex.1.gz page8=$root/usr/share/man/man1/tamlex-setup.1.gz
  check_entries "$page1" OPTIONS "$(
    grep -oE '^  (/[A-Z](, /[A-Z])*|--?[a-z]+)' <<<"$help" | tr ',' '\n' | tr -d ' ')"
  check_entries "$page1" ENVIRONMENT "$(
    sed -n '/^Environment:/,$p' <<<"$help" | grep -oE '^  [A-Z][A-Z_0-9]+' |
      sed 's/^ *//; s/[0-9]*$//; s/_DRIVE_[A-Z]$/_DRIVE_/')"
  check_entries "$page8" OPTIONS "$(
    grep -oE -- '--[a-z-]+' <<<"$setup_help" | sort -u
    sed -n '/^Keys/,$p' <<<"$setup_help" | grep -oE '\b[A-Z][a-z]+[A-Za-z]*[A-Za-z]' | grep -v '^Keys$')"
}

# The Debian package that owns a library, tried under its own name and its
# resolved one (with and without the /usr of a merged /usr).
owner_of() {
  local real candidate owner
  real=$(readlink -f "$1")
  for candidate in "$1" "$real" "${real#/usr}"; do
    owner=$(dpkg -S "$candidate" 2>/dev/null | head -n1 | cut -d: -f1)
    [[ -n $owner ]] && { echo "$owner"; return; }
  done
}

check_package() {
  need cmake cpack dpkg-deb
  local pkgdir=$scratch/pkg
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$pkgdir" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; return; }
  local debs=("$pkgdir"/*.deb)
  [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { fail "cpack made no single .deb: ${debs[*]}"; return; }
  local deb=${debs[0]}

  [[ $(dpkg-deb -f "$deb" Package) == tamlex ]] || fail "package name is not tamlex"
  [[ $(dpkg-deb -f "$deb" Version) == "$version"-* ]] || fail "package version does not start with $version"
  [[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "package has no maintainer"
  [[ $(dpkg-deb -f "$deb" Description) == *USERS.BBS* ]] || fail "package has no long description"
  # Each shared library the programs load must come from a package it depends on.
  local depends lib owner
  depends=$(dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g; s/ //g' | tr ',|' '\n\n')
  for lib in $(ldd "$build/tamlex" "$build/tamlex-setup" | awk '$2 == "=>" && $3 ~ /^\// {print $3}' | sort -u); do
    owner=$(owner_of "$lib")
    [[ -n $owner ]] || { fail "no package owns $lib"; continue; }
    grep -qxF -- "$owner" <<<"$depends" || fail "Depends lacks $owner for ${lib##*/}: $(tr '\n' ' ' <<<"$depends")"
  done

  # The package holds exactly what a stripped install holds.
  local unpacked=$scratch/unpacked installed=$scratch/installed
  dpkg-deb -x "$deb" "$unpacked" || fail "dpkg-deb -x failed"
  install_into "$installed" --strip
  diff -r "$installed" "$unpacked" >"$scratch/diff.txt" || fail "package and install differ:
$(cat "$scratch/diff.txt")"
  check_help "$scratch/unpacked.help" "Usage: tamlex" "$unpacked/usr/bin/tamlex" --help

  # What Debian's own check finds in the package: no error and no warning.
  need lintian
  lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 ||
    fail "lintian: $(grep -E '^[EW]:' "$scratch/lintian.log" || cat "$scratch/lintian.log")"
}

case $mode in
  tree) check_tree ;;
  package) check_package ;;
  *) echo "usage: $0 tree|package BUILD SOURCE VERSION" >&2; exit 2 ;;
esac
exit $failed
