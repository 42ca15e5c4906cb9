"""The manual's tables of options, solvers and source kinds are the command's own lists, no more and no less."""
import re
import subprocess

import pytest

from manual_paths import BUILD, REPO

PLANTSIM = BUILD / "bin" / "plantsim"
OPTION = re.compile(r"(?<![\w-])(--?[a-z][a-z-]*)")


def plantsim(*arguments, check=True):
    return subprocess.run([PLANTSIM, *arguments], capture_output=True, text=True, check=check)


def section(page, heading):
    """The text under a heading of a page, up to the next heading of that level or above."""
    text = (REPO / "docs" / page).read_text(encoding="utf-8")
    level = heading.split(" ")[0]
    found = re.search(rf"^{re.escape(heading)}\n(.*?)(?=^#{{1,{len(level)}}} |\Z)", text, re.M | re.S)
    assert found, f"docs/{page} has no heading '{heading}'"
    return found[1]


def first_column(text, header):
    """The first cells of the table whose first header cell is `header`."""
    table = re.search(rf"^\| {re.escape(header)} \|.*\n\|[-| ]+\|\n((?:\|.*\n)*)", text, re.M)
    assert table, f"no table headed '{header}'"
    return [row.split("|")[1].strip() for row in table[1].splitlines()]


def help_options(*subcommand):
    """The options `plantsim SUBCOMMAND --help` lists, without --help itself."""
    listed = plantsim(*subcommand, "--help").stdout.split("Options:")[1].split("\n\n")[0]
    # An option's line starts with it; a long one's meaning follows on a line of its own.
    names = {OPTION.match(line.split()[0].split(",")[-1])[1] for line in listed.splitlines()
             if line.lstrip().startswith("-")}
    return names - {"--help"}


def subcommands():
    listed = plantsim("--help").stdout.split("Subcommands:")[1]
    return [line.split()[0] for line in listed.splitlines() if line.strip()]


def known(arguments, key):
    """The names a message of the command lists as '(known: a, b, c)' for a wrong value of `key`."""
    failed = plantsim(*arguments, check=False)
    found = re.search(rf"key '{re.escape(key)}': .*\(known: ([^)]*)\)", failed.stderr)
    assert found, failed.stderr
    return found[1].split(", ")


@pytest.mark.parametrize("name", subcommands())
def test_each_subcommand_has_its_section_listing_exactly_its_options(name):
    rows = first_column(section("command-line.md", f"## `plantsim {name}`"), "option")
    documented = {option for row in rows for option in OPTION.findall(row) if option.startswith("--")}
    assert documented == help_options(name)


def test_every_section_of_a_subcommand_names_one_the_command_has():
    text = (REPO / "docs" / "command-line.md").read_text(encoding="utf-8")
    assert set(re.findall(r"^## `plantsim (\w+)`", text, re.M)) == set(subcommands())


def test_the_solver_table_lists_every_solver_in_the_commands_order(tmp_path):
    scenario = tmp_path / "s.toml"
    scenario.write_text('block = "TAVIRON"\n')
    names = known(["run", scenario, "--solver", "none", "-o", tmp_path / "s.csv"], "solver.method")
    assert first_column(section("scenarios.md", "## Solvers"), "solver") == [f"`{n}`" for n in names]


def test_the_source_table_lists_every_input_source_kind_in_the_commands_order(tmp_path):
    scenario = tmp_path / "s.toml"
    scenario.write_text('block = "TAVIRON"\n[inputs.rotor_e_cmd]\ntype = "none"\n')
    names = known(["run", scenario], "inputs.rotor_e_cmd.type")
    assert first_column(section("scenarios.md", "## Inputs"), "`type`") == [f"`{n}`" for n in names]


def test_the_contents_page_lists_every_page_of_the_manual():
    contents = (REPO / "docs" / "README.md").read_text(encoding="utf-8")
    listed = set(re.findall(r"^\| \[[^]]+\]\(([\w-]+\.md)\) \|", contents, re.M))
    pages = {page.name for page in (REPO / "docs").glob("*.md")} - {"README.md"}
    assert pages <= listed, f"not on the contents page: {sorted(pages - listed)}"
