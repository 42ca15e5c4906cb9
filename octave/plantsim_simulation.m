## -*- texinfo -*-
## @deftypefn {} {@var{sim} =} plantsim_simulation (@var{scenario}, @var{override}, @dots{})
## A scenario's simulation, paused in a major step and advanced by the caller.
##
## The block is registered and started, and the simulation pauses in the
## major step at the start time.  Each @var{override} is a @qcode{"key=value"}
## text, applied in order as @code{plantsim run --set} applies it.
##
## Methods: @code{advance_to (sim, t)} completes the paused step and pauses in
## the major step at @var{t}; @code{set_input (sim, element, value)} holds an
## input element (a name such as @qcode{"rotor_e_cmd"} or a 1-based index) at
## @var{value} from the pause on, in place of its source; @code{outputs (sim)},
## @code{states (sim)} and @code{time (sim)} read the pause; @code{log (sim)}
## returns the rows so far, as @code{plantsim_run} does; @code{linearize (sim,
## options)} and @code{trim (sim, options)} work at the pause (see
## @code{plantsim_linearize}, @code{plantsim_trim}); @code{close (sim)}
## finishes the run and returns its whole log.  Clearing the last reference
## closes the simulation too.
## @seealso{plantsim_open, plantsim_run, plantsim_closed_loop}
## @end deftypefn
classdef plantsim_simulation < handle
  properties (SetAccess = private)
    id = 0;
    input_names = {};   # input elements, ports in order ("port" or "port[i]")
    output_names = {};  # output elements, likewise
    state_names = {};   # continuous states
    start_time = 0;
    stop_time = 0;
  endproperties

  methods
    function sim = plantsim_simulation (scenario, varargin)
      sim.id = plantsim_step ("open", scenario, varargin{:});
      d = plantsim_step ("describe", sim.id);
      sim.input_names = d.inputs;
      sim.output_names = d.outputs;
      sim.state_names = d.states;
      sim.start_time = d.start_time;
      sim.stop_time = d.stop_time;
    endfunction

    function advance_to (sim, t)
      plantsim_step ("advance", sim.id, t);
    endfunction

    function set_input (sim, element, value)
      plantsim_step ("set_input", sim.id, element, value);
    endfunction

    function y = outputs (sim)
      y = plantsim_step ("outputs", sim.id);
    endfunction

    function x = states (sim)
      x = plantsim_step ("states", sim.id);
    endfunction

    function t = time (sim)
      t = plantsim_step ("time", sim.id);
    endfunction

    function r = log (sim)
      r = plantsim_step ("log", sim.id);
    endfunction

    function r = close (sim)
      r = plantsim_step ("close", sim.id);
    endfunction

    function lin = linearize (sim, options = struct ())
      lin = plantsim_step ("linearize", sim.id, options);
    endfunction

    function tr = trim (sim, options = struct ())
      tr = plantsim_step ("trim", sim.id, options);
    endfunction

    function delete (sim)
      if (sim.id != 0)
        plantsim_step ("close", sim.id);
      endif
    endfunction
  endmethods

  methods (Static)
    ## The simulation a front-end function works on: @var{target} itself, or
    ## the scenario @var{target} opened with the texts of @var{args} as
    ## overrides and paused at @var{options}.time (the last of @var{args},
    ## a struct) when that is set.
    function [sim, options] = at (target, args)
      options = struct ();
      if (! isempty (args) && isstruct (args{end}))
        options = args{end};
        args(end) = [];
      endif
      if (isa (target, "plantsim_simulation"))
        if (! isempty (args))
          builtin ("error", "plantsim:argument", "overrides apply to a scenario, not to an open simulation");
        endif
        sim = target;
      else
        sim = plantsim_simulation (target, args{:});
        if (isfield (options, "time") && options.time > time (sim))
          advance_to (sim, options.time);
        endif
      endif
    endfunction
  endmethods
endclassdef
