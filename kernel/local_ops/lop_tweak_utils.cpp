// Vertex and edge services of tweaking (file label "LOP_TWEAK_UTILS"): the
// surfaces round a vertex as they will be, a help point on a new edge curve,
// the piece of a curve in a box, the convexity of a curve between two
// surfaces, and the candidate lists in which an edge or vertex collects
// trial answers (keys and scores in parallel lists kept by the caller).
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_TWEAK_UTILS";

node* as_node(const void* n) { return reinterpret_cast<node*>(const_cast<void*>(n)); }

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// The point relaxed onto the curve, or false.
bool relax_onto_curve(cvec* out, node* curve, vector point)
{
    // REL_est_parm_on_curve supplies the starting estimate that REL_to_curve then refines, so
    // without an estimate there is nothing to relax. Unlike LOP_place_on_curve, there is no
    // fall-back to the closest point: a failed relaxation is the caller's to handle.
    REL_cu_est_s estimate{};
    int code = 0;
    if (REL_est_parm_on_curve(&estimate, curve, point) == nullptr) return false;
    return REL_to_curve(out, &code, REL_orthogonal, &estimate, 0);
}

// Puts the value in DS_alloc storage rather than on the stack, because LOP_bounded_piece_in_box
// hands back pointers to its two ends, which have to outlive the call.
cvec* workspace_cvec(const cvec& value)
{
    auto* c = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    *c = value;
    return c;
}

}  // namespace

// Entry i is the surface of the i-th face met walking round the vertex at which `he` ends. Nothing
// tests for arriving back at `he`, so on a closed ring `count` alone stops the walk, and a count
// above the ring's size repeats surfaces. A count of zero or less gives null, with nothing
// allocated.
node** LOP__number_surfs_at_vx(HALFEDGE_s* he, int count)
{
    if (count <= 0) return nullptr;
    auto* surfaces = static_cast<node**>(DS_alloc(count * static_cast<int>(sizeof(node*)), 2, nullptr));
    HALFEDGE_s* h = he;
    for (int i = 0; i < count && h != nullptr; ++i) {
        // Has to come before the face is read through the loop on the next statement.
        if (h->loop == nullptr)
            ERR_report(module_name, file_label, "LOP__number_surfs_at_vx", ERR_severe, 0, "$=node is a dummy halfedge.",
                       as_node(h));
        FACE_s* face = h->loop->face;
        const LOP_trial_record* trial = LOP_get_trial_data(as_node(face));
        // A surface proposed in the face's trial data takes precedence over the one still attached
        // to the face.
        surfaces[i] = trial != nullptr && trial->geometry != nullptr ? trial->geometry : face->surface;
        // The next halfedge in the loop starts where h ends, so its partner ends at that same
        // vertex, one face further round.
        h = h->forward != nullptr ? h->forward->other : nullptr;
    }
    return surfaces;
}

// Works on the basis, so the point found may lie outside the ends of a trimmed curve. On failure
// `out` is the null vector, which LOP_bounded_piece_in_box takes as having no help point.
vector* LOP__bound_edge_help(vector* out, node* curve, vector point)
{
    cvec on{};
    if (curve != nullptr && relax_onto_curve(&on, LOP_basis_curve(curve), point)) {
        *out = on.pvec;
    } else {
        *out = null_vector;
        ERR_report(module_name, file_label, "LOP__bound_edge_help", ERR_warning, 0,
                   "Couldn't find point to help bound edge curve");
    }
    return out;
}

bounded_curve LOP_bounded_piece_in_box(node* curve, vector help, box b, int mode)
{
    node* basis = LOP_basis_curve(curve);
    cvec* start = workspace_cvec({nullptr, null_vector, NULL_DOUBLE});
    cvec* end = workspace_cvec({nullptr, null_vector, NULL_DOUBLE});
    // The box search needs a help point on the basis. With none, or on an SP_CURVE_nt basis, the
    // whole curve is bounded instead, and `b` and `mode` play no part.
    if (!vector_is_null(help) && DS_node_type(basis) != SP_CURVE_nt) {
        const cvec reference{basis, help, NULL_DOUBLE};
        const int found = CNS_boxed_curve({start, end, basis, b, &reference, mode});
        // Clears both ends together, so a failed search yields a null curve in each and not a
        // half-written pair. It does not fall back to the whole curve.
        if (found != CNS_boxed_found) *start = *end = {nullptr, null_vector, NULL_DOUBLE};
        return {start, end};
    }
    return CNS_bound_whole_curve(start, end, curve);
}

// Judges convexity at the curve's middle only: 0 for the convex classes, 2 for the concave ones, 1
// for the rest.
int LOP__find_curve_convexity(node* s1, int sense1, node* s2, int sense2, bounded_curve curve, int e)
{
    constexpr const char* routine = "LOP__find_curve_convexity";
    // QCU_mid_cvec takes its ends by non-const pointer, so it is given copies and the caller's
    // bounded curve stays untouched.
    cvec start = *curve.start, end = *curve.end;
    cvec middle{};
    QCU_mid_cvec(&middle, &start, &end, 0);
    svec a{s1, middle.pvec, NULL_DOUBLE, NULL_DOUBLE};
    svec b{s2, middle.pvec, NULL_DOUBLE, NULL_DOUBLE};
    const int convexity = QCU_convexity(&a, sense1 != 0, &b, sense2 != 0, &middle, e, NULL_DOUBLE);
    switch (convexity) {
    case QCU_convex:
    case QCU_smooth_convex:
    case QCU_knife_convex:
        return 0;
    case QCU_concave:
    case QCU_smooth_concave:
    case QCU_knife_concave:
        return 2;
    case QCU_knife_flat:
        ERR_report(module_name, file_label, routine, ERR_severe, 10, "convexity of curve knife flat");
        return 1;
    case QCU_convexity_failed:
        ERR_report(module_name, file_label, routine, ERR_severe, 10,
                   "couldn't calculate curve convexity successfully");
        return 1;
    default:
        return 1;
    }
}

namespace {

// Whether `curve`, at the middle of the owner edge's curve relaxed onto it,
// runs the same way as the owner's curve there.
bool runs_with_owner(node* owner, node* curve)
{
    const auto* edge = reinterpret_cast<const EDGE_s*>(owner);
    // The node type is tested first, so `curve` is read only once the owner is known to be an
    // edge.
    if (DS_node_type(owner) != EDGE_nt || edge->curve == nullptr) return false;
    cvec s{}, e{}, middle{};
    CNS_bound_whole_curve(&s, &e, edge->curve);
    if (QCU_mid_cvec(&middle, &s, &e, 0) == 4) return false;
    cvec on{};
    if (!relax_onto_curve(&on, LOP_basis_curve(curve), middle.pvec)) return false;
    vector along_owner{}, along_curve{};
    if (QCU_tangent(&along_owner, &middle) != 0 || QCU_tangent(&along_curve, &on) != 0) return false;
    // Tangents at right angles count as not running together. For example, (1,0,0) with
    // (0.8,0.6,0) gives 0.8 and true, while (1,0,0) with (-1,0,0) gives -1 and false.
    return dot(along_owner, along_curve) > 0.0;
}

// List positions count from 1, here and in the insertion loops below.
int int_at(LIST_s* list, int i)
{
    int v = 0;
    LIS_read_entries(&v, list, i, 1);
    return v;
}

double real_at(LIST_s* list, int i)
{
    double v = 0;
    LIS_read_entries(&v, list, i, 1);
    return v;
}

}  // namespace

// Keeps the owner's candidates in ascending key order, with `keys` and `scores` in step: entry i
// of all three lists describes one candidate.
void LOP_add_candidate_curve(LIST_s* keys, LIST_s* scores, node* owner, node* curve, int key, double score,
                             bool by_tangent, bool on_first)
{
    // A trimmed curve on an SP_CURVE_nt basis bypasses the ranking: it goes in a list of its own
    // on one of the edge's two halfedges, and `keys` and `scores` are left alone. The owner must
    // be an edge here.
    if (DS_node_type(curve) == TRIMMED_CURVE_nt && DS_node_type(LOP_basis_curve(curve)) == SP_CURVE_nt) {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(list, curve);
        HALFEDGE_s* first = reinterpret_cast<EDGE_s*>(owner)->halfedge;
        LOP_attach_trial_list(as_node(on_first ? first : first->other), list);
        return;
    }
    if (LIST_s* candidates = LOP_find_trial_list(owner)) {
        const int n = LIS_length(candidates);
        int at = n + 1;
        // Finds the first entry the new one should precede; n + 1 means none yet, so it goes last.
        // With keys 1,2,2,3 and scores 5,4,9,1, a new key 2 with score 6 passes 1 and 4, stops at
        // 9, and is inserted at 3. Equal scores keep order of arrival.
        for (int i = 1; i <= n && at == n + 1; ++i) {
            const int k = int_at(keys, i);
            if (k > key) at = i;
            if (k != key) continue;
            // By tangent, a curve running with the owner goes ahead of all entries of equal key
            // and any other goes behind them; the score is stored but does not steer.
            if (!by_tangent ? real_at(scores, i) > score : runs_with_owner(owner, curve)) at = i;
        }
        LIS_insert_entries(keys, &key, at, 1, LIS_insert_mode);
        LIS_insert_entries(scores, &score, at, 1, LIS_insert_mode);
        LIS_insert_entries(candidates, &curve, at, 1, LIS_insert_mode);
        return;
    }
    // The candidate list begins here with one entry, so `keys` and `scores` must arrive empty for
    // positions to match later.
    LIS_insert_entries(keys, &key, NULL_INT, 1, LIS_insert_mode);
    LIS_insert_entries(scores, &score, NULL_INT, 1, LIS_insert_mode);
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(list, curve);
    LOP_attach_trial_list(owner, list);
}

// Keeps the vertex's candidates nearest first, with `distances` parallel to them. With 1 and 3
// already listed, a new distance of 2 goes in at position 2.
void LOP_add_candidate_point(LIST_s* distances, VERTEX_s* vx, POINT_s* candidate, const TRANSFORM_s* t)
{
    vector at = vx->point != nullptr ? vx->point->pvec : null_vector;
    if (t != nullptr && !vector_is_null(at)) MAT_transform_point(at, t);
    const vector p = candidate->pvec;
    // A vertex without a point gives every candidate distance 0, so they all tie and coordinates
    // alone decide the order.
    const double d = vector_is_null(at) ? 0.0 : distance(p, at);
    LIST_s* candidates = LOP_find_trial_list(as_node(vx));
    if (candidates == nullptr) {
        candidates = LIS_create(LIS_pointer_type, LIS_temporary);
        LOP_attach_trial_list(as_node(vx), candidates);
    }
    // Ties within `RES_linear` are ordered by x, then y, then z.
    auto before = [&](int i) {
        const double di = real_at(distances, i);
        if (std::fabs(d - di) > RES_linear()) return d < di;
        const vector q = reinterpret_cast<POINT_s*>(LIS_pointer_at(candidates, i))->pvec;
        if (p.x != q.x) return p.x < q.x;
        if (p.y != q.y) return p.y < q.y;
        // A candidate with identical coordinates is not before its twin, so it is inserted after
        // it; duplicates are kept.
        return p.z < q.z;
    };
    const int n = LIS_length(candidates);
    int at_index = n + 1;
    for (int i = 1; i <= n && at_index == n + 1; ++i)
        if (before(i)) at_index = i;
    LIS_insert_entries(distances, &d, at_index, 1, LIS_insert_mode);
    LIS_insert_entries(candidates, &candidate, at_index, 1, LIS_insert_mode);
}

// Adds up three successive projections onto `other`. If the middle lies 3 from its foot and that
// foot projects onto itself, the sum is 3 + 0 + 0 = 3. A result of 0.0 can also mean that the
// middle or a foot could not be found.
double LOP_curve_detour(const cvec* start, const cvec* end, bounded_curve other)
{
    cvec s = *start, e = *end, middle{};
    if (QCU_mid_cvec(&middle, &s, &e, 0) == 4) return 0.0;
    // Mid point to the first foot, then foot to foot.
    vector from = middle.pvec;
    double sum = 0.0;
    for (int step = 0; step < 3; ++step) {
        cvec foot{};
        int code = 0;
        if (!REL_to_bounded_curve(&foot, &code, other.start, other.end, from, REL_orthogonal, nullptr)) return 0.0;
        sum += distance(from, foot.pvec);
        from = foot.pvec;
    }
    return sum;
}
