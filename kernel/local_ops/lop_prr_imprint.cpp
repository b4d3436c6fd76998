// Imprinting and gluing at the twist vertices of the post-replace repair
// (file label "LOP_PRR_IMPRINT"), and the count of marked edges at an edge's
// far vertex that the curve imprint asks for.
//
// Invariants: the walks round a vertex go through its bounded fin chain;
// nothing here changes the model unless it imprints or glues.
#include <algorithm>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/check/qtp.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/blend/ble.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ifa.h"
#include "kernel/local_ops/eul.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"
#include "kernel/local_ops/lop.h"
#include "kernel/model/eul.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_PRR_IMPRINT";

// The record holds tags rather than pointers, so a reader has to look each node up again and can
// then notice that it has gone. A null split is stored as 0, which phase 5 reads as no split
// vertex.
LOP_split_face* new_split_record(FACE_s* old_face, FACE_s* new_face, int root, bool root_flag, int kind,
                                 node* split)
{
    auto* r = static_cast<LOP_split_face*>(DS_alloc(sizeof(LOP_split_face), 1, nullptr));
    r->new_face = DS_tag_of_node(new_face);
    r->old_face = DS_tag_of_node(old_face);
    r->root = root;
    r->root_flag = root_flag ? 1 : 0;
    r->kind = static_cast<unsigned char>(kind);
    r->split_vertex = split != nullptr ? DS_tag_of_node(split) : 0;
    return r;
}

// Hangs the record at the end of the face's chain of split records.
void append_split_record(FACE_s* face, LOP_split_face* record)
{
    LOP_split_face* head = nullptr;
    // The first record of a face becomes its ephemeral. Later ones are linked behind it through
    // next, so the head stays the record of the face's earliest split, and label_split_face relies
    // on that when it reads the root.
    if (!LOP__find_split_face(&head, reinterpret_cast<node*>(face))) {
        DS_attach_ephemeral(face, record, LOP_eph_split_face);
        return;
    }
    // The guard ends the walk after 100000 links, so a chain that runs back into itself cannot
    // hang it.
    int guard = 0;
    while (head->next != nullptr && ++guard < 100000) head = head->next;
    head->next = record;
}

// The loop count is a snapshot taken now. Whoever moves loops between faces afterwards has to take
// it again, as label_split_face does for a face that already had data.
LOP_face_loop_data* new_face_loop_data(FACE_s* face)
{
    auto* d = static_cast<LOP_face_loop_data*>(DS_alloc(sizeof(LOP_face_loop_data), 1, nullptr));
    d->loop_count = static_cast<int>(QTP__face_loops(face).size());
    DS_attach_ephemeral(face, d, LOP_eph_face_loop_data);
    return d;
}

// Attaches without looking for data already there, so callers test LOP_find_loop_data first and a
// loop keeps the data it was first given.
void give_loop_data(LOOP_s* loop, int type, bool valid)
{
    auto* d = static_cast<LOP_loop_data*>(DS_alloc(sizeof(LOP_loop_data), 1, nullptr));
    d->loop_type = type;
    d->valid = valid ? 1 : 0;
    DS_attach_ephemeral(loop, d, LOP_eph_loop_data);
}

}  // namespace

// Answers whether more than two marked edges are met round the far end of the edge: two marks give
// false, three give true. A missing edge, halfedge or far vertex gives false, so a ring edge
// without vertices does too.
bool LOP__far_vx_marked_eds(EDGE_s* edge, VERTEX_s* vertex)
{
    if (edge == nullptr || edge->halfedge == nullptr) return false;
    VERTEX_s* far = edge->halfedge->vertex;
    // A halfedge's vertex is its end. When that end is the given vertex, the far one is read from
    // the opposite halfedge. An edge closed at the vertex therefore has that same vertex as its
    // far one.
    if (far == vertex && edge->halfedge->other != nullptr) far = edge->halfedge->other->vertex;
    if (far == nullptr) return false;
    int marked = 0;
    // The marks are EUL_eph_tmp_marker ephemerals on the edges. They are looked up here but not
    // set, so the count means something only while a caller has them in place.
    for (HALFEDGE_s* h : EUL__vertex_chain(far, file_label, "LOP__far_vx_marked_eds"))
        if (h->edge != nullptr && DS_find_ephemeral(h->edge, EUL_eph_tmp_marker) != nullptr) ++marked;
    return marked > 2;
}

// Books a split that has already been made in the model: both faces get a split record, face-loop
// data and data for loops without it, and the new face joins the split family. The loops must
// already sit on their final faces, because they are counted and checked here.
int label_split_face(LOP_loop_data* loop_data, FACE_s* old_face, FACE_s* new_face, node* split, int kind)
{
    LOP_split_face* old_record = nullptr;
    LOP__find_split_face(&old_record, reinterpret_cast<node*>(old_face));
    const int own_tag = DS_tag_of_node(old_face);
    // The root is inherited through repeated splits. If face 10 splits off 11, both records have
    // root 10 and only the one on 10 has the root flag. If 11 later splits off 12, its first
    // record gives root 10 again, which is not its own tag 11, so neither new record is flagged.
    const int root = old_record != nullptr ? old_record->root : own_tag;
    const bool old_is_root = root == own_tag;
    // Both records name the same old and new face and differ in the root flag alone. The old
    // face's earlier record has to be read before this append, or a first split would find the
    // record just made.
    append_split_record(old_face, new_split_record(old_face, new_face, root, old_is_root, kind, split));
    append_split_record(new_face, new_split_record(old_face, new_face, root, false, kind, split));

    // When the old face already had loop data, loops left without data by the split inherit
    // loop_data, which the caller copied from the loop before the split. The old face's count is
    // taken again because the split may have moved loops to the new face.
    if (LOP_face_loop_data* old_data = LOP_find_face_loop_data(old_face)) {
        old_data->loop_count = static_cast<int>(QTP__face_loops(old_face).size());
        if (LOP_find_face_loop_data(new_face) == nullptr) new_face_loop_data(new_face);
        // One surface among the two faces is enough to give loop data on both. With no surface on
        // either, the loops go without, and loop_data may then be null.
        if (new_face->surface != nullptr || old_face->surface != nullptr) {
            if (loop_data == nullptr)
                ERR_report(module_name, file_label, "label_split_face", ERR_severe, 0, "No face loop data here");
            for (FACE_s* f : {old_face, new_face})
                for (LOOP_s* l : QTP__face_loops(f))
                    if (LOP_find_loop_data(l) == nullptr) give_loop_data(l, loop_data->loop_type, loop_data->valid);
        }
    } else {
        // With no earlier data to inherit, type and validity are worked out from the loops
        // themselves, separately for the two faces.
        for (FACE_s* f : {old_face, new_face}) {
            LOP_face_loop_data* d = LOP_find_face_loop_data(f);
            if (d == nullptr) d = new_face_loop_data(f);
            // The answer 14 from the loop check marks the face invalid, and the loops given data
            // below then get valid = 0. The flag is set before the surface test, so a face without
            // a surface can carry it too.
            if (QTP_check_loops(f, false) == 14) d->invalid_loop = 1;
            if (f->surface == nullptr) continue;
            for (LOOP_s* l : QTP__face_loops(f))
                if (LOP_find_loop_data(l) == nullptr) give_loop_data(l, QTP_loop_type(l, false), !d->invalid_loop);
        }
    }
    // The record is looked up again because a first split attached it only a few steps above,
    // after old_record had been read as null.
    const LOP_split_face* old_now = nullptr;
    LOP__find_split_face(const_cast<LOP_split_face**>(&old_now), reinterpret_cast<node*>(old_face));
    LIST_s* old_family = old_now != nullptr ? old_now->family : nullptr;
    // The new face is entered under its own tag and then with its relatives: in the old face's
    // family list when there is one, otherwise under the old face's tag.
    LOP__add_to_split_face_list(DS_tag_of_node(new_face), nullptr, new_face);
    if (old_family != nullptr)
        LOP__add_to_split_face_list(0, old_family, new_face);
    else
        LOP__add_to_split_face_list(own_tag, nullptr, new_face);
    return 1;
}

// ---------------------------------------------------------------------------
// Imprinting and gluing
// ---------------------------------------------------------------------------

namespace {

// Checks nothing and passes null through, which lets imprint_and_glue hand on a missing twist
// vertex as a null node.
node* as_node(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }

// A vertex without its own tolerance counts for half the session's linear resolution. Two such
// vertices, whose tolerances are added by the caller, thus meet when they lie within one full
// resolution.
double tolerance_of(const VERTEX_s* v)
{
    return v == nullptr || v->tolerance == NULL_DOUBLE ? 0.5 * RES_session_linear() : v->tolerance;
}

vector point_of(const VERTEX_s* v) { return v != nullptr && v->point != nullptr ? v->point->pvec : null_vector; }

// Squares are compared, which saves the root, and a distance equal to the tolerance still counts
// as near. An offset of (3, 4, 0) with tolerance 5 gives 25 <= 25, so true.
bool near(vector a, vector b, double tolerance)
{
    const vector d = a - b;
    return dot(d, d) <= tolerance * tolerance;
}

// A halfedge stores the vertex at its end, so its start is the end of the halfedge before it in
// the loop.
VERTEX_s* start_of(const HALFEDGE_s* h) { return h->backward != nullptr ? h->backward->vertex : nullptr; }

// The vertex of a twist-vertex record when it is alive.
VERTEX_s* live_vertex(const LOP_twist_vertex* record)
{
    if (record == nullptr || record->vertex == 0) return nullptr;
    node* n = DS_node_of_tag(record->vertex);
    // The tag is resolved at each call, so callers ask again after a step that may have removed
    // the vertex. A node of another type counts as no vertex.
    return n != nullptr && DS_node_type(n) == VERTEX_nt ? reinterpret_cast<VERTEX_s*>(n) : nullptr;
}

// Order does not matter: [F, G] equals [G, F]. The length test keeps a shorter list from passing
// because its faces all occur in the longer one.
bool same_faces(LIST_s* a, LIST_s* b)
{
    const int n = LIS_length(a);
    if (n != LIS_length(b)) return false;
    for (int i = 1; i <= n; ++i)
        if (!LIS_holds_pointer(b, LIS_pointer_at(a, i))) return false;
    return true;
}

// Marks done the twist vertices at the far ends of the edge from the
// record's vertex whose face lists equal the record's.
void mark_far_vertices_done(EDGE_s* edge, const LOP_twist_vertex* record)
{
    if (edge == nullptr || edge->halfedge == nullptr || record == nullptr) return;
    for (VERTEX_s* v : {edge->halfedge->vertex, edge->halfedge->other != nullptr ? edge->halfedge->other->vertex : nullptr}) {
        // The record's own vertex is left out since it is the one being worked on. A ring edge has
        // no vertices and marks nothing.
        if (v == nullptr || DS_tag_of_node(v) == record->vertex) continue;
        auto* tv = static_cast<LOP_twist_vertex*>(DS_find_ephemeral(v, LOP_eph_twist_vertex));
        if (tv != nullptr && same_faces(tv->faces, record->faces)) tv->done = 1;
    }
}

struct face_list {
    std::vector<FACE_s*> faces;
};

// Callback for MOD_for_faces_at_vertex. The data pointer must be a face_list, as the cast is
// unchecked.
int collect_face(FACE_s* face, void* data)
{
    static_cast<face_list*>(data)->faces.push_back(face);
    return 1;
}

// Appends each face round the edge's vertices that has a surface, is not yet
// listed and is not a root of a split.
void note_glued_faces(LOP_prr_record* prr, EDGE_s* edge)
{
    // Without a list in the repair record nothing is gathered, so callers need not test for it.
    if (prr->glued_faces == nullptr || edge->halfedge == nullptr) return;
    for (VERTEX_s* v : {edge->halfedge->vertex, edge->halfedge->other != nullptr ? edge->halfedge->other->vertex : nullptr}) {
        if (v == nullptr) continue;
        face_list round;
        MOD_for_faces_at_vertex(v, collect_face, &round);
        for (FACE_s* f : round.faces) {
            if (f->surface == nullptr) continue;
            LOP_split_face* r = nullptr;
            if (LOP__find_split_face(&r, as_node(f)) && r->root_flag) continue;
            const int tag = DS_tag_of_node(f);
            // Faces are kept by tag and added once, so a face that touches both ends of the edge
            // does not appear twice.
            LIS_add_unique(prr->glued_faces, &tag);
        }
    }
}

// The loop of the face through the vertex that carries loop data.
LOOP_s* loop_with_data_at(FACE_s* face, const VERTEX_s* v)
{
    // Takes the first loop that both carries data and passes through the vertex. A loop through
    // the vertex without data is passed over, so null can mean missing data as well as a missing
    // loop.
    for (LOOP_s* l : QTP__face_loops(face)) {
        if (LOP_find_loop_data(l) == nullptr) continue;
        for (HALFEDGE_s* h : QTP__loop_ring(l))
            if (h->vertex == v) return l;
    }
    return nullptr;
}

// Whether a face carries face-loop data with its invalid-loop byte and no
// split record.
bool invalid_unsplit(FACE_s* face)
{
    const LOP_face_loop_data* d = LOP_find_face_loop_data(face);
    LOP_split_face* r = nullptr;
    return d != nullptr && d->invalid_loop && !LOP__find_split_face(&r, as_node(face));
}

bool split_off(FACE_s* face)
{
    LOP_split_face* r = nullptr;
    // Holds for a face with exactly one split record that is not flagged as root. A piece that was
    // split again has a second record linked behind the first and no longer counts.
    return LOP__find_split_face(&r, as_node(face)) && r->next == nullptr && !r->root_flag;
}

// Whether the faces across the loop's stretch from `from` to `to` (either
// way round) include one the test picks.
template <class Test>
bool stretch_passes(HALFEDGE_s* from, HALFEDGE_s* to, Test test)
{
    // The walk goes forward from `from` to `to` and then forward from `to` to `from`. For two
    // different halfedges of one loop the passes together cover the whole ring, with both ends
    // included. When the two are the same halfedge, just that one is tested.
    for (HALFEDGE_s* a : {from, to}) {
        HALFEDGE_s* b = a == from ? to : from;
        int guard = 0;
        for (HALFEDGE_s* h = a; h != nullptr && ++guard < 1000000; h = h->forward) {
            if (h->other != nullptr && h->other->loop != nullptr && test(h->other->loop->face)) return true;
            if (h == b) break;
        }
    }
    return false;
}

}  // namespace

// Tells whether two edges about to be glued run the same way, trying the cheapest evidence first:
// shared vertices, then vertices that meet within tolerance, then curve tangents. When the
// tangents cannot be had, decided becomes false and the returned value means nothing.
bool LOP_glue_same_sense(bool* decided, EDGE_s* first, EDGE_s* second)
{
    *decided = true;
    HALFEDGE_s *a = first->halfedge, *b = second->halfedge;
    VERTEX_s *a1 = a->other != nullptr ? a->other->vertex : nullptr, *a2 = a->vertex;
    VERTEX_s *b1 = b->other != nullptr ? b->other->vertex : nullptr, *b2 = b->vertex;
    if (a1 != nullptr && a2 != nullptr && b1 != nullptr && b2 != nullptr) {
        // Start and end are compared by identity. With a running P to Q, an edge P to R gives true
        // and an edge Q to P gives false.
        if (a1 == b1 || a2 == b2) return true;
        if (a1 == b2 || a2 == b1) return false;
        const auto meet = [](VERTEX_s* p, VERTEX_s* q) {
            return near(point_of(p), point_of(q), tolerance_of(p) + tolerance_of(q));
        };
        // One meeting pair is enough. The vertices need not be shared yet, because the glue is
        // still to come, so their positions are compared within the sum of both tolerances.
        if (meet(a1, b1) || meet(a2, b2)) return true;
        if (meet(a1, b2) || meet(a2, b1)) return false;
        ERR_report(module_name, file_label, "imprint_and_glue", ERR_severe, 0, "Cannot compute same_sense");
    }
    // Ring edges have no vertices and are decided here. The start of the first curve is placed on
    // the second, and the two tangents are compared at that point.
    bool sense_a = true, sense_b = true;
    cvec as{}, ae{}, bs{}, be{};
    const bounded_curve ca = QTP_bcurve_of_edge(&sense_a, &as, &ae, first, true);
    const bounded_curve cb = QTP_bcurve_of_edge(&sense_b, &bs, &be, second, true);
    vector ta{}, tb{};
    cvec on_b{};
    if (ca.start == nullptr || cb.start == nullptr) {
        *decided = false;
    } else {
        cvec at_a = *ca.start;
        if (QCU_tangent(&ta, &at_a) != 0 || !LOP_place_on_curve(&on_b, cb.start->curve, at_a.pvec) ||
            QCU_tangent(&tb, &on_b) != 0)
            *decided = false;
    }
    if (!*decided) {
        ERR_report(module_name, file_label, "imprint_and_glue", ERR_mild_internal, 0, "Failed to compute same_sense");
        return false;
    }
    // The sign of the product compares the curves, and the sense flags carry that over to the
    // edges. Opposed tangents with flags true and false give false == false, so the edges agree. A
    // product no greater than the linear resolution counts as opposed.
    return (dot(ta, tb) > RES_linear()) == (sense_a == sense_b);
}

// Chooses the side that is passed to the imprint for the new face. With a live twist vertex the
// faces round it decide. Otherwise the decision comes from the loop stretch between the ends of
// the face's interval.
bool new_face_is_on_right(LOP_twist_vertex* record, FACE_s* face, FACE_s* other, IFA_s* segment)
{
    if (VERTEX_s* v = live_vertex(record)) {
        HALFEDGE_s* leaving = nullptr;
        // The first halfedge of the face that starts at the twist vertex is taken. The face across
        // it is the evidence for the side, so without one the configuration is reported as
        // spurious.
        for (LOOP_s* l : QTP__face_loops(face))
            for (HALFEDGE_s* h : QTP__loop_ring(l))
                if (leaving == nullptr && h->edge != nullptr && start_of(h) == v) leaving = h;
        if (leaving == nullptr || leaving->other == nullptr || leaving->other->loop == nullptr)
            ERR_report(module_name, file_label, "new_face_is_on_right", ERR_severe, 0,
                       "Spurious topological configuration");
        FACE_s* across = leaving->other->loop->face;
        if (across->surface != nullptr) {
            // The two tests are combined by exclusive or: a reversed face with face A across gives
            // true != true, so false. A reversed other face turns the answer once more.
            bool answer = (face->sense == '-') != (across == record->face_a);
            if (other != nullptr && other->sense == '-') answer = !answer;
            return answer;
        }
        // A face across without a surface says nothing by its sense. The faces round its loop are
        // looked at instead, and one invalid face that was never split is enough to answer false.
        for (HALFEDGE_s* h : QTP__loop_ring(leaving->other->loop))
            if (h->other != nullptr && h->other->loop != nullptr && invalid_unsplit(h->other->loop->face)) return false;
        return true;
    }
    IFA_i* interval = nullptr;
    // A segment holds one interval for each of the two faces, and first_face tells which belongs
    // to this face.
    if (segment != nullptr) interval = segment->first_face == face ? segment->first : segment->second;
    HALFEDGE_s *a = nullptr, *b = nullptr;
    if (interval != nullptr && interval->lower != nullptr && interval->upper != nullptr) {
        a = interval->lower->halfedge;
        b = interval->upper->halfedge;
    }
    // If the interval does not give a halfedge at both ends, the first halfedge of the face's loop
    // and its successor stand in for the stretch.
    if (a == nullptr || b == nullptr) {
        a = face->loop != nullptr ? face->loop->halfedge : nullptr;
        b = a != nullptr ? a->forward : nullptr;
    }
    // Halfedges on different loops have no stretch between them, so the answer falls back to
    // false.
    if (a == nullptr || b == nullptr || a->loop != b->loop) return false;
    if (stretch_passes(a, b, invalid_unsplit)) return true;
    return stretch_passes(a, b, split_off);
}

// Turns one interval into an edge of the face and appends it to the list. An interval along an
// edge reuses that edge, and others are imprinted. imprint_and_glue pairs the lists of both faces
// by position, so the order of calls must be the same for both. False means the attempt must be
// given up.
bool imprint_interval(bool* imprinted, LIST_s* edges, IFA_i* interval, FACE_s* face, node* twist_vertex,
                      bool new_face_on_right)
{
    static constexpr const char* routine = "imprint_interval";
    if (interval->type == IFA_on_edge) {
        HALFEDGE_s* h = interval->lower != nullptr ? interval->lower->halfedge : nullptr;
        if (h == nullptr && interval->upper != nullptr) h = interval->upper->halfedge;
        // With no edge to be found nothing is appended, yet the answer is true. The caller's
        // comparison of list lengths then shows that the pair is incomplete.
        if (h == nullptr || h->edge == nullptr) return true;
        EDGE_s* edge = h->edge;
        const vector ends[2] = {interval->lower->curve_cvec.pvec, interval->upper->curve_cvec.pvec};
        // An edge already taken for an earlier segment cannot be used twice, so the rest of its
        // loop is searched for another one.
        if (LIS_holds_pointer(edges, edge)) {
            // Another edge of the run, exact and holding neither end.
            EDGE_s* other = nullptr;
            int guard = 0;
            for (HALFEDGE_s* g = h->forward; g != h && other == nullptr && ++guard < 1000000; g = g->forward) {
                // Tolerant edges and edges already in the list are passed over.
                if (g->edge == nullptr || g->edge->tolerance != NULL_DOUBLE || LIS_holds_pointer(edges, g->edge)) continue;
                bool sense = true;
                cvec s{}, e{}, hit{};
                const bounded_curve bc = QTP_bcurve_of_edge(&sense, &s, &e, g->edge, true);
                if (bc.start == nullptr) continue;
                const double tol = 0.5 * RES_session_linear();
                if (!COI_pvec_cvecs_apprx(&hit, ends[0], bc.start, bc.end, tol) &&
                    !COI_pvec_cvecs_apprx(&hit, ends[1], bc.start, bc.end, tol))
                    other = g->edge;
            }
            if (other == nullptr) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "t_he null for ed_to_glue $=node",
                           edge);
                return false;
            }
            edge = other;
        }
        // An edge without a vertex is a ring. If the interval's ends also meet, the interval runs
        // right round it and the edge is taken whole.
        const bool ring = edge->halfedge->vertex == nullptr;
        const auto end_tolerance = [](const IFA_e* end) {
            return end->tolerance == NULL_DOUBLE ? 0.5 * RES_session_linear() : end->tolerance;
        };
        // The two ends meet when they lie within the sum of their tolerances.
        const bool ends_meet =
            near(ends[0], ends[1], end_tolerance(interval->lower) + end_tolerance(interval->upper));
        if (!(ring && ends_meet)) {
            // The sense of the split from the interval curve's tangent
            // against the edge's.
            for (IFA_e* end : {interval->lower, interval->upper}) {
                // An end that already sits at a vertex needs no split.
                if (end == nullptr || end->vertex != nullptr) continue;
                vector ti{}, te{};
                cvec on_curve = end->curve_cvec, on_edge = end->edge_cvec;
                // The split runs as plus unless both tangents are available and point against each
                // other.
                bool plus = true;
                if (on_edge.curve != nullptr && QCU_tangent(&ti, &on_curve) == 0 && QCU_tangent(&te, &on_edge) == 0) {
                    // For an exact edge the tangent is turned when the interval lies on the
                    // halfedge opposite the edge's own, so that both tangents are compared in the
                    // direction of the interval's halfedge. A tolerant edge's tangent is used as
                    // it is.
                    if (edge->tolerance == NULL_DOUBLE && h != edge->halfedge) te = -te;
                    plus = dot(ti, te) >= 0;
                }
                EDGE_s* piece = nullptr;
                VERTEX_s* vertex = nullptr;
                // The point on the edge itself is preferred to the one on the interval's curve,
                // which may be slightly off the edge.
                cvec at = on_edge.curve != nullptr ? on_edge : on_curve;
                MOD_split_edge_at_point(&piece, &vertex, edge, plus, at);
            }
        }
        LIS_append_pointer(edges, edge);
        return true;
    }
    // Any other interval: imprint it with the loop data of the split loop.
    LOOP_s* loop = nullptr;
    auto* vertex = twist_vertex != nullptr && DS_node_type(twist_vertex) == VERTEX_nt ? reinterpret_cast<VERTEX_s*>(twist_vertex) : nullptr;
    if (vertex != nullptr) {
        // With a twist vertex no other loop will do: the data must come from the loop through that
        // vertex, since it is handed on to the loops the split creates.
        loop = loop_with_data_at(face, vertex);
        if (loop == nullptr)
            ERR_report(module_name, file_label, routine, ERR_severe, 0, "Did not find loop for loop data");
    } else {
        // Without a vertex the search widens step by step: the loop at the interval's lower end,
        // the face's first loop, then the first loop that carries data.
        if (interval->type == IFA_in_face && interval->lower != nullptr && interval->lower->halfedge != nullptr)
            loop = interval->lower->halfedge->loop;
        if (loop == nullptr) loop = face->loop;
        if (loop == nullptr || LOP_find_loop_data(loop) == nullptr) {
            loop = nullptr;
            for (LOOP_s* l : QTP__face_loops(face))
                if (loop == nullptr && LOP_find_loop_data(l) != nullptr) loop = l;
        }
        if (loop == nullptr) ERR_report(module_name, file_label, routine, ERR_severe, 0, "Can't find loop data");
    }
    // The data is copied by value before the imprint, because the imprint may change or replace
    // the loop that holds it.
    LOP_loop_data copy = *LOP_find_loop_data(loop);
    LIST_s* faces = nullptr;
    if (BLE_direct_imprint(&faces, face, 0, new_face_on_right ? 1 : 0, nullptr, nullptr) != 0) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failure from IMP");
        return false;
    }
    // More than one face in the list means that the face was split. The first one that is not the
    // original is labelled as the new face, and the loop stops there.
    if (LIS_length(faces) > 1) {
        for (int i = 1; i <= LIS_length(faces); ++i) {
            auto* f = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, i));
            if (f == face) continue;
            label_split_face(&copy, face, f, twist_vertex, 0);
            break;
        }
    }
    if (faces != nullptr) LIS_free(faces);
    // The interval's result is read after the imprint. Only an edge is appended and sets
    // imprinted, so an interval that ended as a vertex adds nothing to glue.
    if (interval->result != nullptr && DS_node_type(interval->result) == EDGE_nt) {
        LIS_append_pointer(edges, interval->result);
        *imprinted = true;
    }
    return true;
}

// Finds where the curves run through both faces at once, imprints those stretches on both and
// glues the resulting edges pair by pair. A false answer can come after the model has already been
// changed. True is also given when nothing needed imprinting.
bool imprint_and_glue(LOP_prr_record* prr, LOP_twist_vertex* record, int n_points, const double* points,
                      FACE_s* first, FACE_s* second, int n_curves, const bounded_curve* curves)
{
    DS_temp_scope frame;
    IFA_s* segments = nullptr;
    for (int c = 0; c < n_curves; ++c) {
        IFA_i *on_first = nullptr, *on_second = nullptr;
        // Without a point array the count is replaced by IFA_no_singular_points, whatever n_points
        // says.
        const int count = points != nullptr ? n_points : IFA_no_singular_points;
        if (IFA_face_x_curve(&on_first, first, curves[c].start, curves[c].end, count, points, 0, nullptr, nullptr,
                             false, 0, 0) == IFA_failure ||
            IFA_face_x_curve(&on_second, second, curves[c].start, curves[c].end, count, points, 0, nullptr,
                             nullptr, false, 0, 0) == IFA_failure)
            return false;
        // Each interval on the first face is tried against each on the second, and one pair can
        // yield up to two segments. An overlap answer of 3 gives up before either face has been
        // imprinted.
        for (IFA_i* a = on_first; a != nullptr; a = a->next)
            for (IFA_i* b = on_second; b != nullptr; b = b->next) {
                IFA_overlap_t overlap{};
                const int answer = IFA_overlap(&overlap, curves[c].start, curves[c].end, a, b);
                if (answer == 3) return false;
                for (IFA_s* segment : {overlap.first, overlap.second})
                    if (segment != nullptr && segment->first->type != IFA_point && segment->second->type != IFA_point)
                        IFA_chain_segment(&segments, segment);
            }
    }
    LIST_s* first_edges = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* second_edges = LIS_create(LIS_pointer_type, LIS_temporary);
    node* vertex = as_node(live_vertex(record));
    bool imprinted = false, ok = true;
    // The first face is imprinted before the side for the second is worked out, so that decision
    // sees the model as the first imprint left it. A failure on the first face skips the second.
    for (IFA_s* segment = segments; segment != nullptr && ok; segment = segment->next) {
        ok = imprint_interval(&imprinted, first_edges, segment->first, first, vertex,
                              new_face_is_on_right(record, first, second, segment)) &&
             imprint_interval(&imprinted, second_edges, segment->second, second, vertex,
                              new_face_is_on_right(record, second, first, segment));
    }
    // Cleared before the result is looked at, so a failed run leaves no pending imprint data on
    // the body either.
    BLE_direct_imprint_clear(prr->body);
    if (!ok) return false;
    // Intervals that all lay along existing edges count as nothing imprinted, and the listed edges
    // are then not glued.
    if (!imprinted) return true;
    const int n = LIS_length(first_edges);
    // Edges are paired by position, so lists of different length cannot be matched: three edges
    // against two would pair the wrong ones or leave one over.
    if (n != LIS_length(second_edges)) return false;
    for (int i = 1; i <= n; ++i) {
        auto* a = reinterpret_cast<EDGE_s*>(LIS_pointer_at(first_edges, i));
        auto* b = reinterpret_cast<EDGE_s*>(LIS_pointer_at(second_edges, i));
        // An edge that both faces already share needs no glue.
        if (a == b) continue;
        bool decided = true;
        const bool same = LOP_glue_same_sense(&decided, a, b);
        if (!decided) return false;
        // The far vertices are marked while both edges still exist, because the glue leaves one
        // edge in place of the two. From here on a is the edge that is used.
        mark_far_vertices_done(a, record);
        mark_far_vertices_done(b, record);
        MOD_glue_edges(a, b, same, nullptr, nullptr);
        if (a->halfedge->vertex != nullptr) {
            note_glued_faces(prr, a);
            // The vertex is looked up again after the glue, which may have merged it into another.
            VERTEX_s* v = live_vertex(record);
            VERTEX_s* ends[2] = {a->halfedge->vertex, a->halfedge->other->vertex};
            for (int k = 0; k < 2; ++k)
                if (ends[k] == v && ends[1 - k] != nullptr && prr->merge_vertices != nullptr) {
                    const int tag = DS_tag_of_node(ends[1 - k]);
                    LIS_insert_entries(prr->merge_vertices, &tag, NULL_INT, 1, LIS_insert_mode);
                }
        }
    }
    return true;
}

// Imprints the curve of an existing edge on the face and glues the new edge to the old one. The
// old edge is first cut down to the stretch the face covers. If the imprint splits the face, a
// face across the edge that is left with no edges of its own is removed.
bool imprint_edge_and_glue(LOP_prr_record* prr, HALFEDGE_s* halfedge, FACE_s* face, LOP_twist_vertex* record)
{
    static constexpr const char* routine = "imprint_edge_and_glue";
    EDGE_s* edge = halfedge->edge;
    HALFEDGE_s* source = halfedge;
    // A tolerant edge has curves on its halfedges, so one is sought whose face shares the target's
    // surface. Without a match the given halfedge is used, and with several the last one wins.
    if (edge->tolerance != NULL_DOUBLE)
        for (HALFEDGE_s* g : QTP__edge_ring(edge))
            if (g->loop != nullptr && g->loop->face->surface == face->surface) source = g;
    bool sense = true;
    cvec s{}, e{};
    const bounded_curve bc = QTP_bcurve_of_halfedge(&sense, &s, &e, source, true);
    if (bc.start == nullptr) return false;
    VERTEX_s* v = live_vertex(record);
    IFA_i* intervals = nullptr;
    if (IFA_face_x_curve(&intervals, face, bc.start, bc.end, IFA_no_singular_points, nullptr, 0, nullptr, nullptr,
                         false, 0, 0) == IFA_failure)
        return false;
    // The curve's low end lies at the edge's start vertex only when the
    // curve runs with the edge: the halfedge's own curve runs with the
    // halfedge, the edge's curve (bounded between the vertices) with the edge.
    const bool curve_with_edge = sense == (source == edge->halfedge);
    VERTEX_s* edge_start = edge->halfedge->other != nullptr ? edge->halfedge->other->vertex : nullptr;
    VERTEX_s* edge_end = edge->halfedge->vertex;
    VERTEX_s* at_lower = curve_with_edge ? edge_start : edge_end;
    VERTEX_s* at_upper = curve_with_edge ? edge_end : edge_start;
    std::vector<IFA_i*> chained;
    for (IFA_i* i = intervals; i != nullptr; i = i->next) {
        const bool ends_at_vertex = v != nullptr && ((i->lower != nullptr && i->lower->vertex == v) ||
                                                     (i->upper != nullptr && i->upper->vertex == v));
        // Intervals inside the face are used only when they touch the twist vertex, while those of
        // type IFA_within are taken regardless.
        if (!(i->type == IFA_within || (i->type == IFA_in_face && ends_at_vertex))) continue;
        // BLE_direct_imprint is later given the face but no curves, so the intervals have to be
        // chained to the face first. They are kept in the vector as well, because their results
        // are read after the imprint.
        IFA_chain_interval(face, i);
        chained.push_back(i);
        for (IFA_e* end : {i->lower, i->upper}) {
            if (end == nullptr) continue;
            VERTEX_s* w = end == i->lower ? at_lower : at_upper;
            if (w == nullptr) continue;
            const double tol = w->tolerance == NULL_DOUBLE ? RES_linear() : w->tolerance;
            // An end already at the vertex it belongs to needs no split. The vertex's own
            // tolerance decides, or the linear resolution when it has none.
            if (near(end->curve_cvec.pvec, point_of(w), tol)) continue;
            // The piece beyond the interval end is split off, so that the
            // halfedge's edge keeps the stretch the interval covers: the
            // piece at the edge's end ('plus') is the one beyond the upper
            // end of a curve running with the edge, or beyond its lower end
            // otherwise.
            const bool plus = (end == i->upper) == curve_with_edge;
            EDGE_s* piece = nullptr;
            VERTEX_s* nv = nullptr;
            MOD_split_edge_at_point(&piece, &nv, edge, plus, end->curve_cvec);
        }
    }
    // The side: from the face's halfedge at the twist vertex and whether
    // face A (or a piece of it) lies round the vertex.
    bool right = false;
    HALFEDGE_s* at_vertex = nullptr;
    if (v != nullptr)
        for (LOOP_s* l : QTP__face_loops(face))
            for (HALFEDGE_s* h : QTP__loop_ring(l))
                if (at_vertex == nullptr && h->edge != nullptr && start_of(h) == v) at_vertex = h;
    if (at_vertex != nullptr) {
        face_list round;
        MOD_for_faces_at_vertex(v, collect_face, &round);
        for (FACE_s* f : round.faces) {
            LOP_split_face* r = nullptr;
            if (f == record->face_a ||
                (record->face_a != nullptr && LOP__find_split_face(&r, as_node(f)) &&
                 r->old_face == DS_tag_of_node(record->face_a)))
                right = true;
        }
        // The side flips once for every halfedge of the edge that lies on this face. An edge with
        // the face on one side turns the answer, and one with the face on both sides turns it
        // twice and leaves it as it was.
        for (HALFEDGE_s* g : QTP__edge_ring(at_vertex->edge))
            if (g->loop != nullptr && g->loop->face == face) right = !right;
    }
    LOOP_s* loop = v != nullptr ? loop_with_data_at(face, v) : nullptr;
    if (loop == nullptr) ERR_report(module_name, file_label, routine, ERR_severe, 0, "Did not find loop for loop data");
    // Copied before the imprint for the same reason as in imprint_interval: the loop may not
    // survive unchanged.
    LOP_loop_data copy = *LOP_find_loop_data(loop);
    LIST_s* faces = nullptr;
    if (BLE_direct_imprint(&faces, face, 0, right ? 1 : 0, nullptr, nullptr) != 0) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failure from IMP");
        return false;
    }
    FACE_s* new_face = nullptr;
    if (LIS_length(faces) > 1) {
        new_face = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, 2));
        // The split node recorded here is the edge, not a vertex. Phase 5 tests the node type and
        // so will not find a twist vertex for this face.
        label_split_face(&copy, face, new_face, as_node(edge), 0);
    }
    if (faces != nullptr) LIS_free(faces);
    // The edge to glue is the entity of the last chained interval that
    // became an edge; a later one may have ended as a vertex or nothing.
    EDGE_s* imprinted = nullptr;
    for (auto i = chained.rbegin(); i != chained.rend() && imprinted == nullptr; ++i)
        if ((*i)->result != nullptr && DS_node_type((*i)->result) == EDGE_nt)
            imprinted = reinterpret_cast<EDGE_s*>((*i)->result);
    if (imprinted != nullptr && imprinted != edge) {
        const HALFEDGE_s *a = imprinted->halfedge, *b = edge->halfedge;
        // After the cuts above, a shared start or a shared end is taken as the same sense.
        // Positions are not compared here.
        const bool same = (a->other != nullptr && b->other != nullptr && a->other->vertex == b->other->vertex) ||
                          a->vertex == b->vertex;
        mark_far_vertices_done(imprinted, record);
        mark_far_vertices_done(edge, record);
        MOD_glue_edges(imprinted, edge, same, nullptr, nullptr);
        // The imprinted edge stands for the glued pair from now on, so the search for a redundant
        // face below goes round that one.
        edge = imprinted;
        if (edge->halfedge->vertex != nullptr) note_glued_faces(prr, edge);
    }
    if (new_face == nullptr) return true;
    // A face across the edge bounded only by edges of the new face goes.
    std::vector<EDGE_s*> new_edges;
    for (LOOP_s* l : QTP__face_loops(new_face))
        for (HALFEDGE_s* h : QTP__loop_ring(l))
            if (h->edge != nullptr) new_edges.push_back(h->edge);
    for (HALFEDGE_s* g : QTP__edge_ring(edge)) {
        if (g->loop == nullptr || g->loop->face == new_face) continue;
        FACE_s* across = g->loop->face;
        // One edge that does not belong to the new face is enough to keep the face across.
        bool all_shared = true;
        for (LOOP_s* l : QTP__face_loops(across))
            for (HALFEDGE_s* h : QTP__loop_ring(l))
                if (h->edge != nullptr && std::find(new_edges.begin(), new_edges.end(), h->edge) == new_edges.end())
                    all_shared = false;
        if (!all_shared) continue;
        LIST_s* doomed = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(doomed, across);
        const bool done = LOP__delete_region_faces(doomed, prr);
        LIS_free(doomed);
        // The walk ends with the first face removed, since the deletion can change the ring being
        // walked. Its success becomes the answer.
        return done;
    }
    return true;
}
