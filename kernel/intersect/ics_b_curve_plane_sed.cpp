// The B-curve/plane clipping route: a non-rational B-curve piece in its
// natural range is cut out as a B-spline piece, the roots of its height
// above the plane are found as parameter intervals, and each interval
// becomes one hit with its crossing kind.
//
// Invariants:
// - the caller runs the route with the session's linear precision as
//   `RES_linear`;
// - everything the route allocates but the result items and their cvecs and
//   svecs is released before it returns, on every way out: the piece, its
//   data and the roots lie between two marks and are cleared between them;
// - a curve lying in the plane answers `ICS_coincidence` without items.
#include "kernel/intersect/ics_results.h"

#include "kernel/intersect/coi.h"
#include "kernel/intersect/sol.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* module_name = "ICS";
constexpr const char* file_label = "ICS_B_CURVE_PLANE_SED";

// The fixed scale carried by the route's piece.
constexpr double piece_scale = 1e-8;

// Compares squared lengths, so no root is taken, and a distance equal to the tolerance still
// counts as near. Tiny components are snapped before the test.
bool near(vector a, vector b, double tolerance)
{
    const vector d = MAT_snap_small_components(a - b);
    return dot(d, d) <= tolerance * tolerance;
}

// One evaluation of the curve. The other members may be used only when `ok` is true.
struct evaluated {
    cvec c{};
    vector derivatives[2]{};
    bool ok = false;
};

// `n` is the number of derivatives wanted and may not exceed 1, since the array has room for two
// vectors. Callers here read the tangent from derivatives[1]. Answer code 4 is taken as failure.
evaluated evaluate(node* curve, double t, int n)
{
    evaluated e;
    e.ok = QCU_cvec_at_parm(&e.c, e.derivatives, n, t, curve) != 4;
    return e;
}

// The projection of a point on the plane.
vector projection_on(const PLANE_s* plane, vector point)
{
    return MAT_line_foot_of_point(point, plane->pvec, plane->normal);
}

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

void warn(const char* text)
{
    ERR_report(module_name, file_label, "ext_results", ERR_warning, 0, text);
}

// The vertices are packed without gaps, so count x vertex_dim doubles move in one block; the two
// arrays must not overlap.
void copy_clip_vertices(double* to, int count, bool, int vertex_dim, const double* from)
{
    std::memcpy(to, from, sizeof(double) * count * vertex_dim);
}

}  // namespace

bool init_clip_3d(const NURBS_CURVE_s* nurbs, double scale, SOL_bspline_piece* piece, const char* file,
                  const char* module)
{
    bool rational = false;
    int dimension = 0;
    // A vertex dimension of 3 is ambiguous and the rational flag decides it: rational means two
    // coordinates and a weight, non-rational means three coordinates. With 4 the weight is
    // implied, whatever the flag says.
    switch (nurbs->vertex_dim) {
    case 2: dimension = 2; break;
    case 3:
        rational = nurbs->rational;
        dimension = rational ? 2 : 3;
        break;
    case 4:
        rational = true;
        dimension = 3;
        break;
    default:
        ERR_report(module, file, "init_clip_3d", ERR_mild_internal, 0,
                   "curve not 2D or 3D, rational or non-rational");
        return false;
    }
    const int n = nurbs->n_vertices;
    // The piece gets its own vertex array, because `extract_clip_b_curve` gives up its curve data
    // on return while the piece is still in use. The size is kept at one double or more so that an
    // empty array never asks for zero bytes.
    auto* copy = static_cast<double*>(
        DS_alloc(static_cast<int>(sizeof(double)) * std::max(n * nurbs->vertex_dim, 1), 2, nullptr));
    copy_clip_vertices(copy, n, rational, nurbs->vertex_dim, nurbs->bspline_vertices->vertices);
    SOL_bspline_piece_init(piece, nullptr, rational, dimension, nurbs->degree, nurbs->n_knots, nurbs->knots->knots,
                           nurbs->knot_mult->mult, n, copy, nurbs->periodic, scale, true);
    SOL_bspline_piece_clamp_ends(piece);
    return true;
}

bool extract_clip_b_curve(const cvec* start, const cvec*, double t0, double t1, double scale,
                          SOL_bspline_piece* piece, const char* file, const char* module)
{
    // Equal ends pass this test; only a reversed interval is refused.
    if (t0 > t1) {
        ERR_report(module, file, "extract_clip_b_curve", ERR_warning, 0, "Expected ordered interval $i",
                   interval{t0, t1});
        return false;
    }
    // The owner holds the extracted curve until this function returns, on the failing way as well
    // as the good one.
    BGE_nurbs_curve_owner data(SOL_extract_b_curve_piece(start->curve, t0, t1));
    if (data.get() == nullptr) return false;
    return init_clip_3d(data.get(), scale, piece, file, module);
}

// Works from directions of travel, not positions: s1 and s2 are the signs of the tangent's
// component along the normal before and after the hit, 0 meaning within the plane. Rising before
// the hit means coming from the back, so (1, 1) is back to front and (1, -1), up then down,
// touches from the back. (0, 0) stays undetermined.
ICS_crossing_t ICS__b_curve_plane_kind(int s1, int s2, bool at_start, bool at_end)
{
    ICS_crossing_t kind = ICS_undetermined;
    if (s1 == 1 && s2 == 1) kind = ICS_back_to_front;
    if (s1 == -1 && s2 == -1) kind = ICS_front_to_back;
    if (s1 == 1 && s2 == -1) kind = ICS_touch_back;
    if (s1 == -1 && s2 == 1) kind = ICS_touch_front;
    if (s1 == 0 && s2 == 1) kind = ICS_coi_ends_to_front;
    if (s1 == 0 && s2 == -1) kind = ICS_coi_ends_to_back;
    if (s1 == 1 && s2 == 0) kind = ICS_coi_begins_from_back;
    if (s1 == -1 && s2 == 0) kind = ICS_coi_begins_from_front;
    // At the start nothing comes before the hit, so only s2 counts: the three kinds with s2 = 1
    // all become start to front, those with s2 = -1 start to back, those with s2 = 0 start in
    // coincidence.
    if (at_start) {
        switch (kind) {
        case ICS_touch_front:
        case ICS_coi_ends_to_front:
        case ICS_back_to_front: kind = ICS_start_to_front; break;
        case ICS_front_to_back:
        case ICS_touch_back:
        case ICS_coi_ends_to_back: kind = ICS_start_to_back; break;
        case ICS_coi_begins_from_front:
        case ICS_coi_begins_from_back: kind = ICS_start_in_coi; break;
        default: kind = ICS_undetermined; break;
        }
    }
    // At the end only s1 counts. A hit at both start and end comes here already carrying a start
    // kind, matches no case and ends as undetermined.
    if (at_end) {
        switch (kind) {
        case ICS_touch_front:
        case ICS_front_to_back:
        case ICS_coi_begins_from_front: kind = ICS_end_from_front; break;
        case ICS_coi_ends_to_front:
        case ICS_coi_ends_to_back: kind = ICS_end_in_coi; break;
        case ICS_back_to_front:
        case ICS_touch_back:
        case ICS_coi_begins_from_back: kind = ICS_end_from_back; break;
        default: kind = ICS_undetermined; break;
        }
    }
    return kind;
}

namespace {

ICS_results* add_ext_result(ICS_result_writer* writer, const cvec* start, const cvec* end, const cvec& c,
                            vector before, vector after, node* plane, vector projection, bool start_on, bool end_on,
                            bool closed, double tolerance)
{
    const auto* p = reinterpret_cast<PLANE_s*>(plane);
    // Components within the tolerance count as zero, which turns a crossing or touch into the
    // beginning or end of a coincidence.
    const auto sign = [tolerance](double x) { return std::fabs(x) <= tolerance ? 0 : (x < 0 ? -1 : 1); };
    int s1 = sign(dot(before, p->normal));
    int s2 = sign(dot(after, p->normal));
    node* curve = start->curve;
    // Running a curve backwards swaps and negates the two signs. A touch such as (1, -1) maps onto
    // itself, while a crossing (1, 1) becomes (-1, -1), hence the condition on the product.
    if (DS_node_type(curve) == B_CURVE_nt && reinterpret_cast<B_CURVE_s*>(curve)->sense == '-' && s1 * s2 == 1)
        s1 = -s1, s2 = -s2;
    // Sides are told about the normal after its sense, so a reversed plane exchanges front and
    // back: (1, -1) becomes (-1, 1).
    if (p->sense == '-') s1 = -s1, s2 = -s2;

    // On a closed piece the start and end are one interior point of the loop, so neither end kind
    // applies there.
    const bool at_start = !closed && start_on && near(c.pvec, start->pvec, tolerance);
    const bool at_end = !closed && end_on && near(c.pvec, end->pvec, tolerance);
    const ICS_crossing_t kind = ICS__b_curve_plane_kind(s1, s2, at_start, at_end);

    svec* s = QCU_new_svec(plane, projection, NULL_DOUBLE, NULL_DOUBLE);
    ICS_results* item = ICS__new_result(writer);
    ICS__set_result(item, QCU_new_cvec(c.curve, c.pvec, c.t), s, kind, 0);
    return item;
}

// Turns each root interval into at most one hit: it takes the best of the middle and the two ends,
// drops it if it is off the plane or a repeat, and reads the crossing from tangents on either
// side. An interval that fails is skipped and the others still count.
ICS_intersect_t ext_results(ICS_results* results, const SOL_strip_result* roots, cvec* start, cvec* end,
                            node* plane, box, double tolerance)
{
    node* curve = start->curve;
    const auto* p = reinterpret_cast<PLANE_s*>(plane);
    const bool periodic = QCU_classify_curve(curve) == QCU_periodic;
    const bool closed = periodic && near(start->pvec, end->pvec, tolerance);
    bool start_on = false;
    bool end_on = false;
    if (!closed) {
        svec foot{};
        start_on = COI_pvec_surface(&foot, start->pvec, plane);
        end_on = COI_pvec_surface(&foot, end->pvec, plane);
    }
    ICS_result_writer writer = ICS__writer(results);
    ICS_results* last = nullptr;

    // The first record is only the list's head and holds no root, so the walk begins at its
    // successor.
    for (const SOL_strip_result* root = roots->next; root != nullptr; root = root->next) {
        const double a = root->interval_1.low;
        const double b = root->interval_1.high;
        const evaluated m = evaluate(curve, 0.5 * (a + b), 0);
        const evaluated ea = evaluate(curve, a, 1);
        const evaluated eb = evaluate(curve, b, 1);
        if (!m.ok || !ea.ok || !eb.ok) {
            if (!m.ok) warn("mid eval failed");
            if (!ea.ok) warn("first eval failed");
            if (!eb.ok) warn("second eval failed");
            continue;
        }
        const vector pm = projection_on(p, m.c.pvec);
        const vector pa = projection_on(p, ea.c.pvec);
        const vector pb = projection_on(p, eb.c.pvec);
        const double dm = distance(m.c.pvec, pm);
        const double da = distance(ea.c.pvec, pa);
        const double db = distance(eb.c.pvec, pb);

        vector before = ea.derivatives[1];
        vector after = eb.derivatives[1];
        cvec c = m.c;
        vector projection = pm;
        // The middle is kept only when strictly nearer to the plane than both ends; on a tie
        // between the ends the high one wins. The tangent at a chosen end lies at the hit itself,
        // so the far side is sampled one interval length further out: for [0.2, 0.4] with 0.4
        // chosen, `before` comes from 0.2 and `after` from 0.6. If that evaluation fails, the
        // end's own tangent stays.
        if (da <= dm || db <= dm) {
            if (db <= da) {
                c = eb.c;
                projection = pb;
                const evaluated beyond = evaluate(curve, 2 * b - a, 1);
                if (beyond.ok) after = beyond.derivatives[1];
            } else {
                c = ea.c;
                projection = pa;
                const evaluated beyond = evaluate(curve, 2 * a - b, 1);
                if (beyond.ok) before = beyond.derivatives[1];
            }
        }
        if (!near(c.pvec, projection, tolerance)) {
            ERR_report(module_name, file_label, "ext_results", ERR_mild_internal, 0,
                       "Mid or end points of interval NOT sufficient");
            continue;
        }
        if (last != nullptr) {
            const bool on_piece = QCU_cvec_outside_bcurve(&c, start, end) == 0;
            bool repeat = false;
            // Round a periodic curve the same point can return after other hits, so all earlier
            // items are compared; otherwise the comparison with the last one is enough to catch
            // neighbouring intervals that meet at one root.
            if (periodic)
                for (ICS_results* item = writer.first; item != nullptr && item != last && !repeat; item = item->next)
                    repeat = item->cvec != nullptr && near(item->cvec->pvec, c.pvec, tolerance) && on_piece;
            if (repeat || near(c.pvec, last->cvec->pvec, tolerance) || !on_piece) continue;
        }
        last = add_ext_result(&writer, start, end, c, before, after, plane, projection, start_on, end_on, closed,
                              tolerance);
    }

    if (writer.code == ICS_intersections && (results->cvec == nullptr || results->svec == nullptr)) {
        ERR_report(module_name, file_label, "ext_results", ERR_mild_internal, 0,
                   "PR490405: intersections reported but list is empty: forcing ICS_nointersection");
        return ICS_nointersection;
    }
    return writer.code;
}

}  // namespace

ICS_intersect_t ICS__b_curve_plane_sed(ICS_results* results, cvec* start, cvec* end, node* plane, box region)
{
    const interval range = QCU_parameterise_b_curve(start, end);
    SOL_work_marks marks;
    SOL_bspline_piece piece{};
    // A null low end means that the piece has no parameter range, and the test order keeps it from
    // reaching the extraction.
    if (range.low == NULL_DOUBLE ||
        !extract_clip_b_curve(start, end, range.low, range.high, piece_scale, &piece, file_label))
        return ICS_failure;

    SOL_strip problem{};
    problem.piece = &piece;
    problem.level = 0;
    problem.cached = false;
    problem.direction = null_vector;
    problem.origin = null_vector;
    problem.across = null_interval;
    problem.along = null_interval;
    problem.curve = start->curve;
    // This is the stored normal, without the plane's sense; the sense is applied later, when the
    // signs of a hit are formed.
    problem.normal = reinterpret_cast<PLANE_s*>(plane)->normal;
    SOL_strip_result roots{};
    SOL_b_curve_plane(&roots, &problem, plane);

    unsigned char partial = 0;
    const int coincidence = COI_curve_surface(&partial, start->curve, plane, false);
    // A curve wholly in the plane answers here, before any item is written, so `results` is left
    // as it came.
    if ((coincidence == 0 || coincidence == 1) && partial == 0) return ICS_coincidence;

    // Must stand after the last work on the piece and roots and before the first result item: what
    // is allocated between the marks is cleared, and the items have to outlive this call.
    marks.take_second();
    return ext_results(results, &roots, start, end, plane, region, RES_linear());
}
