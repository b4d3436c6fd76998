// The boundaries of an evaluator-defined (PE) surface P against another
// surface A. P's natural square [0, 1] x [0, 1] has four boundary curves,
// run anticlockwise (corners c0 = (0, 0), c1 = (1, 0), c2 = (1, 1),
// c3 = (0, 1); boundary i from corner i to corner i + 1). Each is cut with
// A: where the intersection reaches the edge of P's domain it becomes a
// given pair (entering, leaving or neither) for the singular-point step; a
// touching point an isolated point; a boundary lying in A a result curve,
// with the tangent singular points along it as known terminators.
//
// Invariants: every isolated point found is added to the list (a later one
// never replaces an earlier one); a corner is judged once, from the end
// item of one boundary and the start item of the next; a collapsed
// boundary has no curve and its corner goes to the corner buffer.
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ics.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {
// Finds where the edges of P's parameter square meet A and sorts each hit by its kind and by how
// the two surfaces lean there. ISS__test_boundaries drives the work in two passes: the first makes
// the bounded curves, the second intersects them one by one. Crossings are settled on the spot,
// touches go to ISS_classify_touch_point, and corner items wait in local variables for their
// partner from the neighbouring edge. The classifiers answer true, with a direction, when the hit
// is to become a given pair. Because corner state passes from one boundary to the next, the
// boundaries must be visited in order.
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_PARASURF_UTILS";

double squared(vector v) { return dot(v, v); }

// False when the normal cannot be evaluated or has no length. The unit length matters to callers
// that compare squared products of normals with the squared angular tolerance.
bool unit_normal(vector* n, svec* s)
{
    if (QSU_normal(n, s, true) != 0) return false;
    const double l = std::sqrt(squared(*n));
    if (l <= 0.0) return false;
    *n = (1.0 / l) * *n;
    return true;
}

// The corners of P: points and their (u, v).
void get_corners(vector* points, node* p)
{
    if (DS_node_type(p) != PE_SURF_nt)
        ERR_report(module_name, file_label, "get_corners", ERR_severe, 0, "BAD type $node", p);
    // The tables must keep this order, since the caller takes points[i] and points[(i + 1) % 4] as
    // the ends of boundary i.
    const double us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        svec at{};
        const int answer = QSU_svec_at_parms(&at, nullptr, 0, 0, us[i], vs[i], p, false, false);
        if (answer != 0 && answer != 3)
            ERR_report(module_name, file_label, "get_corners", ERR_severe, 0, "Unable to find corner of PE surf");
        points[i] = at.pvec;
    }
}

ISS_svec_pair* one_pair(ISS_stack* stack, svec* on_a, svec* on_p, int side)
{
    // The addresses of the parameters serve as arrays of length 1.
    return ISS_make_svec_pair_list(stack, 1, &on_a, &on_p, &side);
}

// Direction codes by P's sense: 1 for "-" and 0 for "+", or the reverse.
int one_when_negative(node* p) { return ISS__sense(p) == '-' ? 1 : 0; }
// The complement of one_when_negative: for sense '-' that one gives 1 and this one 0, and for any
// other sense the values change places.
int zero_when_negative(node* p) { return ISS__sense(p) == '-' ? 0 : 1; }

// One boundary: its bounded curve (null when collapsed), whether v is
// fixed along it and the fixed value.
struct boundary {
    // Stays null when the boundary is collapsed or its curve could not be made; the second pass
    // tests only this pointer.
    cvec* start;
    cvec* end;
    bool v_fixed;
    // Either 0 or 1, held by v when v_fixed is set and by u otherwise; the other parameter runs
    // from 0 to 1.
    double fixed;
};

// The tangent singular points along a boundary lying in A: terminator
// points, their branches known terminators, and a kind-1 extra on the
// curve holding them.
void find_tangent_sings(ISS_lists* lists, ISS_given_data* given_data, ISS_stack* stack, node* a, node* p,
                        const boundary& bd)
{
    int n = 0;
    cvec** found = ISS_get_tangent_sings(&n, bd.start, bd.end, a, p);
    if (found == nullptr || n <= 0) {
        // A tangent boundary without singular points is still marked as
        // one: its extra holds no points.
        ISS_attach_extra(1, 0, nullptr, bd.start->curve);
        return;
    }
    auto** on_a = static_cast<svec**>(DS_alloc(int(sizeof(svec*)) * n, 2, nullptr));
    auto** on_p = static_cast<svec**>(DS_alloc(int(sizeof(svec*)) * n, 2, nullptr));
    auto* sides = static_cast<int*>(DS_alloc(int(sizeof(int)) * n, 2, nullptr));
    for (int i = 0; i < n; ++i) {
        on_a[i] = QCU_new_svec(a, found[i]->pvec, NULL_DOUBLE, NULL_DOUBLE);
        on_p[i] = QCU_new_svec(p, found[i]->pvec, NULL_DOUBLE, NULL_DOUBLE);
        sides[i] = 0;
    }
    // The points are listed before their normals and tangents are tried, so a point that fails
    // below is still a terminator point but gives no known terminator.
    ISS__append_pairs(&lists->terminator_points, ISS_make_svec_pair_list(stack, n, on_a, on_p, sides));
    for (int i = 0; i < n; ++i) {
        vector normal{}, tangent{};
        double scale = 0.0;
        // The cross product formed from these two lies in P's tangent plane and points across the
        // boundary, which is the direction a branch leaving it needs.
        if (!unit_normal(&normal, on_p[i]) || QCU_tangent(&tangent, found[i]) != 0) continue;
        if (QSU_scale_at_svec(&scale, on_p[i]) != 0) continue;
        if (given_data == nullptr) continue;
        if (ISS__tangent_hvecs(&given_data->known_terminators, cross(normal, tangent), NULL_DOUBLE, scale, &on_a[i],
                               &on_p[i], 1, 1) == 2)
            ERR_report(module_name, file_label, "find_tangent_sings", ERR_mild_internal, 0,
                       "ISS_tangent_hvecs failed");
    }
    // The extra receives the found array itself, so the array must not be freed here.
    ISS_attach_extra(1, n, found, bd.start->curve);
}

// An svec of P at the point of the hit.
bool svec_on_p(svec* out, node* p, cvec* hit)
{
    return QCS_svec_from_cvec(out, p, hit) == 0;
}

}  // namespace

// True when no usable sample shows the normals of A and P at an angle; samples that cannot be
// evaluated are skipped and do not count against tangency. A false answer has a side effect: the
// curve may have had its sense flipped.
bool ISS_test_tangent_boundary(node* a, node* p, cvec* start, cvec* end, bool v_fixed, double fixed)
{
    node* curve = start->curve;
    (void)end;
    // Six samples by count, the last exactly at 1.
    for (int i = 0; i <= 5; ++i) {
        const double t = i / 5.0;
        cvec at{};
        if (QCU_cvec_at_parm(&at, nullptr, 0, t, curve) > 2) continue;
        svec on_a{};
        if (QCS_svec_from_cvec(&on_a, a, &at) != 0) continue;
        svec on_p{};
        // P is evaluated at the curve's own parameter: with v fixed at 1, the sample t = 0.4 is
        // (0.4, 1); with u fixed at 1 it is (1, 0.4).
        const int evaluated = v_fixed ? QSU_svec_at_parms(&on_p, nullptr, 0, 0, t, fixed, p, false, false)
                                      : QSU_svec_at_parms(&on_p, nullptr, 0, 0, fixed, t, p, false, false);
        // Answers 1 and 2 fall back to finding P's svec from the point on the curve; the sample is
        // dropped only if that fails too.
        if ((evaluated == 1 || evaluated == 2) && !svec_on_p(&on_p, p, &at)) continue;
        vector na{}, np{};
        if (!unit_normal(&na, &on_a) || !unit_normal(&np, &on_p)) continue;
        const vector c = cross(na, np);
        // Both normals have unit length, so the squared cross product is the squared sine of the
        // angle between them.
        if (squared(c) <= RES_angular_squared()) continue;
        vector tangent{};
        // The first transversal sample settles the sense: the curve is made to run along the
        // normal of A crossed with the normal of P, whichever way the boundary was traversed.
        if (QCU_tangent(&tangent, &at) == 0 && dot(c, tangent) < 0.0) GDS_flip_sense(curve);
        return false;
    }
    return true;
}

// Decides whether P, followed inwards from the touched boundary, passes through A or moves away
// from it. Passing through, or leaving too flat to tell, gives true with direction 2; moving away
// lists an isolated point and gives false.
bool ISS_classify_touch_point(ISS_lists* lists, int* direction, ISS_stack* stack, svec* on_a, svec* on_p,
                              cvec* hit, bool v_fixed, double fixed, node* p, bool kind_0)
{
    vector derivatives[4]{};
    svec at{};
    // The derivative across the boundary, pointing into the square.
    const double u = v_fixed ? hit->t : fixed;
    const double v = v_fixed ? fixed : hit->t;
    // Only the derivative in the fixed parameter is asked for, so it arrives at index 1 in both
    // cases.
    QSU_svec_at_parms(&at, derivatives, v_fixed ? 0 : 1, v_fixed ? 1 : 0, u, v, p, false, false);
    vector across = derivatives[1];
    const double l = std::sqrt(squared(across));
    if (l > 0.0) across = (1.0 / l) * across;
    // On an edge at 1 the square lies towards smaller values, so the derivative, which points to
    // larger ones, is reversed.
    if (fixed == 1.0) across = -across;
    vector n{};
    unit_normal(&n, on_a);
    const double d = dot(ISS__snapped(across), ISS__snapped(n));
    const bool flat = d * d <= RES_angular_squared();
    // For a front touch, d = 0.5 means P rises along A's normal and the touch is isolated, while d
    // = -0.5 means it dips through A and is kept. For a back touch the signs change roles.
    if (kind_0 ? (flat || d <= 0.0) : (flat || d > 0.0)) {
        *direction = 2;
        return true;
    }
    // An isolated touching point joins the points already listed.
    svec* a_copy = QCU_new_svec(on_a->surface, on_a->pvec, on_a->u, on_a->v);
    // New svecs are made because the list outlives the caller's hit.
    svec* p_copy = QCU_new_svec(on_p->surface, on_p->pvec, on_p->u, on_p->v);
    ISS_add_pvec_to_list(&lists->isolated_points, one_pair(stack, a_copy, p_copy, 4));
    return false;
}

// Expects the end item of one boundary first and the start item of the next second; the kinds
// tested below depend on that order. Without corner_test the kinds alone decide; with it the
// surfaces are examined around the corner. True means a given pair with the direction set.
bool ISS_classify_corner_point(ISS_lists* lists, int* direction, ISS_stack* stack, ICS_results* first,
                               ICS_results* second, svec* on_p, bool corner_test)
{
    node* p = on_p->surface;
    svec* sa = first->svec;
    auto isolated = [&] {
        svec* a_copy = QCU_new_svec(sa->surface, sa->pvec, sa->u, sa->v);
        svec* p_copy = QCU_new_svec(p, on_p->pvec, on_p->u, on_p->v);
        ISS_add_pvec_to_list(&lists->isolated_points, one_pair(stack, a_copy, p_copy, 4));
        return false;
    };
    if (!corner_test) {
        // Staying on one side of A through the corner means the boundary only touches there.
        // Passing from front to back counts as a crossing, with the same direction codes as a
        // crossing inside a boundary.
        const int k1 = first->kind, k2 = second->kind;
        if ((k1 == ICS_end_from_front && k2 == ICS_start_to_front) ||
            (k1 == ICS_end_from_back && k2 == ICS_start_to_back))
            return isolated();
        *direction = (k1 == ICS_end_from_front && k2 == ICS_start_to_back) ? one_when_negative(p) : zero_when_negative(p);
        return true;
    }
    vector na{}, np{};
    // Normals are taken on copies, leaving the caller's svecs as they were.
    svec a_at = *sa, p_at = *on_p;
    // A failed normal gives false without listing an isolated point, unlike the other false
    // answers.
    if (QSU_normal(&na, &a_at, true) == 1 || QSU_normal(&np, &p_at, true) == 1) return false;
    const vector c = cross(na, np);
    // Parallel normals give no direction to step along, so the terminator search has to say
    // whether any branch leaves the corner.
    if (squared(c) <= RES_angular_squared()) {
        hvec point{};
        svec a_parms = *sa, p_parms = *on_p;
        for (svec* s : {&a_parms, &p_parms})
            if (s->u == NULL_DOUBLE && DS_node_type(s->surface) == PE_SURF_nt) {
                // An svec on a PE surface without parameters is moved to the midpoint before it is
                // parameterised, because the two points found may differ within tolerance.
                s->pvec = 0.5 * (sa->pvec + on_p->pvec);
                QSU_parameterise_svec(s);
            }
        ISS__hvec_from_svecs(&point, &a_parms, &p_parms);
        // At the midpoint of the two svecs as found, whichever was
        // parameterised at it.
        point.pvec = 0.5 * (sa->pvec + on_p->pvec);
        REL_terminator_s found{};
        const int state = REL_terminator_hunter(&found, sa->surface, p, point, NULL_DOUBLE, true, null_vector, false);
        // Read before the branches are freed; only their existence matters here.
        const bool branches = found.n_branches > 0 && found.branches != nullptr;
        if (found.branches != nullptr) DS_free(found.branches);
        if (state < 2 && branches) {
            *direction = 2;
            return true;
        }
        return isolated();
    }
    const double e = 100.0 * RES_linear();
    // The normals cross at an angle, so the intersection runs along c. Dividing by the length of c
    // makes the step exactly e, that is 100 linear tolerances, and both senses are tried.
    const vector step = (e / std::sqrt(squared(c))) * c;
    for (const vector& offset : {step, -step}) {
        const vector start = sa->pvec + offset;
        REL_two_su_est_s estimate{};
        if (REL_est_parms_on_surface(&estimate.first, sa->surface, start, 0, NULL_DOUBLE) == nullptr ||
            REL_est_parms_on_surface(&estimate.second, p, start, 0, NULL_DOUBLE) == nullptr)
            continue;
        svec r1{}, r2{};
        int status = 0;
        bool relaxed = REL_to_two_surfaces(&r1, &r2, &status, 3, &estimate);
        // A second relaxation with option 0 is tried when option 3 fails or ends with status 4.
        if (!relaxed || status == 4) relaxed = REL_to_two_surfaces(&r1, &r2, &status, 0, &estimate);
        if (!relaxed) continue;
        // Falling back onto the corner proves nothing about a curve leaving it.
        if (ISS__points_coincide(r1.pvec, sa->pvec, RES_linear())) continue;
        cvec on{};
        // A point on either boundary curve may only follow the edge, so it is no evidence of an
        // intersection leaving the corner by itself.
        if (COI_pvec_curve(&on, r1.pvec, first->cvec->curve, NULL_DOUBLE) ||
            COI_pvec_curve(&on, r1.pvec, second->cvec->curve, NULL_DOUBLE))
            continue;
        *direction = 2;
        return true;
    }
    return isolated();
}

void ISS__test_boundaries(ISS_lists* lists, ISS_given_data* given_data, ISS_corner_buffer* corners, ISS_stack* stack,
                          node* a, node* p, box b, double, bool corner_test)
{
    const int caller = ISS__which_caller(stack);
    // Returns before anything in lists or given_data is touched, the reset of terminator_points
    // included.
    if ((caller == 1 || caller == 2 || caller == 4) && DS_node_type(a) == BLEND_BOUND_nt) return;
    if (DS_node_type(p) != PE_SURF_nt)
        ERR_report(module_name, file_label, "ISS__test_boundaries", ERR_severe, 0, "BAD type $node", p);
    vector corner[4]{};
    get_corners(corner, p);

    boundary bounds[4]{};
    for (int i = 0; i < 4; ++i) {
        boundary& bd = bounds[i];
        bd.v_fixed = i == 0 || i == 2;
        // Boundaries 0 to 3 therefore hold v = 0, u = 1, v = 1 and u = 0.
        bd.fixed = (i == 0 || i == 3) ? 0.0 : 1.0;
        if (ISS__points_coincide(corner[i], corner[(i + 1) % 4], RES_linear())) continue;
        bounded_curve made{};
        if (QCS_parameter_curve(&made, p, bd.v_fixed ? 1 : 0, bd.fixed, 0.0, 1.0, DS_temporary, nullptr, nullptr) !=
            0)
            continue;
        void* ends[2] = {const_cast<cvec*>(made.start), const_cast<cvec*>(made.end)};
        // Parameter curves are made from 0 to 1, but boundaries 2 and 3 run from (1, 1) to (0, 1)
        // and from (0, 1) to (0, 0), so their ends change places.
        if (i >= 2) GDS_flip_and_swap(ends);
        bd.start = static_cast<cvec*>(ends[0]);
        bd.end = static_cast<cvec*>(ends[1]);
    }

    lists->terminator_points = nullptr;
    const double p2 = RES_angular_squared();
    // Corner state kept across the loop: pending is the first item waiting at the current corner,
    // first_corner is the start item of boundary 0, held until boundary 3 ends, and the coincident
    // flags drop items at corners where a neighbouring edge lies in A.
    bool first_coincident = false, previous_coincident = false, wrap = false;
    ICS_results* pending = nullptr;
    int pending_count = 0;
    ICS_results* first_corner = nullptr;
    const bool box_given = b.x.low != NULL_DOUBLE;

    for (int i = 0; i < 4; ++i) {
        boundary& bd = bounds[i];
        if (bd.start == nullptr) {
            // Skipping a collapsed boundary leaves the corner state alone, so a waiting end item
            // can still meet the start of the boundary after it.
            if (corners != nullptr && corners->count < 4) corners->points[corners->count++] = corner[i];
            continue;
        }
        box region{};
        if (QCU_box(&region, bd.start, bd.end, false) != 0) {
            // Without a box for the curve, the given region is used as it stands.
            region = b;
        } else if (box_given) {
            box cut{};
            if (!MAT_box_intersect(cut, region, b)) continue;
            region = cut;
        }
        auto* first = static_cast<ICS_results*>(DS_alloc(int(sizeof(ICS_results)), 2, nullptr));
        const int answer = ICS_intersect(first, bd.start, bd.end, a, region, 0, 2, nullptr, nullptr, 1, nullptr);
        if (answer == ICS_nointersection) {
            previous_coincident = false;
            continue;
        }
        if (answer == ICS_failure) {
            ERR_report(module_name, file_label, "ISS__test_boundaries", ERR_warning, 0,
                       "ICS failed to intesect boundary with surface!");
            previous_coincident = false;
            continue;
        }
        if (answer == ICS_coincidence) {
            ISS_append_results(lists, bd.start->curve);
            if (ISS_test_tangent_boundary(a, p, bd.start, bd.end, bd.v_fixed, bd.fixed))
                find_tangent_sings(lists, given_data, stack, a, p, bd);
            // A boundary lying in A ends any corner still waiting: its end
            // item is no longer paired with a later start.
            if (pending_count == 1) {
                pending_count = 0;
                pending = nullptr;
            }
            // Remembered for the last corner: the end item of boundary 3 is then ignored, as
            // boundary 0 gives no start item to pair it with.
            if (i == 0) first_coincident = true;
            previous_coincident = true;
            continue;
        }
        int guard = 0;
        for (ICS_results* item = first; item != nullptr && item->svec != nullptr && guard < 100000;
             item = item->next, ++guard) {
            // Hits outside the region are dropped before the corner logic, so they never count as
            // half of a corner.
            if (box_given && !COI_pvec_in_box(item->svec->pvec, b, NULL_DOUBLE)) continue;
            svec* on_p = QCU_new_svec(p, item->cvec->pvec, NULL_DOUBLE, NULL_DOUBLE);
            svec_on_p(on_p, p, item->cvec);
            bool keep = false;
            int direction = 2;
            switch (item->kind) {
            case ICS_touch_front:
            case ICS_touch_back:
                keep = ISS_classify_touch_point(lists, &direction, stack, item->svec, on_p, item->cvec, bd.v_fixed,
                                                bd.fixed, p, item->kind == ICS_touch_front);
                break;
            case ICS_front_to_back:
            case ICS_back_to_front: {
                vector n{}, t{};
                svec at = *item->svec;
                const bool normal = unit_normal(&n, &at);
                const bool tangent = QCU_tangent(&t, item->cvec) == 0;
                const double along = normal && tangent ? dot(n, t) : 0.0;
                // Where the boundary runs almost within A's tangent plane the side it passes to is
                // unreliable, so the pair gets direction 2. If the normal or the tangent is
                // missing, the item's kind still decides.
                if (normal && tangent && along * along <= p2)
                    direction = 2;
                else
                    direction = item->kind == ICS_front_to_back ? one_when_negative(p) : zero_when_negative(p);
                keep = true;
                break;
            }
            case ICS_start_to_front:
            case ICS_start_to_back:
                if (i == 0) {
                    first_corner = item;
                } else if (!previous_coincident) {
                    // For example, boundary 0 ends on A: pending is set and the count is 1. The
                    // start item of boundary 1 raises it to 2, and the pair is judged below.
                    if (pending == nullptr) pending = item;
                    ++pending_count;
                }
                break;
            case ICS_end_from_front:
            case ICS_end_from_back:
                if (i == 3) {
                    if (!first_coincident) wrap = true;
                } else {
                    if (pending == nullptr) pending = item;
                    ++pending_count;
                }
                break;
            default:
                ERR_report(module_name, file_label, "ISS__test_boundaries", ERR_warning, 0,
                           "Strange sign returned from ICS");
                break;
            }
            if (pending_count == 2 && pending != item) {
                keep = ISS_classify_corner_point(lists, &direction, stack, pending, item, on_p, corner_test);
                pending_count = 0;
                pending = nullptr;
            } else if (first_corner != nullptr && wrap && item != first_corner) {
                // The current item, the end of boundary 3, goes first and the stored start of
                // boundary 0 second, as the classifier requires. Clearing wrap stops a second
                // judgement of that corner.
                keep = ISS_classify_corner_point(lists, &direction, stack, item, first_corner, on_p, corner_test);
                wrap = false;
            }
            if (keep && given_data != nullptr) {
                auto* pair = static_cast<ISS_given_pair*>(DS_alloc(int(sizeof(ISS_given_pair)), 2, nullptr));
                pair->svec_1 = QCU_new_svec(item->svec->surface, item->svec->pvec, item->svec->u, item->svec->v);
                // on_p is handed over without a copy; it was made afresh for this item.
                pair->svec_2 = on_p;
                pair->direction = direction;
                pair->accounted = 0;
                // Pairs are pushed at the head, so the list runs from the last hit found to the
                // first.
                pair->next = given_data->given_pairs;
                given_data->given_pairs = pair;
            }
        }
        previous_coincident = false;
    }
}
