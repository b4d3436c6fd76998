// The program's name and version, as --version prints them and as glTF
// files name their generator.
#pragma once

#include <string>

namespace host {

inline constexpr const char* PROGRAM_NAME = "gravolith-import";
inline constexpr const char* PROGRAM_VERSION = "0.1.0";

// "gravolith-import 0.1.0": how every file the program writes names it.
inline std::string program_banner()
{
    return std::string(PROGRAM_NAME) + " " + PROGRAM_VERSION;
}

} // namespace host
