// PE curves against surfaces: by their definitions where the internal data
// say how the curve was made (a parameter line of an offset surface, a
// curve on the tested surface, a copy of another curve), otherwise by the
// boxes and hulls of their prebuilt segment and patch trees, which can
// only refute.
//
// Invariants: the nodes are only read (a segment's box or hull is built
// and kept on first use); every datum is read only after the record's
// length has been checked, a record too short giving 2; the chain of PE
// curves defined by PE curves is bounded by the geometry depth limit,
// beyond which the answer is 4. Reports are mild (class 2) and return.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "COI";
constexpr const char* file_label = "COI_PE_CURVES_SURFACES";

double tolerance_or_linear(double t) { return t == NULL_DOUBLE ? RES_linear() : t; }

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

bool coincident_code(int code) { return code == 0 || code == 1; }

bool parallel(vector a, vector b)
{
    const double angular = RES_angular();
    return dot(cross(a, b), cross(a, b)) <= angular * angular * dot(a, a) * dot(b, b);
}

bool on_surface(vector p, node* surface)
{
    svec found{};
    return COI_pvec_surface(&found, p, surface);
}

// Surfaces compared, a node with itself counting as the same surface.
int surfaces_compared(node* a, node* b) { return a == b ? 0 : COI_surface_surface(a, b); }

// The internal data of a PE curve or surface (the `data` field sits at the
// same place in both records), or null when the node holds none.
INT_PE_DATA_s* internal_data_of(node* data, char type)
{
    if (type != 'I' || type_of(data) != INT_PE_DATA_nt) return nullptr;
    return reinterpret_cast<INT_PE_DATA_s*>(data);
}

INT_PE_DATA_s* curve_data(node* pe)
{
    auto* curve = reinterpret_cast<PE_CURVE_s*>(pe);
    return internal_data_of(curve->data, curve->type);
}

INT_PE_DATA_s* surface_data(node* pe)
{
    auto* surface = reinterpret_cast<PE_SURF_s*>(pe);
    return internal_data_of(surface->data, surface->type);
}

// The internal kind, 0 for an external node or one without internal data.
int curve_kind(node* pe)
{
    const INT_PE_DATA_s* data = curve_data(pe);
    return data != nullptr ? data->geom_type : 0;
}

// The first internal geometry of a PE curve, null when it holds none.
node* internal_geom_of(node* pe)
{
    return DS_variable_length(pe) >= 1 ? reinterpret_cast<PE_CURVE_s*>(pe)->internal_geom[0] : nullptr;
}

// The first real of a PE curve's data; false when the record is too short.
bool first_real(double* out, node* pe)
{
    const INT_PE_DATA_s* data = curve_data(pe);
    if (data == nullptr || data->real_array == nullptr || DS_variable_length(data->real_array) < 1) return false;
    *out = data->real_array->values[0];
    return true;
}

node* profile_of(node* surface)
{
    switch (type_of(surface)) {
    case SWEPT_SURF_nt: return reinterpret_cast<SWEPT_SURF_s*>(surface)->section;
    case SPUN_SURF_nt: return reinterpret_cast<SPUN_SURF_s*>(surface)->profile;
    default: return nullptr;
    }
}

// ---------------------------------------------------------------- tree walks

struct box_walk {
    node* surface;
    double tolerance;
    int result;
};

int segment_box_misses_surface(node* segment, double, double, int, int, void* data)
{
    auto* walk = static_cast<box_walk*>(data);
    if (segment == nullptr || DS_node_type(segment) != BASIC_SEGMENT_nt) return 2;
    box b = null_box;
    if (CNS_ensure_seg_box(&b, reinterpret_cast<BASIC_SEGMENT_s*>(segment), 4, 3) == nullptr) return 2;
    if (COI_surface_box(walk->surface, b, walk->tolerance) != 2) return 1;
    walk->result = 3;
    return 0;
}

HULL_s* segment_hull(node* segment)
{
    return CNS_ensure_seg_hull(reinterpret_cast<BASIC_SEGMENT_s*>(segment), 4, 3);
}

struct hull_walk {
    HULL_s* segment;
    bool near;
};

int patch_near_segment(node* patch, double, double, double, double, int, int, int, void* data)
{
    auto* walk = static_cast<hull_walk*>(data);
    HULL_s* hull = nullptr;
    if (patch != nullptr && DS_node_type(patch) == BASIC_PATCH_nt)
        hull = QSU_basic_patch_hull(reinterpret_cast<BASIC_PATCH_s*>(patch), 4, 4, 3);
    if (hull != nullptr && walk->segment != nullptr && CNS_hulls_clash(walk->segment, hull) == 2) return 1;
    walk->near = true;
    return 2;
}

struct segments_walk {
    node* patches;
};

int segment_apart_from_patches(node* segment, double, double, int, int, void* data)
{
    auto* walk = static_cast<segments_walk*>(data);
    if (segment == nullptr || DS_node_type(segment) != BASIC_SEGMENT_nt) return 2;
    hull_walk inner{segment_hull(segment), false};
    // A patch walk cut short by a tree too deep to follow (reported by the
    // walk) has not shown the segment apart from the patches it missed.
    if (QSU_all_basic_patches_do(walk->patches, 4, 4, 3, 0.0, 1.0, 0.0, 1.0, patch_near_segment, &inner) == 0)
        return 2;
    return inner.near ? 2 : 1;
}

// 3 when every segment of the curve's tree is apart from every patch of
// the surface's tree, else 2.
int hulls_apart(node* curve, node* surface)
{
    node* segments = reinterpret_cast<PE_CURVE_s*>(curve)->approx;
    node* patches = reinterpret_cast<PE_SURF_s*>(surface)->approx;
    if (segments == nullptr || patches == nullptr) return 2;
    segments_walk walk{patches};
    return QCU_all_basic_segs_do(segments, 0, 0, 0.0, 1.0, segment_apart_from_patches, &walk) == 1 ? 3 : 2;
}

int unrecognised(const char* message, node* n)
{
    ERR_report(module_name, file_label, "COI__pe_curve_pe_surf", ERR_mild_internal, 0, message, n);
    return 4;
}

int pe_curve_pe_surf(node* curve, node* surface, double t)
{
    QSU_depth_guard depth;
    if (!depth.entered) return 4;
    auto* pe = reinterpret_cast<PE_CURVE_s*>(curve);
    const bool transformed = pe->tf != nullptr;
    if (pe->type == 'I') {
        if (curve_data(curve) == nullptr) return 2;
        switch (curve_kind(curve)) {
        case 1: {
            node* inner = internal_geom_of(curve);
            if (inner == nullptr) return 2;
            const int code = surfaces_compared(inner, surface);
            if (!transformed && (code == 0 || code == 3)) return code;
            if (code == 4) return 4;
            return hulls_apart(curve, surface);
        }
        case 2: return hulls_apart(curve, surface);
        case 3: {
            node* inner = internal_geom_of(curve);
            if (inner == nullptr) return 2;
            int code = 2;
            if (type_of(inner) == PE_CURVE_nt) {
                code = pe_curve_pe_surf(inner, surface, t);
            } else {
                unsigned char partial = 0;
                code = COI_curve_surface(&partial, inner, surface, true);
                if (partial != 0 && code == 0) code = 2;
            }
            if (code == 4) return 4;
            if (!transformed && (code == 0 || code == 3)) return code;
            return hulls_apart(curve, surface);
        }
        default: return unrecognised("Unrecognised internal PE curve type: $node\n", curve);
        }
    }
    const auto* pe_surface = reinterpret_cast<PE_SURF_s*>(surface);
    if (pe_surface->type == 'I') {
        const INT_PE_DATA_s* data = surface_data(surface);
        if (data == nullptr) return 2;
        if (data->geom_type != 1) return unrecognised("Unrecognised internal PE surface type: $node\n", surface);
    }
    return hulls_apart(curve, surface);
}

}  // namespace

int COI__pe_approx_surface(node* curve, node* surface, double tolerance)
{
    node* tree = reinterpret_cast<PE_CURVE_s*>(curve)->approx;
    if (tree == nullptr || surface == nullptr) return 2;
    box_walk walk{surface, tolerance_or_linear(tolerance), 2};
    QCU_all_basic_segs_do(tree, 0, 0, 0.0, 1.0, segment_box_misses_surface, &walk);
    return walk.result;
}

int COI__pe_kind4_plane(node* curve, node* surface, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    const auto* plane = reinterpret_cast<const PLANE_s*>(surface);
    node* inner = internal_geom_of(curve);
    double parameter = 0.0;
    if (type_of(inner) != OFFSET_SURF_nt || !first_real(&parameter, curve)) return 2;
    node* base = reinterpret_cast<OFFSET_SURF_s*>(inner)->surface;
    auto in_plane = [&](vector p) { return std::fabs(dot(plane->normal, p - plane->pvec)) <= t; };

    if (type_of(base) == SWEPT_SURF_nt) {
        auto* swept = reinterpret_cast<SWEPT_SURF_s*>(base);
        if (swept->section == nullptr) return 2;
        cvec any{};
        QCU_any_cvec(&any, swept->section);
        if (any.curve == nullptr) return 2;
        if (!in_plane(any.pvec + parameter * swept->sweep)) return 3;
        return parallel(plane->normal, swept->sweep) ? 0 : 3;
    }
    if (type_of(base) == SPUN_SURF_nt) {
        auto* spun = reinterpret_cast<SPUN_SURF_s*>(base);
        if (spun->profile == nullptr) return 2;
        cvec any{};
        QCU_any_cvec(&any, spun->profile);
        if (any.curve == nullptr) return 2;
        TRANSFORM_s* rotation =
            GTR_create_rotation(spun->base, spun->axis, std::sin(parameter), std::cos(parameter), DS_temporary);
        DS_block_scope rotation_freed(rotation);
        vector p = any.pvec;
        MAT_transform_point(p, rotation);
        if (!in_plane(p)) return 3;
        const vector across = cross(spun->axis, p - spun->base);
        const double length = std::sqrt(dot(across, across));
        if (length == 0.0) return 3;
        return parallel(plane->normal, (1.0 / length) * across) ? 0 : 3;
    }
    return 2;
}

int COI__pe_kind4_offset(node* curve, node* surface, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    node* inner = internal_geom_of(curve);
    if (type_of(inner) != OFFSET_SURF_nt) return COI__pe_approx_surface(curve, surface, tolerance);
    QSU_depth_guard depth;
    if (!depth.entered) return 4;
    const int same = surfaces_compared(surface, inner);
    if (coincident_code(same)) return 0;
    if (same == 4) return 4;

    const auto* offset = reinterpret_cast<const OFFSET_SURF_s*>(surface);
    const auto* other = reinterpret_cast<const OFFSET_SURF_s*>(inner);
    node* base_1 = offset->surface;
    node* base_2 = other->surface;
    const int bases = surfaces_compared(base_1, base_2);
    if (bases == 0 && std::fabs(offset->offset - other->offset) > t) return 3;
    if (bases == 1 && std::fabs(offset->offset + other->offset) > t) return 3;

    node* profile_1 = profile_of(base_1);
    node* profile_2 = profile_of(base_2);
    if (profile_1 != nullptr && profile_2 != nullptr) {
        unsigned char partial = 0;
        const bool related = coincident_code(COI_curve_curve(profile_1, profile_2, NULL_DOUBLE)) ||
                             coincident_code(COI_curve_surface(&partial, profile_1, base_2, false)) ||
                             coincident_code(COI_curve_surface(&partial, profile_2, base_1, false));
        if (related) {
            cvec any{};
            QCU_any_cvec(&any, curve);
            if (any.curve == nullptr) return 2;
            return on_surface(any.pvec, surface) ? 0 : 3;
        }
    }
    return COI__pe_approx_surface(curve, surface, tolerance);
}

int COI__pe_kind5_surface(node* curve, node* surface, double)
{
    node* inner = internal_geom_of(curve);
    if (inner == nullptr) return 2;
    if (inner == surface) return 0;
    if (surface == nullptr) return 2;
    QSU_depth_guard depth;
    if (!depth.entered) return 4;
    const int code = COI_surface_surface(inner, surface);
    return coincident_code(code) ? code : 2;
}

int COI__pe_curve_pe_surf(node* curve, node* surface, double tolerance)
{
    return pe_curve_pe_surf(curve, surface, tolerance_or_linear(tolerance));
}
