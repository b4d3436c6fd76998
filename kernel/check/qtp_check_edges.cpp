// QTP_CHECK_EDGES: the edge check and the edge/edge clash check.
//
// An edge runs from the vertex of its first halfedge's `other` (its start;
// none for a ring edge) to the vertex of its first halfedge. Checks answer
// a status and print their findings only when asked; nothing here unwinds
// but the services it calls.
#include "kernel/check/qtp.h"

#include "kernel/base/null_values.h"
#include "kernel/check/gch.h"
#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/box.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/solve/mar.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_CHECK_EDGES";

// Callers set their status whether or not `print` is true, so `print` decides what is reported and
// not what is answered.
template <class... Args>
void finding(bool print, const char* routine, const char* format, const Args&... args)
{
    if (print) ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, format, args...);
}

node* as_node(void* p) { return static_cast<node*>(p); }

// A null answer is read further down as "this is a ring edge". It also comes back for an edge with
// no halfedge, so callers that must tell the two apart test `e->halfedge` themselves.
VERTEX_s* start_vertex(const EDGE_s* e)
{
    return e->halfedge != nullptr && e->halfedge->other != nullptr ? e->halfedge->other->vertex : nullptr;
}

VERTEX_s* end_vertex(const EDGE_s* e) { return e->halfedge != nullptr ? e->halfedge->vertex : nullptr; }

// An accurate vertex has a null tolerance, which must become a length before it is added or
// compared.
double vertex_tolerance(const VERTEX_s* v) { return QTP__effective_tolerance(v->tolerance); }

// Null has two readings: the halfedge has no face, or its face has no surface. A caller that needs
// the second reading has to test loop and face too.
node* surface_of(const HALFEDGE_s* h)
{
    return h->loop != nullptr && h->loop->face != nullptr ? h->loop->face->surface : nullptr;
}

// Filters the halfedges whose curves take part in the checks. Those of a wire edge have no loop
// and are passed over, and so are those with no curve of their own.
bool in_face_with_curve(const HALFEDGE_s* h) { return h->loop != nullptr && h->curve != nullptr; }

// Whether the accurate edge lacks its curve or the tolerant edge's first two
// halfedges their curves where their faces have surfaces.
bool misplaced_edge_geom(EDGE_s* e, bool print)
{
    const char* const routine = "misplaced_edge_geom";
    // A null tolerance marks the edge as accurate. Such an edge carries its geometry in its own
    // curve, while a tolerant one takes it from the curves of its halfedges.
    if (e->tolerance == NULL_DOUBLE) {
        if (e->curve != nullptr) return false;
        finding(print, routine, "Accurate $node has no curve", as_node(e));
        return true;
    }
    // An edge with no halfedge gives two nulls here, so both loops below do nothing and the edge
    // passes.
    HALFEDGE_s* const pair[2] = {e->halfedge, e->halfedge != nullptr ? e->halfedge->other : nullptr};
    for (HALFEDGE_s* h : pair)
        if (h != nullptr && h->curve == nullptr && surface_of(h) != nullptr) {
            // A halfedge with no curve is a fault only when its face has a surface; without one
            // the missing curve is accepted.
            finding(print, routine, "$node on approximate $=node has missing curve", as_node(h), as_node(e));
            return true;
        }
    for (HALFEDGE_s* h : pair)
        if (h != nullptr && h->curve != nullptr && h->loop != nullptr && h->loop->face != nullptr &&
            surface_of(h) == nullptr) {
            // The opposite case, a curve in a face that has no surface, is a warning. It goes out
            // whatever `print` is and leaves the answer false, so the caller's check goes on.
            ERR_report(module_name, file_label, routine, ERR_warning, 0,
                       "$node in rubber face on approximate $=node has curve geom", as_node(h), as_node(e));
            return false;
        }
    return false;
}

bool vertices_touch(HALFEDGE_s* a, HALFEDGE_s* b, bool print) { return QTP__vertices_touch(a, b, print, file_label); }

// Whether the bounded curve is closed: a periodic curve whose ends meet.
// A ring edge's curve closes up: periodic, or closed without a periodic
// parameterisation (a closed B-curve of several arcs, as a swept prism's
// rims are), with its two ends at one point.
bool bc_closed(const bounded_curve& bc, EDGE_s* e, bool print)
{
    // -1 stands for a curve with no start, which the test below then refuses. The class of the
    // curve alone is not enough either: half of a circle of radius 1 is periodic, but its ends are
    // 2 apart, so it is not closed.
    const int closure = bc.start != nullptr ? QCU_classify_curve(bc.start->curve) : -1;
    if (bc.start != nullptr && bc.end != nullptr && (closure == QCU_periodic || closure == QCU_closed) &&
        QTP__points_within(bc.start->pvec, bc.end->pvec, RES_linear()))
        return true;
    finding(print, "bc_closed", "Ring edge $=node has non-closed curve $=bounded_curve", as_node(e), &bc);
    return false;
}

// Where a finding about a vertex goes.
struct fault_sink {
    // Points at the caller's own status variable, so a fault noted deep in a helper also switches
    // off the caller's later stages, which run only while the status is 1.
    int* status;
    vector* result;
    // Null when the caller wants no list of faulty vertices. In the accurate case that also makes
    // the check stop at its first faulty vertex.
    LIST_s** faulty;
    bool print;
};

// Overwrites whatever was there: after several faults the status and the point are those of the
// last one, while the list keeps them all.
void fault_at(const fault_sink& sink, int value, VERTEX_s* v)
{
    *sink.status = value;
    // A vertex without a point leaves the earlier fault point in place but still sets the status
    // and enters the list.
    if (v->point != nullptr) *sink.result = v->point->pvec;
    QTP__note_faulty(sink.faulty, as_node(v));
}

// The vertex must hold the chosen end of the curve within its tolerance,
// and its tolerance must not be below the edge's.
void check_vtol_etol(VERTEX_s* v, double etol, const bounded_curve& bc, bool use_start, int value,
                     const fault_sink& sink)
{
    const char* const routine = "check_vtol_etol";
    const double vtol = vertex_tolerance(v);
    const cvec* end = use_start ? bc.start : bc.end;
    // With no point or no curve end there is nothing to measure, and the vertex passes without a
    // finding.
    if (v->point == nullptr || end == nullptr) return;
    const vector p = v->point->pvec;
    // The tolerances are compared before any distance, so a vertex of 0.005 on an edge of 0.01 is
    // a fault even if it sits exactly on the curve's end. Both faults fall through to `fault_at`
    // with the same value; only the last branch leaves early.
    if (etol > vtol) {
        finding(sink.print, routine, "vtol $f of $=node less than etol $f", vtol, as_node(v), etol);
    } else if (!QTP__points_within(end->pvec, p, vtol + 0.5 * RES_linear())) {
        finding(sink.print, routine, "$=node at $v (vtol $f) does not contain $s of $=bounded_curve (etol $f)",
                as_node(v), p, vtol, use_start ? "start" : "end", &bc, etol);
    } else {
        return;
    }
    fault_at(sink, value, v);
}

// Both ends of the curve against the edge's vertices; the curve runs against
// the edge when `reversed`.
void QTP__check_end_tolerances(EDGE_s* e, double etol, const bounded_curve& bc, bool reversed, int value,
                               const fault_sink& sink)
{
    // The edge's start vertex belongs to the curve's start, or to its end when the curve is
    // reversed; the end vertex takes the other one. Getting `reversed` wrong would measure both
    // vertices against the far ends.
    VERTEX_s* const from = start_vertex(e);
    VERTEX_s* const to = end_vertex(e);
    if (from != nullptr) check_vtol_etol(from, etol, bc, !reversed, value, sink);
    // On a closed edge both ends are one vertex. If it is accurate, the test against one curve end
    // is enough here; if it is tolerant, it must hold the other end as well.
    if (to != nullptr && !(to == from && to->tolerance == NULL_DOUBLE)) check_vtol_etol(to, etol, bc, reversed, value, sink);
}

// Whether b coincides with a, running the way `opposite` says, once b's ends
// take the tolerance.
void check_coincidence(int* status, const tol_bounded_curve& a, QTP__owned_tbc& b, bool opposite, double tol, EDGE_s* e,
                       int no_coincidence, int wrong_direction, bool print)
{
    // This changes the caller's `b`, so each caller builds a fresh one for each comparison.
    b.start.tol = b.end.tol = tol;
    b.start.cntr = b.end.cntr = null_vector;
    // The coincidence service takes a pointer it may write through, and `a` is the reference for
    // several comparisons, so it gets a copy.
    tol_bounded_curve first = a;
    // Answer 0 means the curves coincide and run the same way, 1 that they coincide and run
    // opposite ways; other values mean no coincidence. With `opposite` true, 1 passes and 0
    // becomes `wrong_direction`.
    const int r = COI_bcurve_bcurve_apprx(&first, &b.curve);
    if ((r == 1 && opposite) || (r == 0 && !opposite)) return;
    if (r == 0 || r == 1) {
        finding(print, "check_coincidence", "SP curves on $node do not coincide within tol $f\nor are in wrong direction",
                as_node(e), tol);
        *status = wrong_direction;
    } else {
        *status = no_coincidence;
    }
}

// Works in stages that each need a status of 1 from those before: the kind of the edge's own
// curve, then closure or end tolerances, then coincidence of the halfedge curves, then of these
// with the nominal curve. The coincidence tests would say little about curves whose ends are
// already at fault.
int tolerant_edge_geometry(vector* result, EDGE_s* e, bool print, bool coi, LIST_s** faulty,
                           const std::vector<HALFEDGE_s*>& ring)
{
    const char* const routine = "QTP__edge_geom_vs_topol";
    const double etol = QTP__effective_tolerance(e->tolerance);
    int status = 1;
    const fault_sink sink{&status, result, faulty, print};
    // A tolerant edge may own a curve only if it is a trimmed one, which then serves as its
    // nominal curve. Another kind gives status 10, and the later stages are skipped.
    const bool nominal = e->curve != nullptr && DS_node_type(e->curve) == TRIMMED_CURVE_nt;
    if (e->curve != nullptr && !nominal) {
        finding(print, routine, "Approximate edge $p has 3-space curve.", static_cast<void*>(e));
        status = 10;
    } else if (start_vertex(e) == nullptr) {
        // The loop does not stop at the first open curve, so each one gets its own finding.
        for (HALFEDGE_s* h : ring) {
            if (!in_face_with_curve(h)) continue;
            bool sense = true;
            if (!bc_closed(QTP_bcurve_of_halfedge(&sense, nullptr, nullptr, h, true), e, print)) status = 5;
        }
        // The nominal curve of a ring has its own status, 13, to set it apart from 5 for a
        // halfedge's curve. It is looked at only once the halfedge curves have passed.
        bool sense = true;
        if (nominal && status == 1 && !bc_closed(QTP_nominal_bcurve_of_edge(&sense, nullptr, nullptr, e, true), e, print))
            status = 13;
    } else {
        for (HALFEDGE_s* h : ring) {
            if (!in_face_with_curve(h)) continue;
            bool sense = true;
            const bounded_curve bc = QTP_bcurve_of_halfedge(&sense, nullptr, nullptr, h, true);
            // Two reversals cancel. With `sense` false and a '-' halfedge both sides are true, so
            // the curve runs with the edge; with `sense` false and a '+' halfedge they differ, and
            // it runs against it.
            const bool reversed = (!sense) != (h->sense == '-');
            QTP__check_end_tolerances(e, etol, bc, reversed, 3, sink);
        }
        if (nominal && status == 1) {
            bool sense = true;
            const bounded_curve bc = QTP_nominal_bcurve_of_edge(&sense, nullptr, nullptr, e, true);
            // No halfedge is involved here, so the curve's own sense alone says whether it runs
            // against the edge.
            QTP__check_end_tolerances(e, etol, bc, !sense, 3, sink);
        }
    }

    // The first halfedge with a curve in a loop is the reference, and the others are compared with
    // it, not with one another. Halfedges of unlike sense are expected to run opposite ways.
    if (coi && status == 1) {
        HALFEDGE_s* first = nullptr;
        QTP__owned_tbc t0;
        for (HALFEDGE_s* h : ring) {
            if (!in_face_with_curve(h)) continue;
            if (first == nullptr) {
                first = h;
                t0.of_halfedge(h);
                // Without a usable reference there is nothing to compare with, so this stage ends
                // and the status stays 1.
                if (!t0.valid) break;
                continue;
            }
            QTP__owned_tbc th;
            th.of_halfedge(h);
            // The curves of two faces may each stray from the true edge, so they get ten times the
            // edge tolerance: 0.01 for an edge of 0.001. Both kinds of failure give 8 here.
            if (th.valid) check_coincidence(&status, t0.curve, th, h->sense != first->sense, 10.0 * etol, e, 8, 8, print);
        }
    }
    // Runs whether or not `coi` was asked for, and at a tighter 3 times the edge tolerance. The
    // two kinds of failure are told apart: 14 for no coincidence, 12 for the wrong direction.
    if (nominal && status == 1) {
        QTP__owned_tbc tn;
        tn.of_nominal(e);
        if (tn.valid)
            for (HALFEDGE_s* h : ring) {
                if (!in_face_with_curve(h)) continue;
                QTP__owned_tbc th;
                th.of_halfedge(h);
                if (th.valid)
                    check_coincidence(&status, tn.curve, th, (h->sense == '+') != tn.sense, 3.0 * etol, e, 14, 12,
                                      print);
            }
    }
    return status;
}

// Whether the curve gives the point a parameter (the point need not lie on
// it); a failure of the parameterisation itself decides nothing.
bool parameterisable_at(node* curve, vector point)
{
    // The null parameter put in beforehand is how a failure shows: if it is still null after the
    // call, the curve has no parameter there. An error raised on the way is caught and answered as
    // true, so the caller reports the vertex as off the curve (3) and not as impossible to
    // parameterise (15).
    return ERR_protect(
        [&] {
            cvec at{curve, point, NULL_DOUBLE};
            QCU_parameterise_cvec(&at, 0);
            return at.t != NULL_DOUBLE;
        },
        [](const ERR_record&) { return true; });
}

// Locates the edge's vertices on its curve, checks that they come in the curve's order, and last
// makes sure that no halfedge carries a curve. With a null `faulty` the first faulty vertex ends
// the check; with a list both ends are tried so that both can be noted.
int accurate_edge_geometry(vector* result, EDGE_s* e, bool print, LIST_s** faulty,
                           const std::vector<HALFEDGE_s*>& ring)
{
    const char* const routine = "QTP__edge_geom_vs_topol";
    int status = 1;
    const fault_sink sink{&status, result, faulty, print};
    VERTEX_s* const from = start_vertex(e);
    if (from == nullptr) {
        // A closed ring still goes on to the halfedge curves below.
        bool sense = true;
        // An open ring curve answers at once, as there is no vertex to note in the list.
        if (!bc_closed(QTP_bcurve_of_edge(&sense, nullptr, nullptr, e, true), e, print)) return 5;
    } else if (e->curve != nullptr && DS_node_type(e->curve) == TRIMMED_CURVE_nt) {
        bool sense = true;
        // A trimmed curve has ends of its own, so the vertices are measured against those ends
        // instead of being located along the curve.
        QTP__check_end_tolerances(e, QTP__effective_tolerance(e->tolerance),
                                  QTP_bcurve_of_edge(&sense, nullptr, nullptr, e, true), !sense, 3, sink);
    } else if (e->curve != nullptr) {
        VERTEX_s* const ends[2] = {from, end_vertex(e)};
        // Holds the parameters found for the two vertices. They are usable only where `placed` is
        // true, since a faulty vertex leaves its entry without a reliable value.
        cvec located[2]{};
        bool placed[2] = {false, false};
        for (int k = 0; k < 2; ++k) {
            VERTEX_s* const v = ends[k];
            if (k == 1 && status != 1 && faulty == nullptr) break;
            if (v == nullptr || v->point == nullptr) continue;
            // An accurate vertex must lie on the curve itself. A tolerant vertex would need a
            // trimmed curve to end near it, so on an untrimmed one it is a fault (9) wherever it
            // lies.
            if (v->tolerance == NULL_DOUBLE) {
                if (COI_pvec_curve(&located[k], v->point->pvec, e->curve, NULL_DOUBLE)) {
                    placed[k] = true;
                    continue;
                }
                // A curve that has no parameter at the vertex at all (not one
                // that merely passes beside it) cannot be bounded there.
                if (!parameterisable_at(e->curve, v->point->pvec)) {
                    finding(print, routine,
                            k == 0 ? "Edge $=node: curve $node cannot be parameterised at backward point $v"
                                   : "Edge $=node: curve $node cannot be parameterised at forward point $v",
                            as_node(e), e->curve, v->point->pvec);
                    fault_at(sink, 15, v);
                    if (faulty == nullptr) return status;
                    continue;
                }
                finding(print, routine,
                        k == 0 ? "Edge $=node: backward point $v not on curve $node"
                               : "Edge $=node: forward point $v not on curve $node",
                        as_node(e), v->point->pvec, e->curve);
                fault_at(sink, 3, v);
            } else {
                finding(print, routine,
                        k == 0 ? "Edge $p: backward vertex $p approximate but edge curve not trimmed."
                               : "Edge $p: forward vertex $p approximate but edge curve not trimmed.",
                        static_cast<void*>(e), static_cast<void*>(v));
                fault_at(sink, 9, v);
            }
            if (faulty == nullptr) return status;
        }
        // The order test needs both parameters, so one vertex that was not placed rules it out;
        // that vertex has already set the status.
        if (placed[0] && placed[1]) {
            const cvec& a = located[0];
            const cvec& b = located[1];
            const int fault = GCH_check_handler(module_name, routine, [&] {
                return GCH_check_pvecs_in_order(a.pvec, b.pvec, a.t, b.t, e->curve);
            });
            // Any non-zero answer counts as reversed. It concerns the pair and not one vertex, so
            // nothing enters the faulty list and the fault point is left alone.
            if (fault != 0) {
                const bounded_curve bc = CNS_bcurve_of_cvecs(&a, &b);
                finding(print, routine, "Edge $=node: pvecs reversed on $bounded_curve", as_node(e), &bc);
                return 4;
            }
        }
    }
    // An accurate edge's geometry is held once, on the edge; a second copy on a halfedge could
    // disagree with it. This is looked at last, so a vertex fault takes precedence over 10.
    if (status == 1)
        for (HALFEDGE_s* h : ring)
            if (in_face_with_curve(h)) {
                finding(print, routine, "Accurate edge $p has curve on at least one halfedge", static_cast<void*>(e));
                return 10;
            }
    return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared by the face and edge checks
// ---------------------------------------------------------------------------

void QTP__owned_tbc::of_halfedge(HALFEDGE_s* h)
{
    // `valid` asks for the curve and for both of its ends, because the comparisons read the ends
    // without testing them. Callers must look at `valid` before they use `curve`.
    valid = QTP_tol_bcurve_of_halfedge(&curve, &sense, &start, &end, h, true) != nullptr && curve.start != nullptr &&
            curve.end != nullptr;
}

void QTP__owned_tbc::of_edge(EDGE_s* e)
{
    valid = QTP_tol_bcurve_of_edge(&curve, &sense, &start, &end, e, true) != nullptr && curve.start != nullptr &&
            curve.end != nullptr;
}

// The same for the edge's own trimmed curve, which `of_edge` does not ask for by name. It is meant
// for edges whose curve has already been found to be nominal.
void QTP__owned_tbc::of_nominal(EDGE_s* e)
{
    valid = QTP_tol_bcurve_of_edge_nominal(&curve, &sense, &start, &end, e, true) != nullptr &&
            curve.start != nullptr && curve.end != nullptr;
}

// Half the session resolution lets two accurate entities together span just one whole resolution,
// as when `QTP__vertices_touch` adds the tolerances of two vertices.
double QTP__effective_tolerance(double tolerance)
{
    return tolerance != NULL_DOUBLE ? tolerance : 0.5 * RES_session_linear();
}

// Compares squares, so no root is taken, and a distance equal to the tolerance counts as within: a
// difference of (3, 4, 0) against 5 gives 25 <= 25. Squaring also loses the sign, so a null
// tolerance has to go through `QTP__effective_tolerance` first.
bool QTP__points_within(vector a, vector b, double tolerance)
{
    const vector d = MAT_snap_small_components(a - b);
    return dot(d, d) <= tolerance * tolerance;
}

void QTP__note_faulty(LIST_s** faulty, node* entity)
{
    if (faulty == nullptr) return;
    // The list is made at the first fault, so a caller that starts with a null list still has null
    // if nothing was noted. Nothing here frees it. Entries are not tested for repeats: a vertex
    // that fails against several halfedge curves is entered each time.
    if (*faulty == nullptr) *faulty = LIS_create(4, 1);
    LIS_append_pointer(*faulty, entity);
}

// Looks for two different vertices so close that they ought to be one. The same vertex at both
// ends is a closed edge and answers false, as do missing vertices or points. `file` is the label
// the finding is reported under, so that other checks can use their own.
bool QTP__vertices_touch(HALFEDGE_s* a, HALFEDGE_s* b, bool print, const char* file)
{
    VERTEX_s* const va = a != nullptr ? a->vertex : nullptr;
    VERTEX_s* const vb = b != nullptr ? b->vertex : nullptr;
    if (va == nullptr || vb == nullptr || va == vb || va->point == nullptr || vb->point == nullptr) return false;
    const double tol = vertex_tolerance(va) + vertex_tolerance(vb);
    if (!QTP__points_within(va->point->pvec, vb->point->pvec, tol)) return false;
    if (print)
        ERR_report(module_name, file, "vertices_touch", ERR_mild_internal, 0,
                   "Vertex $=node at $v within tol $f of vertex $=node at $v", as_node(va), va->point->pvec, tol,
                   as_node(vb), vb->point->pvec);
    return true;
}

// ---------------------------------------------------------------------------
// The edge check
// ---------------------------------------------------------------------------

int QTP_check_edge(EDGE_s* e, bool print, bool coincidence, LIST_s** faulty)
{
    // The order matters: missing points come first, because the later steps pass over a vertex
    // without a point in silence, and the test for a null halfedge must come before the line that
    // reads `e->halfedge->other`. The first failing step gives the answer.
    const char* const routine = "QTP_check_edge";
    VERTEX_s* const from = start_vertex(e);
    VERTEX_s* const to = end_vertex(e);
    if (from != nullptr && from->point == nullptr) {
        finding(print, routine, "Edge $=node has start vertex $node with null point", as_node(e), as_node(from));
        return 2;
    }
    // When both ends are the same vertex, the test above has already covered it.
    if (to != nullptr && to != from && to->point == nullptr) {
        finding(print, routine, "Edge $=node has end vertex $node with null point", as_node(e), as_node(to));
        return 2;
    }
    if (e->halfedge == nullptr || misplaced_edge_geom(e, print)) return 2;
    if (vertices_touch(e->halfedge, e->halfedge->other, print)) return 6;
    // This check answers only a status, so the fault point is taken in a local and dropped.
    vector local = null_vector;
    return QTP__edge_geom_vs_topol(&local, e, print, coincidence, faulty);
}

// Both branches work on the same list of halfedges, collected once here. `result` may be null;
// when given, it is written only for a fault found at a vertex that has a point, so the caller
// should set it beforehand.
int QTP__edge_geom_vs_topol(vector* result, EDGE_s* e, bool print, bool coincidence, LIST_s** faulty)
{
    vector local = null_vector;
    if (result == nullptr) result = &local;
    if (e->halfedge == nullptr) return 10;
    const std::vector<HALFEDGE_s*> ring = QTP__edge_ring(e);
    return e->tolerance != NULL_DOUBLE ? tolerant_edge_geometry(result, e, print, coincidence, faulty, ring)
                                       : accurate_edge_geometry(result, e, print, faulty, ring);
}

// ---------------------------------------------------------------------------
// The edge/edge clash check
// ---------------------------------------------------------------------------

namespace {

// A vertex the two edges share, with its point and tolerance.
struct common_vertex {
    // Null means that there is no such shared vertex. `holds` then answers false, so callers can
    // ask both candidates without testing them.
    VERTEX_s* vertex = nullptr;
    vector point{};
    double tol = 0.0;

    bool holds(vector p, double edge_tol) const
    {
        return vertex != nullptr && QTP__points_within(p, point, tol + edge_tol);
    }
};

bool is_wire_edge(const EDGE_s* e)
{
    const HALFEDGE_s* h = e->halfedge;
    return h != nullptr && h->loop == nullptr && (h->other == nullptr || h->other->loop == nullptr);
}

// A given halfedge takes precedence, which lets a caller check the curve as it lies in one face;
// without one the edge's own curve is used.
bounded_curve bcurve_of(EDGE_s* e, HALFEDGE_s* h)
{
    bool sense = true;
    return h != nullptr ? QTP_bcurve_of_halfedge(&sense, nullptr, nullptr, h, true)
                        : QTP_bcurve_of_edge(&sense, nullptr, nullptr, e, true);
}

void tbcurve_of(QTP__owned_tbc* out, EDGE_s* e, HALFEDGE_s* h)
{
    if (h != nullptr) out->of_halfedge(h);
    else out->of_edge(e);
}

// Whether the tolerant piece is too short to count.
bool short_piece(const tol_bounded_curve& t)
{
    // These casts depend on `tol_cvec` beginning with the same members as `cvec`, namely curve,
    // point and parameter in that order. A change to either layout breaks this without an error
    // from the compiler.
    auto* s = reinterpret_cast<cvec*>(const_cast<tol_cvec*>(t.start));
    auto* e = reinterpret_cast<cvec*>(const_cast<tol_cvec*>(t.end));
    // A null centre vector means that no centre was set, which the service is told by a null
    // pointer.
    const vector* sc = vector_is_null(t.start->cntr) ? nullptr : &t.start->cntr;
    const vector* ec = vector_is_null(t.end->cntr) ? nullptr : &t.end->cntr;
    return QCU_short_curve(s, e, t.start->tol, t.mid_tol, t.end->tol, sc, ec, false);
}

// Whether the piece of T1 is short or lies along T2.
bool excused_by(const tol_cvec& from, const tol_cvec& to, double etol1, const tol_bounded_curve& t2)
{
    // Called with the stretch of T1 before a hit or the one after it. If that stretch runs along
    // T2 in either direction, the hit is just where a shared run ends, not a separate crossing.
    // Local copies are used because the services take pointers they may write through.
    tol_cvec start = from, end = to;
    tol_bounded_curve piece{};
    CNS_tol_bcurve_of_tol_cvecs(&piece, &start, &end, etol1);
    if (short_piece(piece) || short_piece(t2)) return true;
    tol_bounded_curve other = t2;
    const int r = COI_bcurve_bcurve_apprx(&piece, &other);
    return r == 0 || r == 1;
}

// Whether both edges are tangent, the same way, at the shared vertex.
bool tangent_at(const common_vertex& c, EDGE_s* e1, EDGE_s* e2, double etol1)
{
    // Any step that fails, be it a missing curve, no position on it or no tangent, answers false,
    // so an undecided case never counts as tangent.
    vector t[2];
    EDGE_s* const edges[2] = {e1, e2};
    for (int k = 0; k < 2; ++k) {
        bool sense = true;
        node* curve = QTP_unbounded_curve_of_edge(&sense, edges[k]);
        cvec at{};
        if (curve == nullptr || !QTP__cvec_of_vertex_on_edge(&at, curve, c.point, edges[k], c.tol + etol1) ||
            QCU_tangent(&t[k], &at) != 0)
            return false;
        t[k] = MAT_snap_small_components(t[k]);
    }
    const vector c_ = MAT_snap_small_components(cross(t[0], t[1]));
    // The squared cross product is the squared lengths times the squared sine of the angle, so the
    // tangents need not be unit vectors. (2,0,0) and (3,0,0) give cross 0 and dot 6 and pass;
    // (2,0,0) and (-3,0,0) give dot -6 and fail. A zero tangent fails too, because its dot product
    // is not above 0.
    const double a = RES_angular();
    return dot(c_, c_) <= dot(t[0], t[0]) * dot(t[1], t[1]) * a * a && dot(t[0], t[1]) > 0.0;
}

// The cone from a shared vertex that holds the whole of a bounded piece:
// for a line, the ray to its other end; for a polynomial B-curve, the
// cone round the legs of its control polygon, turned to run away from the
// vertex. The curve's derivative is a non-negative combination of the legs,
// so each point of the curve, less the vertex, is one too: it lies in the
// cone. False when the piece is of neither kind, the vertex is not at just
// one of its ends, or the legs spread wider than `widest_leg_spread`.
struct ray_cone {
    // A unit vector, so that its dot product with another axis is the cosine of the angle between
    // them.
    vector axis;
    double half_angle;
};

// Must stay below a right angle (about 1.571). Only then does a sum of legs with non-negative
// weights stay inside the cone, which is what the whole test rests on.
constexpr double widest_leg_spread = 1.4;  // radians, about 80 degrees
constexpr double cone_gap = 0.1;            // radians the cones must keep apart

bool piece_cone(ray_cone* cone, vector vertex, const cvec* start, const cvec* end)
{
    const double tol = RES_linear();
    const auto at_vertex = [&](vector p) { return dot(p - vertex, p - vertex) <= tol * tol; };
    const bool at_start = at_vertex(start->pvec);
    // Equal answers mean that the vertex is at both ends or at neither. A closed piece comes back
    // to the vertex, so it cannot be shown to meet the other piece there just once.
    if (at_start == at_vertex(end->pvec)) return false;
    node* curve = start->curve;
    if (curve == nullptr || curve != end->curve) return false;
    if (DS_node_type(curve) == LINE_nt) {
        const vector d = (at_start ? end->pvec : start->pvec) - vertex;
        const double length = std::sqrt(dot(d, d));
        // Written as a negated comparison so that a length that is not a number is refused as
        // well. A line piece no longer than the resolution has no dependable direction.
        if (!(length > tol)) return false;
        *cone = {(1.0 / length) * d, 0.0};
        return true;
    }
    const NURBS_CURVE_s* n = QTP__clamped_polynomial_curve(curve);
    if (n == nullptr) return false;
    // The curve starts at its first control point and ends at its last
    // (its end knots are full): the legs run away from the vertex when it
    // is the first, towards it when it is the last; the whole curve then
    // lies in the cone from the vertex.
    const double* v = n->bspline_vertices->vertices;
    // The coordinates are packed in threes, so control point i starts at v[3 * i]. With 4 control
    // points `last` is 3, and the last point starts at v[9].
    const int last = n->n_vertices - 1;
    double away = 0.0;
    // The vertex must be at an end of the whole curve, not merely of the bounded piece, since the
    // legs describe the whole curve. A vertex partway along gives false.
    if (at_vertex({v[0], v[1], v[2]})) away = 1.0;
    else if (at_vertex({v[3 * last], v[3 * last + 1], v[3 * last + 2]})) away = -1.0;
    else return false;
    // Leg i as a unit vector pointing away from the vertex; null for a leg
    // of length 0.
    const auto unit_leg = [&](int i) {
        // Leg i runs from control point i to i + 1. For points (0,0,0) and (1,0,0) with the vertex
        // at the second, `away` is -1 and the leg becomes (-1,0,0), which points from the vertex
        // back along the curve.
        const vector leg{away * (v[3 * i + 3] - v[3 * i]), away * (v[3 * i + 4] - v[3 * i + 1]),
                         away * (v[3 * i + 5] - v[3 * i + 2])};
        const double length = std::sqrt(dot(leg, leg));
        return length > 0.0 ? (1.0 / length) * leg : null_vector;
    };
    // Unit legs are summed, so a long leg does not pull the axis towards itself. Repeated control
    // points give legs of length 0, which have no direction and are left out.
    vector sum{0.0, 0.0, 0.0};
    int legs = 0;
    for (int i = 0; i + 1 < n->n_vertices; ++i) {
        const vector leg = unit_leg(i);
        if (vector_is_null(leg)) continue;
        if (!std::isfinite(dot(leg, leg))) return false;
        sum = sum + leg;
        ++legs;
    }
    const double sum_length = std::sqrt(dot(sum, sum));
    // Legs that cancel one another leave no axis to measure from.
    if (legs == 0 || !(sum_length > 0.0)) return false;
    const vector axis = (1.0 / sum_length) * sum;
    // A second pass is needed because the axis is known only once all the legs are summed. Two
    // legs at right angles give an axis midway between them and a spread of about 0.785.
    double spread = 0.0;
    for (int i = 0; i + 1 < n->n_vertices; ++i)
        if (const vector leg = unit_leg(i); !vector_is_null(leg)) spread = std::max(spread, AGA_acos(dot(axis, leg)));
    if (!(spread <= widest_leg_spread)) return false;
    *cone = {axis, spread};
    return true;
}

// Whether two accurate pieces that share the vertex at one end each meet
// nowhere else: their cones from the vertex keep apart by `cone_gap` more
// than their half-angles, so that they share only the vertex (and points
// of the two within the linear resolution of each other lie within a few
// times it of the vertex).
bool cones_keep_apart(vector vertex, const bounded_curve& a, const bounded_curve& b)
{
    // False means undecided, not that the pieces meet; the caller then goes on to the fuller
    // tests.
    ray_cone ca{}, cb{};
    if (!piece_cone(&ca, vertex, a.start, a.end) || !piece_cone(&cb, vertex, b.start, b.end)) return false;

    return AGA_acos(dot(ca.axis, cb.axis)) > ca.half_angle + cb.half_angle + cone_gap;
}

}  // namespace

// For an accurate edge this only asks for a parameter and does not test that the point lies on the
// curve; `tolerance` is not used there. For a tolerant edge the point must be found within
// `tolerance`.
bool QTP__cvec_of_vertex_on_edge(cvec* out, node* curve, vector point, EDGE_s* edge, double tolerance)
{
    if (edge->tolerance == NULL_DOUBLE) {
        *out = {curve, point, NULL_DOUBLE};
        QCU_parameterise_cvec(out, 0);
        return out->t != NULL_DOUBLE;
    }
    return COI_pvec_curve_apprx(out, point, curve, tolerance, true);
}

// Answers 1 for no clash, 2 for a clash and 0 when the question could not be decided. Cheap
// refusals come first (boxes, then cones), then the intersector, whose hits are excused where they
// fall at a shared vertex. `result` may be null and is written only along with a clash, so the
// caller sets its starting value. `h1` and `h2` pick the curves of particular halfedges.
int QTP_check_edge_edge(vector* result, EDGE_s* e1, EDGE_s* e2, node* surface, bool print, HALFEDGE_s* h1,
                        HALFEDGE_s* h2)
{
    const char* const routine = "QTP_check_edge_edge";
    vector local = null_vector;
    if (result == nullptr) result = &local;
    if (e1 == nullptr || e2 == nullptr || e1->halfedge == nullptr || e2->halfedge == nullptr) return 0;

    VERTEX_s* const s1 = start_vertex(e1);
    VERTEX_s* const n1 = end_vertex(e1);
    VERTEX_s* const s2 = start_vertex(e2);
    VERTEX_s* const n2 = end_vertex(e2);
    // One ring is enough: it has no vertices, so the pair cannot share one and no meeting can be
    // excused.
    const bool ring = s1 == nullptr || s2 == nullptr;
    common_vertex A, B;
    auto take = [](common_vertex* c, VERTEX_s* v) {
        // A shared vertex without a point cannot excuse anything, so it is treated as not shared.
        if (v->point == nullptr) return;
        *c = {v, v->point->pvec, vertex_tolerance(v)};
    };
    if (!ring) {
        // A is the start of e1 and B its end, each taken only if e2 has that vertex too. For e1
        // from P to Q and e2 from Q to P, A is P and B is Q. The `n1 != s1` test keeps the vertex
        // of a closed e1 from being counted twice.
        if (s1 == s2 || s1 == n2) take(&A, s1);
        if (n1 != s1 && (n1 == s2 || n1 == n2)) take(&B, n1);
    }
    const int n_common = (A.vertex != nullptr) + (B.vertex != nullptr);
    const double etol1 = QTP__effective_tolerance(e1->tolerance);
    const double etol2 = QTP__effective_tolerance(e2->tolerance);

    if (surface == nullptr && !(is_wire_edge(e1) && is_wire_edge(e2))) {
        BODY_s* body = EUL__body_of_edge(e1);
        if (body == nullptr || body->body_type != 2) {
            ERR_report(module_name, file_label, routine, ERR_mild_interface, 0, " Null surface and non-wireedge ");
            return 0;
        }
    }

    box b1{}, b2{}, common{};
    // A box that cannot be made costs only the shortcut: the check goes on with a null region in
    // place of the common box. `common` must not be read later unless `boxed` is true.
    const bool boxed = BOX_topol_item(&b1, as_node(e1), 0) == 0 && BOX_topol_item(&b2, as_node(e2), 0) == 0;
    if (boxed && !MAT_box_intersect(common, b1, b2)) return 1;
    const box region = boxed ? common : null_box;

    const bounded_curve bc1 = bcurve_of(e1, h1);
    const bounded_curve bc2 = bcurve_of(e2, h2);
    if (bc1.start == nullptr || bc1.end == nullptr || bc2.start == nullptr || bc2.end == nullptr) return 0;

    const bool accurate = e1->tolerance == NULL_DOUBLE && e2->tolerance == NULL_DOUBLE;
    // With exactly one shared vertex, a proof that the curves meet just there saves the
    // intersector's work. If neither test can prove it, nothing is concluded and the check
    // continues.
    if (accurate && n_common == 1) {
        const common_vertex& c = A.vertex != nullptr ? A : B;
        if (cones_keep_apart(c.point, bc1, bc2) ||
            curves_meet_only_at_vertex(c.point, bc1.start, bc1.end, bc2.start, bc2.end, surface, nullptr))
            return 1;
    }

    ICC_result hits{};
    int code;
    // Made for accurate edges too, because the test that excuses a hit further down works on
    // tolerant pieces. There an invalid one only means that no excuse is tried; for tolerant edges
    // it ends the check with 0.
    QTP__owned_tbc t1, t2;
    tbcurve_of(&t1, e1, h1);
    tbcurve_of(&t2, e2, h2);
    if (accurate) {
        code = ICC_intersect_bcurves(&hits, bc1, bc2, surface, region, nullptr);
    } else {
        if (!t1.valid || !t2.valid) return 0;
        code = ICC_intersect_tol_bcurves(&hits, t1.curve, t2.curve, surface, region, std::fmax(etol1, etol2));
    }

    int status = 1;
    switch (code) {
    case 0: return 1;
    case 1: {
        // Stops at the first hit that is not excused, so `result` is that hit. If all are excused,
        // the status is still 1.
        for (ICC_result* r = &hits; r != nullptr && status == 1; r = r->next) {
            if (r->cvec_1 == nullptr || r->cvec_2 == nullptr) continue;
            // The two curves may pass the hit a little apart, so the point midway between them
            // stands for it.
            const vector p = 0.5 * (r->cvec_1->pvec + r->cvec_2->pvec);
            if (ring) {
                finding(print, routine, "Edges $=node and $=node intersect at $v", as_node(e1), as_node(e2), p);
            } else if (A.holds(p, etol1) || B.holds(p, etol1)) {
                continue;
            } else if (n_common == 0) {
                finding(print, routine, "Disjoint edges $=node and $=node intersect at $v", as_node(e1), as_node(e2),
                        p);
            } else {
                if (t1.valid && t2.valid) {
                    // The hit cuts e1 into two stretches, start to hit and hit to end. The hit is
                    // excused if either of them is short or lies along e2.
                    tol_cvec hit{r->cvec_1->curve, r->cvec_1->pvec, r->cvec_1->t, etol1, null_vector};
                    if (excused_by(*t1.curve.start, hit, etol1, t2.curve) ||
                        excused_by(hit, *t1.curve.end, etol1, t2.curve))
                        continue;
                }
                finding(print, routine, "Edges $=node and $=node with common vertex also intersect at $v", as_node(e1),
                        as_node(e2), p);
            }
            status = 2;
            *result = p;
        }
        return status;
    }
    case 2: {
        // Coincidence with a ring is a clash whatever the positions are. The midpoint of e1 only
        // shows where; if it cannot be found, `result` stays as it was and the answer is still 2.
        if (ring) {
            finding(print, routine, "$=node and $=node coincide, one is a ring", as_node(e1), as_node(e2));
            cvec mid{};
            if (QCU_mid_cvec(&mid, const_cast<cvec*>(bc1.start), const_cast<cvec*>(bc1.end), 0) != 4)
                *result = mid.pvec;
            return 2;
        }
        struct end_on_other {
            vector point;
            // The tolerance of the edge that the vertex belongs to, added to the shared vertex's
            // own when the end is tested for an excuse.
            double edge_tol;
        };
        std::vector<end_on_other> ends;
        auto collect = [&](VERTEX_s* v, const bounded_curve& other, double other_tol, double own_tol) {
            cvec on{};
            if (v != nullptr && v->point != nullptr &&
                COI_pvec_cvecs_apprx(&on, v->point->pvec, other.start, other.end, vertex_tolerance(v) + other_tol))
                ends.push_back({v->point->pvec, own_tol});
        };
        // An end that lies on the other edge, away from any shared vertex, proves an overlap. With
        // e1 from 0 to 10 and e2 from 5 to 15 on one line, the end at 10 lies on e2 and the start
        // at 0 does not; e1's ends are collected first, so the clash is reported at 10.
        collect(s1, bc2, etol2, etol1);
        collect(n1, bc2, etol2, etol1);
        collect(s2, bc1, etol1, etol2);
        collect(n2, bc1, etol1, etol2);
        for (const end_on_other& end : ends) {
            if (A.holds(end.point, end.edge_tol) || B.holds(end.point, end.edge_tol)) continue;
            finding(print, routine, "Edges $=node and $=node intersect at $v", as_node(e1), as_node(e2), end.point);
            *result = end.point;
            return 2;
        }
        // With fewer than two shared vertices and an open e1, an overlap would have left an
        // unshared end on the other edge, so none is left to find. Edges that share both ends, or
        // a closed e1, can still overlap with all their ends excused.
        if (n_common < 2 && s1 != n1) return 1;
        cvec mid{};
        if (QCU_mid_cvec(&mid, const_cast<cvec*>(bc1.start), const_cast<cvec*>(bc1.end), 0) == 4) {
            finding(print, routine, "Failed to get midpoint on $=node", as_node(e1));
            return 0;
        }
        cvec on{};
        // One midpoint settles it. Two halves of a circle of radius 1 share both ends, but the
        // middle of one is far from the other half, so they pass; two edges along the same half
        // clash.
        if (COI_pvec_cvecs_apprx(&on, mid.pvec, bc2.start, bc2.end, etol1 + etol2)) {
            finding(print, routine, "Midpoint of $=node lies on $=node", as_node(e1), as_node(e2));
            *result = mid.pvec;
            return 2;
        }
        return 1;
    }
    // Failure is the one code that leaves the switch, to get a second chance from the tests below;
    // an unknown code answers 0 at once.
    case 4:
        finding(print, routine, "ICC failed on $bounded_curve and $bounded_curve", &bc1, &bc2);
        break;
    default:
        finding(print, routine, "ICC returned $d !! on $bounded_curve and $bounded_curve", code, &bc1, &bc2);
        return 0;
    }

    // The intersector failed: accept edges tangent at every shared vertex, or
    // a pair crowded into a box small against their one shared vertex.
    if (n_common == 0) return 0;
    // Each shared vertex has to pass, so a pair that shares two must be tangent at both.
    bool tangent = true;
    for (const common_vertex* c : {&A, &B})
        if (c->vertex != nullptr && !tangent_at(*c, e1, e2, etol1)) tangent = false;
    if (tangent) return 1;
    if (n_common == 1 && boxed) {
        const common_vertex& c = A.vertex != nullptr ? A : B;
        // For a vertex tolerance of 0.001 the box must be less than 0.03 across. The length can be
        // null, which must be ruled out before it is compared as a number.
        const interval diagonal = AGA_box_length(common);
        if (diagonal.high != NULL_DOUBLE && diagonal.high < 30.0 * c.tol) return 1;
    }
    return 0;
}
