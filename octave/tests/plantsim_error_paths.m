## -*- texinfo -*-
## @deftypefn {} {} plantsim_error_paths (@var{rounds})
## Every error path of the gateways, @var{rounds} times over (default 10): a
## parameter the block refuses at a run and at an open (a text among them,
## written into Octave's one-byte characters), a controller that
## fails, answers with the wrong size or fails late, a run refused by its
## work limit, an advance the simulation refuses, numbers that index or count
## given as NaN, infinite or huge, overrides whose value is no scenario value
## or missing, a handle cleared mid-run, a sweep refused before and after its
## thread started.
## Fails unless every one raised the error it should and no simulation is
## left alive; run under the sanitizers, the process's own report tells
## whether anything leaked or was misused (octave/tests/error_paths_under_sanitizers).
## @end deftypefn
function plantsim_error_paths (rounds = 10)
  root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
  scenario = fullfile (root, "examples", "twin_rotor_pid_elevation.toml");
  sweep = fullfile (root, "examples", "sweep_pid_gains.toml");
  zone = @(field, value) struct ("dead_zones", setfield (struct ("name", "z", "dwork", 11, "element", 1, ...
                                                                 "inside", 0, "outer", 1), field, value));
  failing = {
    @() plantsim_run (scenario, 'parameters.phi_e_init={ class = "int32", size = [1, 1], value = [3] }'), "plantsim:block";
    @() plantsim_open (scenario, "parameters.Block_A=true"), "plantsim:block";
    @() plantsim_run (scenario, 'parameters.Block_E="locked at its stop"'), "plantsim:block";
    @() plantsim_closed_loop (scenario, @(t, y) error ("my:own", "failed at %g", t), 0.02, "stop_time=1"), "my:own";
    @() plantsim_closed_loop (scenario, @(t, y) [1 2 3], 0.02, "stop_time=1"), "plantsim:controller";
    @() plantsim_closed_loop (scenario, @(t, y) plantsim_late_failure (t, 0.5), 0.02, "stop_time=1"), "my:own";
    @() plantsim_run (scenario, "solver.max_major_steps=100"), "plantsim:simulation";
    @() advance_to (plantsim_open (scenario, "stop_time=1"), 2), "plantsim:simulation";
    @() linearize (plantsim_open (scenario, "stop_time=1"), zone ("dwork", NaN)), "plantsim:argument";
    @() linearize (plantsim_open (scenario, "stop_time=1"), zone ("element", 1e300)), "plantsim:argument";
    @() linearize (plantsim_open (scenario, "stop_time=1"), zone ("inside", Inf)), "plantsim:argument";
    @() linearize (plantsim_open (scenario, "stop_time=1"), zone ("outer", -2^63)), "plantsim:argument";
    @() plantsim_run (scenario, "stop_time", 1, "solver", struct ("max_step", [1 2; 3 4])), "plantsim:argument";
    @() plantsim_open (scenario, "stop_time=1", "solver.method", "ode23", "stop_time"), "plantsim:argument";
    @() plantsim_closed_loop (scenario, @(t, y) [], 0.02, "stop_time", 1, "output", struct ("states", {1, 2})), ...
        "plantsim:argument";
    @() plantsim_sweep (sweep, "stop_time=0.1", struct ("jobs", 2)), "plantsim:argument";
    @() plantsim_sweep (sweep, "stop_time", 0.1, struct ("summary", "-")), "plantsim:error";
    @() plantsim_sweep (sweep, "stop_time=0.1", "no_such_key=1"), "plantsim:scenario";
  };
  before = plantsim_step ("count");
  for round = 1:rounds
    for i = 1:rows (failing)
      try
        failing{i, 1} ();
        error ("plantsim:test", "case %d succeeded", i);
      catch err
        assert (err.identifier, failing{i, 2});
      end_try_catch
    endfor
    sim = plantsim_open (scenario, "stop_time=1");
    advance_to (sim, 0.5);
    clear sim;
  endfor
  assert (plantsim_step ("count"), before);
endfunction
