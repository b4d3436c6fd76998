// MND_EDGE: gives one edge a curve that fits the surfaces of its faces,
// from the intersection of the two surfaces or a projection onto a plane;
// when the intersection yields several curves the one nearest the old edge
// geometry is attached and the runner-up kept as the alternate.
//
// Invariants:
//  - every call leaves `MND_accuracy` on the edge, status 1 only when the
//    edge's geometry is final;
//  - a failure keeps the edge's old geometry unless the replacement
//    already succeeded;
//  - conics are compared in closed form, without sampling; a candidate
//    without a score is never chosen.
#include "kernel/check/mnd.h"
#include "kernel/check/mnd_topology.h"

#include "kernel/base/err.h"
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ics.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace mnd_topology;

constexpr const char* module_name = "MND";
constexpr const char* file_label = "MND_EDGE";
// The angular control of a conic's sample march (radians).
constexpr double conic_march_angle = 1.0471975511965976;

// These are the only two types `conic_of` can read, so this test must hold for a curve before it
// goes into a conic measure.
bool is_conic(const node* curve) { return type_of(curve) == CIRCLE_nt || type_of(curve) == ELLIPSE_nt; }

// Null when any link from halfedge to loop to face is missing, or when the face has no surface;
// callers treat these cases alike.
node* surface_of(const HALFEDGE_s* h)
{
    return h == nullptr || h->loop == nullptr || h->loop->face == nullptr ? nullptr : h->loop->face->surface;
}

// The halfedges of the edge that lie in loops of faces with surfaces.
std::vector<HALFEDGE_s*> surfaced_halfedges(const EDGE_s* edge)
{
    // The entries count halfedges, not distinct faces: an edge that one face uses twice yields two
    // entries and is handled by `two_surfaces` with the same surface on both sides.
    std::vector<HALFEDGE_s*> out;
    for (HALFEDGE_s* h : halfedges_of(edge))
        if (surface_of(h) != nullptr) out.push_back(h);
    return out;
}

// The edge's own curve in the edge's direction, or null.
node* edge_curve(EDGE_s* edge)
{
    bool sense = true;
    node* curve = nullptr;
    // An edge without a curve of its own can still supply one through a halfedge that carries a
    // curve, so both places are looked at before asking for it.
    const bool available = edge->curve != nullptr || QTP_first_curved_halfedge(edge) != nullptr;
    if (!available) return nullptr;
    curve = QTP_unbounded_curve_of_edge(&sense, edge);
    if (curve == nullptr || sense) return curve;
    // The reversal is done on a copy, because flipping the curve itself would turn geometry that
    // the edge or a halfedge still uses. The result may therefore be a different node from
    // `edge->curve`.
    node* copy = GDS_plagiarize(curve, 3);
    GDS_flip_sense(copy);
    return copy;
}

// The curve between the edge's two vertex points relaxed onto it, or its
// whole extent (or part in the box) when a relaxation fails; one point of
// it twice for an edge without vertices.
bounded_curve edge_bcurve(cvec* start, cvec* end, node* curve, EDGE_s* edge, const box& mending_box)
{
    if (curve == nullptr) return {nullptr, nullptr};
    VERTEX_s* v0 = start_vertex(edge);
    VERTEX_s* v1 = end_vertex(edge);
    // Only an edge with neither vertex takes this way. With just one vertex, or a vertex without a
    // point, the control falls through to the bounding of the whole curve.
    if (v0 == nullptr && v1 == nullptr) {
        QCU_any_cvec(start, curve);
        *end = *start;
        return {start, end};
    }
    if (v0 != nullptr && v1 != nullptr && v0->point != nullptr && v1->point != nullptr) {
        // The feet are kept in locals until both relaxations succeed, so a half-finished pair
        // never reaches the caller.
        cvec s{}, e{};
        if (MND__point_on_curve(&s, v0->point->pvec, curve) && MND__point_on_curve(&e, v1->point->pvec, curve)) {
            s.curve = curve;
            e.curve = curve;
            // On a trimmed curve the foot carries the parameter of the basis curve, which would be
            // wrong beside the curve set here; a null parameter leaves only the position to go by.
            s.t = NULL_DOUBLE;
            e.t = NULL_DOUBLE;
            *start = s;
            *end = e;
            return {start, end};
        }
    }
    return MND__bcurve_of_curve(start, end, curve, mending_box);
}

// ---------------------------------------------------------------------------
// Whether a halfedge's geometry already fits its face
// ---------------------------------------------------------------------------

// Moves an end of the piece along its curve by `distance`, towards the
// other end (the point plus the tangent times the distance, relaxed onto
// the curve).
bool pull_in_bcurve_end(tol_cvec* end, const tol_cvec* other, double distance)
{
    cvec at{end->curve, end->pvec, end->t};
    vector tangent{};
    if (at.curve == nullptr || QCU_tangent(&tangent, &at) != 0) return false;
    // The chord to the other end decides which way is inwards. With the other end at (-2, 0, 0)
    // from this one and the tangent (1, 0, 0), the product is -2, so the step goes against the
    // tangent.
    const double inwards = dot(tangent, other->pvec - end->pvec) < 0.0 ? -1.0 : 1.0;
    cvec foot{};
    if (!MND__point_on_curve(&foot, end->pvec + (inwards * distance) * tangent, end->curve)) return false;
    // The end is written only once the foot is known; on failure it stays where it was and the
    // caller does not count it as pulled.
    end->pvec = foot.pvec;
    // The foot's parameter is its basis curve's on a trimmed curve.
    end->t = type_of(end->curve) == TRIMMED_CURVE_nt ? NULL_DOUBLE : foot.t;
    return true;
}

// Two tests must pass: the halfedge's vertex lies on the surface, and then either the halfedge's
// own curve is an SP-curve of that surface or, lacking one, the edge's curve lies on the surface.
// A halfedge with no vertex or no point skips the first test.
bool fin_fits_face(HALFEDGE_s* h, EDGE_s* edge)
{
    node* surface = surface_of(h);
    const bool tolerant = edge->tolerance != NULL_DOUBLE;
    const double half_session = 0.5 * RES_session_linear();
    if (h->vertex != nullptr && h->vertex->point != nullptr) {
        const vector p = h->vertex->point->pvec;
        const double reach = tolerance_or_default(h->vertex->tolerance) + half_session;
        bool on = false;
        // On a tolerant edge the vertex may match either end of the halfedge's curve, as the
        // curve's sense is not consulted here. A match spares the surface test, since the curve
        // itself is tied to the surface further down.
        if (tolerant && h->curve != nullptr) {
            cvec s{}, e{};
            CNS_bound_whole_curve(&s, &e, h->curve);
            on = length_of(s.pvec - p) <= reach || length_of(e.pvec - p) <= reach;
        }
        if (!on) {
            svec foot{};
            on = COI_pvec_surface_apprx(&foot, p, surface, reach, false);
        }
        // This second attempt for blends is held to `RES_linear`, not to the vertex tolerance used
        // above.
        if (!on && type_of(surface) == BLENDED_EDGE_nt) {
            // A blend's own parameterisation of the point.
            svec foot{};
            on = MND__point_on_surface(&foot, p, surface) && length_of(foot.pvec - p) <= RES_linear();
        }
        if (!on) return false;
    }
    // A halfedge curve settles the question alone and the edge's curve is not looked at. The
    // surface is compared by address, so after a surface has been replaced an SP-curve on the
    // former node no longer fits, even if both have the same shape.
    if (h->curve != nullptr) {
        if (type_of(h->curve) != TRIMMED_CURVE_nt) return false;
        node* basis = reinterpret_cast<TRIMMED_CURVE_s*>(h->curve)->basis_curve;
        return type_of(basis) == SP_CURVE_nt && reinterpret_cast<SP_CURVE_s*>(basis)->surface == surface;
    }
    bool sense = true;
    tol_cvec s{}, e{};
    tol_bounded_curve piece{};
    if (QTP_tol_bcurve_of_edge(&piece, &sense, &s, &e, edge, true) == nullptr || piece.start == nullptr) return false;
    // The whole piece with the march's fall-backs (relaxation in a box on a
    // B-surface, the point test on a swept B-curve); the shortened piece
    // below without them.
    if (COI_bcurve_surface_apprx(&piece, surface, half_session, 1)) return true;
    // The ends at tolerant vertices may stray from the surface by their
    // tolerance: the piece short of those balls must still lie on it.
    VERTEX_s* v0 = start_vertex(edge);
    VERTEX_s* v1 = end_vertex(edge);
    if (v0 == nullptr || v1 == nullptr) return false;
    bool pulled = false;
    if (v0->tolerance != NULL_DOUBLE) pulled = pull_in_bcurve_end(piece.start, piece.end, v0->tolerance) || pulled;
    // The call stands to the left of `||` so that it runs even when the first end was already
    // pulled in; the other way round, the second end would keep its full length.
    if (v1->tolerance != NULL_DOUBLE) pulled = pull_in_bcurve_end(piece.end, piece.start, v1->tolerance) || pulled;
    // With neither end moved, the piece is the one that has just failed, so there is nothing new
    // to test.
    if (!pulled) return false;
    return COI_bcurve_surface_apprx(&piece, surface, half_session, 0);
}

// ---------------------------------------------------------------------------
// Direction of a new curve
// ---------------------------------------------------------------------------

// The tangents of the old curve at the point and of the new curve at the
// point's foot on it; false when either is missing.
bool tangents_at(vector* t_old, vector* t_new, cvec* on_old, node* new_curve)
{
    // The foot is taken on the new curve nearest the old point, so the tangents compare the two
    // curves at the same place. The curve is set again because the foot may name the basis of a
    // trimmed curve.
    cvec on_new{};
    if (!MND__point_on_curve(&on_new, on_old->pvec, new_curve)) return false;
    on_new.curve = new_curve;
    return QCU_tangent(t_old, on_old) == 0 && QCU_tangent(t_new, &on_new) == 0;
}

// Turns the new curve to run like the edge's old curve. An edge without a
// curve leaves it as made.
void check_direction(node* new_curve, EDGE_s* edge, node* old_curve)
{
    if (old_curve == nullptr || new_curve == nullptr) return;
    VERTEX_s* v0 = start_vertex(edge);
    VERTEX_s* v1 = end_vertex(edge);
    if (v1 != nullptr && v1->point == nullptr)
        ERR_report(module_name, file_label, "check_direction", ERR_exception, 0,
                   "Rubber edge->halfedge->other->vertex $node", as_node(v1));
    cvec on_old{};
    bool found = false;
    // On a closed edge both vertices are the same point, so the curves are compared halfway
    // through the old curve's parameter range instead: for a range of 0 to 6, at 3. If either
    // bound is missing no point is found and the new curve keeps its direction.
    if (v1 != nullptr && v0 == v1) {
        QCU_p_space_class p{};
        QCU_classify_p_space(&p, old_curve);
        if (p.range.low != NULL_DOUBLE && p.range.high != NULL_DOUBLE)
            found = QCU_cvec_at_parm(&on_old, nullptr, 0, 0.5 * (p.range.low + p.range.high), old_curve) <= 2;
    } else if (v1 != nullptr) {
        // The end vertex is tried first and the start vertex only when the old curve cannot be
        // reached from it.
        found = MND__point_on_curve(&on_old, v1->point->pvec, old_curve);
        if (!found && v0 != nullptr && v0->point != nullptr)
            found = MND__point_on_curve(&on_old, v0->point->pvec, old_curve);
    } else {
        QCU_any_cvec(&on_old, old_curve);
        found = on_old.curve != nullptr;
    }
    if (!found) return;
    on_old.curve = old_curve;
    vector t_old{}, t_new{};
    bool tangents = tangents_at(&t_old, &t_new, &on_old, new_curve);
    // A point where a tangent is missing (a degenerate point of either
    // curve) is retried halfway, by parameter, towards the start vertex.
    cvec at_start{};
    // Both parameters must be known to be averaged: with 4 at the first point and 1 at the start
    // vertex, the retry is at 2.5. Without them the new curve is left as made.
    if (!tangents && v0 != nullptr && v0->point != nullptr && on_old.t != NULL_DOUBLE &&
        MND__point_on_curve(&at_start, v0->point->pvec, old_curve) && at_start.t != NULL_DOUBLE) {
        cvec middle{};
        if (QCU_cvec_at_parm(&middle, nullptr, 0, 0.5 * (on_old.t + at_start.t), old_curve) <= 2) {
            middle.curve = old_curve;
            tangents = tangents_at(&t_old, &t_new, &middle, new_curve);
        }
    }
    if (!tangents) return;
    // The flip changes the curve in place, so callers pass a new curve or a copy, not one in use
    // elsewhere. Perpendicular tangents give 0 and leave it alone.
    if (dot(t_old, t_new) < 0.0) GDS_flip_sense(new_curve);
}

// ---------------------------------------------------------------------------
// Closed-form conic measures
// ---------------------------------------------------------------------------

struct conic {
    vector centre;
    vector normal;
    vector x_axis;
    double major;
    double minor;
};

// Whatever is not a circle is read as an ellipse, so the caller must have made sure that the node
// is one of the two. A circle becomes a conic with equal radii, which lets one formula serve every
// pairing.
conic conic_of(const node* c)
{
    if (type_of(c) == CIRCLE_nt) {
        const auto* k = reinterpret_cast<const CIRCLE_s*>(c);
        return {k->centre, k->normal, k->x_axis, k->radius, k->radius};
    }
    const auto* k = reinterpret_cast<const ELLIPSE_s*>(c);
    return {k->centre, k->normal, k->x_axis, k->major_radius, k->minor_radius};
}

// The conic's radius in a direction, the direction taken in its plane.
double radius_in(const conic& k, vector d)
{
    if (k.major == k.minor) return k.major;
    // The direction is split along the conic's axes and its part along the normal drops out. The
    // result is the length of the ellipse point whose parameter is the angle found: radii 4 and 3
    // give 4 at 0 degrees, 3 at 90 and about 3.54 at 45.
    const vector y = cross(k.normal, k.x_axis);
    const double c = dot(d, k.x_axis);
    const double s = dot(d, y);
    const double l = std::hypot(c, s);
    // A direction along the normal has no angle in the plane; the major radius stands in and a
    // division by zero is avoided.
    if (l == 0.0) return k.major;
    return std::hypot(k.major * c / l, k.minor * s / l);
}

// A fault raised inside the check counts the same as a failed check, so a broken conic ends up
// without a score instead of stopping the mending.
bool passes_check(const node* c)
{
    vector where{};
    bool passed = true;
    const int fault = GCH_check_handler(module_name, "conic_measure", [&] {
        passed = GCH_check_curve(&where, const_cast<node*>(c), 0);
        return passed;
    });
    return fault == 0 && passed;
}

// The measure of reference R against partner P.
double conic_measure(const node* reference, const node* partner)
{
    // The gap between the rims is taken at the ends of two perpendicular diameters of R, along `w`
    // and `u`. The worse end of each diameter counts and the two are averaged. Concentric circles
    // of radius 5 and 3 in one plane give 2; moved 1 apart along the normal they give sqrt(1 + 4),
    // about 2.24.
    if (!passes_check(reference) || !passes_check(partner)) return NULL_DOUBLE;
    const conic r = conic_of(reference);
    const conic p = conic_of(partner);
    const vector d = r.centre - p.centre;
    vector c = cross(r.normal, p.normal);
    for (double* x : {&c.x, &c.y, &c.z})
        if (std::fabs(*x) < RES_small) *x = 0.0;
    const double ang = RES_angular();
    const bool parallel = dot(c, c) <= ang * ang * dot(r.normal, r.normal) * dot(p.normal, p.normal);
    // `w` is the line in which the two planes meet, where tilting causes no gap. Parallel planes
    // have no such line, so R's x axis is used and the near-zero cross product is not normalised.
    const vector w = parallel ? r.x_axis : (1.0 / length_of(c)) * c;
    // The absolute value makes opposite normals count as equal, so `gamma` stays between 0 and 90
    // degrees; the clamp keeps rounding from pushing the cosine past 1, where `acos` has no value.
    const double cos_gamma = std::clamp(std::fabs(dot(r.normal, p.normal)), -1.0, 1.0);
    const double gamma = std::acos(cos_gamma);
    const vector u = cross(r.normal, w);
    const double rp_u = radius_in(p, u);
    // P's rim point along `u` is tilted out of R's plane by `gamma`, which gives one part in the
    // plane and one along the normal. Two unit circles with a common centre at 90 degrees have a
    // gap of sqrt(2) here and 0 along `w`, so the measure is about 0.71.
    const vector v_u = (radius_in(r, u) - std::cos(gamma) * rp_u) * u + (rp_u * std::sin(gamma)) * r.normal;
    const vector v_w = (radius_in(r, w) - radius_in(p, w)) * w;
    // Opposite ends of a diameter see the same rim difference with opposite sign, but the same
    // centre offset `d`, hence the plus and the minus.
    const double along_u = std::max(length_of(d + v_u), length_of(d - v_u));
    const double along_w = std::max(length_of(d + v_w), length_of(d - v_w));
    return 0.5 * (along_u + along_w);
}

// ---------------------------------------------------------------------------
// Sampling and scoring
// ---------------------------------------------------------------------------

// The points of a march along the piece, under its own error trap; empty
// when the march failed.
std::vector<vector> sample_bcurve(const cvec* start, const cvec* end)
{
    std::vector<vector> points;
    if (start == nullptr || end == nullptr || start->curve == nullptr) return points;
    ERR_protect(
        [&] {
            // The march is given copies, so the caller's ends keep their values.
            cvec s = *start, e = *end;
            MAR_controls controls{};
            MAR_controls* use = nullptr;
            const int t = type_of(s.curve);
            if (t == LINE_nt) {
                // A line gets a quarter of its own length as its step, and a conic a 60 degree
                // angle. Other curves march with null controls.
                controls = {0.0, 0.0, 0.25 * length_of(e.pvec - s.pvec), 0, 0};
                use = &controls;
            } else if (t == CIRCLE_nt || t == ELLIPSE_nt) {
                controls = {0.0, conic_march_angle, 0.0, 0, 0};
                use = &controls;
            }
            MAR_result result{};
            const MAR_buffer_request request{};
            vector* buffer = MAR_buffer_control(&result, &s, &e, use, &request, nullptr);
            if (buffer != nullptr) {
                // A march of n steps has n + 1 points, so the loop includes `n_steps`. The buffer
                // is released for a failed march as well.
                if (result.status != MAR_failure)
                    for (int i = 0; i <= result.n_steps; ++i) points.push_back(buffer[i]);
                DS_free(buffer);
            }
            return 0;
        },
        [&](const ERR_record&) {
            // Points gathered before an error are dropped, so that a partial march is not scored
            // as if it covered the whole piece.
            points.clear();
            return 0;
        });
    return points;
}

// The edge's bounded curve sampled when it passes the check of bounded
// curves.
std::vector<vector> march_curve_on_edge(EDGE_s* edge, node* old_curve, const box& mending_box)
{
    // `piece` points to these two locals or is null, so it must not outlive this function. An
    // empty result is not an error: `score_of` then relies on the candidate's own samples.
    cvec s{}, e{};
    const bounded_curve piece = edge_bcurve(&s, &e, old_curve, edge, mending_box);
    if (piece.start == nullptr) return {};
    bool passed = true;
    const int fault = GCH_check_handler(module_name, "march_curve_on_edge", [&] {
        passed = GCH_check_bounded_curve(*piece.start, *piece.end);
        return passed;
    });
    if (fault != 0 || !passed) return {};
    return sample_bcurve(piece.start, piece.end);
}

// The mean distance from the points to the curve, of those that relaxed.
double mean_distance(const std::vector<vector>& points, node* curve)
{
    // Points that do not relax are left out of both sum and count: distances 1 and 3 with one
    // failure give 2. When none relaxes the result is null, which must be tested for before it is
    // compared.
    double sum = 0.0;
    int n = 0;
    for (const vector& p : points) {
        cvec foot{};
        if (!MND__point_on_curve(&foot, p, curve)) continue;
        sum += length_of(foot.pvec - p);
        ++n;
    }
    return n == 0 ? NULL_DOUBLE : sum / n;
}

// A copy of the curve bounded between the edge's vertices.
bool bound_curve_with_edge(cvec* start, cvec* end, node* curve, EDGE_s* edge, node* old_curve)
{
    // Works only with two distinct vertices that have points, and alters `curve`, whose sense may
    // be flipped.
    VERTEX_s* v0 = start_vertex(edge);
    VERTEX_s* v1 = end_vertex(edge);
    if (v0 == nullptr || v1 == nullptr || v0 == v1 || v0->point == nullptr || v1->point == nullptr) return false;
    const int closure = QCU_classify_curve(curve);
    // On a closed curve two points leave open which of the two arcs is meant, so only open and
    // unbounded curves go on.
    if (closure != QCU_unbounded && closure != QCU_open) return false;
    // The direction is settled before the ends are taken, so that start to end runs along the
    // curve's sense when the bounded piece is checked.
    check_direction(curve, edge, old_curve);
    if (!MND__point_on_curve(start, v0->point->pvec, curve) || !MND__point_on_curve(end, v1->point->pvec, curve))
        return false;
    start->curve = curve;
    end->curve = curve;
    start->t = NULL_DOUBLE;
    end->t = NULL_DOUBLE;
    bool passed = true;
    const int fault = GCH_check_handler(module_name, "bound_curve_with_edge", [&] {
        passed = GCH_check_bounded_curve(*start, *end);
        return passed;
    });
    return fault == 0 && passed;
}

// `start` and `end` point into the intersection's segments and are valid only as long as those
// are. The score is null until `choose_branch` fills it; lower is better.
struct candidate {
    node* curve;
    cvec* start;
    cvec* end;
    double score;
};

// The score of a candidate against the old curve, or null.
double score_of(const candidate& c, node* old_curve, EDGE_s* edge, const std::vector<vector>& samples)
{
    if (old_curve == nullptr) return NULL_DOUBLE;
    // In a mixed pair the ellipse is the reference whichever curve is the old one; otherwise the
    // old curve is.
    if (is_conic(old_curve) && is_conic(c.curve)) {
        const bool old_circle = type_of(old_curve) == CIRCLE_nt;
        const bool new_circle = type_of(c.curve) == CIRCLE_nt;
        if (old_circle && new_circle) return conic_measure(old_curve, c.curve);
        if (old_circle) return conic_measure(c.curve, old_curve);
        if (new_circle) return conic_measure(old_curve, c.curve);
        return conic_measure(old_curve, c.curve);
    }
    // Distances are measured both ways, from the old curve's samples to the candidate and from the
    // candidate's to the old curve, so that a curve which only passes near part of the other
    // scores worse. Means of 0.2 and 0.4 give 0.3; if one is missing the other stands alone.
    const double e = samples.empty() ? NULL_DOUBLE : mean_distance(samples, c.curve);
    std::vector<vector> own;
    cvec s{}, t{};
    node* copy = nullptr;
    // A copy is bounded because `bound_curve_with_edge` may flip it, and the candidate must keep
    // its sense while it is only being scored. When bounding fails, the piece delivered by the
    // intersection is sampled instead.
    if (!is_conic(old_curve)) copy = GDS_plagiarize(c.curve, 3);
    if (copy != nullptr && bound_curve_with_edge(&s, &t, copy, edge, old_curve))
        own = sample_bcurve(&s, &t);
    else if (c.start != nullptr && c.end != nullptr)
        own = sample_bcurve(c.start, c.end);
    const double cm = own.empty() ? NULL_DOUBLE : mean_distance(own, old_curve);
    if (e != NULL_DOUBLE && cm != NULL_DOUBLE) return 0.5 * (cm + e);
    return e != NULL_DOUBLE ? e : cm;
}

// The best candidate and the runner-up (index, or -1).
void choose_branch(int* best, int* alternate, std::vector<candidate>& candidates, node* old_curve, EDGE_s* edge,
                   const box& mending_box)
{
    *best = -1;
    *alternate = -1;
    if (candidates.empty()) return;
    // A lone candidate wins without a score, so an edge with no old curve can still be mended.
    // With several candidates a missing old curve leaves every score null and `best` at -1.
    if (candidates.size() == 1) {
        *best = 0;
        return;
    }
    bool all_conics = is_conic(old_curve);
    for (const candidate& c : candidates) all_conics = all_conics && is_conic(c.curve);
    // The old curve's samples do not depend on the candidate, so they are taken once for all of
    // them, and not at all when every comparison is in closed form.
    const std::vector<vector> samples =
        all_conics || old_curve == nullptr ? std::vector<vector>{} : march_curve_on_edge(edge, old_curve, mending_box);
    for (candidate& c : candidates) c.score = score_of(c, old_curve, edge, samples);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const double s = candidates[i].score;
        if (s == NULL_DOUBLE) continue;
        // The strict comparison keeps the earlier candidate on a tie.
        if (*best < 0 || s < candidates[static_cast<std::size_t>(*best)].score) *best = static_cast<int>(i);
    }
    if (*best < 0) return;
    const double b = candidates[static_cast<std::size_t>(*best)].score;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const double s = candidates[i].score;
        // A candidate that ties with the best is no runner-up: scores 0.1, 0.1 and 0.5 give best 0
        // and alternate 2.
        if (s == NULL_DOUBLE || static_cast<int>(i) == *best || s <= b) continue;
        if (*alternate < 0 || s < candidates[static_cast<std::size_t>(*alternate)].score)
            *alternate = static_cast<int>(i);
    }
}

// ---------------------------------------------------------------------------
// Projection and the crossing of two surfaces
// ---------------------------------------------------------------------------

bool projected_curve(node** out, node* curve, node* surface)
{
    *out = nullptr;
    // Only these four curve types on a plane are projected, along the plane's normal. `*out` stays
    // null unless the projection also passes its geometry check.
    const int t = type_of(curve);
    if ((t != LINE_nt && t != CIRCLE_nt && t != ELLIPSE_nt && t != B_CURVE_nt) || type_of(surface) != PLANE_nt)
        return false;
    const auto* plane = reinterpret_cast<const PLANE_s*>(surface);
    node* projection = CNS_projected_curve(curve, plane->pvec, plane->normal, 3);
    if (projection == nullptr) return false;
    vector where{};
    if (!GCH_assert_handler(module_name, "projected_curve", [&] { return GCH_check_curve(&where, projection, 0); }))
        return false;
    *out = projection;
    return true;
}

// Whether the surfaces cross at the points (`*cross_found`), and whether
// the crossing runs against the edge.
bool compare_directions(EDGE_s* edge, svec* on_1, svec* on_2, bool* cross_found)
{
    *cross_found = false;
    vector n1{}, n2{};
    if (QSU_normal(&n1, on_1, true) != 0 || QSU_normal(&n2, on_2, true) != 0) return false;
    bool sense = true;
    cvec s{}, e{};
    const bounded_curve piece = QTP_bcurve_of_edge(&sense, &s, &e, edge, true);
    if (!sense)
        ERR_report(module_name, file_label, "compare_directions", ERR_mild_internal, 0,
                   "Sense false when bcurve of edge called for $=node!", as_node(edge));
    // The cross product of the normals is the direction in which the surfaces cross. With normals
    // (0, 0, 1) and (1, 0, 0) it is (0, 1, 0); an edge tangent of (0, -1, 0) gives -1, so the
    // crossing runs against the edge.
    vector c = cross(n1, n2);
    for (double* x : {&c.x, &c.y, &c.z})
        if (std::fabs(*x) < RES_small) *x = 0.0;
    const double p = RES_angular();
    *cross_found = dot(c, c) > p * p * dot(n1, n1) * dot(n2, n2);
    if (piece.start == nullptr) return false;
    cvec at = *piece.start;
    vector tangent{};
    if (QCU_tangent(&tangent, &at) != 0) return false;
    return dot(c, tangent) < 0.0;
}

// The distinct result curves of an intersection, each with its piece.
std::vector<candidate> result_curves(ISS_segment* pieces)
{
    std::vector<candidate> out;
    // The first segment belongs to the caller and may be empty, which its null `start` shows. A
    // curve met in several pieces is listed once, with the ends of its first piece.
    for (ISS_segment* s = pieces; s != nullptr && s->start != nullptr; s = s->next) {
        node* c = s->start->curve;
        if (c == nullptr) continue;
        const bool seen = std::any_of(out.begin(), out.end(), [&](const candidate& k) { return k.curve == c; });
        if (!seen) out.push_back({c, s->start, s->end, NULL_DOUBLE});
    }
    return out;
}

int one_surface(LIST_s* detached, EDGE_s* edge, node* surface, const MND_options& options)
{
    // Tolerant edges are refused before anything is touched.
    if (edge->tolerance != NULL_DOUBLE) return MND_edge_cannot_mend;
    node* old = edge->curve;
    if (old != nullptr) {
        cvec s{}, e{};
        const bounded_curve piece = edge_bcurve(&s, &e, old, edge, options.mending_box);
        if (piece.start != nullptr) {
            const DS_temp_scope frame;
            ICS_results hits{};
            cvec a = s, b = e;
            // A curve that already lies in the surface is kept. `options.force` is not consulted
            // here, so this holds under force as well.
            if (ICS_intersect(&hits, &a, &b, surface, options.mending_box, 0, 0, nullptr, nullptr, 0, nullptr) ==
                ICS_coincidence) {
                MND__set_accuracy(edge, 1, nullptr);
                return MND_edge_fits;
            }
        }
    }
    node* projection = nullptr;
    // The edge's geometry changes only when both the projection and its attaching succeed. On
    // failure the mark is left for the caller to set.
    if (projected_curve(&projection, old, surface) && MND__replace_geometry(detached, as_node(edge), projection)) {
        MND__set_accuracy(edge, 1, nullptr);
        return MND_edge_rebuilt;
    }
    return MND_edge_projection_failed;
}

// Relaxes the point onto the intersection of the two surfaces.
bool onto_both(svec* on_1, svec* on_2, vector point, node* s1, node* s2)
{
    // The parameters on each surface are estimated separately from the same point, which need not
    // lie on either, and serve as the starting values of the joint relaxation.
    REL_two_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate.first, s1, point, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimate.second, s2, point, 0, NULL_DOUBLE);
    int status = 0;
    return REL_to_two_surfaces(on_1, on_2, &status, 0, &estimate);
}

int two_surfaces(LIST_s* detached, EDGE_s* edge, HALFEDGE_s* h1, HALFEDGE_s* h2, const MND_options& options)
{
    node* s1 = surface_of(h1);
    node* s2 = surface_of(h2);
    // Both sides must fit for the edge to be left alone; force skips the test.
    if (!options.force && fin_fits_face(h1, edge) && fin_fits_face(h2, edge)) {
        MND__set_accuracy(edge, 1, nullptr);
        return MND_edge_fits;
    }
    // Temporary nodes made from here on, the candidate curves among them, last only as long as
    // this scope, which is why `settle` makes permanent whatever is kept.
    const DS_temp_scope frame;
    node* old = edge_curve(edge);
    ISS_segment pieces{};
    int found = -1;
    // A tolerant edge first tries the crossing between its own vertices, which singles out its
    // branch. An edge without usable vertices starts and ends at one point of its old curve.
    if (edge->tolerance != NULL_DOUBLE) {
        VERTEX_s* v0 = start_vertex(edge);
        VERTEX_s* v1 = end_vertex(edge);
        vector a{}, b{};
        bool have = false;
        if (v0 != nullptr && v1 != nullptr && v0->point != nullptr && v1->point != nullptr) {
            a = v0->point->pvec;
            b = v1->point->pvec;
            have = true;
        } else if (old != nullptr) {
            cvec any{};
            QCU_any_cvec(&any, old);
            a = b = any.pvec;
            have = true;
        }
        svec a1{}, a2{}, b1{}, b2{};
        if (have && onto_both(&a1, &a2, a, s1, s2) && onto_both(&b1, &b2, b, s1, s2)) {
            bool crossing = false;
            const bool against = compare_directions(edge, &a1, &a2, &crossing);
            if (crossing) {
                // Exchanging the surfaces reverses the cross product of their normals, so the
                // crossing is made to run with the edge while still going from `a` to `b`.
                const int between = against ? ISS_intersect_between_pvecs(&pieces, &a2, &a1, &b2, &b1, nullptr,
                                                                           nullptr, 0, 3)
                                            : ISS_intersect_between_pvecs(&pieces, &a1, &a2, &b1, &b2, nullptr,
                                                                           nullptr, 0, 3);
                if (between == 0) {
                    ERR_report(module_name, file_label, "MND__edge", ERR_warning, between,
                               "ISS_between apparently successful!");
                    // Any value from 0 up makes the general intersection below be skipped.
                    found = 0;
                } else {
                    // Whatever the failed attempt left is cleared, because the general
                    // intersection fills the same segment.
                    pieces = ISS_segment{};
                }
            }
        }
    }
    if (found < 0) {
        ISS_svec_pair* isolated = nullptr;
        ISS_svec_pair* terminators = nullptr;
        found = ISS_intersect(&pieces, &isolated, &terminators, s1, s2, options.mending_box, 3, nullptr, nullptr);
    }
    switch (found) {
    case ISS_code_curves:
    case ISS_code_curves_points: {
        std::vector<candidate> candidates = result_curves(&pieces);
        // An exact edge whose curve coincides with a result curve, codes 0 and 1, needs no new
        // one. The edge's own curve is compared here, not `old`, which can be a reversed copy.
        if (!options.force && edge->tolerance == NULL_DOUBLE && edge->curve != nullptr) {
            for (const candidate& c : candidates) {
                const int coincidence = COI_curve_curve(edge->curve, c.curve, NULL_DOUBLE);
                if (coincidence == 0 || coincidence == 1) {
                    MND__set_accuracy(edge, 1, nullptr);
                    return MND_edge_fits;
                }
            }
        }
        int best = -1, alternate = -1;
        choose_branch(&best, &alternate, candidates, old, edge, options.mending_box);
        if (best < 0) {
            MND__set_accuracy(edge, 0, nullptr);
            return MND_edge_cannot_mend;
        }
        // The order matters: simplifying can yield another node, so the direction is set on the
        // node finally kept, and that node is made permanent last so that it outlives the scope.
        const auto settle = [&](int i) -> node* {
            if (i < 0) return nullptr;
            node* c = candidates[static_cast<std::size_t>(i)].curve;
            if (node* simpler = CNS_simplified_curve(c, 3)) c = simpler;
            check_direction(c, edge, old);
            if (DS_node_permanence(c) != DS_permanent) GDS_make_permanent(c);
            return c;
        };
        // Both curves are settled while the old geometry is still on the edge, as
        // `check_direction` compares them with it.
        node* chosen = settle(best);
        node* runner_up = settle(alternate);
        if (!MND__replace_geometry(detached, as_node(edge), chosen)) {
            MND__set_accuracy(edge, 0, nullptr);
            return MND_edge_intersection_failed;
        }
        // Status 1 is given even when a runner-up exists; it is the non-null alternate that leaves
        // the edge open to `MND__resolve_alternates`.
        MND__set_accuracy(edge, 1, runner_up);
        return MND_edge_rebuilt;
    }
    // Coincident surfaces have no crossing curve, but a curve lying on one lies on the other too,
    // so the edge is mended against `s1` alone. A failure there is reported under this case's own
    // code.
    case ISS_code_coincident: {
        if (edge->tolerance == NULL_DOUBLE && edge->curve != nullptr) {
            const int code = one_surface(detached, edge, s1, options);
            if (code == MND_edge_fits || code == MND_edge_rebuilt) return code;
        }
        MND__set_accuracy(edge, 0, nullptr);
        return MND_edge_coincident_projection_failed;
    }
    // Isolated points or no result give no curve to attach, so these cases end in the failure
    // below the switch.
    case ISS_code_points:
    case ISS_code_not_found:
    case ISS_code_none: break;
    default: MND__set_accuracy(edge, 0, nullptr); return MND_edge_cannot_mend;
    }
    MND__set_accuracy(edge, 0, nullptr);
    return MND_edge_intersection_failed;
}

}  // namespace

int MND__edge(LIST_s* detached, EDGE_s* edge, const MND_options& options)
{
    // The mark is set to "not mended" first, so the returns below that do not touch it still leave
    // the edge marked.
    MND__set_accuracy(edge, 0, nullptr);
    const std::vector<HALFEDGE_s*> halfedges = surfaced_halfedges(edge);
    switch (halfedges.size()) {
    case 0:
        // With no surface to fit, an exact edge that has a curve counts as fitting; a tolerant
        // edge or one without a curve has nothing to be rebuilt from.
        if (edge->tolerance == NULL_DOUBLE && edge->curve != nullptr) {
            MND__set_accuracy(edge, 1, nullptr);
            return MND_edge_fits;
        }
        return MND_edge_cannot_mend;
    case 1: {
        const int code = one_surface(detached, edge, surface_of(halfedges[0]), options);
        if (code != MND_edge_fits && code != MND_edge_rebuilt) MND__set_accuracy(edge, 0, nullptr);
        return code;
    }
    case 2: return two_surfaces(detached, edge, halfedges[0], halfedges[1], options);
    // More than two surfaced halfedges give no single pair to intersect, so the edge is reported
    // and left as it was.
    default:
        ERR_report(module_name, file_label, "MND__edge", ERR_mild_internal, 0,
                   "Invalid non-rubber face count in MND_edge");
        return MND_edge_cannot_mend;
    }
}

double MND__circle_to_circle(const CIRCLE_s* reference, const CIRCLE_s* partner)
{
    return conic_measure(reinterpret_cast<const node*>(reference), reinterpret_cast<const node*>(partner));
}

double MND__circle_to_ellipse(const CIRCLE_s* circle, const ELLIPSE_s* ellipse)
{
    // The arguments change places because `conic_measure` takes its reference first, and here that
    // is the ellipse.
    return conic_measure(reinterpret_cast<const node*>(ellipse), reinterpret_cast<const node*>(circle));
}

double MND__ellipse_to_ellipse(const ELLIPSE_s* reference, const ELLIPSE_s* partner)
{
    // Swapping the arguments can change the result, as the directions compared come from the
    // reference. Radii 4 and 3 against 2 and 1, with the same centre and plane but turned by 45
    // degrees, give about 1.92 one way and 2.04 the other.
    return conic_measure(reinterpret_cast<const node*>(reference), reinterpret_cast<const node*>(partner));
}
