// Material names (see host/materials.h).
#include "host/materials.h"

#include <algorithm>

#include <cstdio>

namespace host {

std::string material_name(const Colour& colour)
{
    // Components of 0..1 take 25 bytes, terminator included.
    char name[48];
    std::snprintf(name, sizeof name, "colour_%.3f_%.3f_%.3f", colour.red, colour.green, colour.blue);
    return name;
}

std::uint8_t colour_byte(float component)
{
    // Clamping keeps the cast in range; adding 0.5 makes its truncation round: 0.5 becomes 128.
    return static_cast<std::uint8_t>(std::clamp(component, 0.0f, 1.0f) * 255.0f + 0.5f);
}

} // namespace host
