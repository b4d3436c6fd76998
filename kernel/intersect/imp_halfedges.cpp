// IMP_UTILS (halfedges): where an interval attaches at its end vertices
// (the fin of the face after which the new edge goes, that is the sector
// into which the interval leaves the vertex), and whether it runs along an
// edge that already exists, exactly or within tolerance.
#include "kernel/intersect/imp.h"

#include "kernel/base/err.h"
#include "kernel/check/dis.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* module = "IMP";
constexpr const char* file = "IMP_UTILS";
constexpr const char* routine = "IMP__find_halfedge";
constexpr int chain_limit = 100000;

node* N(void* p) { return static_cast<node*>(p); }

// The cast is unchecked, so the caller must know what the list holds. Positions count from 1.
template <class T>
T* entry(LIST_s* list, int i)
{
    return reinterpret_cast<T*>(LIS_pointer_at(list, i));
}

// The halfedges ending at the vertex (its next-at-vertex chain).
std::vector<HALFEDGE_s*> halfedges_at(VERTEX_s* vertex)
{
    std::vector<HALFEDGE_s*> out;
    for (HALFEDGE_s* h = vertex->halfedge; h != nullptr && static_cast<int>(out.size()) < chain_limit;
         h = h->next_at_vx)
        out.push_back(h);
    return out;
}

// Candidate fins at the vertex: every fin of each edge at the vertex lying
// in a loop of a context face with the sense of the halfedge at the vertex.
std::vector<HALFEDGE_s*> candidates_at(IMP_context_t* context, VERTEX_s* vertex)
{
    std::vector<HALFEDGE_s*> out;
    // A fin with the sense of a halfedge that ends at the vertex ends there too, so each candidate
    // bounds a sector at the vertex, between itself and its forward halfedge.
    for (HALFEDGE_s* h : halfedges_at(vertex)) {
        if (h->edge == nullptr) continue;
        for (HALFEDGE_s* f : IMP__fins_of(h->edge))
            if (f->loop != nullptr && f->sense == h->sense && IMP__face_in_context(context, f->loop->face) &&
                std::find(out.begin(), out.end(), f) == out.end())
                out.push_back(f);
    }
    return out;
}

// The isolated vertex loop's halfedge at the vertex in a context face.
HALFEDGE_s* isolated_halfedge(IMP_context_t* context, VERTEX_s* vertex)
{
    if (vertex == nullptr) return nullptr;
    // A halfedge without an edge stands for a loop made of the vertex alone. There are no sectors
    // to choose from, so its halfedge is the attachment point.
    for (HALFEDGE_s* h : halfedges_at(vertex))
        if (h->edge == nullptr && h->loop != nullptr && IMP__face_in_context(context, h->loop->face))
            return h->loop->halfedge;
    return nullptr;
}

// End 0 is the lower end and any other value the upper one, which lets IMP__find_halfedge ask for
// the opposite end with 1 - end.
IFA_e* end_of(IFA_i* interval, int end) { return end == 0 ? interval->lower : interval->upper; }

// The sense of a coincidence: the dot product of the two tangents agrees
// with the bounded curve's running with the edge.
char sense_of(cvec* edge_point, cvec* interval_point, bool runs_with_edge)
{
    // Opposed tangents on a curve running against its edge give false == false, hence '+'.
    // Perpendicular tangents count as opposed, since the product must exceed zero.
    vector a{}, b{};
    QCU_tangent(&a, edge_point);
    QCU_tangent(&b, interval_point);
    return (dot(a, b) > 0) == runs_with_edge ? '+' : '-';
}

// Fills missing end vertices from the context's vertices within the given
// end tolerances.
void find_end_vertices(IMP_context_t* context, IFA_i* interval, double lower_tol, double upper_tol)
{
    // The vertices found are stored in the interval and stay there even if the caller then finds
    // no matching edge. A vertex already set is not looked up again.
    if (interval->lower->vertex == nullptr)
        interval->lower->vertex = IMP__find_vertex_near(context, interval->lower->curve_cvec.pvec, lower_tol);
    if (interval->upper->vertex == nullptr)
        interval->upper->vertex = IMP__find_vertex_near(context, interval->upper->curve_cvec.pvec, upper_tol);
}

// Accepts either order of the ends. With a equal to b it matches just the edges closed at that
// vertex.
bool joins(EDGE_s* edge, VERTEX_s* a, VERTEX_s* b)
{
    const VERTEX_s* s = edge->halfedge->other->vertex;
    const VERTEX_s* t = edge->halfedge->vertex;
    return (s == a && t == b) || (s == b && t == a);
}

// The deviation of a tolerant edge's two fin curves, or null.
double fin_deviation(EDGE_s* edge)
{
    // The value is null for an edge that is not tolerant, has a single fin or lacks a fin curve,
    // and also when the comparison gives no single usable result. IMP__edge_of_intl then relies on
    // the measured distance alone.
    if (!IFA__is_set(edge->tolerance)) return NULL_DOUBLE;
    HALFEDGE_s* a = edge->halfedge;
    HALFEDGE_s* b = a->other;
    if (b == a || a->curve == nullptr || b->curve == nullptr) return NULL_DOUBLE;
    tol_bounded_curve ca{}, cb{};
    bool sa = true, sb = true;
    tol_cvec as{}, ae{}, bs{}, be{};
    if (QTP_tol_bcurve_of_halfedge(&ca, &sa, &as, &ae, a, true) == nullptr) return NULL_DOUBLE;
    if (QTP_tol_bcurve_of_halfedge(&cb, &sb, &bs, &be, b, true) == nullptr) return NULL_DOUBLE;
    const DIS_deviation_options options{1, NULL_DOUBLE, NULL_DOUBLE, false, false};
    DIS_deviation* d = DIS_curve_deviation(&ca, &cb, &options);
    if (d == nullptr || d->next != nullptr || d->status == 3 || d->n_samples < 1) return NULL_DOUBLE;
    return d->samples[0].distance;
}

// The point is tested against the bounded piece between the edge's ends, so a point on the curve's
// extension is not accepted beyond the tolerance.
bool pvec_on_edge(EDGE_s* edge, vector point, double tolerance)
{
    bool sense = true;
    cvec s{}, e{};
    QTP_bcurve_of_edge(&sense, &s, &e, edge, true);
    if (s.curve == nullptr) return false;
    cvec at{};
    return COI_pvec_cvecs_apprx(&at, point, &s, &e, tolerance);
}

}  // namespace

// For a closed edge the result is the given vertex itself. A halfedge without an edge gives null.
VERTEX_s* IMP__far_vertex(HALFEDGE_s* halfedge, VERTEX_s* vertex)
{
    EDGE_s* e = halfedge->edge;
    if (e == nullptr) return nullptr;
    VERTEX_s* s = e->halfedge->other->vertex;
    VERTEX_s* t = e->halfedge->vertex;
    return s == vertex ? t : s;
}

// The tolerances come from the partner's ends if there is a partner, because the vertices searched
// for are those the other interval of the segment may have reached.
void IMP__search_end_tols(double* lower, double* upper, IFA_i* interval)
{
    // An interval without a partner takes its own ends' tolerances: with
    // none set, the vertex test would accept any vertex.
    const IFA_i* source = IMP__partner(interval);
    if (source == nullptr) source = interval;
    *lower = IFA_tol_of_ecvec(source->lower);
    *upper = IFA_tol_of_ecvec(source->upper);
}

// Swaps a tolerant vertex foreign to the context for a context vertex that overlaps it. On failure
// it returns false and leaves the vertex as it was, so callers may go on without looking at the
// result.
bool IMP__equivalent_vertex(VERTEX_s** vertex, IMP_context_t* context)
{
    VERTEX_s* v = *vertex;
    if (!IFA__is_set(v->tolerance) || LIS_index_of_entry(context->vertices, 1, &v) != NULL_INT) return true;
    auto shell_of = [](VERTEX_s* w) -> node* {
        if (w->halfedge != nullptr && w->halfedge->loop != nullptr) return N(w->halfedge->loop->face->shell);
        if (w->halfedge != nullptr && w->halfedge->edge != nullptr) return w->halfedge->edge->owner;
        return w->owner;
    };
    // Overlapping spheres alone do not make two vertices equivalent: they must also belong to the
    // same shell, or an attachment could jump to a separate part of the body.
    node* shell = shell_of(v);
    for (int i = 1; i <= LIS_length(context->vertices); ++i) {
        VERTEX_s* w = entry<VERTEX_s>(context->vertices, i);
        if (w == nullptr || w == v || w->point == nullptr) continue;
        // With tolerances 1e-5 and 2e-5, points 2.5e-5 apart still match. The first match in list
        // order is taken.
        if (!IFA__within(w->point->pvec, v->point->pvec, IMP__vertex_tol(w) + IMP__vertex_tol(v))) continue;
        if (shell_of(w) != shell) continue;
        *vertex = w;
        return true;
    }
    return false;
}

// Tells whether the interval leaves the vertex between the halfedge and its successor. Index 0 is
// the next halfedge, 1 the interval, 2 the halfedge; the order 0, 1, 2 means inside the sector. A
// result other than 0 gives the order 0, 2, 1, which callers read as not inside.
int IMP__intl_in_sector(int order[3], bool* coincident, int end, IFA_i* interval, HALFEDGE_s* halfedge)
{
    VERTEX_s* v = halfedge->vertex;
    // Without a point, a vertex or a loop there is nothing to sort around, and the answer is the
    // same as for a failed ordering.
    if (v == nullptr || v->point == nullptr || halfedge->loop == nullptr) {
        order[0] = 0;
        order[1] = 2;
        order[2] = 1;
        *coincident = false;
        return 2;
    }
    cvec ends[6]{};
    bounded_curve curves[3]{};
    bool into[3]{};
    double tolerances[3]{};
    bool s0 = true, s2 = true;
    HALFEDGE_s* next = halfedge->forward;
    curves[0] = QTP_bcurve_of_halfedge(&s0, &ends[0], &ends[1], next, true);
    // Curve direction and halfedge direction must be combined: the next halfedge leaves the
    // vertex, so if its curve runs with it (s0 true) the curve leaves too and into is false. For
    // the arriving halfedge the flag is used unchanged.
    into[0] = !s0;  // the neighbour leaves the vertex
    tolerances[0] = next->edge == nullptr ? IMP__half_precision() : IMP__edge_tol(next->edge);
    curves[1] = CNS_bcurve_of_cvecs(&interval->lower->curve_cvec, &interval->upper->curve_cvec);
    // The interval's curve runs from lower to upper, so it arrives at the vertex only when the
    // upper end is the one examined.
    into[1] = end == 1;
    tolerances[1] = IFA__tolerance_or(IMP__intl_tol(interval), IMP__half_precision());
    curves[2] = QTP_bcurve_of_halfedge(&s2, &ends[2], &ends[3], halfedge, true);
    into[2] = s2;  // the halfedge arrives at the vertex
    tolerances[2] = IMP__edge_tol(halfedge->edge);
    FACE_s* face = halfedge->loop->face;
    // The ordering goes by the surface, and a reversed face turns the other way round. Swapping
    // the two neighbours keeps 0, 1, 2 as the order that means inside.
    if (face->sense != '+') {
        std::swap(curves[0], curves[2]);
        std::swap(into[0], into[2]);
        std::swap(tolerances[0], tolerances[2]);
    }
    int ambiguous = 0;
    const int result = QCU_curves_order(order, 3, curves, into, v->point->pvec, face->surface, tolerances,
                                        IMP__vertex_tol(v), true, &ambiguous);
    *coincident = ambiguous != 0 || result == 1;
    if (result != 0) {
        order[0] = 0;
        order[1] = 2;
        order[2] = 1;
    }
    return result;
}

// Looks for an edge between the interval's end vertices that passes it at mid-length, and records
// the edge and sense as the result. The interval's type stays as it was.
bool IMP__find_coincident_edge(IMP_context_t* context, IFA_i* interval)
{
    double lower_tol = 0, upper_tol = 0;
    IMP__search_end_tols(&lower_tol, &upper_tol, interval);
    find_end_vertices(context, interval, lower_tol, upper_tol);
    VERTEX_s* a = interval->lower->vertex;
    VERTEX_s* b = interval->upper->vertex;
    if (a == nullptr || b == nullptr) return false;
    const double t = IFA__tolerance_or(IMP__intl_tol(interval), IMP__half_precision());
    for (int i = 1; i <= LIS_length(context->edges); ++i) {
        EDGE_s* edge = entry<EDGE_s>(context->edges, i);
        if (edge == nullptr || !joins(edge, a, b)) continue;
        bool runs_with = true;
        cvec s{}, e{}, mid{};
        QTP_bcurve_of_edge(&runs_with, &s, &e, edge, true);
        // The vertices already tie down the ends, so one point in the middle is enough to tell the
        // edge from others joining the same vertices, such as the opposite arc of a circle.
        if (s.curve == nullptr || QCU_mid_cvec(&mid, &s, &e, 1) == 4) continue;
        cvec at{};
        if (!COI_pvec_cvecs_apprx(&at, mid.pvec, &interval->lower->curve_cvec, &interval->upper->curve_cvec,
                                  t + IMP__edge_tol(edge)))
            continue;
        interval->result = N(edge);
        // The edge's tangent at its middle is compared with the interval's at the matching point,
        // since the two curves may be different ones with opposite directions.
        interval->result_sense = sense_of(&mid, &at, runs_with);
        return true;
    }
    return false;
}

// The stricter sibling of IMP__find_coincident_edge: it compares the bounded curves over their
// whole length, but with wider tolerances.
bool IMP__coerce_intl_to_tol_edge(IFA_i* interval, IMP_context_t* context)
{
    double lower_tol = 0, upper_tol = 0;
    IMP__search_end_tols(&lower_tol, &upper_tol, interval);
    find_end_vertices(context, interval, lower_tol, upper_tol);
    VERTEX_s* a = interval->lower->vertex;
    VERTEX_s* b = interval->upper->vertex;
    if (a == nullptr || b == nullptr) return false;
    const double ti = IFA__tolerance_or(IMP__intl_tol(interval), IMP__half_precision());
    for (int i = 1; i <= LIS_length(context->edges); ++i) {
        EDGE_s* edge = entry<EDGE_s>(context->edges, i);
        if (edge == nullptr || !joins(edge, a, b)) continue;
        // Twice the edge's tolerance is allowed: with ti 1e-6 and an edge tolerance of 3e-6, t is
        // 6e-6. Each end then takes the larger of t and its own search tolerance.
        const double t = std::max(ti, 2 * IMP__edge_tol(edge));
        const cvec& lo = interval->lower->curve_cvec;
        const cvec& up = interval->upper->curve_cvec;
        tol_cvec start{lo.curve, lo.pvec, lo.t, std::max(t, lower_tol), {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE}};
        tol_cvec end{up.curve, up.pvec, up.t, std::max(t, upper_tol), {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE}};
        tol_bounded_curve mine{};
        CNS_tol_bcurve_of_tol_cvecs(&mine, &start, &end, t);
        tol_bounded_curve theirs{};
        tol_cvec es{}, ee{};
        bool runs_with = true;
        if (QTP_tol_bcurve_of_edge(&theirs, &runs_with, &es, &ee, edge, true) == nullptr) continue;
        const int answer = COI_bcurve_bcurve_apprx(&mine, &theirs);
        if (answer != 0 && answer != 1) continue;
        interval->result = N(edge);
        // Answer 0 is the same direction and 1 the opposite one. An opposite answer on a curve
        // that runs against its edge gives false == false, so the interval runs with the edge.
        interval->result_sense = (answer == 0) == runs_with ? '+' : '-';
        return true;
    }
    return false;
}

// Null has several meanings, which the caller tells apart: the interval was given an edge as its
// result, dropped was set, ok was cleared, or the end has no vertex or no candidate. dropped is
// set here but never cleared, so it must come in as false.
HALFEDGE_s* IMP__find_halfedge(bool* dropped, IMP_context_t* context, int end, IFA_i* interval)
{
    IFA_e* e = end_of(interval, end);
    VERTEX_s* v = e->vertex;
    if (v == nullptr) return nullptr;
    if (HALFEDGE_s* h = isolated_halfedge(context, v); h != nullptr) return h;
    // Works on the local copy, so the interval keeps its own vertex while the halfedge returned
    // may end at the equivalent one.
    IMP__equivalent_vertex(&v, context);
    const std::vector<HALFEDGE_s*> candidates = candidates_at(context, v);
    if (candidates.empty()) return nullptr;
    bool recover = false;
    // The first candidate is not tested: it is the answer by elimination if no other sector holds
    // the interval and nothing was ambiguous. A vertex with a single candidate therefore needs no
    // ordering at all.
    for (std::size_t k = 1; k < candidates.size() && !recover; ++k) {
        int order[3] = {0, 1, 2};
        bool coincident = false;
        const int result = IMP__intl_in_sector(order, &coincident, end, interval, candidates[k]);
        if (result == 0) {
            // The order is usable but the curves nearly touch, so an edge within tolerance takes
            // precedence over the sector.
            if (coincident && IMP__coerce_intl_to_tol_edge(interval, context)) return nullptr;
            if (order[0] == 0 && order[1] == 1 && order[2] == 2) return candidates[k];
        } else if (result == 1) {
            if (IMP__find_coincident_edge(context, interval)) return nullptr;
            for (HALFEDGE_s* c : candidates) {
                int o[3] = {0, 1, 2};
                bool co = false;
                const int r = IMP__intl_in_sector(o, &co, end, interval, c);
                if (r == 1 && IMP__find_coincident_edge(context, interval)) return nullptr;
                if (r == 0 && o[0] == 0 && o[1] == 1 && o[2] == 2) return c;
            }
            // Stops the outer loop, since after an ambiguous ordering the first candidate may no
            // longer be taken by elimination.
            recover = true;
        }
    }
    if (!recover) return candidates.front();

    // Point-in-face recovery: a test point of the interval away from both
    // ends is classified against each candidate's face.
    IFA_e* other = end_of(interval, 1 - end);
    const double ti = IFA__tolerance_or(IMP__intl_tol(interval), IMP__half_precision());
    vector test = other->curve_cvec.pvec;
    // If the far end lies at a known vertex, it is on the boundary of the faces there and would be
    // classified as neither inside nor outside. A point of the interval clear of both ends'
    // tolerances replaces it when one can be found.
    if (IMP__find_vertex_near(context, other->curve_cvec.pvec, IFA_tol_of_ecvec(other)) != nullptr) {
        cvec away{};
        const vector centres[2] = {interval->lower->curve_cvec.pvec, interval->upper->curve_cvec.pvec};
        const double radii[2] = {IFA_tol_of_ecvec(interval->lower), IFA_tol_of_ecvec(interval->upper)};
        cvec lo = interval->lower->curve_cvec, up = interval->upper->curve_cvec;
        if (QCU_cvec_away_from_ends(&away, &lo, &up, ti, centres, radii, NULL_DOUBLE, 2, true, true))
            test = away.pvec;
    }
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        FACE_s* face = candidates[k]->loop->face;
        svec on{};
        // The test point has to lie on the face's surface before it can be classified; a face
        // whose surface misses it cannot hold the interval.
        if (!COI_pvec_surface_apprx(&on, test, face->surface, 0.5 * RES_linear() + ti, false)) continue;
        int result = 0;
        node* topology = nullptr;
        QTP_point_in_face(&result, &topology, &on, 1, face, nullptr);
        if (result == 1) {
            bool again = false;
            // Looking at later candidates is enough: an earlier one of the same face would have
            // had the same point and the same answer, and the loop would have ended there.
            for (std::size_t m = k + 1; m < candidates.size(); ++m)
                if (candidates[m]->loop->face == face) again = true;
            if (!again) {
                ERR_report(module, file, routine, ERR_warning, 0, "PIF method enabled recovery - found $=node",
                           N(candidates[k]));
                return candidates[k];
            }
            ERR_report(module, file, routine, ERR_warning, 0,
                       "One face at vertex has >1 halfedges at vertex ==> hosed");
            // The face is known but not which of its corners, so the choice is given up and the
            // last resorts below are tried.
            break;
        }
        // This face does not contain the point, so the next candidate is tried without a message.
        if (result == 2) continue;
        if (result == 3)
            ERR_report(module, file, routine, ERR_warning, 0,
                       "PIF returned ON for $=svec on $=node - possibly missed a coerce of $=IFA_i to an edge?", &on,
                       N(face), interval);
        else
            ERR_report(module, file, routine, ERR_warning, 0, "Anomalous PIF return for $=svec on $=node", &on,
                       N(face));
    }
    // Last resorts, in order: a tolerant edge that takes the interval, then dropping an interval
    // that is too short to matter, and finally failure of the whole imprint through ok.
    if (IMP__coerce_intl_to_tol_edge(interval, context)) return nullptr;
    if (IMP__intl_too_short(interval, 2.0)) {
        *dropped = true;
        return nullptr;
    }
    ERR_report(module, file, routine, ERR_mild_internal, 0, "Final recovery failed");
    context->ok = 0;
    return nullptr;
}

// Finds both attachment halfedges together where that saves the ordering, otherwise one after the
// other. False covers a coincident edge, a dropped interval and a failure alike, so the caller
// reads interval->result, dropped and ok.
bool IMP__find_halfedges(HALFEDGE_s** lower, HALFEDGE_s** upper, bool* dropped, IMP_context_t* context,
                         IFA_i* interval)
{
    *lower = isolated_halfedge(context, interval->lower->vertex);
    *upper = isolated_halfedge(context, interval->upper->vertex);
    if (*lower != nullptr && *upper != nullptr) return true;
    // The equivalents are looked up on copies; the interval's own vertices are not changed by it.
    VERTEX_s* a = interval->lower->vertex;
    VERTEX_s* b = interval->upper->vertex;
    if (*lower == nullptr && a != nullptr) IMP__equivalent_vertex(&a, context);
    if (*upper == nullptr && b != nullptr) IMP__equivalent_vertex(&b, context);
    if (*lower == nullptr && *upper == nullptr && a != nullptr && b != nullptr) {
        HALFEDGE_s* found_a = nullptr;
        HALFEDGE_s* found_b = nullptr;
        int pairs = 0;
        // The new edge has to lie in one face. If exactly one pair of candidates shares a face,
        // there is no choice left and no curve is examined. Two halfedges of face F at the lower
        // end and one at the upper make two pairs, which leads to the full search.
        for (HALFEDGE_s* ca : candidates_at(context, a))
            for (HALFEDGE_s* cb : candidates_at(context, b))
                if (ca->loop->face == cb->loop->face && pairs++ == 0) {
                    found_a = ca;
                    found_b = cb;
                }
        if (pairs == 1) {
            *lower = found_a;
            *upper = found_b;
            return true;
        }
    }
    if (*lower == nullptr) *lower = IMP__find_halfedge(dropped, context, 0, interval);
    // Once the lower search has dropped the interval, the upper end is of no interest and a search
    // there could still clear ok.
    if (*upper == nullptr && !*dropped) *upper = IMP__find_halfedge(dropped, context, 1, interval);
    return *lower != nullptr && *upper != nullptr;
}

// Finds the existing edge along which the interval runs. An edge close to the interval's midpoint
// is preferred; failing that, the single context edge joining the ends is accepted and marked for
// a tolerance. Null means that there is none or that the choice is ambiguous.
HALFEDGE_s* IMP__edge_of_intl(char* sense, IMP_context_t* context, IFA_i* interval)
{
    IFA_e* lo = interval->lower;
    IFA_e* up = interval->upper;
    std::vector<VERTEX_s*> lower_cluster, upper_cluster;
    std::vector<EDGE_s*> only_edges;
    cvec mid{};
    const double ti = IFA__tolerance_or(IMP__intl_tol(interval), IMP__half_precision());
    // Captures mid by reference, so it may be called only after IMP__intl_midpoint has filled it.
    auto answer = [&](EDGE_s* edge) -> HALFEDGE_s* {
        bool runs_with = true;
        cvec s{}, e{};
        QTP_bcurve_of_edge(&runs_with, &s, &e, edge, true);
        cvec at{};
        // The edge has already been chosen, and the factor 10 merely makes sure that a point for
        // comparing tangents is found. Without one the sense falls back to '+'.
        if (s.curve != nullptr && COI_pvec_cvecs_apprx(&at, mid.pvec, &s, &e, 10 * (IMP__edge_tol(edge) + ti)))
            *sense = sense_of(&at, &mid, runs_with);
        else
            *sense = '+';
        return edge->halfedge;
    };
    // An interval without a vertex at its lower end has no vertices to search from, so the edge
    // must come from the halfedge recorded there.
    if (lo->vertex == nullptr) {
        if (lo->halfedge == nullptr || lo->halfedge->edge == nullptr) return nullptr;
        if (!IMP__intl_midpoint(&mid, interval)) return nullptr;
        EDGE_s* edge = lo->halfedge->edge;
        return pvec_on_edge(edge, mid.pvec, 2 * (IMP__edge_tol(edge) + ti)) ? answer(edge) : nullptr;
    }
    if (up->vertex == nullptr) return nullptr;
    lower_cluster.push_back(lo->vertex);
    upper_cluster.push_back(up->vertex);
    // Near a tolerant vertex the edge may end at a neighbour whose sphere overlaps it, so such
    // neighbours count as the same end. A neighbour of both ends goes to the lower cluster only.
    if (IFA__is_set(lo->vertex->tolerance) || IFA__is_set(up->vertex->tolerance))
        for (int i = 1; i <= LIS_length(context->vertices); ++i) {
            VERTEX_s* w = entry<VERTEX_s>(context->vertices, i);
            if (w == nullptr || w == lo->vertex || w == up->vertex || w->point == nullptr) continue;
            if (IFA__within(w->point->pvec, lo->vertex->point->pvec, IMP__vertex_tol(w) + IMP__vertex_tol(lo->vertex)))
                lower_cluster.push_back(w);
            else if (IFA__within(w->point->pvec, up->vertex->point->pvec,
                                 IMP__vertex_tol(w) + IMP__vertex_tol(up->vertex)))
                upper_cluster.push_back(w);
        }
    auto add_paired = [](std::vector<VERTEX_s*>& cluster, VERTEX_s* v) {
        if (LIST_s* paired = IMP__copy_paired_vertices(v); paired != nullptr) {
            for (int i = 1; i <= paired->list_length; ++i) cluster.push_back(entry<VERTEX_s>(paired, i));
            LIS_free(paired);
        }
        // Sorting brings equal pointers together for unique. Duplicates arise when a paired vertex
        // was already found by distance.
        std::sort(cluster.begin(), cluster.end());
        cluster.erase(std::unique(cluster.begin(), cluster.end()), cluster.end());
    };
    add_paired(lower_cluster, lo->vertex);
    add_paired(upper_cluster, up->vertex);
    if (!IMP__intl_midpoint(&mid, interval)) return nullptr;
    EDGE_s* joining = nullptr;
    int joining_count = 0;
    // The second pass doubles the tolerance: with an edge tolerance and ti of 1e-6 each, 2e-6 is
    // tried over all pairs before 4e-6. A close edge thus wins over a looser one that comes
    // earlier.
    for (int pass = 1; pass <= 2; ++pass)
        for (VERTEX_s* a : lower_cluster)
            for (VERTEX_s* b : upper_cluster)
                for (HALFEDGE_s* h : halfedges_at(a)) {
                    if (h->edge == nullptr || IMP__far_vertex(h, a) != b) continue;
                    EDGE_s* edge = h->edge;
                    // Joining edges are counted in the first pass alone, and each once, so that
                    // the count really says whether the edge is unique. It takes edges of context
                    // faces only, while the distance test below takes others as well.
                    if (pass == 1) {
                        bool in_context = false;
                        for (HALFEDGE_s* f : IMP__fins_of(edge))
                            if (f->loop != nullptr && IMP__face_in_context(context, f->loop->face)) in_context = true;
                        if (in_context && std::find(only_edges.begin(), only_edges.end(), edge) == only_edges.end()) {
                            only_edges.push_back(edge);
                            ++joining_count;
                            joining = edge;
                        }
                    }
                    if (pvec_on_edge(edge, mid.pvec, pass * (IMP__edge_tol(edge) + ti))) return answer(edge);
                }
    if (joining_count != 1) return nullptr;
    // The only edge joining the clusters is taken all the same, with the
    // interval's tolerance widened to cover its distance from it.
    const double d = fin_deviation(joining);
    bool runs_with = true;
    cvec s{}, e{};
    QTP_bcurve_of_edge(&runs_with, &s, &e, joining, true);
    if (s.curve == nullptr) return nullptr;
    cvec on{};
    int code = 0;
    if (!REL_to_bounded_curve(&on, &code, &s, &e, mid.pvec, 1, nullptr)) return nullptr;
    double m = std::sqrt(IFA__squared_distance(on.pvec, mid.pvec));
    // A distance of 4e-5 is cut to 1e-5 and one of 2e-7 raised to 1e-6. Twice the fin deviation
    // may go beyond that: 8e-6 gives 1.6e-5.
    m = std::clamp(m, 1e-6, 1e-5);
    const double wanted = IFA__is_set(d) && 2 * d > m ? 2 * d : m;
    // The edge is marked and the tolerance raised only for a real increase.
    // IMP_set_marked_edge_tols later finds the mark and uses this curve_tolerance for the edge.
    if (!IFA__is_set(interval->curve_tolerance) || wanted > interval->curve_tolerance + RES_linear()) {
        IFA_mark_edge_for_tol(joining);
        interval->curve_tolerance = wanted;
    }
    *sense = sense_of(&on, &mid, runs_with);
    return joining->halfedge;
}

// Sorts the interval against one halfedge at its vertex. The interval is taken as leaving there,
// so its lower end has to be the one at the halfedge's vertex.
bool IMP__intl_on_inner_side(IMP_context_t* context, HALFEDGE_s* halfedge, IFA_i* interval)
{
    VERTEX_s* v = halfedge->vertex;
    // A vertex loop or a vertex without a point has no sides, so the answer is true.
    if (halfedge->edge == nullptr || v == nullptr || v->point == nullptr) return true;
    cvec ends[2]{};
    bounded_curve curves[2]{};
    bool into[2]{};
    double tolerances[2]{};
    bool s = true;
    curves[0] = QTP_bcurve_of_halfedge(&s, &ends[0], &ends[1], halfedge, true);
    into[0] = s;
    tolerances[0] = IMP__edge_tol(halfedge->edge);
    curves[1] = CNS_bcurve_of_cvecs(&interval->lower->curve_cvec, &interval->upper->curve_cvec);
    into[1] = false;
    tolerances[1] = IFA__tolerance_or(IMP__intl_tol(interval), IMP__half_precision());
    int order[2] = {0, 1};
    FACE_s* face = halfedge->loop->face;
    QCU_curves_order(order, 2, curves, into, v->point->pvec, face->surface, tolerances, IMP__vertex_tol(v), true,
                     nullptr);
    // With the halfedge first and the interval second, order[1] is 1 and a '+' face gives true. On
    // a reversed face the surface order turns round, so there 1, 0 is the order that gives true.
    return (order[1] == 1) == (face->sense == '+');
}
