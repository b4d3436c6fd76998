// GMU_INTERFACE: the classes of entities as the application sees them.
//
// The interface names the kind of an entity by a class token, the kernel by
// a node type. One table maps each node type to one class and back, with
// the class's name. Internal procedural curves are the one exception: a
// PE_CURVE of type "I" whose data is of kind 1 or 4 is a composite
// parametric curve (3008), and of kind 5 an SP-curve (3006).
#include "kernel/interface/gmu.h"

#include <cctype>
#include <cstring>

namespace {

struct class_row {
    int node_type;
    GM_CLASS_t class_token;
    const char* name;
};

// NULLP is the null class and has no name.
constexpr class_row class_table[] = {
    {NULLP_nt, 500, nullptr},
    {ASSEMBLY_nt, 5008, "GM_CLASS_ASSEMBLY"},
    {INSTANCE_nt, 5007, "GM_CLASS_INSTANCE"},
    {BODY_nt, 5006, "GM_CLASS_BODY"},
    {SHELL_nt, 5005, "GM_CLASS_SHELL"},
    {FACE_nt, 5004, "GM_CLASS_FACE"},
    {LOOP_nt, 5003, "GM_CLASS_LOOP"},
    {EDGE_nt, 5002, "GM_CLASS_EDGE"},
    {HALFEDGE_nt, 5010, "GM_CLASS_FIN"},
    {VERTEX_nt, 5001, "GM_CLASS_VERTEX"},
    {REGION_nt, 5011, "GM_CLASS_REGION"},
    {POINT_nt, 2501, "GM_CLASS_POINT"},
    {LINE_nt, 3001, "GM_CLASS_LINE"},
    {CIRCLE_nt, 3002, "GM_CLASS_CIRCLE"},
    {ELLIPSE_nt, 3003, "GM_CLASS_ELLIPSE"},
    {INTERSECTION_nt, 3004, "GM_CLASS_ICURVE"},
    {PLANE_nt, 4001, "GM_CLASS_PLANE"},
    {CYLINDER_nt, 4002, "GM_CLASS_CYL"},
    {CONE_nt, 4003, "GM_CLASS_CONE"},
    {SPHERE_nt, 4004, "GM_CLASS_SPHERE"},
    {TORUS_nt, 4005, "GM_CLASS_TORUS"},
    {BLENDED_EDGE_nt, 4007, "GM_CLASS_BLENDSF"},
    {OFFSET_SURF_nt, 4008, "GM_CLASS_OFFSET"},
    {SWEPT_SURF_nt, 4009, "GM_CLASS_SWEPT"},
    {SPUN_SURF_nt, 4010, "GM_CLASS_SPUN"},
    {LIST_nt, 6002, "GM_CLASS_KI_LIST"},
    {ATTRIB_DEF_nt, 6003, "GM_CLASS_ATTDEF"},
    {ATTRIBUTE_nt, 1003, "GM_CLASS_ATTRIB"},
    {FEATURE_nt, 6005, "GM_CLASS_GROUP"},
    {TRANSFORM_nt, 2004, "GM_CLASS_TRANSF"},
    {PE_SURF_nt, 4011, "GM_CLASS_FSURF"},
    {B_SURFACE_nt, 4006, "GM_CLASS_BSURF"},
    {PE_CURVE_nt, 3007, "GM_CLASS_FCURVE"},
    {PCURVE_nt, 3008, "GM_CLASS_CPCURVE"},
    {TRIMMED_CURVE_nt, 3009, "GM_CLASS_TRCURVE"},
    {B_CURVE_nt, 3005, "GM_CLASS_BCURVE"},
    {SP_CURVE_nt, 3006, "GM_CLASS_SPCURVE"},
};

constexpr GM_CLASS_t GM_CLASS_cpcurve = 3008;
constexpr GM_CLASS_t GM_CLASS_spcurve = 3006;

const class_row* row_of_type(int node_type)
{
    for (const class_row& row : class_table) {
        if (row.node_type == node_type) return &row;
    }
    return nullptr;
}

// The data kind of an internal PE_CURVE, or 0 for any other PE_CURVE.
int internal_pe_kind(const void* n)
{
    const auto* curve = static_cast<const PE_CURVE_s*>(n);
    if (curve->type != 'I' || curve->data == nullptr || DS_node_type(curve->data) != INT_PE_DATA_nt) {
        return 0;
    }
    return reinterpret_cast<const INT_PE_DATA_s*>(curve->data)->geom_type;
}

}  // namespace

GM_CLASS_t GMU_ENTITY_ask_class(const void* n)
{
    if (n == nullptr) return GM_CLASS_null;
    const int type = DS_node_type(n);
    if (type == PE_CURVE_nt) {
        const int kind = internal_pe_kind(n);
        if (kind == 1 || kind == 4) return GM_CLASS_cpcurve;
        if (kind == 5) return GM_CLASS_spcurve;
    }
    if (const class_row* row = row_of_type(type)) return row->class_token;
    ERR_report("GMU", "GMU_INTERFACE", "GMU_ENTITY_ask_class", ERR_mild_internal, 0,
               "nodetype does not map to GM class");
    return GM_CLASS_null;
}

int GMU_CLASS_ask_nodetype(GM_CLASS_t class_token)
{
    for (const class_row& row : class_table) {
        if (row.class_token == class_token) return row.node_type;
    }
    ERR_report("GMU", "GMU_INTERFACE", "GMU_CLASS_ask_nodetype", ERR_mild_internal, 0,
               "GM class does not map to DS nodetype");
    return NULLP_nt;
}

const char* GMU_ENTITY_ask_class_name(const void* n, char* buffer, int buffer_length)
{
    if (n == nullptr) return nullptr;
    const int type = DS_node_type(n);
    const char* name = nullptr;
    if (type == PE_CURVE_nt) {
        const int kind = internal_pe_kind(n);
        if (kind == 1 || kind == 4) name = "GM_CLASS_cpcurve";
        if (kind == 5) name = "GM_CLASS_spcurve";
    }
    if (name == nullptr) {
        const class_row* row = row_of_type(type);
        if (row == nullptr || row->name == nullptr) return nullptr;
        name = row->name;
    }
    const int length = static_cast<int>(std::strlen(name));
    if (buffer == nullptr || buffer_length <= length) return name;
    for (int i = 0; i <= length; ++i) {
        buffer[i] = i >= 9 ? static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])))
                           : name[i];
    }
    return buffer;
}
