// What every writer gives a face: the material named after its colour, and
// the colour of a face whose part was given none either.
#pragma once

#include <cstdint>
#include <string>

#include "host/scene.h"

namespace host {

// Faces that were given no colour, in a part that was given none either.
inline constexpr Colour FALLBACK_COLOUR{0.8f, 0.8f, 0.8f};

// The name every format gives the material of `colour`, one token, since
// OBJ readers split `usemtl` lines on blanks: "colour_1.000_0.500_0.000".
std::string material_name(const Colour& colour);

// A colour component of 0..1 as the nearest byte of 0..255: every writer
// that gives colours in bytes (PLY, the 3MF display colours) gives a colour
// the same bytes.
std::uint8_t colour_byte(float component);

} // namespace host
