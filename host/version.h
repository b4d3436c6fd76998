// The program's name and version, as --version prints them and as glTF
// files name their generator.
#pragma once

namespace host {

inline constexpr const char* PROGRAM_NAME = "gravolith-import";
inline constexpr const char* PROGRAM_VERSION = "0.1.0";

} // namespace host
