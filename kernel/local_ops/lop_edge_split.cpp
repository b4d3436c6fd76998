// Splitting edges during recomputation (file label "LOP_OFFSET_EDGES"):
// an edge that no single new curve can replace is split at given points,
// each piece tagged with the edge it came from and given a fresh smoothness
// byte, and the new vertex a trial point at the split.
//
// Invariants: one parent edge has at most ten pieces in its body (the
// parent counting as one; an edge without a class-73 tag is its own
// parent), so splitting always ends; a point within the tolerance of an end
// vertex never splits; both pieces of a split carry a class-67 byte.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/geometry/qtp.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_OFFSET_EDGES";
constexpr int max_pieces = 10;

node* as_node(const void* n) { return reinterpret_cast<node*>(const_cast<void*>(n)); }

// States 0 and 15 let the work go on by themselves. With another state it goes on only while
// stop_on_failure is unset, so one failed edge need not end the run.
bool going_on(const replace_data* rd) { return rd->state == 0 || rd->state == 15 || !rd->stop_on_failure; }

void attach_byte(void* n, unsigned char value)
{
    auto* byte = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
    *byte = value;
    DS_attach_ephemeral(n, byte, LOP_eph_smoothness);
}

void attach_parent_tag(EDGE_s* edge, int tag)
{
    auto* word = static_cast<int*>(DS_alloc(sizeof(int), 2, nullptr));
    *word = tag;
    DS_attach_ephemeral(edge, word, LOP_eph_split_parent);
}

// Measures against the present end points, not the trial ones. The reach is the vertex tolerance,
// or half the session linear resolution when there is none, plus another half: at a resolution of
// 1e-8 a plain vertex reaches 1e-8 and one of tolerance 0.01 reaches 0.010000005.
bool within_end_vertex(const EDGE_s* edge, vector p)
{
    const double half = RES_session_linear() / 2;
    const HALFEDGE_s* h = edge->halfedge;
    for (const VERTEX_s* v : {h->vertex, h->other != nullptr ? h->other->vertex : nullptr}) {
        if (v == nullptr || v->point == nullptr) continue;
        const double tol = (v->tolerance != NULL_DOUBLE ? v->tolerance : half) + half;
        const vector d = v->point->pvec - p;
        if (std::sqrt(dot(d, d)) <= tol) return true;
    }
    return false;
}

// The number of edges of the body descending from the parent (itself
// included).
int pieces_of(const BODY_s* body, int parent)
{
    // Edges hang both straight under the body and under the shells of its regions; leaving out
    // either walk would make the count too low for the piece limit. The parent counts itself
    // because an untagged edge answers with its own tag.
    int count = 0;
    const auto count_edge = [&](const EDGE_s* e) {
        if (LOP_split_parent_tag(e) == parent) ++count;
    };
    for (const EDGE_s* e = body->edge; e != nullptr; e = e->next) count_edge(e);
    for (const REGION_s* r = body->region; r != nullptr; r = r->next)
        for (const SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next)
            for (const EDGE_s* e = sh->edge; e != nullptr; e = e->next) count_edge(e);
    return count;
}

const BODY_s* body_of(const HALFEDGE_s* he)
{
    if (he->loop != nullptr && he->loop->face->shell != nullptr) return he->loop->face->shell->body;
    const EDGE_s* e = he->edge;
    if (e != nullptr && e->owner != nullptr) {
        if (DS_node_type(e->owner) == BODY_nt) return reinterpret_cast<const BODY_s*>(e->owner);
        if (DS_node_type(e->owner) == SHELL_nt) return reinterpret_cast<const SHELL_s*>(e->owner)->body;
    }
    return nullptr;
}

}  // namespace

int LOP_split_parent_tag(const EDGE_s* edge)
{
    // The tag is handed on unchanged. If edge 40 is split, the new piece carries 40; when that
    // piece is split later, 40 is read from it and passed on, so later pieces still count under
    // edge 40.
    const auto* word = static_cast<const int*>(DS_find_ephemeral(edge, LOP_eph_split_parent));
    return word != nullptr ? *word : DS_tag_of_node(as_node(edge));
}

// Splits the edge, tags and reclassifies the pieces, then fits out the new vertex. It returns 0
// even when the split is refused; a refusal shows in the error topology and in he->vertex staying
// the same, which is what split_edge_at_pvec and split_and_intersect compare.
int split_edge(replace_data* rd, HALFEDGE_s* he, const vector* point, const cvec* at, const cvec* other_at,
               bool relax_vertex, int tag)
{
    constexpr const char* routine = "split_edge";
    (void)relax_vertex;
    EDGE_s* edge = he->edge;
    EDGE_s* piece = nullptr;
    VERTEX_s* made = nullptr;
    const bool plus = he->sense == '+';
    int result = 0;
    if (edge->tolerance == NULL_DOUBLE) {
        result = MOD_split_edge_at_point(&piece, &made, edge, plus, *at);
    } else {
        cvec points[2] = {*at, other_at != nullptr ? *other_at : *at};
        int n = 0;
        cvec ordered[2] = {};
        // A tolerant edge takes one point per halfedge, in the order of the edge's ring and not
        // with he first. A halfedge without a loop takes no place, so n can be less than two.
        for (HALFEDGE_s* h : EUL__ring_of(edge))
            if (h->loop != nullptr && n < 2) ordered[n++] = h == he ? points[0] : points[1];
        result = MOD_g_split_edge(&piece, &made, edge, plus, ordered, n);
    }
    if (result != MOD_tol_done) {
        LOP__add_err_topol(rd, as_node(edge), 5);
        return 0;
    }
    const bool has_vertices = he->vertex != nullptr;
    // From here on the code relies on he still lying on `edge` and ending at the new vertex, with
    // the new piece next to it as he->forward->edge. The comparison with `edge` keeps an edge that
    // follows itself from being handled as two pieces.
    EDGE_s* forward_piece = he->forward != nullptr ? he->forward->edge : nullptr;
    if (has_vertices && forward_piece != nullptr && forward_piece != edge) attach_parent_tag(forward_piece, tag);

    if (DS_find_ephemeral(edge, LOP_eph_smoothness) == nullptr)
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Smoothness ephemeral illegally absent");
    // The old byte was worked out for the whole edge, so it is dropped and worked out again for
    // the part that is left. A missing byte is only warned about; the edge gets a new one all the
    // same.
    DS_free_any_ephemeral(edge, LOP_eph_smoothness);
    attach_byte(edge, LOP__smooth_edge(rd, he) ? 1 : 0);
    if (forward_piece != nullptr && forward_piece != edge) {
        if (DS_find_ephemeral(forward_piece, LOP_eph_smoothness) != nullptr) {
            ERR_report(module_name, file_label, routine, ERR_warning, 0, "Smoothness ephemeral illegally present");
            DS_free_any_ephemeral(forward_piece, LOP_eph_smoothness);
        }
        attach_byte(forward_piece, LOP__smooth_edge(rd, forward_piece->halfedge) ? 1 : 0);
    }

    VERTEX_s* vx = he->vertex;
    if (vx == nullptr) return 0;
    // The new vertex gets one of two things: with a point, that point as trial geometry and no
    // smoothness byte; without one, a byte from vertex_smooth_test. split_and_intersect takes the
    // second way.
    if (point != nullptr) {
        LOP_set_trial_geom(as_node(vx), as_node(EUL_create_point(*point, DS_permanent)));
        return 0;
    }
    if (DS_find_ephemeral(vx, LOP_eph_smoothness) != nullptr) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Smoothness ephemeral illegally present");
        DS_free_any_ephemeral(vx, LOP_eph_smoothness);
    }
    attach_byte(vx, vertex_smooth_test(rd, vx, false) ? 1 : 0);
    return 0;
}

// Moves he on to the piece beyond after a split, so the points must come in the order he runs
// through them. A point is passed over without an error entry when it is unflagged, misses a
// tolerant edge's curve or lies at an end vertex. With only_flagged set and null flags, no point
// is used.
int split_edge_at_points(replace_data* rd, bool* split_done, HALFEDGE_s* he, const cvec* points,
                         const unsigned char* flags, int count, bool only_flagged)
{
    int result = 0;
    for (int i = 0; i < count && result == 0 && going_on(rd); ++i) {
        if (only_flagged && (flags == nullptr || flags[i] == 0)) continue;
        EDGE_s* edge = he->edge;
        if (edge == nullptr) break;
        const int parent = LOP_split_parent_tag(edge);
        const BODY_s* body = body_of(he);
        // With ten pieces present an eleventh is refused. The error entry sets state 5 and the
        // next line sets stop_on_failure, so going_on ends the loop on the next round although the
        // branch says continue.
        if (body != nullptr && pieces_of(body, parent) >= max_pieces) {
            LOP__add_err_topol(rd, as_node(edge), 5);
            rd->stop_on_failure = 1;
            continue;
        }
        cvec at = points[i];
        // On a tolerant edge the point is first moved onto he's own trimmed curve. The placing can
        // land beyond the trimmed ends, so the range is tested before the moved point is used.
        if (edge->tolerance != NULL_DOUBLE) {
            if (he->curve == nullptr || DS_node_type(he->curve) != TRIMMED_CURVE_nt) continue;
            cvec start{}, end{};
            QCU_trimmed_curve_bcurve(&start, &end, reinterpret_cast<TRIMMED_CURVE_s*>(he->curve));
            cvec on{};
            if (!LOP_place_on_curve(&on, start.curve, at.pvec)) continue;
            if (QCU_cvec_outside_bcurve(&on, &start, &end) != 0) continue;
            at = on;
        }
        if (within_end_vertex(edge, at.pvec)) continue;
        // Read before the split, because the edge may be tolerant afterwards. The remaining points
        // are given up when that happens, and also when the part left behind has turned out
        // smooth.
        const bool was_exact = edge->tolerance == NULL_DOUBLE;
        result = split_edge(rd, he, &at.pvec, &at, &at, false, parent);
        *split_done = true;
        const auto* byte = static_cast<const unsigned char*>(DS_find_ephemeral(edge, LOP_eph_smoothness));
        if ((was_exact && edge->tolerance != NULL_DOUBLE) || (byte != nullptr && *byte != 0)) break;
        // The points still to come lie on the piece beyond the split.
        if (he->forward != nullptr && he->forward->edge != nullptr) he = he->forward;
    }
    return result;
}

namespace {

// Estimates on both surfaces at the point, relaxed onto their intersection
// (mode 1).
bool relax_pair_from(svec* first, svec* second, node* surface1, node* surface2, vector point)
{
    REL_two_su_est_s estimate{};
    int status = 0;
    return REL_est_parms_on_surface(&estimate.first, surface1, point, 0, NULL_DOUBLE) != nullptr &&
           REL_est_parms_on_surface(&estimate.second, surface2, point, 0, NULL_DOUBLE) != nullptr &&
           REL_to_two_surfaces(first, second, &status, 1, &estimate);
}

// The new point of a vertex: its trial point, else its present point; null
// for no vertex.
const vector* new_point_of(const VERTEX_s* vx)
{
    if (vx == nullptr) return nullptr;
    const LOP_trial_record* r = LOP_get_trial_data(as_node(vx));
    if (r != nullptr && r->geometry != nullptr && DS_node_type(r->geometry) == POINT_nt)
        return &reinterpret_cast<const POINT_s*>(r->geometry)->pvec;
    return vx->point != nullptr ? &vx->point->pvec : nullptr;
}

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

}  // namespace

bool pair_at_point(svec* first, svec* second, HALFEDGE_s* he, node* surface1, node* surface2, vector point)
{
    if (surface1 == nullptr || surface2 == nullptr) return false;
    // The first try starts from the given point itself. If that does not relax, the point is
    // placed on the edge's basis curve and the relaxation starts again from there.
    if (relax_pair_from(first, second, surface1, surface2, point)) return true;
    bool sense = true;
    cvec start{}, end{};
    const bounded_curve piece = QTP_bcurve_of_halfedge(&sense, &start, &end, he, true);
    if (piece.start == nullptr || start.curve == nullptr) return false;
    cvec on{};
    if (!LOP_place_on_curve(&on, LOP_basis_curve(start.curve), point)) return false;
    return relax_pair_from(first, second, surface1, surface2, on.pvec);
}

// Works with two positions. The point relaxed onto both surfaces becomes the trial position of the
// new vertex; that position placed on the old curve tells where the edge is cut.
// LOP_split_not_needed means an end vertex already serves. LOP_split_failed comes with an error
// entry, except for a halfedge without an edge.
int split_edge_at_pvec(replace_data* rd, HALFEDGE_s* he, vector point, node* surface1, node* surface2,
                       vector* new_point)
{
    EDGE_s* edge = he->edge;
    if (edge == nullptr) return LOP_split_failed;
    const auto refuse = [&] {
        LOP__add_err_topol(rd, as_node(edge), 5);
        return LOP_split_failed;
    };

    // A point already at an end's new position splits nothing.
    for (const VERTEX_s* v : {he->vertex, he->other != nullptr ? he->other->vertex : nullptr}) {
        const vector* at = new_point_of(v);
        if (at != nullptr && distance(*at, point) <= RES_linear()) return LOP_split_not_needed;
    }

    const int parent = LOP_split_parent_tag(edge);
    const BODY_s* body = body_of(he);
    if (body != nullptr && pieces_of(body, parent) >= max_pieces) {
        refuse();
        // The error entry alone sets this flag only when the number of entries reaches
        // max_failures, so it is set here as well.
        rd->stop_on_failure = 1;
        return LOP_split_failed;
    }

    svec first{}, second{};
    if (!pair_at_point(&first, &second, he, surface1, surface2, point)) return refuse();

    // Where the split falls on the old curve.
    bool sense = true;
    cvec start{}, end{};
    const bounded_curve piece = QTP_bcurve_of_halfedge(&sense, &start, &end, he, true);
    if (piece.start == nullptr || start.curve == nullptr) return refuse();
    node* old_curve = LOP_basis_curve(start.curve);
    vector fault_point{};
    if (GCH_check_handler(module_name, "split_edge_at_pvec",
                          [&] { return GCH_check_curve(&fault_point, old_curve, 0); }) != 0)
        return refuse();
    cvec on{};
    if (!LOP_place_on_curve(&on, old_curve, first.pvec)) return refuse();
    on.curve = old_curve;
    // The placing uses the basis curve, which can run on past the edge's ends, so the point found
    // may not belong to the edge at all. Such a point is refused, not clamped to an end.
    if (QCU_cvec_outside_bcurve(&on, &start, &end) != 0) return refuse();
    // The first end test used the new positions of the vertices, this one uses the present ones. A
    // point can be clear of the former and still fall on an old end vertex.
    if (within_end_vertex(edge, on.pvec)) return LOP_split_not_needed;

    const VERTEX_s* before = he->vertex;
    split_edge(rd, he, &first.pvec, &on, &on, false, parent);
    if (he->vertex == before) return LOP_split_failed;  // refused and entered by the split
    if (new_point != nullptr) *new_point = first.pvec;
    return LOP_split_made;
}

namespace {

// The distance is given a sign by the sense of the face: 2 on a face of sense '-' becomes -2.
// Faces with 2 and -2 therefore do not count as equally offset in convexity_change_points.
double offset_of(const FACE_s* f)
{
    const auto* o = static_cast<const LOP_surf_offset*>(DS_find_ephemeral(f, LOP_eph_surf_offset));
    if (o == nullptr) return NULL_DOUBLE;
    return f->sense == '-' ? -o->distance : o->distance;
}

}  // namespace

// Needs two faces of equal signed offset, and gives points and flags in the form
// split_edge_at_points takes. On true the two DS_alloc blocks pass to the caller; on false both
// pointers are null and the count is 0.
bool convexity_change_points(cvec** points, unsigned char** flags, int* count, HALFEDGE_s* he, bool smooth,
                             bool rubber, FACE_s* face1, FACE_s* face2, node* surface1, node* surface2)
{
    *points = nullptr;
    *flags = nullptr;
    *count = 0;
    if (rubber || smooth || face1 == nullptr || face2 == nullptr || surface1 == nullptr || surface2 == nullptr)
        return false;
    const double o1 = offset_of(face1), o2 = offset_of(face2);
    if (o1 == NULL_DOUBLE || o2 == NULL_DOUBLE || std::fabs(o1 - o2) > RES_linear()) return false;
    bool sense = true;
    cvec start{}, end{};
    const bounded_curve piece = QTP_bcurve_of_halfedge(&sense, &start, &end, he, true);
    if (piece.start == nullptr || start.curve == nullptr) return false;
    bool at_start = false, at_end = false;
    convexity_piece pieces{};
    const int code = QCS_convexity(&at_start, &at_end, &pieces, surface1, face1->sense == '-', surface2,
                                   face2->sense == '-', piece.start, piece.end, nullptr, NULL_DOUBLE, false);
    // The change points are where one piece ends and the next begins.
    std::vector<cvec> found;
    // Three pieces give two change points, the ends of the first and the second; the end of the
    // last piece is no change, hence the test on p->next. Codes other than 10 give no points.
    if (code == 10)
        for (const convexity_piece* p = &pieces; p != nullptr && p->next != nullptr; p = p->next)
            if (p->curve.end != nullptr) found.push_back(*p->curve.end);
    // The first piece is a local variable and only its successors are heap blocks, so freeing
    // starts at pieces.next. This runs whatever the code was.
    for (convexity_piece* p = pieces.next; p != nullptr;) {
        convexity_piece* next = p->next;
        DS_free(p);
        p = next;
    }
    if (found.empty()) return false;
    // The points follow the bounded curve. When he runs against it, p1, p2, p3 becomes p3, p2, p1,
    // so that a walk along he meets them in order.
    if (sense != (he->sense == '+')) std::reverse(found.begin(), found.end());
    const int n = static_cast<int>(found.size());
    *points = static_cast<cvec*>(DS_alloc(n * static_cast<int>(sizeof(cvec)), 2, nullptr));
    *flags = static_cast<unsigned char*>(DS_alloc(n, 2, nullptr));
    const bool tolerant = he->edge->tolerance != NULL_DOUBLE;
    for (int i = 0; i < n; ++i) {
        (*points)[i] = found[static_cast<size_t>(i)];
        // On a tolerant edge the flag is 1 for each point. On an exact one it is 1 only if neither
        // surface conversion answers 2 and the classification is 1, 2, 7, 8 or 9.
        unsigned char flag = tolerant ? 1 : 0;
        if (!tolerant) {
            svec a{}, b{};
            cvec at = found[static_cast<size_t>(i)];
            if (QCS_svec_from_cvec(&a, surface1, &at) != 2 && QCS_svec_from_cvec(&b, surface2, &at) != 2) {
                const int c = ISS_classify_pvec(&a, &b);
                flag = (c == 1 || c == 2 || c == 7 || c == 8 || c == 9) ? 1 : 0;
            }
        }
        (*flags)[i] = flag;
    }
    *count = n;
    return true;
}

// Sets *retry once a split is made. Only the first two new vertices and positions are handed back,
// though later terminators can still split; slots not filled hold null and null_vector. A refused
// terminator does not end the walk unless going_on turns false.
int split_at_terminators(replace_data* rd, bool* retry, VERTEX_s* made[2], vector positions[2], HALFEDGE_s* he,
                         ISS_svec_pair* terminators, node* surface1, node* surface2)
{
    *retry = false;
    made[0] = made[1] = nullptr;
    positions[0] = positions[1] = null_vector;
    EDGE_s* edge = he->edge;
    if (edge == nullptr) return 0;
    // Taken once, before the first split, so the loop compares with the ends of the whole edge,
    // while split_edge_at_pvec compares with the ends as they stand at its call.
    const vector* ends[2] = {new_point_of(edge->halfedge->vertex),
                             edge->halfedge->other != nullptr ? new_point_of(edge->halfedge->other->vertex) : nullptr};
    // A received list is walked with a cap.
    constexpr int terminator_limit = 64;
    int n = 0, walked = 0;
    for (ISS_svec_pair* t = terminators; t != nullptr && walked < terminator_limit && going_on(rd);
         t = t->next, ++walked) {
        if (t->svec_1 == nullptr) continue;
        const vector p = t->svec_1->pvec;
        bool near_end = false;
        for (const vector* e : ends)
            if (e != nullptr && distance(*e, p) <= RES_linear()) near_end = true;
        if (near_end) continue;
        vector at = null_vector;
        if (split_edge_at_pvec(rd, he, p, surface1, surface2, &at) != LOP_split_made) continue;
        *retry = true;
        if (n < 2) {
            made[n] = he->vertex;
            positions[n] = at;
            ++n;
        }
    }
    return 0;
}

// Cuts the edge at its middle, then intersects the surfaces from the given point to find a trial
// curve for the piece beyond. True tells only that the split was made: it is also returned when
// the point does not relax or no curve comes out.
bool split_and_intersect(replace_data* rd, HALFEDGE_s* he, VERTEX_s* new_vertex, vector point, node* surface1,
                         node* surface2)
{
    (void)new_vertex;
    EDGE_s* edge = he->edge;
    if (edge == nullptr) return false;
    bool sense = true;
    cvec start{}, end{};
    const bounded_curve piece = QTP_bcurve_of_halfedge(&sense, &start, &end, he, true);
    if (piece.start == nullptr || start.curve == nullptr) return false;
    cvec middle{};
    if (QCU_mid_cvec(&middle, &start, &end, 0) == 4) return false;
    const VERTEX_s* before = he->vertex;
    split_edge(rd, he, nullptr, &middle, &middle, false, LOP_split_parent_tag(edge));
    if (he->vertex == before || he->forward == nullptr || he->forward->edge == nullptr) return false;
    svec a{}, b{};
    if (!relax_pair_from(&a, &b, surface1, surface2, point)) return true;
    ISS_segment results{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminator_points = nullptr;
    const int code = ISS_intersect_at_pvec(&results, &isolated, &terminator_points, &a, &b, RES_size_box(), 3);
    if ((code == 0 || code == 2) && results.start != nullptr && results.start->curve != nullptr)
        LOP_set_edge_trial_curve(he->forward->edge, results.start->curve);
    return true;
}

// The first trial curve that fits wins, so the result can depend on the order of halfedges at the
// vertex. The position handed back is the one on the curve, not the given point; on false
// *point_out is left alone.
bool vertex_point_on_trial_curves(VERTEX_s* vertex, vector* point_out, vector point, double tolerance)
{
    constexpr int round_limit = 4096;
    int walked = 0;
    for (HALFEDGE_s* h = vertex->halfedge; h != nullptr && walked < round_limit; h = h->next_at_vx, ++walked) {
        EDGE_s* e = h->edge;
        if (e == nullptr) continue;
        const LOP_trial_record* r = LOP_get_trial_data(as_node(e));
        node* c = r != nullptr ? r->geometry : nullptr;
        // Reached with c still null only when the edge has no trial geometry. The walk tries
        // e->halfedge, then its partner, and stops at the first geometry found.
        for (HALFEDGE_s* g = e->halfedge; c == nullptr && g != nullptr; g = g == e->halfedge ? g->other : nullptr) {
            const LOP_trial_record* rh = LOP_get_trial_data(as_node(g));
            c = rh != nullptr ? rh->geometry : nullptr;
        }
        if (c == nullptr) continue;
        c = LOP_basis_curve(c);
        cvec on{};
        // The strict test at linear resolution comes first. The second accepts a curve within the
        // caller's tolerance: a point 0.003 away passes when that is 0.005.
        if (COI_pvec_curve(&on, point, c, RES_linear())) {
            *point_out = on.pvec;
            return true;
        }
        if (LOP_place_on_curve(&on, c, point) && distance(on.pvec, point) <= tolerance) {
            *point_out = on.pvec;
            return true;
        }
    }
    return false;
}
