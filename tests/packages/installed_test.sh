#!/bin/bash
# Opt-in (HANGUL_ICONV_REAL_INSTALL=1, as root): installs the packages that unpacked_test.sh
# built with apt, as a user does, and checks that the C library's iconv(1) lists the plug-in's
# names and converts through them without GCONV_PATH, also after the C library's cache is
# replaced by its own again (as an upgrade of the C library does); then purges them and checks
# that the C library's names and cache are as they were before.
# Usage: installed_test.sh PACKAGE_DIR SAMPLE COMMAND GCONV_NAME GCONV_ALIAS
# (COMMAND: the build tree's hangul-iconv, whose output the installed programs must give.)
set -euo pipefail
package_dir=$1 sample=$2 command=$3 gconv_name=$4 gconv_alias=$5
source "$(dirname "$0")/helpers.sh"

[[ ${HANGUL_ICONV_REAL_INSTALL:-} == 1 ]] ||
    skip "installs the packages on this machine, only with HANGUL_ICONV_REAL_INSTALL=1 (as root)"
[[ $(id -u) == 0 ]] || fail "HANGUL_ICONV_REAL_INSTALL=1 needs root: apt installs the packages"
debs=("$package_dir"/*.deb)
[[ -f ${debs[0]} ]] || fail "no packages in $package_dir (the test debian_packages builds them)"
packages=()
for deb in "${debs[@]}"; do
    package=$(dpkg-deb -f "$deb" Package)
    [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) != installed ]] ||
        fail "$package is installed already: remove it first, so that the test can compare with the machine without it"
    packages+=("$package")
done
gconv_dir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/gconv
cache=$gconv_dir/gconv-modules.cache
unset GCONV_PATH HANGUL_ICONV_MODULE_DIR
export DEBIAN_FRONTEND=noninteractive
scratch=$(mktemp -d)
purge() { apt-get purge --yes "${packages[@]}"; }
trap 'purge >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT

before=$(glibc_state "$cache")
cp -p "$cache" "$scratch/glibc.cache"
expected=$("$command" -f CP949 -t UTF-8 "$sample")

echo "== apt-get install ${debs[*]##*/}"
apt-get install --yes --no-install-recommends "${debs[@]}"
expect_system_wide "$gconv_name" "$gconv_alias" "$sample" "$expected"
if command -v pkg-config >/dev/null; then
    expect "pkg-config's version" "$(pkg-config --modversion hangul-iconv)" "$(dpkg-deb -f "${debs[0]}" Version)"
fi
echo "== the plug-in is registered system-wide and converts"

# An upgrade of the C library puts its own cache back: the trigger puts the plug-in in again.
cp -p "$scratch/glibc.cache" "$cache"
! registered "$gconv_name" "$gconv_alias" ||
    fail "the C library lists $gconv_name from its own cache: the test cannot see the trigger's work"
dpkg-trigger --no-await "$gconv_dir"
dpkg --triggers-only --pending
registered "$gconv_name" "$gconv_alias" ||
    fail "the trigger did not register $gconv_name again once the C library's cache came back"
echo "== the trigger rebuilt the cache once the C library's own came back"

echo "== apt-get purge ${packages[*]}"
purge
expect "the C library's names and cache after the purge" "$(glibc_state "$cache")" "$before"
echo "== the C library's names and cache are as before"
