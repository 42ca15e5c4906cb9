/* Preloaded for the sanitizer run of the Octave tests: a dlclose that keeps
   every library loaded, so that the leak report can still name the code of a
   gateway or block module Octave has unloaded by the time it exits. */
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
