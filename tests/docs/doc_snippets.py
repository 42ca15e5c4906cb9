"""The fenced blocks of the manual: read from Markdown, run in a folder of their own, their shown output compared.

A block's info string is its language and its attributes:

    ```sh                 a shell script, run with `set -euo pipefail`; it must succeed
    ```console            `$ COMMAND` lines, each followed by the output it prints (stdout and stderr)
    ```python             a Python script, run on its own with Debian's /usr/bin/python3
    ```octave             an Octave script, run on its own with octave-cli
    ```toml file=NAME     a file written into the folder, for the blocks after it (also csv, text)
    ```toml, ```csv, ```text
                          shown only; a text block right after a runnable block (only blank lines
                          between) is the output that block prints
    ```cmake, ```bat      shown only: a file or commands of another tool or system
    ```sh norun           shown only, never run (install steps, long or parallel jobs): use sparingly

In shown output a line `...` stands for any number of lines, and `...` within a
line for any text on that line. Every block of one page runs in one folder, in
page order, holding copies of examples/ and bench/scenarios/ and `build`, the
build folder; the command is on PATH, the Python package on PYTHONPATH and the
Octave functions on Octave's path.
"""
import dataclasses
import difflib
import os
import pathlib
import re
import shutil
import subprocess

RUNNABLE = {"sh", "console", "python", "octave"}
SHOWN = {"toml", "csv", "text", "cmake", "bat"}
TIMEOUT_S = 120

_FENCE = re.compile(r"^(?P<indent>\s*)(?P<fence>`{3,}|~{3,})\s*(?P<info>[^`]*)$")


class MalformedPage(Exception):
    """A block the runner cannot classify: the page names it with its line."""


@dataclasses.dataclass
class Block:
    page: pathlib.Path
    line: int            # of the opening fence, from 1
    language: str
    file: str | None     # file=NAME: written into the folder
    norun: bool
    body: str
    expected: str | None = None  # the text block shown right after it

    @property
    def runs(self):
        return self.language in RUNNABLE and not self.norun

    def where(self):
        return f"{self.page.name}:{self.line}"


def read_blocks(page):
    """Every fenced block of a page, in order, each runnable one with its shown output."""
    lines = pathlib.Path(page).read_text(encoding="utf-8").splitlines()
    blocks, gap, i = [], [], 0
    while i < len(lines):
        opening = _FENCE.match(lines[i])
        if not opening:
            gap.append(lines[i])
            i += 1
            continue
        fence, indent, start = opening["fence"], len(opening["indent"]), i + 1
        body, i = [], i + 1
        while i < len(lines) and not re.match(rf"^\s*{re.escape(fence[0])}{{{len(fence)},}}\s*$", lines[i]):
            body.append(re.sub(rf"^ {{0,{indent}}}", "", lines[i]))
            i += 1
        if i == len(lines):
            raise MalformedPage(f"{page}:{start}: a fence that is never closed")
        block = _classify(page, start, opening["info"].split(), "\n".join(body) + "\n")
        follows = blocks[-1] if blocks and all(not text.strip() for text in gap) else None
        if block.language == "text" and block.file is None and follows is not None and follows.runs:
            follows.expected = block.body
        blocks.append(block)
        gap, i = [], i + 1
    return blocks


def _classify(page, line, words, body):
    where = f"{page}:{line}"
    if not words or words[0] not in RUNNABLE | SHOWN:
        raise MalformedPage(f"{where}: a block needs a language of {sorted(RUNNABLE | SHOWN)}, not {words[:1]}")
    language, file, norun = words[0], None, False
    for word in words[1:]:
        if word == "norun" and language in RUNNABLE:
            norun = True
        elif word.startswith("file=") and language in SHOWN and re.fullmatch(r"[\w.-]+(/[\w.-]+)*", word[5:]):
            file = word[5:]
        else:
            raise MalformedPage(f"{where}: attribute '{word}' does not apply to a {language} block")
    return Block(page, line, language, file, norun, body)


def same_output(expected, actual):
    """None when `actual` is what `expected` shows (with its elisions), else a diff to print."""
    want, got = _lines(expected), _lines(actual)
    pattern = "".join(r"(?:[^\n]*\n)*?" if line.strip() == "..." else
                      r"[^\n]*?".join(map(re.escape, line.split("..."))) + r"\n" for line in want)
    if re.fullmatch(pattern, "".join(line + "\n" for line in got)):
        return None
    return "\n".join(difflib.unified_diff(want, got, "shown", "printed", lineterm=""))


def _lines(text):
    lines = [line.rstrip() for line in text.splitlines()]
    while lines and not lines[0]:
        lines.pop(0)
    while lines and not lines[-1]:
        lines.pop()
    return lines


class PageRun:
    """One page's folder, and its blocks run in order up to the one a test asks for."""

    def __init__(self, blocks, root, repo, build):
        self.blocks, self.build, self.done = blocks, pathlib.Path(build).resolve(), 0
        self.work, self.scripts = root / "work", root / "snippets"
        self.scripts.mkdir(parents=True)
        (self.work / "bench").mkdir(parents=True)
        shutil.copytree(repo / "examples", self.work / "examples")
        shutil.copytree(repo / "bench" / "scenarios", self.work / "bench" / "scenarios")
        (self.work / "build").symlink_to(self.build, target_is_directory=True)
        # python3 is Debian's, as the package is built for it, whatever comes first on PATH.
        shim = root / "bin"
        shim.mkdir()
        (shim / "python3").symlink_to("/usr/bin/python3")
        self.environment = dict(os.environ, PATH=f"{self.build / 'bin'}:{shim}:{os.environ['PATH']}",
                                PYTHONPATH=str(self.build / "python"), OCTAVE_PATH=str(self.build / "octave"),
                                MPLBACKEND="Agg", PYTHONDONTWRITEBYTECODE="1")

    def run_through(self, block):
        """Writes the files and runs the blocks before `block`, then runs it; a list of failures."""
        index = self.blocks.index(block)
        failures = []
        while self.done <= index:
            current = self.blocks[self.done]
            self.done += 1
            if current.file is not None:
                target = self.work / current.file
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_text(current.body, encoding="utf-8")
            elif current.runs:
                failures = self._run(current)
        return failures

    def _run(self, block):
        script = self.scripts / f"snippet_{block.line}"
        if block.language == "console":
            return self._run_console(block, script.with_suffix(".sh"))
        if block.language == "sh":
            script = script.with_suffix(".sh")
            command = ["bash", "-euo", "pipefail", str(script)]
        elif block.language == "python":
            script = script.with_suffix(".py")
            command = ["/usr/bin/python3", str(script)]
        else:
            script = script.with_suffix(".m")
            command = ["octave-cli", "--norc", "--no-history", str(script)]
        script.write_text(block.body, encoding="utf-8")
        status, printed = self._execute(command)
        failures = [] if status == 0 else [f"exit status {status}; it printed:\n{printed}"]
        if block.expected is not None:
            diff = same_output(block.expected, printed)
            if diff:
                failures.append(f"the output differs from the one shown:\n{diff}")
        return failures

    def _run_console(self, block, script):
        commands = _console_commands(block)
        # Each command's output ends at a separator line; $? survives it.
        separator = "\x1e-- end of command --"
        text = "exec 2>&1\n" + "".join(
            f"{command}\n__status=$?; printf '\\n%s\\n' '{separator}'; (exit $__status)\n" for command, _ in commands)
        script.write_text(text, encoding="utf-8")
        _, printed = self._execute(["bash", str(script)])
        outputs = printed.split(separator + "\n")
        failures = []
        for (command, shown), output in zip(commands, outputs):
            diff = same_output(shown, output)
            if diff:
                failures.append(f"$ {command}\n{diff}")
        if len(outputs) <= len(commands):
            failures.append(f"the transcript stopped after {len(outputs) - 1} of {len(commands)} commands")
        return failures

    def _execute(self, command):
        ran = subprocess.run(command, cwd=self.work, env=self.environment, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=TIMEOUT_S)
        return ran.returncode, ran.stdout


def _console_commands(block):
    """The (command, shown output) pairs of a console block; a command continues over lines ending in \\."""
    commands = []
    for line in block.body.splitlines():
        if commands and commands[-1][0].endswith("\\"):
            commands[-1][0] += "\n" + line
        elif line.startswith("$ "):
            commands.append([line[2:], ""])
        elif commands:
            commands[-1][1] += line + "\n"
        elif line.strip():
            raise MalformedPage(f"{block.where()}: output before the first '$ ' command")
    return [(command, shown) for command, shown in commands]
