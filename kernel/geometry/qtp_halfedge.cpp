// Curves of halfedges: the bare curve, the bounded curve and the tolerant
// bounded curve of a halfedge, preferring the halfedge's own curve (that of
// a tolerant edge's face) to its edge's, and the parameter interval of the
// piece.
//
// Invariants:
// - The sense flag tells whether the halfedge runs in the direction of the
//   curve handed back: always true for the halfedge's own curve, the
//   halfedge's sense ('+') for its edge's curve.
// - A halfedge without an edge belongs to an isolated vertex and has no
//   curve; failures warn (class 5) and answer null pointers.
#include "kernel/geometry/qtp.h"

#include "kernel/construct/cns.h"
#include "kernel/maths/res.h"

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_HALFEDGE";

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

// Stands in half the session linear precision for a null tolerance. With a session precision of
// 1e-5, an unset tolerance becomes 5e-6, while a set one passes through unchanged.
double tolerance_or_default(double tol) { return tol != NULL_DOUBLE ? tol : 0.5 * RES_session_linear(); }

// Gives the null vector for a missing vertex and for a vertex that has no point yet, so callers
// need no test of their own.
vector position(const VERTEX_s* v) { return v != nullptr && v->point != nullptr ? v->point->pvec : null_vector; }

// The failure answer: QTP_halfedge_parameter_interval recognises it by its null start.
constexpr bounded_curve null_pair{nullptr, nullptr};

void set_tol_end(tol_cvec* out, const cvec& c, double tol, vector centre)
{
    QCU_set_tol_cvec(out, c.curve, c.pvec, c.t, tol, centre);
}

}  // namespace

node* QTP_unbounded_curve_of_halfedge(bool* sense, HALFEDGE_s* halfedge)
{
    *sense = true;
    EDGE_s* edge = halfedge->edge;
    if (edge == nullptr) {
        ERR_report(module_name, file_label, "QTP_unbounded_curve_of_halfedge", ERR_warning, 0, "Isolated vertex $node",
                   halfedge);
        return nullptr;
    }
    node* curve = halfedge->curve;
    if (curve == nullptr) {
        // An edge with a tolerance of its own counts as having no usable curve, even if its curve
        // pointer is set.
        if (edge->tolerance != NULL_DOUBLE || edge->curve == nullptr) {
            ERR_report(module_name, file_label, "QTP_unbounded_curve_of_halfedge", ERR_warning, 0,
                       "Neither $node nor its edge has a curve", halfedge);
            return nullptr;
        }
        curve = edge->curve;
        *sense = halfedge->sense == '+';
    }
    // Trimming is stripped one level deep and after the sense is settled, since the sense depends
    // only on which curve was chosen.
    if (type_of(curve) == TRIMMED_CURVE_nt) curve = reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve;
    return curve;
}

bounded_curve QTP_bcurve_of_halfedge(bool* sense, cvec* start, cvec* end, HALFEDGE_s* halfedge, bool may_compute)
{
    // A bounded curve is a pair of pointers, so ends the caller omits come from DS_alloc; locals
    // would be gone on return.
    if (start == nullptr) start = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    if (end == nullptr) end = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    *sense = true;
    EDGE_s* edge = halfedge->edge;
    if (edge == nullptr) {
        ERR_report(module_name, file_label, "QTP_bcurve_of_halfedge", ERR_warning, 0, "Isolated vertex $node",
                   halfedge);
        return null_pair;
    }
    if (halfedge->curve != nullptr) return CNS_bound_whole_curve(start, end, halfedge->curve);
    if (edge->tolerance == NULL_DOUBLE && edge->curve != nullptr) {
        // The pointers go by address, so the helper may redirect them; the pair must be built from
        // their values after the call. It sees only the edge, so a '-' halfedge gets the same
        // start and end as its '+' partner, and the sense flag alone tells them apart.
        QTP__bound_edge_curve(&start, &end, edge, may_compute);
        *sense = halfedge->sense == '+';
        return CNS_bcurve_of_cvecs(start, end);
    }
    ERR_report(module_name, file_label, "QTP_bcurve_of_halfedge", ERR_warning, 0,
               "Neither $node or its edge has a curve", halfedge);
    return null_pair;
}

tol_bounded_curve* QTP_tol_bcurve_of_halfedge(tol_bounded_curve* result, bool* sense, tol_cvec* start, tol_cvec* end,
                                              HALFEDGE_s* halfedge, bool may_compute)
{
    // Presets null ends and a null tolerance, so each early return below hands back a well-defined
    // empty result.
    CNS_tol_bcurve_of_tol_cvecs(result, nullptr, nullptr, NULL_DOUBLE);
    if (start == nullptr) start = static_cast<tol_cvec*>(DS_alloc(sizeof(tol_cvec), 2, nullptr));
    if (end == nullptr) end = static_cast<tol_cvec*>(DS_alloc(sizeof(tol_cvec), 2, nullptr));
    *sense = true;
    EDGE_s* edge = halfedge->edge;
    if (edge == nullptr) {
        ERR_report(module_name, file_label, "QTP_tol_bcurve_of_halfedge", ERR_warning, 0, "Isolated vertex $node",
                   halfedge);
        return result;
    }
    HALFEDGE_s* plus = edge->halfedge;
    VERTEX_s* end_of_edge = plus == nullptr ? nullptr : plus->vertex;
    // The edge's first halfedge points at the edge's end vertex, and its partner points at the
    // start vertex.
    VERTEX_s* start_of_edge = plus == nullptr || plus->other == nullptr ? nullptr : plus->other->vertex;
    const bool has_vertices = end_of_edge != nullptr;
    cvec a{}, b{};
    if (halfedge->curve != nullptr) {
        CNS_bound_whole_curve(&a, &b, halfedge->curve);
        const double mid = tolerance_or_default(edge->tolerance);
        if (has_vertices) {
            // The halfedge's own curve runs with the halfedge, so its ends must follow suit. For
            // '-' it leaves from the edge's end vertex and arrives at its own vertex.
            VERTEX_s* from = halfedge->sense == '+' ? start_of_edge : end_of_edge;
            VERTEX_s* to = halfedge->vertex;
            set_tol_end(start, a, tolerance_or_default(from == nullptr ? NULL_DOUBLE : from->tolerance),
                        position(from));
            set_tol_end(end, b, tolerance_or_default(to == nullptr ? NULL_DOUBLE : to->tolerance), position(to));
        } else {
            // Without vertices there is no centre to give, so both ends take the edge's tolerance.
            set_tol_end(start, a, mid, null_vector);
            set_tol_end(end, b, mid, null_vector);
        }
        return CNS_tol_bcurve_of_tol_cvecs(result, start, end, mid);
    }
    if (edge->tolerance != NULL_DOUBLE || edge->curve == nullptr) {
        ERR_report(module_name, file_label, "QTP_tol_bcurve_of_halfedge", ERR_warning, 0,
                   "Neither $node or its edge has a curve", halfedge);
        return result;
    }
    // Stays null for an exact edge unless its curve is trimmed.
    double mid = NULL_DOUBLE;
    if (!has_vertices) {
        CNS_bound_whole_curve(&a, &b, edge->curve);
        set_tol_end(start, a, NULL_DOUBLE, null_vector);
        set_tol_end(end, b, NULL_DOUBLE, null_vector);
    } else if (type_of(edge->curve) == TRIMMED_CURVE_nt) {
        // These ends come from the trimming and not from the vertices, so each carries its
        // vertex's tolerance and position.
        CNS_bound_whole_curve(&a, &b, edge->curve);
        set_tol_end(start, a, tolerance_or_default(start_of_edge->tolerance), position(start_of_edge));
        set_tol_end(end, b, tolerance_or_default(end_of_edge->tolerance), position(end_of_edge));
        mid = 0.5 * RES_session_linear();
    } else {
        // On failure the result is still the empty one set at the top, and the sense is still
        // true.
        if (!QTP__bound_between_vertices(&a, &b, edge, may_compute, "QTP_tol_bcurve_of_halfedge",
                                         "Edge of $node has a rubber vertex", halfedge))
            return result;
        set_tol_end(start, a, NULL_DOUBLE, null_vector);
        set_tol_end(end, b, NULL_DOUBLE, null_vector);
    }
    *sense = halfedge->sense == '+';
    // Start and end follow the edge's curve here, and are not swapped for a '-' halfedge.
    return CNS_tol_bcurve_of_tol_cvecs(result, start, end, mid);
}

interval QTP_halfedge_parameter_interval(HALFEDGE_s* halfedge)
{
    bool sense = true;
    // The sense is required by the call but dropped, so the interval says nothing of the
    // halfedge's direction.
    const bounded_curve piece = QTP_bcurve_of_halfedge(&sense, nullptr, nullptr, halfedge, false);
    if (piece.start == nullptr) return null_interval;
    return QCU_parameterise_b_curve(const_cast<cvec*>(piece.start), const_cast<cvec*>(piece.end));
}
