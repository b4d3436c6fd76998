// Material names (see host/materials.h).
#include "host/materials.h"

#include <cstdio>

namespace host {

std::string material_name(const Colour& colour)
{
    char name[48];
    std::snprintf(name, sizeof name, "colour_%.3f_%.3f_%.3f", colour.red, colour.green, colour.blue);
    return name;
}

} // namespace host
