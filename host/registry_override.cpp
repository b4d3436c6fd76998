// A private copy of the registry for settings that last one run.
#include "host/registry_override.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/registry.h"

namespace host {

namespace {

// Checks a tolerance given as text, and swaps a changed registry copy in and out through the
// environment. The constructor takes its snapshot, makes a folder, redirects the variable and only
// then writes the copy, stopping with error_ set at a step that fails. restore() undoes what was
// done, after a failed write or at destruction.
constexpr const char* REGISTRY_VARIABLE = "GRAVOLITH_REGISTRY";

std::filesystem::path temporary_root()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
}

} // namespace

std::optional<double> parse_tolerance(std::string_view text)
{
    // strtod needs a terminating null, which a string_view does not promise.
    const std::string copy(text);
    if (copy.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // Text left over, as in "0.5mm", is refused; strtod also reads "inf" and "nan", hence the
    // finite test.
    if (end != copy.c_str() + copy.size() || !std::isfinite(value))
        return std::nullopt;
    if (!(value >= MIN_TOLERANCE_MM && value <= MAX_TOLERANCE_MM))
        return std::nullopt;
    return value;
}

RegistryOverride::RegistryOverride(double tolerance_mm)
{
    // Taken before the variable changes, so that it holds the caller's settings.
    const std::optional<platform::RegistryTree> current = platform::registry_snapshot();
    if (!current) {
        error_ = "cannot read the registry at '" + platform::registry_file_path().string() + "'";
        return;
    }

    std::string pattern = (temporary_root() / "gravolith-import-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::error_code code(errno, std::generic_category());
        error_ = "cannot make a temporary folder in '" + temporary_root().string() + "': " + code.message();
        return;
    }
    folder_ = pattern;

    // Copied, since setenv may invalidate getenv's pointer; nullopt records that the variable was
    // unset, not empty.
    if (const char* previous = std::getenv(REGISTRY_VARIABLE))
        previous_value_ = previous;
    const std::string copy_path = (folder_ / "registry").string();
    setenv(REGISTRY_VARIABLE, copy_path.c_str(), 1);
    active_ = true;

    char precision[64];
    // Written as given: FACETER_DEVIATION_FACTOR is not applied here.
    std::snprintf(precision, sizeof precision, "%.9g", tolerance_mm);
    const bool written = platform::registry_transact([&](platform::RegistryTree& tree) {
        tree = *current;
        tree.set_value(OPTION_KEY, "Precision", precision);
        tree.set_value(OPTION_KEY, "UseDefaultPrec", "0");
        return true;
    });
    if (!written) {
        error_ = "cannot write a private copy of the registry at '" + copy_path + "'";
        restore();
    }
}

RegistryOverride::~RegistryOverride()
{
    restore();
}

// A second call does nothing, because active_ and folder_ are reset.
void RegistryOverride::restore()
{
    if (active_) {
        if (previous_value_)
            setenv(REGISTRY_VARIABLE, previous_value_->c_str(), 1);
        else
            unsetenv(REGISTRY_VARIABLE);
        active_ = false;
    }
    if (!folder_.empty()) {
        // The error_code overload reports failure without throwing, as the destructor comes
        // through here.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}

} // namespace host
