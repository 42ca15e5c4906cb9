## Every function of the gateways' folder and every method of plantsim_simulation
## shows its own help text with Octave's help.

%!function text = own_help (name)
%!  ## The help text `help NAME` shows, or "" when it shows none.
%!  [text, format] = get_help_text (name);
%!  if (any (strcmp (format, {"Not found", "Not documented"})))
%!    text = "";
%!  endif
%!endfunction

%!test
%! ## Each M-file and each compiled gateway; a gateway's help is the M-file
%! ## beside it, which must not take the gateway's place.
%! folder = fileparts (which ("plantsim_simulation"));
%! files = [dir(fullfile (folder, "*.m")); dir(fullfile (folder, "*.mex"))];
%! assert (numel (files) > 0);
%! for file = files'
%!   [~, name, extension] = fileparts (file.name);
%!   assert (! isempty (own_help (name)), "help %s shows no text", name);
%!   if (strcmp (extension, ".mex"))
%!     assert (which (name), fullfile (folder, file.name));
%!   endif
%! endfor

%!test
%! ## Each method, as Octave lists them.  Octave 7 looks a dotted name up as a
%! ## function first, so `help plantsim_simulation.close` shows Octave's own
%! ## close: for a name it resolves that way, the method's help comment is
%! ## read from the class file, where Octave reads it once that is fixed.
%! source = fileread (which ("plantsim_simulation"));
%! methods = cellfun (@(m) m.Name, (?plantsim_simulation).MethodList, "UniformOutput", false);
%! assert (numel (methods) > 0);
%! for name = methods'
%!   name = name{1};
%!   own = sprintf ("@deftypefn {} {[^\\n]*} (plantsim_simulation\\.)?%s \\(", name);
%!   text = own_help (["plantsim_simulation." name]);
%!   if (isempty (regexp (text, own, "once")))
%!     assert (! isempty (which (name)) && ! strcmp (fileparts (which (name)), fileparts (which ("plantsim_simulation"))),
%!             "help plantsim_simulation.%s shows no text of its own", name);
%!     after_signature = sprintf ("\\n *function [^\\n]*\\<%s \\([^\\n]*\\n *## -\\*- texinfo -\\*-\\n *## %s", name, own);
%!     assert (! isempty (regexp (source, after_signature, "once")), "method %s has no help comment", name);
%!   endif
%! endfor

%!test
%! ## The class's own help names the methods' help.
%! assert (regexp (own_help ("plantsim_simulation"), "help plantsim_simulation\\.advance_to", "once"));
