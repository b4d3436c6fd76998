// Overflow options of a blend whose boundary runs off its face across a
// stretch of the face's loop: which ways the blend may continue (meeting a
// neighbouring blend, rolling over the crossed edges, running along them as
// a cliff, a notch), starting from the edge's blend flags and narrowed by
// the blend type, the edges and vertices of the stretch and the geometry
// (a ball rolled along a crossed edge must not gouge the partner face).
//
// Kept true: the options are only ever cleared by the narrowing, except the
// cliff that a cliff-edge blend regains at its own cliff's boundary end and
// `notch`, which a vertex of four or more edges assigns outright. Every work
// surface made here is deleted before return; the walk over the stretch
// and round a vertex is bounded by the number of nodes in the store. A
// rolling test in which no sample could be judged does not allow a cliff.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

// While this is non-null, relax_centre calls it in place of REL_to_three_surfaces. It is shared by
// the whole file, so a function set through BLE__set_cliff_relax_seam stays in force for later
// calls until null is set again.
BLE_relax_3_sf_fn cliff_relax_seam = nullptr;

// True means that a common point was found. The three results match the three estimates by
// position, so the caller reads the ball centre from the first one.
bool relax_centre(svec* x1, svec* x2, svec* x3, int* code, const REL_su_est_s* estimates)
{
    if (cliff_relax_seam != nullptr) return cliff_relax_seam(x1, x2, x3, code, estimates, 0);
    return REL_to_three_surfaces(x1, x2, x3, code, estimates, 0);
}

// The sign of x with a dead zone of `RES_linear`.
int dead_zone_sign(double x)
{
    // With a tolerance t, values from -t to t inclusive give 0, so a vector lying almost in the
    // dividing plane counts as being on neither side.
    const double t = RES_linear();
    return x > t ? 1 : x < -t ? -1 : 0;
}

// NULL_DOUBLE marks a vertex with no tolerance of its own; that vertex, like a null one, gets half
// the session precision.
double vertex_tolerance_or_half_session(const VERTEX_s* v)
{
    if (v != nullptr && v->tolerance != NULL_DOUBLE) return v->tolerance;
    return 0.5 * RES_session_linear();
}

// Deletes the work surfaces it holds on every exit.
struct work_surfaces {
    // The slots start null and are rebound for each sample, so at most one plane, one cylinder and
    // one torus exist at a time.
    node* held[3] = {nullptr, nullptr, nullptr};
    work_surfaces() = default;
    // A copy would hold the same nodes and delete them a second time, so copying is ruled out.
    work_surfaces(const work_surfaces&) = delete;
    work_surfaces& operator=(const work_surfaces&) = delete;
    ~work_surfaces()
    {
        for (node*& n : held) replace(n, nullptr);
    }
    static void replace(node*& slot, node* n)
    {
        // The old node goes before the new one is stored, so anything that still refers to the old
        // surface must not be used after this call.
        if (slot != nullptr) GDS_delete_node(slot);
        slot = n;
    }
};

// A temporary offset deleted on exit unless it is the surface itself.
struct offset_holder {
    node* surface = nullptr;
    node* base = nullptr;
    offset_holder() = default;
    offset_holder(const offset_holder&) = delete;
    offset_holder& operator=(const offset_holder&) = delete;
    ~offset_holder()
    {
        // The offset call may hand back the base itself, which belongs to a face of the model; the
        // comparison keeps that surface from being deleted with the temporary ones.
        if (surface != nullptr && surface != base) GDS_delete_node(surface);
    }
};

}  // namespace

void BLE__set_cliff_relax_seam(BLE_relax_3_sf_fn fn) { cliff_relax_seam = fn; }

// Evaluates the curve at t with two derivatives and takes the binormal as tangent cross curvature.
// The outputs are written only after both evaluations succeed, so a failure leaves the caller's
// values as they were.
bool curve_binormal(vector* point, vector* tangent, vector* curvature, vector* binormal, node* curve, double t)
{
    if (t == NULL_DOUBLE || curve == nullptr) return false;
    cvec c{};
    vector derivatives[3];
    if (QCU_cvec_at_parm(&c, derivatives, 2, t, curve) > 2) return false;
    vector k{}, T{};
    if (QCU_curvature_and_tangent(&k, &T, &c, nullptr) != 0) return false;
    *point = c.pvec;
    *tangent = T;
    *curvature = k;
    *binormal = MAT_normalise(cross(T, k));
    return true;
}

// Samples the edge at eleven evenly spaced parameters, ends included. At each it places a ball
// touching the edge and the partner face, then looks at how the centre moves. One sample that
// fails a test rejects the whole edge, while a sample that cannot be solved is passed over without
// being counted as judged.
bool cliff_rolls_along_edge(cvec* start, cvec* end, bool reversed, bool face_forward, double range,
                            double other_range, node* offset_surface, node* face_surface)
{
    const interval span = QCU_parameterise_b_curve(start, end);
    if (span.low == NULL_DOUBLE || span.high == NULL_DOUBLE || start->curve == nullptr) return false;
    node* curve = start->curve;
    const double ball = std::fabs(other_range);
    // Radii of curvature from this size up are treated as straight. If RES_size gave 1000, big
    // would be 10000 and a curvature of 0.0001 or less would take the straight branch.
    const double big = 10.0 * RES_size();
    const double tol = RES_linear();
    work_surfaces work;
    node*& plane = work.held[0];
    node*& cylinder = work.held[1];
    node*& torus = work.held[2];
    // This is +1 or -1, never 0. A halfedge along its curve on a forward face gives -1; reversing
    // either one flips it, and reversing both restores -1.
    const int wanted_sign = (reversed ? 1 : -1) * (face_forward ? 1 : -1);
    int judged = 0;

    for (int i = 0; i <= 10; ++i) {
        const double t = span.low + 0.1 * i * (span.high - span.low);
        vector P{}, T{}, K{}, B{};
        if (!curve_binormal(&P, &T, &K, &B, curve, t)) return false;
        const double k = std::sqrt(dot(K, K));
        const double R = k > 1.0 / big ? 1.0 / k : big;

        // S is only the starting guess for the ball centre. Without a usable gradient it stays at
        // P and face_normal stays null, which also switches off the side test below.
        vector S = P;
        vector face_normal = null_vector;
        double value = 0;
        vector gradient{};
        if (QSU_function(&value, &gradient, nullptr, face_surface, P, 1, NULL_DOUBLE) >= 1 &&
            dot(gradient, gradient) > 0) {
            face_normal = MAT_normalise(gradient);
            S = P + range * face_normal;
        }

        // The ball centre is where three surfaces meet: the plane through P square to the edge,
        // the cylinder of the ball's radius round the edge tangent, and the offset of the partner
        // face. Plane and cylinder depend on P and T, so they are rebuilt for each sample before
        // the estimates refer to them.
        work_surfaces::replace(plane, reinterpret_cast<node*>(GDS_create_plane(P, T, 3, B)));
        work_surfaces::replace(cylinder, reinterpret_cast<node*>(GDS_create_cylinder(P, T, ball, '+', 3, B)));
        REL_su_est_s estimates[3];
        REL_est_parms_on_surface(&estimates[0], offset_surface, S, 0, NULL_DOUBLE);
        REL_est_parms_on_surface(&estimates[1], plane, S, 0, NULL_DOUBLE);
        REL_est_parms_on_surface(&estimates[2], cylinder, S, 0, NULL_DOUBLE);
        svec on_offset{}, on_plane{}, on_cylinder{};
        int code = 0;
        if (!relax_centre(&on_offset, &on_plane, &on_cylinder, &code, estimates)) continue;
        const vector C = on_offset.pvec;
        const vector W = P - C;

        // A centre that is not on the wanted side of the edge raises no objection here, so the
        // sample counts as judged and the later tests are skipped. A result of 0 also differs from
        // wanted_sign and lands here.
        if (!vector_is_null(face_normal) && dead_zone_sign(dot(W, cross(face_normal, T))) != wanted_sign) {
            ++judged;
            continue;
        }

        // Only a centre on the inside of the bend can reach the centre of curvature, so straight
        // edges and centres on the outside skip this test.
        if (R < big && dot(C - P, K) > 0) {
            // The distance from P to the line through C along B.
            const vector d = P - C;
            // Removing the part along B leaves the reach towards the centre of curvature. If d is
            // 3 along the curvature and 4 along B, the distance is 3: a bend of radius 5 passes
            // and one of radius 3 is refused.
            const vector off_line = d - dot(d, B) * B;
            if (!(R - std::sqrt(dot(off_line, off_line)) > tol)) return false;
        }

        svec on_tube{};
        if (R >= big) {
            // The cylinder already has its parameters from the solve, whereas the torus is new and
            // must be parameterised at C first.
            on_tube = svec{cylinder, C, on_cylinder.u, on_cylinder.v};
        } else {
            // K has length k, so dividing by k squared gives a step of length 1/k. With k = 0.5
            // the step is 0.5 / 0.25 = 2, which is R.
            const vector centre_of_curvature = P + (1.0 / (k * k)) * K;
            work_surfaces::replace(torus,
                                   reinterpret_cast<node*>(GDS_create_torus(centre_of_curvature, B, R, ball, '+', 3, T)));
            on_tube = svec{torus, C, NULL_DOUBLE, NULL_DOUBLE};
            if (QSU_parameterise_svec(&on_tube) != 0) continue;
        }
        vector tangent{}, second{};
        // The centre's path is the curve in which the offset surface meets the tube round the
        // edge; its second derivative shows how sharply the path bends at C.
        if (QSU_intersection_derivs(&tangent, &second, &on_offset, &on_tube, 2) != 0) continue;
        ++judged;
        // The sample passes unless the path bends more tightly than the ball's radius. For a ball
        // of 2, a second derivative of length 0.4 gives 0.2 and passes; 0.6 gives -0.2 and goes on
        // to the direction test.
        if (!(1.0 - ball * std::sqrt(dot(second, second)) < -tol)) continue;

        vector N{};
        if (QSU_normal(&N, &on_offset, true) != 0) return false;
        if (other_range > tol) N = -1.0 * N;
        double s = NULL_DOUBLE, u = NULL_DOUBLE;
        MAT_closest_parms_on_lines_or_null(s, u, second, W, N);
        // A clearly negative parameter on either line clears the sample. NULL_DOUBLE is checked
        // first so that a missing parameter is not taken for a negative one; if neither is
        // negative, the edge is refused.
        if ((s != NULL_DOUBLE && s < -tol) || (u != NULL_DOUBLE && u < -tol)) continue;
        return false;
    }
    // A test in which no sample could be judged allows nothing.
    return judged > 0;
}

// Narrows the options at one end of h: its start when backward is set, otherwise its end. In both
// cases p runs into the vertex and q leaves it. If either is missing, the options stay unchanged.
void vertex_overflow_options(bool options[9], HALFEDGE_s* h, bool backward, double range, int convexity)
{
    HALFEDGE_s* p = backward ? h->backward : h;
    HALFEDGE_s* q = backward ? h : h->forward;
    if (p == nullptr || q == nullptr) return;

    // p ends at the vertex between the two (q ends at its own far vertex).
    if (BLE_n_edges_at_he_vertex(p) >= 4) {
        options[BLE_opt_roll] = options[BLE_opt_roll_allowed] = false;
        // Notch survives only if each edge visited round the vertex is tangent or has the blend's
        // own convexity; one edge of another kind ends the walk.
        bool all = true;
        const int limit = DS_highest_tag() + 2;
        HALFEDGE_s* x = p;
        for (int i = 0; x != nullptr && i < limit; ++i) {
            const int c = BLE_get_he_convexity(x, false);
            if (c != convexity && c != BLE_tangent) {
                all = false;
                break;
            }
            // The mate of x leaves the vertex, so the halfedge before that mate runs into it
            // again. Each step thus moves to the next edge round the same vertex until p comes
            // back.
            x = x->other != nullptr ? x->other->backward : nullptr;
            if (x == p) break;
        }
        options[BLE_opt_notch] = all;
    } else if (BLE_he_face_has_no_surface(p->other) || BLE_he_face_has_no_surface(q->other) ||
               p->other->backward == nullptr || BLE_get_he_convexity(p->other->backward, false) != BLE_tangent) {
        // With fewer than four edges, rolling past the vertex needs a surface across both p and q,
        // and a tangent edge next round from p. At a three-edge vertex that is the edge leaving
        // the loop.
        options[BLE_opt_roll] = options[BLE_opt_roll_allowed] = false;
    }

    // Both halfedges passed here end at the vertex, so their directions are compared at the same
    // point. A corner between them stops a cliff from running on.
    if (!BLE_he_tangents_parallel(p, q->other, range, false))
        options[BLE_opt_cliff] = options[BLE_opt_cliff_allowed] = false;

    if (options[BLE_opt_cliff_allowed]) {
        node* cp = p->edge != nullptr ? p->edge->curve : nullptr;
        node* cq = q->edge != nullptr ? q->edge->curve : nullptr;
        // The curves must agree when compared in both orders, with 0 and 1 as the accepted
        // results. A missing curve is given 4 and so refuses. Only the allowed flag is cleared
        // here; the cliff option itself is left alone.
        int result = cp != nullptr && cq != nullptr ? COI_curve_curve(cp, cq, NULL_DOUBLE) : 4;
        if (result == 0 || result == 1) result = COI_curve_curve(cq, cp, NULL_DOUBLE);
        if (result != 0 && result != 1) options[BLE_opt_cliff_allowed] = false;
    }
}

// Judges the convexity at the start, middle and end of the halfedge, or of the part between the
// given points. Points with no verdict are ignored: two equal verdicts and one unknown give the
// shared value, two different ones give variable, and none at all falls back on the halfedge's own
// convexity.
int BLE_he_convexity_between(HALFEDGE_s* he, double range, const vector* start_point, const vector* end_point)
{
    (void)range;
    if (BLE_he_face_has_no_surface(he) || BLE_he_face_has_no_surface(he->other)) return BLE_cvx_error;
    const int own = BLE_get_he_convexity(he, false);
    BLE_cvec s{}, e{};
    if (!BLE_he_bcurve_ends(&s, &e, he) || s.curve == nullptr) return own;
    // The parameter is left null because the old one belonged to the replaced point. A null vector
    // counts as no point given.
    if (start_point != nullptr && !vector_is_null(*start_point)) s = cvec{s.curve, *start_point, NULL_DOUBLE};
    if (end_point != nullptr && !vector_is_null(*end_point)) e = cvec{e.curve, *end_point, NULL_DOUBLE};
    cvec middle{};
    const bool have_middle = QCU_mid_cvec(&middle, &s, &e, 0) != 4;
    int found = BLE_cvx_unknown;
    const vector points[3] = {s.pvec, have_middle ? middle.pvec : null_vector, e.pvec};
    for (const vector& X : points) {
        if (vector_is_null(X)) continue;
        const int c = BLE_convexity_at_point(BLE_cvx_unknown, X, he, false);
        if (c == BLE_cvx_unknown) continue;
        if (found == BLE_cvx_unknown) found = c;
        else if (found != c) return BLE_cvx_variable;
    }
    return found == BLE_cvx_unknown ? own : found;
}

// Reads the starting options from the blend flags, narrows them by blend type, then walks the loop
// backwards from first to last, testing each crossed halfedge and each vertex between two of them.
// It returns false only through refuse; true can still come with every way of continuing cleared.
bool BLE__overflow_options(bool options[9], HALFEDGE_s* first, HALFEDGE_s* last, cvec* start, cvec* end,
                           BLE_segment* seg, HALFEDGE_s* he, bool force, bool use_ends, bool side_choice)
{
    BLE_parameters params{};
    BLE_he_blend_parameters_with_convexity(&params, he, seg->convexity);
    const int type = BLE_seg_blend_type(params.type, seg);

    double r = 0;
    // When just one end is given and side_choice is set, the range at that end is used. Otherwise
    // the one larger in size is taken with its sign kept, so -3 and 2 give -3.
    if (side_choice && (start == nullptr) != (end == nullptr)) {
        r = BLE_he_side_range(&params, he, end != nullptr, seg);
    } else {
        const double r0 = BLE_he_side_range(&params, he, false, seg);
        const double r1 = BLE_he_side_range(&params, he, true, seg);
        r = std::fabs(r0) > std::fabs(r1) ? r0 : r1;
    }

    const auto refuse = [options] {
        for (int i = 1; i < 9; ++i) options[i] = false;
        return false;
    };
    if (!BLE_read_blend_flags(options, he)) return refuse();
    // The stretch must lie in a single loop, on the face of this segment, or the backward walk
    // would not lead from first to last.
    if (first == nullptr || last == nullptr || first->loop == nullptr || first->loop != last->loop ||
        first->loop->face != BLE_seg_face(seg))
        return refuse();

    // Forcing comes before the narrowing, so the tests below can still clear what is switched on
    // here.
    if (force) options[BLE_opt_roll] = options[BLE_opt_roll_same_convexity] = options[BLE_opt_cliff_same_convexity] = true;

    if (seg->cliff != nullptr) options[BLE_opt_roll] = false;
    if (type != BLE_exact_rb && type != BLE_var_rad) options[BLE_opt_cliff_allowed] = false;

    if (type != BLE_exact_rb && type != BLE_var_rad) {
        options[BLE_opt_cliff] = false;
        HALFEDGE_s* cliff = seg->cliff;
        BLE_cvec cs{}, ce{};
        if (type == BLE_cliff_edge && cliff != nullptr && BLE_he_bcurve_ends(&cs, &ce, cliff)) {
            // A halfedge's vertex is the one it ends at: the cliff starts at
            // the far vertex of its edge.
            const VERTEX_s* cliff_start = BLE__far_vertex(cliff);
            // The stretch must begin just before the cliff in the loop, and the boundary point
            // must match the cliff's start within the vertex tolerance. The option is set before
            // the vertex test, so that test can take it away again.
            if (start != nullptr && first == cliff->backward && first->vertex != nullptr && cliff_start != nullptr &&
                !vector_is_null(cs.pvec) &&
                BLE__coincide(start->pvec, cs.pvec, vertex_tolerance_or_half_session(cliff_start))) {
                options[BLE_opt_cliff] = true;
                vertex_overflow_options(options, cliff, true, r, seg->convexity);
            }
            // The mirror case: the stretch ends just after the cliff, so the vertex tested is the
            // one at which the cliff ends.
            if (end != nullptr && last == cliff->forward && cliff->vertex != nullptr && !vector_is_null(ce.pvec) &&
                BLE__coincide(end->pvec, ce.pvec, vertex_tolerance_or_half_session(cliff->vertex))) {
                options[BLE_opt_cliff] = true;
                vertex_overflow_options(options, cliff, false, r, seg->convexity);
            }
        }
    }

    const int limit = DS_highest_tag() + 2;
    HALFEDGE_s* h = first;
    for (int step = 0; h != nullptr && step < limit; ++step) {
        const bool is_first = h == first;
        const bool is_last = h == last;
        int c = BLE_get_he_convexity(h, false);

        int b = BLE_cvx_error;
        if (use_ends && ((is_first && start != nullptr) || (is_last && end != nullptr))) {
            int status = 0;
            // The start point of the stretch is judged from the mate of the first halfedge, the
            // end point from the last halfedge itself. If one halfedge is both first and last and
            // both points are given, the start is used.
            HALFEDGE_s* x = is_first && start != nullptr ? h->other : h;
            const vector at = is_first && start != nullptr ? start->pvec : end->pvec;
            const int value = BLE__halfedge_convexity(&status, x, x->other->backward, nullptr, x->forward, nullptr,
                                                      nullptr, nullptr, true, at);
            b = status == 1 ? value : BLE_cvx_error;
        } else {
            b = BLE_he_convexity_between(h, r, nullptr, nullptr);
        }

        double d = r;
        if (c != BLE_cvx_rubber) {
            // The offset distance for the face across changes sign when its sense differs from
            // that of the blended edge's face, and again when the crossed edge has the blend's
            // convexity. With r = 2, both together give 2 again and either alone gives -2. This
            // uses the edge's own convexity, before c may be replaced below.
            if (BLE_face_reversed(BLE__he_face(h->other)) != BLE_face_reversed(BLE__he_face(he))) d = -d;
            if (c == seg->convexity) d = -d;
        }

        // An edge that already carries a blend leaves only the meeting of the two blends, so
        // rolling and cliff are both closed from here on.
        if (BLE_he_is_blended(h)) {
            options[BLE_opt_blend_met] = true;
            options[BLE_opt_roll] = options[BLE_opt_roll_allowed] = false;
            options[BLE_opt_cliff] = options[BLE_opt_cliff_allowed] = false;
        }

        if (options[BLE_opt_roll] || options[BLE_opt_roll_allowed] || options[BLE_opt_cliff] ||
            options[BLE_opt_cliff_allowed]) {
            if (c == BLE_cvx_rubber) {
                options[BLE_opt_roll] = options[BLE_opt_roll_allowed] = false;
                options[BLE_opt_cliff] = options[BLE_opt_cliff_allowed] = false;
            } else if (b == BLE_cvx_error) {
                // With no convexity to go by, rolling is closed but a cliff may remain; c then
                // keeps the edge's own value for the comparison below.
                options[BLE_opt_roll] = options[BLE_opt_roll_allowed] = false;
            } else {
                c = b;
            }
            if (c == seg->convexity) {
                if (!options[BLE_opt_roll_same_convexity]) options[BLE_opt_roll] = false;
                if (!options[BLE_opt_cliff_same_convexity]) options[BLE_opt_cliff] = false;
            }
        }

        if (options[BLE_opt_roll] || options[BLE_opt_roll_allowed]) {
            const FACE_s* face = BLE__he_face(h->other);
            offset_holder offset;
            offset.base = face != nullptr ? face->surface : nullptr;
            // The offset is made only to learn whether the face across can be offset by d; the
            // holder drops it at the end of the block. A face without a surface is given 4, which
            // counts as failure.
            const int status =
                offset.base != nullptr ? CNS_offset_surface(&offset.surface, offset.base, d, 3, 0, 0) : 4;
            if (status != 0 && status != 5) options[BLE_opt_roll] = options[BLE_opt_roll_allowed] = false;
        }

        if (options[BLE_opt_cliff] || options[BLE_opt_cliff_allowed]) {
            bool sense = true;
            cvec cs{}, ce{};
            const bounded_curve piece = QTP_bcurve_of_halfedge(&sense, &cs, &ce, h, true);
            cvec ps = piece.start != nullptr ? *piece.start : cvec{nullptr, null_vector, NULL_DOUBLE};
            cvec pe = piece.end != nullptr ? *piece.end : cvec{nullptr, null_vector, NULL_DOUBLE};
            // The piece runs along the curve; the halfedge's own end at the
            // first halfedge and its own start at the last are the curve's
            // end and start when the halfedge runs along it.
            cvec& own_end = sense ? pe : ps;
            cvec& own_start = sense ? ps : pe;
            // The walk runs against the loop, so the stretch starts at the end of its first
            // halfedge and finishes at the start of its last. Trimming there keeps the rolling
            // test to the part really crossed.
            if (is_first && start != nullptr) own_end = cvec{own_end.curve, start->pvec, NULL_DOUBLE};
            if (is_last && end != nullptr) own_start = cvec{own_start.curve, end->pvec, NULL_DOUBLE};
            const FACE_s* partner_face = seg->other != nullptr ? BLE_seg_face(seg->other) : nullptr;
            const FACE_s* own_face = BLE__he_face(h);
            const double partner_range = BLE_he_side_range(&params, he->other, true, seg->other);
            offset_holder offset;
            // The ball touches the partner face, so its centre lies on that face's surface offset
            // by the partner's range; this is the surface handed to the rolling test.
            offset.base = partner_face != nullptr ? partner_face->surface : nullptr;
            const int status = offset.base != nullptr
                                   ? CNS_offset_surface(&offset.surface, offset.base, partner_range, 3, 0, 0)
                                   : 4;
            bool rolls = false;
            if ((status == 0 || status == 5) && offset.surface != nullptr && ps.curve != nullptr && own_face != nullptr)
                rolls = cliff_rolls_along_edge(&ps, &pe, !sense, !BLE_face_reversed(own_face),
                                               BLE_he_side_range(&params, he, true, seg), partner_range,
                                               offset.surface, own_face->surface);
            if (!rolls) options[BLE_opt_cliff] = options[BLE_opt_cliff_allowed] = false;
        }

        // Leaving before the vertex test means the vertex beyond the last halfedge is not judged;
        // a stretch of one halfedge has no vertex tested in this walk.
        if (is_last) break;
        vertex_overflow_options(options, h, true, d, seg->convexity);
        h = h->backward;
    }
    return true;
}
