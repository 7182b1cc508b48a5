#!/bin/bash
# Builds the Debian packages from the source tree with debian/build-packages, checks them with
# lintian when it is installed, unpacks them into a scratch root with dpkg-deb -x and uses them
# there as they are used once installed: the command and the Python package on the sample, a C
# and a C++ program built through the CMake package and through pkg-config, the bash completion, and the C library's
# iconv(1) through the plug-in (with GCONV_PATH, the plug-in not being registered system-wide).
# Where a private mount namespace can be had (as root, or as a user where the kernel allows),
# overlay_test.sh then lays them over /usr there and checks them system-wide. The packages stay
# in WORK_DIR/packages for the real install test.
# Usage: unpacked_test.sh SOURCE_DIR WORK_DIR VERSION COMMAND GCONV_NAME GCONV_ALIAS SANITIZERS
# (COMMAND: the build tree's hangul-iconv, whose output the unpacked programs must give.)
set -euo pipefail
source_dir=$1 work_dir=$2 version=$3 command=$4 gconv_name=$5 gconv_alias=$6 sanitizers=$7
here=$(dirname "$0")
source "$here/helpers.sh"

[[ -z $sanitizers ]] ||
    skip "a sanitizer build: the packages come from a build of their own, which the default preset's suite tests"
for tool in dpkg-buildpackage dpkg-deb dpkg-architecture dpkg-checkbuilddeps; do
    command -v $tool >/dev/null || skip "no $tool on this machine (Debian's dpkg-dev)"
done
unmet=$(cd "$source_dir" && dpkg-checkbuilddeps -Pnocheck 2>&1) ||
    skip "the packages' build dependencies are missing: ${unmet#*: error: }"

rm -rf "$work_dir"
mkdir -p "$work_dir"
packages=$work_dir/packages
if ! "$source_dir/debian/build-packages" "$packages" >"$work_dir/build.log" 2>&1; then
    cat "$work_dir/build.log"
    fail "debian/build-packages"
fi
debs=("$packages"/*.deb)
echo "built: ${debs[*]##*/}"
for deb in "${debs[@]}"; do
    expect "version of ${deb##*/}" "$(dpkg-deb -f "$deb" Version)" "$version"
done

if command -v lintian >/dev/null; then
    lintian --display-info --pedantic --fail-on error,warning,info "$packages"/*.changes ||
        fail "lintian found the faults above"
    echo "lintian: no tags"
else
    echo "lintian is not installed: the packages are not checked with it"
fi

root=$work_dir/root
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
libdir=$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
unset HANGUL_ICONV_MODULE_DIR GCONV_PATH
sample=$source_dir/samples/korean-cp949.txt
expected=$("$command" -f CP949 -t UTF-8 "$sample")

# The command, with the unpacked library found through the loader's path (not a copy installed
# on the machine), and that library's modules found beside it.
[[ $(LD_LIBRARY_PATH=$libdir ldd "$root/usr/bin/hangul-iconv") == *"$libdir/libhangul-iconv.so.0 "* ]] ||
    fail "the unpacked command does not load the unpacked library"
expect "the unpacked command on the sample" \
    "$(LD_LIBRARY_PATH=$libdir "$root/usr/bin/hangul-iconv" -f CP949 -t UTF-8 "$sample")" "$expected"
expect "the unpacked bash completion of -f CP9" "$(
    export LD_LIBRARY_PATH=$libdir
    source "$root/usr/share/bash-completion/completions/hangul-iconv"
    COMP_WORDS=("$root/usr/bin/hangul-iconv" -f CP9) COMP_CWORD=2
    _hangul_iconv "${COMP_WORDS[0]}" CP9 -f
    echo "${COMPREPLY[*]}")" CP949

# The Python package with Debian's own interpreter, which it is built for, and the unpacked
# library found through the loader's path.
decode_sample='import sys, hangul_iconv; sys.stdout.write(open(sys.argv[1], "rb").read().decode("hangul-cp949"))'
expect "the unpacked Python package on the sample" "$(
    PYTHONPATH=$root/usr/lib/python3/dist-packages LD_LIBRARY_PATH=$libdir PYTHONDONTWRITEBYTECODE=1 \
        /usr/bin/python3 -c "$decode_sample" "$sample")" "$expected"

# A C and a C++ consumer through the CMake package.
consumer_dir=$source_dir/tests/install/consumer
consumer_build=$work_dir/cmake-consumer
if ! { cmake -S "$consumer_dir" -B "$consumer_build" -DCMAKE_PREFIX_PATH="$root/usr" &&
    cmake --build "$consumer_build"; } >"$work_dir/consumer.log" 2>&1; then
    cat "$work_dir/consumer.log"
    fail "the consumer through the CMake package"
fi
expect "the CMake package found" "$(sed -n 's/^hangul-iconv_DIR:PATH=//p' "$consumer_build/CMakeCache.txt")" \
    "$libdir/cmake/hangul-iconv"
for consumer in consumer consumer_c; do
    expect "$consumer through the CMake package" "$("$consumer_build/$consumer")" EAB080
done

# The same two through pkg-config, when it is installed.
if command -v pkg-config >/dev/null; then
    export PKG_CONFIG_LIBDIR=$libdir/pkgconfig
    expect "pkg-config's version" "$(pkg-config --modversion hangul-iconv)" "$version"
    read -ra flags <<<"$(pkg-config --cflags --libs hangul-iconv)"
    cc "$consumer_dir/consumer.c" "${flags[@]}" -o "$work_dir/pkg-config-consumer_c" ||
        fail "the C consumer does not build with pkg-config's flags: ${flags[*]}"
    c++ "$consumer_dir/consumer.cpp" "${flags[@]}" -o "$work_dir/pkg-config-consumer" ||
        fail "the C++ consumer does not build with pkg-config's flags: ${flags[*]}"
    for consumer in consumer consumer_c; do
        expect "$consumer through pkg-config" "$(LD_LIBRARY_PATH=$libdir "$work_dir/pkg-config-$consumer")" EAB080
    done
else
    echo "pkg-config is not installed: the consumers through it are not built"
fi

# The C library's iconv(1) through the unpacked plug-in, which finds the unpacked modules; and
# the system-wide snippet names the plug-in where its package puts it (a name relative to the
# folder that holds gconv-modules.d).
if command -v iconv >/dev/null; then
    expect "iconv(1) through the unpacked plug-in" \
        "$(GCONV_PATH=$libdir/hangul-iconv/gconv iconv -f "$gconv_name" -t UTF-8 "$sample")" "$expected"
fi
modules=0
while read -r directive _ _ module _; do
    [[ $directive == module ]] || continue
    [[ $module != /* ]] || fail "the snippet names $module absolutely, which the C library's cache cannot use"
    [[ -f $libdir/gconv/$module.so ]] || fail "the snippet names $module.so, which no package holds"
    modules=$((modules + 1))
done <"$libdir/gconv/gconv-modules.d/hangul-iconv.conf"
((modules > 0)) || fail "the snippet names no plug-in"
echo "the unpacked packages work"

namespace=(unshare --mount --propagation private)
[[ $(id -u) == 0 ]] || namespace+=(--map-root-user)
if "${namespace[@]}" true 2>/dev/null; then
    printf '%s' "$expected" >"$work_dir/expected"
    status=0
    "${namespace[@]}" bash "$here/overlay_test.sh" "$root" "$work_dir" "$packages" "$sample" "$work_dir/expected" \
        "$gconv_name" "$gconv_alias" || status=$?
    ((status == 0 || status == 77)) || fail "the packages system-wide, in a private overlay of /usr"
else
    echo "not checked system-wide: no private mount namespace (unshare) here"
fi
