// Imprint repair across gaps (module "BOO", file BOO_FIX_IMPRINT). Each
// imprint vertex holds, through its chain of imprinted interval ends, the
// ends' partners on the other (tool) body. An imprint edge whose partner
// vertices are joined by a tool edge it coincides with is paired with that
// edge; where the imprint stops short of what the tool body shows, the gap
// is closed by joining halfedges across it, by pairing tool edges within a
// wider tolerance, or by imprinting the tool edge onto the face.
//
// Invariants:
// - Pairs go to the pair list as two consecutive entries (imprint edge
//   first); an edge already paired, marked by the caller or listed as
//   redundant is never considered again.
// - A join is made only inside a face of the face list when one is given;
//   a failed join is the one failure that changes the answer.
// - Every walk over the model or over an imprint chain is bounded.
#include "kernel/intersect/boo.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/dis.h"
#include "kernel/data/ds.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ifa.h"
#include "kernel/intersect/imp.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "BOO";
constexpr const char* file_label = "BOO_FIX_IMPRINT";

// No chain of a real model or imprint is this long.
constexpr long chain_limit = 10000000;
// The double just below 1e-5: primary vertices further apart than this get
// at least the 1e-6 floor on a pairing or bridging tolerance.
constexpr double apart_limit = 9.999999999999999e-6;
// This is also the smallest tolerance a deviation pairing writes to its two edges, and the lower
// bound from which the imprinting of a tool edge starts.
constexpr double tolerance_floor = 1e-6;

// Drops const so that an entity held as const can go to the report, mark and node type calls;
// nothing is written through it here.
node* N(const void* p) { return static_cast<node*>(const_cast<void*>(p)); }

// The list does not record what it holds, so T is the caller's promise. Positions count from 1,
// and the loops below run from 1 to LIS_length inclusive.
template <class T>
T* entry(LIST_s* list, int i)
{
    return reinterpret_cast<T*>(LIS_pointer_at(list, i));
}

// The fins ending at the vertex (the vertex-loop fin of an isolated vertex
// included), in the order of the vertex's edges.
std::vector<HALFEDGE_s*> fins_at(const VERTEX_s* v)
{
    // Two walks fill the result: the vertex's own halfedge chain gives the fins without an edge,
    // then its edges give the fins that end here. The order matters, because choose_fin and
    // BOO__bridge_vertices take the first entry that suits them.
    std::vector<HALFEDGE_s*> out;
    if (v == nullptr) return out;
    long steps = 0;
    // The step count ends the walk on a chain that runs into itself and so never reaches null.
    for (HALFEDGE_s* h = v->halfedge; h != nullptr && ++steps <= chain_limit; h = h->next_at_vx)
        if (h->edge == nullptr && h->vertex == v) out.push_back(h);
    for (EDGE_s* e : IMP__edges_at(v))
        for (HALFEDGE_s* f : IMP__fins_of(e))
            if (f->vertex == v) out.push_back(f);
    return out;
}

// Such a vertex has a fin with a loop but no edge. Callers rely on this to use v->halfedge
// directly as the fin to join from.
bool isolated(const VERTEX_s* v)
{
    return v != nullptr && v->halfedge != nullptr && v->halfedge->edge == nullptr && v->halfedge->loop != nullptr;
}

// The mark belongs to the traversal the caller has open. With none open the current index is
// negative and the edge counts as unmarked, so the bit is not looked at.
bool marked(const EDGE_s* edge)
{
    return edge != nullptr && DS_traverse_current() >= 0 && DS_traverse_is_set(N(edge), DS_traverse_current_bit);
}

// An edge without a tolerance of its own is exact. The coincidence tests treat the two kinds
// differently, so compare through this and not by the size of IMP__edge_tol.
bool exact(const EDGE_s* edge) { return !IFA__is_set(edge->tolerance); }

// A missing vertex or point gives 0, which reads as "not apart": the tolerance floor is then not
// applied on the ground of distance.
double distance(const VERTEX_s* a, const VERTEX_s* b)
{
    if (a == nullptr || b == nullptr || a->point == nullptr || b->point == nullptr) return 0.0;
    const vector d = a->point->pvec - b->point->pvec;
    return std::sqrt(dot(d, d));
}

// Direction is ignored. An edge lacking an end vertex joins nothing, and with a equal to b only a
// closed edge at that vertex qualifies.
bool joins(const EDGE_s* e, const VERTEX_s* a, const VERTEX_s* b)
{
    const VERTEX_s* p = BOO__edge_end(e);
    const VERTEX_s* q = BOO__edge_start(e);
    return p != nullptr && q != nullptr && ((p == a && q == b) || (p == b && q == a));
}

// The result follows the order of A's edges, so swapping the arguments can change which edge comes
// first when several join the same two vertices.
std::vector<EDGE_s*> edges_joining(const VERTEX_s* a, const VERTEX_s* b)
{
    std::vector<EDGE_s*> out;
    for (EDGE_s* e : IMP__edges_at(a))
        if (joins(e, a, b)) out.push_back(e);
    return out;
}

// The partner vertex of an imprint end: the vertex of its partner end.
VERTEX_s* partner_vertex(const IFA_e* e)
{
    const IFA_e* p = BOO__paired_ecvec(e);
    return p != nullptr ? p->vertex : nullptr;
}

// The tolerant bounded curve of an edge into `out` (ends in `s`, `e`).
bool tol_curve_of(tol_bounded_curve* out, tol_cvec* s, tol_cvec* e, EDGE_s* edge)
{
    // The sense is dropped because the coincidence tests here do not depend on direction. The ends
    // live in the caller's `s` and `e`, which must therefore last as long as `out` is used.
    bool sense = true;
    return QTP_tol_bcurve_of_edge(out, &sense, s, e, edge, true) != nullptr && out->start != nullptr &&
           out->end != nullptr;
}

void raise_ends(tol_bounded_curve* c, double to)
{
    // The ends are raised and not lowered: an end at 2e-6 stays there when `to` is 1e-6, and an
    // unset end counts as 0 and becomes 1e-6.
    c->start->tol = std::max(IFA__is_set(c->start->tol) ? c->start->tol : 0.0, to);
    c->end->tol = std::max(IFA__is_set(c->end->tol) ? c->end->tol : 0.0, to);
}

// The repair's view of one pass: which edges count at a vertex.
struct gap_state {
    // The lists are borrowed; BOO__imprint_across_gaps decides which of them to free. `pairs` and
    // `redundant` grow during the passes, so membership has to be asked afresh at each use.
    LIST_s* pairs = nullptr;
    LIST_s* imprint_edges = nullptr;
    LIST_s* redundant = nullptr;
    // Null means that no face is ruled out. It also decides whether the final imprinting pass
    // runs.
    LIST_s* faces = nullptr;
    int result = 1;
    // Set by spur_test while a pass runs, and read afterwards to decide whether a further pass is
    // worth making.
    bool gap = false;

    // An imprint edge counts at its vertices even while unpaired, whereas considered() asks
    // whether it still needs work. One edge can satisfy both.
    bool counted(const EDGE_s* e) const { return marked(e) || LIS_holds_pointer(pairs, e) || LIS_holds_pointer(imprint_edges, e); }
    bool considered(const EDGE_s* e) const
    {
        return e != nullptr && !marked(e) && !LIS_holds_pointer(pairs, e) && !LIS_holds_pointer(redundant, e);
    }
    int count_at(const VERTEX_s* v) const
    {
        int n = 0;
        for (EDGE_s* e : IMP__edges_at(v))
            if (counted(e)) ++n;
        return n;
    }
    // Exactly one counted edge ends here. A vertex with none is not a spur end, so a tool vertex
    // whose edges are neither marked nor listed fails the test.
    bool spur_end(const VERTEX_s* v) const { return v != nullptr && count_at(v) == 1; }
    // Looks at the caller's marks alone; unlike count_at, it ignores the pairs and the imprint
    // edges.
    int marked_at(const VERTEX_s* v) const
    {
        int n = 0;
        for (EDGE_s* e : IMP__edges_at(v))
            if (marked(e)) ++n;
        return n;
    }
    bool bare_face_edge_at(const VERTEX_s* v) const
    {
        for (EDGE_s* e : IMP__edges_at(v))
            if (BOO__edge_by_bare_face(e)) return true;
        return false;
    }
    // Both ends have edges by bare faces and the first imprint edge joining
    // them, in the order of Q's halfedges, does not lie by a bare face.
    bool bare_exception(const VERTEX_s* p, const VERTEX_s* q) const
    {
        // The exception needs a bare face edge at both ends, so one end without such an edge
        // settles the answer as false.
        if (!bare_face_edge_at(p) || !bare_face_edge_at(q)) return false;
        for (EDGE_s* e : IMP__edges_at(q))
            if (joins(e, p, q) && counted(e)) return !BOO__edge_by_bare_face(e);
        return false;
    }
    // The flag is raised here and not lowered, so one spur found anywhere in a pass is enough to
    // ask for the next. The reset is left to the loop in BOO__imprint_across_gaps.
    void spur_test(const VERTEX_s* p, const VERTEX_s* q, const VERTEX_s* t1, const VERTEX_s* t2)
    {
        if ((spur_end(q) || spur_end(p) || spur_end(t1) || spur_end(t2)) && !bare_exception(p, q)) gap = true;
    }
};

// The ends of an edge with the partner vertices of their first ecvecs.
struct edge_ends {
    VERTEX_s* p = nullptr;
    VERTEX_s* q = nullptr;
    // Null when no imprint interval end is chained at the vertex; first_pass chooses its treatment
    // of the edge by how many of these two are set.
    IFA_e* at_p = nullptr;
    IFA_e* at_q = nullptr;
    VERTEX_s* t1 = nullptr;  // partner of Q
    VERTEX_s* t2 = nullptr;  // partner of P
};

edge_ends ends_of(EDGE_s* e)
{
    // The partners cross over in the names: t1 goes with Q and t2 with P. Only the first interval
    // end at each vertex is followed here; bridge_partners walks the rest of a chain.
    edge_ends x;
    x.p = BOO__edge_end(e);
    x.q = BOO__edge_start(e);
    x.at_p = IMP__vertex_ecvecs(x.p);
    x.at_q = IMP__vertex_ecvecs(x.q);
    if (x.at_q != nullptr) x.t1 = partner_vertex(x.at_q);
    if (x.at_p != nullptr) x.t2 = partner_vertex(x.at_p);
    return x;
}

// Both ends chained with two different partners.
bool across_gap(const edge_ends& x)
{
    // A closed edge fails here: both its ends share one vertex and so the same first interval end,
    // which gives t1 equal to t2. The later passes therefore deal with open edges only.
    return x.at_p != nullptr && x.at_q != nullptr && x.t1 != nullptr && x.t2 != nullptr && x.t1 != x.t2;
}

// After a join: a split moves the outer loops to the new face; a failure
// is reported and clears the result.
void after_join(gap_state& state, int joined, FACE_s* new_face, FACE_s* face, HALFEDGE_s* halfedge)
{
    if (joined == BOO_join_split_face) BOO__transfer_outer_loops(new_face, face, halfedge);
    if (joined == BOO_join_failed) {
        ERR_report(module_name, file_label, "BOO__imprint_across_gaps", ERR_mild_internal, BOO_report_code,
                   "Failed to add gap edge to imprint");
        // Clearing the result does not stop the pass. The value is looked at after the first pass
        // and again when the repair returns.
        state.result = 0;
    }
}

void bridge(gap_state& state, bool collapse, VERTEX_s* a, VERTEX_s* b, EDGE_s* gap_edge, double tolerance)
{
    // The face and halfedge handed back tell after_join where a split took place, so that the
    // outer loops can be moved to the new face.
    FACE_s* new_face = nullptr;
    FACE_s* face = nullptr;
    HALFEDGE_s* halfedge = nullptr;
    // The state's own face list is passed on, so a face made by a split joins it and later bridges
    // may use that face.
    const int joined = BOO__bridge_vertices(state.pairs, &new_face, &face, &halfedge, state.faces, state.redundant,
                                            collapse, a, b, gap_edge, tolerance);
    after_join(state, joined, new_face, face, halfedge);
}

// First pass, both ends chained: pair E with a coincident tool edge
// joining its partners, else bridge them.
void pair_or_bridge(gap_state& state, EDGE_s* e, const edge_ends& x)
{
    const std::vector<EDGE_s*> candidates = edges_joining(x.t1, x.t2);
    // An exact E is neither paired nor bridged when neither of its ends has
    // exactly one marked edge.
    if (!candidates.empty() && exact(e) && state.marked_at(x.q) != 1 && state.marked_at(x.p) != 1) return;
    // Also set when an edge is merely close. No pair is made then, but the bridge below is still
    // held back, as it would run beside an existing edge.
    bool coincident = false;
    for (EDGE_s* s : candidates) {
        // The first test passes no extra tolerance, so a pair is made only when the edges agree
        // within the tolerances they already have.
        if (BOO__edges_coincide(s, e, NULL_DOUBLE)) {
            LIS_append_pointer(state.pairs, e);
            LIS_append_pointer(state.pairs, s);
            coincident = true;
            break;
        }
        if (exact(e)) continue;
        // The wider test serves for a warning only. With E at 2e-6 and a marked S at 1e-6, t is
        // 2e-6 and then 1e-5. With E at 1e-6 and an unmarked S at 2e-6, t is 2e-6, which is no
        // wider than S itself, so the test is skipped.
        double t = std::max(IMP__edge_tol(e), IMP__edge_tol(s));
        if (marked(s)) t *= 5.0;
        if (t > IMP__edge_tol(s) && BOO__edges_coincide(s, e, t)) {
            ERR_report(module_name, file_label, "BOO__imprint_across_gaps", ERR_warning, BOO_report_code,
                       "$=node looks rather close to $=node - may cause problems later", N(e), N(s));
            coincident = true;
            break;
        }
    }
    // Candidates that do not coincide do not prevent the bridge: a tool edge may join the same
    // vertices along another route. The complexity test stands last because it reports a warning
    // when it refuses.
    if (!coincident && !vx_config_too_complex(x.t1, x.t2)) bridge(state, false, x.t1, x.t2, e, NULL_DOUBLE);
}

// First pass, one end chained: its ends' partners on the other body, at
// most two, are bridged unless an edge joins them.
void bridge_partners(gap_state& state, EDGE_s* e, IFA_e* chain)
{
    VERTEX_s* found[2] = {nullptr, nullptr};
    long steps = 0;
    // The whole chain of the one chained end is walked, since a bridge needs two different
    // partners and a single interval end gives at most one.
    for (IFA_e* c = chain; c != nullptr && ++steps <= chain_limit; c = c->next_at_vertex) {
        VERTEX_s* v = partner_vertex(c);
        // Interval ends without a partner are passed over, and so is a vertex found before, which
        // may turn up once for each interval ending here.
        if (v == nullptr || v == found[0] || v == found[1]) continue;
        if (found[0] == nullptr) {
            found[0] = v;
        } else if (found[1] == nullptr) {
            found[1] = v;
        } else {
            // A third partner is reported but not used; the first two in chain order remain the
            // ones to bridge.
            ERR_report(module_name, file_label, "BOO__imprint_across_gaps", ERR_warning, BOO_report_code,
                       "Already found two partners $=node and $=node, there exists also $=node", N(found[0]),
                       N(found[1]), N(v));
        }
    }
    // With fewer than two partners there are no two vertices to connect.
    if (found[1] == nullptr) return;
    const std::vector<EDGE_s*> joining = edges_joining(found[0], found[1]);
    for (EDGE_s* s : joining) {
        // An edge too short for the tolerances at its ends already closes the gap. It goes to the
        // redundant list so that considered() refuses it later, and no bridge is added beside it.
        if (MOD_check_edge_ends(s, 0.0, true) != MOD_tol_too_short) continue;
        ERR_report(module_name, file_label, "BOO__imprint_across_gaps", ERR_warning, BOO_report_code,
                   "Omit adding bridge as $=node and $=node have a common $=node which is entirely within bubbles",
                   N(found[0]), N(found[1]), N(s));
        if (!LIS_holds_pointer(state.redundant, s)) LIS_append_pointer(state.redundant, s);
        return;
    }
    // Here any edge joining the two partners prevents the bridge, coincident or not. The join is a
    // collapsing one, for which neither the sector of the gap edge nor its fit to the face is
    // tested.
    if (joining.empty() && !vx_config_too_complex(found[0], found[1]))
        bridge(state, true, found[0], found[1], e, NULL_DOUBLE);
}

// A failed join is reported and clears the result, but every pass still
// visits all the imprint edges: the other gaps are closed all the same.
void first_pass(gap_state& state)
{
    for (int i = 1; i <= LIS_length(state.imprint_edges); ++i) {
        EDGE_s* e = entry<EDGE_s>(state.imprint_edges, i);
        // Asked at the moment of the visit because earlier steps extend the pair and redundant
        // lists; an edge listed twice is thus skipped the second time once it has been paired.
        if (!state.considered(e)) continue;
        const edge_ends x = ends_of(e);
        // A ring edge without vertices has no chains to follow.
        if (x.p == nullptr || x.q == nullptr) continue;
        if (x.at_p != nullptr && x.at_q != nullptr) {
            if (x.t1 == nullptr || x.t2 == nullptr) continue;
            // Equal partners are normal for a closed edge, which may still pair with a closed tool
            // edge; the bridge then does nothing, as it refuses two equal vertices. For an open
            // edge they mean that both ends meet one tool vertex, so the edge becomes redundant.
            if (x.t1 != x.t2 || x.p == x.q) {
                pair_or_bridge(state, e, x);
                // Tested after the pairing because a pair just added counts at its vertices and
                // can turn a spur end into an ordinary one.
                state.spur_test(x.p, x.q, x.t1, x.t2);
            } else {
                ERR_report(module_name, file_label, "BOO__imprint_across_gaps", ERR_warning, BOO_report_code,
                           "$=node has both ends paired with $=node, adding it to the redundant list", N(e),
                           N(x.t1));
                LIS_append_pointer(state.redundant, e);
            }
        } else if (x.at_q != nullptr || x.at_p != nullptr) {
            bridge_partners(state, e, x.at_q != nullptr ? x.at_q : x.at_p);
        }
    }
}

// The strict test: all four vertices, two on each body, have exactly one counted edge.
bool all_spur_ends(const gap_state& state, const edge_ends& x)
{
    return state.spur_end(x.p) && state.spur_end(x.q) && state.spur_end(x.t1) && state.spur_end(x.t2);
}

// The weaker test: one spur end of the imprint edge is enough, but a partner vertex must then have
// a single edge in all, counted or not. Callers check across_gap first, so both partners exist.
bool loose_end(const gap_state& state, const edge_ends& x)
{
    return (state.spur_end(x.p) || state.spur_end(x.q)) &&
           (IMP__edges_at(x.t1).size() == 1 || IMP__edges_at(x.t2).size() == 1);
}

// Gap pass: tool edges across a gap between bare faces are paired within
// the pairing tolerance.
void pair_across_gaps(gap_state& state, double pairing_tol)
{
    for (int i = 1; i <= LIS_length(state.imprint_edges); ++i) {
        EDGE_s* e = entry<EDGE_s>(state.imprint_edges, i);
        if (!state.considered(e)) continue;
        const edge_ends x = ends_of(e);
        if (!across_gap(x) || !all_spur_ends(state, x)) continue;
        // Both ends must touch a bare face, and the edge joining them must not be the exception;
        // other gaps are left to the bridging rounds.
        if (!state.bare_face_edge_at(x.p) || !state.bare_face_edge_at(x.q) || state.bare_exception(x.p, x.q))
            continue;
        if (vx_config_too_complex(x.t1, x.t2)) continue;
        for (EDGE_s* s : edges_joining(x.t1, x.t2)) {
            if (marked(s) || LIS_holds_pointer(state.pairs, s)) continue;
            // The first candidate that fits ends the search. Its pair is on the list at once, so
            // the later passes no longer consider E.
            if (BOO__pair_coincident_edges(state.pairs, e, s, state.faces, pairing_tol)) break;
        }
    }
}

double bridging_tolerance(const edge_ends& x, EDGE_s* e, bool second_pass, double bridging_tol, double pairing_tol)
{
    // The order of the steps matters. An edge at 5e-9 gives 5e-8, raised to 1e-6 if its ends are
    // more than about 1e-5 apart, then cut to 5e-7 by a pairing tolerance of that size. In the
    // second round a bridging tolerance of 1e-4 replaces this, since it is applied last and is not
    // capped by the pairing tolerance.
    double t = 10.0 * IMP__edge_tol(e);
    if (t < tolerance_floor && (x.p == x.q || distance(x.p, x.q) > apart_limit)) t = tolerance_floor;
    if (IFA__is_set(pairing_tol) && pairing_tol < t) t = pairing_tol;
    if (second_pass && IFA__is_set(bridging_tol) && bridging_tol > t) t = bridging_tol;
    return t;
}

void bridging_pass(gap_state& state, bool second_pass, double bridging_tol, double pairing_tol)
{
    for (int i = 1; i <= LIS_length(state.imprint_edges); ++i) {
        EDGE_s* e = entry<EDGE_s>(state.imprint_edges, i);
        if (!state.considered(e)) continue;
        const edge_ends x = ends_of(e);
        if (!across_gap(x)) continue;
        // The first round bridges the clear cases, where all four vertices are spur ends. The
        // second accepts a loose end instead, and may use the wider bridging tolerance.
        if (second_pass ? !loose_end(state, x) : !all_spur_ends(state, x)) continue;
        if (vx_config_too_complex(x.t1, x.t2)) continue;
        bridge(state, false, x.t1, x.t2, e, bridging_tolerance(x, e, second_pass, bridging_tol, pairing_tol));
        // Run after the bridge, whatever came of it: if the vertices still show a spur, the flag
        // asks for the second round.
        state.spur_test(x.p, x.q, x.t1, x.t2);
    }
}

void imprint_pass(gap_state& state, double pairing_tol)
{
    for (int i = 1; i <= LIS_length(state.imprint_edges); ++i) {
        EDGE_s* e = entry<EDGE_s>(state.imprint_edges, i);
        if (!state.considered(e)) continue;
        const edge_ends x = ends_of(e);
        if (!across_gap(x)) continue;
        if (!all_spur_ends(state, x) && !loose_end(state, x)) continue;
        if (vx_config_too_complex(x.t1, x.t2)) continue;
        // E itself supplies the curve here, and the new edges appear on the body that holds t1 and
        // t2. The answer is not used, so a refusal leaves the result of the repair as it was.
        BOO__imprint_tool_edge(state.pairs, nullptr, x.t1, x.t2, e, pairing_tol);
    }
}

// The fin at `v` to join from in face F: the first, replaced once by a
// later one in whose sector the gap edge lies (not when collapsing).
HALFEDGE_s* choose_fin(const VERTEX_s* v, const FACE_s* f, EDGE_s* gap_edge, int end, bool collapse)
{
    // The first fin in F is taken without a sector test and serves as the fallback. With fins h1,
    // h2 and h3 in F and the gap edge in the sector of h2, h1 is taken, h2 replaces it, and the
    // loop stops at h3.
    HALFEDGE_s* chosen = nullptr;
    bool replaced = false;
    for (HALFEDGE_s* h : fins_at(v)) {
        // A fin without an edge belongs to an isolated vertex, which BOO__bridge_vertices handles
        // by itself.
        if (h->edge == nullptr || BOO__face_of(h) != f) continue;
        if (chosen == nullptr) {
            chosen = h;
            continue;
        }
        if (collapse || replaced) break;
        if (gap_edge != nullptr && BOO__gap_edge_in_sector(gap_edge, end, h, const_cast<FACE_s*>(f))) {
            chosen = h;
            replaced = true;
        }
    }
    return chosen;
}

// A trimmed copy of the tool edge's curve, for imprinting it on a face.
TRIMMED_CURVE_s* trimmed_curve_of(EDGE_s* edge)
{
    bool sense = true;
    cvec s{}, e{};
    QTP_bcurve_of_edge(&sense, &s, &e, edge, true);
    if (s.curve == nullptr || e.curve == nullptr) return nullptr;
    TRIMMED_CURVE_s* out = nullptr;
    // The copy is made permanent because imprinting may hand it to an edge. Until then it belongs
    // to the caller, who has to drop it if nothing took it over.
    if (QCU_make_trimmed_curve(&out, &s, &e, DS_permanent) != 0) return nullptr;
    return out;
}

// The cvec of the point on the edge's curve when it lies within `tolerance`
// of it and is kept clear of both end vertices.
bool pvec_on_edge_interior(cvec* out, const VERTEX_s* v, EDGE_s* edge)
{
    if (v->point == nullptr) return false;
    tol_cvec s{}, e{};
    tol_bounded_curve c{};
    if (!tol_curve_of(&c, &s, &e, edge)) return false;
    // The point may be off the curve by the sum of the vertex's and the edge's tolerances.
    const double vt = IMP__vertex_tol(v);
    if (!COI_pvec_bcurve_apprx(out, v->point->pvec, vt + IMP__edge_tol(edge), &c)) return false;
    for (const VERTEX_s* end : {BOO__edge_end(edge), BOO__edge_start(edge)}) {
        if (end == nullptr || end->point == nullptr) continue;
        const vector d = end->point->pvec - v->point->pvec;
        // The two tolerances together must not span the distance: with 1e-6 at the vertex and 3e-6
        // at the end, a point within 4e-6 of that end is refused. Splitting there would leave a
        // piece covered by its own vertices.
        if (std::sqrt(dot(d, d)) <= vt + IMP__vertex_tol(end)) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Small enquiries
// ---------------------------------------------------------------------------

IFA_e* BOO__paired_ecvec(const IFA_e* ecvec)
{
    // An interval and its partner run in step, so lower answers to lower and upper to upper. The
    // end is recognised by address: a copy of an interval end matches neither and gives null.
    if (ecvec == nullptr || ecvec->interval == nullptr) return nullptr;
    const IFA_i* interval = ecvec->interval;
    const IFA_i* partner = IMP__partner(interval);
    if (partner == nullptr) return nullptr;
    if (ecvec == interval->lower) return partner->lower;
    if (ecvec == interval->upper) return partner->upper;
    return nullptr;
}

// A face is bare when it has no surface. One such face beside the edge is enough, and a fin
// without a face does not count as one.
bool BOO__edge_by_bare_face(const EDGE_s* edge)
{
    if (edge == nullptr) return false;
    for (HALFEDGE_s* f : IMP__fins_of(const_cast<EDGE_s*>(edge))) {
        const FACE_s* face = BOO__face_of(f);
        if (face != nullptr && face->surface == nullptr) return true;
    }
    return false;
}

// Of several joining edges the first in the order of A's edges is returned; callers for whom the
// others matter use edges_joining.
EDGE_s* BOO__edge_joining(const VERTEX_s* a, const VERTEX_s* b)
{
    const std::vector<EDGE_s*> found = edges_joining(a, b);
    return found.empty() ? nullptr : found.front();
}

bool BOO__edge_in_face(const EDGE_s* edge, const FACE_s* face)
{
    if (edge == nullptr || face == nullptr) return false;
    for (HALFEDGE_s* f : IMP__fins_of(const_cast<EDGE_s*>(edge)))
        if (BOO__face_of(f) == face) return true;
    return false;
}

// True, with a warning, if an edge at either vertex has one fin, more than two, or a fin outside a
// loop. An edge with no fins at all passes. The first such edge ends the search, so at most one
// warning comes from a call.
bool vx_config_too_complex(VERTEX_s* a, VERTEX_s* b)
{
    for (VERTEX_s* v : {a, b}) {
        for (EDGE_s* e : IMP__edges_at(v)) {
            const std::vector<HALFEDGE_s*> fins = IMP__fins_of(e);
            bool outside = fins.size() == 1 || fins.size() > 2;
            for (HALFEDGE_s* f : fins)
                if (f->loop == nullptr) outside = true;
            if (!outside) continue;
            ERR_report(module_name, file_label, "vx_config_too_complex", ERR_warning, BOO_report_code,
                       "$=node is not manifold", N(v));
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Coincidence of edges and of an edge with a face
// ---------------------------------------------------------------------------

bool BOO__edges_coincide(EDGE_s* t, EDGE_s* x, double extra)
{
    if (t == nullptr || x == nullptr) return false;
    tol_cvec ts{}, te{}, xs{}, xe{};
    tol_bounded_curve tc{}, xc{};
    if (!tol_curve_of(&tc, &ts, &te, t) || !tol_curve_of(&xc, &xs, &xe, x)) return false;
    // The extra tolerance widens T alone, both at its ends and along its length, so the two edges
    // are not interchangeable when it is given. Without it T keeps the tolerances that came with
    // its curve.
    if (IFA__is_set(extra)) {
        raise_ends(&tc, extra);
        tc.mid_tol = std::max(extra, IMP__edge_tol(t));
    }
    if (!exact(x)) xc.mid_tol = x->tolerance;
    const int answer = COI_bcurve_bcurve_apprx(&tc, &xc);
    return answer == 0 || answer == 1;
}

// Answers 1 if the edge lies on the face's surface within tolerance and its middle falls inside
// the face or at a vertex, otherwise 0. The surface test alone would not do, since the surface
// reaches beyond the face's boundary.
int gap_edge_coi_tool_face(EDGE_s* edge, FACE_s* face, double tolerance, double* out_tolerance)
{
    if (edge == nullptr || face == nullptr || face->surface == nullptr) return 0;
    // The caller's tolerance can widen that of the face but not narrow it; a face without one
    // starts from half the working precision.
    double face_tol = IFA__is_set(face->tolerance) ? face->tolerance : IMP__half_precision();
    if (IFA__is_set(tolerance) && tolerance > face_tol) face_tol = tolerance;
    double passed = NULL_DOUBLE;
    // Two attempts, with the edge's own tolerance and then twice that. An edge at 1e-6 that fits
    // only on the second attempt leaves `passed` at 2e-6.
    for (double factor : {1.0, 2.0}) {
        const double s = factor * IMP__edge_tol(edge);
        bool ok = true;
        // An exact edge has one curve to test. A tolerant edge is tested fin by fin, because each
        // fin carries its own curve, and one that misses the surface fails the attempt.
        if (exact(edge)) {
            tol_cvec cs{}, ce{};
            tol_bounded_curve c{};
            ok = tol_curve_of(&c, &cs, &ce, edge);
            if (ok) {
                raise_ends(&c, s);
                c.mid_tol = std::max(IFA__is_set(c.mid_tol) ? c.mid_tol : 0.0, s);
                ok = COI_bcurve_surface_apprx(&c, face->surface, face_tol, 0);
            }
        } else {
            for (HALFEDGE_s* f : IMP__fins_of(edge)) {
                if (f->loop == nullptr) continue;
                if (f->curve == nullptr) {
                    ERR_report(module_name, file_label, "gap_edge_coi_tool_face", ERR_mild_internal,
                               BOO_report_code, "$=node is rubber and should not be!", N(f));
                    continue;
                }
                tol_cvec cs{}, ce{};
                tol_bounded_curve c{};
                bool sense = true;
                if (QTP_tol_bcurve_of_halfedge(&c, &sense, &cs, &ce, f, true) == nullptr || c.start == nullptr) {
                    ok = false;
                    break;
                }
                raise_ends(&c, s);
                c.mid_tol = std::max(IFA__is_set(c.mid_tol) ? c.mid_tol : 0.0, s);
                if (!COI_bcurve_surface_apprx(&c, face->surface, face_tol, 0)) {
                    ok = false;
                    break;
                }
            }
        }
        if (ok) {
            passed = s;
            break;
        }
    }
    if (!IFA__is_set(passed)) return 0;
    // The larger of the two is handed back: a given 1e-5 with 2e-6 passed yields 1e-5, and with
    // none given 2e-6 is returned. It is written before the midpoint is located, so it has meaning
    // only when the answer is 1.
    if (out_tolerance != nullptr) *out_tolerance = IFA__is_set(tolerance) && tolerance >= passed ? tolerance : passed;

    bool sense = true;
    cvec s{}, e{}, mid{};
    QTP_bcurve_of_edge(&sense, &s, &e, edge, true);
    // The midpoint stands for the whole edge in the containment test. Its failure counts as "not
    // in the face" and is reported as a warning.
    if (s.curve == nullptr || QCU_mid_cvec(&mid, &s, &e, 1) == 4) {
        ERR_report(module_name, file_label, "gap_edge_coi_tool_face", ERR_warning, BOO_report_code,
                   "Failed to get mid cvec for $=node", N(edge));
        return 0;
    }
    // The midpoint may be off the surface by the tolerance, so it is first relaxed onto it,
    // starting from estimated parameters; the containment test needs a point with surface
    // parameters.
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, face->surface, mid.pvec, 0, NULL_DOUBLE);
    svec on{};
    int status = 0;
    if (!REL_to_surface(&on, &status, 1, &estimate)) {
        ERR_report(module_name, file_label, "gap_edge_coi_tool_face", ERR_mild_internal, BOO_report_code,
                   "Failed to relax $v to $=node", mid.pvec, N(face->surface));
        return 0;
    }
    int result = 0;
    node* topology = nullptr;
    QTP_point_in_face(&result, &topology, &on, 1, face, nullptr);
    if (result == 1) return 1;
    // Answer 3 is accepted only when the entity handed back with it is a vertex; with an edge
    // handed back the result is 0.
    if (result == 3 && topology != nullptr && DS_node_type(topology) == VERTEX_nt) return 1;
    return 0;
}

// The sector is the corner of the face between this fin, which arrives at the vertex, and the next
// fin of the loop, which leaves it. The gap edge belongs there if it comes between the two when
// the three curves are ordered around the vertex.
bool BOO__gap_edge_in_sector(EDGE_s* gap_edge, int end, HALFEDGE_s* fin, FACE_s* face)
{
    if (gap_edge == nullptr || fin == nullptr || face == nullptr || fin->vertex == nullptr ||
        fin->vertex->point == nullptr || fin->loop == nullptr)
        return false;
    double found = NULL_DOUBLE;
    if (gap_edge_coi_tool_face(gap_edge, face, NULL_DOUBLE, &found) != 1) return false;
    const VERTEX_s* v = fin->vertex;
    // Near the vertex the curves may miss one another by the vertex tolerance or by the tolerance
    // at which the gap edge met the face, so the larger governs the ordering.
    const double tolerance = std::max(IMP__vertex_tol(v), found);
    cvec ends[6]{};
    bounded_curve curves[3]{};
    bool into[3]{};
    double tolerances[3]{};
    bool s0 = true, s1 = true, s2 = true;
    HALFEDGE_s* next = fin->forward;
    curves[0] = QTP_bcurve_of_halfedge(&s0, &ends[0], &ends[1], next, true);
    // The next fin leaves the vertex, so its curve runs into the vertex when its sense is against
    // the fin. The arriving fin below takes its sense unchanged.
    into[0] = !s0;
    tolerances[0] = next->edge == nullptr ? IMP__half_precision() : IMP__edge_tol(next->edge);
    curves[1] = QTP_bcurve_of_edge(&s1, &ends[2], &ends[3], gap_edge, true);
    into[1] = (end == 1) == s1;
    tolerances[1] = IMP__edge_tol(gap_edge);
    curves[2] = QTP_bcurve_of_halfedge(&s2, &ends[4], &ends[5], fin, true);
    into[2] = s2;
    tolerances[2] = fin->edge == nullptr ? IMP__half_precision() : IMP__edge_tol(fin->edge);
    for (const bounded_curve& c : curves)
        if (c.start == nullptr || c.end == nullptr || c.start->curve == nullptr) return false;
    // On a face of opposite sense the turn around the vertex is reversed. Swapping the two
    // neighbours, with their directions and tolerances, lets one expected order serve both senses.
    if (face->sense != '+') {
        std::swap(curves[0], curves[2]);
        std::swap(into[0], into[2]);
        std::swap(tolerances[0], tolerances[2]);
    }
    int order[3] = {0, 0, 0};
    const int answer =
        QCU_curves_order(order, 3, curves, into, v->point->pvec, face->surface, tolerances, tolerance, true, nullptr);
    // Only the order next fin, gap edge, arriving fin will do; any other puts the gap edge outside
    // this corner.
    return answer == 0 && order[0] == 0 && order[1] == 1 && order[2] == 2;
}

// ---------------------------------------------------------------------------
// Joins across a gap
// ---------------------------------------------------------------------------

int BOO__join_across_gap(LIST_s* pairs, FACE_s** new_face, FACE_s** face, HALFEDGE_s** halfedge, bool collapse,
                         FACE_s* in_face, HALFEDGE_s* at_a, HALFEDGE_s* at_b, EDGE_s* gap_edge, double tolerance,
                         LIST_s* redundant)
{
    // These are set before anything is tried, so the caller knows the face and fin of the join
    // when it has to transfer loops after a split.
    if (new_face != nullptr) *new_face = nullptr;
    if (face != nullptr) *face = in_face;
    if (halfedge != nullptr) *halfedge = at_a;
    FACE_s* made = nullptr;
    int joined = 0;
    if (collapse) {
        joined = join_spur_vertices(pairs, nullptr, &made, at_a, at_b, gap_edge, true, 0.0, redundant);
    } else {
        double t = NULL_DOUBLE;
        // A gap edge off the face is no bridge: the gap is left alone.
        if (gap_edge_coi_tool_face(gap_edge, in_face, tolerance, &t) != 1) return 0;
        // The join uses the tolerance at which the edge was found on the face, which may be larger
        // than the one asked for.
        joined = join_spur_vertices(pairs, nullptr, &made, at_a, at_b, gap_edge, false, t, redundant);
    }
    if (new_face != nullptr) *new_face = made;
    return joined;
}

int BOO__bridge_vertices(LIST_s* pairs, FACE_s** new_face, FACE_s** face, HALFEDGE_s** halfedge, LIST_s* faces,
                         LIST_s* redundant, bool collapse, VERTEX_s* a, VERTEX_s* b, EDGE_s* gap_edge,
                         double tolerance)
{
    if (new_face != nullptr) *new_face = nullptr;
    if (face != nullptr) *face = nullptr;
    if (halfedge != nullptr) *halfedge = nullptr;
    // There is nothing to bridge between a vertex and itself; closed edges reach this from the
    // first pass.
    if (a == nullptr || b == nullptr || a == b) return 0;
    FACE_s* f = nullptr;
    HALFEDGE_s* ha = nullptr;
    HALFEDGE_s* hb = nullptr;
    // An isolated vertex lies in a single face, which fixes the face of the join. The other vertex
    // must have a fin there, or be isolated in the same face.
    if (isolated(a)) {
        f = BOO__face_of(a->halfedge);
        if (f == nullptr || f->surface == nullptr) return 0;
        ha = a->halfedge;
        if (isolated(b)) {
            if (BOO__face_of(b->halfedge) == f) hb = b->halfedge;
        } else {
            // The number tells the sector test which end of the gap edge is meant: 0 at B and 1 at
            // A throughout this function.
            hb = choose_fin(b, f, gap_edge, 0, collapse);
        }
    } else if (isolated(b)) {
        f = BOO__face_of(b->halfedge);
        if (f == nullptr || f->surface == nullptr) return 0;
        hb = b->halfedge;
        ha = choose_fin(a, f, gap_edge, 1, collapse);
    } else {
        // With no isolated vertex the faces around A are tried in fin order, and the first in
        // which both vertices have a fin is taken, even if the join then leaves the gap alone.
        for (HALFEDGE_s* h : fins_at(a)) {
            FACE_s* candidate = BOO__face_of(h);
            if (candidate == nullptr || candidate->surface == nullptr) continue;
            if (faces != nullptr && !LIS_holds_pointer(faces, candidate)) continue;
            HALFEDGE_s* x = choose_fin(a, candidate, gap_edge, 1, collapse);
            HALFEDGE_s* y = choose_fin(b, candidate, gap_edge, 0, collapse);
            if (x == nullptr || y == nullptr) continue;
            f = candidate;
            ha = x;
            hb = y;
            break;
        }
    }
    if (f == nullptr || ha == nullptr || hb == nullptr) return 0;
    // The branches for isolated vertices have not consulted the face list yet, so it is checked
    // here before the model is touched.
    if (faces != nullptr && !LIS_holds_pointer(faces, f)) return 0;
    FACE_s* made = nullptr;
    const int joined =
        BOO__join_across_gap(pairs, &made, face, halfedge, collapse, f, ha, hb, gap_edge, tolerance, redundant);
    // The new face is part of one already allowed, so it is added to the list; otherwise later
    // bridges inside it would be refused.
    if (joined == BOO_join_split_face && faces != nullptr && made != nullptr) LIS_append_pointer(faces, made);
    if (new_face != nullptr) *new_face = made;
    return joined;
}

// ---------------------------------------------------------------------------
// Pairing across a gap
// ---------------------------------------------------------------------------

bool BOO__pair_coincident_edges(LIST_s* pairs, EDGE_s* imprint_edge, EDGE_s* tool_edge, LIST_s* faces,
                                double tolerance)
{
    if (imprint_edge == nullptr || tool_edge == nullptr) return false;
    // Each edge needs a fin in some listed face, though not necessarily in the same one.
    if (faces != nullptr) {
        auto in_list = [&](EDGE_s* e) {
            for (HALFEDGE_s* f : IMP__fins_of(e))
                if (BOO__face_of(f) != nullptr && LIS_holds_pointer(faces, BOO__face_of(f))) return true;
            return false;
        };
        if (!in_list(imprint_edge) || !in_list(tool_edge)) return false;
    }
    // Three times the larger edge tolerance is tried: 1e-8 and 2e-8 give 6e-8. A caller's
    // tolerance below that refuses the pair and does not shrink the value.
    double e = 3.0 * std::max(IMP__edge_tol(imprint_edge), IMP__edge_tol(tool_edge));
    if (IFA__is_set(tolerance) && tolerance < e) return false;
    const VERTEX_s* pi = BOO__edge_end(imprint_edge);
    const VERTEX_s* pt = BOO__edge_end(tool_edge);
    // Continuing from 6e-8 with the primary vertices apart: a tolerance of 5e-7 makes e 5e-7,
    // while 1e-5 or none makes it 1e-6.
    if ((pi == pt || distance(pi, pt) > apart_limit) && e < tolerance_floor)
        e = IFA__is_set(tolerance) && tolerance <= tolerance_floor ? tolerance : tolerance_floor;
    if (!BOO__edges_coincide(imprint_edge, tool_edge, e)) return false;
    if (pairs != nullptr) {
        LIS_append_pointer(pairs, imprint_edge);
        LIS_append_pointer(pairs, tool_edge);
    }
    // The tolerances are changed after the coincidence test has passed, so a refused pair leaves
    // both edges as they were. Afterwards both have been asked to take the value that made them
    // coincide.
    MOD_set_edge_tol(nullptr, imprint_edge, e, true, true, true);
    MOD_set_edge_tol(nullptr, tool_edge, e, true, true, true);
    return true;
}

bool BOO__pair_edges_by_deviation(LIST_s* pairs, LIST_s* faces, EDGE_s* p, EDGE_s* q, double tolerance)
{
    if (p == nullptr || q == nullptr) return false;
    DIS_edge_deviation_record* d = LOP_edge_deviation(p, q, 1, NULL_DOUBLE, false);
    if (d == nullptr) return false;
    // Only a single sampled record with at least one sample gives a usable measure. The largest
    // sample distance is read before the record is freed, and the refusals come after that, so
    // none of them leaks it.
    const bool one = d->next == nullptr && d->status == DIS_dev_sampled && d->n_samples > 0;
    double deviation = 0.0;
    for (int i = 0; one && i < d->n_samples; ++i) deviation = std::max(deviation, d->samples[i].distance);
    LOP_free_edge_deviation(d);
    if (!one) return false;

    const double sum = IMP__edge_tol(p) + IMP__edge_tol(q);
    // Without a caller's tolerance two edges at 1e-6 get the limit 0.0005, as five times their sum
    // is only 1e-5; two at 1e-4 get 0.001.
    const double limit = IFA__is_set(tolerance) ? tolerance : std::max(5.0 * sum, 0.0005);
    if (deviation > limit) return false;
    const VERTEX_s* a = BOO__edge_end(p);
    const VERTEX_s* b = BOO__edge_start(p);
    // Guards short edges, for which the general limit would be too generous: with ends 0.003
    // apart, a deviation of 0.0004 is refused although it is below 0.0005. A closed edge has no
    // such distance and skips the test.
    if (a != nullptr && b != nullptr && a != b && deviation > 0.1 * distance(a, b)) return false;
    // Edges already covered by their own tolerances are left unchanged. Otherwise both must take
    // the new value without anything being created in the process, and only then is the pair
    // recorded.
    if (deviation > sum + RES_linear()) {
        const double t = deviation > tolerance_floor ? deviation : tolerance_floor;
        for (EDGE_s* e : {p, q}) {
            LIST_s* made = nullptr;
            if (MOD_set_edge_tol(&made, e, t, true, true, true) != MOD_tol_done || made != nullptr) return false;
        }
    }
    if (pairs != nullptr) {
        LIS_append_pointer(pairs, p);
        LIS_append_pointer(pairs, q);
    }
    // Faces are added without a look at what the list holds, so one face can appear several times.
    if (faces != nullptr)
        for (EDGE_s* e : {p, q})
            for (HALFEDGE_s* f : IMP__fins_of(e))
                if (BOO__face_of(f) != nullptr) LIS_append_pointer(faces, BOO__face_of(f));
    return true;
}

// ---------------------------------------------------------------------------
// Imprinting a tool edge across a gap
// ---------------------------------------------------------------------------

int BOO__imprint_tool_edge(LIST_s* pairs, LIST_s* faces, VERTEX_s* a, VERTEX_s* b, EDGE_s* tool_edge,
                           double pairing_tol)
{
    // Returns 2 when the gap has been closed and paired along its whole length, and 0 otherwise.
    // The curve is imprinted on the face or faces at A and B, the new edges are checked to form a
    // chain from A to B, and the tool edge is split to match them piece by piece.
    if (a == nullptr || b == nullptr || tool_edge == nullptr || a == b) return 0;
    const BODY_s* tool_body = EUL__body_of_edge(tool_edge);
    const BODY_s* body = EUL__body_of_vertex(a);
    if (tool_body == nullptr || body == nullptr) return 0;
    if (tool_body->body_type == EUL_general_body || body->body_type != EUL_solid_body) return 0;
    // Both vertices must be the tips of spurs, with one edge each, and not joined already.
    if (IMP__edges_at(a).size() != 1 || IMP__edges_at(b).size() != 1 || BOO__edge_joining(a, b) != nullptr) return 0;
    // Gives the face that all fins at the vertex share, or null if they differ, if one has no face
    // or if there are none. At the tip of a spur both sides lie in one face.
    auto single_face = [&](const VERTEX_s* v) -> FACE_s* {
        FACE_s* only = nullptr;
        for (HALFEDGE_s* h : fins_at(v)) {
            FACE_s* f = BOO__face_of(h);
            if (f == nullptr) return nullptr;
            if (only != nullptr && f != only) return nullptr;
            only = f;
        }
        return only;
    };
    FACE_s* fa = single_face(a);
    FACE_s* fb = single_face(b);
    if (fa == nullptr || fb == nullptr) return 0;
    if (faces != nullptr && (!LIS_holds_pointer(faces, fa) || !LIS_holds_pointer(faces, fb))) return 0;
    // The gap may cross from one face into another, but only if the two share an edge over which
    // the curve can pass.
    if (fa != fb) {
        bool share = false;
        if (fa->loop != nullptr) {
            long steps = 0;
            for (LOOP_s* l = fa->loop; l != nullptr && !share && ++steps <= chain_limit; l = l->next)
                for (HALFEDGE_s* h : EUL__fins_of_loop(l))
                    if (h->edge != nullptr && BOO__edge_in_face(h->edge, fb)) share = true;
        }
        if (!share) return 0;
    }

    const double tool_tol = IMP__edge_tol(tool_edge);
    if (IFA__is_set(pairing_tol) && tool_tol > pairing_tol) return 0;
    // A tool edge at 1e-8 is imprinted at 1e-6, unless a pairing tolerance of, say, 5e-7 brings
    // that down.
    double l = std::max(tool_tol, tolerance_floor);
    if (IFA__is_set(pairing_tol) && pairing_tol < l) l = pairing_tol;
    TRIMMED_CURVE_s* curve = trimmed_curve_of(tool_edge);
    if (curve == nullptr) return 0;

    LIST_s* made = LIS_create(LIS_pointer_type, LIS_temporary);
    // The second face is imprinted only if it differs from the first and the first succeeded. Both
    // calls add to the same list.
    const bool imprinted =
        LOP_imprint_trimmed_curve(made, curve, fa, l) && (fb == fa || LOP_imprint_trimmed_curve(made, curve, fb, l));
    // The curve stays ours and is needed no further: dropped unless the
    // imprint gave it to an edge.
    MOD_delete_unowned_geom(N(curve));
    if (!imprinted) return 0;

    std::vector<EDGE_s*> fresh;
    std::vector<VERTEX_s*> inner;
    bool reached_a = false, reached_b = false;
    for (int i = 1; i <= LIS_length(made); ++i) {
        EDGE_s* e = entry<EDGE_s>(made, i);
        // Edges that are marked or already paired have their place elsewhere and cannot form part
        // of the new chain.
        if (e == nullptr || marked(e) || LIS_holds_pointer(pairs, e)) continue;
        if (std::find(fresh.begin(), fresh.end(), e) != fresh.end()) continue;
        fresh.push_back(e);
        for (VERTEX_s* v : {BOO__edge_end(e), BOO__edge_start(e)}) {
            if (v == a) reached_a = true;
            else if (v == b) reached_b = true;
            else if (v != nullptr && std::find(inner.begin(), inner.end(), v) == inner.end()) inner.push_back(v);
        }
    }
    LIS_free(made);
    // A chain through k inner vertices has k + 1 edges, so three edges with two inner vertices
    // pass, while an extra edge closing a circuit does not. Both A and B must also have been
    // reached.
    if (!reached_a || !reached_b || fresh.size() != inner.size() + 1) return 0;
    if (l > tool_tol + RES_linear()) {
        LIST_s* split = nullptr;
        if (MOD_set_edge_tol(&split, tool_edge, l, true, true, true) != MOD_tol_done || split != nullptr) return 0;
    }
    // Without inner vertices there is one new edge, which pairs with the unsplit tool edge.
    if (inner.empty()) return BOO__pair_edges_by_deviation(pairs, faces, fresh.front(), tool_edge, pairing_tol) ? 2 : 0;

    // Inner vertices must lie inside the tool edge, in order along it.
    const int n = static_cast<int>(inner.size());
    // Sized in full beforehand, so the addresses collected in at_ptr stay valid.
    std::vector<cvec> at(n);
    std::vector<cvec*> at_ptr(n);
    for (int i = 0; i < n; ++i) {
        if (!pvec_on_edge_interior(&at[i], inner[i], tool_edge)) return 0;
        at_ptr[i] = &at[i];
    }
    bool sense = true;
    cvec s{}, e{};
    QTP_bcurve_of_edge(&sense, &s, &e, tool_edge, true);
    if (s.curve == nullptr) return 0;
    std::vector<int> order(n, 0);
    int ordered = 0;
    // Each inner vertex must receive a place along the curve. The entries of `order` then serve as
    // indices, from 0, into `inner` and `at`.
    if (QCU_cvecs_order_on_b_curve(&ordered, order.data(), &s, &e, at_ptr.data(), n) != 0 || ordered != n) return 0;
    // From A along T: the order along T's bounded curve, reversed when A
    // lies at its end.
    const vector from_start = a->point != nullptr ? a->point->pvec - s.pvec : vector{0, 0, 0};
    const vector from_end = a->point != nullptr ? a->point->pvec - e.pvec : vector{0, 0, 0};
    // The walk below starts at A, so an order of 1, 0, 2 becomes 2, 0, 1 when A is nearer the
    // curve's end. If A has no point both vectors are zero and the order stands.
    if (dot(from_end, from_end) < dot(from_start, from_start)) std::reverse(order.begin(), order.end());
    // A split at the plus end makes the piece there the new edge: the piece
    // towards A is the new one when A lies at T's primary vertex's side.
    const VERTEX_s* tp = BOO__edge_end(tool_edge);
    const VERTEX_s* to = BOO__edge_start(tool_edge);
    const bool a_at_primary = distance(a, tp) <= distance(a, to);
    // `previous` is the vertex reached so far and `rest` the part of the tool edge not yet paired;
    // every turn moves both on by one inner vertex.
    VERTEX_s* previous = a;
    EDGE_s* rest = tool_edge;
    for (int k = 0; k < n; ++k) {
        const int i = order[k];
        EDGE_s* piece = nullptr;
        VERTEX_s* vertex = nullptr;
        MOD_split_edge_at_point(&piece, &vertex, rest, true, at[i]);
        if (piece == nullptr) return 0;
        // The part towards A is cut off for pairing. When that is the new piece, `rest` keeps the
        // old edge; otherwise the old edge is the part cut off and the new piece becomes `rest`
        // for the next split.
        EDGE_s* off = a_at_primary ? piece : rest;
        if (!a_at_primary) rest = piece;
        // The cut part must match the new edge between the same two stretches of the chain, so a
        // missing link means the vertices do not follow one another as expected.
        EDGE_s* joining = BOO__edge_joining(previous, inner[i]);
        if (joining == nullptr || !BOO__pair_edges_by_deviation(pairs, faces, joining, off, pairing_tol)) return 0;
        previous = inner[i];
    }
    // After n splits one stretch remains, from the last inner vertex to B, and it pairs with what
    // is left of the tool edge.
    EDGE_s* last = BOO__edge_joining(previous, b);
    if (last == nullptr || !BOO__pair_edges_by_deviation(pairs, faces, last, rest, pairing_tol)) return 0;
    return 2;
}

// ---------------------------------------------------------------------------
// The repair
// ---------------------------------------------------------------------------

int BOO__imprint_across_gaps(LIST_s* pairs, LIST_s* imprint_edges, LIST_s* redundant, LIST_s* faces_a,
                             LIST_s* faces_b, double bridging_tol, double pairing_tol)
{
    // With no imprint edges there is nothing to repair, which counts as success.
    if (LIS_length(imprint_edges) == 0) return 1;
    // Pairs and redundant edges found go somewhere even when the caller
    // keeps no list of them.
    LIST_s* own_pairs = pairs == nullptr ? LIS_create(LIS_pointer_type, LIS_temporary) : nullptr;
    LIST_s* own_redundant = redundant == nullptr ? LIS_create(LIS_pointer_type, LIS_temporary) : nullptr;
    gap_state state;
    state.pairs = pairs != nullptr ? pairs : own_pairs;
    state.imprint_edges = imprint_edges;
    state.redundant = redundant != nullptr ? redundant : own_redundant;
    // Both face lists are copied into one, so the faces added by splits do not appear in the
    // caller's lists. With neither given, the list stays null and no face is excluded.
    if (faces_a != nullptr || faces_b != nullptr) {
        state.faces = LIS_create(LIS_pointer_type, LIS_temporary);
        for (LIST_s* given : {faces_a, faces_b})
            for (int i = 1; i <= LIS_length(given); ++i) LIS_append_pointer(state.faces, LIS_pointer_at(given, i));
    }
    // Frees the temporary lists on every return below. The caller's lists are not touched, as the
    // own_ pointers are null wherever the caller supplied a list.
    struct free_lists {
        LIST_s* lists[3];
        ~free_lists()
        {
            for (LIST_s* l : lists)
                if (l != nullptr) LIS_free(l);
        }
    } release{{state.faces, own_pairs, own_redundant}};

    first_pass(state);
    // A failed join in the first pass ends the repair here, before the wider tolerances are tried.
    if (state.result == 0) return 0;
    if (state.gap) pair_across_gaps(state, pairing_tol);
    for (int pass = 0; pass < 2 && state.gap; ++pass) {
        // Cleared before each round so that the second runs only if the first still meets a spur
        // after its bridges.
        state.gap = false;
        bridging_pass(state, pass == 1, bridging_tol, pairing_tol);
    }
    // Imprinting tool edges is reserved for calls without face lists. It does not depend on the
    // gap flag, because imprint_pass selects its edges itself.
    if (state.faces != nullptr) return state.result;
    imprint_pass(state, pairing_tol);
    return state.result;
}
