#!/usr/bin/env bash
# Installs a build, moves the installed tree into a folder whose name has a
# space, builds a block outside the project (lag_block/) against the moved tree
# with find_package(plantsim), and runs it through the moved tree's plantsim
# info and plantsim run. The moved command also finds its own blocks beside it
# and runs an example bit for bit as the build's command does.
# usage: out_of_tree_block.sh BUILD_FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "$1")
work=$(mktemp -d)
trap "rm -rf \"$work\"" EXIT
unset PLANTSIM_BLOCK_PATH

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$work/installed" >/dev/null
tree="$work/moved plantsim"
mv "$work/installed" "$tree"
plantsim=$tree/bin/plantsim

# Nothing in the tree points back into the build or where it was installed.
for file in "$plantsim" "$tree"/lib/*.so; do
  runpath=$(readelf -d "$file" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
  case ":$runpath:" in
    *"$build"* | *"$work/installed"*) fail "$file looks for libraries in $runpath" ;;
  esac
done
"$plantsim" --version | grep -qx 'plantsim [0-9.]*' || fail "plantsim --version"

# The installed blocks, by name, beside the moved command: the build's run, bit for bit.
example=$tree/share/plantsim/examples/twin_rotor_open_loop.toml
"$plantsim" run "$example" -o "$work/moved.csv"
"$build/bin/plantsim" run "$example" -o "$work/built.csv"
cmp "$work/moved.csv" "$work/built.csv" || fail "the moved tree's run differs from the build's"
"$plantsim" info TAVIRON | grep -qF "$tree/lib/TAVIRON.so" || fail "plantsim info TAVIRON names another module"

# A block of its own, built against the moved tree.
cmake -S "$here/lag_block" -B "$work/lag build" -DCMAKE_PREFIX_PATH="$tree" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/lag build" >/dev/null
blocks=$work/lag\ build
[ -f "$blocks/LAG.so" ] && [ -f "$blocks/LAG.toml" ] || fail "the block's module and description are not side by side"

info=$("$plantsim" info LAG --block-path "$blocks")
for shown in "first-order lag" "tau" "time constant, s"; do
  grep -qF "$shown" <<<"$info" || fail "plantsim info LAG does not show '$shown': $info"
done
[ "$(PLANTSIM_BLOCK_PATH="$blocks" "$plantsim" info LAG)" = "$info" ] || fail "PLANTSIM_BLOCK_PATH finds another LAG"

# Its unit step: y(t) = 1 - exp(-t / tau), tau = 0.5, to the scenario's tolerance.
"$plantsim" run "$here/lag_block/lag_step.toml" --block-path "$blocks" -o "$work/lag.csv"
head -n1 "$work/lag.csv" | grep -qx 'time,y,u' || fail "LAG's CSV header: $(head -n1 "$work/lag.csv")"
awk -F, 'NR > 1 { t = $1; y = $2; e = y - (1 - exp(-t / 0.5)); if (e < 0) e = -e; if (e > worst) worst = e; n++
                  if ($3 != 1) steps++ }
         END { if (n < 10 || t != 2 || worst > 1e-6 || steps) {
                 printf "rows %d, last t %s, worst error %g, rows without the step %d\n", n, t, worst, steps; exit 1 } }' \
  "$work/lag.csv" || fail "LAG's step response"
echo "ok: a block built against the moved installation runs through its plantsim info and plantsim run"
