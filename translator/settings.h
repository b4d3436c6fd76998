// The translator's settings in the registry: the key names, the defaults that
// registration writes, and the reading of the stored values.
//
// Every value lives under HKEY_CLASSES_ROOT\Vistar30.Translators\GravolithOption
// as text. A value that is missing (never registered, or removed by hand)
// reads as the default that registration would have written, so a reader
// never works from an unset or stale buffer.
#pragma once

#include <string>
#include <string_view>

namespace translator {

inline constexpr std::string_view kTranslatorsKey = "Vistar30.Translators";
inline constexpr std::string_view kOptionKey = "Vistar30.Translators\\GravolithOption";

inline constexpr std::string_view kFileExtValue = "FileExt";
inline constexpr std::string_view kPrecisionValue = "Precision";
inline constexpr std::string_view kUseDefaultPrecValue = "UseDefaultPrec";
inline constexpr std::string_view kSchemaDirValue = "SchemaDir";

inline constexpr std::string_view kDefaultFileExt = ".X_T .XMT_TXT";
inline constexpr std::string_view kDefaultPrecision = "0.01"; // millimetres
inline constexpr std::string_view kDefaultUseDefaultPrec = "1";

// The "SchemaDir" default: the current directory followed by "/GVSchema".
// The frustrum takes "/" and "\" alike as directory separators.
std::string default_schema_dir();

// The four option values as text, each one its stored value or, when that is
// missing or the registry cannot be read, its registration default.
struct StoredOptions {
    std::string file_ext;
    std::string precision;
    std::string use_default_prec;
    std::string schema_dir;
};
StoredOptions read_stored_options();

// "UseDefaultPrec": any text other than exactly "0" selects the default
// angular faceting.
bool use_default_from_text(std::string_view text);

// "Precision" read as a number the way atof does: the longest leading number,
// 0.0 when the text does not start with one.
float precision_from_text(const std::string& text);

} // namespace translator
