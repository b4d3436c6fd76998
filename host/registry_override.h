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

// The bounds of the faceting tolerance, in millimetres, as the options
// dialog keeps them: a chord distance of 1e-5 mm or less is not above the
// kernel's length tolerance once in metres, so every import would fail.
inline constexpr double MIN_TOLERANCE_MM = 1e-5; // excluded
inline constexpr double MAX_TOLERANCE_MM = 10000; // included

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
