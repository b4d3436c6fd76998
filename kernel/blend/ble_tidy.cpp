// Tidying where the new blend faces meet the old faces: tightening vertex
// tolerances and removing edges whose ends lie within their tolerances,
// splitting and merging an imprinted edge that runs back over its
// neighbour in the loop, and removing blend faces that shrank to two
// coincident edges.
//
// Kept true: the blend faces, side-face lists and blend origins stay
// aligned by position (an entry is deleted at one position from all three
// together); halfedges that may die while edges are removed are held as
// tags and looked up again before use; a null tolerance counts as half the
// session linear precision wherever distances are compared; every walk
// round a vertex or a loop is bounded.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

#include <vector>

namespace {

constexpr int tidy_walk_limit = 100000;

template <class T>
node* as_node(T* p)
{
    return reinterpret_cast<node*>(p);
}

double tidy_tolerance(double t) { return t == NULL_DOUBLE ? 0.5 * RES_session_linear() : t; }

// Squared distance with every coordinate difference below 1e-18 taken as 0.
double tidy_squared_distance(vector a, vector b)
{
    double sum = 0.0;
    const double d[3] = {a.x - b.x, a.y - b.y, a.z - b.z};
    for (double c : d)
        if (c > 1e-18 || c < -1e-18) sum += c * c;
    return sum;
}

// Whether both vertices have points within the sum of their tolerances.
bool vertices_within_tolerances(const VERTEX_s* a, const VERTEX_s* b)
{
    if (a == nullptr || b == nullptr || a->point == nullptr || b->point == nullptr) return false;
    const double reach = tidy_tolerance(a->tolerance) + tidy_tolerance(b->tolerance);
    return tidy_squared_distance(a->point->pvec, b->point->pvec) <= reach * reach;
}

// The vertex at the start of the halfedge (its partner's vertex).
VERTEX_s* far_vertex(const HALFEDGE_s* h) { return h->other != nullptr ? h->other->vertex : nullptr; }

// Lowers the vertex's tolerance to the one it needs when that is more than
// `RES_linear` below its current one.
void tighten_vertex_tolerance(VERTEX_s* vertex)
{
    double needed = NULL_DOUBLE;
    if (MOD_vertex_tol_needed(&needed, vertex) != 7) return;
    if (tidy_tolerance(vertex->tolerance) - needed > RES_linear()) MOD_set_vertex_tol(vertex, needed);
}

// The two halfedges of a face's single loop of two distinct halfedges, or
// false.
bool two_halfedge_loop(FACE_s* face, HALFEDGE_s** first, HALFEDGE_s** second)
{
    if (face == nullptr || face->loop == nullptr || face->loop->next != nullptr) return false;
    HALFEDGE_s* a = face->loop->halfedge;
    if (a == nullptr || a->forward == a || a->forward->forward != a) return false;
    *first = a;
    *second = a->forward;
    return a->edge != nullptr && a->forward->edge != nullptr;
}

// Whether the point lies on the halfedge's tolerant bounded curve within the
// tolerance.
bool point_on_halfedge(vector point, double tolerance, HALFEDGE_s* h)
{
    tol_bounded_curve piece{};
    tol_cvec ts{}, te{};
    bool sense = true;
    if (QTP_tol_bcurve_of_halfedge(&piece, &sense, &ts, &te, h, true) == nullptr) return false;
    cvec on{};
    return COI_pvec_bcurve_apprx(&on, point, tolerance, &piece);
}

// Whether the tolerant bounded curve of `first` coincides with that of
// `second` (either way round).
bool halfedge_curves_coincide(HALFEDGE_s* first, HALFEDGE_s* second)
{
    tol_bounded_curve a{}, b{};
    tol_cvec as{}, ae{}, bs{}, be{};
    bool sa = true, sb = true;
    if (QTP_tol_bcurve_of_halfedge(&a, &sa, &as, &ae, first, true) == nullptr) return false;
    if (QTP_tol_bcurve_of_halfedge(&b, &sb, &bs, &be, second, true) == nullptr) return false;
    const int code = COI_bcurve_bcurve_apprx(&a, &b);
    return code == 0 || code == 1;
}

bool same_vertex_at_both_ends(const HALFEDGE_s* h) { return h->vertex == far_vertex(h); }

double edge_tolerance(const HALFEDGE_s* h) { return tidy_tolerance(h->edge->tolerance); }

// After a join, the new edge's partner face takes the surface of the new
// halfedge's face unless the curves coincide; then the edge collapses.
void collapse_join(HALFEDGE_s* added, bool curves_coincide)
{
    if (!curves_coincide && added->loop != nullptr && added->other->loop != nullptr) {
        FACE_s* from = added->loop->face;
        FACE_s* to = added->other->loop->face;
        if (from != nullptr && to != nullptr && from->surface != nullptr)
            MOD_affix_geometry(as_node(to), from->surface, 0);
    }
    MOD_g_collapse_edge(added->other);
}

// The edge tolerance of the merged pair: the sum of the two, unless either
// is within half the session precision.
void set_merged_edge_tolerance(HALFEDGE_s* kept, double t1, double t2)
{
    if (RES_is_within_half_precision(t1) || RES_is_within_half_precision(t2)) return;
    set_edge_tol(kept->edge, t1 + t2, false, false, true);
}

}  // namespace

void remove_sliver_faces(LIST_s* blend_faces, LIST_s* side_faces, LIST_s* origins)
{
    if (blend_faces == nullptr) return;
    std::vector<FACE_s*> work;
    const int n = LIS_length(blend_faces);
    for (int i = 1; i <= n; ++i) work.push_back(reinterpret_cast<FACE_s*>(LIS_pointer_at(blend_faces, i)));
    int removed = 0;
    for (int i = 0; i < static_cast<int>(work.size()); ++i)
        if (remove_sliver_face(blend_faces, side_faces, origins, work[i], i + 1 - removed)) ++removed;
}

bool remove_sliver_face(LIST_s* blend_faces, LIST_s* side_faces, LIST_s* origins, FACE_s* face, int position)
{
    HALFEDGE_s* first = nullptr;
    HALFEDGE_s* second = nullptr;
    if (!two_halfedge_loop(face, &first, &second)) return false;
    if (!halfedge_curves_coincide(first, second)) return false;
    if (position == NULL_INT && blend_faces != nullptr) {
        const void* key = face;
        position = LIS_index_of_entry(blend_faces, 1, &key);
    }
    if (position != NULL_INT && position >= 1) {
        if (blend_faces != nullptr && position <= LIS_length(blend_faces)) LIS_delete_entries(blend_faces, position, 1);
        if (side_faces != nullptr && position <= LIS_length(side_faces)) LIS_delete_entries(side_faces, position, 1);
        if (origins != nullptr && position <= LIS_length(origins)) LIS_delete_entries(origins, position, 1);
    }
    const double t1 = first->edge->tolerance;
    const double t2 = second->edge->tolerance;
    if (t1 != NULL_DOUBLE && t2 != NULL_DOUBLE) set_edge_tol(first->edge, t1 + t2, false, false, true);
    MOD_g_unslit_edge(first, second);
    return true;
}

void tidy_vertex(VERTEX_s* vertex)
{
    if (vertex == nullptr) return;
    tighten_vertex_tolerance(vertex);
    std::vector<int> doomed;
    HALFEDGE_s* h = vertex->halfedge;
    for (int k = 0; h != nullptr && k < tidy_walk_limit; ++k, h = h->next_at_vx) {
        if (h->edge == nullptr) continue;
        VERTEX_s* other = h->vertex == vertex ? far_vertex(h) : h->vertex;
        if (other == nullptr || !vertices_within_tolerances(vertex, other)) continue;
        if (other == vertex) {
            if (MOD_check_edge_ends(h->edge, 0.0, true) != 6) continue;
        } else {
            tighten_vertex_tolerance(other);
            if (!vertices_within_tolerances(vertex, other)) continue;
        }
        doomed.push_back(DS_tag_of_node(h));
    }
    for (int tag : doomed) {
        node* alive = DS_node_of_tag(tag);
        auto* he = reinterpret_cast<HALFEDGE_s*>(alive);
        if (he != nullptr && he->edge != nullptr) BLE__remove_he_edge(he);
    }
}

HALFEDGE_s* split_edge_at_projection(HALFEDGE_s* h, vector point, double tolerance, bool side)
{
    EDGE_s* edge = h->edge;
    if (edge == nullptr) return nullptr;
    bool sense = true;
    cvec start{}, end{};
    const bounded_curve piece = QTP_bcurve_of_edge(&sense, &start, &end, edge, true);
    if (piece.start == nullptr || piece.start->curve == nullptr) return nullptr;
    cvec on{};
    if (!COI_pvec_curve_apprx(&on, point, piece.start->curve, tidy_tolerance(edge->tolerance) + tolerance, true))
        return nullptr;
    EDGE_s* new_edge = nullptr;
    VERTEX_s* new_vertex = nullptr;
    const bool plus = edge->halfedge == h ? side : !side;
    MOD_split_edge_at_point(&new_edge, &new_vertex, edge, plus, on);
    return side ? h->forward : h->backward;
}

bool merge_boundary_edge(HALFEDGE_s* H, bool F)
{
    bool result = false;
    HALFEDGE_s* N = F ? H->forward : H->backward;
    if (N == nullptr || N == H || H->edge == nullptr || N->edge == nullptr) return false;
    VERTEX_s* P = F ? far_vertex(H) : H->vertex;
    VERTEX_s* Q = F ? N->vertex : far_vertex(N);
    if (P == nullptr || Q == nullptr || P->point == nullptr || Q->point == nullptr) return false;
    const double p_tol = tidy_tolerance(P->tolerance);
    const double q_tol = tidy_tolerance(Q->tolerance);
    const bool close = vertices_within_tolerances(P, Q);
    const bool p_on_n = !same_vertex_at_both_ends(H) && point_on_halfedge(P->point->pvec, p_tol, N);
    const bool q_on_h = !same_vertex_at_both_ends(N) && point_on_halfedge(Q->point->pvec, q_tol, H);
    const bool test_a = p_on_n && halfedge_curves_coincide(H, N);
    const bool test_b = q_on_h && halfedge_curves_coincide(N, H);
    const double h_tol = edge_tolerance(H);
    const double n_tol = edge_tolerance(N);

    if (!p_on_n || (q_on_h && test_b && !test_a)) {
        if (!q_on_h) return result;
        HALFEDGE_s* M = close ? H : split_edge_at_projection(H, Q->point->pvec, q_tol, F);
        if (M == nullptr) return result;
        HALFEDGE_s* added = nullptr;
        if (!F) {
            if (M->vertex != far_vertex(N)) added = EUL_make_edge_face(N->backward, M);
        } else if (far_vertex(M) != N->vertex) {
            added = EUL_make_edge_face(M->backward, N);
            result = true;
        }
        if (added != nullptr) collapse_join(added, test_b);
        if (test_b) {
            HALFEDGE_s* former = N->other;
            set_merged_edge_tolerance(M, h_tol, n_tol);
            MOD_g_unslit_edge(M, N);
            if (F) tidy_vertex(former->vertex);
            else if (former->other != nullptr) tidy_vertex(former->other->vertex);
            return true;
        }
        return result;
    }

    HALFEDGE_s* M = close ? N : split_edge_at_projection(N, P->point->pvec, p_tol, !F);
    if (M == nullptr) return result;
    HALFEDGE_s* added = nullptr;
    if (!F) {
        if (H->vertex != far_vertex(M)) added = EUL_make_edge_face(M->backward, H);
    } else if (far_vertex(H) != M->vertex) {
        added = EUL_make_edge_face(H->backward, M);
    }
    if (added != nullptr) {
        result = true;
        collapse_join(added, test_a);
    }
    if (test_a) {
        HALFEDGE_s* former = H->other;
        set_merged_edge_tolerance(M, h_tol, n_tol);
        MOD_g_unslit_edge(M, H);
        if (F) {
            if (former->other != nullptr) tidy_vertex(former->other->vertex);
        } else {
            tidy_vertex(former->vertex);
        }
    }
    return result;
}
