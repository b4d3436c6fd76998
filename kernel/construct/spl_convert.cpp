// Composite curves and surfaces ("CPC", "PARACURVE", "CPS", "PARASURF")
// converted to B-curves and B-surfaces, the parameters of a composite moved
// to and from those of its B-spline form, a B-curve written as a CPC, and
// the small knot and parameter utilities of receive.
//
// A composite parameter counts segments (patch columns, rows): its integer
// part picks a span between distinct knots of the B-spline form, its
// fraction runs linearly across that span. The converted B-curve or
// B-surface keeps the B-spline form's knots, so the parameters of received
// geometry on it are B-spline parameters. A periodic CPC whose B-spline form
// has moved away from its Bezier form is rebuilt from the Bezier segments
// with knots placed by the same map, so that parameters converted through
// `SPL_cpc_parm_to_bspline` still name the points they named.
//
// Invariants:
// - every result takes the `sense` of the node converted and its
//   permanence; temporary composites made on the way are deleted on every
//   way out, an unwind included;
// - a segment or patch number, or counts of a form, that disagree with the
//   arrays they index raise the corrupt-data failure (class 8) before
//   anything is made.
#include "kernel/maths/spl.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "SPL";
constexpr const char* file_label = "SPL_CONVERT";

bool is_type(const node* n, int type) { return n != nullptr && DS_node_type(n) == type; }

// Callers go on to read the pointer or index they have just tested, so this must not return to
// them.
[[noreturn]] void report_corrupt(const char* routine, const char* what)
{
    CNS__report_corrupt_composite(module_name, file_label, routine, what);
}

// Classify the knots, check a periodic curve is closed and classify its
// closure; neither the G1 join nor the form is examined.
CNS_b_curve_result_t make_b_curve(B_CURVE_s** out, int order, int n_vertices, const double* vertices,
                                  const std::vector<double>& knots, const std::vector<int>& mults, bool periodic,
                                  bool closed, int dim, int permanence)
{
    // The order goes in as a degree, so a cubic of order 4 is passed as 3. Only the length of
    // `knots` is passed, so `mults` must have one entry for each entry of `knots`.
    return CNS_b_curve(out, order - 1, n_vertices, vertices, static_cast<int>(knots.size()), knots.data(),
                       mults.data(), true, 1, true, false, periodic, true, closed, dim == 4, dim, false, 1,
                       permanence);
}

void require_made_curve(CNS_b_curve_result_t result, B_CURVE_s* made)
{
    if (result == CNS_b_curve_made) return;
    // A result other than made can still leave a node behind. It is deleted before the report,
    // because an unwind out of the report would leave it without an owner.
    if (made != nullptr) GDS_delete_node(reinterpret_cast<node*>(made));
    ERR_report(module_name, file_label, "SPL_convert_to_b_curve", ERR_severe, 0, "failed to make curve");
}

CNS_b_surface_result_t make_b_surface(B_SURFACE_s** out, int u_order, int v_order, int n_u, int n_v,
                                      const double* vertices, const std::vector<double>& u_knots,
                                      const std::vector<int>& u_mults, const std::vector<double>& v_knots,
                                      const std::vector<int>& v_mults, bool u_periodic, bool v_periodic, int dim,
                                      char sense, int permanence)
{
    return CNS_b_surface(out, u_order - 1, v_order - 1, n_u, n_v, vertices, static_cast<int>(u_knots.size()),
                         static_cast<int>(v_knots.size()), u_knots.data(), v_knots.data(), u_mults.data(),
                         v_mults.data(), true, 1, 1, true, false, u_periodic, v_periodic, true, false, false,
                         dim == 4, dim, false, 1, false, 1, sense, permanence);
}

void require_made_surface(CNS_b_surface_result_t result, B_SURFACE_s* made)
{
    if (result == CNS_b_surface_made) return;
    if (made != nullptr) GDS_delete_node(reinterpret_cast<node*>(made));
    ERR_report(module_name, file_label, "SPL_convert_to_b_surface", ERR_severe, 0, "CNS_b_surface failed");
}

// Distinct knots and multiplicities as NURBS data take them: a knot joins
// the current value while it is within the angular precision of its first.
void distinct_knots(std::vector<double>* values, std::vector<int>* mults, const double* knots, int n)
{
    // The outputs are emptied first, so a caller may pass vectors already used. With knots 0 0 0 1
    // 2 2 2 the values become 0, 1, 2 and the multiplicities 3, 1, 3, whose sum is again the 7
    // knots read.
    values->clear();
    mults->clear();
    for (int i = 0; i < n; ++i) {
        // The test is against the first knot of the run, not the one before, so a slow drift
        // cannot chain into one value. With a precision of e, the knots 0, 0.6e, 1.2e give 0 twice
        // and 1.2e once.
        if (values->empty() || std::fabs(knots[i] - values->back()) > RES_angular()) {
            values->push_back(knots[i]);
            mults->push_back(1);
        } else {
            ++mults->back();
        }
    }
}

// The `self_int` of converted geometry: 4 after a Bezier form checked 'V',
// 1 after any other check; nothing without a Bezier form.
int self_int_of(char check) { return check == 'V' ? 4 : 1; }

// Changes the curve in place. `make_b_curve` leaves the G1 join unexamined, so converted curves
// pass through here afterwards; a curve that is not periodic, or whose join holds, is left as it
// is.
void periodic_fix(B_CURVE_s* curve)
{
    if (!QCU_b_curve_is_periodic(curve) || QCU_check_b_curve_G1_join(curve)) return;
    ERR_report(module_name, file_label, "SPL_convert_to_b_curve", ERR_warning, 0,
               "B_CURVE was periodic without G1 join. Set NOT periodic\n$node", reinterpret_cast<node*>(curve));
    QCU_b_curve_set_periodic(curve, false);
    CURVE_DATA_s* data = curve->data != nullptr ? curve->data : QCU_b_curve_init_data(curve);
    // The data node may be older than this operation, so it is logged before its fields are
    // written.
    DS_log_if_old(reinterpret_cast<node*>(data));
    // End codes held from the time the curve counted as periodic no longer apply once the flag is
    // cleared, so both go back to '?'.
    data->t_start = '?';
    data->t_end = '?';
}

void set_curve_self_int(B_CURVE_s* curve, int self_int)
{
    // Zero means the composite came without a Bezier form to vouch for the curve. Nothing is
    // written then, and no data node is made just to hold it.
    if (self_int == 0) return;
    CURVE_DATA_s* data = curve->data != nullptr ? curve->data : QCU_b_curve_init_data(curve);
    DS_log_if_old(reinterpret_cast<node*>(data));
    data->self_int = static_cast<decltype(data->self_int)>(self_int);
}

// The surface counterpart of `set_curve_self_int`: zero leaves the surface alone, any other value
// creates the data node when there is none.
void set_surface_self_int(B_SURFACE_s* surface, int self_int)
{
    if (self_int == 0) return;
    SURFACE_DATA_s* data = surface->data != nullptr ? surface->data : QSU_b_surf_init_data(surface);
    DS_log_if_old(reinterpret_cast<node*>(data));
    data->self_int = static_cast<decltype(data->self_int)>(self_int);
}

// Serves any node struct with a `sense` field, here B-curves, B-surfaces and CPCs. The node is
// logged before the write, as it may be an old one.
template <class Geometry>
void take_sense(Geometry* result, char sense)
{
    DS_log_if_old(reinterpret_cast<node*>(result));
    result->sense = sense;
}

// The knot vector of a B-spline form, checked against its vertex count and
// order before its knots are read.
const KNOT_VECTOR_s* checked_knots(const KNOT_VECTOR_s* kv, int vertex_count, int order, const char* routine)
{
    if (kv == nullptr || order < 1 || vertex_count < 1) report_corrupt(routine, "B-spline form without knots");
    const int n = kv->knot_count;
    // A B-spline has as many knots as vertices plus order: 7 vertices of order 4 need 11 knots.
    // The count must also fit the stored array, or the range test below would read past its end.
    if (n != vertex_count + order || n > DS_variable_length(kv))
        report_corrupt(routine, "knot count disagrees with the B-spline form");
    // Written as a negated `>` so that a NaN range is refused too; `<= 0.0` would let it pass.
    if (!(SPL_knot_range(order, kv->knots, n) > 0.0)) report_corrupt(routine, "empty valid knot range");
    return kv;
}

// A CPC may hold only its Bezier form, so the B-spline form is ensured before it is read. That can
// change the composite. The order is handed back because the knot maps need it to find the valid
// range.
const KNOT_VECTOR_s* cpc_knots(CPC_s* cpc, int* order, const char* routine)
{
    SPL_cpc_ensure_bspline(cpc);
    const BSPLINE_CURVE_s* b = cpc->bspline;
    if (b == nullptr) report_corrupt(routine, "composite curve without a B-spline form");
    *order = b->order;
    return checked_knots(b->knot_vector, b->vertex_count, b->order, routine);
}

// Does for one direction of a CPS what `cpc_knots` does for a curve, building the B-spline form if
// need be.
const KNOT_VECTOR_s* cps_knots(CPS_s* cps, bool along_u, int* order, const char* routine)
{
    SPL_cps_ensure_bspline(cps);
    const BSPLINE_SURF_s* b = cps->bspline;
    if (b == nullptr) report_corrupt(routine, "composite surface without a B-spline form");
    *order = along_u ? b->u_order : b->v_order;
    // The names pair crosswise: `row_knots` belong to u and go with `col_count`, `col_knots`
    // belong to v and go with `row_count`. Pairing them otherwise would fail the knot count check
    // on a net with unequal counts.
    return checked_knots(along_u ? b->row_knots : b->col_knots, along_u ? b->col_count : b->row_count, *order,
                         routine);
}

// ---------------------------------------------------------------------------
// CPC and PARACURVE
// ---------------------------------------------------------------------------

// The periodic curve rebuilt from the Bezier segments of the CPC with knots
// K(-1), K(0), ..., K(s + 1), K the composite-to-B-spline map of the CPC.
B_CURVE_s* rebuild_from_bezier(CPC_s* cpc, int self_int)
{
    // The vertices are read from a flattened copy so that the composite being converted keeps its
    // own segments. The guard deletes the copy on return and on an unwind. The caller must already
    // have checked the B-spline form, which is used below without a null test.
    CPC_s* flat = CNS_flat_cpc_copy(cpc, DS_temporary);
    CNS_temporary_geometry flat_guard(flat);
    const BEZIER_CURVE_s* bezier = flat->bezier;
    const int s = bezier->segment_count;
    if (s < 1 || s > DS_variable_length(bezier))
        report_corrupt("SPL_convert_to_b_curve", "segment count disagrees with its array");
    const int o = bezier->order;
    const int dim = bezier->vertex_dimension;
    const BSPLINE_CURVE_s* b = cpc->bspline;
    // The knots come from one form and the vertices from the other, so order and dimension must
    // agree before they are combined.
    if (o != b->order || dim != b->vertex_dimension) report_corrupt("SPL_convert_to_b_curve", "forms disagree");
    const KNOT_VECTOR_s* kv = b->knot_vector;
    std::vector<double> knots;
    std::vector<int> mults;
    // This gives s + 3 distinct knots: single ones at both ends and o - 1 copies at each segment
    // boundary. For s = 3 and o = 4 the multiplicities are 1, 3, 3, 3, 3, 1, in all 14, which is
    // the 10 vertices plus the order 4.
    for (int i = -1; i <= s + 1; ++i) {
        knots.push_back(SPL_knot_at_fraction(i, o, kv->knots, kv->knot_count));
        mults.push_back(i < 0 || i > s ? 1 : o - 1);
    }
    // Neighbouring segments share their end vertex, so each adds only o - 1 new ones. Three cubic
    // segments need 3 * 3 + 1 = 10 vertices.
    const int n_vertices = s * (o - 1) + 1;
    std::vector<double> vertices(static_cast<std::size_t>(n_vertices) * dim);
    for (int i = 0; i < s; ++i) {
        const node* segment = bezier->segment[i];
        // Each segment is checked for type and length before the copy, which reads o * dim doubles
        // from it.
        if (!is_type(segment, BASIC_SEGMENT_nt) || DS_variable_length(segment) < o * dim)
            report_corrupt("SPL_convert_to_b_curve", "segment that cannot be flattened");
        // Segment i starts at vertex i * (o - 1), so its first vertex lands on the last one of the
        // segment before. With o = 4 and dim = 3, segment 1 starts at double 9 and overwrites
        // doubles 9 to 11 left by segment 0.
        std::copy_n(reinterpret_cast<const BASIC_SEGMENT_s*>(segment)->bezier_vertices, o * dim,
                    vertices.begin() + static_cast<std::ptrdiff_t>(i) * (o - 1) * dim);
    }
    const bool closed = QCU_classify_curve(reinterpret_cast<node*>(cpc)) == QCU_periodic;
    B_CURVE_s* curve = nullptr;
    require_made_curve(make_b_curve(&curve, o, n_vertices, vertices.data(), knots, mults, kv->periodic, closed, dim,
                                    DS_node_permanence(cpc)),
                       curve);
    set_curve_self_int(curve, self_int);
    return curve;
}

B_CURVE_s* convert_cpc(CPC_s* cpc)
{
    constexpr const char* routine = "SPL_convert_to_b_curve";
    // Read before the composite is completed, since completing it may add a Bezier form. A CPC
    // that arrived without one thus gets 0 and its curve is left unmarked.
    const int self_int = cpc->bezier != nullptr ? self_int_of(cpc->bezier->check) : 0;
    // This failure is reported mildly and gives a null result instead of an unwind, so callers
    // must be ready for null.
    if (!SPL_complete_cpc(cpc)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failed to convert cpc");
        return nullptr;
    }
    const BSPLINE_CURVE_s* b = cpc->bspline;
    const int o = b->order;
    const int dim = b->vertex_dimension;
    const KNOT_VECTOR_s* kv = checked_knots(b->knot_vector, b->vertex_count, o, routine);
    // The product is formed in 64 bits, so large counts cannot overflow and slip past the
    // comparison.
    if (b->bspline_vertices == nullptr || static_cast<long long>(b->vertex_count) * dim > DS_variable_length(b->bspline_vertices))
        report_corrupt(routine, "vertex count disagrees with its array");
    std::vector<double> knots;
    std::vector<int> mults;
    distinct_knots(&knots, &mults, kv->knots, kv->knot_count);
    const bool closed = QCU_classify_curve(reinterpret_cast<node*>(cpc)) == QCU_periodic;
    const int permanence = DS_node_permanence(cpc);
    B_CURVE_s* curve = nullptr;
    const CNS_b_curve_result_t result = make_b_curve(&curve, o, b->vertex_count, b->bspline_vertices->vertices,
                                                     knots, mults, kv->periodic, closed, dim, permanence);
    require_made_curve(result, curve);
    // From here the curve is owned by the guard, as the steps below may unwind; it is released
    // only when the curve is handed back or replaced.
    CNS_temporary_geometry curve_guard(curve);
    set_curve_self_int(curve, self_int);
    periodic_fix(curve);

    // Tested after `periodic_fix`, so a curve that has just lost its periodic flag skips the
    // comparison with the composite.
    if (QCU_b_curve_is_periodic(curve)) {
        cvec on_cpc{};
        const int segments = cpc->bezier->segment_count;
        // The sample is the middle of the last segment, for example 4.5 on a CPC of 5 segments. A
        // return of 4 gives no point to test, and the curve is then kept as it is.
        if (QCU_cvec_at_parm(&on_cpc, nullptr, 0, segments - 0.5, reinterpret_cast<node*>(cpc)) != 4) {
            cvec found{};
            // The sampled point is sought anywhere on the new curve, not at one parameter. If it
            // is not found, the two forms no longer describe the same shape.
            if (!COI_pvec_curve(&found, on_cpc.pvec, reinterpret_cast<node*>(curve), NULL_DOUBLE)) {
                ERR_report(module_name, file_label, routine, ERR_warning, 0,
                           "B curve of cpc has moved - make up bezier form");
                // The rebuild comes before the deletion, so if it unwinds the guard still owns the
                // first curve and deletes it.
                B_CURVE_s* rebuilt = rebuild_from_bezier(cpc, self_int);
                // The guard gives up the old curve as it is deleted, otherwise it would delete it
                // a second time on leaving.
                GDS_delete_node(static_cast<node*>(curve_guard.release()));
                curve = rebuilt;
            }
        }
    }
    take_sense(curve, cpc->sense);
    curve_guard.release();
    return curve;
}

B_CURVE_s* convert_paracurve(PARACURVE_s* para)
{
    constexpr const char* routine = "SPL_convert_to_b_curve";
    CPC_s* cpc = para->cpc;
    if (cpc == nullptr) report_corrupt(routine, "PARACURVE without its composite");
    // Only the Bezier segments are needed, so a composite that already has them is not completed.
    // The B-spline form may therefore still be absent further down.
    if (cpc->bezier == nullptr && !SPL_complete_cpc(cpc)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failed to convert cpc");
        return nullptr;
    }
    const BEZIER_CURVE_s* bezier = cpc->bezier;
    if (bezier->segment_count < 1 || bezier->segment_count > DS_variable_length(bezier))
        report_corrupt(routine, "segment count disagrees with its array");
    const int seg = para->seg;
    // Segments are numbered from 0, so a composite of 3 segments accepts 0, 1 and 2.
    if (seg < 0 || seg >= bezier->segment_count) report_corrupt(routine, "segment number outside the composite");
    const int self_int = self_int_of(bezier->check);

    CPC_s* single = nullptr;
    const node* segment = bezier->segment[seg];
    // A segment of another type has no plain Bezier vertices to copy. It is turned into a
    // temporary CPC of one segment, and that segment is used instead.
    if (!is_type(segment, BASIC_SEGMENT_nt)) {
        single = CNS_cpc_single_segment(cpc, seg, DS_temporary);
        segment = single->bezier->segment[0];
    }
    // `segment` may point into the temporary composite, so the guard has to live until the curve
    // has been made from its vertices. When the stored segment was already basic, the guard holds
    // null.
    CNS_temporary_geometry single_guard(single);
    if (!is_type(segment, BASIC_SEGMENT_nt)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failed to convert cpc");
        return nullptr;
    }
    int o = bezier->order;
    int dim = bezier->vertex_dimension;
    // The range [0, 1] stands only when the composite has no B-spline form; otherwise the knots of
    // the segment replace it, so that parameters agree with those on the whole converted curve.
    double t0 = 0.0;
    double t1 = 1.0;
    if (const BSPLINE_CURVE_s* b = cpc->bspline; b != nullptr) {
        const KNOT_VECTOR_s* kv = checked_knots(b->knot_vector, b->vertex_count, b->order, routine);
        o = b->order;
        dim = b->vertex_dimension;
        const int n = kv->knot_count;
        // The segment needs a knot at both ends. For order 4 and knots 0 0 0 0 2 5 5 5 5 there are
        // three distinct knots, so segments 0 and 1 pass and 2 is refused.
        if (seg + 1 >= SPL_count_distinct_knots(kv->knots, n, o))
            report_corrupt(routine, "segment number outside the B-spline form");
        // With the knots 0 0 0 0 2 5 5 5 5 and order 4, segment 1 runs from t0 = 2 to t1 = 5.
        t0 = kv->knots[SPL_nth_distinct_knot(seg, o, kv->knots, n)];
        t1 = kv->knots[SPL_nth_distinct_knot(seg + 1, o, kv->knots, n)];
    }
    // Order and dimension may have come from the B-spline form, so they are tested against the
    // segment itself before its vertices are read.
    if (o < 1 || dim < 1 || DS_variable_length(segment) < o * dim)
        report_corrupt(routine, "segment shorter than its order and dimension");
    const std::vector<double> knots{t0, t1};
    // Full multiplicity at both ends makes the B-spline vertices the Bezier vertices themselves. A
    // cubic has 4 + 4 = 8 knots, which is its 4 vertices plus its order.
    const std::vector<int> mults{o, o};
    B_CURVE_s* curve = nullptr;
    require_made_curve(make_b_curve(&curve, o, o, reinterpret_cast<const BASIC_SEGMENT_s*>(segment)->bezier_vertices,
                                    knots, mults, false, false, dim, DS_node_permanence(para)),
                       curve);
    set_curve_self_int(curve, self_int);
    periodic_fix(curve);
    take_sense(curve, para->sense);
    return curve;
}

// ---------------------------------------------------------------------------
// CPS and PARASURF
// ---------------------------------------------------------------------------

B_SURFACE_s* convert_cps(CPS_s* cps)
{
    constexpr const char* routine = "SPL_convert_to_b_surface";
    // As for a CPC, the check is read before completion, which may add a Bezier form that was not
    // there on arrival.
    const int self_int = cps->bezier != nullptr ? self_int_of(cps->bezier->check) : 0;
    if (!SPL_complete_cps(cps)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failed to convert cps");
        return nullptr;
    }
    // Direction 0 gives the vertices u-major, as B-surfaces hold them; the
    // v unpack checks the other knot vector.
    SPL_vertex_array va;
    SPL_knot_array u_array;
    int u_order = 0;
    SPL_unpack_bspline_surf(&va, &u_array, &u_order, reinterpret_cast<node*>(cps), 0);
    // The unpacked arrays belong to this function; the scopes free them on return and on an
    // unwind. They must outlast the making of the surface, which reads the vertices from them.
    DS_block_scope vertices_block(va.vertices);
    DS_block_scope u_block(u_array.knots);
    SPL_vertex_array unused;
    SPL_knot_array v_array;
    int v_order = 0;
    SPL_unpack_bspline_surf(&unused, &v_array, &v_order, reinterpret_cast<node*>(cps), 1);
    // The second unpack is wanted for its v knots alone, so its copy of the vertices is freed at
    // once.
    DS_free(unused.vertices);
    DS_block_scope v_block(v_array.knots);

    const BSPLINE_SURF_s* b = cps->bspline;
    std::vector<double> u_knots;
    std::vector<int> u_mults;
    std::vector<double> v_knots;
    std::vector<int> v_mults;
    distinct_knots(&u_knots, &u_mults, u_array.knots, u_array.n_knots);
    distinct_knots(&v_knots, &v_mults, v_array.knots, v_array.n_knots);
    B_SURFACE_s* surface = nullptr;
    // `col_count` is the number of vertices along u and `row_count` the number along v, matching
    // the u-major vertex array.
    require_made_surface(make_b_surface(&surface, u_order, v_order, b->col_count, b->row_count, va.vertices, u_knots,
                                        u_mults, v_knots, v_mults, u_array.periodic, v_array.periodic,
                                        b->vertex_dimension, cps->sense, DS_node_permanence(cps)),
                         surface);
    set_surface_self_int(surface, self_int);
    take_sense(surface, cps->sense);
    return surface;
}

B_SURFACE_s* convert_parasurf(PARASURF_s* para)
{
    constexpr const char* routine = "SPL_convert_to_b_surface";
    CPS_s* cps = para->cps;
    if (cps == nullptr) report_corrupt(routine, "PARASURF without its composite");
    if (cps->bezier == nullptr && !SPL_complete_cps(cps)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failed to convert cps");
        return nullptr;
    }
    const BEZIER_SURF_s* bezier = cps->bezier;
    // Multiplied in 64 bits, so the comparison with the array length cannot be fooled by overflow.
    const long long count = static_cast<long long>(bezier->col_count) * bezier->row_count;
    if (bezier->col_count < 1 || bezier->row_count < 1 || count > DS_variable_length(bezier))
        report_corrupt(routine, "patch counts disagree with their array");
    const int col = para->col;
    const int row = para->row;
    if (col < 0 || col >= bezier->col_count || row < 0 || row >= bezier->row_count)
        report_corrupt(routine, "patch outside the composite");
    const int self_int = self_int_of(bezier->check);

    CPS_s* single = nullptr;
    // Patches are stored row after row: with 5 columns, column 2 of row 1 is patch 1 * 5 + 2 = 7.
    const node* patch = bezier->patch[row * bezier->col_count + col];
    if (!is_type(patch, BASIC_PATCH_nt)) {
        single = CNS_cps_single_patch(cps, col, row, DS_temporary);
        patch = single->bezier->patch[0];
    }
    // When the patch had to be flattened, `patch` points into `single`, so the guard must stay
    // alive until the vertices have been transposed.
    CNS_temporary_geometry single_guard(single);
    if (!is_type(patch, BASIC_PATCH_nt)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failed to convert cps");
        return nullptr;
    }
    int uo = bezier->u_order;
    int vo = bezier->v_order;
    int dim = bezier->vertex_dimension;
    double u0 = 0.0, u1 = 1.0, v0 = 0.0, v1 = 1.0;
    if (const BSPLINE_SURF_s* b = cps->bspline; b != nullptr) {
        // Both knot vectors are checked before any of their knots is read, and the orders and
        // dimension then come from the same form as the knots.
        const KNOT_VECTOR_s* ku = checked_knots(b->row_knots, b->col_count, b->u_order, routine);
        const KNOT_VECTOR_s* kv = checked_knots(b->col_knots, b->row_count, b->v_order, routine);
        uo = b->u_order;
        vo = b->v_order;
        dim = b->vertex_dimension;
        // A patch needs a distinct knot on each of its four sides, hence the + 1 in both
        // directions.
        if (col + 1 >= SPL_count_distinct_knots(ku->knots, ku->knot_count, uo) ||
            row + 1 >= SPL_count_distinct_knots(kv->knots, kv->knot_count, vo))
            report_corrupt(routine, "patch outside the B-spline form");
        // These four knots give the patch the same u and v range it has on the whole converted
        // surface, in place of the unit square.
        u0 = ku->knots[SPL_nth_distinct_knot(col, uo, ku->knots, ku->knot_count)];
        u1 = ku->knots[SPL_nth_distinct_knot(col + 1, uo, ku->knots, ku->knot_count)];
        v0 = kv->knots[SPL_nth_distinct_knot(row, vo, kv->knots, kv->knot_count)];
        v1 = kv->knots[SPL_nth_distinct_knot(row + 1, vo, kv->knots, kv->knot_count)];
    }
    if (uo < 1 || vo < 1 || dim < 1 || DS_variable_length(patch) < uo * vo * dim)
        report_corrupt(routine, "patch shorter than its orders and dimension");
    // A bicubic patch of dimension 4 takes 4 * 4 * 4 = 64 doubles, just the built-in size of the
    // scratch array.
    DS_scratch_array<double, 64> u_major(uo * vo * dim);
    // Patch vertices are held in the other order from that which B-surfaces take, so they are
    // transposed to u-major first.
    REN_transpose_point_grid(u_major.data(), reinterpret_cast<const BASIC_PATCH_s*>(patch)->bezier_vertices, dim, uo,
                             vo);
    const std::vector<double> u_knots{u0, u1};
    const std::vector<int> u_mults{uo, uo};
    const std::vector<double> v_knots{v0, v1};
    const std::vector<int> v_mults{vo, vo};
    B_SURFACE_s* surface = nullptr;
    require_made_surface(make_b_surface(&surface, uo, vo, uo, vo, u_major.data(), u_knots, u_mults, v_knots, v_mults,
                                        false, false, dim, para->sense, DS_node_permanence(para)),
                         surface);
    set_surface_self_int(surface, self_int);
    take_sense(surface, para->sense);
    return surface;
}

}  // namespace

// A CPC or PARACURVE yields a new node, or null after a mild failure, and the input is not
// deleted. Other input comes back as the same pointer, null included, though a B-curve may have
// lost its periodic flag. A caller must compare the pointers before deleting either.
node* SPL_convert_to_b_curve(node* curve)
{
    if (is_type(curve, CPC_nt)) return reinterpret_cast<node*>(convert_cpc(reinterpret_cast<CPC_s*>(curve)));
    if (is_type(curve, PARACURVE_nt))
        return reinterpret_cast<node*>(convert_paracurve(reinterpret_cast<PARACURVE_s*>(curve)));
    if (is_type(curve, B_CURVE_nt)) periodic_fix(reinterpret_cast<B_CURVE_s*>(curve));
    return curve;
}

// Follows the same pattern as the curve version, except that a B-surface is returned without being
// examined.
node* SPL_convert_to_b_surface(node* surface)
{
    if (is_type(surface, CPS_nt)) return reinterpret_cast<node*>(convert_cps(reinterpret_cast<CPS_s*>(surface)));
    if (is_type(surface, PARASURF_nt))
        return reinterpret_cast<node*>(convert_parasurf(reinterpret_cast<PARASURF_s*>(surface)));
    return surface;
}

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

double SPL_cpc_parm_to_bspline(double t, CPC_s* composite)
{
    int order = 0;
    const KNOT_VECTOR_s* kv = cpc_knots(composite, &order, "SPL_cpc_parm_to_bspline");
    // For order 4 and knots 0 0 0 0 2 5 5 5 5, t = 1.5 picks the span from 2 to 5 and goes halfway
    // along it, giving 3.5.
    return SPL_knot_at_fraction(t, order, kv->knots, kv->knot_count);
}

double SPL_cpc_parm_from_bspline(double t, CPC_s* composite)
{
    int order = 0;
    const KNOT_VECTOR_s* kv = cpc_knots(composite, &order, "SPL_cpc_parm_from_bspline");
    // The reverse map: with the knots 0 0 0 0 2 5 5 5 5 and order 4, the parameter 3.5 lies in
    // span 1, halfway along, and gives 1.5.
    return SPL_fraction_at_parm(t, order, kv->knots, kv->knot_count);
}

double SPL_cps_u_parm_to_bspline(double u, CPS_s* composite)
{
    int order = 0;
    // The u map depends on the u knots alone, so u and v can be converted separately.
    const KNOT_VECTOR_s* kv = cps_knots(composite, true, &order, "SPL_cps_u_parm_to_bspline");
    return SPL_knot_at_fraction(u, order, kv->knots, kv->knot_count);
}

double SPL_cps_v_parm_to_bspline(double v, CPS_s* composite)
{
    int order = 0;
    const KNOT_VECTOR_s* kv = cps_knots(composite, false, &order, "SPL_cps_v_parm_to_bspline");
    return SPL_knot_at_fraction(v, order, kv->knots, kv->knot_count);
}

double SPL_cps_u_parm_from_bspline(double u, CPS_s* composite)
{
    int order = 0;
    // Order and knots must be of the same direction, as the order decides where the valid knot
    // range begins.
    const KNOT_VECTOR_s* kv = cps_knots(composite, true, &order, "SPL_cps_u_parm_from_bspline");
    return SPL_fraction_at_parm(u, order, kv->knots, kv->knot_count);
}

double SPL_cps_v_parm_from_bspline(double v, CPS_s* composite)
{
    int order = 0;
    const KNOT_VECTOR_s* kv = cps_knots(composite, false, &order, "SPL_cps_v_parm_from_bspline");
    return SPL_fraction_at_parm(v, order, kv->knots, kv->knot_count);
}

CPC_s* SPL_b_curve_to_cpc(B_CURVE_s* curve)
{
    constexpr const char* routine = "SPL_b_curve_to_cpc";
    const NURBS_CURVE_s* nurbs = curve->nurbs;
    if (nurbs == nullptr || nurbs->knots == nullptr || nurbs->knot_mult == nullptr ||
        nurbs->bspline_vertices == nullptr)
        report_corrupt(routine, "B-curve without its data");
    const int n = nurbs->n_knots;
    // NURBS data hold the degree, while the B-spline form and the knot count check work with the
    // order.
    const int order = nurbs->degree + 1;
    const int dim = nurbs->vertex_dim;
    if (n < 1 || n > DS_variable_length(nurbs->knots) || n > DS_variable_length(nurbs->knot_mult))
        report_corrupt(routine, "knot count disagrees with its arrays");
    long long total = 0;
    // A negative multiplicity counts as zero in the total, which is kept in 64 bits so the sum
    // cannot overflow.
    for (int i = 0; i < n; ++i) total += std::max<int>(nurbs->knot_mult->mult[i], 0);
    if (total != static_cast<long long>(nurbs->n_vertices) + order ||
        static_cast<long long>(nurbs->n_vertices) * dim > DS_variable_length(nurbs->bspline_vertices))
        report_corrupt(routine, "vertex count disagrees with the knots");
    DS_scratch_array<double, 50> knots(static_cast<int>(total));
    // Each distinct knot is written out as often as its multiplicity: 0, 1, 2 with 4, 1, 4 become
    // 0 0 0 0 1 2 2 2 2, nine knots for 5 vertices of order 4.
    BGE_expand_knots(knots.data(), nurbs->knot_mult->mult, nurbs->knots->knots, 0, n - 1);
    const int permanence = DS_node_permanence(curve);
    BSPLINE_CURVE_s* bspline = GDS_create_bspline_curve(dim, order, nurbs->n_vertices,
                                                        nurbs->bspline_vertices->vertices, knots.data(),
                                                        nurbs->periodic, permanence);
    // The CPC starts with its B-spline form only; code that needs segments, such as
    // `convert_paracurve`, completes it first.
    CPC_s* cpc = GDS_create_cpc(nullptr, bspline, permanence);
    take_sense(cpc, curve->sense);
    return cpc;
}

bool SPL_knots_uniform(const KNOT_VECTOR_s* knots, int order)
{
    if (knots == nullptr) return false;
    // The smaller of the two counts is used, so a stated count larger than the array cannot lead
    // to a read past its end.
    const int n = std::min<int>(knots->knot_count, DS_variable_length(knots));
    // Fewer than three knots leave at most one gap, with nothing to compare it against.
    if (n < 3) return true;
    const double* k = knots->knots;
    // The scale sets the tolerance of the comparisons. It is the valid range when there are knots
    // enough for both ends, otherwise the whole span.
    const double scale = order >= 1 && 2 * order <= n ? SPL_knot_range(order, k, n) : k[n - 1] - k[0];
    double gap = 0.0;
    bool have_gap = false;
    int total = 0;
    int forward = 0;
    for (int i = 0; i < n; i += forward) {
        // The walk goes from one run of equal knots to the next, so multiplicity does not count
        // against uniformity: 0 0 0 0 1 2 2 2 2 has steps 1 and 1 and is uniform, while 0 0 0 0 2
        // 5 5 5 5 has steps 2 and 3 and is not.
        SPL_knot_multiplicity(&total, &forward, k, n, i, scale);
        // The last run has no knot after it, and reading one would pass the end of the array.
        if (i + forward >= n) break;
        const double step = k[i + forward] - k[i];
        // Later steps are compared with the first, not with the one before, so small differences
        // cannot add up unnoticed.
        if (!have_gap) {
            gap = step;
            have_gap = true;
        } else if (!SPL_knots_equal(step, gap, scale)) {
            return false;
        }
    }
    return true;
}

double* SPL_map_parameter_points(int count, const double* points, bool three, interval source_u, interval source_v,
                                 interval target_u, interval target_v)
{
    const int stride = three ? 3 : 2;
    // The array is handed to the caller, who must free it. A count of zero still allocates one
    // double.
    auto* out = static_cast<double*>(
        DS_alloc(static_cast<int>(sizeof(double)) * std::max(count * stride, 1), 2, nullptr));
    // Both source intervals must have a length other than zero, as it is the divisor here.
    const double su = (target_u.high - target_u.low) / (source_u.high - source_u.low);
    const double sv = (target_v.high - target_v.low) / (source_v.high - source_v.low);
    for (int i = 0; i < count; ++i) {
        const double* p = points + static_cast<std::size_t>(i) * stride;
        double* q = out + static_cast<std::size_t>(i) * stride;
        // Mapping [0, 2] to [10, 14] gives a factor of 2, so 0.5 becomes 11. Points outside the
        // source interval are not clamped and land outside the target.
        q[0] = target_u.low + (p[0] - source_u.low) * su;
        q[1] = target_v.low + (p[1] - source_v.low) * sv;
        // The third value of a point is no parameter of either interval and is copied unchanged.
        if (three) q[2] = p[2];
    }
    return out;
}
