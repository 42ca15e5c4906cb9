classdef plantsim_simulation < handle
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
  ## @code{plantsim_linearize}, @code{plantsim_trim}); @code{close (sim)} ends
  ## the run at the pause and returns its whole log.  Clearing the last
  ## reference closes the simulation too.  Each method has its own help:
  ## @code{help plantsim_simulation.advance_to}.
  ## @seealso{plantsim_open, plantsim_run, plantsim_closed_loop}
  ## @end deftypefn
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
      ## -*- texinfo -*-
      ## @deftypefn {} {} advance_to (@var{sim}, @var{t})
      ## Complete the paused major step and pause in the major step at @var{t} (s),
      ## after the pause and not after the stop time.  The inputs held by
      ## @code{set_input} stay held.
      ## @end deftypefn
      plantsim_step ("advance", sim.id, t);
    endfunction

    function set_input (sim, element, value)
      ## -*- texinfo -*-
      ## @deftypefn {} {} set_input (@var{sim}, @var{element}, @var{value})
      ## Hold the input @var{element} (a name such as @qcode{"rotor_e_cmd"}, or a
      ## 1-based index into @code{sim.input_names}) at @var{value} from the pause on,
      ## in place of its source.  The block reads it from the paused step on; the
      ## outputs of the pause itself were computed before.
      ## @end deftypefn
      plantsim_step ("set_input", sim.id, element, value);
    endfunction

    function y = outputs (sim)
      ## -*- texinfo -*-
      ## @deftypefn {} {@var{y} =} outputs (@var{sim})
      ## The output elements at the pause, a row in the order of @code{sim.output_names}.
      ## @end deftypefn
      y = plantsim_step ("outputs", sim.id);
    endfunction

    function x = states (sim)
      ## -*- texinfo -*-
      ## @deftypefn {} {@var{x} =} states (@var{sim})
      ## The continuous states at the pause, a row in the order of @code{sim.state_names}.
      ## @end deftypefn
      x = plantsim_step ("states", sim.id);
    endfunction

    function t = time (sim)
      ## -*- texinfo -*-
      ## @deftypefn {} {@var{t} =} time (@var{sim})
      ## The time of the paused major step, s.
      ## @end deftypefn
      t = plantsim_step ("time", sim.id);
    endfunction

    function r = log (sim)
      ## -*- texinfo -*-
      ## @deftypefn {} {@var{r} =} log (@var{sim})
      ## The rows logged so far, the pause's included, as @code{plantsim_run} returns them.
      ## @end deftypefn
      r = plantsim_step ("log", sim.id);
    endfunction

    function r = close (sim)
      ## -*- texinfo -*-
      ## @deftypefn {} {@var{r} =} close (@var{sim})
      ## End the run at the pause (its step completed, the block terminated) and
      ## return its whole log, as @code{plantsim_run} returns it.  The log goes to the
      ## first close: a second one raises @qcode{"plantsim:closed"}.
      ## @end deftypefn
      r = plantsim_step ("close", sim.id);
    endfunction

    function lin = linearize (sim, options = struct ())
      ## -*- texinfo -*-
      ## @deftypefn {} {@var{lin} =} linearize (@var{sim}, @var{options})
      ## The block linearized at the pause: see @code{plantsim_linearize}.
      ## @end deftypefn
      lin = plantsim_step ("linearize", sim.id, options);
    endfunction

    function tr = trim (sim, options = struct ())
      ## -*- texinfo -*-
      ## @deftypefn {} {@var{tr} =} trim (@var{sim}, @var{options})
      ## The inputs (and free states) that hold the block at the pause's point: see
      ## @code{plantsim_trim}.
      ## @end deftypefn
      tr = plantsim_step ("trim", sim.id, options);
    endfunction

    function delete (sim)
      ## -*- texinfo -*-
      ## @deftypefn {} {} delete (@var{sim})
      ## Close the simulation quietly when its last reference is cleared.
      ## @end deftypefn
      if (sim.id != 0)
        plantsim_step ("close", sim.id);
      endif
    endfunction
  endmethods

  methods (Static)
    function [sim, options] = at (target, args)
      ## -*- texinfo -*-
      ## @deftypefn {} {[@var{sim}, @var{options}] =} plantsim_simulation.at (@var{target}, @var{args})
      ## The simulation a front-end function works on: @var{target} itself, or
      ## the scenario @var{target} opened with the texts of @var{args} as
      ## overrides and paused at @var{options}.time (the last of @var{args},
      ## a struct) when that is set.
      ## @end deftypefn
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
