// Splitting vertices of many edges (file label "LOP_OFFSET_SPLIT_VX"), the
// "ICS splitting method". After the candidate points round a vertex are
// completed, one recorded point that fits every new surface becomes the
// vertex's trial point (within the vertex tolerance, or within the
// operation's larger tolerance, which the vertex then takes); otherwise a
// walk round the vertex looks for a clump of neighbouring halfedges whose
// points coincide and splits the vertex between the clump and the rest. The
// new edge joins the face sets of the operation and gets its curve from the
// edge recomputation.
//
// Invariants: one call makes at most one split; after a split each of the
// two vertices has a trial point or a smoothness mark holding 0, and the new
// edge has a smoothness mark; the operation's first split halfedge is set
// once; walks round a vertex are capped by its halfedge count.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/gch.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_OFFSET_SPLIT_VX";


bool coincide(vector a, vector b) { return LOP_snapped_distance(a, b) <= RES_linear(); }

// A vertex without its own tolerance gets half the session resolution, so the limit of twice the
// tolerance used for pairs of points then comes to exactly one session resolution.
double vertex_tolerance(const VERTEX_s* v)
{
    return v->tolerance != NULL_DOUBLE ? v->tolerance : RES_session_linear() / 2;
}

// Steps to the next halfedge that ends at the same vertex: forward leaves the vertex and other
// comes back to it. A null link gives null instead of a crash, so calls can be nested and tested
// once at the end.
HALFEDGE_s* next_round(const HALFEDGE_s* h) { return h != nullptr && h->forward != nullptr ? h->forward->other : nullptr; }
// The inverse step of next_round: other leaves the vertex and backward is the halfedge that
// arrives before it. The two walk the same ring in opposite directions.
HALFEDGE_s* prev_round(const HALFEDGE_s* h) { return h != nullptr && h->other != nullptr ? h->other->backward : nullptr; }

node* temporary_point(vector p) { return LOP_as_node(EUL_create_point(p, DS_temporary)); }

// Prefers the surface the face is about to receive over the one it has now, so comparisons between
// faces refer to the geometry after the operation. Without a trial record, or with one that holds
// no geometry, the present surface is used.
node* trial_or_surface(const FACE_s* face)
{
    if (face == nullptr) return nullptr;
    const LOP_trial_record* r = LOP_get_trial_data(LOP_as_node(face));
    return r != nullptr && r->geometry != nullptr ? r->geometry : face->surface;
}

// Projects the point onto the curve in two stages, a parameter estimate and then an orthogonal
// solve started from it. A null curve or a failed estimate gives false before out is written, so
// callers must look at the result before reading out.
bool relax_onto_curve(cvec* out, node* curve, vector point)
{
    REL_cu_est_s estimate{};
    int code = 0;
    if (curve == nullptr || REL_est_parm_on_curve(&estimate, curve, point) == nullptr) return false;
    return REL_to_curve(out, &code, REL_orthogonal, &estimate, 0);
}

void mark_smoothness(node* entity)
{
    // An existing mark is left alone, so a value already stored on the entity survives and a
    // second mark is never attached. A new mark starts at 0.
    if (DS_find_ephemeral(entity, LOP_eph_smoothness) != nullptr) return;
    auto* byte = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
    *byte = 0;
    DS_attach_ephemeral(entity, byte, LOP_eph_smoothness);
}

// Sets the point as the vertex's trial point when it fits the surfaces
// within the vertex tolerance, or within the larger one (which the vertex
// then takes).
bool try_point(VERTEX_s* v, vector p, node** surfaces, int n, box b, double vtol, double larger)
{
    // The candidate is made as a temporary point because it may be rejected; on success this same
    // node becomes the trial geometry.
    node* point = temporary_point(p);
    if (test_vx_point(v, reinterpret_cast<POINT_s*>(point), surfaces, n, b, vtol)) {
        LOP_set_trial_geom(LOP_as_node(v), point);
        return true;
    }
    // Reached only when the tighter test has failed, so a vertex is not loosened when its own
    // tolerance is enough. A null larger value switches this second attempt off.
    if (larger != NULL_DOUBLE && test_vx_point(v, reinterpret_cast<POINT_s*>(point), surfaces, n, b, larger)) {
        MOD_set_vertex_tol(v, larger);
        LOP_set_trial_geom(LOP_as_node(v), point);
        return true;
    }
    return false;
}

// Used where a point must exist. Callers read the record at once without a null test, so a
// halfedge with no usable record is reported here with exception severity. Code that can carry on
// without a point calls determine_trial_cv directly.
LOP_trial_cvec* determined(HALFEDGE_s* h, bool unflagged_only)
{
    LOP_trial_cvec* r = determine_trial_cv(h, unflagged_only);
    if (r == nullptr)
        ERR_report(module_name, file_label, "determine_trial_cv", ERR_exception, 0,
                   "flt17632: determine_trial_cv failed on $=node", LOP_as_node(h));
    return r;
}

// Running state of the cluster test. tight means that the compared distances have stayed within
// twice the vertex tolerance, loose the same for the larger tolerance. p1 and candidate hold the
// first position that fits the surfaces tightly, p2 the first that fits within the larger
// tolerance; null means none found yet. Twice the tolerance is the limit because two points may
// lie on opposite sides of a vertex position that is within tolerance of both.
struct cluster {
    bool tight = true;
    bool loose = true;
    vector p1 = null_vector;
    vector p2 = null_vector;
    node* candidate = nullptr;
};

// Step 7.1 of the cluster test for one position.
void offer(cluster* c, VERTEX_s* v, vector p, node** surfaces, int n, box b, double vtol, double larger)
{
    // The first tight fit is final, so later positions cost no further surface tests.
    if (!vector_is_null(c->p1)) return;
    node* point = temporary_point(p);
    // Once tightness is lost a tight fit no longer helps, because the points as a whole would not
    // lie within the vertex tolerance; the position can then still serve as p2.
    if (c->tight && test_vx_point(v, reinterpret_cast<POINT_s*>(point), surfaces, n, b, vtol)) {
        c->p1 = p;
        c->candidate = point;
        // A point that fits tightly also serves for the larger tolerance. Storing it in p2 keeps
        // an answer available if a later comparison loses tight but keeps loose.
        if (larger != NULL_DOUBLE) c->p2 = p;
    } else if (vector_is_null(c->p2) && larger != NULL_DOUBLE &&
               test_vx_point(v, reinterpret_cast<POINT_s*>(point), surfaces, n, b, larger)) {
        c->p2 = p;
    }
}

// Compares two positions for the cluster test; false once loose is lost.
bool compare(cluster* c, vector a, vector b, double vtol, double larger)
{
    const double d = LOP_snapped_distance(a, b);
    // tight can only be lost, never regained. With a vertex tolerance of 0.01 and a larger one of
    // 0.05, a distance of 0.03 loses tight (over 0.02) but keeps loose (under 0.1). With no larger
    // tolerance loose simply follows tight, so the same distance loses both.
    if (c->tight) c->tight = d <= 2 * vtol;
    // This value describes the latest pair alone, so a caller has to stop at the first false
    // result; a closer pair afterwards would set loose to true again.
    c->loose = larger != NULL_DOUBLE ? d <= 2 * larger : c->tight;
    return c->loose;
}

}  // namespace

// The box arrives by value and the address of that local copy is passed on, so the caller's box
// stays unchanged across repeated tests. The vertex itself plays no part in the result.
bool test_vx_point(VERTEX_s* v, POINT_s* point, node** surfaces, int n_surfaces, box b, double tol)
{
    (void)v;
    return LOP__fit_surfaces_to_point(point, surfaces, &b, -1, 0, n_surfaces, tol, false);
}

void log_split_change(node* entity) { MOD__record_change(entity, 4); }

// Removes records that tie one side of a planned split to the surfaces of the other. The first
// side runs from first up to but not including last; the other begins after last and stops before
// first. Records on the other side whose surface belongs to a face of the first side are deleted.
// The halfedge last lies in neither group and keeps its records, so a split needs two calls with
// the roles exchanged.
void drop_cross_cvecs(HALFEDGE_s* first, HALFEDGE_s* last)
{
    std::vector<HALFEDGE_s*> side;
    int guard = 0;
    // The side is collected before anything is deleted. The guard ends the walk if the ring never
    // reaches last.
    for (HALFEDGE_s* p = first; p != nullptr && p != last && guard < 1000; p = next_round(p), ++guard)
        side.push_back(p);
    for (HALFEDGE_s* p : side) {
        node* s = trial_or_surface(p->loop != nullptr ? p->loop->face : nullptr);
        guard = 0;
        for (HALFEDGE_s* r = next_round(last); r != nullptr && r != first && guard < 1000; r = next_round(r), ++guard) {
            LIST_s* list = LOP_trial_cvec_list(r, false);
            // List positions count from 1, and going from the end downwards means a deletion does
            // not shift the entries still to be visited.
            for (int i = LIS_length(list); i >= 1; --i) {
                auto* e = reinterpret_cast<LOP_trial_cvec*>(LIS_pointer_at(list, i));
                if (e != nullptr && e->surface == s) LIS_delete_entries(list, i, 1);
            }
        }
    }
}

// Picks one record of a halfedge: the first one met when travelling along the edge's curve from
// its far vertex towards this one. That is where the new edge would first end. Null means no list
// or no record that passes the filter; where the travel order cannot be found the first record is
// the usual answer.
LOP_trial_cvec* determine_trial_cv(HALFEDGE_s* he, bool unflagged_only)
{
    constexpr const char* routine = "determine_trial_cv";
    std::vector<LOP_trial_cvec*> entries;
    if (LOP_trial_cvec_list(he, false) == nullptr) return nullptr;
    for (LOP_trial_cvec* e : LOP_trial_cvec_entries(he))
        if (!unflagged_only || !e->doubtful) entries.push_back(e);
    // Parameters are recomputed in the list's own records, because a stored value may not match
    // the curve's present parameterisation. This changes the records for later readers too.
    for (LOP_trial_cvec* e : entries) {
        e->cv.t = NULL_DOUBLE;
        if (e->cv.curve != nullptr) QCU_parameterise_cvec(&e->cv, 0);
    }
    if (entries.empty()) return nullptr;
    if (entries.size() == 1) return entries[0];
    LOP_trial_cvec* first = entries[0];

    // The curve to travel along.
    EDGE_s* edge = he->edge;
    HALFEDGE_s* lead = edge != nullptr ? edge->halfedge : nullptr;
    node* curve = nullptr;
    bool reversed = false;
    // A halfedge with set tags has geometry being replaced, so its curve is sought among trial
    // geometry; otherwise the present curves of the model are used. Both branches look at the edge
    // first, then its leading halfedge, then that halfedge's mate.
    const bool member = DS_find_ephemeral(he, LOP_eph_set_tags) != nullptr;
    const auto trial_of = [](const node* n) -> node* {
        const LOP_trial_record* r = n != nullptr ? LOP_get_trial_data(n) : nullptr;
        return r != nullptr ? r->geometry : nullptr;
    };
    if (!member) {
        if (edge != nullptr) curve = edge->curve;
        // The leading halfedge's trimmed curve is accepted only if its basis is the very curve the
        // first record lies on, since the records are later measured along the chosen curve.
        if (curve == nullptr && lead != nullptr && lead->curve != nullptr &&
            DS_node_type(lead->curve) == TRIMMED_CURVE_nt && LOP_basis_curve(lead->curve) == first->cv.curve)
            curve = LOP_basis_curve(lead->curve);
        if (curve == nullptr && lead != nullptr && lead->other != nullptr && lead->other->curve != nullptr) {
            curve = lead->other->curve;
            // The mate's curve runs against the leading halfedge, which has to be remembered for
            // the direction choice on periodic curves.
            reversed = true;
        }
        if (curve == nullptr)
            ERR_report(module_name, file_label, routine, ERR_severe, 0, "No curve available for ICS splitting method");
    } else {
        curve = trial_of(LOP_as_node(edge));
        if (curve == nullptr && lead != nullptr) {
            node* t = trial_of(LOP_as_node(lead));
            if (t != nullptr && LOP_basis_curve(t) == first->cv.curve) curve = t;
        }
        if (curve == nullptr && lead != nullptr && lead->other != nullptr) {
            curve = trial_of(LOP_as_node(lead->other));
            reversed = curve != nullptr;
        }
        if (curve == nullptr)
            ERR_report(module_name, file_label, routine, ERR_severe, 0,
                       "No new curve available for ICS splitting method");
    }
    // The walk uses the untrimmed basis, so records beyond the present ends of a trimmed curve can
    // still be placed along it.
    curve = LOP_basis_curve(curve);

    // The far point.
    VERTEX_s* far = he->other != nullptr ? he->other->vertex : nullptr;
    // The far vertex may already have been given a trial point by this operation; that position
    // takes precedence over its present point, as the walk must start where the edge will really
    // end.
    vector far_point = null_vector;
    if (far != nullptr) {
        const LOP_trial_record* t = LOP_get_trial_data(LOP_as_node(far));
        if (t != nullptr && t->geometry != nullptr && DS_node_type(t->geometry) == POINT_nt)
            far_point = reinterpret_cast<POINT_s*>(t->geometry)->pvec;
        else if (far->point != nullptr)
            far_point = far->point->pvec;
    }
    if (vector_is_null(far_point)) return first;
    cvec relaxed{};
    // If the far point cannot be projected there is no parameter to start from, and straight
    // distance to the far point replaces order along the curve. Equal distances keep the earlier
    // record.
    if (!relax_onto_curve(&relaxed, curve, far_point)) {
        LOP_trial_cvec* nearest = first;
        for (LOP_trial_cvec* e : entries)
            if (LOP_snapped_distance(e->cv.pvec, far_point) < LOP_snapped_distance(nearest->cv.pvec, far_point)) nearest = e;
        return nearest;
    }
    relaxed.curve = curve;
    relaxed.t = NULL_DOUBLE;
    QCU_parameterise_cvec(&relaxed, 0);
    // In a loop of two edges both records may be genuine meetings of the same two curves, one at
    // each end. When the projected far point still lies at the far vertex, a record there belongs
    // to that vertex, so the other one is returned. With the far vertex at x = 0 and records at x
    // = 0 and x = 1, the result is the record at 1.
    if (he->forward != nullptr && he->forward->forward == he && entries.size() == 2 && he->backward != nullptr &&
        he->backward->vertex != nullptr && he->backward->vertex->point != nullptr &&
        coincide(relaxed.pvec, he->backward->vertex->point->pvec)) {
        if (coincide(relaxed.pvec, entries[0]->cv.pvec)) return entries[1];
        if (coincide(relaxed.pvec, entries[1]->cv.pvec)) return entries[0];
    }

    // Orient the curve for the walk from the far point to the first entry.
    bool flipped = false;
    cvec first_cv = first->cv;
    first_cv.curve = curve;
    // On a periodic curve two points bound an arc in either direction, so parameters cannot tell
    // which way to go. The halfedge's sense decides instead, inverted when the curve came from the
    // mate; two reversals cancel out.
    if (QCU_classify_curve(curve) == QCU_periodic) {
        if (reversed != (he->sense != '+')) flipped = true;
    } else {
        cvec a = relaxed, b = first_cv;
        b.t = NULL_DOUBLE;
        QCU_parameterise_cvec(&b, 0);
        // On other curves the direction is found by trial: if the curve cannot be bounded from the
        // far point to the first record, the walk must run the opposite way.
        if (GCH_check_handler(module_name, routine, [&] { return GCH_check_bounded_curve(a, b); }) != 0) flipped = true;
    }
    // The curve is reversed in place although other entities may refer to it, so control must
    // reach the matching flip below before the function returns.
    if (flipped) GDS_flip_sense(curve);

    LOP_trial_cvec* result = nullptr;
    std::vector<cvec> copies;
    // Slot 0 is the far point and slot i + 1 holds record i. The parameters are computed afresh
    // here because reversing the curve changes them.
    copies.push_back(relaxed);
    for (LOP_trial_cvec* e : entries) copies.push_back({curve, e->cv.pvec, NULL_DOUBLE});
    for (cvec& c : copies) {
        c.t = NULL_DOUBLE;
        QCU_parameterise_cvec(&c, 0);
    }
    std::vector<cvec*> pointers;
    for (cvec& c : copies) pointers.push_back(&c);
    std::vector<int> order(copies.size(), -1);
    int count = 0;
    cvec start = copies[0], end = copies[1];
    if (QCU_cvecs_order_on_b_curve(&count, order.data(), &start, &end, pointers.data(),
                                   static_cast<int>(pointers.size())) == 0 &&
        count > 1) {
        // The slot after the far point in the sorted order is the record met first. For an order
        // of 0, 2, 1 the following slot is 2, which is record 1. The modulo handles a far point
        // sorted last, as can happen on a closed range.
        for (int i = 0; i < count; ++i)
            if (order[i] == 0) {
                const int following = order[(i + 1) % count];
                if (following >= 1 && following <= static_cast<int>(entries.size())) result = entries[following - 1];
                break;
            }
    }
    if (flipped) GDS_flip_sense(curve);
    return result != nullptr ? result : first;
}

// Finds a position that two halfedges share. Without a reference the first coinciding pair in list
// order wins. With one, the search is for the other end of a new edge whose first end is the
// reference, and points found on one halfedge alone are also considered. Both outputs are null
// when the result is false.
bool common_trial_cvec(LOP_trial_cvec** out_first, LOP_trial_cvec** out_second, HALFEDGE_s* first,
                       HALFEDGE_s* second, const vector* reference)
{
    *out_first = *out_second = nullptr;
    const std::vector<LOP_trial_cvec*> a = LOP_trial_cvec_entries(first), b = LOP_trial_cvec_entries(second);
    std::vector<bool> matched_a(a.size(), false), matched_b(b.size(), false);
    struct match {
        LOP_trial_cvec* first;
        LOP_trial_cvec* second;
    };
    std::vector<match> matches;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j)
            if (coincide(a[i]->cv.pvec, b[j]->cv.pvec)) {
                matches.push_back({a[i], b[j]});
                matched_a[i] = matched_b[j] = true;
            }
    if (reference == nullptr) {
        if (matches.empty()) return false;
        *out_first = matches[0].first;
        *out_second = matches[0].second;
        return true;
    }
    // A point on one halfedge counts as shared if it lies on the other's edge curve within
    // resolution. The record made for it has no surface and joins no halfedge's list, so the lists
    // themselves are not changed by the search.
    const auto project = [](LOP_trial_cvec* entry, HALFEDGE_s* onto) -> LOP_trial_cvec* {
        node* curve = curve_of_he_edge(onto);
        cvec on{};
        if (curve == nullptr || !COI_pvec_curve(&on, entry->cv.pvec, curve, RES_linear())) return nullptr;
        auto* made = static_cast<LOP_trial_cvec*>(DS_alloc(sizeof(LOP_trial_cvec), 2, nullptr));
        made->cv = on;
        made->surface = nullptr;
        made->doubtful = 0;
        return made;
    };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!matched_a[i])
            if (LOP_trial_cvec* made = project(a[i], second)) matches.push_back({a[i], made});
    for (std::size_t j = 0; j < b.size(); ++j)
        if (!matched_b[j])
            if (LOP_trial_cvec* made = project(b[j], first)) matches.push_back({made, b[j]});
    // These point into matches, which must not grow from here on.
    const match* exact = nullptr;
    const match* nearest = nullptr;
    double best = NULL_DOUBLE;
    for (const match& m : matches) {
        const vector mid = 0.5 * (m.first->cv.pvec + m.second->cv.pvec);
        const double d = LOP_snapped_distance(mid, *reference);
        // A first pair at the reference is set aside, because taking it would give a new edge of
        // no length. A further pair there is treated as an ordinary candidate.
        if (d <= RES_linear()) {
            if (exact == nullptr) {
                exact = &m;
                continue;
            }
        }
        // A later pair must be nearer by more than the resolution, so near ties keep the earlier
        // one and rounding noise does not alter the choice.
        if (nearest == nullptr || d < best - RES_linear()) {
            nearest = &m;
            best = d;
        }
    }
    // An answer is given only when one kind was found. A pair at the reference together with some
    // other pair counts as undecided, and the caller then falls back on single halfedges.
    const match* answer = exact != nullptr && nearest == nullptr   ? exact
                          : exact == nullptr && nearest != nullptr ? nearest
                                                                   : nullptr;
    if (answer == nullptr) return false;
    *out_first = answer->first;
    *out_second = answer->second;
    return true;
}

// Four edges can be paired with their neighbours in two ways. Choice 0 puts q1 and q2 in the
// clump, choice 1 puts q0 and q1 there. The start halfedge is the one just before the clump, so
// choice 1 moves it back to q3. On false the caller's halfedge is unchanged.
bool choose_four_edge_pairing(LOP_trial_cvec** out_record, LOP_trial_cvec** out_other, HALFEDGE_s** in_out_he)
{
    HALFEDGE_s* q0 = *in_out_he;
    HALFEDGE_s* q1 = next_round(q0);
    HALFEDGE_s* q2 = next_round(q1);
    HALFEDGE_s* q3 = prev_round(q0);
    if (q1 == nullptr || q2 == nullptr || q3 == nullptr) return false;
    // The comparison needs exactly two records on each halfedge, one for each neighbour it could
    // be paired with.
    for (HALFEDGE_s* h : LOP_halfedges_round_vertex(q0->vertex, true))
        if (LOP_trial_cvec_entries(h).size() != 2) return false;
    LOP_trial_cvec* pair[4][2] = {};
    const bool has[4] = {common_trial_cvec(&pair[0][0], &pair[0][1], q2, q1, nullptr),
                         common_trial_cvec(&pair[1][0], &pair[1][1], q1, q0, nullptr),
                         common_trial_cvec(&pair[2][0], &pair[2][1], q0, q3, nullptr),
                         common_trial_cvec(&pair[3][0], &pair[3][1], q3, q2, nullptr)};
    const bool a = has[0], b = has[1], c = has[2], d = has[3];
    int choice = -1;  // 0 A, 1 B
    if (a != b)
        choice = a ? 0 : 1;
    else if (c != d)
        choice = !c ? 0 : 1;
    else if (a && b && c && d) {
        const auto at = [&](int i) { return pair[i][0]->cv.pvec; };
        // w is the length the new edge would have under choice 0, x under choice 1. A clearly
        // shorter new edge is preferred: with w = 3 and x = 1, 3 exceeds 1.5, so choice 1 is
        // taken. Lengths within a factor of 1.5 are left to the comparison of the gaps between
        // neighbouring points.
        const double w = LOP_snapped_distance(at(2), at(0)), x = LOP_snapped_distance(at(1), at(3));
        if (std::fabs(w - x) > RES_linear() && w > 1.5 * x)
            choice = 1;
        else if (std::fabs(w - x) > RES_linear() && x > 1.5 * w)
            choice = 0;
        else {
            const double s = LOP_snapped_distance(at(2), at(3)) + LOP_snapped_distance(at(1), at(0)) - LOP_snapped_distance(at(3), at(0)) -
                             LOP_snapped_distance(at(2), at(1));
            choice = s > RES_linear() ? 0 : 1;
        }
    }
    // A choice without a shared point of its own cannot be used, since that point is to become the
    // clump position.
    if (choice < 0 || pair[choice][0] == nullptr) return false;
    *out_record = pair[choice][0];
    *out_other = pair[choice][1];
    *in_out_he = choice == 0 ? q0 : q3;
    return true;
}

// Places the new edge in the face sets of the operation by classifying an edge against the class 1
// sets of the body's shells. With a null reference the new edge is classified itself; with one,
// the reference is classified and the new edge takes over its place. The first usable
// classification ends the search, and false means that none was found.
bool insert_new_hes(bool* out_interior, HALFEDGE_s* new_he, HALFEDGE_s* reference)
{
    *out_interior = false;
    HALFEDGE_s* q = reference != nullptr ? reference : new_he;
    if (q->loop == nullptr || q->loop->face == nullptr || q->loop->face->shell == nullptr) return false;
    const BODY_s* body = q->loop->face->shell->body;
    if (body == nullptr) return false;
    for (REGION_s* region = body->region; region != nullptr; region = region->next)
        for (SHELL_s* shell = region->shell; shell != nullptr; shell = shell->next) {
            if (shell->face == nullptr && shell->front_face != nullptr) continue;
            for (FACE_SET_s* set : LOP_fa_sets_of_class(LOP_as_node(shell), 1))
                for (HALFEDGE_s* side : {q, q->other}) {
                    if (side == nullptr || side->loop == nullptr || side->other == nullptr ||
                        side->other->loop == nullptr)
                        continue;
                    FACE_s* face = side->loop->face;
                    if (!LOP_is_in_fa_set(LOP_as_node(face), set)) continue;
                    switch (LOP_classify_fa_in_set(face, side->other->loop->face, set)) {
                    case 4:
                        // A reference found inside the set says nothing definite about the new
                        // edge, so this result is accepted only when the new edge itself was
                        // classified.
                        if (reference != nullptr) continue;
                        *out_interior = true;
                        if (HALFEDGE_SET_s* inside = LOP_find_he_set_of_class(set, 4)) {
                            LOP_add_to_he_set(inside, nullptr, nullptr, 4, LOP_as_node(new_he));
                            LOP_add_to_he_set(inside, nullptr, nullptr, 4, LOP_as_node(new_he->other));
                        }
                        return true;
                    case 8: {
                        *out_interior = false;
                        // In the reference case the classified halfedge differs from the one to
                        // insert: the sets must receive the new halfedge and its mate, not the
                        // reference.
                        HALFEDGE_s* added = reference != nullptr ? new_he : q;
                        if (HALFEDGE_SET_s* s512 = LOP_find_he_set_of_class(set, 512))
                            LOP_add_to_he_set(s512, nullptr, nullptr, 512, LOP_as_node(added));
                        if (HALFEDGE_SET_s* s8 = LOP_find_he_set_of_class(set, 8))
                            LOP_add_to_he_set(s8, nullptr, nullptr, 8, LOP_as_node(added->other));
                        return true;
                    }
                    default:
                        ERR_report(module_name, file_label, "insert_new_hes", ERR_warning, 0,
                                   "Unexpected return from LOP__classify_edge");
                        continue;
                    }
                }
        }
    return false;
}

// Looks for two or more neighbouring halfedges that share a point, and splits the vertex there
// unless one point turns out to serve all surfaces. h is the halfedge just before the clump,
// next(h) its first member and e its last. Lap one compares the single point each halfedge picks,
// lap two any points two neighbours have in common. A result of 0 means no split was made, whether
// or not a trial point was set; otherwise the result comes from the edge recomputation.
int clump_and_split(replace_data* rd, HALFEDGE_s* he, node** surfaces, int n_surfaces, box b, double larger)
{
    constexpr const char* routine = "clump_and_split";
    VERTEX_s* v = he->vertex;
    const double vtol = vertex_tolerance(v);
    const int round_count = static_cast<int>(LOP_halfedges_round_vertex(v, true).size()) + 1;
    int lap = 1;
    HALFEDGE_s* h = he;
    // With five edges round_count is 6 and the walk takes at most 14 steps. The cap also ends a
    // walk that is sent back to its start repeatedly, after which the search for a single point
    // follows.
    for (int step = 0; step < 2 * round_count + 2 && lap <= 2 && h != nullptr; ++step) {
        HALFEDGE_s* nh = next_round(h);
        HALFEDGE_s* e = next_round(nh);
        if (nh == nullptr || e == nullptr) break;
        LOP_trial_cvec* point = nullptr;
        LOP_trial_cvec* start_record = nullptr;  // the record of next(h) in the clump
        bool direct = false;
        if (lap == 1) {
            LOP_trial_cvec* r1 = determined(nh, false);
            LOP_trial_cvec* r2 = determined(e, false);
            if (coincide(r1->cv.pvec, r2->cv.pvec)) point = r2, start_record = r1;
        } else {
            LOP_trial_cvec *rec = nullptr, *other = nullptr;
            HALFEDGE_s* chosen = h;
            // The pairing may move h back by one, so both neighbours are fetched again. No
            // start_record is set on this path; direct keeps the code below from reading it.
            if (n_surfaces == 4 && choose_four_edge_pairing(&rec, &other, &chosen)) {
                h = chosen;
                nh = next_round(h);
                e = next_round(nh);
                point = rec;
                direct = true;
            } else if (common_trial_cvec(&rec, &other, e, nh, nullptr)) {
                point = rec;
                start_record = other;
            }
        }
        // Growing the clump needs at least five surfaces: with four, a third member would leave a
        // single edge for the other vertex.
        if (point != nullptr && !direct && n_surfaces >= 5) {
            // The clump's own two points: in the second lap the pair found in
            // common, not whatever point next(h) would pick on its own.
            std::vector<vector> positions = {start_record->cv.pvec, point->cv.pvec};
            HALFEDGE_s* g = next_round(e);
            int guard = 0;
            while (g != nullptr && g != h && guard++ < round_count) {
                LOP_trial_cvec* rec = nullptr;
                if (lap == 1) {
                    rec = determined(g, false);
                } else {
                    LOP_trial_cvec* other = nullptr;
                    if (!common_trial_cvec(&rec, &other, g, e, nullptr)) rec = determined(g, false);
                }
                const vector p = rec->cv.pvec;
                // The new point is compared with the whole clump, so a chain of small gaps cannot
                // drift away from the starting position.
                if (!std::all_of(positions.begin(), positions.end(), [&](vector q) { return coincide(p, q); })) break;
                e = g;
                point = rec;
                positions.push_back(p);
                g = next_round(g);
            }
            if (g == h) {
                // Every edge but one meets at the clump point.
                node* candidate = temporary_point(point->cv.pvec);
                if (test_vx_point(v, reinterpret_cast<POINT_s*>(candidate), surfaces, n_surfaces, b, vtol) ||
                    (larger != NULL_DOUBLE &&
                     test_vx_point(v, reinterpret_cast<POINT_s*>(candidate), surfaces, n_surfaces, b, larger))) {
                    LOP_set_trial_geom(LOP_as_node(v), candidate);
                    return 0;
                }
                // A split here would leave one old edge on the other side, so the search starts
                // again from he using shared points, which may group the edges differently.
                h = he;
                lap = 2;
                continue;
            }
        }
        if (point == nullptr) {
            // Coming back to he completes a lap; after the second one the loop ends without a
            // split.
            h = next_round(h);
            if (h == he) ++lap;
            continue;
        }

        // The split between h and e.
        const vector clump = point->cv.pvec;
        HALFEDGE_s* before_h = prev_round(h);
        // Both drops must come before the second point is chosen. Otherwise h or the halfedge
        // before it could offer a point on a surface that belongs to the clump's side.
        drop_cross_cvecs(next_round(h), e);
        drop_cross_cvecs(next_round(e), h);
        LOP_trial_cvec* second = nullptr;
        // With four surfaces the other end of the new edge can be worked out now, which allows a
        // last check on whether the edge would be too short to be worth making. Shared points come
        // first, then a single halfedge's choice, then the clump point projected onto a
        // neighbouring curve.
        if (n_surfaces == 4) {
            LOP_trial_cvec* other = nullptr;
            if (!common_trial_cvec(&other, &second, before_h, h, &clump)) second = nullptr;
            if (second == nullptr) second = determine_trial_cv(h, false);
            if (second == nullptr) second = determine_trial_cv(before_h, false);
            vector second_point = second != nullptr ? second->cv.pvec : null_vector;
            if (second == nullptr) {
                cvec on_h{}, on_prev{};
                const bool ok_h = relax_onto_curve(&on_h, curve_of_he_edge(h), clump);
                const bool ok_prev = relax_onto_curve(&on_prev, curve_of_he_edge(before_h), clump);
                // Of two successful projections the one nearer the clump is used, and an equal
                // distance favours the halfedge before h.
                if (ok_prev && (!ok_h || LOP_snapped_distance(on_prev.pvec, clump) <= LOP_snapped_distance(on_h.pvec, clump)))
                    second_point = on_prev.pvec;
                else if (ok_h)
                    second_point = on_h.pvec;
            }
            if (!vector_is_null(second_point)) {
                node* candidate = temporary_point(clump);
                const double d = LOP_snapped_distance(second_point, clump);
                // If the two ends are this close and the clump point fits all surfaces, one vertex
                // can stand for both and no edge is made. With tolerances of 0.01 and 0.05, a
                // distance of 0.03 fails here but passes the next test, which then enlarges the
                // vertex tolerance.
                if (d <= 2 * vtol &&
                    test_vx_point(v, reinterpret_cast<POINT_s*>(candidate), surfaces, n_surfaces, b, vtol)) {
                    LOP_set_trial_geom(LOP_as_node(v), candidate);
                    return 0;
                }
                if (larger != NULL_DOUBLE && d <= 2 * larger &&
                    test_vx_point(v, reinterpret_cast<POINT_s*>(candidate), surfaces, n_surfaces, b, larger)) {
                    MOD_set_vertex_tol(v, larger);
                    LOP_set_trial_geom(LOP_as_node(v), candidate);
                    return 0;
                }
            }
        }
        // The new vertex's point when it will have three edges (or four at
        // a smooth new edge), found before the split changes the rotation.
        LOP_trial_cvec* new_point_record = nullptr;
        if (n_surfaces < 5) {
            new_point_record = second;
        } else {
            LOP_trial_cvec* other = nullptr;
            // Only lap two works with shared points, so in lap one the record comes from a single
            // halfedge, first h and then the one before it. It may remain null; the three-surface
            // solution below covers that case.
            if (lap != 2 || !common_trial_cvec(&other, &new_point_record, before_h, h, nullptr))
                new_point_record = nullptr;
            if (new_point_record == nullptr) new_point_record = determine_trial_cv(h, false);
            if (new_point_record == nullptr) new_point_record = determine_trial_cv(before_h, false);
        }

        // The halfedges from next(h) to e stay with the old vertex, which is why the clump point
        // goes to e's vertex; the rest move to the vertex of the returned halfedge.
        HALFEDGE_s* made = EUL_split_vertex(e, h);
        VERTEX_s* old_vertex = e->vertex;
        VERTEX_s* new_vertex = made->vertex;
        // The new vertex gets its own permanent copy of the old position. Both vertices thus start
        // at the same place and are separated only by their trial points.
        node* copy = GDS_plagiarize(temporary_point(old_vertex->point->pvec), DS_permanent);
        MOD_attach_geometry(LOP_as_node(new_vertex), copy, 1);
        node* s1 = trial_or_surface(made->loop != nullptr ? made->loop->face : nullptr);
        node* s2 = made->other != nullptr ? trial_or_surface(made->other->loop != nullptr ? made->other->loop->face
                                                                                         : nullptr)
                                          : nullptr;
        const bool smooth = COI_surface_surface(s1, s2) < 2;

        // The counts are taken after the split and include the new edge. A clump of two at a
        // six-edge vertex leaves 3 edges here and 5 at the new vertex, so this one gets the clump
        // point and the other is marked for later treatment.
        const int old_edges = LOP_n_edges_at_he_vertex(e);
        if (old_edges == 3 || (old_edges == 4 && smooth))
            LOP_set_trial_geom(LOP_as_node(old_vertex), temporary_point(clump));
        else
            mark_smoothness(LOP_as_node(old_vertex));

        const int new_edges = LOP_n_edges_at_he_vertex(made);
        if (new_edges == 3 || (new_edges == 4 && smooth)) {
            if (new_point_record != nullptr) {
                LOP_set_trial_geom(LOP_as_node(new_vertex), temporary_point(new_point_record->cv.pvec));
            } else {
                // With no recorded point the position is solved as the meeting of three surfaces,
                // with the estimates started from the vertex's present position. All three
                // surfaces must be there before the solver is called.
                node** three = LOP__number_surfs_at_vx(made, 3);
                REL_su_est_s estimates[3];
                const vector p = new_vertex->point->pvec;
                bool placed = false;
                if (three != nullptr && three[0] != nullptr && three[1] != nullptr && three[2] != nullptr) {
                    for (int i = 0; i < 3; ++i) REL_est_parms_on_surface(&estimates[i], three[i], p, 0, NULL_DOUBLE);
                    svec a{}, c{}, d{};
                    int status = REL_three_su_fail;
                    if (REL_to_three_surfaces(&a, &c, &d, &status, estimates, 0)) {
                        LOP_set_trial_geom(LOP_as_node(new_vertex), temporary_point(a.pvec));
                        placed = true;
                    }
                }
                if (!placed) DS_free_any_ephemeral(new_vertex, LOP_eph_smoothness);
            }
        } else {
            mark_smoothness(LOP_as_node(new_vertex));
        }
        // The new vertex inherits an explicit tolerance; without one it is left on the default.
        if (old_vertex->tolerance != NULL_DOUBLE) {
            MOD_set_vertex_tol(new_vertex, old_vertex->tolerance);
            log_split_change(LOP_as_node(new_vertex));
        }
        if (const auto* sx = static_cast<const double*>(DS_find_ephemeral(old_vertex, LOP_eph_sx_data))) {
            LOP_attach_sx_data(LOP_as_node(new_vertex), sx);
            LOP_attach_sx_data(LOP_as_node(made->edge), sx);
        }
        mark_smoothness(LOP_as_node(made->edge));
        // The halfedge of the first split is kept for the rest of the operation. It must be set
        // before the insertion below, which uses it as a reference when the new edge cannot be
        // classified by itself.
        if (rd->first_split_halfedge == nullptr) rd->first_split_halfedge = he;
        bool interior = false;
        if (!insert_new_hes(&interior, made, nullptr) && !insert_new_hes(&interior, made, rd->first_split_halfedge))
            ERR_report(module_name, file_label, routine, ERR_severe, 0, "New edge was not inserted");
        return LOP__modify_edge(rd, made, interior);
    }

    // No split: an unflagged point that fits.
    vector remembered = null_vector;
    // A point that fits within the vertex tolerance ends the search at once. Fits within the
    // larger one are merely remembered, the latest replacing earlier ones, so the tolerance is not
    // raised until every unflagged point has failed the tighter test.
    for (HALFEDGE_s* x : LOP_halfedges_round_vertex(v, true))
        for (LOP_trial_cvec* entry : LOP_trial_cvec_entries(x)) {
            if (entry->doubtful) continue;
            node* candidate = temporary_point(entry->cv.pvec);
            if (test_vx_point(v, reinterpret_cast<POINT_s*>(candidate), surfaces, n_surfaces, b, vtol)) {
                LOP_set_trial_geom(LOP_as_node(v), candidate);
                return 0;
            }
            if (larger != NULL_DOUBLE &&
                test_vx_point(v, reinterpret_cast<POINT_s*>(candidate), surfaces, n_surfaces, b, larger))
                remembered = entry->cv.pvec;
        }
    if (!vector_is_null(remembered)) {
        MOD_set_vertex_tol(v, larger);
        LOP_set_trial_geom(LOP_as_node(v), temporary_point(remembered));
    }
    return 0;
}

// Tries the cheap answers first: one recorded point for the whole vertex, then a split. A result
// of 1 means the vertex was refused with a warning, because it has fewer than four edges or a
// halfedge there lacks a face with a surface.
int LOP__process_multi_edge_vx(replace_data* rd, HALFEDGE_s* he, node** surfaces, int n_surfaces, box b)
{
    constexpr const char* routine = "LOP__process_multi_edge_vx";
    VERTEX_s* v = he->vertex;
    const int n_edges = LOP_n_edges_at_he_vertex(he);
    if (n_edges < 4) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Insufficient edges ($d) at vertex", n_edges);
        return 1;
    }
    const std::vector<HALFEDGE_s*> round = LOP_halfedges_round_vertex(v, true);
    for (HALFEDGE_s* h : round)
        if (h->loop == nullptr || h->loop->face == nullptr || h->loop->face->surface == nullptr) {
            ERR_report(module_name, file_label, routine, ERR_warning, 0, "Vertex is on boundary of sheet");
            return 1;
        }
    // This must run before the records are read, as both phases and the split rely on the
    // completed lists.
    complete_trial_cvecs(he, n_surfaces);
    const double vtol = vertex_tolerance(v);
    const double option = LOP_tolerance_option(rd);
    // The option counts only if it exceeds the vertex tolerance. With 0.01 on the vertex and an
    // option of 0.005 the value is null, which turns off the larger tests throughout.
    const double larger = option != NULL_DOUBLE && option > vtol ? option : NULL_DOUBLE;

    // Phase one: a halfedge without a trusted point sends the vertex to the
    // direct trial.
    bool direct = false;
    for (HALFEDGE_s* h : round) {
        const std::vector<LOP_trial_cvec*> entries = LOP_trial_cvec_entries(h);
        // An empty list also satisfies none_of, so a halfedge without records leads to the direct
        // trial just like one whose records are all flagged.
        if (std::none_of(entries.begin(), entries.end(), [](const LOP_trial_cvec* e) { return !e->doubtful; }))
            direct = true;
    }
    if (direct) {
        // Unflagged points of all halfedges are tried before any doubtful one. No split follows if
        // they all fail, since a clump could not be relied on with a halfedge lacking an unflagged
        // point.
        for (bool doubtful : {false, true})
            for (HALFEDGE_s* h : round)
                for (LOP_trial_cvec* e : LOP_trial_cvec_entries(h))
                    if ((e->doubtful != 0) == doubtful && try_point(v, e->cv.pvec, surfaces, n_surfaces, b, vtol, larger))
                        return 0;
        return 0;
    }

    // The cluster test over every unflagged point.
    struct located {
        LOP_trial_cvec* entry;
        vector p;
    };
    std::vector<located> all;
    for (HALFEDGE_s* h : round)
        for (LOP_trial_cvec* e : LOP_trial_cvec_entries(h))
            if (!e->doubtful) all.push_back({e, e->cv.pvec});
    cluster c;
    // Each point is offered before it is compared, so a fit is recorded even if the following
    // comparisons lose tightness. Losing loose ends both loops.
    for (std::size_t i = 0; i < all.size() && c.loose; ++i) {
        offer(&c, v, all[i].p, surfaces, n_surfaces, b, vtol, larger);
        for (std::size_t j = 0; j < all.size(); ++j) {
            if (j == i) continue;
            if (!compare(&c, all[i].p, all[j].p, vtol, larger)) break;
        }
    }
    bool to_split = false;
    if (!c.tight && !c.loose) {
        // Again over one point per halfedge, the first met coming from the
        // far end of its edge.
        std::vector<vector> picked;
        // The direct trial has already dealt with halfedges lacking an unflagged record, so a
        // record is available here for each one. Using one point per halfedge removes distant
        // second intersections that would spoil the cluster.
        for (HALFEDGE_s* h : round) picked.push_back(determined(h, true)->cv.pvec);
        c = cluster{};
        for (std::size_t i = 0; i < picked.size() && !to_split; ++i) {
            offer(&c, v, picked[i], surfaces, n_surfaces, b, vtol, larger);
            bool lost = false;
            for (std::size_t j = 0; j < picked.size(); ++j) {
                if (j == i) continue;
                const bool was_tight = c.tight;
                if (!compare(&c, picked[i], picked[j], vtol, larger)) {
                    lost = true;
                    break;
                }
                if (larger == NULL_DOUBLE && was_tight && !c.tight) to_split = true;
            }
            // When a larger tolerance exists, losing loose means tight is lost too, so neither
            // test below can succeed and the split is still reached.
            if (lost) {
                if (larger == NULL_DOUBLE) to_split = true;
                break;
            }
        }
    }
    if (!to_split) {
        if (c.tight && c.candidate != nullptr) {
            LOP_set_trial_geom(LOP_as_node(v), c.candidate);
            return 0;
        }
        // p2 is filled only when a larger tolerance exists, so the value given to the vertex here
        // is not null. Points that lie close together but fit nowhere go on to the split.
        if (c.loose && !vector_is_null(c.p2)) {
            MOD_set_vertex_tol(v, larger);
            LOP_set_trial_geom(LOP_as_node(v), temporary_point(c.p2));
            return 0;
        }
    }
    return clump_and_split(rd, he, surfaces, n_surfaces, b, larger);
}
