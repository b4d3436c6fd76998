// BLE_BLENDED_VERTEX: the surface of the vertex face where blends meet at a
// vertex. Three blended edges get a "BLENDED_VERTEX" surface from the
// construction module (a plane through the three blend end points for
// chamfers); the five fixed configurations where one blend runs on past the
// vertex get a rolling-ball "BLENDED_EDGE" between two surfaces, a
// variable-radius surface when the two meeting blends differ in range, or a
// plane or bilinear patch for chamfers.
//
// Kept true:
// - a vertex carries at most one vertex blend record (ephemeral class 33);
//   once it has one, every request from any halfedge at the vertex answers
//   its surface and reversed flag and nothing is built;
// - surfaces and curves made here are temporary; only the records change;
// - every failure answers false with a null surface and reports class 2.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_BLENDED_VERTEX";

node* as_node(void* p) { return static_cast<node*>(p); }

BLE_vertex_blend* vertex_record(const VERTEX_s* v)
{
    // A null vertex answers null, so callers can pass h->vertex without testing it first.
    if (v == nullptr) return nullptr;
    return static_cast<BLE_vertex_blend*>(DS_find_ephemeral(v, BLE_vertex_blend_ephemeral));
}

// The blend record that follows rec about its end vertex: the partner of
// its forward record; null when either is missing.
BLE_he_data* next_round(BLE_he_data* rec)
{
    // Null in gives null out, so callers can chain several steps round the vertex and test only
    // the halfedges they end up with.
    if (rec == nullptr) return nullptr;
    BLE_he_data* f = BLE_he_data_forward(rec);
    return f != nullptr ? f->other : nullptr;
}

HALFEDGE_s* he_of(const BLE_he_data* rec) { return rec != nullptr ? rec->he : nullptr; }

BLE_segment* last_of(const BLE_he_data* rec) { return rec != nullptr ? rec->last : nullptr; }

node* face_surface(const FACE_s* f) { return f != nullptr ? f->surface : nullptr; }

// Answers a recorded surface at the first of the vertices that has one.
bool recorded_surface(node** surface, bool* reversed, std::initializer_list<const HALFEDGE_s*> hes)
{
    // The halfedges are tried in list order and the first recorded vertex wins. When none has a
    // record, neither output is written, so the caller's defaults stand.
    for (const HALFEDGE_s* h : hes) {
        if (h == nullptr) continue;
        if (const BLE_vertex_blend* vb = vertex_record(h->vertex); vb != nullptr) {
            *surface = vb->surface;
            *reversed = vb->reversed;
            return true;
        }
    }
    return false;
}

// The fbb at the start or end of h's blend; null unless found.
BLE_boundary* he_fbb(int* status, HALFEDGE_s* h, bool at_start)
{
    // status is written on each path: a missing halfedge counts as BLE_fbb_failure, and a found
    // fbb without a first or last entry is turned into that failure too. A non-null answer can
    // therefore be read through first->start and last->end with no further test.
    BLE_boundary* fbb = nullptr;
    node* failure = nullptr;
    *status = h != nullptr ? BLE_get_he_fbb(&fbb, &failure, h, at_start) : BLE_fbb_failure;
    if (*status == BLE_fbb_ok && (fbb == nullptr || fbb->first == nullptr || fbb->last == nullptr))
        *status = BLE_fbb_failure;
    return *status == BLE_fbb_ok ? fbb : nullptr;
}

// A magnitude of the request's side range (not one a segment stored), 0
// when the halfedge is missing.
double side_size(const BLE_parameters* p, HALFEDGE_s* h, bool second)
{
    if (p == nullptr || h == nullptr) return 0.0;
    const double r = BLE_he_side_range(p, h, second, nullptr);
    // An unset range counts as 0 so that the sums built from these sizes stay ordinary lengths.
    return r == NULL_DOUBLE ? 0.0 : std::fabs(r);
}

}  // namespace

// The vertex is not tested for an existing record here. Callers look first, through
// recorded_surface or vertex_record, and that keeps a vertex to one record. The centre and normal
// start out null.
BLE_vertex_blend* BLE__attach_vertex_blend(VERTEX_s* vertex, bool reversed, node* surface, double tolerance)
{
    auto* vb = static_cast<BLE_vertex_blend*>(DS_alloc(sizeof(BLE_vertex_blend), 2, nullptr));
    vb->reversed = reversed;
    vb->surface = surface;
    vb->tolerance = tolerance;
    vb->centre = null_vector;
    vb->normal = null_vector;
    DS_attach_ephemeral(vertex, vb, BLE_vertex_blend_ephemeral);
    return vb;
}

bool BLE__get_blended_vertex(node** surface, bool* reversed, HALFEDGE_s* H)
{
    constexpr const char* routine = "BLE__get_blended_vertex";
    *surface = nullptr;
    *reversed = false;
    // R1 and R2 are the next two records round the end vertex of H. A gap at any step makes the
    // later ones null, so the test of H1 and H2 below covers the whole chain.
    BLE_he_data* R0 = BLE_get_he_data(H);
    BLE_he_data* R1 = next_round(R0);
    BLE_he_data* R2 = next_round(R1);
    HALFEDGE_s* H1 = he_of(R1);
    HALFEDGE_s* H2 = he_of(R2);
    if (H1 == nullptr || H2 == nullptr) return false;
    // The returned convexity is dropped here; the chamfer branch reads it from the last segment of
    // R0 instead.
    for (HALFEDGE_s* h : {H, H1, H2}) BLE_get_he_convexity(h, false);

    // The lookup has to come before any building: a vertex that already has its record must keep
    // answering the same surface, and a second record must not be attached.
    if (recorded_surface(surface, reversed, {H, H1, H2})) return true;

    node* blends[3] = {nullptr, nullptr, nullptr};
    bool flag = false;
    BLE_he_data* records[3] = {R0, R1, R2};
    // All three blends must exist before anything is made. The three calls share one flag, so the
    // value recorded at the end is the one left by the last call that wrote it, not a combination
    // of the three.
    for (int i = 0; i < 3; ++i) {
        if (records[i]->last == nullptr ||
            BLE__get_blended_edge(&blends[i], &flag, records[i]->he, records[i]->last) != 1 || blends[i] == nullptr)
            return false;
    }

    BLE_parameters pH{};
    BLE_he_blend_parameters(&pH, H);
    // The type requested on H alone chooses between the plane and the rolling-ball corner.
    if (pH.type == BLE_chamfer) {
        static constexpr const char* messages[3] = {"failed to find fbb of given halfedge $d",
                                                    "failed to find fbb of adj.->other halfedge $d",
                                                    "failed to find fbb of third halfedge $d"};
        vector ends[3];
        HALFEDGE_s* hes[3] = {H, H1, H2};
        for (int i = 0; i < 3; ++i) {
            int status = 0;
            const BLE_boundary* fbb = he_fbb(&status, hes[i], false);
            if (fbb == nullptr) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, messages[i], status);
                return false;
            }
            // he_fbb has already made sure that last is there, so the end point can be read
            // directly.
            ends[i] = fbb->last->end.pvec;
        }
        // The plane goes through the three end points, and its normal is the cross product of two
        // sides of their triangle. Its sign depends on the order of the points and is settled
        // below.
        vector normal = MAT_normalise(cross(ends[1] - ends[0], ends[2] - ends[0]));
        // The order of the three ends round the vertex does not say which
        // way the corner faces: the plane faces out of the body, towards
        // the corner it cuts off where the chamfers are convex and away
        // from the corner they fill where they are concave.
        const VERTEX_s* corner = H->vertex;
        const int convexity = R0->last != nullptr ? R0->last->convexity : 0;
        if (corner != nullptr && corner->point != nullptr && (convexity == BLE_convex || convexity == BLE_concave)) {
            const double towards = dot(corner->point->pvec - ends[0], normal);
            // Take ends (1,0,0), (0,1,0), (0,0,1) and the corner at the origin: the normal is
            // (1,1,1)/sqrt(3) and towards is -0.577. For convex chamfers both sides of the test
            // are true, so the normal turns to point at the corner; for concave ones it stays,
            // pointing away from it.
            if ((convexity == BLE_convex) == (towards < 0.0)) normal = -1.0 * normal;
        }
        node* plane = as_node(GDS_create_plane(ends[0], normal, DS_temporary, null_vector));
        // The recorded flag is false, matching the *reversed set on entry, so a later lookup gives
        // the same answer as this first call.
        BLE__attach_vertex_blend(H->vertex, false, plane, NULL_DOUBLE);
        *surface = plane;
        return true;
    }

    BLE_parameters pH2{};
    BLE_he_blend_parameters(&pH2, H2);
    BLE_segment* s0 = R0->last;
    BLE_segment* s2 = R2->last;
    // The partners are needed because two of the three sides below take their face from them.
    if (s0->other == nullptr || s2->other == nullptr) return false;
    // The sides are the faces of the last segment of H, of its partner, and of the partner of the
    // last segment of H2. The first two ranges come from the request on H and the third from the
    // request on H2. Passing the segment lets a side range stored there be used, unlike the calls
    // that pass null.
    GDS_blend_side sides[3] = {
        {face_surface(BLE_seg_face(s0)), BLE_he_side_range(&pH, H, false, s0), 1.0, 'R'},
        {face_surface(BLE_seg_face(s0->other)), BLE_he_side_range(&pH, H->other, true, s0->other), 1.0, 'R'},
        {face_surface(BLE_seg_face(s2->other)), BLE_he_side_range(&pH2, H2->other, true, s2->other), 1.0, 'R'},
    };
    vector centre{0, 0, 0};
    // The centre is the mean of the three blend end points: (3,0,0), (0,3,0) and (0,0,3) give
    // (1,1,1). The last segments were tested in the loop that fetched the blends, so only the fbb
    // needs a test here.
    for (BLE_he_data* r : records) {
        const BLE_boundary* fbb = r->last->fbb;
        if (fbb == nullptr || fbb->last == nullptr) return false;
        centre = centre + (1.0 / 3.0) * fbb->last->end.pvec;
    }
    // Starting from 1 means that a status left unwritten reads as failure.
    int status = 1;
    // The blends go in as 0, 2, 1 to match the sides. With three edges at the vertex, blend 0 lies
    // between sides 0 and 1, blend 2 between sides 1 and 2, and blend 1 between sides 2 and 0.
    // Reordering one list means reordering the other.
    node* made = CNS_blended_vertex(&status, blends[0], blends[2], blends[1], &sides[0], &sides[1], &sides[2], centre,
                                    DS_temporary);
    if (status != 0 || made == nullptr) return false;
    BLE__attach_vertex_blend(H->vertex, flag, made, NULL_DOUBLE);
    *surface = made;
    *reversed = flag;
    return true;
}

// Decides in BLE__get_3d_blend between a variable-radius surface and one of constant range. Other
// types than the two rolling-ball ones answer false and so take the constant route.
bool ranges_differ(const BLE_parameters* A, HALFEDGE_s* HA, const BLE_parameters* B, HALFEDGE_s* HB)
{
    const auto rolling_ball = [](int type) { return type == BLE_exact_rb || type == BLE_var_rad; };
    if (!rolling_ball(A->type) || !rolling_ball(B->type)) return false;
    // The two requests are compared as asked for, not any side range a
    // segment has stored since.
    const double eps = RES_linear();
    const auto size = [](const BLE_parameters* p, HALFEDGE_s* h, bool second) {
        return std::fabs(BLE_he_side_range(p, h, second, nullptr));
    };
    // The comparison is crosswise: the own side of HA against the partner side of HB, then the
    // reverse. Own 2 and partner 3 on A match own 3 and partner 2 on B, while 2 and 3 on both
    // count as different.
    if (std::fabs(size(A, HA, false) - size(B, HB->other, true)) > eps) return true;
    return std::fabs(size(A, HA->other, true) - size(B, HB, false)) > eps;
}

// Picks the smallest requested tolerance above the linear resolution. Without one, it takes the
// smallest tenth of a range that is still above the resolution, capped at 1000 resolutions. Unset
// entries are skipped in both loops.
double BLE__vrb_tolerance(const double blend_tolerances[3], const double ranges[6])
{
    const double eps = RES_linear();
    double best = NULL_DOUBLE;
    for (int i = 0; i < 3; ++i) {
        const double t = blend_tolerances[i];
        if (t != NULL_DOUBLE && t > eps && (best == NULL_DOUBLE || t < best)) best = t;
    }
    if (best != NULL_DOUBLE) return best;
    best = 1000.0 * eps;
    for (int i = 0; i < 6; ++i) {
        if (ranges[i] == NULL_DOUBLE) continue;
        // If the resolution were 1e-8, the cap would be 1e-5: a range of 2 gives 0.2 and changes
        // nothing, while a range of 5e-5 gives 5e-6 and is taken.
        const double t = 0.1 * std::fabs(ranges[i]);
        if (t > eps && t < best) best = t;
    }
    return best;
}

// Joins the centres of two blend cross-sections by a straight line, lets a law curve carry the two
// pairs of radii along it, and has the construction module sweep a surface between S and the
// surface of L. The circles, line and law are only helpers and are deleted again; the made surface
// is all that is handed back.
bool make_3d_vrb(node** surface, double* tolerance, HALFEDGE_s* V, HALFEDGE_s* P3, HALFEDGE_s* P4, bool reversal,
                 int convexity, FACE_s* L, const BLE_parameters* C, const BLE_parameters* A, const BLE_parameters* B,
                 node* S)
{
    constexpr const char* routine = "make_3d_vrb";
    *surface = nullptr;
    int status = 0;
    const BLE_boundary* fbb4 = he_fbb(&status, P4, false);
    if (fbb4 == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to find fbb ($BLE_fbb_enum) $node",
                   status, as_node(P4));
        return false;
    }
    // P3->other runs against P3, so its start lies at the vertex where P3 ends. Both fbbs are thus
    // taken at the vertex being filled.
    const BLE_boundary* fbb3 = he_fbb(&status, P3 != nullptr ? P3->other : nullptr, true);
    if (fbb3 == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to find fbb ($BLE_fbb_enum) $node",
                   status, as_node(P3 != nullptr ? P3->other : nullptr));
        return false;
    }

    // f1 goes with the surface of L and f2 with S. Both start true unless V is convex; reversal
    // flips f2 alone, and a reversed L flips f1 alone. For a concave V with reversal and an
    // unreversed L, f1 is true and f2 false. The call below takes f2 first because S is its first
    // surface.
    bool f1 = convexity != BLE_convex;
    bool f2 = f1;
    if (reversal) f2 = convexity == BLE_convex;
    if (BLE_face_reversed(L)) f1 = !f1;

    BLE_segment* r3 = last_of(BLE__he_record(P3));
    BLE_segment* r4 = last_of(BLE__he_record(P4));
    if (r3 == nullptr || r4 == nullptr || r3->other == nullptr || r4->other == nullptr) return false;
    const double a_partner = BLE_he_side_range(A, P3->other, true, r3->other);
    const double a_own = BLE_he_side_range(A, P3, false, r3);
    const double b_own = BLE_he_side_range(B, P4, false, r4);
    const double b_partner = BLE_he_side_range(B, P4->other, true, r4->other);

    node* circle = nullptr;
    vector found = null_vector;
    // The section at P3 names the partner's face first, and the one at P4 its own face first. The
    // ranges follow the same order, so the first radius belongs to the same side of the corner at
    // both ends, as in the crosswise test of ranges_differ.
    if (!BLE_make_cross_curve(&circle, &found, BLE_seg_face(r3->other), BLE_seg_face(r3), fbb3->first->start.pvec,
                              true, true, a_partner, a_own, false, true, nullptr, nullptr) ||
        circle == nullptr || DS_node_type(circle) != CIRCLE_nt)
        return false;
    const vector E1 = reinterpret_cast<CIRCLE_s*>(circle)->centre;
    GDS_delete_node(circle);
    // Cleared so that the null test after the next call judges that call and not the deleted
    // circle.
    circle = nullptr;
    if (!BLE_make_cross_curve(&circle, &found, BLE_seg_face(r4), BLE_seg_face(r4->other), fbb4->last->end.pvec, true,
                              true, b_own, b_partner, false, true, nullptr, nullptr) ||
        circle == nullptr || DS_node_type(circle) != CIRCLE_nt)
        return false;
    const vector E2 = reinterpret_cast<CIRCLE_s*>(circle)->centre;
    GDS_delete_node(circle);

    node* line = as_node(GDS_create_line(E1, MAT_normalise(E2 - E1), DS_temporary));
    cvec c1{}, c2{};
    // The parameters found for E1 and E2 serve twice: as the parameters of the law and as the
    // limits of the surface. That keeps each pair of radii at its own centre.
    QCU_set_cvec(&c1, line, E1, NULL_DOUBLE);
    QCU_set_cvec(&c2, line, E2, NULL_DOUBLE);
    QCU_parameterise_cvec(&c1, 1);
    QCU_parameterise_cvec(&c2, 1);

    // w is about 0.4142 and is the same at both points, so only the two radii vary along the law.
    // Radii 2 and 3 at P3 with 4 and 5 at P4 give the points (2, 3, w) and (4, 5, w).
    const double w = 1.0 / (1.0 + std::sqrt(2.0));
    const vector law_points[2] = {{std::fabs(a_partner), std::fabs(a_own), w}, {std::fabs(b_own), std::fabs(b_partner), w}};
    const double parms[2] = {c1.t, c2.t};
    node* law = BLE_curve_through_points(2, law_points, parms, false, false, false);
    if (law == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to create law curve");
        GDS_delete_node(line);
        return false;
    }

    const double blend_tolerances[3] = {A->tolerance, B->tolerance, C != nullptr ? C->tolerance : NULL_DOUBLE};
    // The fallback tolerance reads the requests' ranges, not side ranges
    // stored in the segments.
    const auto request_range = [](const BLE_parameters* p, HALFEDGE_s* h, bool second) {
        // A missing request or halfedge gives NULL_DOUBLE, which BLE__vrb_tolerance skips.
        return p != nullptr && h != nullptr ? BLE_he_side_range(p, h, second, nullptr) : NULL_DOUBLE;
    };
    const double ranges[6] = {request_range(A, P3, false),
                              request_range(B, P4, false),
                              request_range(C, V, false),
                              request_range(A, P3->other, true),
                              request_range(B, P4->other, true),
                              request_range(C, V != nullptr ? V->other : nullptr, true)};
    const double tol = BLE__vrb_tolerance(blend_tolerances, ranges);

    node* const curves[2] = {line, law};
    const double tolerances[2] = {tol, tol};
    CNS_vrb_data* data = CNS_init_vrb_data(1, S, face_surface(L), f2, f1, false, curves, 1, 0, tolerances, nullptr,
                                           nullptr, 0, true, -32764);
    node* made = nullptr;
    const int result = CNS_vrb_create(&made, nullptr, nullptr, nullptr, data, c1.t, c2.t, null_vector, null_vector, 0,
                                      0, DS_temporary, false);
    // The data block and both curves are released before the result is looked at, so success and
    // failure free them alike.
    CNS_free_vrb_data(data);
    GDS_delete_node(law);
    GDS_delete_node(line);
    *tolerance = tol;
    // Only the result 2 together with a surface is accepted. A surface that comes with any other
    // result is deleted here, since the caller is given null.
    if (result != 2 || made == nullptr) {
        if (made != nullptr) GDS_delete_node(made);
        return false;
    }
    if (convexity == BLE_concave) GTR_flip_sense(made);
    *surface = made;
    return true;
}

// Closes the corner between the two chamfers that follow V, using the two ends of each. Four
// points in one plane give a plane, and otherwise a bilinear patch is laid through them. F chooses
// which way either surface faces.
bool chamfer_vertex_surface(node** surface, double* tolerance, HALFEDGE_s* V, bool F)
{
    *surface = nullptr;
    *tolerance = 0.0;
    BLE_he_data* R1 = next_round(BLE__he_record(V));
    BLE_he_data* R2 = next_round(R1);
    HALFEDGE_s* V1 = he_of(R1);
    HALFEDGE_s* V2 = he_of(R2);
    if (V1 == nullptr || V2 == nullptr) return false;
    int status = 0;
    // Each fbb is asked for only when the one before it was found, so the single test of f3
    // vouches for all four.
    const BLE_boundary* f0 = he_fbb(&status, V1, false);
    const BLE_boundary* f1 = f0 != nullptr ? he_fbb(&status, V1->other, true) : nullptr;
    const BLE_boundary* f2 = f1 != nullptr ? he_fbb(&status, V2, false) : nullptr;
    const BLE_boundary* f3 = f2 != nullptr ? he_fbb(&status, V2->other, true) : nullptr;
    if (f3 == nullptr) return false;
    const vector P0 = f0->last->end.pvec, P1 = f1->first->start.pvec;
    const vector P2 = f2->last->end.pvec, P3 = f3->first->start.pvec;

    const double eps = RES_linear();
    // Three points fix a plane only if both legs are longer than the resolution and not parallel.
    // As the legs are made unit vectors, the length of n is the sine of the angle between them.
    if (BLE__snapped_length(P1 - P0) > eps && BLE__snapped_length(P2 - P1) > eps) {
        const vector n = cross(MAT_normalise(P1 - P0), MAT_normalise(P2 - P1));
        if (std::sqrt(dot(n, n)) > eps) {
            const vector u = MAT_normalise(n);
            // This is the distance of the fourth point from the plane of the other three. With
            // (0,0,0), (1,0,0), (1,1,0) the normal is +z: a P3 of (0,1,0) is at distance 0 and
            // gives a plane, while (0,1,0.5) is at 0.5 and gives the patch.
            if (std::fabs(dot(P3 - P1, u)) <= eps) {
                *surface = as_node(GDS_create_plane(P1, F ? u : -1.0 * u, DS_temporary, null_vector));
                return true;
            }
        }
    }

    // Exchanging P1 with P2 and P0 with P3 reverses one parameter direction of the patch and so
    // turns its normal round, as the sign of u does for the plane.
    const vector corners[4] = {F ? P2 : P1, F ? P1 : P2, F ? P3 : P0, F ? P0 : P3};
    double vertices[12];
    for (int i = 0; i < 4; ++i) {
        vertices[3 * i] = corners[i].x;
        vertices[3 * i + 1] = corners[i].y;
        vertices[3 * i + 2] = corners[i].z;
    }
    const double knots[2] = {0.0, 1.0};
    // Degree 1 with two points each way needs four knots, here 0, 0, 1, 1, so the patch passes
    // through all four corners.
    const int mults[2] = {2, 2};
    B_SURFACE_s* made = nullptr;
    const CNS_b_surface_result_t result =
        CNS_b_surface(&made, 1, 1, 2, 2, vertices, 2, 2, knots, knots, mults, mults, true, 0, 0, false, false, false,
                      false, false, false, false, false, 3, false, 0, false, 0, '+', DS_temporary);
    if (result != CNS_b_surface_made || made == nullptr) {
        if (made != nullptr) GDS_delete_node(as_node(made));
        return false;
    }
    *surface = as_node(made);
    return true;
}

// Works out which halfedges play which part from the vertex type, takes the two supporting
// surfaces and their signed ranges, and then builds a variable-radius surface, a chamfer surface
// or a rolling-ball blend. The record is attached only after a surface exists, so a failed call
// leaves the vertex free for another try.
bool BLE__get_3d_blend(node** surface, bool* reversed, HALFEDGE_s* H)
{
    constexpr const char* routine = "BLE__get_3d_blend";
    *surface = nullptr;
    *reversed = false;
    BLE_he_data* R0 = BLE_get_he_data(H);
    BLE_he_data* F0 = R0 != nullptr ? BLE_he_data_forward(R0) : nullptr;
    BLE_he_data* R1 = F0 != nullptr ? F0->other : nullptr;
    BLE_he_data* R2 = next_round(R1);
    BLE_he_data* R3 = next_round(R2);
    HALFEDGE_s* H1 = he_of(R1);
    HALFEDGE_s* H2 = he_of(R2);
    if (H1 == nullptr || H2 == nullptr) return false;
    // Coming back to R0 means that only three edges meet here, so there is no fourth halfedge.
    HALFEDGE_s* H3 = R3 != nullptr && R3 != R0 ? R3->he : nullptr;
    for (HALFEDGE_s* h : {H, H1, H2, H3})
        if (h != nullptr) BLE_get_he_convexity(h, false);

    if (recorded_surface(surface, reversed, {H, H1, H2, H3})) return true;

    int v = -1;
    BLE__get_vx_type(&v, H, true);
    HALFEDGE_s *P3 = nullptr, *P4 = nullptr, *V = nullptr, *W = nullptr;
    FACE_s* L = nullptr;
    // P3 and P4 carry the two blends to be joined, and V the blend that supplies the first
    // supporting surface. L supplies the second one, except for type 27, which uses the blend of
    // W. Types 9, 13 and 17 are one arrangement turned by a halfedge: V, then P3, then P4, with L
    // the face of P3.
    switch (v) {
    case 9: P3 = H1, P4 = H2, V = H, W = H2, L = BLE_seg_face(R1->last); break;
    case 13: P3 = H2, P4 = H, V = H1, W = H, L = BLE_seg_face(R2->last); break;
    case 17: P3 = H, P4 = H1, V = H2, W = H1, L = BLE_seg_face(R0->last); break;
    case 27: {
        P3 = H1, P4 = H2, V = H, W = H2;
        // With four edges the roles set above stand. Otherwise they depend on which of H1 and H2
        // is unblended, and the unblended one is left out of P3 and P4.
        if (BLE_n_edges_at_he_vertex(H) == 4) break;
        const bool b1 = BLE_he_is_blended(H1), b2 = BLE_he_is_blended(H2);
        if (!b1) {
            BLE_he_data* back = BLE_he_data_backward(R2);
            L = BLE_seg_face(R1->last);
            P3 = H2;
            P4 = W = he_of(back);
        } else if (!b2) {
            BLE_he_data* F1 = BLE_he_data_forward(F0);
            L = R2->last != nullptr ? BLE_seg_face(R2->last->other) : nullptr;
            V = F1 != nullptr ? he_of(F1->other) : nullptr;
            if (V == nullptr) return false;
            P4 = W = H;
        } else {
            int v2 = -1;
            BLE__get_vx_type(&v2, H2, true);
            if (v2 == 28) V = H1, P3 = H2, P4 = W = H;
        }
        break;
    }
    // No blend stands across from P3 and P4 here, so V is null and the plain face of H2 becomes
    // the first support below.
    case 28: P3 = H, P4 = H1, V = nullptr, W = H1, L = BLE_seg_face(R0->last); break;
    default:
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "invalid vertex type received");
        return false;
    }
    // This also catches a missing backward record in type 27. In each case of the switch W is the
    // same halfedge as P4.
    if (P3 == nullptr || P4 == nullptr || W == nullptr) return false;

    BLE_parameters A{}, B{}, C{};
    BLE_he_blend_parameters(&A, P3);
    BLE_he_blend_parameters(&B, P4);
    if (V != nullptr) BLE_he_blend_parameters(&C, V);
    BLE_he_data* R = BLE__he_record(P3);
    BLE_segment* Rl = last_of(R);
    if (Rl == nullptr || Rl->other == nullptr) return false;
    int v_convexity = BLE_cvx_unknown;
    node* S = nullptr;
    bool F = false;
    BLE_segment* Vl = V != nullptr ? last_of(BLE__he_record(V)) : nullptr;
    if (V != nullptr) {
        v_convexity = BLE_get_he_convexity(V, false);
        // F receives the reversed flag of the blend on V. Without V it stays false.
        if (Vl == nullptr || BLE__get_blended_edge(&S, &F, V, Vl) != 1) return false;
    } else {
        S = face_surface(BLE__he_face(H2));
    }
    if (S == nullptr) return false;

    node* made = nullptr;
    double tolerance = NULL_DOUBLE;
    bool built = false;
    // The variable-radius route is kept to types 9, 13 and 17, where both V and L have been
    // assigned a role.
    if (v != 27 && v != 28 && ranges_differ(&A, P3, &B, P4)) {
        built = make_3d_vrb(&made, &tolerance, V, P3, P4, F, v_convexity, L, V != nullptr ? &C : nullptr, &A, &B, S);
    } else {
        char kind = 0;
        if (A.type == BLE_exact_rb || A.type == BLE_var_rad) kind = 'R';
        if (A.type == BLE_chamfer) kind = 'C';
        if (kind == 0) return false;

        // With V, the sign is made afresh: negative when P3 and V have the same convexity,
        // positive when they differ, so a size of 3 gives -3 or 3. Without V, the range keeps its
        // own sign unless the two faces differ in their reversed flag.
        double range_1 = BLE_he_side_range(&A, P3->other, true, Rl->other);
        if (V != nullptr) {
            range_1 = std::fabs(range_1);
            if (Rl->convexity == Vl->convexity) range_1 = -range_1;
        } else if (BLE_face_reversed(BLE_seg_face(Rl->other)) != BLE_face_reversed(BLE__he_face(H2))) {
            range_1 = -range_1;
        }
        double range_2 = BLE_he_side_range(&A, P3, false, Rl);
        node* surface_2 = face_surface(L);
        if (v == 27) {
            BLE_segment* Wl = last_of(BLE__he_record(W));
            bool ignored = false;
            surface_2 = nullptr;
            if (Wl == nullptr || BLE__get_blended_edge(&surface_2, &ignored, W, Wl) != 1) return false;
            // The second support is now a blend surface as well, so its range gets its sign from
            // convexity by the rule used for range_1 with V.
            range_2 = Wl->convexity == Rl->convexity ? -std::fabs(range_2) : std::fabs(range_2);
        }
        if (surface_2 == nullptr) return false;
        GDS_blend_side side_1{S, range_1, 1.0, kind};
        GDS_blend_side side_2{surface_2, range_2, 1.0, kind};

        // Without V the vertex itself serves as E, and G stays null and out of the box.
        vector E = H->vertex->point->pvec;
        vector G = null_vector;
        if (V != nullptr) {
            int status = 0;
            const BLE_boundary* first = he_fbb(&status, V, false);
            const BLE_boundary* second = first != nullptr ? he_fbb(&status, V->other, true) : nullptr;
            if (second == nullptr) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                           "failed to find fbb of different halfedge $d", status);
                return false;
            }
            E = first->last->end.pvec;
            G = second->first->start.pvec;
            // Moves a point along the unit normal of S by range_1; a normal of +z and a range of
            // -3 lower it by 3. The point changes only when both the projection and the normal
            // succeed. A failure for E therefore leaves the blend end point in place, while G is
            // dropped.
            const auto moved_on_s = [&](vector* p) {
                svec on{};
                vector n{};
                if (!COI_pvec_surface(&on, *p, S) || QSU_normal(&n, &on, true) != 0) return false;
                *p = *p + range_1 * MAT_normalise(n);
                return true;
            };
            moved_on_s(&E);
            if (!moved_on_s(&G)) G = null_vector;
        }

        // Half the width of the box round the vertex. Sides of 2 and 3 on P3 give 5, sides of 4
        // and 4 on V give 8, so the box reaches 8 each way. E and G are then added because they
        // may lie outside it.
        double c = side_size(&A, P3, false) + side_size(&A, P3->other, true);
        if (V != nullptr) c = std::max(c, side_size(&C, V, false) + side_size(&C, V->other, true));
        const vector o = H->vertex->point->pvec;
        box within{{o.x - c, o.x + c}, {o.y - c, o.y + c}, {o.z - c, o.z + c}};
        MAT_box_add_point(within, E);
        if (G.x != NULL_DOUBLE) MAT_box_add_point(within, G);

        if (kind == 'C') {
            // The chamfer surface is built from the blends that follow V, so without V nothing is
            // built and the call fails below.
            built = V != nullptr && chamfer_vertex_surface(&made, &tolerance, V, F);
        } else {
            int status = 1;
            CNS_blend_sides sides{{&side_1, &side_2}, {nullptr, nullptr}};
            made = CNS_blended_edge(&status, &sides, E, nullptr, &within, nullptr, DS_temporary, null_vector,
                                    null_vector);
            built = status == 0 && made != nullptr;
        }
    }
    if (!built || made == nullptr) return false;

    // At the vertex of H the answer is reversed when the blend on P3 is concave.
    const bool first_reversed = Rl->convexity == BLE_concave;
    BLE__attach_vertex_blend(H->vertex, first_reversed, made, tolerance);
    const bool h2_blended = BLE_he_is_blended(H2);
    const bool h1_blended = BLE_he_is_blended(H1);
    VERTEX_s* second = nullptr;
    // When H1 or H2 is unblended, the same surface also serves the far end of an edge leaving the
    // vertex: the one after H if H2 is unblended, otherwise the one after H1.
    if (!h2_blended && F0 != nullptr && F0->he != nullptr) second = F0->he->vertex;
    else if (h2_blended && !h1_blended) {
        BLE_he_data* F1 = BLE_he_data_forward(R1);
        if (F1 != nullptr && F1->he != nullptr) second = F1->he->vertex;
    }
    // The second vertex shares the surface but records F as its flag, so requests there may answer
    // a different reversed value. A record already present is kept, as a vertex may have only one.
    if (second != nullptr && vertex_record(second) == nullptr) BLE__attach_vertex_blend(second, F, made, tolerance);
    *surface = made;
    *reversed = first_reversed;
    return true;
}
