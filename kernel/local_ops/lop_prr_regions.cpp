// Deleting regions of faces in the post-replace repair (file label
// "LOP_PRR_REGIONS"): edges that do not join exactly two faces enclose
// regions of faces (faces reachable across plain edges, a face without
// surface joining but not crossed); the region to throw away is picked by
// its counts and deleted through shells of its own. Also the splitting of an
// edge at a point with its trimmed curves.
//
// Invariants: every walk over the body's edges and faces is bounded by the
// number of faces it can delete; a deletion always leaves a face that is
// its own root; lists of edges between deletions hold tags, and dead or
// plain edges leave them.
#include <algorithm>
#include <array>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

// Repairs a body in two independent parts. LOP__delete_regions gathers the tags of edges that are
// not plain, has pick_region_to_delete compare the face regions round each one, and hands the
// choice through delete_region to LOP__delete_region_faces, which also updates the shared prr
// record. Without such edges it can instead grow a region from one suspicious face. The second
// part splits an edge at a point or joins two edges at a vertex, keeping points, end parameters
// and curves of trimmed curves in step with the topology. Every list of faces is a snapshot, so it
// is built anew after a deletion.
constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_PRR_REGIONS";

using region = std::vector<FACE_s*>;

bool contains(const region& r, const FACE_s* f) { return std::find(r.begin(), r.end(), f) != r.end(); }

node* as_node(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }

LOP_split_face* split_record(FACE_s* face)
{
    LOP_split_face* record = nullptr;
    LOP__find_split_face(&record, as_node(face));
    return record;
}

// A face whose only split record is not a root: split off earlier.
bool is_split_off(FACE_s* face)
{
    const LOP_split_face* r = split_record(face);
    return r != nullptr && r->next == nullptr && !r->root_flag;
}

// A face without split record, or its own root.
bool is_root_face(FACE_s* face)
{
    const LOP_split_face* r = split_record(face);
    return r == nullptr || r->root == DS_tag_of_node(face);
}

// Holds only for a face with exactly one loop: a face flagged as collapsed that has two or more
// loops does not count.
bool is_collapsed(FACE_s* face)
{
    const LOP_face_loop_data* d = LOP_find_face_loop_data(face);
    return d != nullptr && d->has_collapsed && QTP__face_loops(face).size() == 1;
}

std::vector<FACE_s*> faces_of_body(BODY_s* body)
{
    std::vector<FACE_s*> out;
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next)
            for (FACE_s* f = sh->face; f != nullptr; f = f->next) out.push_back(f);
    return out;
}

// Edges hang from the body itself as well as from its shells, so both chains are walked.
std::vector<EDGE_s*> edges_of_body(BODY_s* body)
{
    std::vector<EDGE_s*> out;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) out.push_back(e);
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next)
            for (EDGE_s* e = sh->edge; e != nullptr; e = e->next) out.push_back(e);
    return out;
}

// The faces across plain edges from `face`.
std::vector<FACE_s*> neighbours_across_plain_edges(FACE_s* face)
{
    std::vector<FACE_s*> out;
    for (LOOP_s* l : QTP__face_loops(face))
        for (HALFEDGE_s* h : QTP__loop_ring(l)) {
            // The plain test also proves that both halfedges have a loop, which the next step
            // relies on when it follows h->other->loop. Halfedges without an edge have nothing
            // across them.
            if (h->edge == nullptr || !LOP_is_plain_edge(h->edge)) continue;
            FACE_s* across = h->other->loop->face;
            // An edge may have the same face on both sides, and two faces may share several edges;
            // neither the face itself nor a repeat is reported.
            if (across != face && std::find(out.begin(), out.end(), across) == out.end()) out.push_back(across);
        }
    return out;
}

// Grows the region outwards from the start face. If A borders B, B borders C and C borders D, and
// only C has no surface, a start at A gives A, B, C: C joins but is not crossed, so D stays out
// unless reached another way. The start face is expanded even when it has no surface itself.
region collect_region(FACE_s* face)
{
    region result;
    std::vector<FACE_s*> work{face};
    // The loop goes by index because work grows while it is walked. A face can be queued more than
    // once, and the contains test drops the repeats.
    for (std::size_t k = 0; k < work.size(); ++k) {
        FACE_s* f = work[k];
        if (contains(result, f)) continue;
        result.push_back(f);
        for (FACE_s* across : neighbours_across_plain_edges(f)) {
            if (contains(result, across)) continue;
            if (across->surface != nullptr)
                work.push_back(across);
            else
                result.push_back(across);
        }
    }
    return result;
}

// Whether deleting the region leaves a root face of the body outside it.
bool region_leaves_faces(BODY_s* body, const region& r)
{
    // Faces whose split record names another root do not count as left over, so a region is
    // refused when nothing but such faces would remain.
    for (FACE_s* f : faces_of_body(body))
        if (!contains(r, f) && is_root_face(f)) return true;
    return false;
}

// Whether `a` mirrors `b` face for face: the same size, and every face of
// `a` has, across plain edges, only faces of `a` or of `b`, and at least one
// of its neighbours' faces lies in `b` whenever it has neighbours outside
// `a`.
bool regions_mirror(const region& a, const region& b)
{
    if (a.size() != b.size()) return false;
    // Only faces without surface can fail this test, since collect_region does not cross them and
    // so may leave their neighbours out of the region.
    for (FACE_s* f : a)
        for (FACE_s* across : neighbours_across_plain_edges(f))
            if (!contains(a, across) && !contains(b, across)) return false;
    for (FACE_s* f : b)
        for (FACE_s* across : neighbours_across_plain_edges(f))
            if (!contains(a, across) && !contains(b, across)) return false;
    return true;
}

// Tries the rules from strongest to weakest and answers false, with out untouched, when none
// decides. The regions stand in the order in which the edge ring first meets them, and that order
// settles ties.
bool pick_region_to_delete(region* out, EDGE_s* edge, LOP_prr_record* prr)
{
    std::vector<region> regions;
    for (HALFEDGE_s* h : QTP__edge_ring(edge)) {
        if (h->loop == nullptr) continue;
        FACE_s* face = h->loop->face;
        bool known = false;
        for (const region& r : regions) known = known || contains(r, face);
        if (!known) regions.push_back(collect_region(face));
    }
    if (regions.empty()) return false;
    if (regions.size() == 1) {
        // With a single region round the edge there is nothing to compare, so the one condition is
        // that the body keeps a root face outside it.
        if (!region_leaves_faces(prr->body, regions[0])) return false;
        *out = regions[0];
        return true;
    }
    std::vector<LOP_region_counts> counts;
    for (const region& r : regions) {
        counts.push_back(count_region_faces(r));
        // The first region that is not mixed wins at once, and later ones are not even counted.
        // Past this loop, counts has one entry for each region at the same index.
        if (!counts.back().mixed) {
            *out = r;
            return true;
        }
    }
    if (regions.size() >= 3) {
        int with_invalid = -1, n_with_invalid = 0;
        for (std::size_t i = 0; i < regions.size(); ++i)
            if (counts[i].invalid > 0) with_invalid = static_cast<int>(i), ++n_with_invalid;
        // A lone region with invalid faces is taken for any number of regions from three up. The
        // remaining rules handle exactly three.
        if (n_with_invalid == 1) {
            *out = regions[with_invalid];
            return true;
        }
        if (regions.size() > 3) return false;
        for (std::size_t i = 0; i < 3; ++i) {
            if (counts[i].surfaced != 1) continue;
            // The other two indices in ascending order: i = 0 gives 1 and 2, i = 1 gives 0 and 2,
            // i = 2 gives 0 and 1.
            const std::size_t a = i == 0 ? 1 : 0, b = i == 2 ? 1 : 2;
            const int pick = LOP_pick_of_two_regions(counts[a], counts[b], true);
            if (pick >= 0) {
                *out = regions[pick == 0 ? a : b];
                return true;
            }
            // Only the first region with a single surfaced face is set aside; if the other two
            // cannot be decided, the search goes on to the mirror test.
            break;
        }
        // Pairs are tried as (1,0), (2,0), (2,1), and the later region of a mirrored pair is the
        // one deleted.
        for (std::size_t i = 1; i < 3; ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (regions_mirror(regions[i], regions[j])) {
                    *out = regions[i];
                    return true;
                }
        return false;
    }
    const int pick = LOP_pick_of_two_regions(counts[0], counts[1], false);
    if (pick < 0) return false;
    *out = regions[pick];
    return true;
}

// The face the search proposes for deletion, or null.
FACE_s* find_face_to_delete(BODY_s* body, LIST_s* invalid_loop_faces)
{
    for (int i = 1; i <= LIS_length(invalid_loop_faces); ++i) {
        int tag = 0;
        LIS_read_entries(&tag, invalid_loop_faces, i, 1);
        // The list holds tags, so an entry may by now name no node or a node of another type; such
        // entries are passed over.
        node* n = DS_node_of_tag(tag);
        if (n != nullptr && DS_node_type(n) == FACE_nt) return reinterpret_cast<FACE_s*>(n);
    }
    const std::vector<FACE_s*> faces = faces_of_body(body);
    FACE_s* first_twist = nullptr;
    for (FACE_s* f : faces) {
        // is_split_off comes first because it proves that the split record exists before its kind
        // is read.
        if (!is_split_off(f) || split_record(f)->kind != 1) continue;
        if (!is_collapsed(f)) return f;
        // A collapsed face is only remembered here, so that a later face of the same kind that is
        // not collapsed is preferred.
        if (first_twist == nullptr) first_twist = f;
    }
    if (first_twist != nullptr) return first_twist;
    FACE_s* best = nullptr;
    // Starting at -1 lets a split-off face with no such edges at all still be chosen. The strict
    // comparison keeps the earliest face on a tie, and null is answered only when no face is split
    // off.
    int most = -1;
    for (FACE_s* f : faces) {
        if (!is_split_off(f)) continue;
        int count = 0;
        for (LOOP_s* l : QTP__face_loops(f))
            for (HALFEDGE_s* h : QTP__loop_ring(l))
                if (h->edge != nullptr && !LOP_is_plain_edge(h->edge)) ++count;
        if (count > most) best = f, most = count;
    }
    return best;
}

bool delete_region(const region& r, LOP_prr_record* prr)
{
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    for (FACE_s* f : r) LIS_append_pointer(list, f);
    const bool done = LOP__delete_region_faces(list, prr);
    LIS_free(list);
    return done;
}

void remove_tag(LIST_s* list, int tag)
{
    if (list == nullptr || tag == 0) return;
    // Each search starts again from entry 1 after a deletion has shifted the list, so duplicates
    // of the tag go too.
    for (int i = LIS_index_of_entry(list, 1, &tag); i != NULL_INT; i = LIS_index_of_entry(list, 1, &tag))
        LIS_delete_entries(list, i, 1);
}

// --- Trimmed curves at a split ---

// Splits a trimmed curve at the cvec: the copy answered takes the part after
// it (`at_start`) or before it, the curve keeps the rest. Any other curve is
// answered as it is.
node* split_trimmed_curve(node* curve, const cvec& at, bool at_start)
{
    if (curve == nullptr || DS_node_type(curve) != TRIMMED_CURVE_nt) return curve;
    auto* c = reinterpret_cast<TRIMMED_CURVE_s*>(curve);
    // The copy is taken before either end moves, so both curves begin with the old ends. Splitting
    // P1 to P2 at S with at_start gives a copy from S to P2 and leaves P1 to S; without it the
    // copy is P1 to S and the curve keeps S to P2.
    auto* copy = reinterpret_cast<TRIMMED_CURVE_s*>(GDS_plagiarize(curve, DS_permanent));
    DS_log_if_old(curve);
    if (at_start) {
        copy->point_1 = at.pvec;
        c->point_2 = at.pvec;
    } else {
        copy->point_2 = at.pvec;
        c->point_1 = at.pvec;
    }
    // Both curves have a moved end, so the parameters of both are worked out again from the new
    // points.
    for (TRIMMED_CURVE_s* t : std::array<TRIMMED_CURVE_s*, 2>{c, copy}) {
        t->parm_1 = QCU_trimmed_curve_start_t(t);
        t->parm_2 = QCU_trimmed_curve_end_t(t);
    }
    return as_node(copy);
}

// Closes a trimmed curve at the cvec: both ends there.
void close_trimmed_curve(node* curve, const cvec& at)
{
    if (curve == nullptr || DS_node_type(curve) != TRIMMED_CURVE_nt) return;
    auto* c = reinterpret_cast<TRIMMED_CURVE_s*>(curve);
    DS_log_if_old(curve);
    c->point_1 = c->point_2 = at.pvec;
    c->parm_1 = c->parm_2 = at.t;
}

// The point on the curve within the tolerance, else the point itself with a
// null parameter.
cvec coerce_onto(node* curve, vector point, double tolerance)
{
    cvec out{};
    if (curve != nullptr && COI_pvec_curve_apprx(&out, point, curve, tolerance, true)) return out;
    out.curve = curve;
    out.pvec = point;
    out.t = NULL_DOUBLE;
    return out;
}

double squared_distance(vector a, vector b)
{
    const vector d = a - b;
    return dot(d, d);
}

// Whether the piece of a trimmed curve reaching `far` lies after the split.
bool piece_after_split(node* curve, vector far, bool fallback)
{
    if (DS_node_type(curve) != TRIMMED_CURVE_nt) return fallback;
    const auto* c = reinterpret_cast<const TRIMMED_CURVE_s*>(curve);
    const double to_end = squared_distance(c->point_2, far), to_start = squared_distance(c->point_1, far);
    if (to_end == to_start) return fallback;
    return to_end < to_start;
}

}  // namespace

// A ring of two halfedges is not enough: both must belong to loops. The two loops may be on the
// same face, so a plain edge need not separate different faces.
bool LOP_is_plain_edge(EDGE_s* edge)
{
    const std::vector<HALFEDGE_s*> ring = QTP__edge_ring(edge);
    return ring.size() == 2 && ring[0]->loop != nullptr && ring[1]->loop != nullptr;
}

LOP_region_counts count_region_faces(const std::vector<FACE_s*>& faces)
{
    LOP_region_counts c{};
    c.faces = static_cast<int>(faces.size());
    int split_among_valid = 0;
    for (FACE_s* f : faces) {
        const bool split = split_record(f) != nullptr;
        const LOP_face_loop_data* d = LOP_find_face_loop_data(f);
        const bool invalid = d != nullptr && d->invalid_loop && !d->has_positive;
        if (f->surface != nullptr) ++c.surfaced; else ++c.rubber;
        if (split) ++c.split;
        if (invalid) ++c.invalid;
        if (invalid && split) ++c.invalid_split;
        if (is_collapsed(f)) ++c.collapsed;
        if (is_split_off(f)) ++c.split_off;
        if (!invalid && split) ++split_among_valid;
    }
    // A region is not mixed when it has an invalid face and every valid face has a split record.
    // Of 5 faces with 2 invalid, 3 split valid ones give 3 == 5 - 2, so not mixed; 2 give mixed. A
    // region of invalid faces alone gives 0 == 0 and is not mixed, while one without invalid faces
    // is mixed.
    c.mixed = !(c.invalid > 0 && split_among_valid == c.faces - c.invalid);
    return c;
}

// Answers 0 or 1 for the region to delete, or -1 when undecided. The tests form a ranking, so
// their order matters: after the first two, either both regions have invalid faces or neither has,
// and the later lines rely on that.
int LOP_pick_of_two_regions(const LOP_region_counts& r0, const LOP_region_counts& r1, bool of_three)
{
    if ((r0.invalid_split > 0) != (r1.invalid_split > 0)) return r0.invalid_split > 0 ? 0 : 1;
    if ((r0.invalid > 0) != (r1.invalid > 0)) return r0.invalid > 0 ? 0 : 1;
    if (r0.invalid == 0 && r0.collapsed == 0 && r1.collapsed > 0) return 1;
    if ((r0.collapsed > 0 && r1.collapsed == 0 && r1.invalid == 0) || (r0.split == r0.faces && r0.invalid > 0))
        return 0;
    if (r1.split == r1.faces && r1.invalid > 0) return 1;
    if (r0.split == r0.faces) return 0;
    if (r1.split == r1.faces) return 1;
    if (r0.split_off > 0 && r1.split_off == 0 && r1.invalid == 0) return 0;
    if (r1.split_off > 0 && r0.split_off == 0 && r0.invalid == 0) return 1;
    if (of_three) {
        // Reached with invalid faces in both regions, this compares one against several: counts of
        // 3 and 1 pick region 0, 1 and 2 pick region 1, while 2 and 3 stay undecided.
        if (r0.invalid > 1 && r1.invalid < 2) return 0;
        if (r1.invalid >= 2 && r0.invalid <= 1) return 1;
    }
    return -1;
}

// Takes a list of face pointers. The front sides are moved to one new shell and the back sides to
// another, both shells are brought into one region, and then the faces are deleted. An empty list
// succeeds without marking the record as changed.
bool LOP__delete_region_faces(LIST_s* faces, LOP_prr_record* prr)
{
    static constexpr const char* routine = "LOP__delete_region_faces";
    const int n = LIS_length(faces);
    std::vector<EUL_face_side> fronts, backs;
    for (int i = 1; i <= n; ++i) {
        auto* f = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, i));
        if (f == nullptr) continue;
        remove_tag(prr->glued_faces, DS_tag_of_node(f));
        // The glued list may name the face through its split record, so the tags of both faces in
        // that record leave the list as well.
        if (const LOP_split_face* r = split_record(f)) {
            remove_tag(prr->glued_faces, r->new_face);
            remove_tag(prr->glued_faces, r->old_face);
        }
        fronts.push_back({f, true});
        backs.push_back({f, false});
    }
    if (fronts.empty()) return true;
    // Each move takes faces of one shell: faces whose sides lie in different
    // shells cannot be separated.
    const auto one_shell = [](const std::vector<EUL_face_side>& sides) {
        for (const EUL_face_side& s : sides) {
            SHELL_s* sh = s.front ? s.face->front_shell : s.face->shell;
            SHELL_s* first = sides[0].front ? sides[0].face->front_shell : sides[0].face->shell;
            if (sh == nullptr || sh != first) return false;
        }
        return true;
    };
    if (!one_shell(fronts)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failed to separate faces into new shell");
        return false;
    }
    SHELL_s* first = EUL_g_move_to_new_shell(static_cast<int>(fronts.size()), fronts.data(), 0, nullptr);
    // The back sides are checked only now, so that their shells are read as the first move has
    // left them.
    if (first == nullptr || !one_shell(backs)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failed to separate faces into new shell");
        return false;
    }
    SHELL_s* second = EUL_g_move_to_new_shell(static_cast<int>(backs.size()), backs.data(), 0, nullptr);
    if (second == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failed to separate faces into new shell");
        return false;
    }
    if (second->region != first->region) EUL_move_shell_to_region(second, first->region);
    EUL_g_delete_entities(faces, 1, 0);
    prr->changed = 1;
    return true;
}

// Answers false when a deletion fails or the budget runs out. The search by face runs only if
// asked for and only if the body had no edge other than plain ones on entry.
bool LOP__delete_regions(LOP_prr_record* prr, bool search)
{
    BODY_s* body = prr->body;
    // Tags are kept instead of pointers because a deletion can destroy edges that are still
    // waiting in the list.
    std::vector<int> edges;
    for (EDGE_s* e : edges_of_body(body))
        if (!LOP_is_plain_edge(e)) edges.push_back(DS_tag_of_node(e));
    if (!edges.empty()) {
        // Every deletion takes at least one face away.
        std::size_t budget = faces_of_body(body).size() + 1;
        for (std::size_t k = 0; k < edges.size();) {
            auto* edge = reinterpret_cast<EDGE_s*>(DS_node_of_tag(edges[k]));
            region picked;
            if (edge == nullptr || DS_node_type(edge) != EDGE_nt || !pick_region_to_delete(&picked, edge, prr)) {
                ++k;
                continue;
            }
            // A body of 10 faces has a budget of 11, so a twelfth deletion is refused and the loop
            // cannot run on without end.
            if (budget-- == 0 || !delete_region(picked, prr)) return false;
            std::erase_if(edges, [](int tag) {
                auto* e = reinterpret_cast<EDGE_s*>(DS_node_of_tag(tag));
                return e == nullptr || DS_node_type(e) != EDGE_nt || LOP_is_plain_edge(e);
            });
            // A deletion changes the regions round the remaining edges, so edges passed over
            // earlier get another try.
            k = 0;
        }
        return true;
    }
    if (!search) return true;
    for (;;) {
        const std::size_t before = faces_of_body(body).size();
        if (before == 0) return true;
        FACE_s* face = find_face_to_delete(body, prr->invalid_loop_faces);
        if (face == nullptr) return true;
        const region r = collect_region(face);
        if (region_leaves_faces(body, r) && !delete_region(r, prr)) return false;
        // An unchanged face count ends the search. This also covers a region that was not deleted
        // because no root face would have been left, which would otherwise be proposed again for
        // ever.
        if (faces_of_body(body).size() == before) return true;
    }
}

void LOP__split_edge_at_pvec(HALFEDGE_s** new_halfedge, VERTEX_s** new_vertex, EDGE_s* edge, bool plus,
                             vector point)
{
    const bool tolerant = edge->tolerance != NULL_DOUBLE;
    const double tolerance = tolerant ? edge->tolerance : 0.5 * RES_session_linear();
    // The split point on each halfedge curve (six in place, more in
    // workspace), in the ring order of the halfedges in loops with curves.
    std::vector<HALFEDGE_s*> fins;
    for (HALFEDGE_s* h : QTP__edge_ring(edge))
        if (h->loop != nullptr && h->curve != nullptr) fins.push_back(h);
    std::array<cvec, 6> local{};
    cvec* at = local.data();
    if (fins.size() > local.size())
        at = static_cast<cvec*>(DS_alloc(static_cast<int>(fins.size() * sizeof(cvec)), 2, nullptr));
    // The points are found before the topology changes, while each curve still spans the whole
    // edge. Edges without a tolerance of their own skip this, and the entries of at are not read
    // for them.
    if (tolerant)
        for (std::size_t i = 0; i < fins.size(); ++i) at[i] = coerce_onto(fins[i]->curve, point, tolerance);
    cvec on_edge{};
    on_edge.pvec = point;
    on_edge.t = NULL_DOUBLE;
    if (edge->curve != nullptr && DS_node_type(edge->curve) == TRIMMED_CURVE_nt)
        on_edge = coerce_onto(edge->curve, point, tolerance);

    VERTEX_s* vertex = nullptr;
    HALFEDGE_s* answer = nullptr;
    // An edge without a vertex is a closed ring: it gets one vertex and stays a single edge,
    // whereas any other edge is cut in two.
    if (edge->halfedge->vertex != nullptr) {
        EDGE_s* piece = EUL_g_split_edge(edge, plus);
        // The new vertex is the one the two pieces share; the far vertex of
        // the new piece tells which side of each curve it takes.
        VERTEX_s* a = piece->halfedge->vertex;
        VERTEX_s* b = piece->halfedge->other->vertex;
        const bool a_shared = a == edge->halfedge->vertex || a == edge->halfedge->other->vertex;
        vertex = a_shared ? a : b;
        VERTEX_s* far = a_shared ? b : a;
        const vector far_point = far != nullptr && far->point != nullptr ? far->point->pvec : point;
        answer = piece->halfedge;
        if (tolerant)
            for (std::size_t i = 0; i < fins.size(); ++i) {
                HALFEDGE_s* h = fins[i];
                // The matching halfedge of the new piece is next to h in its loop, on one side or
                // the other depending on direction, so both are tried and h is skipped if neither
                // lies on the piece.
                HALFEDGE_s* twin = h->forward->edge == piece ? h->forward : h->backward;
                if (twin->edge != piece) continue;
                node* new_curve = split_trimmed_curve(h->curve, at[i], piece_after_split(h->curve, far_point, plus));
                if (new_curve != h->curve) MOD_attach_geometry(as_node(twin), new_curve, 1);
            }
        // A curve that is not trimmed comes back from split_trimmed_curve unchanged, so the piece
        // is then given the very curve the edge has.
        if (edge->curve != nullptr) {
            node* new_curve =
                split_trimmed_curve(edge->curve, on_edge, piece_after_split(edge->curve, far_point, plus));
            MOD_attach_geometry(as_node(piece), new_curve, 1);
        }
    } else {
        vertex = EUL_g_make_vertex_on_ring(edge);
        answer = edge->halfedge;
        // The ring stays whole, so each trimmed curve now starts and ends at the split point.
        if (tolerant)
            for (std::size_t i = 0; i < fins.size(); ++i) close_trimmed_curve(fins[i]->curve, at[i]);
        if (edge->curve != nullptr && DS_node_type(edge->curve) == TRIMMED_CURVE_nt)
            close_trimmed_curve(edge->curve, on_edge);
    }
    MOD_attach_geometry(as_node(vertex), as_node(EUL_create_point(point, DS_permanent)), 1);
    if (tolerant)
        CNS_fit_vertex(vertex);
    else
        MOD_set_vertex_tol(vertex, NULL_DOUBLE);
    *new_halfedge = answer;
    *new_vertex = vertex;
}

// The end of a trimmed curve nearer the point: true its `point_2`.
static bool nearer_end_is_second(const TRIMMED_CURVE_s* c, vector point)
{
    return squared_distance(c->point_2, point) < squared_distance(c->point_1, point);
}

// Moves the end of a trimmed curve nearer `from` to `to`; with `drop_parms`
// that end's parameter becomes null, else it is recomputed from the point.
static void move_trimmed_end(node* curve, vector from, vector to, bool drop_parms)
{
    if (curve == nullptr || DS_node_type(curve) != TRIMMED_CURVE_nt) return;
    auto* c = reinterpret_cast<TRIMMED_CURVE_s*>(curve);
    DS_log_if_old(curve);
    if (nearer_end_is_second(c, from)) {
        c->point_2 = to;
        c->parm_2 = NULL_DOUBLE;
        if (!drop_parms) c->parm_2 = QCU_trimmed_curve_end_t(c);
    } else {
        c->point_1 = to;
        c->parm_1 = NULL_DOUBLE;
        if (!drop_parms) c->parm_1 = QCU_trimmed_curve_start_t(c);
    }
}

static vector point_of(const VERTEX_s* v) { return v != nullptr && v->point != nullptr ? v->point->pvec : null_vector; }

// Removes the given edge and its end vertex and lets the neighbouring edge span both; at_end
// chooses which end goes. Both refusals come before anything has been changed.
bool join_edges_at_vertex(EDGE_s* edge, bool at_end)
{
    HALFEDGE_s* entry = edge->halfedge;
    VERTEX_s* join = at_end ? entry->vertex : entry->other->vertex;
    VERTEX_s* far = at_end ? entry->other->vertex : entry->vertex;
    if (join == nullptr) return false;
    // The edge starts and ends at this vertex, so there is no far end to extend to: the vertex
    // goes and the edge becomes a ring.
    if (join == far) {
        if (join->point != nullptr) MOD_release_geometry(as_node(join), true);
        EUL_g_kill_vertex_make_ring(join);
        return true;
    }
    EDGE_s* other = nullptr;
    int ends = 0;
    for (HALFEDGE_s* h : EUL__vertex_chain(join, file_label, "join_edges_at_vertex")) {
        if (h->edge == nullptr) continue;
        ++ends;
        if (h->edge != edge) other = h->edge;
    }
    // Exactly two halfedge ends must meet here, one of them from another edge. With three or more,
    // removing the vertex would leave some edge without its end.
    if (ends != 2 || other == nullptr) return false;
    const vector join_point = point_of(join), far_point = point_of(far);
    if (edge->tolerance != NULL_DOUBLE)
        for (HALFEDGE_s* h : QTP__edge_ring(edge)) {
            if (h->loop == nullptr || h->curve == nullptr || DS_node_type(h->curve) != TRIMMED_CURVE_nt) continue;
            HALFEDGE_s* next = h->vertex == join ? h->forward : h->backward;
            if (next == nullptr || next->edge != other) continue;
            const auto* own = reinterpret_cast<const TRIMMED_CURVE_s*>(h->curve);
            // The neighbour's curve is extended to the end of this halfedge's own curve, not to
            // the vertex point, so the two curves in the loop meet as they did before.
            const vector far_end = nearer_end_is_second(own, far_point) ? own->point_2 : own->point_1;
            move_trimmed_end(next->curve, join_point, far_end, true);
        }
    // A null tolerance counts as zero here: null and 0.002 give 0.002. If both are null the result
    // is 0, and the comparison below receives null instead.
    const double tolerance = std::max(edge->tolerance == NULL_DOUBLE ? 0.0 : edge->tolerance,
                                      other->tolerance == NULL_DOUBLE ? 0.0 : other->tolerance);
    if (edge->curve != nullptr && other->curve != nullptr) {
        if (COI_curve_curve(LOP_basis_curve(edge->curve), LOP_basis_curve(other->curve),
                            tolerance > 0 ? tolerance : NULL_DOUBLE) > 1) {
            MOD_release_geometry(as_node(edge), true);
            MOD_release_geometry(as_node(other), true);
        }
    } else if (edge->curve != nullptr) {
        MOD_release_geometry(as_node(edge), true);
    } else if (other->curve != nullptr) {
        MOD_release_geometry(as_node(other), true);
    }
    if (edge->curve != nullptr && other->curve != nullptr && DS_node_type(edge->curve) == TRIMMED_CURVE_nt &&
        DS_node_type(other->curve) != TRIMMED_CURVE_nt) {
        // An untrimmed curve has no end points to move, so the surviving edge first gets a trimmed
        // curve over its own present span. Its old curve is unattached, not released, because the
        // new one is built on it.
        node* basis = other->curve;
        const vector p1 = point_of(other->halfedge->other->vertex), p2 = point_of(other->halfedge->vertex);
        TRIMMED_CURVE_s* trimmed = GDS_create_trimmed_curve(basis, p1, p2, NULL_DOUBLE, NULL_DOUBLE, DS_permanent);
        trimmed->parm_1 = QCU_trimmed_curve_start_t(trimmed);
        trimmed->parm_2 = QCU_trimmed_curve_end_t(trimmed);
        MOD_unattach_geometry(as_node(other), true);
        MOD_attach_geometry(as_node(other), as_node(trimmed), 1);
    }
    // The surviving edge's end moves from the join to the far vertex, and its parameter is
    // recomputed there; a curve that is not trimmed is left alone.
    if (other->curve != nullptr) move_trimmed_end(other->curve, join_point, far_point, false);
    // The dying edge, its halfedges and the dying vertex give up their
    // geometry; the surviving edge now spans it.
    for (HALFEDGE_s* h : QTP__edge_ring(edge))
        if (h->curve != nullptr) MOD_release_geometry(as_node(h), true);
    if (edge->curve != nullptr) MOD_release_geometry(as_node(edge), true);
    if (join->point != nullptr) MOD_release_geometry(as_node(join), true);
    EUL_g_join_edges(edge, !at_end);
    return true;
}
