// Reading a 3MF file back through the 3MF consortium's library (lib3mf
// 1.8, where the build found it: GRAVOLITH_HAVE_LIB3MF), strictly, as a
// slicer would: each mesh object with the colours of its triangles.
#pragma once

#include <algorithm>
#include <array>
#include <map>
#include <string>

#ifdef GRAVOLITH_HAVE_LIB3MF
#include <Model/COM/NMR_DLLInterfaces.h>
#endif

namespace host_test {

// A colour as bytes, as 3MF's display colours hold it.
using Rgb = std::array<int, 3>;

inline Rgb rgb_of(float red, float green, float blue)
{
    auto byte = [](float c) { return static_cast<int>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return {byte(red), byte(green), byte(blue)};
}

// Per part name: how many triangles of each colour.
using ColoursByPart = std::map<std::string, std::map<Rgb, int>>;

#ifdef GRAVOLITH_HAVE_LIB3MF
// A 3MF file read by lib3mf in strict mode: its mesh objects by name with
// their triangles' colours; empty with `error` set on any failure or
// warning.
inline ColoursByPart read_with_lib3mf(const std::string& path, std::string& error)
{
    using namespace NMR;
    ColoursByPart parts;
    PLib3MFModel* model = nullptr;
    if (lib3mf_createmodel(&model) != 0) {
        error = "lib3mf cannot make a model";
        return parts;
    }
    PLib3MFModelReader* reader = nullptr;
    lib3mf_model_queryreader(model, "3mf", &reader);
    lib3mf_reader_setstrictmodeactive(reader, true);
    if (lib3mf_reader_readfromfileutf8(reader, path.c_str()) != 0) {
        DWORD code = 0;
        LPCSTR message = nullptr;
        lib3mf_getlasterror(reader, &code, &message);
        error = "lib3mf: " + std::string(message ? message : "read failed") + " (" + std::to_string(code) + ")";
    } else {
        DWORD warnings = 0;
        lib3mf_reader_getwarningcount(reader, &warnings);
        if (warnings != 0)
            error = "lib3mf: " + std::to_string(warnings) + " warnings";
        PLib3MFModelResourceIterator* objects = nullptr;
        lib3mf_model_getmeshobjects(model, &objects);
        BOOL more = false;
        while (error.empty() && lib3mf_resourceiterator_movenext(objects, &more) == 0 && more) {
            PLib3MFModelResource* object = nullptr;
            lib3mf_resourceiterator_getcurrent(objects, &object);
            char name[256] = {};
            ULONG needed = 0;
            lib3mf_object_getnameutf8(object, name, sizeof name, &needed);
            DWORD triangles = 0;
            lib3mf_meshobject_gettrianglecount(object, &triangles);
            PLib3MFDefaultPropertyHandler* default_property = nullptr;
            DWORD group = 0, index = 0;
            if (lib3mf_object_createdefaultpropertyhandler(object, &default_property) != 0 ||
                lib3mf_defaultpropertyhandler_getbasematerial(default_property, &group, &index) != 0)
                error = std::string("object '") + name + "' has no default base material";
            if (default_property)
                lib3mf_release(default_property);
            PLib3MFPropertyHandler* properties = nullptr;
            lib3mf_meshobject_createpropertyhandler(object, &properties);
            auto& colours = parts[name];
            for (DWORD t = 0; t < triangles && error.empty(); ++t) {
                PLib3MFModelBaseMaterial* materials = nullptr;
                BYTE red = 0, green = 0, blue = 0, alpha = 0;
                if (lib3mf_propertyhandler_getbasematerial(properties, t, &group, &index) != 0 ||
                    lib3mf_model_getbasematerialbyid(model, group, &materials) != 0 ||
                    lib3mf_basematerial_getdisplaycolor(materials, index, &red, &green, &blue, &alpha) != 0)
                    error = std::string("a triangle of '") + name + "' has no base material";
                else
                    ++colours[{red, green, blue}];
                if (materials)
                    lib3mf_release(materials);
            }
            if (properties)
                lib3mf_release(properties);
            lib3mf_release(object);
        }
        lib3mf_release(objects);
    }
    lib3mf_release(reader);
    lib3mf_release(model);
    return parts;
}

// What lib3mf makes of each mesh object of a 3MF file read strictly: its
// type as written ("model", "surface", ...) and whether lib3mf finds its
// mesh closed and oriented. Empty with `error` set on any failure or
// warning.
struct ObjectKind {
    std::string type;
    bool closed_and_oriented = false;
    friend bool operator==(const ObjectKind&, const ObjectKind&) = default;
};

inline std::map<std::string, ObjectKind> object_kinds_with_lib3mf(const std::string& path, std::string& error)
{
    using namespace NMR;
    std::map<std::string, ObjectKind> kinds;
    PLib3MFModel* model = nullptr;
    if (lib3mf_createmodel(&model) != 0) {
        error = "lib3mf cannot make a model";
        return kinds;
    }
    PLib3MFModelReader* reader = nullptr;
    lib3mf_model_queryreader(model, "3mf", &reader);
    lib3mf_reader_setstrictmodeactive(reader, true);
    DWORD warnings = 0;
    if (lib3mf_reader_readfromfileutf8(reader, path.c_str()) != 0) {
        error = "lib3mf cannot read the file";
    } else if (lib3mf_reader_getwarningcount(reader, &warnings), warnings != 0) {
        error = "lib3mf: " + std::to_string(warnings) + " warnings";
    } else {
        PLib3MFModelResourceIterator* objects = nullptr;
        lib3mf_model_getmeshobjects(model, &objects);
        BOOL more = false;
        while (lib3mf_resourceiterator_movenext(objects, &more) == 0 && more) {
            PLib3MFModelResource* object = nullptr;
            lib3mf_resourceiterator_getcurrent(objects, &object);
            char name[256] = {};
            ULONG needed = 0;
            lib3mf_object_getnameutf8(object, name, sizeof name, &needed);
            DWORD type = 0;
            BOOL closed = false;
            lib3mf_object_gettype(object, &type);
            lib3mf_meshobject_ismanifoldandoriented(object, &closed);
            static const char* const TYPES[] = {"other", "model", "support", "solidsupport", "surface"};
            kinds[name] = ObjectKind{type < 5 ? TYPES[type] : "unknown", closed != 0};
            lib3mf_release(object);
        }
        lib3mf_release(objects);
    }
    lib3mf_release(reader);
    lib3mf_release(model);
    return kinds;
}
#endif

} // namespace host_test
