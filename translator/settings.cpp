// Reading the translator's option values from the registry, with the
// registration defaults standing in for any value that is missing.
#include "translator/settings.h"

#include "platform/registry.h"
#include "platform/winsvc.h"

#include <cstdlib>

namespace translator {

std::string default_schema_dir()
{
    return platform::current_directory() + "/GVSchema";
}

StoredOptions read_stored_options()
{
    const std::optional<platform::RegistryTree> tree = platform::registry_snapshot();
    auto stored_or = [&](std::string_view name, std::string fallback) {
        if (tree) {
            if (std::optional<std::string> v = tree->value(kOptionKey, name))
                return *v;
        }
        return fallback;
    };
    StoredOptions options;
    options.file_ext = stored_or(kFileExtValue, std::string(kDefaultFileExt));
    options.precision = stored_or(kPrecisionValue, std::string(kDefaultPrecision));
    options.use_default_prec = stored_or(kUseDefaultPrecValue, std::string(kDefaultUseDefaultPrec));
    // Only worked out when needed: the default depends on the current directory.
    if (tree && tree->value(kOptionKey, kSchemaDirValue))
        options.schema_dir = *tree->value(kOptionKey, kSchemaDirValue);
    else
        options.schema_dir = default_schema_dir();
    return options;
}

bool use_default_from_text(std::string_view text)
{
    return text != "0";
}

float precision_from_text(const std::string& text)
{
    return static_cast<float>(std::atof(text.c_str()));
}

} // namespace translator
