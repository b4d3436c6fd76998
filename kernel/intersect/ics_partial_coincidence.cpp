// Partial coincidence of a B-curve with a plane or a cylinder: where a run
// of consecutive control vertices lies in the surface (on a cylinder, also
// stepping along its axis), the spans they control lie in it too. The first
// hit inside such a stretch becomes the start of a coincident stretch and a
// hit for its end is appended.
//
// Invariants: the list is only rewritten, never shortened; an item whose
// kind has no rewrite stays as it was and nothing is appended for it. The
// NURBS data is read only within the lengths of its arrays.
#include "kernel/intersect/ics_results.h"

#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "ICS";

// The B-curve's data when its arrays hold what its counts say; null
// otherwise.
const NURBS_CURVE_s* readable_nurbs(node* curve)
{
    const NURBS_CURVE_s* d = reinterpret_cast<B_CURVE_s*>(curve)->nurbs;
    if (d == nullptr || d->bspline_vertices == nullptr || d->knots == nullptr || d->knot_mult == nullptr) return nullptr;
    if (d->degree < 1 || d->n_vertices < 1 || d->vertex_dim < 1 || d->n_knots < 1) return nullptr;
    if (DS_variable_length(d->bspline_vertices) < d->n_vertices * d->vertex_dim) return nullptr;
    if (DS_variable_length(d->knots) < d->n_knots || DS_variable_length(d->knot_mult) < d->n_knots) return nullptr;
    return d;
}

vector vertex_at(const NURBS_CURVE_s* d, int i)
{
    const double* v = d->bspline_vertices->vertices + static_cast<long>(i) * d->vertex_dim;
    const int extra = d->rational ? 1 : 0;
    vector p{v[0], d->vertex_dim >= 2 + extra ? v[1] : 0.0, d->vertex_dim >= 3 + extra ? v[2] : 0.0};
    if (d->rational) {
        const double w = v[d->vertex_dim - 1];
        if (w != 0.0) p = (1.0 / w) * p;
    }
    return p;
}

// The knot at position p, counting each distinct knot by its multiplicity;
// null past the last knot.
double knot_at_position(const NURBS_CURVE_s* d, int p)
{
    int sum = 0;
    for (int i = 0; i < d->n_knots; ++i) {
        sum += d->knot_mult->mult[i];
        if (sum > p) return d->knots->knots[i];
    }
    return NULL_DOUBLE;
}

double valid_range_end(const NURBS_CURVE_s* d)
{
    int sum = 0;
    for (int i = d->n_knots - 1; i >= 0; --i) {
        sum += d->knot_mult->mult[i];
        if (sum > d->degree) return d->knots->knots[i];
    }
    return NULL_DOUBLE;
}

bool on_surface(vector p, node* surface)
{
    svec found{};
    return COI_pvec_surface(&found, p, surface);
}

// Whether a step between vertices runs along the cylinder's axis.
bool along_axis(vector step, vector axis)
{
    step = MAT_snap_small_components(step);
    axis = MAT_snap_small_components(axis);
    const vector c = cross(step, axis);
    return dot(c, c) <= dot(step, step) * dot(axis, axis) * RES_angular_squared();
}

void clamp_coi_interval(interval* stretch, double low, double high)
{
    const double eps = RES_angular();
    if (stretch->low < low - eps) stretch->low = low;
    if (stretch->high < low - eps) stretch->high = low;
    if (stretch->low > high + eps) stretch->low = high;
    if (stretch->high > high + eps) stretch->high = high;
}

// The item's curve parameter, found when null.
double parameter_of(ICS_results* item)
{
    if (item->cvec == nullptr) return NULL_DOUBLE;
    if (item->cvec->t == NULL_DOUBLE) QCU_parameterise_cvec(item->cvec, 1);
    return item->cvec->t;
}

// Moves the item to parameter t on the curve (its svec with null
// parameters); false when the curve cannot be evaluated there.
bool move_item(ICS_results* item, node* curve, double t)
{
    cvec at{};
    if (QCU_cvec_at_parm(&at, nullptr, 0, t, curve) > 2) return false;
    QCU_set_cvec(item->cvec, curve, at.pvec, t);
    if (item->svec != nullptr) QCU_set_svec(item->svec, item->svec->surface, at.pvec, NULL_DOUBLE, NULL_DOUBLE);
    return true;
}

// The new kind of the first hit inside a stretch and the kind of the hit
// appended at its end; false for a kind with no rewrite.
bool rewrite_kinds(int old_kind, ICS_crossing_t* item_kind, ICS_crossing_t* end_kind)
{
    switch (old_kind) {
    case ICS_touch_front: *item_kind = ICS_coi_begins_from_front, *end_kind = ICS_coi_ends_to_front; return true;
    case ICS_front_to_back: *item_kind = ICS_coi_begins_from_front, *end_kind = ICS_coi_ends_to_back; return true;
    case ICS_back_to_front: *item_kind = ICS_coi_begins_from_back, *end_kind = ICS_coi_ends_to_front; return true;
    case ICS_touch_back: *item_kind = ICS_coi_begins_from_back, *end_kind = ICS_coi_ends_to_back; return true;
    case ICS_start_to_front: *item_kind = ICS_start_in_coi, *end_kind = ICS_coi_ends_to_front; return true;
    case ICS_start_to_back: *item_kind = ICS_start_in_coi, *end_kind = ICS_coi_ends_to_back; return true;
    case ICS_end_from_front: *item_kind = ICS_coi_begins_from_front, *end_kind = ICS_end_in_coi; return true;
    case ICS_end_from_back: *item_kind = ICS_coi_begins_from_back, *end_kind = ICS_end_in_coi; return true;
    default: return false;
    }
}

struct stretch_context {
    ICS_results* results;
    cvec* start;
    cvec* end;
    node* surface;
    const char* file;
    const NURBS_CURVE_s* nurbs;
    double u_start, u_end;
    char sense;
};

// Applies one stretch [lo, hi] of coincidence to the list.
void apply_stretch(const stretch_context& c, double lo, double hi)
{
    constexpr const char* routine = "partial_coi_check";
    const double eps = RES_angular();
    node* curve = c.start->curve;
    const bool periodic = c.nurbs->periodic;
    const bool wrap = periodic && std::fabs(c.u_start - lo) <= eps;
    if (wrap && std::fabs(c.u_end - hi) <= eps) {
        for (ICS_results* r = c.results; r != nullptr && r->cvec != nullptr; r = r->next) {
            const double t = parameter_of(r);
            if (t != NULL_DOUBLE && std::fabs(t - c.u_start) <= eps) {
                move_item(r, curve, lo);
                return;
            }
        }
        ERR_report(module_name, c.file, routine, ERR_warning, 0, " Unexpected partial coi periodic problem");
        return;
    }
    for (ICS_results* r = c.results; r != nullptr && r->cvec != nullptr; r = r->next) {
        const double t = parameter_of(r);
        if (t == NULL_DOUBLE) continue;
        const bool inside = (lo - eps <= t && t <= hi + eps) ||
                            (periodic && std::fabs(c.u_start - t) <= eps && std::fabs(c.u_end - hi) <= eps);
        if (!inside) continue;
        ICS_crossing_t item_kind = r->kind, end_kind = r->kind;
        if (!rewrite_kinds(r->kind, &item_kind, &end_kind)) {
            ERR_report(module_name, c.file, routine, ERR_mild_internal, 0, "Unexpected ICS sign");
            return;
        }
        const bool forward = c.sense != '-';
        // A start arriving into the front is dropped when the stretch ends
        // where the piece starts; one into the back is rewritten whatever.
        if (r->kind == ICS_start_to_front) {
            if (std::fabs((forward ? hi : lo) - c.start->t) <= eps) return;
        }
        if (r->kind == ICS_end_from_front || r->kind == ICS_end_from_back) {
            if (std::fabs((forward ? lo : hi) - c.end->t) <= eps) return;
        }
        cvec at_end{};
        if (QCU_cvec_at_parm(&at_end, nullptr, 0, hi, curve) > 2) return;
        if (!move_item(r, curve, lo)) return;
        r->kind = item_kind;
        ICS_results* last = r;
        while (last->next != nullptr) last = last->next;
        auto* added = static_cast<ICS_results*>(DS_alloc(static_cast<int>(sizeof(ICS_results)), 2, nullptr));
        ICS__set_result(added, QCU_new_cvec(curve, at_end.pvec, hi),
                        QCU_new_svec(c.surface, at_end.pvec, NULL_DOUBLE, NULL_DOUBLE), end_kind, 0);
        last->next = added;
        return;
    }
}

}  // namespace

void ICS__partial_coi_check(ICS_results* results, cvec* start, cvec* end, node* surface, const char* file)
{
    node* curve = start->curve;
    if (DS_node_type(curve) != B_CURVE_nt) return;
    const NURBS_CURVE_s* d = readable_nurbs(curve);
    if (d == nullptr) return;
    const interval piece = QCU_parameterise_b_curve(start, end);
    if (piece.low == NULL_DOUBLE || piece.high == NULL_DOUBLE) return;
    const bool cylinder = DS_node_type(surface) == CYLINDER_nt;
    const vector axis = cylinder ? reinterpret_cast<CYLINDER_s*>(surface)->axis : vector{0, 0, 0};
    const stretch_context context{results, start, end, surface, file, d, knot_at_position(d, d->degree),
                                  valid_range_end(d), reinterpret_cast<B_CURVE_s*>(curve)->sense};

    int i = 0;
    while (i < d->n_vertices) {
        vector previous = vertex_at(d, i);
        if (!on_surface(previous, surface)) {
            ++i;
            continue;
        }
        const int first = i;
        int count = 1;
        for (i = first + 1; i < d->n_vertices; ++i) {
            const vector p = vertex_at(d, i);
            if (!on_surface(p, surface) || (cylinder && !along_axis(p - previous, axis))) break;
            previous = p;
            ++count;
        }
        // The scan goes on after the vertex that ended the run.
        ++i;
        if (count <= d->degree) continue;
        interval stretch{knot_at_position(d, first + d->degree), knot_at_position(d, first + count)};
        if (stretch.low == NULL_DOUBLE || stretch.high == NULL_DOUBLE) continue;
        clamp_coi_interval(&stretch, piece.low, piece.high);
        if (stretch.high - stretch.low <= RES_angular()) continue;
        apply_stretch(context, stretch.low, stretch.high);
    }
}
