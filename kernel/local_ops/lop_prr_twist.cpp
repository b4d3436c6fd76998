// Repair of faces after replacement (file label "LOP_PRR_TWIST"): the
// twists of a face, where its boundary runs into itself, are found and
// removed so that the boundary meets itself at one twist vertex; faces split
// on the way are labelled with class-99 records, twist vertices recorded
// with class-100 records.
//
// Invariants: the records kept for the later phases (split records, their
// family lists, twist-vertex records) are placed in the operation's outer
// frame, so that no temporary frame of a step takes them away, while the
// twists of one pass live in that pass's frame; a split record on a face
// names the face split off, the face it came from and their first ancestor,
// and the first record of a face is the head of its chain; every face in
// which a twist is found is entered in the error topology (17) before the
// twist is recorded; restarts of one face are bounded by four times its
// halfedges at entry.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/qtp.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/mar.h"

// Answers 1 when the node carries a split record and 0 when it does not. A null node counts as
// carrying none, so a caller may pass an unchecked face; `*out` is written either way and is null
// on 0.
int LOP__find_split_face(LOP_split_face** out, node* n)
{
    auto* record = n == nullptr ? nullptr : static_cast<LOP_split_face*>(DS_find_ephemeral(n, LOP_eph_split_face));
    *out = record;
    return record != nullptr ? 1 : 0;
}

// Adds to the family of a face either one tag or a whole list. A list that is not null wins and
// the tag is then ignored; an empty list therefore adds nothing.
void LOP__add_to_split_face_list(int tag, LIST_s* list, FACE_s* face)
{
    LOP_split_face* record = nullptr;
    if (!LOP__find_split_face(&record, reinterpret_cast<node*>(face))) {
        record = static_cast<LOP_split_face*>(DS_alloc(sizeof(LOP_split_face), 1, nullptr));
        // A face seen for the first time becomes its own root. With tag 40, new_face, old_face and
        // root all hold 40, and root_flag tells this record apart from that of a face split off.
        record->new_face = record->old_face = record->root = DS_tag_of_node(face);
        record->root_flag = 1;
        DS_attach_ephemeral(face, record, LOP_eph_split_face);
    }
    // The family is made on first need and opens with the root's tag, so it is never empty once it
    // exists. It is created as temporary and then reincarnated against the record, so that it
    // lasts as long as the record does.
    if (record->family == nullptr) {
        record->family = LIS_create(LIS_tag_type, LIS_temporary);
        LIS_reincarnate(record->family, true, reinterpret_cast<node*>(record));
        LIS_insert_entries(record->family, &record->root, NULL_INT, 1, LIS_insert_mode);
    }
    if (list != nullptr) {
        const int n = LIS_length(list);
        // List entries count from 1, not 0, hence the closed range up to n.
        for (int i = 1; i <= n; ++i) {
            int entry = 0;
            LIS_read_entries(&entry, list, i, 1);
            LIS_insert_entries(record->family, &entry, NULL_INT, 1, LIS_insert_mode);
        }
    } else {
        LIS_insert_entries(record->family, &tag, NULL_INT, 1, LIS_insert_mode);
    }
}

// ---------------------------------------------------------------------------
// Twists of one face
// ---------------------------------------------------------------------------

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_PRR_TWIST";

node* as_node(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }

// End flags of a twist, in loop direction.
enum twist_end : int { start_first = 0, end_first = 1, start_second = 2, end_second = 3 };

// The two coincidences come from overlapping curves and the other two from isolated intersection
// points. A touching twist lies near an end vertex of one of its halfedges, a crossing lies near
// none.
enum twist_type : int { partial_coincidence = 0, full_coincidence = 1, crossing = 2, touching = 3 };

// One twist found in a pass; chained newest first, freed with the pass.
struct twist {
    // The order of the pair matters: the face is split, or its loops joined, from the end of
    // `first` to the end of `second`. Both may be replaced by another piece of their edge when an
    // earlier twist splits it.
    HALFEDGE_s* first;
    HALFEDGE_s* second;
    // For a coincidence this is one of the flagged ends, otherwise the middle between the two
    // intersecting points. It is used again after splits to find out which piece of an edge the
    // twist now belongs to.
    vector point;
    int type;
    // Indexed by twist_end. For a coincidence a flag says that this end lies on the other
    // halfedge, for a touching twist that the intersection lies near this end.
    unsigned char ends[4];
    unsigned char same_direction;
    // Loop membership as it was when the twist was found. It is compared with the present state
    // before the twist is handled, because splits made for earlier twists can separate the two
    // halfedges.
    unsigned char same_loop;
    unsigned char done;
    twist* next;
};

// The state of one pass over a face.
struct pass {
    LOP_prr_record* prr;
    // Points at the caller's list head, so the twist vertices recorded in one pass remain for the
    // next pass and for the faces split off.
    LOP_twist_vertex** twist_vertices;
    FACE_s* face;
    twist* twists = nullptr;
    // Set when the topology has moved too far for the remaining twists to be used. The pass then
    // stops without failure and the face is searched afresh.
    bool restart = false;
};

// An entity without a tolerance of its own counts with half the session's linear value, so that
// two such entities together allow exactly one. With a value of 1e-5, each brings 0.5e-5 and their
// sum is 1e-5.
double null_tolerance() { return 0.5 * RES_session_linear(); }
double tolerance_of(const VERTEX_s* v) { return v == nullptr || v->tolerance == NULL_DOUBLE ? null_tolerance() : v->tolerance; }
double tolerance_of(const EDGE_s* e) { return e == nullptr || e->tolerance == NULL_DOUBLE ? null_tolerance() : e->tolerance; }

double squared_distance(vector a, vector b)
{
    vector d = a - b;
    // Components smaller than 1e-18 are set to zero before squaring, so points that differ by less
    // than that in every coordinate have a distance of exactly 0.
    for (double* c : {&d.x, &d.y, &d.z})
        if (std::fabs(*c) < 1e-18) *c = 0;
    return dot(d, d);
}

// Works on squares to save the root, and a distance equal to the tolerance still counts: for a
// difference of (3, 4, 0) and a tolerance of 5, 25 <= 25 holds.
bool within(vector a, vector b, double tolerance) { return squared_distance(a, b) <= tolerance * tolerance; }

// A missing vertex, or one without a point, answers null_vector instead of being dereferenced.
vector point_of(const VERTEX_s* v) { return v != nullptr && v->point != nullptr ? v->point->pvec : null_vector; }

// The vertices a halfedge runs from and to in its loop (null for a ring).
VERTEX_s* start_of(const HALFEDGE_s* h) { return h->backward != nullptr ? h->backward->vertex : nullptr; }
// A halfedge stores just the vertex it ends at, which is why its start has to be read from the
// halfedge before it in the loop.
VERTEX_s* end_of(const HALFEDGE_s* h) { return h->vertex; }

vector mid_point(vector a, vector b) { return 0.5 * (a + b); }

// The operation's tolerance option (twice it for kind 2), null when none.
double operation_tolerance(const LOP_prr_record* prr)
{
    if (prr->operation == nullptr) return NULL_DOUBLE;
    const double t = LOP_tolerance_option(prr->operation);
    // The null value must leave before the doubling, since it is a marker and not a length. An
    // option of 0.01 gives 0.02 for kind 2 and 0.01 for other kinds.
    if (t == NULL_DOUBLE) return t;
    return prr->operation->kind == 2 ? 2 * t : t;
}

void enter_face(pass& p)
{
    // A repair run without an operation has no error topology to enter the face in, so the step is
    // skipped.
    if (p.prr->operation != nullptr) LOP__add_err_topol(p.prr->operation, as_node(p.face), 17);
}

// The bounded curve of a halfedge on its face: its own for a face with a
// surface; on a rubber face that of the other halfedge of its edge, run the
// other way. `reversed` tells whether the curve runs against the halfedge.
struct he_curve {
    cvec start{};
    cvec end{};
    bool reversed = false;
    // The answer points at this object's own start and end, so it may be used only while the
    // object lives.
    bounded_curve bc() const { return bounded_curve{&start, &end}; }
    // The curve's point at the halfedge's start or end.
    vector at_start() const { return reversed ? end.pvec : start.pvec; }
    // Start and end here follow the loop, not the curve: when the curve runs against the halfedge,
    // the curve's first point is where the halfedge ends.
    vector at_end() const { return reversed ? start.pvec : end.pvec; }
};

void curve_of(he_curve* out, FACE_s* face, HALFEDGE_s* h)
{
    const bool rubber = face->surface == nullptr;
    HALFEDGE_s* source = rubber ? h->other : h;
    bool sense = true;
    bounded_curve bc{nullptr, nullptr};
    if (source != nullptr) bc = QTP_bcurve_of_halfedge(&sense, &out->start, &out->end, source, true);
    // Both bounds are needed from here on. They are missing, for one, when a halfedge of a rubber
    // face has no other halfedge to take a curve from.
    if (bc.start == nullptr || bc.end == nullptr)
        ERR_report(module_name, file_label, "intersect_he_he", ERR_severe, 0, "Found rubber halfedges");
    // The bounds may lie outside the storage handed in, so they are copied to make `out` hold them
    // itself.
    if (bc.start != &out->start) out->start = *bc.start;
    if (bc.end != &out->end) out->end = *bc.end;
    // On a rubber face the sense was asked of the other halfedge, which runs the opposite way. If
    // that one agrees with the curve, h runs against it, so the sense is taken as it is instead of
    // negated.
    out->reversed = rubber ? sense : !sense;
}

bool boxes_apart(const box& a, const box& b)
{
    // Strict comparisons: boxes that just touch, such as a high of 2 against a low of 2, are not
    // apart, and their curves are still intersected.
    return a.x.high < b.x.low || b.x.high < a.x.low || a.y.high < b.y.low || b.y.high < a.y.low ||
           a.z.high < b.z.low || b.z.high < a.z.low;
}

std::vector<HALFEDGE_s*> face_halfedges(FACE_s* face)
{
    std::vector<HALFEDGE_s*> out;
    for (LOOP_s* l : QTP__face_loops(face)) {
        // Loops without an edge have nothing to intersect and are left out, so a count taken from
        // this list covers halfedges with edges only.
        if (l->halfedge == nullptr || l->halfedge->edge == nullptr) continue;
        for (HALFEDGE_s* h : QTP__loop_ring(l)) out.push_back(h);
    }
    return out;
}

int loop_size(LOOP_s* loop) { return loop == nullptr ? 0 : static_cast<int>(QTP__loop_ring(loop).size()); }

// --- Recording twists ---

// Records a twist at the head of the pass's list; false when the direction
// of a coincidence could not be worked out (the twist is still recorded).
bool add_new_twist(pass& p, HALFEDGE_s* r, HALFEDGE_s* s, const he_curve& cr, const he_curve& cs,
                   const unsigned char ends[4], const ICC_result* hit, int type)
{
    auto* t = static_cast<twist*>(DS_alloc(sizeof(twist), 2, nullptr));
    t->first = r;
    t->second = s;
    t->type = type;
    for (int i = 0; i < 4; ++i) t->ends[i] = ends[i];
    bool ok = true;
    // The point of a coincidence is its first flagged end in the order of twist_end: with flags 0,
    // 1, 1, 0 it is the end of r.
    if (type == partial_coincidence || type == full_coincidence) {
        int flag = 0;
        while (flag < 4 && !ends[flag]) ++flag;
        if (flag == 4) ERR_report(module_name, file_label, "add_new_twist", ERR_severe, 0, "Spurious p_coi twist");
        const vector at[4] = {cr.at_start(), cr.at_end(), cs.at_start(), cs.at_end()};
        t->point = at[flag];
        cvec on_r{}, on_s{};
        vector tr{}, ts{};
        // The point is placed on r's curve first, and the place found there is then sought on s's
        // curve, so that both tangents are taken at matching spots. If any step fails, the
        // direction stays unknown and the answer is false.
        if (!LOP_place_on_curve(&on_r, cr.start.curve, t->point) ||
            !LOP_place_on_curve(&on_s, cs.start.curve, on_r.pvec) || QCU_tangent(&tr, &on_r) != 0 ||
            QCU_tangent(&ts, &on_s) != 0) {
            ok = false;
        } else {
            // Tangents follow the curves, so each is turned to follow its halfedge before the two
            // are compared. When both curves are reversed the two turns cancel in the dot product.
            if (cr.reversed) tr = -tr;
            if (cs.reversed) ts = -ts;
            t->same_direction = dot(tr, ts) > RES_linear() ? 1 : 0;
        }
    } else {
        t->point = hit != nullptr ? mid_point(hit->cvec_1->pvec, hit->cvec_2->pvec) : null_vector;
        if (type == crossing) {
            // A crossing value of 3, or no hit at all, puts r first. A reversed curve and a
            // negative face sense each flip the order once, so two flips cancel: with 3, both
            // curves reversed and a positive face, r stays first.
            bool r_first = hit == nullptr || hit->crossing == 3;
            if (cr.reversed) r_first = !r_first;
            if (cs.reversed) r_first = !r_first;
            if (p.face->sense == '-') r_first = !r_first;
            if (!r_first) {
                t->first = s;
                t->second = r;
            }
        }
    }
    t->same_loop = t->first->loop == t->second->loop ? 1 : 0;
    // Chained at the head, so process_twists meets the newest twist first within each of its
    // rounds.
    t->next = p.twists;
    p.twists = t;
    return ok;
}

// --- Coincident halfedges ---

bool coi_halfedges(pass& p, HALFEDGE_s* r, HALFEDGE_s* s, const he_curve& cr, const he_curve& cs)
{
    static constexpr const char* routine = "coi_halfedges";
    // Sorts an overlap into full, partial or harmless. It flags the ends that lie on the other
    // curve, looks whether all of them are merely shared vertices, and records a twist if not.
    // False means failure; true does not say that a twist was found.
    bool ring_r = r->vertex == nullptr, ring_s = s->vertex == nullptr;
    VERTEX_s *sr = start_of(r), *er = end_of(r), *ss = start_of(s), *es = end_of(s);
    // Two halfedges closed at different vertices are treated like rings: the ends of neither need
    // lie at those of the other, so all four are flagged without a test.
    if (!ring_r && !ring_s && sr == er && ss == es && sr != ss) ring_r = ring_s = true;
    const double tol = tolerance_of(r->edge) + tolerance_of(s->edge);
    unsigned char ends[4] = {0, 0, 0, 0};
    vector points[4] = {null_vector, null_vector, null_vector, null_vector};
    if (ring_r && ring_s) {
        for (unsigned char& e : ends) e = 1;
    } else if (ring_r) {
        // A ring has no end vertices to test, so just the two ends of the other halfedge are
        // flagged.
        ends[start_second] = ends[end_second] = 1;
    } else if (ring_s) {
        ends[start_first] = ends[end_first] = 1;
    } else {
        cvec hit{};
        const bounded_curve bs = cs.bc(), br = cr.bc();
        if (COI_pvec_cvecs_apprx(&hit, cr.start.pvec, bs.start, bs.end, tol)) {
            // The curve's start is the halfedge's end when the curve is reversed. Flags and points
            // are filed by loop direction, because the later steps choose halfedges and vertices
            // by them.
            const int e = cr.reversed ? end_first : start_first;
            ends[e] = 1, points[e] = cr.start.pvec;
        }
        if (COI_pvec_cvecs_apprx(&hit, cr.end.pvec, bs.start, bs.end, tol)) {
            const int e = cr.reversed ? start_first : end_first;
            ends[e] = 1, points[e] = cr.end.pvec;
        }
        if (COI_pvec_cvecs_apprx(&hit, cs.start.pvec, br.start, br.end, tol)) {
            const int e = cs.reversed ? end_second : start_second;
            ends[e] = 1, points[e] = cs.start.pvec;
        }
        if (COI_pvec_cvecs_apprx(&hit, cs.end.pvec, br.start, br.end, tol)) {
            const int e = cs.reversed ? start_second : end_second;
            ends[e] = 1, points[e] = cs.end.pvec;
        }
    }
    // Only vertices met in opposite directions count as shared here: r starts where s ends, or r
    // ends where s starts.
    VERTEX_s* shared_start = sr != nullptr && sr == es ? sr : nullptr;
    VERTEX_s* shared_end = er != nullptr && er == ss ? er : nullptr;
    // Rings are false from the outset. For the rest it stays true when no end is flagged at all,
    // and the overlap is then judged by the shared vertices and the midpoint test further down.
    bool all_at_shared = !ring_r && !ring_s;
    for (int e = 0; e < 4 && all_at_shared; ++e) {
        if (!ends[e]) continue;
        // The first two flags belong to r and the last two to s, so the point is allowed the
        // tolerance of the edge it is an end of, on top of the vertex's.
        const double own = tolerance_of(e < 2 ? r->edge : s->edge);
        const bool at_start = shared_start != nullptr && within(points[e], point_of(shared_start), tolerance_of(shared_start) + own);
        const bool at_end = shared_end != nullptr && within(points[e], point_of(shared_end), tolerance_of(shared_end) + own);
        if (!at_start && !at_end) all_at_shared = false;
    }
    if (!all_at_shared) {
        if (ends[0] && ends[1] && ends[2] && ends[3]) {
            enter_face(p);
            if (!(ring_r && ring_s)) {
                cvec mr{}, ms{};
                cvec a = cr.start, b = cr.end, c = cs.start, d = cs.end;
                // Matching ends do not prove that the curves agree between them: two half circles
                // of radius 5 over one diameter share both ends, yet their midpoints are 10 apart.
                // The midpoints must therefore meet within the summed edge tolerances; an answer
                // of 4 means no midpoint was found.
                if (QCU_mid_cvec(&mr, &a, &b, 0) == 4 || QCU_mid_cvec(&ms, &c, &d, 0) == 4 ||
                    !within(mr.pvec, ms.pvec, tol)) {
                    ERR_report(module_name, file_label, routine, ERR_warning, 0,
                               "Can't cope with this kind of p_coi twist");
                    return false;
                }
            }
            return add_new_twist(p, r, s, cr, cs, ends, nullptr, full_coincidence);
        }
        if (r->forward == s || s->forward == r) return true;
        enter_face(p);
        return add_new_twist(p, r, s, cr, cs, ends, nullptr, partial_coincidence);
    }
    // Every flagged end is a shared vertex here. Unless the halfedges share both ends in opposite
    // directions, they merely meet at a vertex, and no twist is recorded.
    if (shared_start == nullptr || shared_end == nullptr) return true;
    cvec mid{};
    cvec a = cr.start, b = cr.end;
    if (QCU_mid_cvec(&mid, &a, &b, 0) == 4) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failure from QCU");
        return false;
    }
    cvec hit{};
    const bounded_curve bs = cs.bc();
    // With both ends shared, the midpoint of r decides: on s, the two lie on each other all the
    // way and form a full coincidence; off s, they just enclose a region between the same two
    // vertices.
    if (!COI_pvec_cvecs_apprx(&hit, mid.pvec, bs.start, bs.end, tol)) return true;
    enter_face(p);
    return add_new_twist(p, r, s, cr, cs, ends, nullptr, full_coincidence);
}

// --- Intersecting two halfedges ---

bool intersect_he_he(pass& p, HALFEDGE_s* r, HALFEDGE_s* s)
{
    static constexpr const char* routine = "intersect_he_he";
    FACE_s* face = p.face;
    VERTEX_s *sr = start_of(r), *er = end_of(r), *ss = start_of(s), *es = end_of(s);
    const bool all_vertices = sr != nullptr && er != nullptr && ss != nullptr && es != nullptr;
    // Shared vertices are looked for only when all four ends exist, so a ring never has any.
    VERTEX_s* shared_start = all_vertices && (sr == ss || sr == es) ? sr : nullptr;
    // For a closed r, start and end are one vertex; the extra test keeps it from being counted
    // twice, which would hide that exactly one vertex is shared.
    VERTEX_s* shared_end = all_vertices && er != sr && (er == ss || er == es) ? er : nullptr;

    box br{}, bs{};
    // The boxes rule a pair out only if both could be worked out. If either call fails, the pair
    // goes on to the full intersection.
    if (BOX_topol_item(&br, as_node(r->edge), 0) == 0 && BOX_topol_item(&bs, as_node(s->edge), 0) == 0 &&
        boxes_apart(br, bs))
        return true;

    he_curve cr, cs;
    curve_of(&cr, face, r);
    curve_of(&cs, face, s);
    const double etr = tolerance_of(r->edge), ets = tolerance_of(s->edge);
    ICC_result results;
    ICC__reset_results(&results);
    // A negative status means that the pair has not been intersected yet; it is tested again after
    // the attempt from a common point.
    int status = -1;
    // One edge with a tolerance of its own is enough to need the tolerant intersection, and the
    // sum of both tolerances is then passed on. An exact partner still adds its default.
    if (r->edge->tolerance != NULL_DOUBLE || s->edge->tolerance != NULL_DOUBLE) {
        tol_bounded_curve tr{}, ts{};
        tol_cvec a{}, b{}, c{}, d{};
        bool sense = true;
        const bool rubber = face->surface == nullptr;
        QTP_tol_bcurve_of_halfedge(&tr, &sense, &a, &b, rubber ? r->other : r, true);
        QTP_tol_bcurve_of_halfedge(&ts, &sense, &c, &d, rubber ? s->other : s, true);
        status = ICC_intersect_tol_bcurves(&results, tr, ts, face->surface, null_box, etr + ets);
    } else {
        // With exactly one shared vertex, one intersection is known beforehand and is tried as the
        // starting point. If that attempt declines, status stays negative and the general
        // intersection does the work.
        if ((shared_start != nullptr) != (shared_end != nullptr)) {
            const vector common = point_of(shared_start != nullptr ? shared_start : shared_end);
            if (MAR_intersect_from_common_point(common, cr.bc(), cs.bc(), face->surface, &results)) status = 1;
        }
        if (status < 0) status = ICC_intersect_bcurves(&results, cr.bc(), cs.bc(), face->surface, null_box, nullptr);
    }
    switch (status) {
    case ICC_no_intersection: return true;
    case ICC_isolated_points: break;
    case ICC_overlap: return coi_halfedges(p, r, s, cr, cs);
    case ICC_failure:
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failure from ICC");
        return false;
    default:
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Spurious return from ICC");
        return false;
    }
    const double optol = operation_tolerance(p.prr);
    // The first result is a local one that stays without cvecs when nothing was filled in, so the
    // loop tests for them as well as for the end of the chain.
    for (ICC_result* hit = &results; hit != nullptr && hit->cvec_1 != nullptr; hit = hit->next) {
        const vector at = mid_point(hit->cvec_1->pvec, hit->cvec_2->pvec);
        // Each end is tested with its vertex's tolerance plus that of the other halfedge's edge:
        // the ends of r with `ets`, those of s with `etr`.
        unsigned char near[4] = {
            static_cast<unsigned char>(sr != nullptr && within(at, point_of(sr), tolerance_of(sr) + ets)),
            static_cast<unsigned char>(er != nullptr && within(at, point_of(er), tolerance_of(er) + ets)),
            static_cast<unsigned char>(ss != nullptr && within(at, point_of(ss), tolerance_of(ss) + etr)),
            static_cast<unsigned char>(es != nullptr && within(at, point_of(es), tolerance_of(es) + etr)),
        };
        // Is the intersection the shared vertex (its tolerance raised within
        // the operation tolerance when need be)?
        VERTEX_s* at_shared = nullptr;
        bool shared_is_start = false;
        // The start is tried before the end and the first match ends the search, so an
        // intersection within reach of both counts as the start.
        for (VERTEX_s* v : {shared_start, shared_end}) {
            if (v == nullptr) continue;
            const double d = std::sqrt(squared_distance(at, point_of(v)));
            if (d <= tolerance_of(v) + etr) {
                at_shared = v;
            } else if (optol != NULL_DOUBLE && d <= optol) {
                // The vertex gets a tolerance just large enough to reach the intersection. With a
                // vertex and edge tolerance of 0.001 each, a distance of 0.01 and an option of
                // 0.02, 0.01 exceeds 0.002 but not 0.02, so the tolerance becomes 0.01. An answer
                // other than 7 fails the pair.
                if (MOD_set_vertex_tol(v, d) != 7) return false;
                at_shared = v;
            }
            if (at_shared != nullptr) {
                shared_is_start = v == shared_start;
                break;
            }
        }
        if (at_shared != nullptr) {
            HALFEDGE_s* beside = shared_is_start ? r->backward : r->forward;
            // Halfedges that follow each other at the shared vertex meet there as a matter of
            // course, so this is no twist.
            if (beside != nullptr && beside->edge == s->edge) continue;
            const bool end_of_both = (at_shared == sr || at_shared == er) && (at_shared == ss || at_shared == es);
            if (face->surface != nullptr && end_of_both && r->loop == s->loop &&
                QTP_check_edges_at_vertex(at_shared, face, false))
                continue;
            enter_face(p);
            // The answer can be ignored here and below, since add_new_twist answers false only for
            // coincidences.
            add_new_twist(p, r, s, cr, cs, near, hit, touching);
            continue;
        }
        const bool touches = near[0] || near[1] || near[2] || near[3];
        // An intersection across one short edge joining the two is no twist.
        const auto short_between = [](HALFEDGE_s* from, HALFEDGE_s* to) {
            // The two must be joined by a single edge m, so that the loop runs from, m, to. The 6
            // asked for is the answer on which offer_for_collapse would collapse m at once.
            HALFEDGE_s* m = from->forward;
            return m != nullptr && m->forward == to && m->edge != nullptr &&
                   MOD_check_edge_ends(m->edge, 0, false) == 6;
        };
        if ((near[start_first] && near[end_second] && short_between(s, r)) ||
            (near[end_first] && near[start_second] && short_between(r, s)))
            continue;
        enter_face(p);
        add_new_twist(p, r, s, cr, cs, near, hit, touches ? touching : crossing);
    }
    return true;
}

// --- Twist vertices and splits ---

struct gathered_faces {
    std::vector<FACE_s*> faces;
};

int gather_face(FACE_s* face, void* data)
{
    static_cast<gathered_faces*>(data)->faces.push_back(face);
    return 1;
}

// Records a twist vertex at the head of the repair's list, with the faces
// round it other than the two named.
LOP_twist_vertex* record_twist_vertex(pass& p, VERTEX_s* vertex, VERTEX_s* partner, FACE_s* face_a, FACE_s* face_b)
{
    auto* record = static_cast<LOP_twist_vertex*>(DS_alloc(sizeof(LOP_twist_vertex), 1, nullptr));
    // The vertices are kept as tags, not pointers, because later collapses may remove them.
    // Readers look the tag up again and must expect to find nothing.
    record->vertex = DS_tag_of_node(vertex);
    record->partner = partner != nullptr ? DS_tag_of_node(partner) : 0;
    record->face_a = face_a;
    record->face_b = face_b;
    record->faces = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_reincarnate(record->faces, true, as_node(record));
    gathered_faces round;
    MOD_for_faces_at_vertex(vertex, gather_face, &round);
    for (FACE_s* f : round.faces) {
        // The two named faces have their own fields. Keeping them out of the list means that the
        // list holds just the remaining faces round the vertex.
        if (f == face_a || f == face_b) continue;
        LOP_split_face* split = nullptr;
        if (LOP__find_split_face(&split, as_node(f)) && split->root_flag) {
            node* at = split->split_vertex != 0 ? DS_node_of_tag(split->split_vertex) : nullptr;
            // Also left out is a root face whose split vertex is this very vertex, or whose split
            // vertex no longer exists.
            if (split->split_vertex == record->vertex || (split->split_vertex != 0 && at == nullptr)) continue;
        }
        LIS_append_pointer(record->faces, f);
    }
    record->next = *p.twist_vertices;
    *p.twist_vertices = record;
    // A vertex carries just one such record, the first made for it. A further record for the same
    // vertex still enters the list but is marked done at once.
    if (DS_find_ephemeral(vertex, LOP_eph_twist_vertex) == nullptr)
        DS_attach_ephemeral(vertex, record, LOP_eph_twist_vertex);
    else
        record->done = 1;
    return record;
}

// Whether the face is bounded by the vertex.
bool face_at_vertex(FACE_s* face, const VERTEX_s* vertex)
{
    for (LOOP_s* l : QTP__face_loops(face))
        for (HALFEDGE_s* h : QTP__loop_ring(l))
            if (h->vertex == vertex) return true;
    return false;
}

// A face split off fills in face A of the other twist vertices on its
// boundary that still lack one.
void fill_face_a(pass& p, FACE_s* new_face, const LOP_twist_vertex* except)
{
    // The guard bounds the walk at a million records, so that a chain closed on itself could not
    // hold it for ever.
    int guard = 0;
    for (LOP_twist_vertex* tv = *p.twist_vertices; tv != nullptr && ++guard < 1000000; tv = tv->next) {
        // Records that already have a face A keep it: the first face found fitting wins.
        if (tv == except || tv->face_a != nullptr) continue;
        auto* v = reinterpret_cast<VERTEX_s*>(DS_node_of_tag(tv->vertex));
        // The tag may by now name nothing, or something other than a vertex, so both are ruled out
        // before the pointer is used as one.
        if (v != nullptr && DS_node_type(v) == VERTEX_nt && face_at_vertex(new_face, v)) tv->face_a = new_face;
    }
}

// Splits the face between the ends of `a` and `z` (one loop), collapsing
// the new edge at once; labels the new face (kind 1, at the surviving
// vertex). Answers the new face; `*vertex` the surviving vertex.
FACE_s* split_face_between(pass& p, HALFEDGE_s* a, HALFEDGE_s* z, VERTEX_s** vertex)
{
    // The old face must be read before the split, since afterwards a's loop can belong to either
    // of the two faces.
    FACE_s* old_face = a->loop->face;
    LOP_loop_data* loop_data = LOP_find_loop_data(a->loop);
    LOP_loop_data copy{};
    // The loop data is copied before the loop is split, so that label_split_face is given it as it
    // stood beforehand.
    if (loop_data != nullptr) copy = *loop_data;
    HALFEDGE_s* fin = EUL_make_edge_face(a, z);
    // The new edge has the old face on one side and the new one on the other, and which side is
    // which is not fixed, so it is found by comparison.
    FACE_s* new_face = fin->loop->face == old_face ? fin->other->loop->face : fin->loop->face;
    // A rubber face has no surface to share, so the face split off from it stays rubber too.
    if (old_face->surface != nullptr) MOD_attach_geometry(as_node(new_face), old_face->surface, 1);
    // The survivor is read while the new edge still exists: once the edge is collapsed, `fin` may
    // no longer be used.
    VERTEX_s* survivor = start_of(fin);
    MOD_g_collapse_edge(fin);
    *vertex = survivor;
    label_split_face(loop_data != nullptr ? &copy : nullptr, old_face, new_face, as_node(survivor), 1);
    p.prr->changed = 1;
    return new_face;
}

// Joins the loops of `a` and `z` (two loops of one face) by an edge between
// their ends, collapsed at once; answers the surviving vertex.
VERTEX_s* join_loops_between(pass& p, HALFEDGE_s* a, HALFEDGE_s* z)
{
    // An edge between two loops of one face merges them into one loop instead of dividing the
    // face. No new face comes of it, so there is nothing to label.
    HALFEDGE_s* fin = EUL_add_edge_kill_loop(a, z);
    VERTEX_s* survivor = start_of(fin);
    MOD_g_collapse_edge(fin);
    p.prr->changed = 1;
    return survivor;
}

// The halfedge's tolerant bounded curve holds the point within `tol`.
bool point_on_halfedge(HALFEDGE_s* h, vector point, double tol)
{
    tol_bounded_curve tb{};
    tol_cvec a{}, b{};
    bool sense = true;
    if (QTP_tol_bcurve_of_halfedge(&tb, &sense, &a, &b, h, true) == nullptr || tb.start == nullptr) return false;
    // The tolerant ends are cut down to plain curve, point and parameter, because the test works
    // on plain bounds and gets its tolerance separately.
    cvec s{a.curve, a.pvec, a.t}, e{b.curve, b.pvec, b.t};
    cvec hit{};
    return COI_pvec_cvecs_apprx(&hit, point, &s, &e, tol);
}

// The tolerance a twist point is tested with on its halfedge: that of its
// flagged end vertex, else of the edge.
double twist_tolerance(const twist* t, HALFEDGE_s* h)
{
    const bool is_first = h == t->first;
    // The start is asked before the end, so the start's vertex decides when both ends are flagged.
    if (t->ends[is_first ? start_first : start_second] && start_of(h) != nullptr) return tolerance_of(start_of(h));
    if (t->ends[is_first ? end_first : end_second] && end_of(h) != nullptr) return tolerance_of(end_of(h));
    return tolerance_of(h->edge);
}

// Splits h at the point; answers the piece of h's loop that ends at the new
// vertex and, through `after`, the one that starts there. Later twists
// naming h move to the new piece when their point lies on it.
HALFEDGE_s* split_at_point(pass& p, twist* current, HALFEDGE_s* h, HALFEDGE_s* other, vector point,
                           HALFEDGE_s** after)
{
    // When the other edge is tolerant, the point may lie off h's curve by up to that tolerance. It
    // is moved onto the curve before the split; if no place is found within the tolerance, it is
    // used as given.
    if (other != nullptr && other->edge != nullptr && other->edge->tolerance != NULL_DOUBLE) {
        bool sense = true;
        node* curve = QTP_unbounded_curve_of_halfedge(&sense, h);
        cvec on{};
        if (curve != nullptr && COI_pvec_curve_apprx(&on, point, curve, other->edge->tolerance, true)) point = on.pvec;
    }
    EDGE_s* edge = h->edge;
    HALFEDGE_s* new_fin = nullptr;
    VERTEX_s* new_vertex = nullptr;
    LOP__split_edge_at_pvec(&new_fin, &new_vertex, edge, true, point);
    EDGE_s* piece = new_fin != nullptr ? new_fin->edge : nullptr;
    // These values stand when the split makes no new edge: h is then taken to end at the point
    // already, and the next halfedge starts there.
    HALFEDGE_s *before = h, *later = h->forward;
    if (piece != nullptr && piece != edge) {
        // The new piece may come before or after h in the loop. From p, h, q the split gives p, h,
        // new, q, where h ends at the point, or p, new, h, q, where the new piece does.
        if (h->forward->edge == piece) {
            before = h, later = h->forward;
        } else {
            before = h->backward, later = h;
        }
        // Each of the two edges now covers just a part of the former one, so both are trimmed.
        LOP__trim_edge(edge->halfedge);
        LOP__trim_edge(piece->halfedge);
        HALFEDGE_s* new_piece = h == before ? later : before;
        // Without this, a later twist would go on naming a piece that its point no longer lies on.
        // The current twist is passed over because the caller sets its halfedges from the answer.
        for (twist* t = p.twists; t != nullptr; t = t->next) {
            if (t == current || t->done) continue;
            for (HALFEDGE_s** slot : {&t->first, &t->second})
                if (*slot == h && point_on_halfedge(new_piece, t->point, twist_tolerance(t, h))) *slot = new_piece;
        }
    }
    if (after != nullptr) *after = later;
    return before;
}

// Whether the stretch of the loop after `from` up to `to` borders a face
// split off earlier.
bool stretch_borders_split_off(HALFEDGE_s* from, HALFEDGE_s* to)
{
    int guard = 0;
    // The walk starts after `from`, leaves out `to`, and also ends on coming back to `from`, which
    // happens when `to` lies in another loop.
    for (HALFEDGE_s* h = from->forward; h != to && h != from && ++guard < 1000000; h = h->forward) {
        if (h->other == nullptr || h->other->loop == nullptr) continue;
        LOP_split_face* r = nullptr;
        // A record that is not a root and has no successor belongs to a face split off and not
        // split again since.
        if (LOP__find_split_face(&r, as_node(h->other->loop->face)) && r->next == nullptr && !r->root_flag)
            return true;
    }
    return false;
}

bool twist_vertex_on(const VERTEX_s* v)
{
    return v != nullptr && DS_find_ephemeral(v, LOP_eph_twist_vertex) != nullptr;
}

// Full coincidence of q (first) and h (second).
bool process_full_coincidence(pass& p, twist* t)
{
    HALFEDGE_s* q = t->first;
    HALFEDGE_s* h = t->second;
    FACE_s* face = q->loop->face;
    const bool same_loop = q->loop == h->loop;
    const bool same_direction = t->same_direction != 0;
    // A loop made of just these two halfedges, or a pair of rings, encloses nothing that could be
    // split off. It is marked as a slit or as collapsed and the face is noted for later, without
    // any change to the topology.
    if ((h == q->forward && q == h->forward) || (q->vertex == nullptr && h->vertex == nullptr)) {
        if (q->vertex != nullptr)
            if (LOP_loop_data* ld = LOP_find_loop_data(q->loop)) ld->slit = 1;
        if (LOP_face_loop_data* fd = LOP_find_face_loop_data(face)) fd->has_collapsed = 1;
        if (p.prr->collapsed_loop_faces != nullptr) {
            const int tag = DS_tag_of_node(face);
            LIS_add_unique(p.prr->collapsed_loop_faces, &tag);
        }
        return true;
    }
    if (same_loop && h != q->forward && h != q->backward && face->surface != nullptr) {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, face->surface);
        const bool u_periodic = space.u_start == QSU_periodic, v_periodic = space.v_start == QSU_periodic;
        // Exactly one periodic direction, as on a cylinder, allows a seam: two coincident
        // halfedges of one loop that cut the surface open and are no twist. Surfaces periodic in
        // both directions or in neither skip this test.
        if ((u_periodic || v_periodic) && !(u_periodic && v_periodic)) {
            const int open_direction = u_periodic ? 1 : 0;
            he_curve cq;
            curve_of(&cq, face, q);
            interval u{}, v{};
            QCS_isoparm_query query{&cq.start, &cq.end, face->surface, 0, 0, 0};
            if (QCS_bcurve_uv_box(&u, &v, &query)) {
                // A constant u means that the curve runs along v, written as 1. On a cylinder
                // periodic in u the open direction is v, also 1, so a curve at u = 0 with v from 0
                // to 10 is a seam and is left alone. Without a uv box the pair is treated as a
                // twist.
                const int runs_along = u.low == u.high ? 1 : 0;
                if (runs_along == open_direction) return true;
            }
        }
    }
    VERTEX_s *sq = start_of(q), *eq = end_of(q), *sh = start_of(h), *eh = end_of(h);
    VERTEX_s* vertex = nullptr;
    // Same direction between the same two vertices: one split at the common start divides the
    // boundary, leaving the two halfedges in different faces.
    if (sq == sh && eq == eh) {
        FACE_s* new_face = split_face_between(p, q->backward, h->backward, &vertex);
        LOP_twist_vertex* tv = record_twist_vertex(p, sq, eq, new_face, face);
        fill_face_a(p, new_face, tv);
        return true;
    }
    if (eq == sh && eh == sq) {
        // Opposite directions between the same two vertices. If h runs directly into q, the split
        // is made at the start of h, otherwise at the start of q; in both cases g is the one that
        // ends there.
        HALFEDGE_s* f = h == q->backward ? h : q;
        HALFEDGE_s* g = f == h ? q : h;
        // The vertices are read before the split, which collapses an edge and may leave one of
        // them gone.
        VERTEX_s* at = start_of(f);
        VERTEX_s* partner = end_of(f);
        FACE_s* new_face = split_face_between(p, f->backward, g, &vertex);
        LOP_twist_vertex* tv = record_twist_vertex(p, vertex != nullptr ? vertex : at, partner, new_face, face);
        fill_face_a(p, new_face, tv);
        return true;
    }
    // The face split off here fills in face A of the other twist vertices on
    // its boundary once they are all recorded: for the same direction, after
    // the two at the ends of the glued edge.
    FACE_s* split_off = nullptr;
    if (same_loop) {
        // When h runs directly into q, the two already meet at q's start, so this first split has
        // nothing to bring together.
        if (h != q->backward) {
            VERTEX_s* partner = start_of(h);
            // The split runs from q's start to the matching end of h: h's start for the same
            // direction, reached as the end of the halfedge before it, and h's own end for the
            // opposite one.
            split_off = split_face_between(p, q->backward, same_direction ? h->backward : h, &vertex);
            if (!same_direction) {
                LOP_twist_vertex* tv = record_twist_vertex(p, vertex, partner, split_off, face);
                fill_face_a(p, split_off, tv);
            }
        }
    } else if (q->loop->face == h->loop->face) {
        // A ring offers no vertex to join the loops at, so such a pair fails the repair.
        if (q->backward->vertex == nullptr) return false;
        VERTEX_s* partner = start_of(h);
        // The ends are matched as in the split above, but between two loops the edge joins them
        // and no face comes of it. Face A of the record made here therefore stays null until a
        // later split fills it in.
        vertex = join_loops_between(p, q->backward, same_direction ? h->backward : h);
        if (!same_direction) record_twist_vertex(p, vertex, partner, nullptr, face);
    } else {
        return false;
    }
    if (same_direction) {
        // The edges run alike when the halfedges have equal senses, as q and h run the same way:
        // '+' with '+' gives true, '+' with '-' gives false.
        const bool same_sense = (q->sense == '+') == (h->sense == '+');
        // Both vertices are read before the gluing, after which q or h may no longer be there to
        // ask.
        VERTEX_s *start = start_of(q), *end = end_of(q);
        MOD_glue_edges(q->edge, h->edge, same_sense, q, h);
        p.prr->changed = 1;
        record_twist_vertex(p, end, start, nullptr, face);
        record_twist_vertex(p, start, end, nullptr, face);
        if (split_off != nullptr) fill_face_a(p, split_off, nullptr);
        return true;
    }
    // Opposite direction: the first ends have been brought together above. If h follows q
    // directly, their other ends meet already; otherwise a second split, between h's start and q's
    // end, closes off the stretch between them.
    if (h == q->forward) return true;
    VERTEX_s* partner = end_of(h);
    FACE_s* new_face = split_face_between(p, h->backward, q, &vertex);
    LOP_twist_vertex* tv = record_twist_vertex(p, vertex, partner, new_face, face);
    fill_face_a(p, new_face, tv);
    return true;
}

bool process_single_twist(pass& p, twist* t)
{
    static constexpr const char* routine = "process_single_twist";
    // A touching twist may have been settled by an earlier one: its vertex is already a twist
    // vertex of this face, or the two halfedges have become neighbours there. It is then done
    // without a further change.
    if (t->type == touching) {
        int flag = 0;
        while (flag < 4 && !t->ends[flag]) ++flag;
        VERTEX_s* at = nullptr;
        switch (flag) {
        case start_first: at = start_of(t->first); break;
        case end_first: at = end_of(t->first); break;
        case start_second: at = start_of(t->second); break;
        case end_second: at = end_of(t->second); break;
        default: break;
        }
        FACE_s* face_of_first = t->first->loop->face;
        const auto* tv = at != nullptr ? static_cast<LOP_twist_vertex*>(DS_find_ephemeral(at, LOP_eph_twist_vertex)) : nullptr;
        // At the start of the first or the end of the second, the pair meets when the second runs
        // into the first; at the other two ends, when the first runs into the second.
        const bool adjacent = (flag == start_first || flag == end_second) ? t->second->forward == t->first
                                                                          : t->first->forward == t->second;
        if ((tv != nullptr && (tv->face_a == face_of_first || tv->face_b == face_of_first)) || (flag < 4 && adjacent)) {
            t->done = 1;
            return true;
        }
    }
    // Halfedges now in two faces: the loop of the face of several loops goes
    // to the face of one.
    FACE_s* f1 = t->first->loop->face;
    FACE_s* f2 = t->second->loop->face;
    if (f1 != f2) {
        const int n1 = static_cast<int>(QTP__face_loops(f1).size()), n2 = static_cast<int>(QTP__face_loops(f2).size());
        // A loop can be moved only if exactly one of the faces has a single loop. With 3 loops
        // against 1, the loop of the first halfedge moves to the second face; 1 against 1 or 2
        // against 2 leaves no clear choice and restarts the pass.
        if ((n1 == 1) == (n2 == 1)) {
            p.restart = true;
            return true;
        }
        LOOP_s* moving = n1 > 1 ? t->first->loop : t->second->loop;
        FACE_s* target = n1 > 1 ? f2 : f1;
        for (twist* o = p.twists; o != nullptr; o = o->next) {
            if (o == t || o->done) continue;
            // The move would tear another open twist apart if it pairs the moving loop with a loop
            // outside the target face, so the pass restarts before anything is changed.
            const bool joins = (o->first->loop == moving && o->second->loop->face != target) ||
                               (o->second->loop == moving && o->first->loop->face != target);
            if (joins) {
                p.restart = true;
                return true;
            }
        }
        EUL_transfer_loop(moving, target);
        DS_free_any_ephemeral(moving, LOP_eph_loop_data);
        p.prr->changed = 1;
    }
    // Loop membership changed since detection: re-validate.
    if ((t->first->loop == t->second->loop) != (t->same_loop != 0)) {
        // A coincidence that already has a twist vertex at one of its ends is not mended here,
        // since its ends may have been split or glued; a new search finds out what is left of it.
        if (t->type == partial_coincidence || t->type == full_coincidence) {
            for (HALFEDGE_s* h : {t->first, t->second})
                if (twist_vertex_on(start_of(h)) || twist_vertex_on(end_of(h))) {
                    p.restart = true;
                    return true;
                }
        }
        for (HALFEDGE_s** slot : {&t->first, &t->second}) {
            HALFEDGE_s* h = *slot;
            // A halfedge that still holds the twist's point is kept. Otherwise a halfedge of the
            // same edge in the wanted loop takes its place: the partner's loop if the twist began
            // in one loop, else the halfedge's own. With no such halfedge the pass restarts.
            if (point_on_halfedge(h, t->point, twist_tolerance(t, h))) continue;
            HALFEDGE_s* other = slot == &t->first ? t->second : t->first;
            LOOP_s* wanted = t->same_loop ? other->loop : h->loop;
            HALFEDGE_s* found = nullptr;
            for (HALFEDGE_s* g : QTP__edge_ring(h->edge))
                if (g != h && g->loop == wanted) found = g;
            if (found == nullptr) {
                p.restart = true;
                return true;
            }
            *slot = found;
        }
    }
    switch (t->type) {
    case partial_coincidence: {
        // The end of the other halfedge that each end should meet, in the order of twist_end. For
        // the same direction start meets start, so 0 maps to 2; for the opposite direction start
        // meets end, so 0 maps to 3.
        const int counterpart[4] = {t->same_direction ? start_second : end_second,
                                    t->same_direction ? end_second : start_second,
                                    t->same_direction ? start_first : end_first,
                                    t->same_direction ? end_first : start_first};
        for (int e = 0; e < 4; ++e) {
            // An end flagged without its counterpart lies inside the other halfedge, which has to
            // be split there. If both are flagged they meet already.
            if (!t->ends[e] || t->ends[counterpart[e]]) continue;
            const bool on_first = e < 2;
            HALFEDGE_s* owner = on_first ? t->first : t->second;
            // A reference into the twist, so that the piece chosen after the split replaces the
            // halfedge there and the next end is tested against that piece.
            HALFEDGE_s*& other = on_first ? t->second : t->first;
            const bool at_start = e == start_first || e == start_second;
            VERTEX_s* v = at_start ? start_of(owner) : end_of(owner);
            if (v == nullptr) continue;
            HALFEDGE_s* after = nullptr;
            HALFEDGE_s* before = split_at_point(p, t, other, owner, point_of(v), &after);
            // Picks the piece that overlaps the owner. If the owner starts inside the other and
            // runs the same way, the overlap lies after the split point; if it runs the opposite
            // way, it lies before it.
            const bool take_after = (at_start && t->same_direction) || (!at_start && !t->same_direction);
            other = take_after ? after : before;
        }
        t->done = 1;
        // The splits have made the coincidence a full one. It is handled at once as a copy that is
        // not chained into the pass's list, with the original marked done.
        auto* full = static_cast<twist*>(DS_alloc(sizeof(twist), 2, nullptr));
        *full = *t;
        full->type = full_coincidence;
        full->done = 0;
        for (unsigned char& e : full->ends) e = 1;
        if (t->same_loop && t->same_direction && (!t->ends[start_second] || !t->ends[end_first]))
            std::swap(full->first, full->second);
        return process_full_coincidence(p, full);
    }
    case full_coincidence: return process_full_coincidence(p, t);
    case crossing: break;
    case touching: {
        for (int e : {start_first, start_second}) {
            if (!t->ends[e]) continue;
            HALFEDGE_s*& h = e == start_first ? t->first : t->second;
            // The split below works from halfedge ends, so a twist at the start of a halfedge is
            // restated as one at the end of the halfedge before it: start_second becomes
            // end_second of its predecessor.
            h = h->backward;
            t->ends[e] = 0;
            t->ends[e + 1] = 1;
        }
        // The order of the pair settles which stretch of the loop goes to the new face. It is kept
        // as it is when the stretch from first to second already borders a face split off.
        if (t->first->loop == t->second->loop && !stretch_borders_split_off(t->first, t->second)) {
            HALFEDGE_s *a = t->first, *b = t->second;
            bool keep = false, swap = false;
            if (t->ends[end_first]) {
                swap = b->forward == a;
                keep = !swap && b->backward == a->forward;
            }
            if (!keep && !swap && t->ends[end_second]) {
                keep = a->forward == b;
                swap = !keep && b->forward == a->backward;
            }
            if (!keep && !swap) {
                // When the neighbours do not settle the order, the opposite stretch decides: if it
                // borders a face split off, the pair is swapped so that it runs from first to
                // second. If neither stretch does, a twist found in one loop cannot be ordered and
                // the repair fails.
                if (t->same_loop && !stretch_borders_split_off(t->second, t->first)) {
                    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Cannot handle topology change");
                    return false;
                }
                swap = true;
            }
            if (swap) {
                std::swap(t->first, t->second);
                // The flags go with their halfedges, because twist_tolerance reads them by
                // position.
                std::swap(t->ends[start_first], t->ends[start_second]);
                std::swap(t->ends[end_first], t->ends[end_second]);
            }
        }
        break;
    }
    default:
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Unknown twist type");
        return false;
    }
    // Crossing or touching: both halfedges end at the twist, then the face
    // is split (or its loops joined) there.
    if (t->same_loop && t->first->loop != t->second->loop) {
        p.restart = true;
        return true;
    }
    for (HALFEDGE_s** slot : {&t->first, &t->second}) {
        HALFEDGE_s* h = *slot;
        VERTEX_s* end = end_of(h);
        // A halfedge that already ends at the twist needs no split; splitting it again would leave
        // a piece of no length.
        if (end != nullptr && within(point_of(end), t->point, tolerance_of(end) + tolerance_of(h->edge))) continue;
        HALFEDGE_s* other = slot == &t->first ? t->second : t->first;
        *slot = split_at_point(p, t, h, other, t->point, nullptr);
    }
    HALFEDGE_s *a = t->first, *b = t->second;
    FACE_s* face = a->loop->face;
    FACE_s* new_face = nullptr;
    VERTEX_s* vertex = nullptr;
    // One loop is divided by the new edge and gives a new face. Two loops of one face are joined
    // and give none, so the record below starts without a face A and waits for a later split to
    // supply it.
    if (a->loop == b->loop || a->loop->face != b->loop->face) {
        new_face = split_face_between(p, a, b, &vertex);
    } else {
        vertex = join_loops_between(p, a, b);
    }
    LOP_twist_vertex* tv = record_twist_vertex(p, vertex, nullptr, new_face, face);
    if (!t->same_loop && new_face != nullptr) fill_face_a(p, new_face, tv);
    t->done = 1;
    return true;
}

// Coincidences first, then the rest; stops at a restart or a failure.
bool process_twists(pass& p)
{
    for (int round = 0; round < 2; ++round)
        for (twist* t = p.twists; t != nullptr; t = t->next) {
            const bool coincidence = t->type == partial_coincidence || t->type == full_coincidence;
            // Round 0 leaves crossings and touchings alone; round 1 takes whatever is not done.
            // Coincidences go first because handling them can bring the ends of other twists
            // together.
            if (t->done || (round == 0 && !coincidence)) continue;
            if (!process_single_twist(p, t)) return false;
            t->done = 1;
            if (p.restart) return true;
        }
    return true;
}

// --- Collapsing short edges ---

bool collapse_edge(LOP_prr_record* prr, HALFEDGE_s* h, double tolerance)
{
    VERTEX_s* survivor = start_of(h);
    VERTEX_s* vanishing = end_of(h);
    // A closed edge has one vertex at both ends, so there is none to merge into another.
    if (survivor == vanishing) return false;
    if (auto* tv = static_cast<LOP_twist_vertex*>(DS_find_ephemeral(vanishing, LOP_eph_twist_vertex))) {
        // The record must follow the surviving vertex, or its tag would name a vertex that is
        // gone. If the survivor has a record of its own, that one stays attached and only the tag
        // here changes.
        tv->vertex = DS_tag_of_node(survivor);
        if (DS_find_ephemeral(survivor, LOP_eph_twist_vertex) == nullptr) {
            DS_detach_ephemeral(tv);
            DS_attach_ephemeral(survivor, tv, LOP_eph_twist_vertex);
        }
    }
    MOD_release_geometry(as_node(h->edge), true);
    MOD_g_collapse_edge(h);
    prr->changed = 1;
    if (tolerance != NULL_DOUBLE) {
        // The edge was short only by the operation's tolerance, so the survivor takes that
        // tolerance to cover the place of the vanished vertex, and is then fitted to its edges.
        MOD_set_vertex_tol(survivor, tolerance);
        fit_vertex_to_edges(survivor, NULL_DOUBLE, nullptr);
    }
    return true;
}

// The collapse test of one halfedge; true when its edge was collapsed.
bool offer_for_collapse(LOP_prr_record* prr, FACE_s* face, HALFEDGE_s* h)
{
    EDGE_s* edge = h->edge;
    VERTEX_s *sv = start_of(h), *ev = end_of(h);
    if (edge == nullptr || sv == nullptr || ev == nullptr || sv == ev) return false;
    // An edge that is short without any added tolerance goes first and unconditionally; the tests
    // below guard the looser cases.
    if (MOD_check_edge_ends(edge, 0, false) == 6) return collapse_edge(prr, h, NULL_DOUBLE);
    // On the looser grounds the loops on both sides need at least three halfedges, so that two are
    // left after the collapse.
    if (loop_size(h->loop) < 3 || h->other == nullptr || loop_size(h->other->loop) < 3) return false;
    const double optol = operation_tolerance(prr);
    if (optol != NULL_DOUBLE && MOD_check_edge_ends(edge, optol, false) == 6) {
        HALFEDGE_s *prev = h->backward, *next = h->forward;
        vector at{};
        // The two neighbours come to meet when the edge goes, so a clash between them matters.
        // Answer 1 forbids the collapse; answer 2 allows it only if the clash lies within the
        // operation's tolerance of one of the edge's ends.
        const int clash = QTP_check_edge_edge(&at, prev->edge, next->edge, face->surface, false, prev, next);
        if (clash == 1) return false;
        if (clash == 2 && !within(at, point_of(sv), optol) && !within(at, point_of(ev), optol)) return false;
        return collapse_edge(prr, h, optol);
    }
    // Last resort: the tolerances of the two vertices overlap. With 0.02 and 0.03, ends up to 0.05
    // apart may be merged.
    if (!within(point_of(sv), point_of(ev), tolerance_of(sv) + tolerance_of(ev))) return false;
    // An exact edge on a periodic curve between two coincident neighbours
    // stays while both its faces' loops are sound.
    if (edge->tolerance == NULL_DOUBLE && edge->curve != nullptr) {
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, LOP_basis_curve(edge->curve));
        if (space.start == 0) {
            tol_bounded_curve tp{}, tn{};
            tol_cvec a{}, b{}, c{}, d{};
            bool sense = true;
            if (QTP_tol_bcurve_of_halfedge(&tp, &sense, &a, &b, h->backward, true) != nullptr &&
                QTP_tol_bcurve_of_halfedge(&tn, &sense, &c, &d, h->forward, true) != nullptr) {
                const int coincidence = COI_bcurve_bcurve_apprx(&tp, &tn);
                if ((coincidence == 0 || coincidence == 1) && QTP_check_loops(face, false) == 1 &&
                    QTP_check_loops(h->other->loop->face, false) == 1)
                    return false;
            }
        }
    }
    return collapse_edge(prr, h, NULL_DOUBLE);
}

}  // namespace

int LOP__collapse_short_edges(bool* killed, FACE_s* face, LOP_prr_record* prr)
{
    *killed = false;
    // Closed halfedges are only collected during the walk, never collapsed; they matter
    // afterwards, when the face may be down to a single one. The answer is always 1, and `*killed`
    // tells whether the face is gone.
    std::vector<HALFEDGE_s*> closed;
    for (LOOP_s* loop : QTP__face_loops(face)) {
        bool has_vertex_edge = false;
        for (HALFEDGE_s* h : QTP__loop_ring(loop)) has_vertex_edge = has_vertex_edge || (h->edge != nullptr && h->vertex != nullptr);
        if (!has_vertex_edge) continue;
        // The loop changes while it is walked, so the number of steps is bounded as well: a loop
        // of 5 halfedges gets at most 6 steps.
        int budget = loop_size(loop) + 1;
        HALFEDGE_s* first = loop->halfedge;
        HALFEDGE_s* h = first;
        do {
            // Read before the collapse test, since h may not exist after it.
            HALFEDGE_s* next = h->forward;
            if (h->edge != nullptr && h->vertex != nullptr && start_of(h) == end_of(h)) {
                closed.push_back(h);
            } else if (offer_for_collapse(prr, face, h)) {
                // The halfedge that marks the end of the walk has been collapsed, so the mark
                // moves to the next one. It becomes null, and ends the walk, if h was alone in its
                // loop.
                if (h == first) first = next == h ? nullptr : next;
            }
            h = next;
        } while (first != nullptr && h != first && --budget > 0);
    }
    if (closed.empty()) return 1;
    std::vector<LOOP_s*> edged;
    for (LOOP_s* l : QTP__face_loops(face))
        if (l->halfedge != nullptr && l->halfedge->edge != nullptr) edged.push_back(l);
    // The face is removed only when its whole edged boundary is one closed halfedge. Loops without
    // an edge are not counted.
    if (edged.size() != 1 || loop_size(edged[0]) != 1) return 1;
    HALFEDGE_s* h = edged[0]->halfedge;
    MOD_release_geometry(as_node(h->edge), true);
    if (h->vertex != nullptr) {
        if (auto* tv = static_cast<LOP_twist_vertex*>(DS_find_ephemeral(h->vertex, LOP_eph_twist_vertex))) {
            // The record at the vertex must forget the face before it is removed, or it would be
            // left with a pointer to a face that no longer exists.
            if (tv->face_a == face) tv->face_a = nullptr;
            if (tv->face_b == face) tv->face_b = nullptr;
            // Runs backwards so that deleting an entry does not shift those still to be looked at.
            for (int i = LIS_length(tv->faces); i >= 1; --i)
                if (LIS_pointer_at(tv->faces, i) == as_node(face)) LIS_delete_entries(tv->faces, i, 1);
        }
        EUL_kill_edge_face(h->other);
    } else {
        EUL_kill_ring_face(h->other);
    }
    *killed = true;
    prr->changed = 1;
    return 1;
}

bool LOP__offer_edge_for_collapse(LOP_prr_record* prr, FACE_s* face, HALFEDGE_s* halfedge)
{
    return offer_for_collapse(prr, face, halfedge);
}

// Every twist vertex of the repair's list must know both its faces by the
// end of each repair of a face, a repair of a split-off face included: a
// record found wanting fails that repair, which stops the walk over the
// split records of the face it came from.
static int every_twist_vertex_has_its_faces(int result, LOP_twist_vertex* const* twist_vertices)
{
    // A missing face turns success into 0, but a failed result is never turned into success. An
    // empty list passes the result through unchanged.
    int guard = 0;
    for (const LOP_twist_vertex* tv = *twist_vertices; tv != nullptr && ++guard < 1000000; tv = tv->next)
        if (tv->face_a == nullptr || tv->face_b == nullptr) return 0;
    return result;
}

static int repair_face(LOP_prr_record* prr, LOP_twist_vertex** twist_vertices, FACE_s* face, int depth)
{
    static constexpr const char* routine = "LOP__repair_face_consistency";
    if (face == nullptr || !DS_validate(face, FACE_nt)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "pr608200: face invalid");
        return 0;
    }
    int result = 1;
    // Taken once, from the halfedges at entry, so that splits made during the repair cannot raise
    // the bound. A face with 5 halfedges may restart 24 times.
    const std::size_t limit = 4 * face_halfedges(face).size() + 4;
    std::size_t restarts = 0;
    for (;;) {
        DS_temp_scope frame;
        pass p{prr, twist_vertices, face};
        // Read afresh in each pass, because the pass before may have split, joined or glued
        // halfedges.
        const std::vector<HALFEDGE_s*> hes = face_halfedges(face);
        for (std::size_t i = 0; i < hes.size() && result; ++i)
            for (std::size_t j = i + 1; j < hes.size() && result; ++j)
                if (hes[i]->edge != hes[j]->edge && !intersect_he_he(p, hes[i], hes[j])) result = 0;
        bool killed = false;
        if (result && p.twists != nullptr) {
            // A face with a surface in a sheet body is still searched, but a twist found in it
            // fails the repair before any twist is processed.
            if (face->surface != nullptr && prr->body_type == EUL_sheet_body) {
                ERR_report(module_name, file_label, routine, ERR_verification, 0,
                           "Twisted non-rubber face in sheet body - too dangerous");
                result = 0;
            } else if (!process_twists(p)) {
                result = 0;
            } else {
                prr->changed = 1;
                if (face->surface != nullptr) LOP__collapse_short_edges(&killed, face, prr);
            }
        }
        // The face no longer exists, so neither a further pass nor the walk over its split records
        // may touch it.
        if (killed) return every_twist_vertex_has_its_faces(result, twist_vertices);
        // Without a restart one pass is enough, as all its twists have been handled.
        if (!result || !p.restart) break;
        if (++restarts > limit) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Too many twist restarts");
            return 0;
        }
    }
    if (result && depth < 10000) {
        LOP_split_face* record = nullptr;
        LOP__find_split_face(&record, as_node(face));
        for (; record != nullptr && result; record = record->next) {
            node* n = DS_node_of_tag(record->new_face);
            // The chain may name faces that are gone since, or the face itself through its root
            // record. The latter would repair the same face again without end but for the depth
            // limit.
            if (n == nullptr || DS_node_type(n) != FACE_nt || n == as_node(face)) continue;
            auto* split = reinterpret_cast<FACE_s*>(n);
            bool killed = false;
            // Short edges are collapsed before the face split off is searched. This may remove the
            // face altogether, and then there is nothing left to repair.
            if (face->surface != nullptr) LOP__collapse_short_edges(&killed, split, prr);
            if (!killed) result = repair_face(prr, twist_vertices, split, depth + 1);
        }
    }
    return every_twist_vertex_has_its_faces(result, twist_vertices);
}

int LOP__repair_face_consistency(LOP_prr_record* prr, LOP_twist_vertex** twist_vertices, FACE_s* face)
{
    return repair_face(prr, twist_vertices, face, 0);
}
