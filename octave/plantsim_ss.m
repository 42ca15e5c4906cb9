## -*- texinfo -*-
## @deftypefn {} {@var{sys} =} plantsim_ss (@var{lin})
## The linear model @var{lin} that @code{plantsim_linearize} returns as a
## continuous state-space object of Octave's control package, with the names
## of its states, inputs and outputs.
##
## Needs the control package loaded (@code{pkg load control}; Debian's
## octave-control), else raises @qcode{"plantsim:control"}.  @var{sys} has
## @var{lin}'s A, B, C, D and its @code{StateName}, @code{InputName} and
## @code{OutputName}; @code{ss} keeps no units, so its @code{UserData} holds
## them (@code{state_units}, @code{input_units}, @code{output_units}) with the
## operating point (@code{point}).
## @seealso{plantsim_linearize}
## @end deftypefn
function sys = plantsim_ss (lin)
  fields = {"A", "B", "C", "D", "point", "state_names", "input_names", "output_names", ...
            "state_units", "input_units", "output_units"};
  if (nargin != 1 || ! isstruct (lin) || ! isscalar (lin) || ! all (isfield (lin, fields)))
    builtin ("error", "plantsim:argument", "usage: sys = plantsim_ss (lin), lin as plantsim_linearize returns it");
  endif
  if (! exist ("ss"))
    builtin ("error", "plantsim:control",
             "plantsim_ss needs the control package: pkg load control (Debian's octave-control)");
  endif
  units = struct ("state_units", {lin.state_units}, "input_units", {lin.input_units},
                  "output_units", {lin.output_units}, "point", lin.point);
  sys = ss (lin.A, lin.B, lin.C, lin.D, "StateName", lin.state_names, "InputName", lin.input_names,
            "OutputName", lin.output_names, "UserData", units);
endfunction
