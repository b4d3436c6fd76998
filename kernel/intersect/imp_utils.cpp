// IMP_UTILS: the shared ground of one imprint: the chains of interval ends
// imprinted at a vertex and the lists of vertices paired by merging, the
// tolerance-ball arithmetic that moves and widens vertices, the small
// interval measures, the face of the imprint that holds a point, free ends
// snapped onto edges, and the reordering of the intervals into end-to-end
// chains before anything is imprinted.
#include "kernel/intersect/imp.h"

#include "kernel/base/err.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* module = "IMP";
constexpr const char* file = "IMP_UTILS";
// Bound on the walks of chains of received or built data.
constexpr int chain_limit = 100000;

// Shorthand for the many `MOD_`, `LIS_` and result slots here that take a plain `node*`.
node* N(void* p) { return static_cast<node*>(p); }

// The relative test of the enclosing ball: one minus the ratio of the
// smaller magnitude to the larger, or exact equality.
bool equal_within_relative(double a, double b)
{
    // Equal values, two zeros included, are settled before any division. Otherwise only magnitudes
    // are compared, which suits the callers here, who pass sums of radii and distances.
    if (a == b) return true;
    const double big = std::max(std::fabs(a), std::fabs(b));
    const double small = std::min(std::fabs(a), std::fabs(b));
    if (big == 0.0) return true;
    // For example 1.0 against 1.0 - 1e-14 passes, while 1.0 against 1.0 - 1e-13 does not.
    return 1.0 - small / big <= 1.5987211554602254e-14;
}

// Appends at the tail and takes the head by address, so that an empty chain gets its first member
// through the caller's own variable.
void append_ecvec(IFA_e** head, IFA_e* ecvec)
{
    // The new member becomes the tail, so its old link is cut. Anyone walking the chain it came
    // from must have collected the members beforehand, as `chain_members` does.
    ecvec->next_at_vertex = nullptr;
    if (*head == nullptr) {
        *head = ecvec;
        return;
    }
    IFA_e* last = *head;
    for (int k = 0; last->next_at_vertex != nullptr && k < chain_limit; ++k) last = last->next_at_vertex;
    last->next_at_vertex = ecvec;
}

// Compares records by address, not by position: two ecvecs at the same point are still two
// members.
bool chain_holds(const IFA_e* chain, const IFA_e* ecvec)
{
    int k = 0;
    for (const IFA_e* e = chain; e != nullptr && k < chain_limit; e = e->next_at_vertex, ++k)
        if (e == ecvec) return true;
    return false;
}

// An ecvec heads a vertex's chain when it is the vertex's ephemeral: it is
// then detached before it is moved into another chain.
void detach_if_owned(IFA_e* ecvec)
{
    if (DS_owner_of_ephemeral(ecvec) != nullptr) DS_detach_ephemeral(ecvec);
}

// The members of a chain (through `next_at_vertex`), bounded.
std::vector<IFA_e*> chain_members(IFA_e* chain)
{
    std::vector<IFA_e*> out;
    // The size of the result doubles as the step counter, so even a chain that runs in a circle
    // ends, after `chain_limit` entries.
    for (IFA_e* e = chain; e != nullptr && static_cast<int>(out.size()) < chain_limit; e = e->next_at_vertex)
        out.push_back(e);
    return out;
}

// Whether the chain end point lies within 2 `RES_linear` of an end of a
// short in-face or within interval of the list (from `from` on).
bool near_short_interval(vector point, LIST_s* list, int from)
{
    const double two = 2.0 * RES_linear();
    for (int i = from; i <= LIS_length(list); ++i) {
        auto* j = reinterpret_cast<IFA_i*>(LIS_pointer_at(list, i));
        // `IMP_order_intervals` overwrites the slots of intervals it has moved with null, so empty
        // slots are normal here.
        if (j == nullptr || (j->type != IFA_in_face && j->type != IFA_within)) continue;
        const vector lo = j->lower->curve_cvec.pvec, up = j->upper->curve_cvec.pvec;
        // Only intervals whose two ends are themselves closer than the reach count. Near such an
        // interval a test with the same reach cannot tell which of its ends is meant.
        if (!IFA__closer_than(lo, up, two)) continue;
        if (IFA__closer_than(point, lo, two) || IFA__closer_than(point, up, two)) return true;
    }
    return false;
}

}  // namespace

// Collects the fins by following `other` from the edge's first fin until the ring closes or the
// link is null. The first fin is pushed before any test, so the edge must have one.
std::vector<HALFEDGE_s*> IMP__fins_of(EDGE_s* edge)
{
    std::vector<HALFEDGE_s*> out;
    HALFEDGE_s* h = edge->halfedge;
    do {
        out.push_back(h);
        h = h->other;
    } while (h != nullptr && h != edge->halfedge && static_cast<int>(out.size()) < chain_limit);
    return out;
}

// Lists each edge once, in the order first met. An edge that starts and ends at the vertex has two
// halfedges there, hence the search before each push. A null vertex gives an empty list.
std::vector<EDGE_s*> IMP__edges_at(const VERTEX_s* vertex)
{
    std::vector<EDGE_s*> out;
    if (vertex == nullptr) return out;
    int steps = 0;
    for (HALFEDGE_s* h = vertex->halfedge; h != nullptr && ++steps <= chain_limit; h = h->next_at_vx)
        if (h->edge != nullptr && std::find(out.begin(), out.end(), h->edge) == out.end()) out.push_back(h->edge);
    return out;
}

// Looks at each edge of `a` and takes the vertices of its first fin and of that fin's `other` as
// the two ends. A null `a` has no edges and answers false.
bool IMP__vertices_share_edge(const VERTEX_s* a, const VERTEX_s* b)
{
    for (EDGE_s* e : IMP__edges_at(a)) {
        const HALFEDGE_s* h = e->halfedge;
        if (h->vertex == b || (h->other != nullptr && h->other->vertex == b)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Small readers
// ---------------------------------------------------------------------------

double IMP__half_precision() { return 0.5 * RES_session_linear(); }
// A vertex or edge without a tolerance of its own counts as having half the session precision, so
// the distance tests in this file have a usable reach.
double IMP__vertex_tol(const VERTEX_s* vertex) { return IFA__tolerance_or(vertex->tolerance, IMP__half_precision()); }
double IMP__edge_tol(const EDGE_s* edge) { return IFA__tolerance_or(edge->tolerance, IMP__half_precision()); }

// The chain hangs on the vertex as an ephemeral whose value is the first ecvec. Null means either
// no vertex or no chain yet.
IFA_e* IMP__vertex_ecvecs(const VERTEX_s* vertex)
{
    return vertex == nullptr ? nullptr : static_cast<IFA_e*>(DS_find_ephemeral(vertex, IMP_vertex_ecvec));
}

// ---------------------------------------------------------------------------
// Ecvec chains and paired vertices
// ---------------------------------------------------------------------------

void IMP_chain_ecvecs_at_vertex(VERTEX_s* vertex, IFA_e* chain)
{
    if (vertex == nullptr) return;
    IFA_e* head = IMP__vertex_ecvecs(vertex);
    // The chain already is the vertex's own, so there is nothing to move.
    if (chain == head) return;
    const bool had_chain = head != nullptr;
    // The members are taken first: appending rewrites their links.
    const std::vector<IFA_e*> members = chain_members(chain);
    for (IFA_e* e : members) {
        // An ecvec already given to a different vertex stays where it is; one without a vertex may
        // join.
        if (e->vertex != nullptr && e->vertex != vertex) continue;
        if (chain_holds(head, e)) continue;
        // The ecvec may still be the ephemeral of another vertex, and must let go of it before it
        // becomes an ordinary member here.
        detach_if_owned(e);
        append_ecvec(&head, e);
    }
    // Appending leaves an existing head in place, so the ephemeral needs attaching only when the
    // vertex had no chain before.
    if (!had_chain && head != nullptr) DS_attach_ephemeral(vertex, head, IMP_vertex_ecvec);
}

// Takes one end out of the vertex's chain and clears its link. An end that is not in the chain is
// left untouched.
void IMP__unchain_end(VERTEX_s* vertex, IFA_e* end)
{
    if (vertex == nullptr || end == nullptr) return;
    IFA_e* head = IMP__vertex_ecvecs(vertex);
    // The head carries the ephemeral, so removing it means handing the ephemeral to the next
    // member. The rest is read before the link is cleared, or the remaining chain would be lost.
    if (head == end) {
        IFA_e* rest = end->next_at_vertex;
        DS_detach_ephemeral(end);
        end->next_at_vertex = nullptr;
        if (rest != nullptr) DS_attach_ephemeral(vertex, rest, IMP_vertex_ecvec);
        return;
    }
    int k = 0;
    // Any other member is unlinked through its predecessor; the head, and with it the ephemeral,
    // stays the same.
    for (IFA_e* e = head; e != nullptr && k < chain_limit; e = e->next_at_vertex, ++k)
        if (e->next_at_vertex == end) {
            e->next_at_vertex = end->next_at_vertex;
            end->next_at_vertex = nullptr;
            return;
        }
}

// Appends the members of `other` that `chain` lacks. The returned head differs from the argument
// only when `chain` was null; attaching it to a vertex is then left to the caller.
IFA_e* IMP__merge_ecvec_chains(IFA_e* chain, IFA_e* other)
{
    for (IFA_e* e : chain_members(other))
        if (!chain_holds(chain, e)) {
            if (e != chain) detach_if_owned(e);
            append_ecvec(&chain, e);
        }
    return chain;
}

// Records the pairing in one direction, creating the list on first use. A repeated pairing leaves
// a single entry.
void IMP__add_paired_vertex(VERTEX_s* vertex, VERTEX_s* paired, LIST_s* keeper)
{
    auto* list = static_cast<LIST_s*>(DS_find_ephemeral(vertex, IMP_paired_vxs));
    if (list == nullptr) {
        list = LIS_create(LIS_pointer_type, LIS_temporary);
        // Kept under the imprint's work mark: the caller frees it after
        // the imprint (`IMP_clear_paired_vertices`).
        if (keeper != nullptr) LIS_reincarnate(list, false, N(keeper));
        DS_attach_ephemeral(vertex, list, IMP_paired_vxs);
    }
    LIS_add_unique(list, &paired);
}

// Moves everything the imprint knows about the old vertex to the new one: the ecvecs that name it,
// point intervals that have it as result, and the chain itself. The two vertices are then recorded
// as paired.
void IMP__replace_vertex(VERTEX_s* old_vertex, VERTEX_s* new_vertex, IMP_context_t* context)
{
    if (old_vertex == nullptr || new_vertex == nullptr || old_vertex == new_vertex) return;
    IFA_e* chain = IMP__vertex_ecvecs(old_vertex);
    int k = 0;
    for (IFA_e* e = chain; e != nullptr && k < chain_limit; e = e->next_at_vertex, ++k) {
        // Members that name another vertex, or none, keep what they have, although the chain as a
        // whole still moves.
        if (e->vertex != old_vertex) continue;
        e->vertex = new_vertex;
        IFA_i* owner = e->interval;
        // A point interval keeps its vertex as its result, so that reference has to follow too.
        // Results that are not the old vertex are left alone.
        if (owner != nullptr && owner->type == IFA_point && owner->result == N(old_vertex)) owner->result = N(new_vertex);
    }
    if (chain != nullptr) {
        // The chain has to leave the old vertex first, because its head is about to become the
        // ephemeral of the new vertex or an inner member of that vertex's chain.
        DS_detach_ephemeral(chain);
        // When the new vertex has a chain, its head survives the merge, so the returned head can
        // be ignored.
        IFA_e* head = IMP__vertex_ecvecs(new_vertex);
        if (head == nullptr)
            DS_attach_ephemeral(new_vertex, chain, IMP_vertex_ecvec);
        else
            IMP__merge_ecvec_chains(head, chain);
    }
    // Pair lists are tied to the context's edge list only when the context carries a work mark;
    // otherwise they stay plain temporary lists.
    LIST_s* keeper = context == nullptr || context->mark == nullptr ? nullptr : context->edges;
    // Recorded both ways, so the pairing can be found from whichever vertex is at hand.
    IMP__add_paired_vertex(old_vertex, new_vertex, keeper);
    IMP__add_paired_vertex(new_vertex, old_vertex, keeper);
}

// Hands out a separate temporary list, so the caller does not depend on the vertex's own list,
// which `IMP_clear_paired_vertices` frees. Null means nothing was paired.
LIST_s* IMP__copy_paired_vertices(VERTEX_s* vertex)
{
    auto* list = static_cast<LIST_s*>(DS_find_ephemeral(vertex, IMP_paired_vxs));
    return list == nullptr ? nullptr : LIS_copy(list, LIS_temporary);
}

void IMP_clear_paired_vertices(BODY_s* body)
{
    int k = 0;
    for (VERTEX_s* v = body->vertex; v != nullptr && k < chain_limit; v = v->next, ++k)
        if (auto* list = static_cast<LIST_s*>(DS_find_ephemeral(v, IMP_paired_vxs)); list != nullptr) {
            // Detached before it is freed, so that no vertex is left with an ephemeral pointing at
            // a released list.
            DS_detach_ephemeral(list);
            LIS_free(list);
        }
}

// ---------------------------------------------------------------------------
// Balls and vertices
// ---------------------------------------------------------------------------

void IMP__enclosing_ball(vector* centre, double* radius, vector a, vector b, double ra, double rb)
{
    const double d = std::sqrt(IFA__squared_distance(a, b));
    // Nearly coincident centres keep `a` and the larger radius. This also keeps a vanishing `d`
    // away from the division below.
    if (d <= RES_linear()) {
        *centre = a;
        *radius = std::max(ra, rb);
        return;
    }
    // Ball b lies inside ball a, so a is the answer unchanged. With d = 3, ra = 5 and rb = 1, b
    // reaches 4 from the centre of a, which is less than 5.
    if (d + rb < ra || equal_within_relative(d + rb, ra)) {
        *centre = a;
        *radius = ra;
        return;
    }
    // The same test with the roles exchanged: ball a lies inside ball b.
    if (rb > d + ra || equal_within_relative(rb, d + ra)) {
        *centre = b;
        *radius = rb;
        return;
    }
    // Neither ball holds the other, so the answer spans their far points on the line of centres.
    // With a at 0, b at 10, ra = 1 and rb = 2 these are -1 and 12, giving centre 5.5 and radius
    // 6.5.
    const vector n = (1.0 / d) * (b - a);
    const vector low = a - ra * n;
    const vector high = b + rb * n;
    *centre = 0.5 * (low + high);
    *radius = 0.5 * std::sqrt(IFA__squared_distance(low, high));
}

void IMP__grow_vertex(VERTEX_s* vertex, vector point, double vertex_radius, double point_radius, bool force)
{
    if (vertex == nullptr || vertex->point == nullptr) return;
    // Two radii within half precision mean there is no tolerance ball to enclose, so the vertex
    // stays as it is unless the caller forces the change.
    if (RES_is_within_half_precision(vertex_radius) && RES_is_within_half_precision(point_radius) && !force) return;
    const double r0 = IMP__vertex_tol(vertex);
    // Copied now, because the vertex's point is released below while the old position is still
    // needed for the comparisons.
    const vector old_point = vertex->point->pvec;
    vector c{};
    double r = NULL_DOUBLE;
    IMP__enclosing_ball(&c, &r, old_point, point, vertex_radius, point_radius);
    // The point is replaced only when the centre moves by more than `RES_linear`, or on force. The
    // old geometry is released before the new point is attached.
    if (!IFA__within(old_point, c, RES_linear()) || force) {
        MOD_release_geometry(N(vertex), true);
        MOD_attach_geometry(N(vertex), N(EUL_create_point(c, DS_permanent)), 1);
    }
    // Compared with the tolerance the vertex had, not with `vertex_radius`. Changes up to
    // `RES_linear` are not stored, except that a forced call stores any radius above `RES_linear`.
    if (std::fabs(r - r0) > RES_linear() || (force && r > RES_linear())) MOD_set_vertex_tol(vertex, r);
}

// Returns the first match in list order, which need not be the nearest vertex. The reach is the
// vertex's own tolerance plus that of the point.
VERTEX_s* IMP__find_vertex_near(IMP_context_t* context, vector point, double tolerance)
{
    for (int i = 1; i <= LIS_length(context->vertices); ++i) {
        auto* v = reinterpret_cast<VERTEX_s*>(LIS_pointer_at(context->vertices, i));
        if (v == nullptr || v->point == nullptr) continue;
        if (IFA__within(v->point->pvec, point, IMP__vertex_tol(v) + tolerance)) return v;
    }
    return nullptr;
}

bool IMP__face_in_context(IMP_context_t* context, FACE_s* face)
{
    return LIS_index_of_entry(context->faces, 1, &face) != NULL_INT;
}

FACE_s* IMP__find_face(IMP_context_t* context, vector point, bool no_relax)
{
    // Without faces there is no answer, and callers must allow for null.
    const int n = LIS_length(context->faces);
    if (n == 0) return nullptr;
    auto* last = reinterpret_cast<FACE_s*>(LIS_pointer_at(context->faces, n));
    // With a single face, or when relaxing is switched off, the last face is taken without any
    // containment test.
    if (n == 1 || no_relax) return last;
    auto* first = reinterpret_cast<FACE_s*>(LIS_pointer_at(context->faces, 1));
    svec at{first->surface, point, NULL_DOUBLE, NULL_DOUBLE};
    // The point is relaxed once, onto the first face's surface, so that faces sharing that surface
    // can reuse the parameters. If this fails, the report is mild and the tests go on with the
    // point as given and unset parameters.
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, first->surface, point, 0, NULL_DOUBLE);
    int status = 0;
    svec relaxed{};
    if (REL_to_surface(&relaxed, &status, 1, &estimate))
        at = relaxed;
    else
        ERR_report(module, file, "IMP__find_face", ERR_mild_internal, 0, "REL to surface failed");
    // The last face is the fallback: a point inside none of the others
    // belongs to it untested.
    for (int i = 1; i < n; ++i) {
        auto* f = reinterpret_cast<FACE_s*>(LIS_pointer_at(context->faces, i));
        svec s = at;
        s.surface = f->surface;
        // u and v belong to the first surface only; on a different surface they would name another
        // place, so they are unset there.
        if (f->surface != first->surface) s.u = s.v = NULL_DOUBLE;
        int result = 0;
        node* topology = nullptr;
        QTP_point_in_face(&result, &topology, &s, 1, f, nullptr);
        if (result == 1) return f;
    }
    return last;
}

VERTEX_s* IMP__make_isolated_vertex(IMP_context_t* context, vector point, double tolerance, bool no_relax)
{
    // The face is sought before anything is built, so a failure leaves the body unchanged and is
    // passed on through `context->ok`.
    FACE_s* face = IMP__find_face(context, point, no_relax);
    if (face == nullptr) {
        context->ok = 0;
        return nullptr;
    }
    // The new loop comes with its halfedge and vertex; only the point, and possibly a tolerance,
    // has to be added.
    LOOP_s* loop = EUL_make_vertex_loop(face);
    VERTEX_s* vertex = loop->halfedge->vertex;
    MOD_attach_geometry(N(vertex), N(EUL_create_point(point, DS_permanent)), 1);
    if (IFA__is_set(tolerance) && tolerance > 0.5 * RES_linear() && !RES_is_within_half_precision(tolerance))
        MOD_set_vertex_tol(vertex, tolerance);
    // Registered in the context so that `IMP__find_vertex_near` can return this vertex for later
    // points close to it.
    LIS_insert_entries(context->vertices, &vertex, NULL_INT, 1, LIS_insert_mode);
    return vertex;
}

// ---------------------------------------------------------------------------
// Interval measures
// ---------------------------------------------------------------------------

double IMP__intl_tol(const IFA_i* interval)
{
    // The larger of the interval's own curve tolerance and that of its partner on the same
    // segment. If one is unset the other counts: unset with 0.002 gives 0.002. If both are unset
    // the result is unset, and callers supply their own default.
    double t = interval->curve_tolerance;
    if (const IFA_s* s = interval->segment; s != nullptr) {
        const IFA_i* partner = s->first == interval ? s->second : s->first;
        if (partner != nullptr && IFA__is_set(partner->curve_tolerance) &&
            (!IFA__is_set(t) || partner->curve_tolerance > t))
            t = partner->curve_tolerance;
    }
    return t;
}

bool IMP__intl_midpoint(cvec* out, IFA_i* interval)
{
    cvec lo = interval->lower->curve_cvec, up = interval->upper->curve_cvec;
    const double t = IFA__tolerance_or(IMP__intl_tol(interval), 0.0);
    // A midpoint this close to an end cannot be told from that end, so it is no use as an interior
    // point.
    const double reach_lo = IFA_tol_of_ecvec(interval->lower) + t;
    const double reach_up = IFA_tol_of_ecvec(interval->upper) + t;
    int answer = QCU_mid_cvec(out, &lo, &up, 1);
    if (answer == 4 || IFA__within(out->pvec, lo.pvec, reach_lo) || IFA__within(out->pvec, up.pvec, reach_up)) {
        // The first call was given the addresses of `lo` and `up`, so both are reloaded from the
        // interval before the second attempt. That second answer is taken without repeating the
        // nearness test.
        lo = interval->lower->curve_cvec;
        up = interval->upper->curve_cvec;
        answer = QCU_mid_cvec(out, &lo, &up, 0);
    }
    if (answer != 4) return true;
    ERR_report(module, file, "IMP__intl_midpoint", ERR_warning, 0,
               "Can't find curve midpoint of $IFA_i: assuming interval is too short", interval);
    // On failure the output is unset as a whole, so that no half-filled cvec can be mistaken for a
    // point.
    out->curve = nullptr;
    out->pvec = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
    out->t = NULL_DOUBLE;
    return false;
}

bool IMP__intl_too_short(IFA_i* interval, double factor)
{
    IFA_e* lo = interval->lower;
    IFA_e* up = interval->upper;
    // An interval with the same vertex at both ends, on a curve of class 1, 2 or 4, is called too
    // short without measuring.
    if (lo->vertex != nullptr && lo->vertex == up->vertex) {
        const int c = QCU_classify_curve(interval->curve);
        if (c == 1 || c == 2 || c == 4) return true;
    }
    const double mid = IFA__tolerance_or(IMP__intl_tol(interval), IMP__half_precision());
    vector lo_centre{}, up_centre{};
    // The centres remain null for an end without a vertex, or whose vertex has no point;
    // `QCU_short_curve` then has just the curve end to go by.
    const vector* lo_at = nullptr;
    const vector* up_at = nullptr;
    if (lo->vertex != nullptr && lo->vertex->point != nullptr) {
        lo_centre = lo->vertex->point->pvec;
        lo_at = &lo_centre;
    }
    if (up->vertex != nullptr && up->vertex->point != nullptr) {
        up_centre = up->vertex->point->pvec;
        up_at = &up_centre;
    }
    // Copies are handed over, so the interval's own ends cannot be altered by the test. `factor`
    // scales the tolerances at both ends and along the curve alike.
    cvec s = lo->curve_cvec, e = up->curve_cvec;
    return QCU_short_curve(&s, &e, factor * IFA_tol_of_ecvec(lo), factor * mid, factor * IFA_tol_of_ecvec(up), lo_at,
                           up_at, false);
}

// ---------------------------------------------------------------------------
// Free ends onto edges
// ---------------------------------------------------------------------------

IFA_edge* IMP__edge_ifa_record(EDGE_s* edge) { return IFA__edge_chain(edge, true); }

void IMP__attach_ecvec_to_fin(IFA_e* ecvec, HALFEDGE_s* fin, double end_tolerance, double edge_tolerance)
{
    const vector p = ecvec->curve_cvec.pvec;
    // An end within reach of either end vertex of the edge belongs to that vertex, so it is not
    // put on the edge.
    for (HALFEDGE_s* h : {fin, fin->other}) {
        VERTEX_s* v = h->vertex;
        if (v != nullptr && v->point != nullptr && IFA__within(p, v->point->pvec, IMP__vertex_tol(v) + end_tolerance))
            return;
    }
    bool sense = true;
    cvec start{}, end{};
    QTP_bcurve_of_halfedge(&sense, &start, &end, fin, true);
    if (start.curve == nullptr) return;
    cvec at{};
    // The end must come within the sum of both tolerances of the edge's stretch between `start`
    // and `end`; otherwise it stays free.
    if (!COI_pvec_cvecs_apprx(&at, p, &start, &end, end_tolerance + edge_tolerance)) return;
    // A set halfedge marks the end as placed: `IMP_attach_ecvecs_to_edge` skips it from then on,
    // so it is not entered in a second edge's chain.
    ecvec->halfedge = fin;
    ecvec->edge_cvec = at;
    IFA_edge* record = IMP__edge_ifa_record(fin->edge);
    // Pushed at the front, so the chain holds the ends in reverse order of attachment. `count`
    // must be kept in step with it.
    ecvec->next_on_edge = record->head;
    record->head = ecvec;
    ++record->count;
}

void IMP_attach_ecvecs_to_edge(EDGE_s* edge)
{
    const double edge_tol = IMP__edge_tol(edge);
    const bool tolerant = IFA__is_set(edge->tolerance);
    const bool has_box = !interval_is_null(edge->edge_box.x);
    HALFEDGE_s* fin = edge->halfedge;
    int k = 0;
    do {
        if (fin->loop != nullptr) {
            FACE_s* face = fin->loop->face;
            // Asked for with `false`, so a face without intervals may have no record; the loop
            // below then starts from null.
            IFA_face* record = IFA__face_chain(face, false);
            int m = 0;
            for (IFA_i* i = record == nullptr ? nullptr : record->head; i != nullptr && m < chain_limit;
                 i = i->next_on_face, ++m)
                for (IFA_e* end : {i->lower, i->upper}) {
                    // Only free ends are offered: those on no vertex and on no halfedge yet.
                    if (end == nullptr || end->halfedge != nullptr || end->vertex != nullptr) continue;
                    const double t = IFA_tol_of_ecvec(end);
                    // On an edge with its own tolerance, ends of half precision or better are not
                    // snapped.
                    if (tolerant && RES_is_within_half_precision(t)) continue;
                    // The box is a quick filter before the curve is consulted. An edge whose box
                    // is null sends all its free ends straight to the curve test.
                    if (!has_box || COI_pvec_in_box(end->curve_cvec.pvec, edge->edge_box, t))
                        IMP__attach_ecvec_to_fin(end, fin, t, edge_tol);
                }
        }
        fin = fin->other;
    } while (fin != edge->halfedge && fin != nullptr && ++k < chain_limit);
}

// ---------------------------------------------------------------------------
// Interval order
// ---------------------------------------------------------------------------

bool fudge_interval_ends(cvec* a, cvec* b)
{
    ERR_report(module, file, "fudge_interval_ends", ERR_warning, 0, "Attempting to fudge IFA interval ends together");
    // Both ends are brought to their common midpoint, each on its own curve. The results go to
    // locals first, so if either curve misses the midpoint by more than `RES_linear`, neither end
    // has changed.
    const vector mid = 0.5 * (a->pvec + b->pvec);
    cvec on_a{}, on_b{};
    if (!COI_pvec_curve(&on_a, mid, a->curve, RES_linear()) || !COI_pvec_curve(&on_b, mid, b->curve, RES_linear()))
        return false;
    *a = on_a;
    *b = on_b;
    return true;
}

IMP_context_t* IMP_order_intervals(IMP_context_t* context)
{
    LIST_s* old_list = context->intervals;
    const int n = LIS_length(old_list);
    // With one interval or none there is nothing to order, and the context keeps its list.
    if (n <= 1) return context;
    const double res = RES_linear();
    LIST_s* new_list = LIS_create(LIS_pointer_type, LIS_temporary);
    IFA_i* null_interval = nullptr;
    // A moved interval leaves a null in its old slot instead of being deleted, so the indices `i`
    // and `j` stay valid and it cannot be taken twice.
    auto take = [&](int i, IFA_i* interval) {
        LIS_insert_entries(new_list, &interval, NULL_INT, 1, LIS_insert_mode);
        LIS_insert_entries(old_list, &null_interval, i, 1, LIS_overwrite_mode);
    };
    for (int i = 1; i <= n; ++i) {
        auto* first = reinterpret_cast<IFA_i*>(LIS_pointer_at(old_list, i));
        if (first == nullptr) continue;
        take(i, first);
        // Other interval types are carried over in their turn but neither start nor join a chain.
        if (first->type != IFA_in_face && first->type != IFA_within) continue;
        // These point at the two free ends of the chain as it grows, not at copies, so fudging an
        // end changes the interval itself.
        cvec* lower_end = &first->lower->curve_cvec;
        cvec* upper_end = &first->upper->curve_cvec;
        // Each pass attaches at least one interval or ends; n passes bound it.
        bool attached = true;
        // Several passes are needed, because an interval may fit only after a later one has
        // joined. With spans 0-1, 2-3 and 1-2, the first pass adds 1-2 and the second adds 2-3.
        for (int pass = 0; attached && pass < n; ++pass) {
            attached = false;
            for (int j = i + 1; j <= n; ++j) {
                auto* other = reinterpret_cast<IFA_i*>(LIS_pointer_at(old_list, j));
                if (other == nullptr || (other->type != IFA_in_face && other->type != IFA_within)) continue;
                cvec* jl = &other->lower->curve_cvec;
                cvec* ju = &other->upper->curve_cvec;
                bool lower_matched = false, upper_matched = false;
                // When one end of J meets a chain end, J's other end becomes the new free end
                // there. Direction does not matter: lower may meet lower, and no interval is
                // reversed.
                if (IFA__within(jl->pvec, lower_end->pvec, res)) {
                    lower_end = ju;
                    lower_matched = true;
                } else if (IFA__within(jl->pvec, upper_end->pvec, res)) {
                    upper_end = ju;
                    upper_matched = true;
                }
                // J's upper end is tried only against a chain end that its lower end has not used.
                // An interval that closes the chain into a ring therefore matches at both ends.
                if (!lower_matched && IFA__within(ju->pvec, lower_end->pvec, res)) {
                    lower_end = jl;
                    lower_matched = true;
                } else if (!upper_matched && IFA__within(ju->pvec, upper_end->pvec, res)) {
                    upper_end = jl;
                    upper_matched = true;
                }
                // Near misses only when neither end matched: once one end
                // of J has joined the chain, its other end is a chain end
                // itself, and the only trial left would pull the joined end
                // towards the far end of a chain shorter than 3 `RES_linear`.
                if (!lower_matched && !upper_matched && !IFA__closer_than(jl->pvec, ju->pvec, 2 * res) &&
                    !IFA__closer_than(lower_end->pvec, upper_end->pvec, 2 * res)) {
                    // Near misses: J's lower then upper against the chain's
                    // lower then upper end.
                    struct trial {
                        cvec* j_end;
                        cvec* j_other;
                        bool lower;
                    };
                    const trial trials[4] = {{jl, ju, true}, {jl, ju, false}, {ju, jl, true}, {ju, jl, false}};
                    for (const trial& t : trials) {
                        cvec* chain_end = t.lower ? lower_end : upper_end;
                        if (!IFA__closer_than(t.j_end->pvec, chain_end->pvec, 2 * res)) continue;
                        // A short interval near this chain end, whether waiting or already placed,
                        // may be the true link across the gap, so the two ends are not pulled
                        // together.
                        if (near_short_interval(chain_end->pvec, old_list, j + 1) ||
                            near_short_interval(chain_end->pvec, new_list, 1))
                            continue;
                        if (!fudge_interval_ends(t.j_end, chain_end)) continue;
                        (t.lower ? lower_end : upper_end) = t.j_other;
                        (t.lower ? lower_matched : upper_matched) = true;
                        // One join per interval is enough. The remaining trials were built from
                        // ends that are no longer both free.
                        break;
                    }
                }
                if (lower_matched || upper_matched) {
                    take(j, other);
                    attached = true;
                }
            }
        }
    }
    // Every interval has been moved by now, so only the old container is freed. Pointers to the
    // former list are invalid after this; read `context->intervals` again.
    LIS_free(old_list);
    context->intervals = new_list;
    return context;
}
