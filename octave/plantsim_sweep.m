## -*- texinfo -*-
## @deftypefn  {} {@var{r} =} plantsim_sweep (@var{sweep})
## @deftypefnx {} {@var{r} =} plantsim_sweep (@var{sweep}, @var{override}, @dots{})
## @deftypefnx {} {@var{r} =} plantsim_sweep (@var{sweep}, @var{key}, @var{value}, @dots{})
## @deftypefnx {} {@var{r} =} plantsim_sweep (@dots{}, @var{options})
## Run every case of a sweep file, as @code{plantsim sweep} does, and return
## its summary.
##
## Overrides change the base scenario under the swept values, as
## @code{plantsim_run} takes them: @qcode{"key=value"} texts
## (@qcode{"stop_time=5"}) or a dotted @var{key} followed by its @var{value}
## (@code{"stop_time", 5}).  A last argument that is a struct holds the
## @var{options}: @code{summary} (a file to write the summary to as well; by
## default none is written, and the sweep file's own summary key is not used)
## and @code{save_runs} (a folder for each case's CSV, @file{case-N.csv}).
##
## @var{r} holds @code{columns} (the summary's column names in order:
## @code{case}, the swept keys, @code{status}, the metrics), @code{data} (each
## column by its name, @code{r.data.("phi_e_deg.final")}: a column of
## doubles, NaN where the summary's cell is empty, or a cell column of texts
## for @code{status} and swept keys whose values are not all numbers),
## @code{cases} and @code{failed} (the cases whose status is not
## @qcode{"ok"}).  The numbers are the command's summary bit for bit.
##
## The cases run one after another (Octave's array functions serve one
## thread at a time); the command and Python's @code{plantsim.sweep} run them
## on every core.  The progress bar shows on standard error when that is a
## terminal, as the command's does.  A failing case never stops the others.  Errors are raised
## with the identifiers @qcode{"plantsim:scenario"} (a malformed sweep, before
## any case runs), @qcode{"plantsim:argument"} and @qcode{"plantsim:error"}.
## Ctrl-C stops the cases under way; the saved runs already written stay.
## @seealso{plantsim_run}
## @end deftypefn

## The help text of the compiled gateway plantsim_sweep.mex beside this file:
## Octave calls the gateway, and shows this file's help for it.
