// BLE_VERTEX_SETUP: how the halfedge blend records meet at the vertices,
// settled before any boundary block is built. The first pass
// (`link_records_at_vertices`) writes the pairs of vertex types of blends
// meeting at a vertex and takes records out of play where a blend swallows
// a small face (two edges, a triangle); the second pass
// (`relink_overrunning_blend`) relinks blends wider than their face. No
// geometry is built here.
//
// Kept true:
// - a vertex type is written only into a record's last segment, and a type
//   26 is never overwritten by the pairs of `set_vertex_types_at_end`;
// - a record taken out of play is joined to its partner or neighbour, which
//   marks its segments `BLE_unblended`, so every later test sees it as
//   unblended;
// - every turn round a vertex or a loop is bounded; a ring that does not
//   close within the bound is a mild report and answers as the unmet
//   condition;
// - the recursion of the first pass (through the neighbours at three-record
//   vertices and through the single-segment settling) is capped at twice
//   the number of blended edges of the body; beyond the cap the pass
//   records (0, no node) and answers false.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <initializer_list>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_VERTEX_SETUP";

// ---------------------------------------------------------------------------
// Records and their terms
// ---------------------------------------------------------------------------

BLE_he_data* fwd(BLE_he_data* r) { return r != nullptr ? BLE_he_data_forward(r) : nullptr; }
BLE_he_data* bwd(BLE_he_data* r) { return r != nullptr ? BLE_he_data_backward(r) : nullptr; }
BLE_he_data* partner(BLE_he_data* r) { return r != nullptr ? r->other : nullptr; }
bool blended(const BLE_he_data* r) { return r != nullptr && r->he != nullptr && BLE_he_is_blended(r->he); }
bool single(const BLE_he_data* r) { return r != nullptr && r->first != nullptr && r->first == r->last; }

void link(BLE_he_data* a, BLE_he_data* b)
{
    if (a != nullptr && b != nullptr) BLE_link_he_data(a, b);
}
void join(BLE_he_data* a, BLE_he_data* b)
{
    if (a != nullptr && b != nullptr) BLE_join_he_data(a, b);
}

// The type at the record's end vertex, read (and worked out when unset);
// the status of the read.
int read_type_end(int* type, BLE_he_data* r)
{
    *type = BLE_vxt_unset;
    if (r == nullptr || r->he == nullptr) return BLE_vxe_failure;
    return BLE__get_vx_type(type, r->he, false);
}

// The type kept at the record's end: its last segment's, -1 without one.
int type_at_end(const BLE_he_data* r) { return r != nullptr && r->last != nullptr ? r->last->vxt : BLE_vxt_unset; }
void set_type_at_end(BLE_he_data* r, int type)
{
    if (r != nullptr && r->last != nullptr) r->last->vxt = type;
}

int count_end(BLE_he_data* r) { return BLE_count_he_data_round_vertex(r, true); }
int count_start(BLE_he_data* r) { return BLE_count_he_data_round_vertex(r, false); }

bool one_of(int value, std::initializer_list<int> set)
{
    for (int v : set)
        if (v == value) return true;
    return false;
}

bool point_set(const BLE_seg_end* end) { return end != nullptr && !vector_is_null(end->pvec); }

// The start vertex of a halfedge: the vertex its edge's other halfedge
// points to.
VERTEX_s* start_vertex(const HALFEDGE_s* he) { return he != nullptr && he->other != nullptr ? he->other->vertex : nullptr; }

int convexity_of(BLE_he_data* r) { return r != nullptr ? BLE_get_he_convexity(r->he, false) : BLE_cvx_unknown; }

BLE_parameters parameters_of(BLE_he_data* r)
{
    BLE_parameters p{};
    if (r != nullptr) BLE_he_blend_parameters(&p, r->he);
    return p;
}

// A turn round a vertex or a loop meets each record once; no ring holds
// more records than the store holds nodes.
int ring_limit() { return DS_highest_tag() + 2; }

void report_broken_ring(const char* routine)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "blend records do not close round a vertex");
}

// ---------------------------------------------------------------------------
// The depth of the first pass
// ---------------------------------------------------------------------------

struct setup_depth_state {
    int depth = 0;
    int cap = 0;
    bool capped = false;
};
thread_local setup_depth_state setup_depth;

BLE_settle_single_blend_fn settle_seam = nullptr;

// The number of blended edges of the body of the edge: the owners of the
// blend attributes on the body's chain of that definition that hold a
// blend type. At least one.
int blended_edges_of_body(EDGE_s* edge)
{
    ATTRIB_DEF_s* definition = BLE_blend_attdef();
    ATTRIBUTE_s* own = definition != nullptr ? ASS_find_attrib(reinterpret_cast<node*>(edge), definition) : nullptr;
    if (own == nullptr) return 1;
    const int limit = ring_limit();
    ATTRIBUTE_s* head = own;
    for (int n = 0; head->previous_of_type != nullptr && n < limit; ++n) head = head->previous_of_type;
    int count = 0;
    int n = 0;
    for (ATTRIBUTE_s* a = head; a != nullptr && n < limit; a = a->next_of_type, ++n)
        if (a->owner != nullptr && DS_node_type(a->owner) == EDGE_nt && ASS_field_length(a, 1) > 0) ++count;
    return count > 0 ? count : 1;
}

// One level of the first pass's recursion for the lifetime of the object;
// the outermost level sets the cap from the body of the halfedge's edge.
class setup_level {
public:
    explicit setup_level(HALFEDGE_s* H)
    {
        if (setup_depth.depth == 0) {
            setup_depth.cap = 2 * (H != nullptr && H->edge != nullptr ? blended_edges_of_body(H->edge) : 1);
            setup_depth.capped = false;
        }
        ++setup_depth.depth;
        if (setup_depth.depth > setup_depth.cap && !setup_depth.capped) {
            setup_depth.capped = true;
            first_beyond_ = true;
        }
    }
    ~setup_level() { --setup_depth.depth; }
    setup_level(const setup_level&) = delete;
    setup_level& operator=(const setup_level&) = delete;

    // Whether the cap has been passed (here or deeper).
    static bool capped() { return setup_depth.capped; }
    // Whether this level is the one that passed it.
    bool first_beyond() const { return first_beyond_; }

private:
    bool first_beyond_ = false;
};

// ---------------------------------------------------------------------------
// Turns round a vertex
// ---------------------------------------------------------------------------

// Counts the records ending at x's end vertex (x, fwd(x)', ...) and the
// blended ones among them; false when the turn does not close.
bool count_round_end(int* n, int* b, BLE_he_data* x, const char* routine)
{
    *n = *b = 0;
    const int limit = ring_limit();
    BLE_he_data* r = x;
    do {
        ++*n;
        if (blended(r)) ++*b;
        r = partner(fwd(r));
        if (*n > limit || r == nullptr) {
            report_broken_ring(routine);
            return false;
        }
    } while (r != x);
    return true;
}

// The same about x's start vertex (x, bwd(x)', ...).
bool count_round_start(int* n, int* b, BLE_he_data* x, const char* routine)
{
    *n = *b = 0;
    const int limit = ring_limit();
    BLE_he_data* r = x;
    do {
        ++*n;
        if (blended(r)) ++*b;
        r = partner(bwd(r));
        if (*n > limit || r == nullptr) {
            report_broken_ring(routine);
            return false;
        }
    } while (r != x);
    return true;
}

// The first blended record met turning from r (r included) forward about
// its end vertex (fwd(.)') or backward about its start vertex (bwd(.)');
// null when the turn closes without one or does not close.
BLE_he_data* first_blended_turning(BLE_he_data* r, bool forward, const char* routine)
{
    const int limit = ring_limit();
    BLE_he_data* x = r;
    for (int n = 0; x != nullptr; ++n) {
        if (blended(x)) return x;
        x = partner(forward ? fwd(x) : bwd(x));
        if (x == r) return nullptr;
        if (n > limit) break;
    }
    report_broken_ring(routine);
    return nullptr;
}

// Whether every unblended record met turning from `from` (excluded) up to
// `to` (excluded) is tangent, turning forward about the end vertex or
// backward about the start vertex. False when the turn does not reach `to`.
bool unblended_tangent_between(BLE_he_data* from, BLE_he_data* to, bool forward, const char* routine)
{
    const int limit = ring_limit();
    BLE_he_data* x = partner(forward ? fwd(from) : bwd(from));
    for (int n = 0; x != nullptr && x != to; ++n) {
        if (x == from || n > limit) {
            report_broken_ring(routine);
            return false;
        }
        if (!blended(x) && convexity_of(x) != BLE_tangent) return false;
        x = partner(forward ? fwd(x) : bwd(x));
    }
    return x == to;
}

// ---------------------------------------------------------------------------
// The two-edge face
// ---------------------------------------------------------------------------

// Relaxes the point onto the two surfaces; the unit normals there.
bool normals_on_two_surfaces(vector* n1, vector* n2, node* s1, node* s2, vector point)
{
    if (s1 == nullptr || s2 == nullptr) return false;
    REL_two_su_est_s estimates{};
    REL_est_parms_on_surface(&estimates.first, s1, point, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimates.second, s2, point, 0, NULL_DOUBLE);
    svec on_1{}, on_2{};
    int code = 0;
    if (!REL_to_two_surfaces(&on_1, &on_2, &code, 1, &estimates)) return false;
    return QSU_normal(n1, &on_1, true) == 0 && QSU_normal(n2, &on_2, true) == 0;
}

node* surface_of(const FACE_s* face) { return face != nullptr ? face->surface : nullptr; }

// After M's blend moved from the kept face onto the face across, its
// convexity follows how the surfaces meet there: the crossing directions of
// the old and the new pair of faces at the middle of M's curve.
void settle_moved_convexity(BLE_segment* M, const BLE_segment* N, FACE_s* kept)
{
    if (M == nullptr || N == nullptr || M->other == nullptr) return;
    if (N->convexity == M->convexity || N->convexity == BLE_tangent) return;
    if (M->bcurve.start == nullptr || M->bcurve.end == nullptr) return;
    cvec middle{};
    if (QCU_mid_cvec(&middle, M->bcurve.start, M->bcurve.end, 0) == 4) return;
    FACE_s* face = BLE_seg_face(M);
    FACE_s* partner_face = BLE_seg_face(M->other);
    vector u1{}, u2{}, u3{}, u4{};
    if (!normals_on_two_surfaces(&u1, &u2, surface_of(face), surface_of(partner_face), middle.pvec)) return;
    if (!normals_on_two_surfaces(&u3, &u4, surface_of(kept), surface_of(partner_face), middle.pvec)) return;
    const vector c1 = cross(u1, u2);
    const vector c2 = cross(u3, u4);
    if (BLE__snapped_length(c1) <= RES_linear() || BLE__snapped_length(c2) <= RES_linear()) return;
    const double d = dot(MAT_normalise(c1), MAT_normalise(c2));
    if (std::fabs(d) <= RES_linear()) return;
    if (face == nullptr || kept == nullptr) return;
    if ((d > 0) != (BLE_face_reversed(face) == BLE_face_reversed(kept))) {
        M->convexity = M->convexity == BLE_convex ? BLE_concave : BLE_convex;
        M->other->convexity = M->convexity;
    }
}

// A copy of a segment's end record, or null.
BLE_seg_end* copy_of_end(const BLE_seg_end* end)
{
    if (end == nullptr) return nullptr;
    return reinterpret_cast<BLE_seg_end*>(DS_copy_node(reinterpret_cast<node*>(const_cast<BLE_seg_end*>(end)), 2));
}

}  // namespace

void BLE__set_settle_single_blend_seam(BLE_settle_single_blend_fn fn) { settle_seam = fn; }

// ---------------------------------------------------------------------------
// The first pass
// ---------------------------------------------------------------------------

bool loop_has_n_records(BLE_he_data* Q, int n)
{
    if (Q == nullptr || Q->he == nullptr) return false;
    FACE_s* face = BLE__he_face(Q->he);
    if (face == nullptr || face->surface == nullptr || face->loop == nullptr || face->loop->next != nullptr)
        return false;
    BLE_he_data* r = Q;
    for (int met = 1; met <= n; ++met) {
        r = fwd(r);
        if (r == nullptr) return false;
        if (r == Q) return met == n;
    }
    return false;
}

bool link_records_at_vertices(HALFEDGE_s* H, VERTEX_s* V)
{
    if (!BLE_he_is_blended(H)) return true;
    const setup_level level(H);
    if (setup_level::capped()) {
        if (level.first_beyond()) BLE_add_coded_node(BLE_err_internal, nullptr);
        return false;
    }
    BLE_he_data* P = BLE_get_he_data(H);
    int te = 0, ts = 0;
    if (read_type_end(&te, P) != BLE_vxe_ok || read_type_end(&ts, P->other) != BLE_vxe_ok) {
        BLE_add_coded_node(BLE_err_internal, nullptr);
        return false;
    }
    blend_across_two_edge_face(P);
    bool found = false;
    int status = BLE_fbb_ok;
    if (P->first != nullptr && P->first->type != BLE_unblended) found = blend_across_triangle_face(&status, P);
    absorb_triangle_face(P);
    if (status != BLE_fbb_ok) {
        BLE_add_coded_node(BLE_err_internal, nullptr);
        return false;
    }
    if (!found) {
        const bool settled = settle_seam != nullptr ? settle_seam(H, false) : settle_single_segment_blend(H, false);
        if (setup_level::capped()) return false;
        if (!settled) return true;
    }

    // Carry on at the neighbours sharing a three-record vertex with H; the
    // vertex passed is the one shared with H.
    const auto visit = [](BLE_he_data* r, VERTEX_s* shared) {
        if (blended(r)) link_records_at_vertices(r->he, shared);
        return !setup_level::capped();
    };
    VERTEX_s* end = H->vertex;
    VERTEX_s* start = start_vertex(H);
    if (end != V && count_end(P) == 3) {
        if (!visit(fwd(P), end)) return false;
        if (!visit(bwd(P->other), end)) return false;
    }
    if (start != V && count_start(P) == 3) {
        if (!visit(bwd(P), start)) return false;
        if (!visit(fwd(P->other), start)) return false;
    }
    return true;
}

void blend_across_two_edge_face(BLE_he_data* P)
{
    if (P == nullptr || P->other == nullptr) return;
    int te = 0, ts = 0;
    if (read_type_end(&te, P) != BLE_vxe_ok || read_type_end(&ts, P->other) != BLE_vxe_ok) return;
    if (te == BLE_vxt_convexity_joint || ts == BLE_vxt_convexity_joint || (te == 26 && ts == 26)) return;
    const int I = count_end(P);
    const int J = count_start(P);

    const std::initializer_list<int> ending = {19, 12, 4, 24, 25, 26};
    const std::initializer_list<int> starting = {21, 15, 3, 24, 25, 26};
    BLE_he_data* H = nullptr;
    if (!blended(bwd(P->other)) && loop_has_n_records(P->other, 2) && one_of(ts, ending) && one_of(te, starting))
        H = P->other;
    else if (!blended(fwd(P)) && loop_has_n_records(P, 2) && one_of(te, ending) && one_of(ts, starting))
        H = P;
    else
        return;

    BLE_segment* L = H->last;
    if (!single(P) || L == nullptr || point_set(L->start) || point_set(L->end)) return;

    BLE_he_data* K = partner(fwd(H));
    if (K == nullptr || K->other == nullptr) return;
    FACE_s* kept = BLE_seg_face(L);
    L->face_he = K->he;
    link(H, fwd(K));
    link(bwd(K), H);
    join(K, K->other);

    settle_moved_convexity(H->first, K->first, kept);

    set_vertex_types_at_end(H);
    set_vertex_types_at_end(H->other);

    if (I != 3 || J != 3) return;
    BLE_he_data* F = fwd(H);
    BLE_he_data* B = bwd(H);
    BLE_he_data* Ho = H->other;
    if (F == nullptr || B == nullptr || F->other == nullptr || B->other == nullptr) return;
    const bool next_blended = BLE_he_is_blended(BLE_next_he(H->he));
    const bool previous_blended = BLE_he_is_blended(BLE_previous_he(H->he));
    if (next_blended && previous_blended) {
        if (Ho->first != nullptr && F->other->first != nullptr) Ho->first->start = copy_of_end(F->other->first->start);
        if (Ho->last != nullptr && B->other->last != nullptr) Ho->last->end = copy_of_end(B->other->last->end);
        set_type_at_end(H, type_at_end(F));
        link(H, fwd(F));
        link(bwd(F->other), Ho);
        join(F, F->other);
        set_type_at_end(Ho, type_at_end(B->other));
        link(bwd(B), H);
        link(Ho, fwd(B->other));
        join(B, B->other);
    } else if (next_blended) {
        set_type_at_end(B, type_at_end(F));
        link(B, fwd(F));
        link(bwd(F->other), B->other);
        join(F, F->other);
        join(H, Ho);
    } else if (previous_blended) {
        set_type_at_end(F->other, type_at_end(B->other));
        link(bwd(B), F);
        link(F->other, fwd(B->other));
        join(B, B->other);
        join(H, Ho);
    }
}

void set_vertex_types_at_end(BLE_he_data* P)
{
    if (P == nullptr || P->other == nullptr) return;
    if (type_at_end(P) == 26) return;
    if (count_end(P) == 2) {
        set_type_at_end(P, BLE_vxt_joint);
        set_type_at_end(partner(fwd(P)), BLE_vxt_joint);
        return;
    }
    BLE_he_data* R = nullptr;
    BLE_he_data* S = nullptr;
    if (blended(fwd(P))) {
        R = partner(fwd(P));
        S = P->other;
    } else {
        R = P;
        S = partner(bwd(P->other));
    }
    // The segments of both blends are read below; they exist once the
    // convexity of their edges is known.
    if (R != nullptr) convexity_of(R);
    if (S != nullptr) convexity_of(S);
    BLE_he_data* FR = fwd(R);
    if (R == nullptr || S == nullptr || FR == nullptr || R->last == nullptr || S->other == nullptr) return;
    const BLE_parameters PR = parameters_of(R);
    const BLE_parameters PS = parameters_of(S);
    int status = 0;
    const int b = BLE__halfedge_convexity(&status, FR->he, R->he, R->last, S->he, S->first, &PR, &PS, false,
                                          null_vector);
    const int own = R->last->convexity;
    const int across = S->other->last != nullptr ? S->other->last->convexity : BLE_cvx_unknown;
    int at_R = 0, at_S = 0;
    if (b == BLE_tangent) {
        at_R = 19, at_S = 21;
    } else if (b == own) {
        if (own == across)
            at_R = 4, at_S = 3;
        else
            at_R = 16, at_S = 7;
    } else if (own == across) {
        at_R = 12, at_S = 15;
    } else {
        at_R = 8, at_S = 11;
    }
    set_type_at_end(R, at_R);
    set_type_at_end(S->other, at_S);
}

void absorb_triangle_face(BLE_he_data* P)
{
    if (P == nullptr || P->other == nullptr) return;
    BLE_he_data* R = nullptr;
    BLE_he_data* X = nullptr;
    bool taken = false;
    for (BLE_he_data* Q : {P, P->other}) {
        if (!loop_has_n_records(Q, 3)) continue;
        const bool before = blended(bwd(Q));
        const bool after = blended(fwd(Q));
        if (before == after) continue;
        if (before)
            X = Q, R = bwd(Q);
        else
            R = Q, X = fwd(Q);
        if (R == nullptr || X == nullptr || R->other == nullptr || X->other == nullptr) continue;
        int t1 = 0, t2 = 0, t3 = 0, t4 = 0;
        if (read_type_end(&t1, X) != BLE_vxe_ok || read_type_end(&t2, X->other) != BLE_vxe_ok ||
            read_type_end(&t3, R) != BLE_vxe_ok || read_type_end(&t4, R->other) != BLE_vxe_ok)
            continue;
        if (count_end(X) != 3 || count_start(X) != 3 || count_start(R) != 3) continue;
        if (blended(fwd(X)) || !blended(bwd(X->other)) || !blended(fwd(R->other))) continue;
        if (convexity_of(fwd(R->other)) != convexity_of(R) || convexity_of(bwd(X->other)) != convexity_of(X)) continue;
        if (!single(X) || !single(R)) continue;
        if (X->first->end->he != nullptr || R->first->start->he != nullptr) continue;
        if (t1 == BLE_vxt_convexity_joint || t4 == BLE_vxt_convexity_joint) continue;
        taken = true;
        break;
    }
    if (!taken) return;
    BLE_he_data* A = bwd(X->other);
    BLE_he_data* D = fwd(R->other);
    BLE_he_data* T = fwd(X);
    set_type_at_end(A, type_at_end(X->other));
    set_type_at_end(D->other, type_at_end(R));
    link(A, fwd(X->other));
    link(bwd(R->other), D);
    link(D->other, A->other);
    join(T, T->other);
    join(X, X->other);
    join(R, R->other);
}

// ---------------------------------------------------------------------------
// The second pass
// ---------------------------------------------------------------------------

namespace {

// Whether the halfedge of a segment end record is the next (previous)
// record's, or the one after it across a two-record vertex.
bool end_record_reaches(const HALFEDGE_s* e, BLE_he_data* beside, bool forward)
{
    if (e == nullptr || beside == nullptr) return false;
    if (e == beside->he) return true;
    const int count = forward ? count_end(beside) : count_start(beside);
    BLE_he_data* beyond = forward ? fwd(beside) : bwd(beside);
    return count == 2 && beyond != nullptr && e == beyond->he;
}

// The segment reset after a relink: X's segment takes the face of the
// record before X, its partner that of the record after the partner's.
void reset_relinked_segments(BLE_segment* seg, int convexity)
{
    for (int k = 0; k < 2 && seg != nullptr; ++k, seg = seg->other) {
        BLE_he_data* owner = seg->eph;
        BLE_he_data* face_rec = k == 0 ? bwd(owner) : fwd(owner);
        if (face_rec != nullptr) seg->face_he = face_rec->he;
        BLE_clear_seg_ends(seg);
        seg->range = seg->face_he != nullptr ? BLE_across_face_range(seg->face_he) : NULL_DOUBLE;
        seg->type = BLE_exact_rb;
        if (convexity != BLE_cvx_unknown) seg->convexity = convexity;
    }
}

// The six links that pass X's blend round the faces beyond its vertices.
void relink_round_face(BLE_he_data* X)
{
    BLE_he_data* O = X->other;
    BLE_he_data* Fo = fwd(O);
    BLE_he_data* Bo = bwd(O);
    BLE_he_data* Fx = fwd(X);
    BLE_he_data* Bx = bwd(X);
    link(Bo, Fo);
    link(X, partner(Bo));
    link(partner(Fo), O);
    link(Bx, Fx);
    link(O, partner(Bx));
    link(partner(Fx), X);
}

}  // namespace

void relink_overrunning_blend(HALFEDGE_s* H)
{
    if (H == nullptr || !BLE_he_is_blended(H)) return;
    BLE_he_data* P = BLE_get_he_data(H);
    int te = 0, ts = 0;
    if (read_type_end(&te, P) != BLE_vxe_ok || read_type_end(&ts, P->other) != BLE_vxe_ok) return;
    if (!single(P) || P->other == nullptr) return;

    if ((ts == 19 && te == 21) || (ts == 21 && te == 19)) {
        BLE_he_data* X = ts == 19 ? P->other : P;
        BLE_segment* seg = X->first;
        if (BLE_he_face_overrun(X) != 1 || seg == nullptr) return;
        HALFEDGE_s* e1 = seg->end->he;
        HALFEDGE_s* e0 = seg->start->he;
        if (!end_record_reaches(e1, fwd(X), true) || !end_record_reaches(e0, bwd(X), false)) return;
        BLE_he_data* O = X->other;
        BLE_he_data* Fo = fwd(O);
        BLE_he_data* Bo = bwd(O);
        set_type_at_end(X, 28);
        set_type_at_end(O, 28);
        set_type_at_end(partner(Fo), 27);
        set_type_at_end(Bo, 27);
        relink_round_face(X);
        reset_relinked_segments(seg, BLE_cvx_unknown);
        return;
    }

    BLE_he_data* X = nullptr;
    bool forward = true;
    if (ts == 19 && te == 27 && count_end(P) == 3 && !blended(bwd(P->other)))
        X = P->other, forward = true;
    else if (ts == 27 && te == 19 && count_start(P) == 3 && !blended(bwd(P)))
        X = P, forward = true;
    else if (ts == 21 && te == 27 && count_end(P) == 3 && !blended(fwd(P)))
        X = P, forward = false;
    else if (ts == 27 && te == 21 && count_start(P) == 3 && !blended(fwd(P->other)))
        X = P->other, forward = false;
    if (X == nullptr) return;
    BLE_he_data* Z = partner(forward ? fwd(X->other) : bwd(X->other));
    BLE_segment* T = Z == nullptr ? nullptr : forward ? Z->first : Z->last;
    BLE_segment* seg = X->first;
    if (T == nullptr || seg == nullptr) return;
    if (BLE_get_he_convexity(X->he, false) == BLE_get_he_convexity(Z->he, false)) return;
    double r = 0;
    if (!BLE_he_face_radius(&r, seg->face_he)) return;
    BLE_parameters PZ{};
    BLE_he_blend_parameters(&PZ, Z->he);
    const double m1 = BLE_he_side_range(&PZ, Z->he, true, T);
    const double m0 = BLE_he_side_range(&PZ, Z->he, false, T);
    double m = std::fabs(m1) > std::fabs(m0) ? m1 : m0;
    if (!BLE_face_reversed(BLE_seg_face(seg))) r = -r;
    if (BLE_seg_face(T) != nullptr && BLE_face_reversed(BLE_seg_face(T))) m = -m;
    if (std::fabs(m - r) > RES_linear()) return;
    if (!end_record_reaches(seg->end->he, fwd(X), true) || !end_record_reaches(seg->start->he, bwd(X), false)) return;
    BLE_he_data* O = X->other;
    BLE_he_data* Fo = fwd(O);
    BLE_he_data* Bo = bwd(O);
    relink_round_face(X);
    set_type_at_end(X, forward ? 13 : 17);
    set_type_at_end(O, 28);
    set_type_at_end(Bo, forward ? 9 : 13);
    set_type_at_end(partner(Fo), forward ? 17 : 9);
    reset_relinked_segments(seg, T->convexity);
}

// ---------------------------------------------------------------------------
// A blend across a triangular face
// ---------------------------------------------------------------------------

namespace {

constexpr const char* triangle_routine = "blend_across_triangle_face";

// Whether x's edge is the blended base of a triangle whose other two edges
// are unblended and whose apex the blend may pass.
bool triangle_base(BLE_he_data* x)
{
    if (!loop_has_n_records(x, 3)) return false;
    if (blended(fwd(x)) || blended(bwd(x))) return false;
    const BLE_segment* seg = x->first;
    if (seg == nullptr || point_set(seg->start) || point_set(seg->end)) return false;
    BLE_he_data* f = fwd(x);
    BLE_he_data* b = bwd(x);
    if (f == nullptr || b == nullptr || f->other == nullptr || b->other == nullptr) return false;
    if (BLE_he_face_has_no_surface(f->other->he) || BLE_he_face_has_no_surface(b->other->he)) return false;
    const int n = count_end(f);
    if (n == 3) return true;
    BLE_he_data* beyond = partner(fwd(b->other));
    return n == 4 && beyond != nullptr && !BLE_he_face_has_no_surface(beyond->he);
}

bool either_24_or_25(int type) { return type == 24 || type == 25; }

// The pair of types of two blends meeting at a vertex by their convexity
// there: tangent, equal to the segment's own, or not.
void pair_by_convexity(int* first, int* second, int c, int own)
{
    if (c == BLE_tangent)
        *first = 21, *second = 19;
    else if (c == own)
        *first = 3, *second = 4;
    else
        *first = 15, *second = 12;
}

}  // namespace

bool blend_across_triangle_face(int* status, BLE_he_data* P)
{
    *status = BLE_fbb_ok;
    if (P == nullptr || P->other == nullptr || !blended(P) || !single(P)) return false;
    if (P->first->face_he != P->he || P->other->first == nullptr || P->other->first->face_he != P->other->he)
        return false;
    int n_end = 0, b_end = 0, n_start = 0, b_start = 0;
    if (!count_round_end(&n_end, &b_end, P, triangle_routine)) return false;
    if (!count_round_start(&n_start, &b_start, P, triangle_routine)) return false;
    if (b_start != 2 || b_end != 2) return false;

    BLE_he_data* X = nullptr;
    if (triangle_base(P)) {
        X = P;
    } else if (triangle_base(P->other)) {
        X = P->other;
        std::swap(n_start, n_end);
    } else {
        return false;
    }

    HALFEDGE_s* L = X->he;
    BLE_he_data* Xo = X->other;
    BLE_segment* Xs = X->first;
    const int tX = type_at_end(X);
    const int tXo = type_at_end(Xo);
    BLE_he_data* FX = fwd(X);
    BLE_he_data* BX = bwd(X);
    BLE_he_data* U = partner(fwd(partner(BX)));
    BLE_he_data* FU = fwd(U);
    BLE_he_data* Ca = partner(bwd(Xo));
    BLE_he_data* Da = partner(fwd(Xo));
    BLE_he_data* Cb = Ca != nullptr ? first_blended_turning(Ca, false, triangle_routine) : nullptr;
    BLE_he_data* Db = Da != nullptr ? first_blended_turning(Da, true, triangle_routine) : nullptr;
    if (U == nullptr || FU == nullptr || FU->other == nullptr || Cb == nullptr || Db == nullptr ||
        Cb->other == nullptr || Db->other == nullptr)
        return false;

    const BLE_parameters PX = parameters_of(X);
    const BLE_parameters PD = parameters_of(Da);
    const BLE_parameters PC = parameters_of(Ca);
    // A side of type 24 leaves its neighbour out of the convexity enquiries.
    HALFEDGE_s* Dh = tXo == 24 ? nullptr : Da->he;
    BLE_segment* Dseg = tXo == 24 ? nullptr : Da->last;
    const BLE_parameters* PDp = tXo == 24 ? nullptr : &PD;
    HALFEDGE_s* Ch = tX == 24 ? nullptr : Ca->he;
    BLE_segment* Cseg = tX == 24 ? nullptr : Ca->first;
    const BLE_parameters* PCp = tX == 24 ? nullptr : &PC;
    const int n = BLE_n_edges_at_he_vertex(U->he);
    int code = 0;

    if (n == 3) {
        int c1 = 0, c2 = 0;
        if (n_start == 4) {
            BLE_he_data* beside = bwd(Db->other);
            c1 = convexity_of(!blended(beside) ? beside : fwd(Db));
        } else {
            c1 = BLE__halfedge_convexity(&code, U->he, Dh, Dseg, nullptr, nullptr, PDp, nullptr, false, null_vector);
        }
        if (n_end == 4) {
            BLE_he_data* beside = fwd(Cb->other);
            c2 = convexity_of(!blended(beside) ? beside : bwd(Cb));
        } else {
            c2 = BLE__halfedge_convexity(&code, U->he, nullptr, nullptr, Ch, Cseg, nullptr, PCp, false, null_vector);
        }
        if (n_start == 4 && n_end == 4) return true;
        if ((n_start == 4) != (n_end == 4) && c1 != BLE_tangent) return true;
        if (c1 == c2 && Cb->first != nullptr && point_set(Cb->first->start) && Db->last != nullptr &&
            point_set(Db->last->end)) {
            int at_C = 0, at_D = 0;
            if (n_start == 4 || n_end == 4)
                at_C = at_D = 24;
            else
                pair_by_convexity(&at_C, &at_D, c1, Cb->last != nullptr ? Cb->last->convexity : BLE_cvx_unknown);
            set_type_at_end(Cb->other, at_C);
            set_type_at_end(Db, at_D);
            BLE_he_data* F = fwd(Xo);
            BLE_he_data* B = bwd(Xo);
            join(FX, BX);
            join(X, Xo);
            link(B, F);
        }
        return true;
    }

    HALFEDGE_s* kept_face_he = Xs->face_he;
    Xs->face_he = U->he;
    int cs = BLE__halfedge_convexity(&code, U->he, Dh, Dseg, L, Xs, PDp, &PX, false, null_vector);
    int ce = BLE__halfedge_convexity(&code, FU->other->he, L, Xs, Ch, Cseg, &PX, PCp, false, null_vector);
    const bool has_start = point_set(Xs->start);
    const bool has_end = point_set(Xs->end);
    if (!has_start) cs = BLE_tangent;
    if (!has_end) ce = BLE_tangent;

    if (has_start && has_end) {
        bool stop = false;
        int at_Xo = 0, at_Db = 0, at_Cb = 0, at_X = 0;
        if (either_24_or_25(tXo)) {
            if (cs == BLE_tangent && unblended_tangent_between(Db, Xo, true, triangle_routine)) {
                at_Xo = at_Db = 24;
            } else {
                at_Xo = at_Db = 25;
                if (!blended(bwd(partner(BX)))) stop = true;
            }
        } else {
            pair_by_convexity(&at_Xo, &at_Db, cs, Xs->convexity);
        }
        if (either_24_or_25(tX)) {
            if (ce == BLE_tangent && unblended_tangent_between(Cb, Xo, false, triangle_routine)) {
                at_Cb = at_X = 24;
            } else {
                at_Cb = at_X = 25;
                if (!blended(fwd(partner(FX)))) stop = true;
            }
        } else {
            pair_by_convexity(&at_Cb, &at_X, ce, Xs->convexity);
        }
        if (!stop) {
            set_type_at_end(Xo, at_Xo);
            set_type_at_end(Db, at_Db);
            set_type_at_end(Cb->other, at_Cb);
            set_type_at_end(X, at_X);
            BLE_he_data* after = fwd(partner(FX));
            BLE_he_data* before = bwd(partner(BX));
            link(X, FU);
            link(U, X);
            link(FU->other, after);
            link(before, U->other);
            return true;
        }
        const bool to_24 = (cs == BLE_tangent && ce != BLE_tangent && tXo != 24 && tX == 24) ||
                           (cs != BLE_tangent && ce == BLE_tangent && tX != 24 && tXo == 24);
        if (!to_24) {
            Xs->face_he = kept_face_he;
            return false;
        }
    } else if (!either_24_or_25(tXo) && !either_24_or_25(tX)) {
        // The two sides of L's request: a range stored in X's segment would
        // answer both alike.
        if ((!has_start && !has_end) ||
            BLE_he_side_range(&PX, L, true, nullptr) != BLE_he_side_range(&PX, L, false, nullptr)) {
            *status = BLE_fbb_failure;
            return true;
        }
        if (!has_start)
            set_type_at_end(Db, tX);
        else
            set_type_at_end(Cb->other, tXo);
        join(bwd(X), fwd(X));
        join(X, Xo);
        link(bwd(Xo), fwd(Xo));
        return true;
    }

    // One side of type 24 or 25: the blend runs on beside the apex on the
    // side that allows it.
    bool beside_next = false;
    if (either_24_or_25(tX) && either_24_or_25(tXo)) {
        if (tX == 25 && tXo == 24 && blended(fwd(Xo)))
            beside_next = false;
        else if (tXo == 25 && tX == 24 && blended(bwd(Xo)))
            beside_next = true;
        else
            *status = BLE_fbb_failure;
    } else {
        beside_next = either_24_or_25(tX);
    }
    if (*status != BLE_fbb_failure) {
        HALFEDGE_s* beside = beside_next ? BLE_next_he(L) : BLE_previous_he(L);
        if (beside != nullptr) Xs->face_he = beside->other;
        BLE_clear_seg_ends(Xs);
        BLE_clear_seg_ends(Xo->first);
    }
    return true;
}
