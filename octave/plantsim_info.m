## -*- texinfo -*-
## @deftypefn  {} {} plantsim_info (@var{block})
## @deftypefnx {} {@var{info} =} plantsim_info (@var{block})
## What a block registers with its description's default parameters.
##
## Without an output, prints what @code{plantsim info @var{block}} prints;
## with one, returns it as a struct: the block's name, module path and
## summary, its parameters, inputs, outputs and states (names, units,
## meanings, widths, sample times), its discrete states, zero crossings,
## sample times and DWork vectors; and what trim and linearization take from
## the block's description file: each input's @code{range} (the commands that
## act, @code{[lower upper]}, or @code{[]} when unbounded), each state's
## @code{scale} (the floor of the linearization's step) and the
## @code{dead_zones} (@code{name}, @code{region}, @code{element} counted from 1,
## @code{inside}, @code{outer}, @code{meaning}).  @code{description} is the file
## read, and @code{description_mismatch} why it was not used (it miscounts
## what the block registers), or empty.  @var{block} is a block name, looked
## up in the command's trusted folders, or a module path.
## @seealso{plantsim_run}
## @end deftypefn

## The help text of the compiled gateway plantsim_info.mex beside this file:
## Octave calls the gateway, and shows this file's help for it.
