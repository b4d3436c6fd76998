// Settings for one run that never reach the stored ones.
//
// The translator reads its faceting settings ("Precision" and
// "UseDefaultPrec" under "Vistar30.Translators\GravolithOption") from the
// registry when a translator object is made. To change them for one run,
// the host points GRAVOLITH_REGISTRY at a private copy of the registry with
// the changed values, for as long as a RegistryOverride lives; then it puts
// the variable back as it was and removes the copy.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host {

inline constexpr const char* OPTION_KEY = "Vistar30.Translators\\GravolithOption";

// --tolerance is the largest distance between the mesh and the true
// surfaces. The faceter's own distance setting is not that: measured by
// sampling every facet of its meshes, the largest distance is twice the
// setting on the sphere (radius 30: 0.197 mm at 0.1, 0.0199 at 0.01) and the
// torus (0.198 at 0.1, 0.0199 at 0.01) and once the setting on the cylinder
// (0.095 at 0.1); a B-surface's cells are held to twice the setting too,
// counting what imprinting its edges may add near them. The host therefore
// asks the faceter for the tolerance divided by this factor.
inline constexpr double FACETER_DEVIATION_FACTOR = 2.0;

// The bounds of --tolerance, in millimetres, both included. The kernel
// facets to no finer setting than 0.002 mm (a finer one is taken as 0.002),
// which gives 0.004 mm; above a metre the mesh no longer resembles the part.
inline constexpr double MIN_TOLERANCE_MM = 0.004;
inline constexpr double MAX_TOLERANCE_MM = 1000;

// The tolerance written in `text` when the whole text is a number within
// the bounds; nullopt otherwise.
std::optional<double> parse_tolerance(std::string_view text);

class RegistryOverride {
public:
    // Copies the current registry into a new private folder, sets "Precision"
    // to `tolerance_mm` and "UseDefaultPrec" to "0" in the copy and points
    // GRAVOLITH_REGISTRY at it. On failure `active()` is false, `error()`
    // says why and the environment is unchanged.
    explicit RegistryOverride(double tolerance_mm);
    ~RegistryOverride();
    RegistryOverride(const RegistryOverride&) = delete;
    RegistryOverride& operator=(const RegistryOverride&) = delete;

    bool active() const { return active_; }
    const std::string& error() const { return error_; }

private:
    void restore();

    std::filesystem::path folder_;
    std::optional<std::string> previous_value_; // GRAVOLITH_REGISTRY before
    bool active_ = false;
    std::string error_;
};

} // namespace host
