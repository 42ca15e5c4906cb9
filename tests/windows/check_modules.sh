#!/usr/bin/env bash
# Checks the DLLs and programs of a Windows build with objdump: every block
# module exports exactly mexFunction and needs nothing but the array and
# message libraries and the system's own DLLs; no DLL or program of the build
# needs the compiler's runtime (libstdc++, libgcc, winpthread) as a DLL. The
# blocks' maths are their own: no block module imports a maths function (the
# system's would decide its results) or holds an x87 instruction that rounds:
# a transcendental, an argument reduction or arithmetic in 80-bit registers
# (arm_pendulum/maths.h; the 32-bit calling convention still returns a double
# in an x87 register, which loads and stores it exactly).
# usage: check_modules.sh BUILD_FOLDER TRIPLET   (e.g. build-windows-i686 i686-w64-mingw32)
set -euo pipefail
build=$1 objdump=$2-objdump
failures=0

fail() {
  echo "FAIL $1" >&2
  failures=$((failures + 1))
}

imports() { "$objdump" -p "$1" | awk '/DLL Name:/ {print $3}'; }
# The functions a module imports, as DLL:function.
imported_functions() {
  "$objdump" -p "$1" | awk '/DLL Name:/ {dll = $3} /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ && dll {print dll ":" $NF}'
}

# The C library's maths functions (double, float and long double forms), and the x87
# instructions that compute a transcendental function, reduce its argument or round arithmetic.
maths_function='^_*(a?(sin|cos|tan)h?|atan2|sincos|exp(2|10|m1)?|log(2|10|1p|b)?|pow|sqrt|cbrt|hypot|fmod|remainder|remquo|erfc?|[lt]gamma|j[01n]|y[01n])[fl]?$'
x87_maths='^(fsin|fcos|fsincos|fptan|fpatan|f2xm1|fyl2x|fyl2xp1|fprem1?|fscale|frndint|fsqrt|fi?(add|subr?|mul|divr?)p?[lsq]?)$'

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
  maths_imports=$(imported_functions "$module" | awk -F: -v pattern="$maths_function" '$2 ~ pattern' | sort -u)
  [ -z "$maths_imports" ] || fail "$module imports maths functions: $(echo $maths_imports)"
  x87=$("$objdump" -d --no-show-raw-insn "$module" | awk -F'\t' -v pattern="$x87_maths" \
        'NF >= 2 {split($2, op, " "); if (op[1] ~ pattern) print op[1]}' | sort | uniq -c | awk '{print $2 " (" $1 ")"}')
  [ -z "$x87" ] || fail "$module holds x87 maths instructions: $(echo $x87)"
done
for file in "$build"/bin/*.dll "$build"/bin/*.exe; do
  for needed in $(imports "$file"); do
    echo "${needed,,}" | grep -Eq "$allowed" || fail "$file needs $needed"
  done
done
[ "$failures" -eq 0 ] && echo "ok   $build: ${#modules[@]} block modules export only mexFunction, import no maths function and hold no x87 maths instruction; no DLL beyond the system's and the build's own"
exit $((failures > 0))
