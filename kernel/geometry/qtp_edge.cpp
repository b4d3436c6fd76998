// Curves of edges: the bare curve node, the bounded curve between the
// edge's vertices, the tolerant bounded curve, the simplest of a tolerant
// edge's halfedge curves and the parameter interval an edge covers.
//
// Invariants:
// - Every answer is built afresh in the caller's current temporary frame;
//   a failed request answers null pointers (and warns, class 5).
// - The only thing kept is the `QTP_edge_parms` ephemeral of an edge on an
//   intersection curve: (parameter at the end vertex, parameter at the
//   start vertex), found under the session's linear resolution, kept in the
//   long-lived frame and never attached to an edge whose curve already ends
//   at its vertices.
// - An edge runs from the vertex of `EDGE.halfedge.other` to the vertex of
//   `EDGE.halfedge`; a halfedge outside any loop is skipped by every search.
#include "kernel/geometry/qtp.h"

#include "kernel/base/pth.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_EDGE";
constexpr int edge_parms_eph_type = 71;
constexpr int edge_parms_lock = 32;

// A null node answers 0 instead of being dereferenced, so callers can compare the type of an
// optional curve without a null test of their own.
int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

// A NULL_DOUBLE tolerance marks an exact edge; any other value, zero included, makes the edge
// tolerant.
bool is_tolerant(const EDGE_s* edge) { return edge->tolerance != NULL_DOUBLE; }

vector snapped(vector d)
{
    // Components below RES_small count as exactly zero, so rounding noise between two nominally
    // equal points adds nothing to the squared distance in within.
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return d;
}

bool within(vector a, vector b, double tol)
{
    const vector d = snapped(a - b);
    // Compares squares, which saves a square root, and includes the limit: a difference of (3, 4,
    // 0) against a tolerance of 5 gives 25 <= 25 and passes.
    return dot(d, d) <= tol * tol;
}

VERTEX_s* start_vertex(const EDGE_s* edge)
{
    return edge->halfedge == nullptr || edge->halfedge->other == nullptr ? nullptr : edge->halfedge->other->vertex;
}
VERTEX_s* end_vertex(const EDGE_s* edge) { return edge->halfedge == nullptr ? nullptr : edge->halfedge->vertex; }

// Looks at the end vertex only. bound_between_vertices tests both vertices and their points again
// before it reads them.
bool has_vertices(const EDGE_s* edge) { return end_vertex(edge) != nullptr; }

// An unset tolerance becomes half the session's linear resolution, so set_tol_end gets a real
// number wherever this is used.
double tolerance_or_default(double tol) { return tol != NULL_DOUBLE ? tol : 0.5 * RES_session_linear(); }

// Storage supplied by the caller is filled in place; a new block is allocated only when the caller
// passed null.
cvec* cvec_or_new(cvec* c) { return c != nullptr ? c : static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr)); }
tol_cvec* tol_cvec_or_new(tol_cvec* c)
{
    return c != nullptr ? c : static_cast<tol_cvec*>(DS_alloc(sizeof(tol_cvec), 2, nullptr));
}

constexpr bounded_curve null_pair{nullptr, nullptr};

// More halfedges than this at one edge can only be a ring that never comes
// back to its start.
constexpr int ring_limit = 1 << 16;

// Walks the ring of halfedges of the edge from `EDGE.halfedge` along
// `other` until it comes back or meets a null link, calling fn on each
// halfedge in a loop with a curve until fn answers false. The ring is
// received data: one that does not close is the corrupt-file failure.
template <class Fn>
void for_each_curved_halfedge(const EDGE_s* edge, Fn&& fn)
{
    HALFEDGE_s* first = edge->halfedge;
    int steps = 0;
    for (HALFEDGE_s* h = first; h != nullptr; h = h->other) {
        if (h->loop != nullptr && h->curve != nullptr && !fn(h)) return;
        // Tested after the callback, so the first halfedge is visited once and a ring of a single
        // halfedge ends here after one step.
        if (h->other == first) return;
        // Counts skipped halfedges too. The count catches a chain that loops among later halfedges
        // without reaching the first, which the test above can never detect.
        if (++steps > ring_limit) MOD__report_cycle("QTP__halfedge_curve_of_edge", "halfedges of an edge");
    }
}

// A tol_cvec of the cvec with the given tolerance and centre.
void set_tol_end(tol_cvec* out, const cvec& c, double tol, vector centre)
{
    QCU_set_tol_cvec(out, c.curve, c.pvec, c.t, tol, centre);
}

}  // namespace

// Prefers a halfedge of positive sense, since its curve runs the same way as the edge. Failing
// that, the first curved halfedge in ring order is kept and sense comes back false. Senses '-',
// '-', '+' choose the third; '-', '-' choose the first. With no curved halfedge the answer is null
// and sense stays true, and no warning is given: that is left to the caller.
node* QTP__halfedge_curve_of_edge(bool* sense, EDGE_s* edge)
{
    *sense = true;
    HALFEDGE_s* kept = nullptr;
    for_each_curved_halfedge(edge, [&](HALFEDGE_s* h) {
        if (h->sense == '+') {
            kept = h;
            return false;
        }
        if (kept == nullptr) kept = h;
        return true;
    });
    if (kept == nullptr) return nullptr;
    *sense = kept->sense == '+';
    return kept->curve;
}

HALFEDGE_s* QTP_first_curved_halfedge(EDGE_s* edge)
{
    HALFEDGE_s* found = nullptr;
    for_each_curved_halfedge(edge, [&](HALFEDGE_s* h) {
        // Answering false stops the walk at once, so the first match in ring order is kept.
        found = h;
        return false;
    });
    return found;
}

node* QTP_unbounded_curve_of_edge(bool* sense, EDGE_s* edge)
{
    *sense = true;
    node* curve = nullptr;
    // A tolerant edge goes to its halfedges even when it has a curve of its own; an exact edge
    // without a curve falls back to them as well.
    if (!is_tolerant(edge) && edge->curve != nullptr) {
        curve = edge->curve;
    } else {
        curve = QTP__halfedge_curve_of_edge(sense, edge);
        if (curve == nullptr) {
            ERR_report(module_name, file_label, "QTP_unbounded_curve_of_edge", ERR_warning, 0,
                       "$=node has no curve geometry", edge);
            return nullptr;
        }
    }
    // Strips one level of trimming, from the edge's own curve or a halfedge's alike. sense needs
    // no change because it was settled with the curve chosen above.
    if (type_of(curve) == TRIMMED_CURVE_nt) curve = reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve;
    return curve;
}

// Reads only the edge's own curve, whatever its tolerance, and never turns to the halfedges. An
// edge without a curve answers null without a warning, and sense is always true.
node* QTP_basis_curve_of_edge(bool* sense, EDGE_s* edge)
{
    *sense = true;
    node* curve = edge->curve;
    if (type_of(curve) == TRIMMED_CURVE_nt) curve = reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve;
    return curve;
}

// Both answers stay NULL_DOUBLE unless a complete pair is found or computed, so callers must
// accept null parameters as a normal result. When may_compute is set, the edge must already have
// both vertices with points; bound_between_vertices checks this before calling.
void QTP__edge_parms(EDGE_s* edge, bool may_compute, double* start, double* end)
{
    *start = NULL_DOUBLE;
    *end = NULL_DOUBLE;
    if (is_tolerant(edge) || edge->curve == nullptr || type_of(edge->curve) != INTERSECTION_nt) return;
    // Held until the function returns, so looking up the pair and attaching a new one form a
    // single step, and two threads cannot both find nothing and attach twice.
    PTH_lock_scope lock(edge_parms_lock, module_name, "QTP__edge_parms");
    if (const auto* cached = static_cast<const double*>(DS_find_ephemeral(edge, edge_parms_eph_type))) {
        *end = cached[0];
        *start = cached[1];
        return;
    }
    // With may_compute false this is a pure lookup: nothing is calculated and nothing is attached
    // to the edge.
    if (!may_compute) return;
    const vector E = end_vertex(edge)->point->pvec;
    const vector S = start_vertex(edge)->point->pvec;
    cvec a{}, b{};
    CNS_bound_whole_curve(&a, &b, edge->curve);
    const double t = RES_linear();
    // The curve may run either way between the vertices, so both pairings are tried. A match
    // leaves the parameters null and stores nothing, so the test is repeated on the next computing
    // call.
    if ((within(a.pvec, E, t) && within(b.pvec, S, t)) || (within(b.pvec, E, t) && within(a.pvec, S, t))) return;

    cvec at_end{}, at_start{};
    QCU_set_cvec(&at_end, edge->curve, E, NULL_DOUBLE);
    QCU_set_cvec(&at_start, edge->curve, S, NULL_DOUBLE);
    {
        // The inner block limits the changed resolution to the two parameterisations; the previous
        // one is back in force before the results are used.
        RES_linear_scope session(RES_session_linear());
        if (!session.accepted()) return;
        QCU_parameterise_cvec(&at_end, 1);
        QCU_parameterise_cvec(&at_start, 1);
    }
    // All or nothing: if either end found no parameter, neither is stored or returned.
    if (at_end.t == NULL_DOUBLE || at_start.t == NULL_DOUBLE) return;
    auto* block = static_cast<double*>(DS_alloc(2 * sizeof(double), 2, nullptr));
    // The end vertex's parameter goes first, matching the order in which the cached pair is read
    // above. Changing one side alone would swap the ends of every cached edge.
    block[0] = at_end.t;
    block[1] = at_start.t;
    // Must precede the attachment: the ephemeral outlives this call, so its block has to be in the
    // long-lived frame before the edge refers to it.
    DS_reincarnate(block, 1, nullptr);
    DS_attach_ephemeral(edge, block, edge_parms_eph_type);
    *end = at_end.t;
    *start = at_start.t;
}

namespace {

// Steps 2 to 5 of bounding the edge's own curve between its vertices, into
// the two cvecs; false after the rubber-vertex warning under `routine`.
bool bound_between_vertices(cvec* start, cvec* end, EDGE_s* edge, bool may_compute, const char* file,
                            const char* routine, const char* message, const void* subject)
{
    VERTEX_s* from = start_vertex(edge);
    VERTEX_s* to = end_vertex(edge);
    if (from == nullptr || to == nullptr || from->point == nullptr || to->point == nullptr) {
        ERR_report(module_name, file, routine, ERR_warning, 0, message, subject);
        return false;
    }
    double t_start = NULL_DOUBLE, t_end = NULL_DOUBLE;
    // The parameters come back null for anything but an exact edge on an intersection curve; the
    // cvecs are then set from the vertex points alone.
    QTP__edge_parms(edge, may_compute, &t_start, &t_end);
    QCU_set_cvec(start, edge->curve, from->point->pvec, t_start);
    QCU_set_cvec(end, edge->curve, to->point->pvec, t_end);
    // One vertex shared by both ends is a properly closed edge and is left alone. Only two
    // distinct vertices within five session resolutions of each other are treated here.
    if (from != to && within(from->point->pvec, to->point->pvec, 5.0 * RES_session_linear())) {
        // Nearly closed: both ends are moved onto the curve, so that the
        // bounded curve does not depend on which vertex lies off it.
        for (cvec* c : {start, end}) {
            QCU_parameterise_cvec(c, 1);
            // An end that finds no parameter keeps its vertex point, and the other end is still
            // handled.
            if (c->t == NULL_DOUBLE) continue;
            cvec on{};
            if (QCU_cvec_at_parm(&on, nullptr, 0, c->t, c->curve) <= 2) *c = on;
        }
    }
    return true;
}

}  // namespace

// Takes the addresses of the cvec pointers so that it can null them on failure; both must point to
// real storage on entry. A trimmed curve already carries its bounds, and an edge without vertices
// has none to offer, so both use the whole curve.
void QTP__bound_edge_curve(cvec** start, cvec** end, EDGE_s* edge, bool may_compute)
{
    if (type_of(edge->curve) == TRIMMED_CURVE_nt || !has_vertices(edge)) {
        CNS_bound_whole_curve(*start, *end, edge->curve);
        return;
    }
    if (!bound_between_vertices(*start, *end, edge, may_compute, file_label, "QTP__bound_edge_curve",
                                "$node has rubber vertex", edge)) {
        *start = nullptr;
        *end = nullptr;
    }
}

bounded_curve QTP_bcurve_of_edge(bool* sense, cvec* start, cvec* end, EDGE_s* edge, bool may_compute)
{
    start = cvec_or_new(start);
    end = cvec_or_new(end);
    *sense = true;
    if (edge->curve != nullptr && !is_tolerant(edge)) {
        // On failure start and end are null from here on, and the pair is built from those nulls.
        QTP__bound_edge_curve(&start, &end, edge, may_compute);
        return CNS_bcurve_of_cvecs(start, end);
    }
    if (node* curve = QTP__halfedge_curve_of_edge(sense, edge)) return CNS_bound_whole_curve(start, end, curve);
    ERR_report(module_name, file_label, "QTP_bcurve_of_edge", ERR_warning, 0, "$=node has no curve geometry", edge);
    return null_pair;
}

// Works from the edge's own curve even when the edge is tolerant, where QTP_bcurve_of_edge would
// use a halfedge curve. A missing curve answers the null pair silently, and sense is always true.
bounded_curve QTP_nominal_bcurve_of_edge(bool* sense, cvec* start, cvec* end, EDGE_s* edge, bool may_compute)
{
    start = cvec_or_new(start);
    end = cvec_or_new(end);
    *sense = true;
    if (edge->curve == nullptr) return null_pair;
    if (type_of(edge->curve) == TRIMMED_CURVE_nt || !has_vertices(edge))
        return CNS_bound_whole_curve(start, end, edge->curve);
    if (!bound_between_vertices(start, end, edge, may_compute, file_label, "QTP_nominal_bcurve_of_edge",
                                "$node has rubber vertex", edge))
        return null_pair;
    return CNS_bcurve_of_cvecs(start, end);
}

namespace {

// The degree of the B-curve under a halfedge curve (trimmed curve -> SP
// curve -> B-curve); a large value when the chain is not of that form.
int sp_curve_degree(const node* curve)
{
    if (type_of(curve) == TRIMMED_CURVE_nt) curve = reinterpret_cast<const TRIMMED_CURVE_s*>(curve)->basis_curve;
    // 1 << 20 is 1048576, far above any real degree, so a curve of another form loses to any
    // proper SP curve in the comparison.
    if (type_of(curve) != SP_CURVE_nt) return 1 << 20;
    const B_CURVE_s* b = reinterpret_cast<const SP_CURVE_s*>(curve)->b_curve;
    return b == nullptr ? 1 << 20 : QCU_b_curve_degree(b);
}

}  // namespace

// Scores how simple a surface is, lower being simpler, and recurses through the surfaces it is
// built on. An offset of a cylinder rates 5 + 0 = 5; a blend between a plane and a B-surface rates
// 10 + max(0, 30) = 40, and an offset of that blend 45.
int rate_sp_surface(node* surface)
{
    // Picks out the section and profile curves that raise a swept surface from 10 to 25 and a spun
    // surface from 10 to 30.
    const auto is_procedural = [](const node* curve) {
        switch (type_of(curve)) {
        case PARACURVE_nt:
        case CPC_nt:
        case PE_CURVE_nt:
        case B_CURVE_nt:
        case SP_CURVE_nt: return true;
        default: return false;
        }
    };
    switch (type_of(surface)) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt: return 0;
    case BLENDED_EDGE_nt: {
        const auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(surface);
        return 10 + std::max(rate_sp_surface(blend->surface[0]), rate_sp_surface(blend->surface[1]));
    }
    case OFFSET_SURF_nt: return 5 + rate_sp_surface(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface);
    case SWEPT_SURF_nt: return is_procedural(reinterpret_cast<SWEPT_SURF_s*>(surface)->section) ? 25 : 10;
    case SPUN_SURF_nt: return is_procedural(reinterpret_cast<SPUN_SURF_s*>(surface)->profile) ? 30 : 10;
    case B_SURFACE_nt: return 30;
    case PE_SURF_nt: return 40;
    default:
        ERR_report(module_name, file_label, "rate_sp_surface", ERR_warning, 0, "Unexpected surface type $=node",
                   surface);
        // Worse than any rating of a single listed surface, which reach 40 at most, so a halfedge
        // on an unexpected surface is chosen only when the others are no better.
        return 100;
    }
}

// Chooses among the curves of a tolerant edge in three stages: lowest surface rating, then lowest
// B-curve degree if all ratings tie, then the usual preference for positive sense if the degrees
// tie too. Within a stage the first halfedge in ring order wins a tie for lowest: ratings 30, 0, 0
// select the second.
bounded_curve QTP_simplest_bcurve_of_edge(bool* sense, cvec* start, cvec* end, EDGE_s* edge, bool may_compute)
{
    int curved = 0;
    if (is_tolerant(edge) && edge->halfedge != nullptr)
        for_each_curved_halfedge(edge, [&](HALFEDGE_s*) { return ++curved < 2; });
    if (curved < 2) return QTP_bcurve_of_edge(sense, start, end, edge, may_compute);

    start = cvec_or_new(start);
    end = cvec_or_new(end);
    *sense = true;
    HALFEDGE_s* kept = nullptr;
    int lowest = 0;
    bool all_equal = true;
    for_each_curved_halfedge(edge, [&](HALFEDGE_s* h) {
        FACE_s* face = h->loop->face;
        node* surface = face == nullptr ? nullptr : face->surface;
        if (surface == nullptr)
            ERR_report(module_name, file_label, "QTP_simplest_bcurve_of_edge", ERR_warning, 0,
                       "Surface of $=node is null yet SP-curve persists on $=node", face, h);
        // A null surface is still rated after the warning, so its halfedge stays in the comparison
        // instead of ending the search.
        const int rating = rate_sp_surface(surface);
        if (kept == nullptr) {
            kept = h;
            lowest = rating;
        } else if (rating != lowest) {
            // Enough to detect any difference: until the first mismatch all ratings equal lowest,
            // so the first one that differs is bound to reach this line.
            all_equal = false;
            if (rating < lowest) {
                kept = h;
                lowest = rating;
            }
        }
        return true;
    });
    if (!all_equal) {
        *sense = kept->sense == '+';
        return CNS_bound_whole_curve(start, end, kept->curve);
    }
    // The ratings decided nothing, so the choice starts again from the first curved halfedge, this
    // time by degree: degrees 5, 3 select the second.
    kept = nullptr;
    int lowest_degree = 0;
    bool degrees_equal = true;
    for_each_curved_halfedge(edge, [&](HALFEDGE_s* h) {
        const int degree = sp_curve_degree(h->curve);
        if (kept == nullptr) {
            kept = h;
            lowest_degree = degree;
        } else if (degree != lowest_degree) {
            degrees_equal = false;
            if (degree < lowest_degree) {
                kept = h;
                lowest_degree = degree;
            }
        }
        return true;
    });
    if (!degrees_equal) {
        *sense = kept->sense == '+';
        return CNS_bound_whole_curve(start, end, kept->curve);
    }
    return CNS_bound_whole_curve(start, end, QTP__halfedge_curve_of_edge(sense, edge));
}

namespace {

tol_bounded_curve* tol_bcurve_of_edge(tol_bounded_curve* result, bool* sense, tol_cvec* start, tol_cvec* end,
                                      EDGE_s* edge, bool may_compute, bool nominal)
{
    // Puts the result into its empty state first, so every early return below hands back a
    // well-defined empty answer instead of the caller's old contents.
    CNS_tol_bcurve_of_tol_cvecs(result, nullptr, nullptr, NULL_DOUBLE);
    start = tol_cvec_or_new(start);
    end = tol_cvec_or_new(end);
    *sense = true;
    cvec a{}, b{};
    // The nominal form skips this branch, so a tolerant edge with a curve of its own is then
    // bounded on that curve.
    if (!nominal && (edge->curve == nullptr || is_tolerant(edge))) {
        node* curve = QTP__halfedge_curve_of_edge(sense, edge);
        if (curve == nullptr) {
            ERR_report(module_name, file_label, "tol_bcurve_of_edge", ERR_warning, 0, "$=node has no curve geometry",
                       edge);
            return result;
        }
        CNS_bound_whole_curve(&a, &b, curve);
        const double mid = tolerance_or_default(edge->tolerance);
        if (has_vertices(edge)) {
            // When sense is false the halfedge curve starts at the edge's end vertex, so the
            // vertices are swapped to give each curve end the tolerance and centre of the vertex
            // it meets.
            VERTEX_s* at_start = *sense ? start_vertex(edge) : end_vertex(edge);
            VERTEX_s* at_end = *sense ? end_vertex(edge) : start_vertex(edge);
            const auto centre = [](const VERTEX_s* v) { return v->point != nullptr ? v->point->pvec : null_vector; };
            set_tol_end(start, a, tolerance_or_default(at_start->tolerance), centre(at_start));
            set_tol_end(end, b, tolerance_or_default(at_end->tolerance), centre(at_end));
        } else {
            set_tol_end(start, a, mid, null_vector);
            set_tol_end(end, b, mid, null_vector);
        }
        return CNS_tol_bcurve_of_tol_cvecs(result, start, end, mid);
    }
    if (edge->curve == nullptr) return result;
    if (!has_vertices(edge)) {
        CNS_bound_whole_curve(&a, &b, edge->curve);
        // NULL_DOUBLE records that no tolerance applies; unlike the tolerant branch, no default is
        // substituted.
        set_tol_end(start, a, NULL_DOUBLE, null_vector);
        set_tol_end(end, b, NULL_DOUBLE, null_vector);
        return CNS_tol_bcurve_of_tol_cvecs(result, start, end, NULL_DOUBLE);
    }
    if (type_of(edge->curve) == TRIMMED_CURVE_nt) {
        CNS_bound_whole_curve(&a, &b, edge->curve);
        VERTEX_s* from = start_vertex(edge);
        VERTEX_s* to = end_vertex(edge);
        const auto centre = [](const VERTEX_s* v) { return v->point != nullptr ? v->point->pvec : null_vector; };
        // The ends stay where the trimming puts them, and the vertices supply only tolerances and
        // centres. No swap is needed because sense is true on this path.
        set_tol_end(start, a, tolerance_or_default(from->tolerance), centre(from));
        set_tol_end(end, b, tolerance_or_default(to->tolerance), centre(to));
        return CNS_tol_bcurve_of_tol_cvecs(result, start, end, tolerance_or_default(edge->tolerance));
    }
    if (!bound_between_vertices(&a, &b, edge, may_compute, file_label, "tol_bcurve_of_edge", "$node has rubber vertex",
                                edge))
        return result;
    // These ends were set from the vertices themselves, so they carry no tolerance and no separate
    // centre.
    set_tol_end(start, a, NULL_DOUBLE, null_vector);
    set_tol_end(end, b, NULL_DOUBLE, null_vector);
    return CNS_tol_bcurve_of_tol_cvecs(result, start, end, NULL_DOUBLE);
}

}  // namespace

tol_bounded_curve* QTP_tol_bcurve_of_edge(tol_bounded_curve* result, bool* sense, tol_cvec* start, tol_cvec* end,
                                          EDGE_s* edge, bool may_compute)
{
    return tol_bcurve_of_edge(result, sense, start, end, edge, may_compute, false);
}

tol_bounded_curve* QTP_tol_bcurve_of_edge_nominal(tol_bounded_curve* result, bool* sense, tol_cvec* start,
                                                  tol_cvec* end, EDGE_s* edge, bool may_compute)
{
    return tol_bcurve_of_edge(result, sense, start, end, edge, may_compute, true);
}

interval QTP_edge_parameter_interval(EDGE_s* edge)
{
    bool sense = true;
    // Lookup only: parameters already kept on the edge are used, but asking for the interval never
    // computes or attaches them. The sense is dropped, so the interval follows the curve's own
    // direction even if the edge runs against it.
    const bounded_curve piece = QTP_bcurve_of_edge(&sense, nullptr, nullptr, edge, false);
    if (piece.start == nullptr) return null_interval;
    // The casts touch nothing of the caller's: null was passed for both cvecs, so they were
    // allocated during this call.
    return QCU_parameterise_b_curve(const_cast<cvec*>(piece.start), const_cast<cvec*>(piece.end));
}

// ---------------------------------------------------------------------------
// Helpers shared with the halfedge enquiries (qtp_halfedge.cpp)
// ---------------------------------------------------------------------------

bool QTP__bound_between_vertices(cvec* start, cvec* end, EDGE_s* edge, bool may_compute, const char* routine,
                                 const char* message, const void* subject)
{
    // Same bounding steps as for edges, but under the halfedge file's label, so a rubber-vertex
    // warning points to the enquiry that raised it.
    return bound_between_vertices(start, end, edge, may_compute, "QTP_HALFEDGE", routine, message, subject);
}
