// The program gravolith-import: its command line and what each run does.
//
// A run, in order:
// 1. parse and check the command line (any fault: exit status 2), two
//    inputs that would be written to one output included;
// 2. refuse a registry file that exists but cannot be read, naming it and
//    saying what to do;
// 3. load the translator library and take its message boxes, to print
//    them as "gravolith-import: FILE: text" (the status code of a failure
//    only with --verbose);
// 4. --register or --unregister when asked; otherwise register the
//    translator when the registry holds no registration of it;
// 5. put the host's scene-building class into the library's class table;
// 6. --setup: the translator's options dialog;
// 7. each input in turn: check that it can be opened and is not empty and
//    that its output's folder exists and takes a staged file as the write
//    will stage one (platform/whole_files.h), make a translator object, Import,
//    bring the scene's colours into 0..1 (with a note on `err`), check the
//    scene (host/scene_check.h) and write it with its companion files, all
//    of them or none. With --tolerance the objects are made while
//    GRAVOLITH_REGISTRY names a private copy of the registry holding the
//    faceter's setting that meets it (host/registry_override.h).
// Exit status 0 when everything asked for was done, 1 when an input could
// not be opened, an import failed (every part of a file refused for its
// geometry among them), a scene failed its check or a file could not be
// written (the other inputs are still converted), 2 on a usage error, 3
// when every input was written but some part was refused for its geometry
// and left out, lacks faces the faceter could not facet, or is a solid
// whose mesh is open (each named on a line of its own), so that a script
// can tell a partial file from a whole one. 1 outranks 3.
#pragma once

#include <iosfwd>
#include <string>

namespace host {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_PARTIAL = 3;

// The default output of `input`: the same path with the extension ".glb".
std::string default_output_path(const std::string& input);

// Runs the program; `out` takes the help and the report of each file
// written, `err` every error and note.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace host
