"""Every command and snippet of the README and the manual runs, and prints what the page shows."""
import pytest

from manual_paths import BUILD, PAGES, REPO
from doc_snippets import RUNNABLE, PageRun, read_blocks, same_output

BLOCKS = [block for page in PAGES for block in read_blocks(page)]


@pytest.fixture(scope="session")
def page_runs(tmp_path_factory):
    runs = {}

    def run_of(page):
        if page not in runs:
            root = tmp_path_factory.mktemp(page.stem.replace(".", "_"))
            runs[page] = PageRun([b for b in BLOCKS if b.page == page], root, REPO, BUILD)
        return runs[page]

    return run_of


@pytest.mark.parametrize("block", [b for b in BLOCKS if b.language in RUNNABLE],
                         ids=lambda b: f"{b.page.relative_to(REPO)}:{b.line}:{b.language}")
def test_the_block_runs_as_shown(block, page_runs):
    if block.norun:
        pytest.skip("marked norun")
    failures = page_runs(block.page).run_through(block)
    assert not failures, f"{block.where()}:\n" + "\n".join(failures)


@pytest.mark.parametrize("shown, printed, matches", [
    ("a\nb\n", "a\nb\n", True),
    ("\na  \nb\n\n", "a\nb", True),                      # blank edges and trailing spaces do not count
    ("a\n...\nd\n", "a\nb\nc\nd\n", True),               # a line '...' stands for lines
    ("a\n...\nd\n", "a\nd\n", True),                     # ... or for none
    ("x = ...;\n", "x = 12;\n", True),                   # within a line, for text on it
    ("x = ...;\n", "x = 12\n", False),
    ("a\nb\n", "a\nb\nc\n", False),                      # a line more is a difference
    ("a ... b\n", "a\nb\n", False),                      # a line's elision stays on its line
    ("", "", True),
    ("", "something\n", False),                          # a command shown without output prints none
])
def test_shown_output_is_compared_line_by_line_with_elisions(shown, printed, matches):
    assert (same_output(shown, printed) is None) == matches


def test_a_page_names_what_each_block_is_and_its_output_follows_it(tmp_path):
    page = tmp_path / "page.md"
    page.write_text("```toml file=s.toml\nx = 1\n```\n\n```sh\ncat s.toml\n```\n\n```text\nx = 1\n```\n"
                    "Prose.\n\n```text\nnot an output\n```\n")
    written, script, shown, prose = read_blocks(page)
    assert (written.file, script.expected, shown.file, prose.file) == ("s.toml", "x = 1\n", None, None)
    assert [b.line for b in (written, script, shown, prose)] == [1, 5, 9, 14]
    for text in ["```\nls\n```\n", "```sh nrun\nls\n```\n", "```toml norun\nx = 1\n```\n", "```sh\nls\n"]:
        page.write_text(text)
        with pytest.raises(Exception, match=r"page\.md:1: "):
            read_blocks(page)
