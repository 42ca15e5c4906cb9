#!/usr/bin/env python3
"""Splits a callgrind profile of one engine run into who spent the instructions.

Reads a callgrind output file (collected inside sim::Simulate only) and prints
a Markdown table of instructions by part:

  block methods   every call into a block module (its run-time methods and the
                  library functions they call, sin, cos, tanh, ...)
  SUNDIALS        every call into a SUNDIALS library (shared, or linked in
                  from the build of its source in .cache/sundials-linux), less the callbacks it
                  makes into the engine; the fixed-length vector kernels of
                  sim/fixed_vector_ops.cpp count here, they do SUNDIALS' work
  input sources   the scenario's signal generators (scenario/sources.cpp)
  logging         the recorder that receives each major step's row
  engine          everything else: the loop, the block's ODE view, the
                  adapters, the host's instance class, and the C and C++
                  library calls they make

Each part is the inclusive cost of the call edges into it from outside, which
is exact here: block modules, sources and recorders call nothing but system
libraries, and SUNDIALS calls back only through the adapters' trampolines.
"""
import argparse
import collections
import os
import re
import sys


def parse(path):
    """Returns (total, functions, edges, own).

    functions: key -> (object, file); edges: (caller key, callee key) -> [calls, inclusive];
    own: key -> instructions executed in the function itself (inlined code included).
    A key is (object, function name), since names repeat across objects.
    """
    names = {"ob": {}, "fl": {}, "fn": {}}
    space = {"ob": "ob", "cob": "ob", "fl": "fl", "fi": "fl", "fe": "fl", "cfi": "fl", "cfl": "fl",
             "fn": "fn", "cfn": "fn"}
    compressed = re.compile(r"^\((\d+)\)(?: (.*))?$")

    def name(kind, text):
        match = compressed.match(text)
        if not match:
            return text
        table = names[space[kind]]
        if match.group(2) is not None:
            table[match.group(1)] = match.group(2)
        return table[match.group(1)]

    functions = {}
    edges = collections.defaultdict(lambda: [0, 0])
    own = collections.Counter()
    total = None
    ob = fl = fn = None
    cob = cfn = cfl = None
    pending_calls = None
    with open(path) as profile:
        for line in profile:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if line.startswith("totals:") or line.startswith("summary:"):
                total = int(line.split()[1])
                continue
            key, sep, value = line.partition("=")
            if sep and key in space:
                resolved = name(key, value)
                if key == "ob":
                    ob = resolved
                elif key == "fl":
                    fl = resolved
                elif key == "fn":
                    fn = (ob, resolved)
                    functions.setdefault(fn, (ob, fl))
                    cob = cfl = None
                elif key == "cob":
                    cob = resolved
                elif key in ("cfi", "cfl"):
                    cfl = resolved
                elif key == "cfn":
                    cfn = resolved
                continue  # fi/fe change the file of inlined lines only
            if line.startswith("calls="):
                pending_calls = int(line[len("calls="):].split()[0])
                continue
            if pending_calls is not None:
                fields = line.split()
                cost = int(fields[1]) if len(fields) > 1 else 0
                callee = (cob or ob, cfn)
                functions.setdefault(callee, (cob or ob, cfl or fl))
                edge = edges[(fn, callee)]
                edge[0] += pending_calls
                edge[1] += cost
                pending_calls = None
                cob = cfl = None
                continue
            fields = line.split()
            if fn is not None and len(fields) > 1 and fields[0][0] in "0123456789+-*":
                own[fn] += int(fields[1])
            # other lines (version:, events:, jump=, ...): not needed
    if total is None:
        sys.exit(f"{path}: no totals line; not a callgrind profile")
    return total, functions, edges, own


def classify(key, where):
    # By object, then by name; callgrind's file of a function may be that of a
    # header inlined at its first instruction, so file names only back names up.
    obj, function = key
    fil = where[1] or ""
    base = os.path.basename(obj or "")
    if base in ("TAVIRON.so", "PELDRASK.so"):
        return "block methods"
    if base.startswith("libsundials_") or "sim::sundials::(anonymous namespace)::Fixed<" in function \
            or fil.endswith("sim/fixed_vector_ops.cpp") or re.search(r"/sundials-[0-9][^/]*/src/", fil):
        return "SUNDIALS"
    if re.search(r"scenario::\(anonymous namespace\)::\w*Source::", function) or fil.endswith("scenario/sources.cpp"):
        return "input sources"
    if "cli::CsvWriter::" in function or "Recorder::Record" in function or fil.endswith("cli/csv_writer.cpp"):
        return "logging"
    return None  # the engine, or a system library (counted with its caller)


OUR_NAMESPACES = re.compile(r"(^|[\s(<,*&])(sim|host|cli|scenario|taviron|peldrask)::")


SYSTEM_PREFIXES = ("libc.so", "libm.so", "libstdc++", "libgcc_s", "ld-linux", "libfmt", "libmx.so", "libmex.so")


def system_functions(functions, edges):
    """The functions that count with their caller: those of system libraries,
    and templates of system headers instantiated in our code (std::, fmt::),
    except the ones that call back into our code (std::function's handlers),
    which count as the code around them."""
    system = set()
    for key, (obj, fil) in functions.items():
        if os.path.basename(obj or "").startswith(SYSTEM_PREFIXES):
            system.add(key)
        elif (fil or "").startswith("/usr/include/") and not OUR_NAMESPACES.search(key[1].split("(")[0]):
            system.add(key)
    changed = True
    while changed:
        changed = False
        for caller, callee in edges:
            objects = os.path.basename(functions.get(caller, (None, None))[0] or "")
            if caller in system and callee not in system and not objects.startswith(SYSTEM_PREFIXES):
                system.discard(caller)
                changed = True
    return system


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("profile")
    parser.add_argument("--top", type=int, default=12, help="list the engine's most expensive call edges")
    args = parser.parse_args()

    total, functions, edges, own = parse(args.profile)
    group_of = {key: classify(key, where) for key, where in functions.items()}
    system = system_functions(functions, edges)
    is_system = lambda key: key in system
    parts = collections.Counter()
    calls = collections.Counter()
    for (caller, callee), (count, cost) in edges.items():
        into, outof = group_of.get(callee), group_of.get(caller)
        if into is not None and into != outof:
            parts[into] += cost
            calls[into] += count
        # SUNDIALS' callbacks into the engine (right-hand side, root functions) are not SUNDIALS' own.
        if outof == "SUNDIALS" and into != "SUNDIALS" and not is_system(callee):
            parts["SUNDIALS"] -= cost
    parts["engine"] = total - sum(parts.values())

    print(f"| part | instructions | share |")
    print(f"|---|---:|---:|")
    for part in ("block methods", "SUNDIALS", "input sources", "logging", "engine"):
        print(f"| {part} | {parts[part]:,} | {100.0 * parts[part] / total:.1f} % |")
    print(f"| total (inside sim::Simulate) | {total:,} | 100 % |")

    if args.top > 0:
        # The engine's share by function: what it executes itself plus the
        # system-library calls it makes (memcpy, malloc, ...).
        # Callers of sim::Simulate (main, ...) lie outside the collected run.
        callers = collections.defaultdict(set)
        for caller, callee in edges:
            callers[callee].add(caller)
        outside = set()
        frontier = [key for key in functions if key[1].startswith("sim::Simulate(")]
        while frontier:
            for caller in callers[frontier.pop()]:
                if caller not in outside:
                    outside.add(caller)
                    frontier.append(caller)
        in_engine = lambda key: group_of.get(key) is None and not is_system(key) and key not in outside
        spent = collections.Counter()
        for key in functions:
            if in_engine(key):
                spent[key] += own[key]
        for (caller, callee), (count, cost) in edges.items():
            if in_engine(caller) and is_system(callee):
                spent[caller] += cost
        print()
        print(f"The engine's share by function (own instructions and the system-library calls it makes):")
        print()
        print(f"| function | instructions | share of total |")
        print(f"|---|---:|---:|")
        for key, cost in spent.most_common(args.top):
            print(f"| `{short(key[1])}` | {cost:,} | {100.0 * cost / total:.1f} % |")
        rest = sum(spent.values()) - sum(cost for _, cost in spent.most_common(args.top))
        print(f"| everything else | {rest:,} | {100.0 * rest / total:.1f} % |")
        if abs(sum(spent.values()) - parts["engine"]) > 0.001 * total:
            print(f"\n(these add up to {sum(spent.values()):,}, not the engine's {parts['engine']:,}: "
                  f"a call from a system library back into our code is counted twice)")


def short(function):
    function = re.sub(r"\(anonymous namespace\)::", "", function)
    function = re.sub(r"std::span<([^,>]*), 18446744073709551615ul>", r"span<\1>", function)
    return function if len(function) < 90 else function[:87] + "..."


if __name__ == "__main__":
    main()
