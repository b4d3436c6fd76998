// Conversion of bounded pieces of curves to B-curves: exact where the
// curve allows it (lines, circles, ellipses, B-curves, SP-curves on
// planes), otherwise within a tolerance by the Bezier segment trees of the
// approximation module, by the approximation of SP-curves, or by marching
// along the curve and interpolating the marched points.
//
// Invariants:
// - A result comes back in the permanence asked for and nothing else does:
//   work curves and data are temporary and deleted on every way out, an
//   unwind included, and a result is made permanent only once every check
//   has passed, so a failing maker leaves nothing permanent behind.
// - A result runs the way the piece runs, from its start to its end.
// - Results: 1 exact (error `RES_linear`), 2 approximated (the error
//   reached), 3 failed with no curve, 5 tolerance missed (error null).
#include "kernel/construct/std.h"

#include "kernel/construct/bcu.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/maths/spl.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "STD";
constexpr const char* file_label = "STD_CONVERT_CURVE";

// Components below this count as 0 when points are compared.
constexpr double negligible_component = 1e-12;

// Marched points and interpolation vertices kept on the stack.
constexpr int local_points = 50;
// Three vertices for each point are enough for `interpolate`, which makes 3n - 2 of them: 50
// points give 148 vertices against room for 150.
constexpr int local_vertices = 3 * local_points;

// SP-curves whose parameter-space curve has more distinct knots than this
// take the general approximation.
constexpr int most_sp_knots = 599;

// A B-curve piece this close to its natural ends (in angular precisions)
// converts whole.
constexpr double whole_curve_factor = 1000.0;

// Refinement levels of the cubic arc approximations.
constexpr int last_arc_level = 8;

// What the caller asked for, passed unchanged through `dispatch`. `convert_by_approximation` works
// on its own copy of the tolerance because one of its fallbacks replaces it.
struct conversion_options {
    double tolerance;
    // Asks for degree 3: lower degrees are raised exactly, while a B-curve of degree 4 or more
    // goes to the approximation.
    bool cubic;
    // Sends circles, ellipses and rational B-curves to an approximation, since the exact routes
    // keep their weights.
    bool non_rational;
    int perm;
    // Lets an SP-curve try the plane mapping and `STD__sp_approx` before the segment trees. Only
    // the default case of `dispatch` hands it on; the other cases pass false.
    bool sp_exact;
};

// Reads the sense through the field table of the node type, so one function serves every curve
// type. A type without a sense field counts as '+', that is, as running along its own parameter.
char sense_of(const node* curve)
{
    const int offset = DS_field_offset(DS_node_type(curve), "sense");
    return offset >= 0 ? *(reinterpret_cast<const char*>(curve) + offset) : '+';
}

double length(vector v) { return std::sqrt(dot(v, v)); }

// Accepts null, so callers can test the outcome of an extraction or conversion without checking
// the pointer first.
bool is_type(const void* n, int type) { return n != nullptr && DS_node_type(n) == type; }

vector snapped(vector d)
{
    for (double* c : {&d.x, &d.y, &d.z})
        if (std::fabs(*c) < negligible_component) *c = 0.0;
    return d;
}

// Compares squared lengths, which needs no root. The bound itself still counts as coincident.
bool within_linear(vector a, vector b)
{
    const vector d = snapped(a - b);
    return dot(d, d) <= RES_linear() * RES_linear();
}

// Wraps temporary data into a B-curve (knot type reclassified, closed flag
// recomputed, a periodic curve that is not closed refused), flips it for a
// '-' piece and makes it permanent for `perm` 2. Null, with the data freed,
// when the maker refuses.
node* finished_b_curve(NURBS_CURVE_s* data, bool flip, int perm)
{
    // Holds the data until the maker has produced a node. From then on the node answers for the
    // data, so it is released here even when the status turns out to be a refusal; otherwise both
    // owners would free it.
    BGE_nurbs_curve_owner owned(data);
    B_CURVE_s* made = nullptr;
    const CNS_b_curve_result_t status = CNS_b_curve_from_nurbs(&made, data, true, true, false, true, false);
    if (made != nullptr) owned.release();
    // Takes the node before the status is looked at, so a node that came with a refusal is deleted
    // on the return below.
    CNS_temporary_geometry curve(reinterpret_cast<node*>(made));
    if (status != CNS_b_curve_made || made == nullptr) return nullptr;
    // The data runs along increasing parameter while a '-' piece runs against it. Flipping the
    // sense turns the curve round without touching vertices or knots.
    if (flip) GDS_flip_sense(curve.get());
    // Comes last, when nothing further can fail; a permanent node would outlive a failure.
    if (perm == DS_permanent) GDS_make_permanent(curve.get());
    return static_cast<node*>(curve.release());
}

// New temporary data with room for the source raised by `by` degrees.
NURBS_CURVE_s* data_for_raising(const NURBS_CURVE_s* source, int by)
{
    // The sizes are generous upper bounds. A line of degree 1 with 2 knots and 2 vertices raised
    // by 2 gets room for 2 + 2 + 2 = 6 knots and 2 + 2 + 6 * 2 = 16 vertices, where a single cubic
    // span needs 4 vertices.
    const int p = source->degree;
    const int n_knots = source->n_knots + 2 * p + 2;
    const int n_vertices = source->n_vertices + 2 * p + n_knots * by;
    return BGE_create_nurbs_curve(n_vertices * source->vertex_dim, n_knots);
}

// Raises the data to degree 3 into new temporary data; null when the
// raising fails.
NURBS_CURVE_s* raised_to_cubic(const NURBS_CURVE_s* source)
{
    // The source must be below degree 3, or there is nothing to raise. `convert_b_curve_piece`
    // tests this before it calls.
    const int by = 3 - source->degree;
    // The source is only read and stays with its owner. The new data is freed here if the raising
    // fails and otherwise passes to the caller.
    BGE_nurbs_curve_owner raised(data_for_raising(source, by));
    if (BCU_raise_degree(raised.get(), source, by, nullptr, 0) != 0) return nullptr;
    return raised.release();
}

// ------------------------------------------------------------------ lines

int convert_line(node** result, const cvec* start, const cvec* end, const conversion_options& o)
{
    if (!o.cubic) {
        *result = STD_convert_line_circle(start, end, NULL_INT, o.perm);
        return *result != nullptr ? STD_conversion_exact : STD_conversion_failed;
    }
    // The degree 1 curve is only a source for the raising, so it is temporary whatever permanence
    // was asked for, and it is deleted on return.
    const CNS_temporary_geometry line(STD_convert_line_circle(start, end, NULL_INT, DS_temporary));
    if (line.get() == nullptr) return STD_conversion_failed;
    // Raising writes into separate data, so the result shares nothing with the temporary line that
    // is about to go.
    NURBS_CURVE_s* raised = raised_to_cubic(reinterpret_cast<B_CURVE_s*>(line.get())->nurbs);
    if (raised == nullptr) return STD_conversion_failed;
    *result = finished_b_curve(raised, false, o.perm);
    return *result != nullptr ? STD_conversion_exact : STD_conversion_failed;
}

// ---------------------------------------------------------------- marching

struct marched_point {
    // Becomes a point the interpolated curve passes through.
    vector position;
    // Points the way the march runs. `approximate_by_marching` negates it when it reverses the
    // order.
    vector tangent;
    // Becomes a knot of the interpolated curve, so parameters have to increase strictly once the
    // points are in order.
    double parameter;
};

// The points accepted so far: the first `local_points` on the stack, the
// rest in a workspace block that grows by doubling.
struct marched_points {
    marched_point local[local_points];
    // Null as long as the points fit on the stack; `data` relies on this to choose between the two
    // stores.
    marched_point* block = nullptr;
    int capacity = local_points;
    int count = 0;

    // Frees the block on an unwind out of the march as well as on a normal return.
    ~marched_points()
    {
        if (block != nullptr) DS_free(block);
    }
    marched_point* data() { return block != nullptr ? block : local; }
    void add(const marched_point& p)
    {
        // The 51st point moves everything into a block of 100, the 101st into one of 200. The new
        // block is allocated and filled before the old one is freed, so a failing allocation
        // leaves the stored points and their owner intact.
        if (count == capacity) {
            const int grown = 2 * capacity;
            auto* bigger =
                static_cast<marched_point*>(DS_alloc(static_cast<int>(sizeof(marched_point)) * grown, 2, nullptr));
            const marched_point* old = data();
            for (int i = 0; i < count; ++i) bigger[i] = old[i];
            if (block != nullptr) DS_free(block);
            block = bigger;
            capacity = grown;
        }
        // Asks `data` again because the store may just have moved; a pointer taken before the
        // growth would be stale.
        data()[count++] = p;
    }
};

// Callback of the march: it appends the newest step to the `marched_points` handed over as user
// data and lets the march go on.
int add_marched_point(MAR_controls*, MAR_step** ring, void* user_data)
{
    const MAR_step* step = ring[0];
    // Falls back on the parameter of the step's curve point when the step itself carries none.
    const double t = step->parameter != NULL_DOUBLE ? step->parameter : step->cvec->t;
    static_cast<marched_points*>(user_data)->add({step->cvec->pvec, step->tangent, t});
    return MAR_accept;
}

// -------------------------------------------------------- SP-curves, planes

// The planar SP-curve over [t0, t1] as the exact B-curve of its
// parameter-space piece mapped onto the plane: 1, or 3.
int convert_planar_sp_curve(node** result, SP_CURVE_s* curve, double t0, double t1, int perm)
{
    // Cuts the piece out in the parameter space of the plane. The extract is temporary and only
    // read below.
    const CNS_temporary_geometry piece(
        CNS_extract_curve_interval(reinterpret_cast<node*>(curve->b_curve), t0, t1, 1, DS_temporary, false));
    if (!is_type(piece.get(), B_CURVE_nt)) return STD_conversion_failed;
    const NURBS_CURVE_s* data = reinterpret_cast<B_CURVE_s*>(piece.get())->nurbs;
    const int dim = data->vertex_dim;
    const bool rational = data->rational != 0;
    // (u, v), or (u w, v w, w) when rational: any other shape is no
    // parameter-space curve this mapping can read.
    if (dim != (rational ? 3 : 2)) return STD_conversion_failed;
    // Position on a plane is affine in (u, v), so mapping the vertices and keeping degree, knots
    // and weights maps the whole curve without error.
    const int n = data->n_vertices;
    DS_scratch_array<double, 4 * local_vertices> vertices(4 * n);
    const double* in = data->bspline_vertices->vertices;
    for (int i = 0; i < n; ++i) {
        // Rational vertices are held multiplied by their weight: the plane
        // point is taken at the true (u, v) and multiplied back.
        const double w = rational ? in[i * dim + 2] : 1.0;
        // Written as a negated comparison so that a weight that is not a number is refused along
        // with 0, before the divisions below.
        if (!(std::fabs(w) > 0.0)) return STD_conversion_failed;
        svec at{};
        if (QSU_svec_at_parms(&at, nullptr, 0, 0, in[i * dim] / w, in[i * dim + 1] / w, curve->surface, false, false) >
                2 ||
            vector_is_null(at.pvec))
            return STD_conversion_failed;
        vertices.add(w * at.pvec.x);
        vertices.add(w * at.pvec.y);
        vertices.add(w * at.pvec.z);
        if (rational) vertices.add(w);
    }
    // Copied one by one because the maker takes multiplicities as `int`.
    DS_scratch_array<int, local_points> mults(data->n_knots);
    for (int i = 0; i < data->n_knots; ++i) mults.add(data->knot_mult->mult[i]);
    B_CURVE_s* made = nullptr;
    // One more real per vertex than in parameter space: 2 becomes 3, and 3 with a weight becomes
    // 4. The curve is built temporary so that the later steps can still drop it.
    const CNS_b_curve_result_t status =
        CNS_b_curve(&made, data->degree, n, vertices.data(), data->n_knots, data->knots->knots, mults.data(), true, 1,
                    true, true, data->periodic != 0, true, data->closed != 0, rational, dim + 1, false,
                    data->curve_form, DS_temporary);
    CNS_temporary_geometry owned(reinterpret_cast<node*>(made));
    if (status != CNS_b_curve_made || made == nullptr) return STD_conversion_failed;
    // The extract follows the parameter-space curve, so a '-' SP-curve has to be turned round to
    // run the way the piece does.
    if (curve->sense == '-') GDS_flip_sense(owned.get());
    if (perm == DS_permanent) GDS_make_permanent(owned.get());
    *result = static_cast<node*>(owned.release());
    return STD_conversion_exact;
}

// ------------------------------------------------ Bezier segment collection

struct segment_collection {
    node** segments;
    int count;
};

// First pass over the tree: counts the segments so that the array for `collect_segment` can be
// sized exactly.
int count_segment(node*, double, double, int, int, void* data)
{
    ++*static_cast<int*>(data);
    return 1;
}

// Second pass: stores each segment at the next index. It does no bounds check, so it has to visit
// the same segments as the counting pass.
int collect_segment(node* segment, double, double, int, int, void* data)
{
    auto* c = static_cast<segment_collection*>(data);
    c->segments[c->count++] = segment;
    return 1;
}

// The temporary B-curve of a tree of cubic Bezier segments, through a
// composite curve on them; null when the conversion gives none.
node* b_curve_of_segment_tree(node* tree, bool minus)
{
    int n = 0;
    // Both passes take the same arguments, since the array is sized by the first and filled by the
    // second.
    QCU_all_basic_segs_do(tree, 4, 3, 0.0, 1.0, count_segment, &n);
    // A tree without segments cannot give a composite curve, so it counts as no conversion.
    if (n < 1) return nullptr;
    DS_scratch_array<node*, local_points> segments(n);
    segment_collection collected{segments.data(), 0};
    QCU_all_basic_segs_do(tree, 4, 3, 0.0, 1.0, collect_segment, &collected);
    if (collected.count != n) return nullptr;
    BEZIER_CURVE_s* bezier = GDS_create_bezier_curve(3, n, 4, segments.data(), 'V', DS_temporary);
    CPC_s* cpc = GDS_create_cpc(bezier, nullptr, DS_temporary);
    const CNS_temporary_geometry composite(reinterpret_cast<node*>(cpc));
    // Set before the conversion so that the B-curve is made from the composite curve as it runs,
    // which spares the caller a flip.
    if (minus) cpc->sense = '-';
    node* converted = SPL_convert_to_b_curve(reinterpret_cast<node*>(cpc));
    // The conversion is typed as any node, so anything but a B-curve is turned into null here;
    // `convert_by_approximation` reports that as a failure.
    return is_type(converted, B_CURVE_nt) ? converted : nullptr;
}

// Approximates the piece by a segment tree and converts that, in a frame
// of its own so that the tree and the composite curve go with it; only the
// B-curve is moved out, next to `anchor`. 0 with `*result` (null when the
// conversion gave none), else the approximation's failure code.
int approximate_by_segment_tree(node** result, double* deviation, node* curve, interval range, double tolerance,
                                bool minus, node* anchor)
{
    const DS_temp_scope work;
    node* tree = nullptr;
    const int approximated = CNS_approx_curve(&tree, deviation, curve, range.low, range.high, tolerance, 1);
    // `*result` is not written on this way out, so the caller has to start it at null.
    if (approximated != 0) return approximated;
    node* converted = b_curve_of_segment_tree(tree, minus);
    if (converted != nullptr) {
        // Has to happen while `work` is still open: whatever is left in the frame goes when the
        // scope ends. The dependents are moved after the curve itself, so that they follow it to
        // its new place.
        DS_reincarnate(converted, 2, anchor);
        GDS_reincarnate_dependents(converted);
    }
    *result = converted;
    return 0;
}

// --------------------------------------------------- general approximation

int convert_by_approximation(node** result, double* error, const cvec* start, const cvec* end,
                             const conversion_options& o, bool sp_exact)
{
    node* curve = start->curve;
    const int type = DS_node_type(curve);
    double tolerance = o.tolerance;
    int code = STD_conversion_approximated;
    double f = 0.1;
    // Copies, because the parameterising below writes into the points while the caller's are const
    // and are still needed for the march.
    cvec s = *start;
    cvec e = *end;
    const interval range = QCU_parameterise_b_curve(&s, &e);
    const int closure = QCU_classify_curve(curve);
    const bool minus = sense_of(curve) == '-';
    const CHART_s* chart = type == INTERSECTION_nt ? reinterpret_cast<INTERSECTION_s*>(curve)->chart : nullptr;
    const double chordal = chart != nullptr ? chart->chordal_error : NULL_DOUBLE;
    // A chart whose chordal error is below ten times the tolerance is good enough to march on
    // directly. With tolerance 1e-5 and chordal error 5e-5, 5e-6 < 1e-5 holds; the march then gets
    // 1e-5 / 0.1 = 1e-4 and the error reported is 5e-6.
    const bool accurate_chart = chordal != NULL_DOUBLE && 0.1 * chordal < tolerance;

    bool march = accurate_chart;
    // Only the routes that work on a parameter range need one. The march starts from the end
    // points themselves, so an accurate chart goes ahead without it.
    if (!march && interval_is_null(range)) return STD_conversion_failed;
    if (!march && sp_exact && type == SP_CURVE_nt) {
        auto* sp = reinterpret_cast<SP_CURVE_s*>(curve);
        const B_CURVE_s* uv = sp->b_curve;
        // A parameter-space curve that is no B-curve gets degree 0 and so fails the `degree < 2`
        // test below, which leads to the general approximation unless the plane branch is taken.
        const int degree = is_type(uv, B_CURVE_nt) ? uv->nurbs->degree : 0;
        const int n_knots = is_type(uv, B_CURVE_nt) ? uv->nurbs->n_knots : 0;
        bool general = false;
        if (is_type(sp->surface, PLANE_nt) && closure == 2) {
            // The mapping keeps the degree, so with a cubic result asked for it serves only degree
            // 3. If it is skipped or fails, `general` stays false and `STD__sp_approx` takes over.
            if ((!o.cubic || degree == 3) &&
                convert_planar_sp_curve(result, sp, range.low, range.high, o.perm) == STD_conversion_exact) {
                *error = RES_linear();
                return STD_conversion_exact;
            }
        } else {
            general = degree < 2 || n_knots > most_sp_knots;
        }
        // Final for the SP-curve: a miss here is reported as a missed tolerance and does not go on
        // to the segment tree or the march.
        if (!general) {
            if (STD__sp_approx(result, curve, range.low, range.high, tolerance, o.perm))
                return STD_conversion_approximated;
            *error = NULL_DOUBLE;
            return STD_conversion_tolerance_missed;
        }
    }
    if (!march) {
        double deviation = NULL_DOUBLE;
        // Allocated before the work frame of `approximate_by_segment_tree` opens, so a curve moved
        // next to it lands outside that frame. The block serves no other purpose and is freed on
        // every way out.
        void* anchor = DS_alloc(static_cast<int>(sizeof(double)), 2, nullptr);
        const DS_block_scope anchor_freed(anchor);
        node* converted = nullptr;
        const int approximated = approximate_by_segment_tree(&converted, &deviation, curve, range, tolerance, minus,
                                                             static_cast<node*>(anchor));
        if (approximated == 0) {
            if (converted == nullptr) return STD_conversion_failed;
            // Done only after the null test and once the work frame is gone; until here the curve
            // is temporary.
            if (o.perm == DS_permanent) GDS_make_permanent(converted);
            *result = converted;
            *error = deviation;
            return STD_conversion_approximated;
        }
        // Only this code counts as a missed tolerance; any other failure is a plain one. An
        // SP-curve gets a second try by marching, with a tolerance 1.5 times finer: 1e-5 becomes
        // about 6.7e-6.
        if (approximated == 4) {
            code = STD_conversion_tolerance_missed;
            if (type == SP_CURVE_nt) {
                f = 1.5;
                march = true;
            }
        } else {
            code = STD_conversion_failed;
        }
        // Last resort for an intersection after any failure of the tree. Since `f` is still 0.1, a
        // chordal error of 2e-4 gives a march at 2e-3 and a reported error of 2e-5.
        if (!march && type == INTERSECTION_nt && chordal != NULL_DOUBLE) {
            tolerance = chordal;
            march = true;
        }
    }
    if (!march) {
        if (code == STD_conversion_tolerance_missed) *error = NULL_DOUBLE;
        return code;
    }
    // Only SP-curves and intersections get here, and an intersection only with a chordal error, so
    // `f * chordal` below is a real number.
    code = approximate_by_marching(result, start, end, tolerance / f, o.perm);
    // The error marching stands for, whatever the march gave; only a missed
    // tolerance has none.
    if (type == SP_CURVE_nt) *error = tolerance;
    if (type == INTERSECTION_nt) *error = f * chordal;
    if (code == STD_conversion_tolerance_missed) *error = NULL_DOUBLE;
    return code;
}

// ---------------------------------------------------------- B-curve pieces

// t, or a distinct knot of the curve within `RES_linear` of it whose point
// lies within `RES_linear` of the point at t (the knot below tried first).
double snapped_to_knot(B_CURVE_s* curve, double t)
{
    const NURBS_CURVE_s* data = curve->nurbs;
    const double* knots = data->knots->knots;
    const int n = data->n_knots;
    int index = 0;
    // Nothing to snap when the parameter is already located on a knot.
    if (BGE_locate_knot(&index, knots, n, t)) return t;
    cvec at_t{};
    if (QCU_cvec_at_parm(&at_t, nullptr, 0, t, reinterpret_cast<node*>(curve)) > 3) return t;
    // `n` stands for no knot above. With knots 0, 1, 2 and t just under 1, index 1 gives above 1
    // and below 0; for t past the last knot, above is 3 and below is 2.
    const int above = knots[index] > t ? index : n;
    const int below = above == n ? n - 1 : above - 1;
    for (const int k : {below, above}) {
        if (k < 0 || k >= n || std::fabs(knots[k] - t) > RES_linear()) continue;
        cvec at_knot{};
        if (QCU_cvec_at_parm(&at_knot, nullptr, 0, knots[k], reinterpret_cast<node*>(curve)) > 3) continue;
        // Closeness in parameter alone is not enough: on a fast curve a small step in t can move
        // the point further than `RES_linear`, and snapping would then shift the end of the piece.
        if (within_linear(at_knot.pvec, at_t.pvec)) return knots[k];
    }
    return t;
}

int convert_b_curve_piece(node** result, double* error, const cvec* start, const cvec* end,
                          const conversion_options& o)
{
    auto* curve = reinterpret_cast<B_CURVE_s*>(start->curve);
    const NURBS_CURVE_s* own = curve->nurbs;
    // Neither lowering the degree nor dropping the weights is exact in general, so these curves
    // leave the exact route before any work is done.
    if ((o.cubic && own->degree >= 4) || (o.non_rational && own->rational))
        return convert_by_approximation(result, error, start, end, o, false);

    cvec s = *start;
    cvec e = *end;
    QCU_parameterise_cvec(&s, 1);
    QCU_parameterise_cvec(&e, 1);
    QCU_p_space_class space{};
    // Starts at null so that an end which the classification leaves unset is recognised below and
    // the curve is not taken as whole.
    space.range = {NULL_DOUBLE, NULL_DOUBLE};
    QCU_classify_p_space(&space, start->curve);
    const bool minus = curve->sense == '-';
    // A '-' piece starts at its higher parameter. One running from 0.8 to 0.2 gives low 0.2 and
    // high 0.8.
    const double t_low = minus ? e.t : s.t;
    const double t_high = minus ? s.t : e.t;
    const double near = whole_curve_factor * RES_angular();
    // Every value is tested against null first, since `NULL_DOUBLE` is a marker and must not enter
    // the differences.
    const bool whole = t_low != NULL_DOUBLE && t_high != NULL_DOUBLE && space.range.low != NULL_DOUBLE &&
                       space.range.high != NULL_DOUBLE && std::fabs(space.range.low - t_low) <= near &&
                       std::fabs(space.range.high - t_high) <= near;

    // Owns whatever new data the steps below make, while `data` points at the current source: the
    // curve's own data, the extract or the raised copy.
    BGE_nurbs_curve_owner extracted;
    const NURBS_CURVE_s* data = own;
    if (!whole) {
        if (t_low == NULL_DOUBLE || t_high == NULL_DOUBLE) return STD_conversion_failed;
        const interval range = QCU_parameterise_b_curve(&s, &e);
        if (interval_is_null(range) || !(range.low <= range.high)) return STD_conversion_failed;
        // A cut just beside a knot would leave a tiny span at the end of the extract, so the ends
        // are moved onto such a knot where that keeps the point.
        const double t0 = snapped_to_knot(curve, range.low);
        const double t1 = snapped_to_knot(curve, range.high);
        // Checked again because each end was snapped on its own.
        if (!(t0 <= t1)) return STD_conversion_failed;
        int n_reals = 0;
        int n_knots = 0;
        // The sizes hold only for the same interval and flag, so this call and the extraction
        // below must be given the same values.
        BCU_extract_size(&n_reals, &n_knots, own, t0, t1, true);
        extracted.reset(BGE_create_nurbs_curve(n_reals, n_knots));
        if (BCU_extract_interval(extracted.get(), own, t0, t1, true, nullptr, 0, 0) != 0)
            return STD_conversion_failed;
        data = extracted.get();
    }
    if (o.cubic && data->degree < 3) {
        // Raised before `extracted` is reset, because `data` may point into what it holds and
        // would be freed under the raising.
        NURBS_CURVE_s* raised = raised_to_cubic(data);
        if (raised == nullptr) return STD_conversion_failed;
        extracted.reset(raised);
        data = raised;
    }
    // Reached when the curve was taken whole and not raised. The maker takes over the data it is
    // given, so the curve's own data must be copied or two curves would hold it.
    if (data == own) {
        extracted.reset(BGE_create_nurbs_curve(own->n_vertices * own->vertex_dim, own->n_knots));
        BCU_copy_data(extracted.get(), own);
    }
    *result = finished_b_curve(extracted.release(), minus, o.perm);
    if (*result == nullptr) return STD_conversion_failed;
    *error = RES_linear();
    return STD_conversion_exact;
}

// ------------------------------------------------------ non-rational conics

bool conic_approximation_ok(const NURBS_CURVE_s* data, node* conic, double tolerance, int samples)
{
    const double* knots = data->knots->knots;
    const BGE_mult* m = data->knot_mult->mult;
    // Counts `degree + 1` knots with multiplicity from either end, which limits the check to the
    // spans where the curve is defined. A periodic curve also leaves out one span at each end.
    const int first = BGE_knot_index_from_start(data->degree + 1, data->n_knots, m);
    const int last = BGE_knot_index_from_end(data->degree + 1, data->n_knots, m);
    const int skip = data->periodic ? 1 : 0;
    for (int k = first + skip; k < last - skip; ++k) {
        const double h = (knots[k + 1] - knots[k]) / (samples + 1);
        for (int j = 1; j <= samples - 1; ++j) {
            vector point[1];
            if (BCU_de_boor_eval(point, data, knots[k] + j * h, true, 0) != 0) return false;
            REL_cu_est_s estimate{};
            // The estimate is only a starting value; `REL_to_curve` refines it, so the distance is
            // taken to a point on the conic and not between points of equal parameter.
            REL_est_parm_on_curve(&estimate, conic, point[0]);
            cvec relaxed{};
            int code = REL_cu_fail;
            // A point that cannot be relaxed leaves the distance unknown, and this counts as not
            // being within tolerance.
            if (!REL_to_curve(&relaxed, &code, 1, &estimate, 0) || code != 0) return false;
            // The negated comparison also refuses a distance that is not a number.
            if (!(length(point[0] - relaxed.pvec) < tolerance)) return false;
        }
    }
    return true;
}

// The starting refinement level of the cubic arcs for the tolerance: finer
// tolerances start at finer levels.
int starting_arc_level(double span, double tolerance)
{
    double factor = 0.0;
    if (tolerance <= 1e-8)
        factor = 4.0;
    else if (tolerance <= 1e-7)
        factor = 2.6315789473684212;
    else if (tolerance <= 1e-6)
        factor = 1.8181818181818181;
    else if (tolerance <= 1e-5)
        factor = 1.25;
    else if (tolerance <= 1e-4)
        factor = 0.8333333333333334;
    else
        return 0;
    // One more than the whole quarter turns in the span, so `span / quarters` stays below a
    // quarter turn. With the largest factor, 4, `g` stays below 6.29 and the level returned is at
    // most 5, inside `last_arc_level`.
    const int quarters = 1 + static_cast<int>(2.0 * span / std::numbers::pi);
    // For a half turn at tolerance 1e-8 there are 1 + 2 = 3 parts, g is 3.1416 / 3 * 4 = 4.19 and
    // the level is 4 - 1 = 3. A quarter turn at 1e-5 gives 1.5708 / 2 * 1.25 = 0.98 and level 0.
    const double g = span / quarters * factor;
    // Capped before the cast, as converting a double too large for `int` is undefined.
    const int whole = g < 1.0 ? 0 : static_cast<int>(std::min(g, 1e6));
    return whole < 1 ? 0 : whole - 1;
}

// The non-rational cubic B-curve of a circle or ellipse piece at the first
// refinement level that keeps within the tolerance; null when none up to
// the last level does or the maker refuses.
node* convert_conic_non_rational(const cvec* start, const cvec* end, double tolerance, int perm)
{
    node* conic = start->curve;
    cvec s = *start;
    cvec e = *end;
    const interval range = QCU_parameterise_b_curve(&s, &e);
    if (interval_is_null(range)) return nullptr;
    const bool forward = sense_of(conic) != '-';
    const bool circle = DS_node_type(conic) == CIRCLE_nt;
    // The starting level is only a guess; each level is measured against the conic and the first
    // that passes is taken, which keeps the number of vertices down.
    for (int level = starting_arc_level(range.high - range.low, tolerance); level <= last_arc_level; ++level) {
        // Declared inside the loop so that the data of a rejected level is freed before the next
        // one is built.
        BGE_nurbs_curve_owner data;
        if (circle) {
            const auto* c = reinterpret_cast<const CIRCLE_s*>(conic);
            data.reset(CNS_cubic_circle(c->centre, c->normal, c->radius, s.pvec, range.low, range.high, forward, level));
        } else {
            const auto* el = reinterpret_cast<const ELLIPSE_s*>(conic);
            // The ellipse stores only its major axis direction; the minor one is completed from
            // the normal.
            const CNS_ellipse_data ellipse{el->centre, el->normal, el->x_axis, cross(el->normal, el->x_axis),
                                           el->major_radius, el->minor_radius};
            data.reset(CNS_ellipse_b_curve(&ellipse, range, forward, level));
        }
        if (data.get() == nullptr || !conic_approximation_ok(data.get(), conic, tolerance, circle ? 3 : 5)) continue;
        // No flip here: the direction went into the builders as `forward`.
        return finished_b_curve(data.release(), false, perm);
    }
    return nullptr;
}

// ------------------------------------------------- constant-parameter lines

struct iso_line {
    // Null until `find_iso_parameter_surface` succeeds, which sets both fields together.
    node* surface = nullptr;
    QCS_isoparm record{};
};

// Whether the line leaves the surface's extended parameter space by more
// than `RES_linear` at a bounded end.
bool iso_line_outside_surface(node* surface, const QCS_isoparm& line)
{
    QSU_p_space_class space{};
    QSU_classify_extended_p_space(&space, surface);
    const double tol = RES_linear();
    // A line of constant u runs in v and the other way round. The `c_` values limit the constant
    // parameter and the `r_` values the running one.
    const bool u_constant = line.u_or_v == 0;
    const int c_start = u_constant ? space.u_start : space.v_start;
    const int c_end = u_constant ? space.u_end : space.v_end;
    const interval c_range = u_constant ? space.u : space.v;
    const int r_start = u_constant ? space.v_start : space.u_start;
    const int r_end = u_constant ? space.v_end : space.u_end;
    const interval r_range = u_constant ? space.v : space.u;
    // The span may be given in descending order, so it is sorted before it is compared with the
    // range.
    const double low = std::min(line.span.low, line.span.high);
    const double high = std::max(line.span.low, line.span.high);
    // Only an end classified as 1 limits the line. With a range ending at 1, a constant value of 1
    // plus half of `RES_linear` is still inside and 1 plus twice that is outside.
    if (c_start == 1 && line.value < c_range.low - tol) return true;
    if (c_end == 1 && line.value > c_range.high + tol) return true;
    if (r_start == 1 && low < r_range.low - tol) return true;
    if (r_end == 1 && high > r_range.high + tol) return true;
    return false;
}

// The B-surface (the first or second of an intersection, the surface of an
// SP-curve) along whose constant-parameter line the piece runs.
bool find_iso_parameter_surface(iso_line* found, const bounded_curve* piece)
{
    node* curve = piece->start->curve;
    // Slots that stay null are passed over by the type test in the loop, so an SP-curve needs no
    // special case and other curve types find nothing.
    node* candidates[2] = {nullptr, nullptr};
    if (DS_node_type(curve) == INTERSECTION_nt) {
        candidates[0] = reinterpret_cast<INTERSECTION_s*>(curve)->surface[0];
        candidates[1] = reinterpret_cast<INTERSECTION_s*>(curve)->surface[1];
    } else if (DS_node_type(curve) == SP_CURVE_nt) {
        candidates[0] = reinterpret_cast<SP_CURVE_s*>(curve)->surface;
    }
    for (node* surface : candidates) {
        if (!is_type(surface, B_SURFACE_nt)) continue;
        // Fresh copies for each surface, because the query takes pointers to points it may alter,
        // and what one surface leaves in them must not reach the next.
        cvec s = *piece->start;
        cvec e = *piece->end;
        const QCS_isoparm_query query{&s, &e, surface, 1, 1, 1};
        QCS_isoparm record{};
        if (!QCS_bcurve_isoparameter(&record, &query) || record.u_or_v > 1 || record.value == NULL_DOUBLE) continue;
        if (iso_line_outside_surface(surface, record)) continue;
        // Written only when every test has passed, and the first surface that qualifies wins, so a
        // false return leaves `found` as it was.
        found->surface = surface;
        found->record = record;
        return true;
    }
    return false;
}

// ------------------------------------------------------------------ dispatch

int dispatch(node** result, double* error, const cvec* start, const cvec* end, const conversion_options& o,
             bool new_entry)
{
    // Pieces on one curve are told apart by the type of the start point's curve alone; the end
    // point is taken to lie on the same curve.
    switch (DS_node_type(start->curve)) {
    case LINE_nt: return convert_line(result, start, end, o);
    case CIRCLE_nt:
    case ELLIPSE_nt:
        if (o.non_rational) {
            // Only the newer entry tries the refined cubic arcs first. When no level is good
            // enough it joins the older entry in the general approximation.
            if (new_entry) {
                *result = convert_conic_non_rational(start, end, o.tolerance, o.perm);
                if (*result != nullptr) return STD_conversion_approximated;
            }
            return convert_by_approximation(result, error, start, end, o, false);
        }
        *result = STD_convert_line_circle(start, end, NULL_INT, o.perm);
        if (*result == nullptr) return STD_conversion_failed;
        *error = RES_linear();
        return STD_conversion_exact;
    case PARACURVE_nt:
        ERR_report(module_name, file_label, new_entry ? "STD_convert_curve_new" : "STD_convert_curve",
                   ERR_mild_internal, 0, "Code for converting PARACURVE has gone");
        return STD_conversion_failed;
    case CPC_nt:
        ERR_report(module_name, file_label, new_entry ? "STD_convert_curve_new" : "STD_convert_curve",
                   ERR_mild_internal, 0, "Code for converting CPC has gone");
        return STD_conversion_failed;
    case B_CURVE_nt: return convert_b_curve_piece(result, error, start, end, o);
    // Intersections and SP-curves arrive here, and this is the one call that passes on the
    // caller's `sp_exact`.
    default: return convert_by_approximation(result, error, start, end, o, o.sp_exact);
    }
}

}  // namespace

// Entry that reports the error. It is preset to the tolerance, so a route that approximates
// without measuring its deviation reports the tolerance, and so does a refused argument.
int STD_convert_curve(node** result, double* error, const cvec* start, const cvec* end, double tolerance, bool cubic,
                      bool non_rational, int perm, bool sp_exact)
{
    *result = nullptr;
    *error = tolerance;
    if (start == nullptr || end == nullptr || start->curve == nullptr) return STD_conversion_failed;
    const conversion_options o{tolerance, cubic, non_rational, perm, sp_exact};
    const int code = dispatch(result, error, start, end, o, false);
    // Makes the rule hold for lines too, as `convert_line` does not write an error itself.
    if (code == STD_conversion_exact) *error = RES_linear();
    return code;
}

// Entry without an error output. Before the dispatch it tries to replace an intersection or
// SP-curve that runs along a constant-parameter line of a B-surface by that line, which may then
// convert as a simpler curve type.
int STD_convert_curve_new(node** result, const bounded_curve* piece, double tolerance, bool cubic, bool non_rational,
                          int perm, bool sp_exact)
{
    *result = nullptr;
    if (piece == nullptr || piece->start == nullptr || piece->end == nullptr || piece->start->curve == nullptr)
        return STD_conversion_failed;
    const conversion_options o{tolerance, cubic, non_rational, perm, sp_exact};
    const cvec* start = piece->start;
    const cvec* end = piece->end;

    iso_line line;
    // These three outlive the block below on purpose: `start` and `end` may end up pointing at the
    // two points, which in turn refer to the extracted curve, and `dispatch` reads them all.
    CNS_temporary_geometry extracted;
    cvec on_line_start{};
    cvec on_line_end{};
    if (find_iso_parameter_surface(&line, piece)) {
        node* iso = CNS_extracted_curve(line.surface, line.record.u_or_v, line.record.value, true, false,
                                        DS_temporary);
        // Not fatal: the warning is given and the piece is converted on its original curve.
        if (iso == nullptr) {
            ERR_report(module_name, file_label, "STD_convert_curve_new", ERR_warning, 0,
                       "CNS_extracted_curve fails - unable to replace bounded curve");
        } else {
            extracted.reset(iso);
            // Turns the line round before any point is parameterised on it, so that it runs the
            // way the piece does.
            if (line.record.sense == 1) GDS_flip_sense(iso);
            // The positions carry over but the parameters do not, as they belong to the old curve;
            // null makes the parameterising below work them out on the new one.
            on_line_start = {iso, start->pvec, NULL_DOUBLE};
            on_line_end = {iso, end->pvec, NULL_DOUBLE};
            const bounded_curve replaced = CNS_bcurve_of_cvecs(&on_line_start, &on_line_end);
            const interval range = QCU_parameterise_b_curve(&on_line_start, &on_line_end);
            // The replacement is taken only if the ends give a usable range on the line. Otherwise
            // `start` and `end` still name the original piece and the line is just deleted on
            // return.
            if (!interval_is_null(range) &&
                (range.high > range.low || std::fabs(range.high - range.low) <= RES_angular())) {
                start = replaced.start;
                end = replaced.end;
            }
        }
    }
    // Needed by `dispatch` but dropped here; callers of this entry learn only the result code.
    double error = tolerance;
    return dispatch(result, &error, start, end, o, true);
}

// Marches from start to end, collecting points with tangents and parameters through
// `add_marched_point`, and hands them to `interpolate` in order of increasing parameter.
int approximate_by_marching(node** result, const cvec* start, const cvec* end, double tolerance, int perm)
{
    *result = nullptr;
    node* curve = start->curve;
    marched_points points;
    MAR_controls controls{tolerance, 0.0, 0.0, 0, 0};
    MAR_step_request request{};
    request.tangent = 1;
    request.parameter = 0;
    MAR_result marched{};
    cvec s = *start;
    cvec e = *end;
    MAR_control(&marched, &s, &e, &controls, nullptr, &request, add_marched_point, &points);
    // Running out of steps means that the tolerance was too fine for the curve, so it is reported
    // as a miss and not as an internal error like the other stops below.
    if (marched.status == MAR_too_many_steps) return STD_conversion_tolerance_missed;
    if (marched.status != MAR_stopped_at_end) {
        ERR_report(module_name, file_label, "approximate_by_marching", ERR_mild_internal, 0,
                   "Failed to complete march");
        return STD_conversion_failed;
    }
    const int n = points.count;
    const bool minus = sense_of(curve) == '-';
    DS_scratch_array<vector, local_points> positions(n);
    DS_scratch_array<vector, local_points> tangents(n);
    DS_scratch_array<double, local_points> parameters(n);
    const marched_point* p = points.data();
    for (int i = 0; i < n; ++i) {
        // On a '-' curve the march meets falling parameters, say 0.9, 0.5, 0.1. Reading backwards
        // gives 0.1, 0.5, 0.9, the rising order `interpolate` insists on, and the tangents are
        // negated to match.
        const marched_point& q = minus ? p[n - 1 - i] : p[i];
        positions.add(q.position);
        tangents.add(minus ? -q.tangent : q.tangent);
        parameters.add(q.parameter);
    }
    B_CURVE_s* made = interpolate(n, positions.data(), tangents.data(), parameters.data(), DS_temporary);
    if (made == nullptr) return STD_conversion_failed;
    CNS_temporary_geometry owned(reinterpret_cast<node*>(made));
    // Undoes the reversal above, so that the result again runs from the start of the piece to its
    // end.
    if (minus) GDS_flip_sense(owned.get());
    if (perm == DS_permanent) GDS_make_permanent(owned.get());
    *result = static_cast<node*>(owned.release());
    return STD_conversion_approximated;
}

// Joins consecutive points by cubic Bezier spans that share their end points and tangent
// directions. It is returned in the permanence asked for, and null after a report if it cannot be
// built.
B_CURVE_s* interpolate(int n, const vector* points, const vector* tangents, const double* parameters, int perm)
{
    const auto refuse = [] {
        ERR_report(module_name, file_label, "interpolate", ERR_mild_internal, 0, "Failed to construct B curve");
        return static_cast<B_CURVE_s*>(nullptr);
    };
    // A single point has no span, and the counts below would make no sense for it.
    if (n < 2) return refuse();
    // The knots are the parameters: they must increase.
    for (int i = 0; i + 1 < n; ++i)
        if (!(parameters[i + 1] - parameters[i] > RES_angular())) return refuse();

    // Three vertices for each span plus the last point. Four points give 10 vertices and
    // multiplicities 4, 3, 3, 4, whose sum 14 equals 10 vertices + degree 3 + 1, as a cubic
    // requires.
    const int n_vertices = 3 * n - 2;
    DS_scratch_array<double, 3 * local_vertices> vertices(3 * n_vertices);
    DS_scratch_array<double, local_points> knots(n);
    DS_scratch_array<int, local_points> mults(n);
    const auto add_vertex = [&vertices](vector v) {
        vertices.add(v.x);
        vertices.add(v.y);
        vertices.add(v.z);
    };
    // A zero tangent is returned as it is, without a division; the vertex beside the point then
    // coincides with the point.
    const auto unit = [](vector t) {
        const vector d = snapped(t);
        const double l = length(d);
        return l > 0.0 ? (1.0 / l) * d : d;
    };
    for (int i = 0; i + 1 < n; ++i) {
        // A third of the chord sets the inner vertices evenly. From (0,0,0) to (3,0,0) with both
        // tangents along x, c is 1 and the vertices lie at x = 0, 1, 2 and 3.
        const double c = length(points[i + 1] - points[i]) / 3.0;
        add_vertex(points[i]);
        add_vertex(points[i] + c * unit(tangents[i]));
        add_vertex(points[i + 1] - c * unit(tangents[i + 1]));
        knots.add(parameters[i]);
        // Multiplicity 3 makes the cubic pass through an inner point; the first knot, like the
        // last one below, needs 4 to end the curve there.
        mults.add(i == 0 ? 4 : 3);
    }
    // The loop adds only the start of each span, so the last point and its knot are still to come.
    add_vertex(points[n - 1]);
    knots.add(parameters[n - 1]);
    mults.add(4);

    const bool closed = within_linear(points[0], points[n - 1]);
    const vector turn = cross(unit(tangents[0]), unit(tangents[n - 1]));
    const bool periodic = closed && dot(turn, turn) <= RES_angular() * RES_angular();
    B_CURVE_s* made = nullptr;
    const CNS_b_curve_result_t status =
        CNS_b_curve(&made, 3, n_vertices, vertices.data(), n, knots.data(), mults.data(), false, 1, true, false,
                    periodic, true, closed, false, 3, false, 2, perm);
    if (status != CNS_b_curve_made || made == nullptr) {
        // No owner holds the node here, and it may have been made permanent, so it has to be
        // deleted by hand before the refusal.
        if (made != nullptr) GDS_delete_node(reinterpret_cast<node*>(made));
        return refuse();
    }
    return made;
}
