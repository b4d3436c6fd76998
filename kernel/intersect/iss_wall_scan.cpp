// Wall scanning: every leaf of a wall's box tree is probed for a
// terminator near it and otherwise searched for a crossing point; crossing
// points become isolated points, touching points go to the conic analysis,
// points where a branch meets the wall become given pairs of the search.
//
// Invariants: a leaf whose probe sphere holds something known is not
// hunted; one leaf makes at most `ISS_G_leaf_probe_cap` sphere searches
// (a probe moved along a tangency counts as a new one); leaves are spent
// as they are taken; nothing here unwinds on its own account.
#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_G_WALL_SCANNING";
// Products smaller than this in size are dropped as rounding noise before the crossing class adds
// them up.
constexpr double tiny = 1e-18;
// Bounds each list walk, so that a list linked into a cycle ends the walk instead of hanging it.
constexpr long list_guard = 10000000L;

double length_of(vector v) { return std::sqrt(dot(v, v)); }

vector centre_of(const box& b)
{
    return {0.5 * (b.x.low + b.x.high), 0.5 * (b.y.low + b.y.high), 0.5 * (b.z.low + b.z.high)};
}

// Whether a point already found (given pair, isolated point of the search,
// located pair) lies within `RES_linear` of the point.
bool already_found(const ISS_supp_data* general, const ISS_G_context* context, vector p)
{
    // Only the first surface's point of each pair is compared. The given pairs include those
    // ISS__follow_tangency has just pushed, so a moved probe that lands on its own last answer is
    // recognised here.
    const double linear = context->linear;
    long guard = 0;
    for (const ISS_given_pair* g = context->given_pairs; g != nullptr && guard < list_guard; g = g->next, ++guard)
        if (g->svec_1 != nullptr && ISS__points_coincide(g->svec_1->pvec, p, linear)) return true;
    guard = 0;
    for (const ISS_pending_point* q = general->pending_points; q != nullptr && guard < list_guard;
         q = q->next, ++guard)
        if (q->svec_1 != nullptr && ISS__points_coincide(q->svec_1->pvec, p, linear)) return true;
    guard = 0;
    for (const ISS_svec_pair* s = context->lists != nullptr ? context->lists->isolated_points : nullptr;
         s != nullptr && guard < list_guard; s = s->next, ++guard)
        if (s->svec_1 != nullptr && ISS__points_coincide(s->svec_1->pvec, p, linear)) return true;
    return false;
}

// The radius left to the probe once known points inside it are kept out.
double free_radius(const ISS_supp_data* general, const ISS_G_context* context, vector c, double radius)
{
    // The result equals the given radius exactly when no known point lies strictly inside it. Any
    // point inside gives a smaller value, which is negative when the point is within the margin of
    // the centre, so callers should compare the result and not use it as a length unchecked.
    double r = radius;
    const double margin = 10.0 * context->linear;
    auto keep_out = [&](vector p) {
        const double d = length_of(p - c);
        if (d < r) r = d - margin;
    };
    long guard = 0;
    for (const ISS_supp_terminator* t = general->terminators; t != nullptr && guard < list_guard; t = t->next, ++guard)
        keep_out(t->point.pvec);
    guard = 0;
    const ISS_given_data* given = context->given_data;
    for (const ISS_terminator* t = given != nullptr ? given->known_terminators : nullptr;
         t != nullptr && guard < list_guard; t = t->next, ++guard)
        if (t->svec_1 != nullptr) keep_out(t->svec_1->pvec);
    guard = 0;
    for (const ISS_svec_pair* s = context->lists != nullptr ? context->lists->isolated_points : nullptr;
         s != nullptr && guard < list_guard; s = s->next, ++guard)
        if (s->svec_1 != nullptr) keep_out(s->svec_1->pvec);
    return r;
}
}  // namespace

// Classifies how a branch passes through the wall by the sign of tangent · normal: 1 along the
// normal, 0 against it, 2 when it runs in the wall to angular precision. With normal (0, 0, 1),
// tangent (0.6, 0, 0.8) gives d = 0.8 and class 1; (1, 0, 0) gives d = 0 and class 2.
int ISS__wall_crossing_class(vector tangent, vector normal)
{
    double d = 0.0;
    const double parts[3] = {normal.x * tangent.x, normal.y * tangent.y, normal.z * tangent.z};
    for (double p : parts) d += std::fabs(p) < tiny ? 0.0 : p;
    // Comparing squares treats both signs alike, so this must come before the sign test below.
    if (d * d <= RES_angular_squared()) return 2;
    return d > 0.0 ? 1 : 0;
}

// Records the crossing as a given pair, then predicts where the same branch meets the wall again
// by replacing it with its circle of curvature. True means radius and centre describe the next
// probe; on false they are untouched.
bool ISS__follow_tangency(ISS_G_context* context, double* radius, vector* centre, svec* svec_1, svec* svec_2,
                          vector normal, double old_radius, vector old_centre, int attempt)
{
    // Both surfaces are evaluated at one shared position, each with its own parameters.
    const vector m = ISS_G_mid_point(svec_1, svec_2);
    svec a{svec_1->surface, m, svec_1->u, svec_1->v};
    svec b{svec_2->surface, m, svec_2->u, svec_2->v};
    vector t{};
    vector c2 = null_vector;
    if (QSU_intersection_derivs(&t, &c2, &a, &b, 2) != 0) {
        // The fallback supplies a tangent but no curvature. The pair is then still recorded, and
        // the null test below ends the pursuit.
        c2 = null_vector;
        hvec h{m, {svec_1->u, svec_2->u}, {svec_1->v, svec_2->v}, null_vector, NULL_DOUBLE};
        if (GDS_hvec_ensure_tangent(svec_1->surface, svec_2->surface, &h) != 0) return false;
        t = h.tangent;
    }
    const int crossing = ISS__wall_crossing_class(t, normal);
    auto* given = static_cast<ISS_given_pair*>(DS_alloc(sizeof(ISS_given_pair), 2, nullptr));
    given->svec_1 = svec_1;
    given->svec_2 = svec_2;
    given->direction = crossing;
    given->accounted = 0;
    given->next = context->given_pairs;
    // The pair is linked in before any test on curvature, so a crossing is kept even when no
    // further probe follows from it.
    context->given_pairs = given;
    if (vector_is_null(c2) || crossing == 2) return false;
    const double curvature = length_of(c2);
    // A nearly straight branch has no second crossing worth predicting, and dividing by its
    // curvature would blow up. The negated form also rejects a NaN.
    if (!(curvature > RES_ten_size_inverse())) return false;
    const vector k = (1.0 / curvature) * c2;
    // With unit vectors w is t(n·k) - k(n·t): it lies in the plane of the circle and in the wall,
    // so it points along the chord the wall cuts from the circle.
    const vector w = cross(normal, cross(t, k));
    const double D = dot(w, w) * curvature;
    // The circle meets the wall again at m + o / D. For curvature 0.5 (circle radius 2), n·t =
    // -0.6 and n·k = 0.8: |w| = 1, k·w = 0.6, |o| = 1.2, D = 0.5, so the second crossing is 2.4
    // from m.
    const vector o = (2.0 * dot(k, w)) * w;
    const double lo = length_of(o);
    // Tests chord length lo / D against the radius without dividing, so D = 0 simply fails. The
    // radius is then cut by the distance the centre moved, which keeps the new sphere within the
    // old one.
    if (lo < D * old_radius) {
        *centre = m + (1.0 / D) * o;
        *radius = old_radius - length_of(*centre - old_centre);
        return true;
    }
    // The chord is too long to reach, so the probe goes one old radius along it at full size.
    // Allowing this on the first attempt only stops the search from wandering away from its leaf.
    if (attempt == 1 && lo > 0.0) {
        *centre = m + (old_radius / lo) * o;
        *radius = old_radius;
        return true;
    }
    return false;
}

// Returns the solver's singular flag only when no usable point came out of a search; once a point
// in the working box is found the answer is 0. The caller takes non-zero as a reason to try other
// centres.
unsigned char ISS__scan_leaf(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, vector first,
                             vector second, vector normal, double radius, vector centre)
{
    for (int attempt = 1; attempt <= ISS_G_leaf_probe_cap; ++attempt) {
        svec a{}, b{};
        unsigned char regular = 0, boundary = 0, singular = 0;
        if (!ISS__relax_in_sphere(&a, &b, &regular, &boundary, &singular, context->surface_1, context->surface_2,
                                  first, second, radius, centre))
            return singular;
        if (!COI_pvec_in_box(ISS_G_mid_point(&a, &b), context->working_box, NULL_DOUBLE)) return singular;
        // This comes before the svec records are made, so a repeated point allocates nothing and
        // also ends the chain of moved probes.
        if (already_found(general, context, a.pvec)) return 0;
        svec* s1 = QCU_new_svec(a.surface, a.pvec, a.u, a.v);
        svec* s2 = QCU_new_svec(b.surface, b.pvec, b.u, b.v);
        if (!regular) {
            auto* p = static_cast<ISS_pending_point*>(DS_alloc(sizeof(ISS_pending_point), 2, nullptr));
            p->svec_1 = s1;
            p->svec_2 = s2;
            p->next = general->pending_points;
            general->pending_points = p;
            context->one_way = 0;
            return 0;
        }
        if (boundary) {
            hvec out{};
            ISS__conic_analysis(&out, general, context, stack, s1, s2);
            return 0;
        }
        double next_radius = radius;
        vector next_centre = centre;
        if (!ISS__follow_tangency(context, &next_radius, &next_centre, s1, s2, normal, radius, centre, attempt))
            return 0;
        radius = next_radius;
        centre = next_centre;
    }
    return 0;
}

// Leaves are handled one at a time, and what one leaf finds goes into the shared lists, so it can
// spare later leaves their hunt. The order of leaves therefore affects the work done.
void ISS__locate_boundary_data(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, vector first,
                               vector second, vector normal)
{
    ISS_G_tree_node* tree = context->tree;
    // Each pass spends one leaf: the loop ends within the tree's size.
    for (long guard = 0; guard < 100000000L; ++guard) {
        ISS_G_tree_node* leaf = ISS__next_unspent_leaf(tree, ISS__take_unspent_leaf, nullptr);
        if (leaf == nullptr) break;
        context->current_leaf = leaf;
        const vector c = centre_of(leaf->b);
        const vector diagonal{leaf->b.x.high - leaf->b.x.low, leaf->b.y.high - leaf->b.y.low,
                              leaf->b.z.high - leaf->b.z.low};
        // R is the full diagonal, twice the distance from centre to corner, so the sphere reaches
        // well past the leaf: a 3 by 4 by 0 leaf has R = 5 and corners at 2.5.
        const double R = length_of(diagonal);
        if (free_radius(general, context, c, R) < R) continue;
        int answer = 2;
        REL_terminator_s found{};
        if (!context->help_given) {
            // Only a position is known here, so the surface parameters are passed as null.
            const hvec at{c, {NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}, null_vector, NULL_DOUBLE};
            answer = REL_terminator_hunter(&found, context->surface_1, context->surface_2, at, R, true, null_vector,
                                           false);
        }
        if (answer == REL_hunt_found_branch_failed) {
            ERR_report(module_name, file_label, "ISS__locate_boundary_data", ERR_warning, 0,
                       "REL_terminator_hunter failed to find branches");
            // The terminator itself is still good, so it is processed like a full success, with
            // whatever branches are present.
            answer = REL_hunt_found;
        }
        if (answer == REL_hunt_found) {
            hvec point = found.hvec;
            // A count without an array becomes 0, so the two arguments passed on agree.
            const int branches = found.branches != nullptr && found.n_branches > 0 ? found.n_branches : 0;
            ISS__process_terminator(general, context, stack, &point, branches, found.branches, context->working_box);
            // A terminator outside the working box, or on the rim of the sphere, does not account
            // for this leaf, so the leaf is still searched for a crossing.
            const bool inside = COI_pvec_in_box(point.pvec, context->working_box, NULL_DOUBLE) &&
                                length_of(point.pvec - c) < R - context->linear;
            if (!inside) ISS__scan_leaf(general, context, stack, first, second, normal, R, c);
        } else if (answer == REL_hunt_not_found) {
            if (ISS__scan_leaf(general, context, stack, first, second, normal, R, c)) {
                // Four more starts on the diagonals of the wall directions, each with the full
                // radius. For R = 5 and perpendicular unit directions the offsets are 1.75 each
                // way, about 2.47 from the centre, so the spheres overlap heavily. Their answers
                // are ignored, so there is no further subdivision.
                const vector e1 = (0.35 * R) * first;
                const vector e2 = (0.35 * R) * second;
                const vector probes[4] = {c + e1 + e2, c - e1 + e2, c - e1 - e2, c + e1 - e2};
                for (const vector& p : probes) ISS__scan_leaf(general, context, stack, first, second, normal, R, p);
            }
        } else {
            ERR_report(module_name, file_label, "ISS__locate_boundary_data", ERR_mild_internal, 0,
                       "Failure in REL_terminator_hunter");
        }
    }
    context->current_leaf = nullptr;
}
