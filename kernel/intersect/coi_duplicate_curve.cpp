// Duplicate curves: whether two curve nodes hold the same geometry, field by
// field in a fixed order, the curve twin of the surface test with which it
// recurses through the geometry a curve holds.
//
// Invariants: nothing is written, made or kept; every hvec and real read
// from a variable-length field is first checked to lie inside it; chains of
// held geometry are followed through `QSU_depth_guard`, so geometry nested
// deeper than `QSU_geometry_depth_limit` is no duplicate.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

namespace {

// Decides whether two curves match by sending a pair of equal type and sense to one comparison per
// curve kind. COI_duplicate_curve settles identity, null, type and sense first, so the per-kind
// functions can cast without testing again. These chain their tests and stop at the first
// difference. Held surfaces and basis curves go back through the public tests and so take the
// depth guard again, while reals, vectors, senses and PE data are judged by helpers shared with
// the surface test.
constexpr const char* module_name = "COI";
constexpr const char* file_label = "COI_DUPLICATE_CURVE";

// The cast is unchecked, so the caller must already know the node's type.
template <class T>
const T* as(const node* n)
{
    return reinterpret_cast<const T*>(n);
}

// Null counts as length 0: a bounds check against a positive count also refuses a missing array,
// and with a count of 0 the loops do not touch it.
int length_of(const void* n) { return n == nullptr ? 0 : DS_variable_length(n); }

// The stored point counts, not just the line it lies on: points (0,0,0) and (1,0,0) with the same
// direction (1,0,0) describe one line but differ at a tol of 0.01.
bool coi__dup_line(const node* a, const node* b, double tol)
{
    const auto* p = as<LINE_s>(a);
    const auto* q = as<LINE_s>(b);
    return coi__dup_vectors(p->pvec, q->pvec, tol) && coi__dup_vectors(p->direction, q->direction, tol);
}

bool coi__dup_circle(const node* a, const node* b, double tol)
{
    const auto* p = as<CIRCLE_s>(a);
    const auto* q = as<CIRCLE_s>(b);
    return coi__dup_vectors(p->centre, q->centre, tol) && coi__dup_vectors(p->normal, q->normal, tol) &&
           coi__dup_vectors(p->x_axis, q->x_axis, tol) && coi__dup_reals(p->radius, q->radius, tol);
}

bool coi__dup_ellipse(const node* a, const node* b, double tol)
{
    const auto* p = as<ELLIPSE_s>(a);
    const auto* q = as<ELLIPSE_s>(b);
    return coi__dup_vectors(p->centre, q->centre, tol) && coi__dup_vectors(p->normal, q->normal, tol) &&
           coi__dup_vectors(p->x_axis, q->x_axis, tol) && coi__dup_reals(p->major_radius, q->major_radius, tol) &&
           coi__dup_reals(p->minor_radius, q->minor_radius, tol);
}

// Gives null for an index past the owner's variable length; callers treat that as a difference,
// even when both sides are short.
const hvec* hvec_at(DS_hvec_data* field, const void* owner, int i)
{
    return i < length_of(owner) ? &GDS_hvecs(field)[i] : nullptr;
}

bool coi__dup_limit(LIMIT_s* a, LIMIT_s* b, double tol)
{
    if (a == nullptr || b == nullptr) return a == b;
    if (a->type != b->type) return false;
    // Types 'T' and 'O' are compared on two hvecs, other types on the first only. A 'T' limit
    // holding one hvec fails at i = 1 and is no duplicate.
    const int count = a->type == 'T' || a->type == 'O' ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        const hvec* ha = hvec_at(a->hvec, a, i);
        const hvec* hb = hvec_at(b->hvec, b, i);
        if (ha == nullptr || hb == nullptr || !coi__dup_hvec(ha, hb, tol)) return false;
    }
    return true;
}

bool coi__dup_chart(CHART_s* a, CHART_s* b, double tol)
{
    if (a == nullptr || b == nullptr) return a == b;
    const int count = QCU_chart_count(a);
    if (count != QCU_chart_count(b)) return false;
    for (int i = 0; i < count; ++i) {
        const hvec* ha = hvec_at(a->hvec, a, i);
        const hvec* hb = hvec_at(b->hvec, b, i);
        if (ha == nullptr || hb == nullptr || !coi__dup_hvec(ha, hb, tol)) return false;
    }
    return true;
}

// Order matters: the same two surfaces held as 0 and 1 in one curve and as 1 and 0 in the other
// are no match. Two null surfaces, limits or charts agree with each other, but null against a node
// does not.
bool coi__dup_intersection(const node* a, const node* b, double tol)
{
    const auto* p = as<INTERSECTION_s>(a);
    const auto* q = as<INTERSECTION_s>(b);
    return COI_duplicate_surface(p->surface[0], q->surface[0], tol) &&
           COI_duplicate_surface(p->surface[1], q->surface[1], tol) && coi__dup_limit(p->start, q->start, tol) &&
           coi__dup_limit(p->end, q->end, tol) && coi__dup_chart(p->chart, q->chart, tol);
}

// Takes no tolerance, because coi__dup_pe_parts compares reals relatively. The number of
// internal_geom entries is the variable length of the curve node itself.
bool coi__dup_pe_curve(const node* a, const node* b)
{
    const auto* p = as<PE_CURVE_s>(a);
    const auto* q = as<PE_CURVE_s>(b);
    return coi__dup_pe_parts(p->type, q->type, p->tf, q->tf, p->data, q->data, p->internal_geom, length_of(p),
                             q->internal_geom, length_of(q));
}

bool coi__dup_trimmed(const node* a, const node* b, double tol)
{
    const auto* p = as<TRIMMED_CURVE_s>(a);
    const auto* q = as<TRIMMED_CURVE_s>(b);
    return COI_duplicate_curve(p->basis_curve, q->basis_curve, tol) && coi__dup_vectors(p->point_1, q->point_1, tol) &&
           coi__dup_vectors(p->point_2, q->point_2, tol) && coi__dup_reals(p->parm_1, q->parm_1, tol) &&
           coi__dup_reals(p->parm_2, q->parm_2, tol);
}

// The NURBS data of two B-curves (no type or sense check).
bool coi__dup_b_curve(const node* a, const node* b, double tol)
{
    if (a == nullptr || b == nullptr) return a == b;
    const NURBS_CURVE_s* p = as<B_CURVE_s>(a)->nurbs;
    const NURBS_CURVE_s* q = as<B_CURVE_s>(b)->nurbs;
    if (p == nullptr || q == nullptr) return p == q;
    // Exact agreement here lets the counts of p stand for both curves in the checks and loops
    // below.
    if (p->degree != q->degree || p->n_vertices != q->n_vertices || p->n_knots != q->n_knots ||
        p->periodic != q->periodic || p->closed != q->closed || p->rational != q->rational ||
        p->vertex_dim != q->vertex_dim)
        return false;
    const int knots = p->n_knots;
    if (knots < 0 || length_of(p->knot_mult) < knots || length_of(q->knot_mult) < knots ||
        length_of(p->knots) < knots || length_of(q->knots) < knots)
        return false;
    for (int i = 0; i < knots; ++i)
        if (p->knot_mult->mult[i] != q->knot_mult->mult[i] ||
            !coi__dup_reals(p->knots->knots[i], q->knots->knots[i], tol))
            return false;
    const long count = static_cast<long>(p->n_vertices) * p->vertex_dim;
    if (count < 0 || length_of(p->bspline_vertices) < count || length_of(q->bspline_vertices) < count) return false;
    // Each coordinate is held to tol by itself, not the distance between vertices: at a tol of
    // 0.01, a vertex off by 0.008 in two coordinates passes here, though coi__dup_vectors would
    // refuse it.
    for (long i = 0; i < count; ++i)
        if (!coi__dup_reals(p->bspline_vertices->vertices[i], q->bspline_vertices->vertices[i], tol)) return false;
    return true;
}

bool coi__dup_sp_curve(const node* a, const node* b, double tol)
{
    const auto* p = as<SP_CURVE_s>(a);
    const auto* q = as<SP_CURVE_s>(b);
    if (!COI_duplicate_surface(p->surface, q->surface, tol)) return false;
    const node* ba = reinterpret_cast<const node*>(p->b_curve);
    const node* bb = reinterpret_cast<const node*>(q->b_curve);
    // Equal pointers, two nulls included, need no further test. Otherwise the types are checked
    // here because coi__dup_b_curve casts blindly; calling it directly also leaves the B-curves'
    // senses uncompared.
    if (ba == bb) return true;
    if (ba == nullptr || bb == nullptr || DS_node_type(ba) != B_CURVE_nt || DS_node_type(bb) != B_CURVE_nt)
        return false;
    return coi__dup_b_curve(ba, bb, tol);
}

}  // namespace

bool coi__dup_hvec(const hvec* a, const hvec* b, double tol)
{
    if (!coi__dup_vectors(a->pvec, b->pvec, tol)) return false;
    // If either parameter is NULL_DOUBLE, agreement in position is enough.
    if (a->t == NULL_DOUBLE || b->t == NULL_DOUBLE) return true;
    return coi__dup_reals(a->t, b->t, tol);
}

bool COI_duplicate_curve(node* a, node* b, double tol)
{
    if (a == b) return true;
    const auto old_style = [](const node* c) {
        const int type = c == nullptr ? 0 : DS_node_type(c);
        return type == CPC_nt || type == PARACURVE_nt;
    };
    // Runs before the null test, so an old style curve paired with null is still reported. The
    // report does not end the call, but the switch has no case for these types and the answer
    // stays false.
    if (old_style(a) || old_style(b))
        ERR_report(module_name, file_label, "COI_duplicate_curve", ERR_mild_internal, 0,
                   "Old style parametric geometry code deleted");
    if (a == nullptr || b == nullptr) return false;
    const int type = DS_node_type(a);
    if (type != DS_node_type(b) || coi__dup_sense(a) != coi__dup_sense(b)) return false;
    // Must remain a named local: it has to live through the switch, where held geometry is
    // compared recursively.
    const QSU_depth_guard depth;
    if (!depth.entered) return false;
    switch (type) {
    case LINE_nt: return coi__dup_line(a, b, tol);
    case CIRCLE_nt: return coi__dup_circle(a, b, tol);
    case ELLIPSE_nt: return coi__dup_ellipse(a, b, tol);
    case INTERSECTION_nt: return coi__dup_intersection(a, b, tol);
    case PE_CURVE_nt: return coi__dup_pe_curve(a, b);
    case TRIMMED_CURVE_nt: return coi__dup_trimmed(a, b, tol);
    case B_CURVE_nt: return coi__dup_b_curve(a, b, tol);
    case SP_CURVE_nt: return coi__dup_sp_curve(a, b, tol);
    default:
        ERR_report(module_name, file_label, "COI_duplicate_curve", ERR_mild_internal, 0, "Unrecognised curve $node",
                   static_cast<const node*>(a));
        return false;
    }
}
