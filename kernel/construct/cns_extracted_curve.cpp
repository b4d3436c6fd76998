// Extracted constant-parameter curves: the curve of a surface along which
// one parameter is constant, in the simplest exact form the surface allows
// (a moved copy of a section or profile, a line, a circle, a B-curve, a
// blend boundary curve, a PE curve), else a straight parameter line as an
// SP-curve.
//
// Invariants:
// - Every node handed back takes the caller's permanence; transforms and
//   other intermediates are deleted before return, on every path.
// - A periodic B-surface parameter is brought into its period by a bounded
//   number of shifts; one that cannot be brought in gives null.
// - Nothing is made for analytic surfaces: their callers handle them.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_EXTRACTED_CURVE";
constexpr double degenerate_end = 1e-11;
constexpr double relative_real = 1.5987211554602254e-14;
constexpr double unbounded_end = 1720.0;

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

node* as_node(void* p) { return static_cast<node*>(p); }

char sense_of(const node* geometry) { return reinterpret_cast<const LINE_s*>(geometry)->sense; }

vector snapped(vector v)
{
    if (std::fabs(v.x) < RES_small) v.x = 0.0;
    if (std::fabs(v.y) < RES_small) v.y = 0.0;
    if (std::fabs(v.z) < RES_small) v.z = 0.0;
    return v;
}

double length_of(vector v) { return std::sqrt(dot(v, v)); }

// A copy of the curve moved by the transform (deleted afterwards), its
// sense made '+'.
node* moved_copy(node* curve, TRANSFORM_s* transform, int permanence)
{
    node* copy = nullptr;
    try {
        copy = GDS_copy_transformed(curve, transform, permanence);
    } catch (...) {
        GDS_delete_node(as_node(transform));
        throw;
    }
    GDS_delete_node(as_node(transform));
    if (copy != nullptr && sense_of(copy) == '-') GDS_flip_sense(copy);
    return copy;
}

// The point of the curve at t, or false.
bool curve_point(vector* out, node* curve, double t)
{
    cvec at{};
    if (QCU_cvec_at_parm(&at, nullptr, 0, t, curve) >= 2 || vector_is_null(at.pvec)) return false;
    *out = at.pvec;
    return true;
}

// The circle about the axis through `root` along unit `axis` that passes
// through `point`; null when the point lies on the axis.
node* circle_about_axis(vector point, vector root, vector axis, int permanence)
{
    const vector foot = MAT_line_foot_of_point(root, point, axis);
    const vector out = snapped(point - foot);
    const double radius = length_of(out);
    if (radius <= relative_real) return nullptr;
    return as_node(GDS_create_circle(foot, axis, radius, permanence, (1.0 / radius) * out));
}

// The offset of an offset surface, negated when the surface it offsets is
// of sense '-'.
double signed_offset(const OFFSET_SURF_s* offset)
{
    return sense_of(offset->surface) == '+' ? offset->offset : -offset->offset;
}

// The point of the surface at (u, 0), or false.
bool surface_point_at_u(vector* out, node* surface, double u)
{
    svec at{};
    if (QSU_svec_at_parms(&at, nullptr, 0, 0, u, 0.0, surface, false, false) > 2 || vector_is_null(at.pvec))
        return false;
    *out = at.pvec;
    return true;
}

// Whether the parameter lies within 1e-11 of a degenerate end of its own
// direction.
bool at_degenerate_end(const QSU_p_space_class& space, int direction, double parameter)
{
    const int start = direction == 0 ? space.u_start : space.v_start;
    const int end = direction == 0 ? space.u_end : space.v_end;
    const interval range = direction == 0 ? space.u : space.v;
    return (start == QSU_degenerate && std::fabs(parameter - range.low) <= degenerate_end) ||
           (end == QSU_degenerate && std::fabs(parameter - range.high) <= degenerate_end);
}

// Whether a parameter line over the extended range is needed: the
// parameter lies off the natural range, or the other direction's natural
// range is narrower than the extended one.
bool needs_extended_line(const QSU_p_space_class& natural, const QSU_p_space_class& extended, int direction,
                         double parameter)
{
    const double r = RES_linear();
    const bool own_u = direction == 0;
    const int own_start = own_u ? natural.u_start : natural.v_start;
    const int own_end = own_u ? natural.u_end : natural.v_end;
    const interval own = own_u ? natural.u : natural.v;
    if (own_start == QSU_bounded && own.low > parameter + r) return true;
    if (own_end == QSU_bounded && own.high < parameter - r) return true;
    const int other_start = own_u ? natural.v_start : natural.u_start;
    const int other_end = own_u ? natural.v_end : natural.u_end;
    const interval other = own_u ? natural.v : natural.u;
    const int ext_start = own_u ? extended.v_start : extended.u_start;
    const int ext_end = own_u ? extended.v_end : extended.u_end;
    const interval ext = own_u ? extended.v : extended.u;
    if (other_start == QSU_bounded && (ext_start != QSU_bounded || ext.low < other.low - r)) return true;
    if (other_end == QSU_bounded && (ext_end != QSU_bounded || other.high < ext.high - r)) return true;
    return false;
}

}  // namespace

node* CNS_extracted_sp_line(node* surface, int direction, double parameter, bool use_extended, int permanence)
{
    QSU_p_space_class space{};
    if (use_extended)
        QSU_classify_extended_p_space(&space, surface);
    else
        QSU_classify_p_space(&space, surface);
    interval other = direction == 0 ? space.v : space.u;
    if (other.low == NULL_DOUBLE) other.low = -unbounded_end;
    if (other.high == NULL_DOUBLE) other.high = unbounded_end;
    return CNS_sp_curve_uv_line(surface, parameter, other.low, other.high, direction == 0, permanence);
}

node* CNS_extracted_swept(SWEPT_SURF_s* swept, int direction, double parameter, int permanence)
{
    if (direction != 0)
        return moved_copy(swept->section, GTR_create_translation(parameter * swept->sweep, DS_temporary), permanence);
    vector point{};
    if (!curve_point(&point, swept->section, parameter)) return nullptr;
    // A line's direction is a unit vector: the line runs along the unit
    // sweep, its parameter |sweep| v.
    return as_node(GDS_create_line(point, MAT_normalise(swept->sweep), permanence));
}

node* CNS_extracted_spun(SPUN_SURF_s* spun, int direction, double parameter, int permanence)
{
    if (direction != 0)
        return moved_copy(spun->profile,
                          GTR_create_rotation(spun->base, spun->axis, std::sin(parameter), std::cos(parameter),
                                              DS_temporary),
                          permanence);
    vector point{};
    if (!curve_point(&point, spun->profile, parameter)) return nullptr;
    return circle_about_axis(point, spun->base, spun->axis, permanence);
}

node* CNS_extracted_offset_swept(OFFSET_SURF_s* offset, int direction, double parameter, int permanence)
{
    auto* swept = reinterpret_cast<SWEPT_SURF_s*>(offset->surface);
    if (direction != 0) {
        if (type_of(swept->section) != LINE_nt)
            return CNS_extracted_sp_line(as_node(offset), direction, parameter, false, permanence);
        const auto* line = reinterpret_cast<const LINE_s*>(swept->section);
        const vector across = MAT_normalise(cross(line->direction, swept->sweep));
        const vector root = line->pvec + signed_offset(offset) * across + parameter * swept->sweep;
        return as_node(GDS_create_line(root, line->direction, permanence));
    }
    vector point{};
    if (!surface_point_at_u(&point, as_node(offset), parameter)) return nullptr;
    return as_node(GDS_create_line(point, MAT_normalise(swept->sweep), permanence));
}

node* CNS_extracted_offset_spun(OFFSET_SURF_s* offset, int direction, double parameter, int permanence)
{
    auto* spun = reinterpret_cast<SPUN_SURF_s*>(offset->surface);
    if (direction != 0) {
        if (type_of(spun->profile) != LINE_nt || !CNS_spun_has_x_axis(spun))
            return CNS_extracted_sp_line(as_node(offset), direction, parameter, false, permanence);
        const auto* line = reinterpret_cast<const LINE_s*>(spun->profile);
        const double h = dot(line->direction, spun->x_axis), k = dot(line->direction, spun->axis);
        const vector normal_in_plane = h * spun->axis - k * spun->x_axis;
        node* made =
            as_node(GDS_create_line(line->pvec + signed_offset(offset) * normal_in_plane, line->direction, permanence));
        GTR_rotate_curve(made, spun->base, spun->axis, std::sin(parameter), std::cos(parameter));
        return made;
    }
    vector point{};
    if (!surface_point_at_u(&point, as_node(offset), parameter)) return nullptr;
    return circle_about_axis(point, spun->base, spun->axis, permanence);
}

node* CNS_extracted_b_surface(B_SURFACE_s* b_surface, int direction, double parameter, int permanence)
{
    node* surface = as_node(b_surface);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const bool own_u = direction == 0;
    if ((own_u ? space.u_start : space.v_start) == QSU_periodic) {
        const interval range = own_u ? space.u : space.v;
        if (!RES_pull_parm_into_zeroth(parameter, range.low, range.high - range.low)) return nullptr;
    }
    const NURBS_SURF_s* nurbs = b_surface->nurbs;
    if (nurbs == nullptr) return nullptr;
    const int n_vertices = own_u ? nurbs->n_v_vertices : nurbs->n_u_vertices;
    const int n_knots = own_u ? nurbs->n_v_knots : nurbs->n_u_knots;
    NURBS_CURVE_s* data = BGE_create_nurbs_curve(n_vertices * nurbs->vertex_dim, n_knots);
    bool handed_over = false;
    try {
        // The surface code holds v fixed for direction 0: the curve then
        // runs in u, so a u parameter asks for direction 1.
        if (BSU_isoparameter_curve(data, nurbs, own_u ? 1 : 0, parameter, nullptr, 0) != 0) {
            BGE_free_nurbs_curve(data);
            return nullptr;
        }
        if (permanence == DS_permanent) BGE_make_nurbs_curve_permanent(data);
        B_CURVE_s* curve = nullptr;
        handed_over = true;
        if (CNS_b_curve_from_nurbs(&curve, data, true, false, false, false, false) != CNS_b_curve_made) {
            // A refused wrap (a running direction with no parameter range)
            // is no curve: the node goes, and its data with it.
            if (curve != nullptr)
                GDS_delete_node(as_node(curve));
            else
                BGE_free_nurbs_curve(data);
            return nullptr;
        }
        return as_node(curve);
    } catch (...) {
        if (!handed_over) BGE_free_nurbs_curve(data);
        throw;
    }
}

node* CNS_extracted_blended_edge(BLENDED_EDGE_s* blend, int direction, double parameter, int permanence)
{
    if (direction != 0) {
        if (std::fabs(parameter) <= degenerate_end) return extract_blend_edge(blend, 0, permanence);
        if (std::fabs(parameter - 1.0) <= degenerate_end) return extract_blend_edge(blend, 1, permanence);
        return nullptr;
    }
    cvec at{};
    vector d[2]{};
    if (QCU_cvec_at_parm(&at, d, 1, parameter, blend->spine) >= 2 || vector_is_null(d[1])) return nullptr;
    const vector tangent = snapped(d[1]);
    if (length_of(tangent) == 0.0) return nullptr;
    return as_node(GDS_create_circle(at.pvec, -1.0 * MAT_normalise(tangent), std::fabs(blend->range[0]), permanence,
                                     null_vector));
}

namespace {

// The first dependent of `shared` (walking its ring of geometric owners)
// that `match` accepts, or null.
template <class Match>
node* first_dependent(GEOMETRIC_OWNER_s* ring, Match&& match)
{
    if (ring == nullptr) return nullptr;
    // The ring comes from the node store's own links; a bound keeps a
    // damaged ring from running for ever.
    GEOMETRIC_OWNER_s* record = ring;
    for (int steps = 0; record != nullptr && steps < 100000; ++steps) {
        if (match(record->owner)) return record->owner;
        record = record->next;
        if (record == ring) break;
    }
    return nullptr;
}

GEOMETRIC_OWNER_s* ring_of(node* geometry) { return reinterpret_cast<PLANE_s*>(geometry)->geometric_owner; }

// The first INTERSECTION depending on the boundary whose two surfaces are
// the boundary and the support (any partner when `any`).
node* boundary_intersection(node* boundary, node* support, bool any)
{
    return first_dependent(ring_of(boundary), [&](node* d) {
        if (type_of(d) != INTERSECTION_nt) return false;
        const auto* x = reinterpret_cast<const INTERSECTION_s*>(d);
        const bool has_boundary = x->surface[0] == boundary || x->surface[1] == boundary;
        const bool has_support = x->surface[0] == support || x->surface[1] == support;
        return has_boundary && (any || has_support);
    });
}

// The BLEND_BOUND depending on the blend on this side of it.
node* blend_bound_of(BLENDED_EDGE_s* blend, int side)
{
    return first_dependent(blend->geometric_owner, [&](node* d) {
        if (type_of(d) != BLEND_BOUND_nt) return false;
        const auto* bound = reinterpret_cast<const BLEND_BOUND_s*>(d);
        return bound->boundary == side && bound->blend == as_node(blend);
    });
}

// Orients the boundary curve along the blend's u.
void orient_along_blend(node* result, BLENDED_EDGE_s* blend, int side)
{
    node* spine = blend->spine;
    if (type_of(result) == ELLIPSE_nt && type_of(spine) == ELLIPSE_nt) {
        const vector a = reinterpret_cast<const ELLIPSE_s*>(result)->normal;
        const vector b = reinterpret_cast<const ELLIPSE_s*>(spine)->normal;
        const vector c = snapped(cross(a, b));
        const double angular = RES_angular();
        if (dot(c, c) <= angular * angular * dot(a, a) * dot(b, b)) {
            const char want = dot(a, b) > 0.0 ? '+' : '-';
            if (sense_of(result) != want) GDS_flip_sense(result);
            return;
        }
    }
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, as_node(blend));
    interval u = space.u;
    if (u.low == NULL_DOUBLE) u.low = -RES_size();
    if (u.high == NULL_DOUBLE) u.high = RES_size();
    double middle = 0.5 * (u.low + u.high);
    QSU_mid_u(&middle, u.low, u.high, as_node(blend));
    svec at{};
    vector d[2]{};
    if (QSU_svec_at_parms(&at, d, 1, 0, middle, double(side), as_node(blend), false, false) > 2 ||
        vector_is_null(d[1]))
        return;
    cvec on{result, at.pvec, NULL_DOUBLE};
    vector tangent{};
    if (QCU_tangent(&tangent, &on) >= 2 || vector_is_null(tangent)) return;
    const double g = dot(tangent, MAT_normalise(d[1]));
    const double angular = RES_angular();
    if (g * g > angular * angular && g < 0.0) GDS_flip_sense(result);
}

}  // namespace

node* extract_blend_edge(BLENDED_EDGE_s* blend, int side, int permanence)
{
    if (sense_of(blend->spine) == '-') side = 1 - side;
    node* boundary = blend->boundary[side];
    node* support = blend->surface[1 - side];
    node* result = nullptr;
    if (blend->blend_type == 'E' && type_of(support) == BLENDED_EDGE_nt &&
        std::fabs(reinterpret_cast<BLENDED_EDGE_s*>(support)->range[0]) <= RES_linear() &&
        std::fabs(reinterpret_cast<BLENDED_EDGE_s*>(support)->range[1]) <= RES_linear()) {
        result = GDS_plagiarize(reinterpret_cast<BLENDED_EDGE_s*>(support)->spine, permanence);
    } else if (type_of(blend->spine) == ELLIPSE_nt) {
        // The boundary of a blend on an elliptical spine is found by
        // intersecting the blend with its boundary surface.
        if (boundary == nullptr) return nullptr;
        box within{};
        if (QSU_box(&within, as_node(blend)) == 2) within = RES_size_box();
        ISS_segment found{};
        ISS_svec_pair* isolated = nullptr;
        ISS_svec_pair* terminators = nullptr;
        ISS_intersect(&found, &isolated, &terminators, as_node(blend), boundary, within, permanence, nullptr, nullptr);
        if (found.start == nullptr) {
            ERR_report(module_name, file_label, "extract_blend_edge", ERR_warning, 0,
                       "Elliptical spine: No boundary curve found");
            return nullptr;
        }
        if (found.next != nullptr && found.next->start != nullptr)
            ERR_report(module_name, file_label, "extract_blend_edge", ERR_warning, 0,
                       "Elliptical spine: More than one boundary curve found");
        result = found.start->curve;
        if (type_of(result) != ELLIPSE_nt)
            ERR_report(module_name, file_label, "extract_blend_edge", ERR_warning, 0,
                       "Elliptical spine: Found non elliptical curve");
    } else {
        bool from_bound = false;
        if (boundary == nullptr) {
            boundary = blend_bound_of(blend, side);
            from_bound = boundary != nullptr;
        }
        if (boundary == nullptr) return nullptr;
        node* found = boundary_intersection(boundary, support, from_bound);
        if (found == nullptr) return nullptr;
        result = GDS_plagiarize(found, permanence);
    }
    if (result == nullptr) return nullptr;
    orient_along_blend(result, blend, side);
    return result;
}

namespace {

// The constant-parameter line of a PE surface: an internal PE curve whose
// segment tree is read off the surface's patch tree. A line whose tree
// cannot be built is deleted; the line's properties are asked for once it
// has its tree.
node* extracted_pe_line(PE_SURF_s* surface, int direction, double parameter, int permanence)
{
    const double reals[1] = {parameter};
    const int flag = direction != 0 ? 1 : 0;
    INT_PE_DATA_s* data = GDS_create_int_pe_data(1, 1, reals, 1, &flag, DS_temporary);
    node* geometry[1] = {as_node(surface)};
    PE_CURVE_s* curve = GDS_create_pe_curve(as_node(data), 'I', nullptr, nullptr, 1, geometry, '+', DS_temporary);
    curve->global_scale = -1e37;
    curve->parameter_scale = -1e37;
    node* line = as_node(curve);
    if (!CNS_pe_parm_line_approx(curve, surface, direction != 0, parameter)) {
        ERR_report(module_name, file_label, "CNS_extracted_curve", ERR_mild_internal, 0,
                   "build_pe_segment_tree unsuccessful");
        GDS_delete_node(line);
        return nullptr;
    }
    if (!QCU_pe_param_props(curve))
        ERR_report(module_name, file_label, "CNS_extracted_curve", ERR_severe, 0,
                   "Constant Param line PE properties fail : $=node", line);
    if (permanence == DS_permanent) GDS_make_permanent(line);
    return line;
}

}  // namespace

node* CNS_extracted_curve(node* surface, int direction, double parameter, bool allow_extended, bool force_sp_line,
                          int permanence)
{
    QSU_p_space_class natural{}, extended{};
    QSU_classify_p_space(&natural, surface);
    bool extended_line = false;
    if (allow_extended) {
        QSU_classify_extended_p_space(&extended, surface);
        extended_line = needs_extended_line(natural, extended, direction, parameter);
    }
    if (at_degenerate_end(allow_extended ? extended : natural, direction, parameter)) return nullptr;
    if (force_sp_line || extended_line)
        return CNS_extracted_sp_line(surface, direction, parameter, extended_line, permanence);
    switch (type_of(surface)) {
    case BLENDED_EDGE_nt:
        return CNS_extracted_blended_edge(reinterpret_cast<BLENDED_EDGE_s*>(surface), direction, parameter,
                                          permanence);
    case OFFSET_SURF_nt: {
        auto* offset = reinterpret_cast<OFFSET_SURF_s*>(surface);
        if (type_of(offset->surface) == SWEPT_SURF_nt)
            return CNS_extracted_offset_swept(offset, direction, parameter, permanence);
        if (type_of(offset->surface) == SPUN_SURF_nt)
            return CNS_extracted_offset_spun(offset, direction, parameter, permanence);
        return CNS_extracted_sp_line(surface, direction, parameter, false, permanence);
    }
    case SWEPT_SURF_nt:
        return CNS_extracted_swept(reinterpret_cast<SWEPT_SURF_s*>(surface), direction, parameter, permanence);
    case SPUN_SURF_nt:
        return CNS_extracted_spun(reinterpret_cast<SPUN_SURF_s*>(surface), direction, parameter, permanence);
    case B_SURFACE_nt:
        return CNS_extracted_b_surface(reinterpret_cast<B_SURFACE_s*>(surface), direction, parameter, permanence);
    case PE_SURF_nt: return extracted_pe_line(reinterpret_cast<PE_SURF_s*>(surface), direction, parameter, permanence);
    default:
        return nullptr;
    }
}
