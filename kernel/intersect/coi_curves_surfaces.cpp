// Coincidence of a whole curve with a surface: the table of the pair of
// node types. Each entry is a closed form, a comparison of definitions, a
// fixed answer, or the general sampling test (which can only refute; with
// `quick` it is not run and the answer is 2).
//
// Invariants: the partial flag is cleared on entry and set only by a case
// whose 0 holds for part of the curve; the tolerance handed to every case
// is the thread's `RES_linear`; no node is changed. Case routines whose
// own tests are not built yet raise the "not available yet" failure.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "COI";
constexpr const char* file_label = "COI_CURVES_SURFACES";

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

int general(node* curve, node* surface, bool quick) { return quick ? 2 : COI__gen_curve_surface(curve, surface); }

double squared(vector v) { return dot(v, v); }

bool parallel(vector a, vector b)
{
    const double angular = RES_angular();
    return squared(cross(a, b)) <= angular * angular * squared(a) * squared(b);
}

// A rolling-ball blend of blend type 'E' one of whose underlying surfaces
// is a blend of zero radius along a spine that is the tested line or
// circle: true for the first such spine that matches.
bool matches_zero_radius_spine(node* curve, node* surface, double t)
{
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(surface);
    for (node* under : blend->surface) {
        if (type_of(under) != BLENDED_EDGE_nt) continue;
        auto* inner = reinterpret_cast<BLENDED_EDGE_s*>(under);
        if (std::fabs(inner->range[0]) > t || std::fabs(inner->range[1]) > t) continue;
        node* spine = inner->spine;
        if (type_of(spine) != type_of(curve)) continue;
        if (type_of(curve) == LINE_nt) {
            const auto* a = reinterpret_cast<const LINE_s*>(curve);
            const auto* b = reinterpret_cast<const LINE_s*>(spine);
            if (parallel(a->direction, b->direction) && parallel(a->pvec - b->pvec, a->direction)) return true;
        } else {
            const auto* a = reinterpret_cast<const CIRCLE_s*>(curve);
            const auto* b = reinterpret_cast<const CIRCLE_s*>(spine);
            const vector d = a->centre - b->centre;
            if (parallel(a->normal, b->normal) && dot(d, d) <= t * t && std::fabs(a->radius - b->radius) <= t)
                return true;
        }
    }
    return false;
}

bool is_blend_family(int type) { return type == BLEND_OVERLAP_nt || type == BLEND_BOUND_nt; }

int line_against(node* c, node* s, int st, bool quick, double t, unsigned char* partial)
{
    switch (st) {
    case PLANE_nt: return COI__line_plane(c, s, t);
    case CYLINDER_nt: return COI__line_cylinder(c, s, t);
    case CONE_nt: {
        const int r = COI__line_cone(c, s, t);
        if (r == 0) *partial = 1;
        return r;
    }
    case SPHERE_nt:
    case TORUS_nt: return 3;
    case PIPE_nt: return 2;
    case BLENDED_EDGE_nt:
        if (reinterpret_cast<BLENDED_EDGE_s*>(s)->blend_type == 'E' && matches_zero_radius_spine(c, s, t)) return 0;
        return 3;
    case BLENDED_VERTEX_nt: return 3;
    case OFFSET_SURF_nt:
        if (type_of(reinterpret_cast<OFFSET_SURF_s*>(s)->surface) == SWEPT_SURF_nt)
            return COI__line_offset_swept(c, s, t);
        return general(c, s, quick);
    case SILH_SURF_nt: return general(c, reinterpret_cast<SILH_SURF_s*>(s)->surface, quick);
    case SWEPT_SURF_nt: return COI__line_swept(c, s, t);
    case SPUN_SURF_nt: return COI__line_spun(c, s, quick, t);
    case PE_SURF_nt: return 2;
    case B_SURFACE_nt: return general(c, s, quick);
    default: return is_blend_family(st) ? general(c, s, quick) : 2;
    }
}

int circle_against(node* c, node* s, int st, bool quick, double t, unsigned char* partial)
{
    switch (st) {
    case PLANE_nt: return COI__circle_plane(c, s, t);
    case CYLINDER_nt: return COI__circle_cylinder(c, s, t);
    case CONE_nt: return COI__circle_cone(c, s, t);
    case SPHERE_nt: return COI__circle_sphere(c, s, t);
    case TORUS_nt: return COI__circle_torus(c, s, t);
    case PIPE_nt: return 2;
    case BLENDED_EDGE_nt:
        if (reinterpret_cast<BLENDED_EDGE_s*>(s)->blend_type == 'E' && matches_zero_radius_spine(c, s, t)) return 0;
        return COI__circle_blended_edge(c, s, t);
    case BLENDED_VERTEX_nt: return general(c, s, quick);
    case OFFSET_SURF_nt:
        if (type_of(reinterpret_cast<OFFSET_SURF_s*>(s)->surface) == SPUN_SURF_nt)
            return COI__circle_offset_spun(c, s, t);
        return general(c, s, quick);
    case SILH_SURF_nt: return general(c, reinterpret_cast<SILH_SURF_s*>(s)->surface, quick);
    case SWEPT_SURF_nt: return COI__conic_swept(c, s, t);
    case SPUN_SURF_nt: return COI__circle_spun(c, s, quick, t);
    case PE_SURF_nt: return 2;
    case B_SURFACE_nt: {
        const int r = COI__circle_b_surface(partial, c, s, t);
        return r == 2 ? general(c, s, quick) : r;
    }
    default: return is_blend_family(st) ? general(c, s, quick) : 2;
    }
}

int ellipse_against(node* c, node* s, int st, bool quick, double t)
{
    switch (st) {
    case PLANE_nt: return COI__ellipse_plane(c, s, t);
    case CYLINDER_nt: return COI__ellipse_cylinder(c, s, t);
    case CONE_nt: return COI__ellipse_cone(c, s, t);
    case PIPE_nt:
    case PE_SURF_nt: return 2;
    case SILH_SURF_nt: return general(c, s, quick);
    case SWEPT_SURF_nt: return COI__conic_swept(c, s, t);
    case SPUN_SURF_nt: return COI__ellipse_spun(c, s, quick, t);
    case SPHERE_nt:
    case TORUS_nt:
    case BLENDED_EDGE_nt:
    case BLENDED_VERTEX_nt:
    case OFFSET_SURF_nt:
    case B_SURFACE_nt: return general(c, s, quick);
    default: return is_blend_family(st) ? general(c, s, quick) : 2;
    }
}

bool is_listed_surface(int st)
{
    switch (st) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt:
    case PIPE_nt:
    case BLENDED_EDGE_nt:
    case BLENDED_VERTEX_nt:
    case BLEND_OVERLAP_nt:
    case BLEND_BOUND_nt:
    case OFFSET_SURF_nt:
    case SILH_SURF_nt:
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case PE_SURF_nt:
    case B_SURFACE_nt: return true;
    default: return false;
    }
}

int intersection_against(node* c, node* s, int st, bool quick, double t)
{
    switch (st) {
    case PLANE_nt: return COI__int_plane(c, s, t);
    case SILH_SURF_nt: return COI__int_surface(c, reinterpret_cast<SILH_SURF_s*>(s)->surface, quick, t);
    case SWEPT_SURF_nt: return COI__int_swept(c, s, quick, t);
    case SPUN_SURF_nt: return COI__int_spun(c, s, quick, t);
    default: return is_listed_surface(st) ? COI__int_surface(c, s, quick, t) : 2;
    }
}

int silhouette_against(node* c, node* s, int st, bool quick, double t)
{
    switch (st) {
    case SILH_SURF_nt: return COI__silh_surface(c, reinterpret_cast<SILH_SURF_s*>(s)->surface, quick, t);
    case SPUN_SURF_nt:
    case B_SURFACE_nt: return general(c, s, quick);
    case PE_SURF_nt: return 2;
    default: return is_listed_surface(st) ? COI__silh_surface(c, s, quick, t) : 2;
    }
}

int pe_curve_against(node* c, node* s, int st, double t)
{
    auto* pe = reinterpret_cast<PE_CURVE_s*>(c);
    const int kind = pe->type == 'I' && pe->data != nullptr ? reinterpret_cast<INT_PE_DATA_s*>(pe->data)->geom_type : 0;
    switch (st) {
    case PLANE_nt: return kind == 4 ? COI__pe_kind4_plane(c, s, t) : COI__pe_approx_surface(c, s, t);
    case OFFSET_SURF_nt: return kind == 4 ? COI__pe_kind4_offset(c, s, t) : COI__pe_approx_surface(c, s, t);
    case SWEPT_SURF_nt: return COI__conic_swept(c, s, t);
    case PE_SURF_nt: return COI__pe_curve_pe_surf(c, s, t);
    default: return is_listed_surface(st) ? COI__pe_approx_surface(c, s, t) : 2;
    }
}

}  // namespace

int COI_curve_surface(unsigned char* partial, node* curve, node* surface, bool quick)
{
    *partial = 0;
    const double t = RES_linear();
    const int ct = type_of(curve), st = type_of(surface);
    if (ct == PARACURVE_nt || ct == CPC_nt || st == PARASURF_nt || st == CPS_nt)
        ERR_report(module_name, file_label, "COI_curve_surface", ERR_mild_internal, 0,
                   "Old style parametric geometry code deleted");
    if (ct == PE_CURVE_nt) {
        auto* pe = reinterpret_cast<PE_CURVE_s*>(curve);
        if (pe->type == 'I' && pe->data != nullptr && reinterpret_cast<INT_PE_DATA_s*>(pe->data)->geom_type == 5)
            return COI__pe_kind5_surface(curve, surface, t);
    }
    switch (ct) {
    case LINE_nt: return line_against(curve, surface, st, quick, t, partial);
    case CIRCLE_nt: return circle_against(curve, surface, st, quick, t, partial);
    case ELLIPSE_nt: return ellipse_against(curve, surface, st, quick, t);
    case INTERSECTION_nt: return intersection_against(curve, surface, st, quick, t);
    case SILHOUETTE_nt: return silhouette_against(curve, surface, st, quick, t);
    case OFFSET_CURVE_nt:
        if (st == OFFSET_SURF_nt) return COI__offset_offset_surf(curve, surface, quick, t);
        if (st == PE_SURF_nt) return 2;
        return is_listed_surface(st) ? general(curve, surface, quick) : 2;
    case PE_CURVE_nt: return pe_curve_against(curve, surface, st, t);
    case B_CURVE_nt:
        if (st == PLANE_nt) return COI__b_curve_plane(curve, surface, t);
        if (st == B_SURFACE_nt) return COI__b_curve_b_surface(curve, surface, quick, t);
        return general(curve, surface, quick);
    case SP_CURVE_nt: return COI__sp_curve_surface(curve, surface, t);
    default: return 2;
    }
}

// ---------------------------------------------------------------------------
// Case routines not built yet: each raises the kernel's "not available yet"
// failure until the curve/surface coincidence cases land.
// ---------------------------------------------------------------------------

int COI__b_curve_b_surface(node*, node*, bool, double) { ERR_not_available_yet("COI__b_curve_b_surface"); }
int COI__line_cone(node*, node*, double) { ERR_not_available_yet("COI__line_cone"); }
int COI__circle_cone(node*, node*, double) { ERR_not_available_yet("COI__circle_cone"); }
int COI__ellipse_cone(node*, node*, double) { ERR_not_available_yet("COI__ellipse_cone"); }
int COI__circle_sphere(node*, node*, double) { ERR_not_available_yet("COI__circle_sphere"); }
int COI__circle_torus(node*, node*, double) { ERR_not_available_yet("COI__circle_torus"); }
int COI__circle_blended_edge(node*, node*, double) { ERR_not_available_yet("COI__circle_blended_edge"); }
int COI__line_swept(node*, node*, double) { ERR_not_available_yet("COI__line_swept"); }
int COI__conic_swept(node*, node*, double) { ERR_not_available_yet("COI__conic_swept"); }
int COI__int_swept(node*, node*, bool, double) { ERR_not_available_yet("COI__int_swept"); }
int COI__line_spun(node*, node*, bool, double) { ERR_not_available_yet("COI__line_spun"); }
int COI__circle_spun(node*, node*, bool, double) { ERR_not_available_yet("COI__circle_spun"); }
int COI__ellipse_spun(node*, node*, bool, double) { ERR_not_available_yet("COI__ellipse_spun"); }
int COI__int_spun(node*, node*, bool, double) { ERR_not_available_yet("COI__int_spun"); }
int COI__int_surface(node*, node*, bool, double) { ERR_not_available_yet("COI__int_surface"); }
int COI__silh_surface(node*, node*, bool, double) { ERR_not_available_yet("COI__silh_surface"); }
int COI__offset_offset_surf(node*, node*, bool, double) { ERR_not_available_yet("COI__offset_offset_surf"); }
int COI__line_offset_swept(node*, node*, double) { ERR_not_available_yet("COI__line_offset_swept"); }
int COI__circle_offset_spun(node*, node*, double) { ERR_not_available_yet("COI__circle_offset_spun"); }
int COI__circle_b_surface(unsigned char*, node*, node*, double) { ERR_not_available_yet("COI__circle_b_surface"); }
int COI__sp_curve_surface(node*, node*, double) { ERR_not_available_yet("COI__sp_curve_surface"); }
