#!/bin/bash
# Run by unpacked_test.sh in a private mount namespace: lays the unpacked packages over /usr
# (an overlay, so the machine's own /usr is untouched), runs the plug-in package's maintainer
# scripts as dpkg runs them on install, after an upgrade of the C library and on removal, and
# checks that the C library's iconv(1) converts through the plug-in without GCONV_PATH, that
# Python imports the Python package with no path, and that the C library's names and cache are
# as before once the packages are gone.
# Usage: overlay_test.sh ROOT WORK_DIR PACKAGE_DIR SAMPLE EXPECTED_FILE GCONV_NAME GCONV_ALIAS
set -euo pipefail
root=$1 work_dir=$2 package_dir=$3 sample=$4 expected_file=$5 gconv_name=$6 gconv_alias=$7
source "$(dirname "$0")/helpers.sh"
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
unset GCONV_PATH HANGUL_ICONV_MODULE_DIR LD_LIBRARY_PATH

gconv_dir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/gconv
cache=$gconv_dir/gconv-modules.cache
before=$(glibc_state "$cache")
cp "$cache" "$work_dir/glibc.cache"
scripts=$work_dir/gconv-control
dpkg-deb -e "$package_dir"/hangul-iconv-gconv_*.deb "$scripts"
maintainer_script() { sh "$scripts/$1" "${@:2}"; }

mkdir -p "$work_dir/overlay"
mount -t overlay overlay -o "lowerdir=/usr,upperdir=$root/usr,workdir=$work_dir/overlay" /usr ||
    skip "no overlay of /usr in a private mount namespace here"
maintainer_script postinst configure
expect_system_wide "$gconv_name" "$gconv_alias" "$sample" "$(cat "$expected_file")"
echo "system-wide, in a private overlay of /usr: the plug-in is registered and converts"
expect "the Python package system-wide" "$(PYTHONDONTWRITEBYTECODE=1 python3 -c \
    'import sys, hangul_iconv; sys.stdout.write(open(sys.argv[1], "rb").read().decode("hangul-cp949"))' "$sample")" \
    "$(cat "$expected_file")"

cp "$work_dir/glibc.cache" "$cache"
! registered "$gconv_name" "$gconv_alias" || fail "the C library lists $gconv_name from its own cache"
maintainer_script postinst triggered "$gconv_dir"
registered "$gconv_name" "$gconv_alias" || fail "the trigger did not register $gconv_name again"
echo "system-wide: the trigger rebuilds the cache once the C library's own comes back"

for deb in "$package_dir"/*.deb; do
    dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|; /[^/]$/p' | xargs rm -f
done
maintainer_script postrm remove
maintainer_script postrm purge
expect "the C library's names and cache after removal" "$(glibc_state "$cache")" "$before"
echo "system-wide: the C library's names and cache are as before once the packages are gone"
