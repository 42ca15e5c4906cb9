#!/usr/bin/env bash
# Checks the DLLs and programs of a Windows build with objdump -p: every block
# module exports exactly mexFunction and needs nothing but the array and
# message libraries and the system's own DLLs; no DLL or program of the build
# needs the compiler's runtime (libstdc++, libgcc, winpthread) as a DLL.
# usage: check_modules.sh BUILD_FOLDER TRIPLET   (e.g. build-windows-i686 i686-w64-mingw32)
set -euo pipefail
build=$1 objdump=$2-objdump
failures=0

fail() {
  echo "FAIL $1" >&2
  failures=$((failures + 1))
}

imports() { "$objdump" -p "$1" | awk '/DLL Name:/ {print $3}'; }

# The system's DLLs a console program may need, and the build's own two libraries.
allowed='^(libmx\.dll|libmex\.dll|kernel32\.dll|msvcrt\.dll|advapi32\.dll|user32\.dll|shell32\.dll)$'

modules=("$build"/lib/*.dll)
[ -e "${modules[0]}" ] || fail "no block module in $build/lib"
for module in "${modules[@]}"; do
  exports=$("$objdump" -p "$module" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[/ && NR > 1 {print $NF}')
  [ "$exports" = "mexFunction" ] || fail "$module exports: $(echo $exports)"
  for needed in $(imports "$module"); do
    echo "${needed,,}" | grep -Eq "$allowed" || fail "$module needs $needed"
  done
done
for file in "$build"/bin/*.dll "$build"/bin/*.exe; do
  for needed in $(imports "$file"); do
    echo "${needed,,}" | grep -Eq "$allowed" || fail "$file needs $needed"
  done
done
[ "$failures" -eq 0 ] && echo "ok   $build: ${#modules[@]} block modules export only mexFunction; no DLL beyond the system's and the build's own"
exit $((failures > 0))
