// The CSV log and the plot: complete files or none, the old file kept when a run fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "cli/csv_writer.h"
#include "cli/plot.h"
#include "tests/cli/output_test_support.h"
#include "tests/support/scoped_environment.h"
#include "tests/cli/temp_folder.h"

namespace {

using namespace std::string_literals;
using cli_testing::Listing;
using cli_testing::ReadText;
using testing_support::ScopedEnvironment;
using cli_testing::TempFolder;

// Runs cli::CsvWriter and the gnuplot plotting functions in temporary folders and checks the files
// they leave. Log builds the text that RecordRows should produce, so partial logs can be compared
// byte for byte. The drawing tests write a CSV, draw it into a cli::AtomicFile with DrawPlot and
// commit the image only if drawing did not throw; some tests replace PATH to control which gnuplot
// is found. Runs that fail must leave the earlier file as it was and no temporary behind.
std::size_t FilesIn(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

TEST(CsvWriter, WritesRowsThatReadBackAsTheSameDoubles) {
  TempFolder folder;
  const auto path = folder / "run.csv";
  cli::CsvWriter csv(path, {"time", "a", "b", "u", "x"});
  const double outputs[] = {0.1, -1e-300};
  const double inputs[] = {-0.0};
  const double states[] = {std::numeric_limits<double>::quiet_NaN()};
  csv.Record(0.0, outputs, inputs, states);
  csv.Record(1.0 / 3.0, outputs, inputs, states);
  csv.Commit();
  // Numbers are written with just the digits they need to read back unchanged: 1.0 / 3.0 takes 16
  // digits, 0.1 only one, and negative zero keeps its sign.
  EXPECT_EQ(ReadText(path), "time,a,b,u,x\n0,0.1,-1e-300,-0,nan\n0.3333333333333333,0.1,-1e-300,-0,nan\n");
  const double tooFew[] = {1.0};
  // One value cannot fill the four columns after the time. A miscount is a caller's mistake, so it
  // is a logic_error, not the runtime_error used for files.
  EXPECT_THROW(csv.Record(2.0, tooFew, {}, {}), std::logic_error);
}

TEST(CsvWriter, AnUnfinishedFileNeverReplacesTheOldOne) {
  TempFolder folder;
  const auto path = folder.Write("run.csv", "the old results\n");
  {
    cli::CsvWriter csv(path, {"time", "y"});
    const double outputs[] = {1.0};
    for (int i = 0; i < 100000; ++i) csv.Record(i, outputs, {}, {});  // well past the first flush
    EXPECT_EQ(ReadText(path), "the old results\n");
  }  // the run failed: no Commit()
  EXPECT_EQ(ReadText(path), "the old results\n");
  EXPECT_EQ(FilesIn(folder.path()), 1U) << "the temporary file is left behind";

  cli::CsvWriter csv(path, {"time", "y"});
  csv.Commit();
  EXPECT_EQ(ReadText(path), "time,y\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // A private mode such as 0600 lacks the group's read bit, so finding it set shows that the
  // committed file did not keep that mode.
  EXPECT_NE(info.st_mode & S_IRGRP, 0U) << "the file keeps the temporary file's private mode";
}

TEST(CsvWriter, CreatesMissingFoldersAndNamesAnUnwritableOne) {
  TempFolder folder;
  cli::CsvWriter csv(folder / "a/b/run.csv", {"time"});
  csv.Commit();
  EXPECT_TRUE(std::filesystem::exists(folder / "a/b/run.csv"));
  folder.Write("file", "");
  try {
    cli::CsvWriter blocked(folder / "file/run.csv", {"time"});
    FAIL() << "wrote below a plain file";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("file/run.csv"), std::string::npos) << error.what();
  }
}

// The text of a log with one output, `y` = 0.5, at t = 0, 1, ..., rows - 1.
std::string Log(int rows) {
  std::string text = "time,y\n";
  for (int i = 0; i < rows; ++i) text += std::to_string(i) + ",0.5\n";
  return text;
}

// Writes the rows that Log(rows) spells out: whole times print without a decimal point, so the row
// at t = 3 is "3,0.5". The empty lists match a header with no input or state columns.
void RecordRows(cli::CsvWriter& csv, int rows) {
  const double y[] = {0.5};
  for (int i = 0; i < rows; ++i) csv.Record(i, y, {}, {});
}

TEST(CsvWriter, KeepsTheRowsOfAFailedRunBesideTheOldFile) {
  TempFolder folder;
  folder.Write("run.csv", "the old results\n");
  folder.Write("run.partial.csv", "an earlier partial log\n");
  {
    cli::CsvWriter csv(folder / "run.csv", {"time", "y"});
    // With the header, 20000 rows make 188,897 bytes, more than two 64 KiB flushes and less than
    // three, so KeepPartial has to join written and buffered rows.
    RecordRows(csv, 20000);  // past the first flush, and some rows still buffered
    EXPECT_EQ(csv.KeepPartial(), folder / "run.partial.csv");
  }
  EXPECT_EQ(ReadText(folder / "run.csv"), "the old results\n");
  EXPECT_EQ(ReadText(folder / "run.partial.csv"), Log(20000));
  EXPECT_EQ(Listing(folder.path()), (std::set<std::string>{"run.csv", "run.partial.csv"}));

  {
    // The folder "out" is created for this run and would be removed with an abandoned output; the
    // partial log inside it must keep it in place.
    cli::CsvWriter csv(folder / "out/run.csv", {"time", "y"});
    RecordRows(csv, 3);
    csv.KeepPartial();
  }
  EXPECT_EQ(ReadText(folder / "out/run.partial.csv"), Log(3)) << "the partial log went with the folder made for the run";
}

TEST(CsvWriter, KeepsNoPartialFileWithoutRowsOrForAWrittenThroughDestination) {
  TempFolder folder;
  ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
  {
    cli::CsvWriter empty(folder / "run.csv", {"time", "y"});
    EXPECT_EQ(empty.KeepPartial(), std::nullopt);
    cli::CsvWriter fifo(folder / "pipe", {"time", "y"});  // no reader: nothing may open it
    RecordRows(fifo, 3);
    EXPECT_EQ(fifo.KeepPartial(), std::nullopt);
  }
  EXPECT_EQ(Listing(folder.path()), std::set<std::string>{"pipe"});
}

// A file size limit stops a write part-way, as a full disk does: the file
// then ends in half a row, which the partial log leaves out.
TEST(CsvWriter, APartialFileEndsAtTheLastCompleteRow) {
  TempFolder folder;
  constexpr rlim_t kLimit = 100000;  // between the first flush (64 KiB) and the second
  std::string failure;
  std::optional<std::filesystem::path> partial;
  {
    cli::CsvWriter csv(folder / "run.csv", {"time", "y"});
    rlimit previousLimit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    rlimit limit = previousLimit;
    // Only the soft limit is lowered, so the process can raise it again without privileges.
    limit.rlim_cur = kLimit;
    struct sigaction ignore {}, previousAction {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previousAction);  // a write past the limit fails instead of ending the process
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The error is caught here so that the limit and the signal action are restored even when
    // recording fails.
    try {
      RecordRows(csv, 1000000);
    } catch (const std::runtime_error& error) {
      failure = error.what();
    }
    setrlimit(RLIMIT_FSIZE, &previousLimit);
    sigaction(SIGXFSZ, &previousAction, nullptr);
    partial = csv.KeepPartial();
  }
  EXPECT_NE(failure.find("File too large"), std::string::npos) << failure;
  ASSERT_TRUE(partial.has_value());
  const std::string text = ReadText(*partial);
  ASSERT_GT(text.size(), 60000U);
  EXPECT_LT(text.size(), kLimit);
  // The header and the rows up to t = 11109 take 99,997 bytes, so a file cut at 100,000 ends three
  // characters into the next row, and those must go. Log(20000) is 188,897 bytes long, enough to
  // supply the expected prefix.
  EXPECT_EQ(text, Log(20000).substr(0, text.size()));
  EXPECT_EQ(text.back(), '\n');
}

// Only the last extension counts, so "a.b.csv" becomes "a.b.partial.csv". A name such as ".log"
// has no extension by std::filesystem's rules, so the word goes at the end.
TEST(CsvWriter, NamesThePartialFileBeforeTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"out/run.csv", "out/run.partial.csv"}, {"run.csv", "run.partial.csv"}, {"out/run.txt", "out/run.partial.txt"},
      {"out/run", "out/run.partial"},         {"a.b.csv", "a.b.partial.csv"}, {"out/.log", "out/.log.partial"}};
  for (const auto& [destination, partial] : cases) EXPECT_EQ(cli::PartialPath(destination), partial) << destination;
}

TEST(Plot, QuotesFileNamesSoNoTextEscapesTheScript) {
  // Inside gnuplot's single quotes the quote itself is written twice, so the text cannot end the
  // string early. A line break has no such form and is refused.
  EXPECT_EQ(cli::GnuplotQuote("it's; system('x')"), "'it''s; system(''x'')'");
  EXPECT_THROW(cli::GnuplotQuote("two\nlines"), std::runtime_error);
}

// A panel of one CSV column.
cli::PlotPanel Panel(int column, const std::string& label) { return {{{column, label}}, label, {}}; }

TEST(Plot, DrawsPngAndSvgAndLeavesTheOldImageWhenGnuplotFails) {
  TempFolder folder;
  // The name holds a quote and a space, so it must be quoted to reach gnuplot whole, and z is
  // constant, which gives its panel no natural range.
  const auto csv = folder.Write("o'dd name.csv", "time,y,z\n0,1,5\n1,2,5\n2,0,5\n");
  const std::vector<cli::PlotPanel> panels{Panel(2, "y [deg]"), Panel(3, "z")};
  for (const char* name : {"plot.png", "plot.svg"}) {
    cli::AtomicFile image(folder / name);
    cli::DrawPlot(csv, image, "a title", panels, 0.0, 2.0);
    image.Commit();
  }
  EXPECT_EQ(ReadText(folder / "plot.png").substr(1, 3), "PNG");
  EXPECT_NE(ReadText(folder / "plot.svg").find("<svg"), std::string::npos);

  const auto before = Listing(folder.path());
  {
    cli::AtomicFile image(folder / "plot.png");
    // The missing CSV makes DrawPlot throw, and the uncommitted image then leaves scope without
    // touching plot.png.
    EXPECT_THROW(cli::DrawPlot(folder / "missing.csv", image, "t", panels, 0.0, 2.0), std::runtime_error);
  }
  EXPECT_EQ(ReadText(folder / "plot.png").substr(1, 3), "PNG");
  EXPECT_EQ(Listing(folder.path()), before);
}

// gnuplot rounds an automatic range out to its next tic: a 3600 s run would
// end its axis at 4000 s, and one from 0.5 s would start at 0.
TEST(Plot, TheTimeAxisSpansTheRunFromItsStartToItsStop) {
  TempFolder folder;
  const auto csv = folder.Write("run.csv", "time,y\n0.5,1\n1800,2\n3600,3\n");
  cli::AtomicFile image(folder / "plot.svg");
  cli::DrawPlot(csv, image, "t", {Panel(2, "y")}, 0.5, 3600.0);
  image.Commit();
  const std::string svg = ReadText(folder / "plot.svg");
  // gnuplot's tic labels, with a leading space; the y axis's run from 1 to 3.
  EXPECT_NE(svg.find("> 3500<"), std::string::npos) << svg;
  EXPECT_EQ(svg.find("> 4000<"), std::string::npos);
  EXPECT_EQ(svg.find("> 0<"), std::string::npos);
}

// gnuplot is looked for where it would be started from, before any run:
// an executable file named gnuplot in a folder of PATH.
TEST(Plot, ChecksThatGnuplotCanBeStarted) {
  TempFolder folders;
  // The entry "folder/gnuplot" is a directory with the right name; directories usually carry
  // execute permission, so testing that permission alone would accept it.
  for (const char* folder : {"runs", "plain", "folder/gnuplot", "empty"}) {
    std::filesystem::create_directories(folders / folder);
  }
  const auto executable = folders.Write("runs/gnuplot", "#!/bin/sh\n");
  std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
  folders.Write("plain/gnuplot", "#!/bin/sh\n");  // not executable
  // An empty folder ahead of the right one must not stop the search.
  const std::pair<std::string, bool> cases[] = {
      {(folders / "runs").string(), true},
      {(folders / "empty").string() + ":" + (folders / "runs").string(), true},
      {(folders / "empty").string(), false},
      {(folders / "plain").string(), false},
      {(folders / "folder").string(), false},
      {"", false},  // the working directory alone, which has none
  };
  for (const auto& [path, found] : cases) {
    SCOPED_TRACE("PATH=" + path);
    ScopedEnvironment variable("PATH", path);
    TempFolder folder;
    const cli::AtomicFile image(folder / "p.png");
    if (found) {
      // run.csv does not exist here, so the check must pass without reading it.
      EXPECT_NO_THROW(cli::CheckPlot(folder / "run.csv", image, "t", {Panel(2, "y")}, 0.0, 1.0));
    } else {
      EXPECT_THROW(cli::CheckPlot(folder / "run.csv", image, "t", {Panel(2, "y")}, 0.0, 1.0), std::runtime_error);
    }
  }
}

// gnuplot exits 0 whatever it managed to write (a full disk cuts the image
// short): a fake one on PATH writes each case's bytes to its output.
TEST(Plot, RefusesAnImageThatIsNotComplete) {
  const std::string signature = "\x89PNG\r\n\x1a\n"s;
  // The s suffix keeps embedded zero bytes: read as a plain C string, this text would stop at its
  // first byte and be empty.
  const std::string header = "\0\0\0\x0dIHDR"s + std::string(13 + 4, '\0');
  const std::string end = "\0\0\0\0IEND\xae\x42\x60\x82"s;
  // Its last 8 characters are the closing tag, the line break after it and the one before it; the
  // cut-short case drops just those.
  const std::string svg = "<?xml version=\"1.0\"?>\n<svg width=\"9\" height=\"9\">\n<g/>\n</svg>\n";
  struct Case {
    const char* what;
    const char* image;
    std::string bytes;
    bool complete;
  };
  const std::vector<Case> cases{
      {"nothing", "plot.png", "", false},
      {"a PNG cut short", "plot.png", signature + header, false},
      {"a PNG without its signature", "plot.png", header + end, false},
      {"an SVG named .png", "plot.png", svg, false},
      {"a whole PNG", "plot.png", signature + header + end, true},
      {"nothing", "plot.svg", "", false},
      {"an SVG cut short", "plot.svg", svg.substr(0, svg.size() - 8), false},
      {"an SVG without its element", "plot.svg", "<g/>\n</svg>\n", false},
      {"a whole SVG", "plot.svg", svg, true},
  };
  TempFolder fake;
  const auto bytes = fake / "bytes";
  // The fake reads the gnuplot script on standard input, lifts the path out of the "set output"
  // line with sed, and copies the file named bytes there. Its exit status does not depend on what
  // those bytes are.
  const auto gnuplot = fake.Write("gnuplot", "#!/bin/sh\nout=$(sed -n \"s/^set output '\\(.*\\)'$/\\1/p\")\ncat '" +
                                                 bytes.string() + "' > \"$out\"\n");
  std::filesystem::permissions(gnuplot, std::filesystem::perms::owner_all);
  // The fake's folder comes first so that it is found before an installed gnuplot; the system
  // folders stay because the script needs sed and cat.
  ScopedEnvironment path("PATH", fake.path().string() + ":/usr/bin:/bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " as " + c.image);
    TempFolder folder;
    const auto csv = folder.Write("run.csv", "time,y\n0,1\n");
    folder.Write(c.image, "the old image");
    fake.Write("bytes", c.bytes);
    const auto destination = folder / c.image;
    std::string failure;
    {
      cli::AtomicFile image(destination);
      try {
        cli::DrawPlot(csv, image, "t", {Panel(2, "y")}, 0.0, 1.0);
        image.Commit();
      } catch (const std::runtime_error& error) {
        failure = error.what();
      }
    }
    if (c.complete) {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(ReadText(destination), c.bytes);
    } else {
      const bool isSvg = destination.extension() == ".svg";
      EXPECT_EQ(failure, "cannot write '" + destination.string() + "': gnuplot wrote no complete " +
                             (isSvg ? "SVG" : "PNG") + " image");
      EXPECT_EQ(ReadText(destination), "the old image");
    }
    EXPECT_EQ(Listing(folder.path()), (std::set<std::string>{"run.csv", c.image}));
  }
}

}  // namespace
