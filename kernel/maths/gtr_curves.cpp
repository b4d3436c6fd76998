// Transforming curves: in place by curve kind, or as a transformed copy;
// whether a curve keeps its parameterisation under a map; the mapping of
// parameters onto the transformed curve; and the conversion to a B-curve
// of a curve that refuses a map.
//
// Invariants: an in-place transform changes the node for every owner that
// shares it and never touches its dependents (basis curves, surfaces,
// CPCs), which the caller transforms on its own; only lines, PE curves,
// trimmed curves and B-curves accept a general affine map, the others refuse
// it before anything changes; a permanent node is logged before its first
// store; temporary transforms made here die with the current frame.
#include "kernel/construct/cns.h"
#include "kernel/construct/std.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/base/err.h"
#include "kernel/base/pth.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/gtr_map_parts.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"

#include <cmath>
#include <utility>

namespace {

constexpr const char* module_name = "GTR";
constexpr const char* file_label = "GTR_CURVES";

// The ephemeral class of a chart's cached data, and the lock around it.
constexpr int chart_ephemeral = 65;
// The lock number passed to PTH_get_lock while a chart's cached data is dropped; transform_chart
// takes it only when the thread system is running.
constexpr int lock_charts = 30;

using gtr_map::has;
using gtr_map::log_node;
using gtr_map::point_mapped;
using gtr_map::rotated;
using gtr_map::scaled;
using gtr_map::shift_and_scale_box;
using gtr_map::transform_cached_box;
using gtr_map::transform_pe_hull;
using gtr_map::transform_vertices;

// Carries two values through the single void pointer that the segment walk hands to its callback.
// The vertex dimension has to travel along because a segment stores only the total number of
// doubles.
struct segment_job {
    const TRANSFORM_s* transform;
    int vertex_dimension;
};

// A "BASIC_SEGMENT" of a CPC.
int transform_cpc_segment(node* leaf, double, double, int, int, void* data)
{
    // Leaves that are null or of another node type are passed over with the same result, 1, as a
    // segment that was transformed.
    if (leaf == nullptr || DS_node_type(leaf) != BASIC_SEGMENT_nt) return 1;
    auto* segment = reinterpret_cast<BASIC_SEGMENT_s*>(leaf);
    const auto* job = static_cast<const segment_job*>(data);
    const TRANSFORM_s* t = job->transform;
    log_node(segment);
    // The variable length counts doubles, not vertices: 16 doubles of dimension 4 are 4 vertices.
    const int count = DS_variable_length(segment) / job->vertex_dimension;
    // With dimension 4 the vertices are homogeneous, so the translation is multiplied by the
    // weight at index 3. For weight 2 and x = 2 (the point 1), a shift of 1 gives 2 + 2 * 1 = 4,
    // and 4 / 2 = 2 is the shifted point.
    transform_vertices(segment->bezier_vertices, count, job->vertex_dimension, job->vertex_dimension == 4 ? 3 : -1,
                       t);
    transform_cached_box(segment->segment_box, t);
    if (segment->t_length != NULL_DOUBLE) segment->t_length = scaled(segment->t_length, t);
    if (segment->hull == nullptr) return 1;
    // The hull is moved along only when lengths are kept. Under a scale it is dropped and the
    // pointer cleared, so that nothing reads the freed node.
    if (has(t, GTR_scale_bit)) {
        DS_free(segment->hull);
        segment->hull = nullptr;
    } else {
        GTR_transform_hull(segment->hull, t->flag, t->rotation_matrix, t->translation_vector, NULL_DOUBLE);
    }
    return 1;
}

// A "BASIC_SEGMENT" of a PE curve's approximation (cubic, 3-D vertices).
int transform_pe_segment(node* leaf, double, double, int, int, void* data)
{
    if (leaf == nullptr || DS_node_type(leaf) != BASIC_SEGMENT_nt) return 1;
    auto* segment = reinterpret_cast<BASIC_SEGMENT_s*>(leaf);
    const auto* t = static_cast<const TRANSFORM_s*>(data);
    log_node(segment);
    transform_vertices(segment->bezier_vertices, DS_variable_length(segment) / 3, 3, -1, t);
    transform_cached_box(segment->segment_box, t);
    if (has(t, GTR_general_bit)) {
        // A general affine map stretches different directions by different amounts, so no single
        // factor turns the old length into the new one. It goes back to null, meaning not known.
        segment->t_length = NULL_DOUBLE;
    } else if (segment->t_length != NULL_DOUBLE) {
        segment->t_length = scaled(segment->t_length, t);
    }
    // Unlike a CPC segment's hull, this one is kept under every map: transform_pe_hull maps its
    // points with the scale included and rebuilds its normals under a general map.
    if (segment->hull != nullptr) transform_pe_hull(segment->hull, t);
    return 1;
}

// An hvec of a first and an optional second surface.
void transform_hvec(hvec& h, node* first, node* second, const TRANSFORM_s* t)
{
    // Position, tangent and parameter are mapped first, for every transform. Only a scale or a
    // reflection goes on to the surface parameters, so after a pure rotation or translation the
    // (u, v) pairs stay exactly as they were.
    h.pvec = point_mapped(h.pvec, t);
    if (!vector_is_null(h.tangent) && has(t, GTR_rotation_bit)) h.tangent = rotated(h.tangent, t);
    if (h.t != NULL_DOUBLE && has(t, GTR_scale_bit)) h.t = scaled(h.t, t);
    if (!has(t, GTR_scale_bit) && !has(t, GTR_reflection_bit)) return;
    node* surfaces[2] = {first, second};
    // Results are collected here and stored only after both surfaces are done, because the mapping
    // reads h.u and h.v as its input and the pairs may still change places.
    double new_u[2];
    double new_v[2];
    for (int i = 0; i < 2; ++i) {
        new_u[i] = h.u[i];
        new_v[i] = h.v[i];
        // A pair without a surface, or with a null u, has nothing to map; both its values are set
        // to null so that no half-known pair remains.
        if (surfaces[i] == nullptr || h.u[i] == NULL_DOUBLE) {
            new_u[i] = NULL_DOUBLE;
            new_v[i] = NULL_DOUBLE;
        } else if (!GTR_invariant_parm_surface(surfaces[i], t->flag)) {
            GTR_transform_surface_parms(&new_u[i], &new_v[i], surfaces[i], const_cast<TRANSFORM_s*>(t), false, 1,
                                        &h.u[i], &h.v[i]);
        }
    }
    // With two surfaces, a reflection makes the pairs change places, in step with
    // transform_intersection, which swaps the surfaces themselves. Pairs (1, 2) and (3, 4) on the
    // first and second surface end up as the images of (3, 4) and (1, 2). A silhouette passes no
    // second surface and so keeps its order.
    const bool exchange = has(t, GTR_reflection_bit) && first != nullptr && second != nullptr;
    for (int i = 0; i < 2; ++i) {
        const int from = exchange ? 1 - i : i;
        h.u[i] = new_u[from];
        h.v[i] = new_v[from];
    }
}

void transform_limit(LIMIT_s* limit, node* first, node* second, const TRANSFORM_s* t)
{
    log_node(limit);
    hvec* hvecs = GDS_hvecs(limit->hvec);
    transform_hvec(hvecs[0], first, second, t);
    // The second hvec is touched only for these three limit types; for any other type just the
    // first is mapped.
    if (limit->type == 'O' || limit->type == 'P' || limit->type == 'T') transform_hvec(hvecs[1], first, second, t);
}

void transform_chart(CHART_s* chart, node* first, node* second, const TRANSFORM_s* t)
{
    {
        // The flag is read once into a local, so that taking and releasing the lock always agree
        // even if the flag changes in between.
        const bool locking = PTH_thread_system_running;
        if (locking) PTH_get_lock(lock_charts, module_name, "transform_chart", -1);
        // The cached data belongs to the chart as it was before the map, so it is discarded before
        // any of the chart's values change.
        DS_free_any_ephemeral(chart, chart_ephemeral);
        if (locking) PTH_free_lock(lock_charts);
    }
    log_node(chart);
    if (has(t, GTR_scale_bit)) {
        // The chart's parameter is scaled by the same factor as each hvec's t in transform_hvec,
        // so the base parameter and the points' parameters stay consistent.
        chart->base_parameter = scaled(chart->base_parameter, t);
        if (chart->chordal_error != NULL_DOUBLE) chart->chordal_error = scaled(chart->chordal_error, t);
        // The parameter errors are reset to null under a scale instead of being converted.
        chart->parameter_error[0] = NULL_DOUBLE;
        chart->parameter_error[1] = NULL_DOUBLE;
    }
    hvec* hvecs = GDS_hvecs(chart->hvec);
    for (int i = 0; i < chart->chart_count; ++i) transform_hvec(hvecs[i], first, second, t);
    if (HVEC_ARRAY_s* extra = chart->extra_hvecs) {
        log_node(extra);
        hvec* more = GDS_hvecs(extra->hvec);
        // The extended count includes the ordinary points, so the extra node holds only the
        // difference: 10 chart points and an extended count of 14 leave 4 extra hvecs.
        const int count = chart->extended_chart_count - chart->chart_count;
        for (int i = 0; i < count; ++i) transform_hvec(more[i], first, second, t);
    }
}

void transform_intersection(INTERSECTION_s* c, const TRANSFORM_s* t)
{
    if (t->flag == 0) return;
    log_node(c);
    // The chart and the limits must be mapped while the surfaces are still in their old order,
    // since each stored (u, v) pair is mapped with the surface at its own index. Swapping the
    // surfaces first would map every pair on the wrong one.
    if (c->chart != nullptr) transform_chart(c->chart, c->surface[0], c->surface[1], t);
    if (c->start != nullptr) transform_limit(c->start, c->surface[0], c->surface[1], t);
    // One limit node may serve as both start and end; the test keeps it from being transformed
    // twice.
    if (c->end != nullptr && c->end != c->start) transform_limit(c->end, c->surface[0], c->surface[1], t);
    if (has(t, GTR_reflection_bit)) std::swap(c->surface[0], c->surface[1]);
    if (has(t, GTR_scale_bit)) c->scale = NULL_DOUBLE;
}

void transform_silhouette(SILHOUETTE_s* c, const TRANSFORM_s* t)
{
    if (t->flag == 0) return;
    log_node(c);
    c->eye = rotated(c->eye, t);
    // For a view from infinity the eye is a direction, so it is only rotated. Otherwise it is a
    // position and takes the full map in the order of transform_vertices: rotate, translate, then
    // scale. With translation 1 and scale 2, an eye at x = 3 goes to (3 + 1) * 2 = 8.
    if (!c->from_infinity) {
        if (has(t, GTR_translation_bit)) c->eye = c->eye + t->translation_vector;
        if (has(t, GTR_scale_bit)) c->eye = t->scale * c->eye;
    }
    if (c->start != nullptr) transform_limit(c->start, c->surface, nullptr, t);
    if (c->end != nullptr && c->end != c->start) transform_limit(c->end, c->surface, nullptr, t);
}

void transform_b_curve(B_CURVE_s* c, const TRANSFORM_s* t)
{
    NURBS_CURVE_s* nurbs = c->nurbs;
    log_node(nurbs->bspline_vertices);
    // Only the vertices change. An affine map of a B-spline's vertices is the same map of the
    // curve, so the other members of the NURBS record, weights included, stay as they are.
    transform_vertices(nurbs->bspline_vertices->vertices, nurbs->n_vertices, nurbs->vertex_dim,
                       nurbs->rational ? 3 : -1, t);
    // The cached box no longer bounds the curve and is set back to null. A curve without a data
    // record is given one first, so there is always a place to hold that state.
    CURVE_DATA_s* data = c->data != nullptr ? c->data : QCU_b_curve_init_data(c);
    log_node(data);
    data->bx = null_box;
    GDS_change(reinterpret_cast<node*>(c), GDS_change_transformed);
}

void transform_cpc(CPC_s* c, const TRANSFORM_s* t)
{
    // A CPC may hold a Bezier form, a B-spline form or both. Each form present is mapped, so that
    // the two go on describing the same curve.
    if (BEZIER_CURVE_s* bezier = c->bezier) {
        segment_job job{t, bezier->vertex_dimension};
        for (int i = 0; i < bezier->segment_count; ++i) {
            QCU_all_basic_segs_do(bezier->segment[i], bezier->order, bezier->vertex_dimension, 0.0, 1.0,
                                  &transform_cpc_segment, &job);
        }
    }
    if (BSPLINE_CURVE_s* bspline = c->bspline) {
        log_node(bspline->bspline_vertices);
        transform_vertices(bspline->bspline_vertices->vertices, bspline->vertex_count, bspline->vertex_dimension,
                           bspline->vertex_dimension == 4 ? 3 : -1, t);
    }
}

// Scales the parameter coordinates of a B-spline SP-curve's vertices as its
// surface's parameterisation follows a scale.
void scale_pcurve_vertices(PCURVE_s* pcurve, double s)
{
    node* surface = pcurve->surface;
    const int type = DS_node_type(surface);
    bool both = type == PLANE_nt;
    bool second_only = type == CYLINDER_nt || type == CONE_nt;
    // A swept surface depends on its section: along a line both parameters are lengths and scale,
    // while along any other section only the second does.
    if (type == SWEPT_SURF_nt) {
        node* section = reinterpret_cast<SWEPT_SURF_s*>(surface)->section;
        both = section != nullptr && DS_node_type(section) == LINE_nt;
        second_only = !both;
    }
    // On other surface types the parameters do not follow the scale here, and the vertices are
    // left alone, without being logged.
    if (!both && !second_only) return;
    BSPLINE_CURVE_s* bspline = pcurve->bspline;
    log_node(bspline->bspline_vertices);
    double* v = bspline->bspline_vertices->vertices;
    for (int i = 0; i < bspline->vertex_count; ++i) {
        double* x = v + static_cast<std::ptrdiff_t>(i) * bspline->vertex_dimension;
        // With s = 2 a vertex (0.5, 3) becomes (1, 6) on a plane but (0.5, 6) on a cylinder, where
        // the first parameter is an angle.
        if (both) x[0] *= s;
        x[1] *= s;
    }
}

// The internal record of an internal PE curve when it holds what its kind
// reads: the point and direction (6 reals) of kind 2, the parameter line's
// constant and range (3 reals) and its surface of kind 4, the SP-curve of
// kind 5 with its vertices. Null otherwise, so that a damaged record is a kind this
// transformer does not know rather than a read past its arrays.
INT_PE_DATA_s* internal_pe_data(const PE_CURVE_s* c)
{
    if (c->data == nullptr || DS_node_type(c->data) != INT_PE_DATA_nt) return nullptr;
    auto* data = reinterpret_cast<INT_PE_DATA_s*>(c->data);
    // Array lengths are taken before the switch, a missing array counting as 0 reals, so each case
    // can test for enough data before anything is indexed.
    const int n_reals = data->real_array != nullptr ? DS_variable_length(data->real_array) : 0;
    const int n_geoms = DS_variable_length(c);
    switch (data->geom_type) {
    case 2:
        return n_reals >= 6 ? data : nullptr;
    case 4:
        return n_reals >= 3 && n_geoms >= 1 && c->internal_geom[0] != nullptr ? data : nullptr;
    case 5: {
        if (n_geoms < 1 || DS_node_type(c->internal_geom[0]) != PCURVE_nt) return nullptr;
        const BSPLINE_CURVE_s* b = reinterpret_cast<const PCURVE_s*>(c->internal_geom[0])->bspline;
        return b != nullptr && b->bspline_vertices != nullptr ? data : nullptr;
    }
    default:
        // A kind without a layout check is returned as it stands; the callers decide by geom_type
        // whether they know it.
        return data;
    }
}

bool known_internal_pe_kind(const PE_CURVE_s* c)
{
    const INT_PE_DATA_s* data = internal_pe_data(c);
    // A rejected record counts as kind 0, which is not in the list below, so damaged and unknown
    // records give the same answer.
    const int kind = data == nullptr ? 0 : data->geom_type;
    return kind == 1 || kind == 2 || kind == 4 || kind == 5;
}

void transform_pe_curve(PE_CURVE_s* c, const TRANSFORM_s* t)
{
    // The identity changes nothing, but an internal kind this transformer
    // does not know is still reported, whatever the map.
    if (t->flag == 0) {
        if (c->type != 'E' && !known_internal_pe_kind(c))
            ERR_report(module_name, file_label, "transform_pe_curve", ERR_warning, 0, "Wrong internal pe curve");
        return;
    }
    // The copy takes the curve's own permanence because it may be adopted as the curve's tf node
    // and must then last as long as the curve.
    const int perm = DS_node_permanence(c);
    TRANSFORM_s* copy = GTR_create_general(t->translation_vector, t->rotation_matrix, t->scale, perm, null_vector,
                                           NULL_DOUBLE);
    if (copy == nullptr)
        ERR_report(module_name, file_label, "transform_pe_curve", ERR_severe, 0,
                   "General affine transform has a singular matrix: $f", MAT_determinant(t->rotation_matrix));
    log_node(c);
    // Without the general bit the map has one uniform factor, which both stored scales absorb. A
    // general map has no such factor and leaves them unchanged.
    if (!has(t, GTR_general_bit) && has(t, GTR_scale_bit)) {
        c->global_scale = scaled(c->global_scale, t);
        c->parameter_scale = scaled(c->parameter_scale, t);
    }
    if (c->approx != nullptr && t->flag != 0)
        QCU_all_basic_segs_do(c->approx, 4, 3, 0.0, 1.0, &transform_pe_segment, const_cast<TRANSFORM_s*>(t));
    bool kept = false;
    if (c->type == 'E') {
        if (t->flag != 0) {
            // An external curve is not changed in its own data: the map is added to its tf node.
            // If there is none yet, the copy itself becomes that node and must survive the DS_free
            // at the end, which is what kept records.
            if (c->tf != nullptr) {
                GTR_compose_transforms(c->tf, copy);
            } else {
                c->tf = copy;
                kept = true;
            }
        }
    } else {
        auto* data = internal_pe_data(c);
        switch (data == nullptr ? 0 : data->geom_type) {
        case 1:
            break;
        case 2: {
            double* r = data->real_array->values;
            log_node(data->real_array);
            // The direction is taken out of the array before any element is overwritten, and the
            // new values are written back together once both point and direction are mapped.
            vector direction{r[3], r[4], r[5]};
            MAT_transform_direction(direction, copy);
            POINT_s* point = EUL_create_point({r[0], r[1], r[2]}, DS_temporary);
            GTR_transform_point_node(point, copy);
            const vector p = point->pvec;
            DS_free(point);
            r[0] = p.x;
            r[1] = p.y;
            r[2] = p.z;
            r[3] = direction.x;
            r[4] = direction.y;
            r[5] = direction.z;
            break;
        }
        case 4: {
            node* surface = c->internal_geom[0];
            const int bits = GTR_scale_bit | GTR_reflection_bit | GTR_general_bit;
            // Rigid motions, and maps under which the surface keeps its parameters, leave a
            // parameter line's numbers valid, so the array is neither logged nor changed.
            if ((copy->flag & bits) == 0 || GTR_invariant_parm_surface(surface, copy->flag)) break;
            double* r = data->real_array->values;
            // The array holds the fixed parameter first and then the two ends of the varying one.
            // On a u line {3, 0, 1} runs from (0, 3) to (1, 3). If those map to (0, 6) and (2, 6),
            // the array becomes {6, 0, 2}. The new constant is read from the first end only, so
            // the image has to be a parameter line as well.
            const bool u_line = QCU_pe_parm_line_direction(c) == 1;
            double in_u[2];
            double in_v[2];
            for (int i = 0; i < 2; ++i) {
                in_u[i] = u_line ? r[1 + i] : r[0];
                in_v[i] = u_line ? r[0] : r[1 + i];
            }
            double out_u[2];
            double out_v[2];
            // Both ends must map. The array is written only after this test, so a failure leaves
            // its three values as they were.
            if (GTR_transform_surface_parms(out_u, out_v, surface, copy, false, 2, in_u, in_v) != 2) {
                DS_free(copy);
                ERR_report(module_name, file_label, "transform_pe_curve", ERR_severe, 0,
                           "Failure to transform PE Curve");
            }
            log_node(data->real_array);
            r[0] = u_line ? out_v[0] : out_u[0];
            r[1] = u_line ? out_u[0] : out_v[0];
            r[2] = u_line ? out_u[1] : out_v[1];
            break;
        }
        case 5:
            if (has(t, GTR_scale_bit))
                scale_pcurve_vertices(reinterpret_cast<PCURVE_s*>(c->internal_geom[0]), t->scale);
            break;
        default:
            ERR_report(module_name, file_label, "transform_pe_curve", ERR_warning, 0, "Wrong internal pe curve");
            break;
        }
    }
    // Reached with the copy either composed into tf, used for an internal kind, or kept; only a
    // kept copy now has an owner.
    if (!kept) DS_free(copy);
}

void transform_sp_curve(SP_CURVE_s* c, TRANSFORM_s* t)
{
    const bool invariant = GTR_invariant_parm_surface(c->surface, t->flag);
    const int bits = GTR_scale_bit | GTR_reflection_bit | GTR_general_bit;
    // The vertices of the parameter-space curve change only when the map alters the surface's
    // parameters. A rotation or translation skips this block but still moves the chart below.
    if (!invariant && (t->flag & bits) != 0) {
        NURBS_CURVE_s* nurbs = c->b_curve->nurbs;
        const int n = nurbs->n_vertices;
        const int dim = nurbs->vertex_dim;
        double* v = nurbs->bspline_vertices->vertices;
        constexpr int stack_vertices = 12;
        double stack[4 * stack_vertices];
        // One block serves as four rows of n doubles: input u, input v, output u, output v. Up to
        // 12 vertices fit in the 48 doubles on the stack; more need an allocation, which both
        // exits below must release.
        double* work = n <= stack_vertices ? stack
                                           : static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * 4 * n, 2, nullptr));
        double* in_u = work;
        double* in_v = work + n;
        double* out_u = work + 2 * n;
        double* out_v = work + 3 * n;
        for (int i = 0; i < n; ++i) {
            const double* x = v + static_cast<std::ptrdiff_t>(i) * dim;
            const double w = nurbs->rational ? x[dim - 1] : 1.0;
            // Rational vertices are stored multiplied by their weight, while the surface mapping
            // needs plain parameters. With weight 2, (6, 4) is passed on as (3, 2); an image of
            // (6, 4) is stored as (12, 8). A weight too close to zero is not divided out.
            const bool divide = nurbs->rational && std::fabs(w) > RES_relative;
            in_u[i] = divide ? x[0] / w : x[0];
            in_v[i] = divide ? x[1] / w : x[1];
        }
        const int found = GTR_transform_surface_parms(out_u, out_v, c->surface, t, true, n, in_u, in_v);
        // The mapping is all or nothing: the vertices are logged and stored only once every one
        // has an image, so a failure leaves the curve's vertices untouched.
        if (found < n) {
            if (work != stack) DS_free(work);
            ERR_report(module_name, file_label, "transform_sp_curve", ERR_severe, 0, "Failed to transform sp curve");
        }
        log_node(nurbs->bspline_vertices);
        for (int i = 0; i < n; ++i) {
            double* x = v + static_cast<std::ptrdiff_t>(i) * dim;
            const double w = nurbs->rational ? x[dim - 1] : 1.0;
            // The weight itself is never written, so this test gives the same answer as the one
            // before the division, and each vertex is multiplied back exactly when it was divided.
            const bool multiply = nurbs->rational && std::fabs(w) > RES_relative;
            x[0] = multiply ? out_u[i] * w : out_u[i];
            x[1] = multiply ? out_v[i] * w : out_v[i];
        }
        if (work != stack) DS_free(work);
    }
    if (t->flag != 0 && c->chart != nullptr) {
        SP_CHART_s* chart = c->chart;
        log_node(chart);
        if (has(t, GTR_scale_bit) && chart->chordal_error != NULL_DOUBLE) chart->chordal_error = scaled(chart->chordal_error, t);
        hvec* hvecs = GDS_hvecs(chart->hvec);
        for (int i = 0; i < chart->chart_count; ++i) {
            hvec& h = hvecs[i];
            h.pvec = point_mapped(h.pvec, t);
            if (!vector_is_null(h.tangent)) h.tangent = rotated(h.tangent, t);
            // A pair not yet known (null u) stays null: it is no parameter to map.
            if (!invariant && (has(t, GTR_scale_bit) || has(t, GTR_reflection_bit)) && h.u[0] != NULL_DOUBLE) {
                // The results go to locals because the call reads its input from the hvec's own u
                // and v.
                double u = h.u[0];
                double v = h.v[0];
                GTR_transform_surface_parms(&u, &v, c->surface, t, false, 1, &h.u[0], &h.v[0]);
                h.u[0] = u;
                h.v[0] = v;
            }
        }
    }
}

// Transforms the curve in place by its kind; false for a kind without a
// case.
bool transform_in_place(node* curve, TRANSFORM_s* t)
{
    switch (DS_node_type(curve)) {
    case LINE_nt: {
        auto* c = reinterpret_cast<LINE_s*>(curve);
        log_node(c);
        c->pvec = point_mapped(c->pvec, t);
        c->direction = rotated(c->direction, t);
        // A general matrix does not keep lengths, and the line's parameter is measured along a
        // unit direction.
        if (has(t, GTR_general_bit)) c->direction = MAT_normalise(c->direction);
        return true;
    }
    case CIRCLE_nt: {
        auto* c = reinterpret_cast<CIRCLE_s*>(curve);
        log_node(c);
        c->centre = point_mapped(c->centre, t);
        c->normal = rotated(c->normal, t);
        c->x_axis = rotated(c->x_axis, t);
        // A mirror keeps the point at every angle: the frame stays
        // right-handed with the image of the x axis.
        if (has(t, GTR_reflection_bit)) c->normal = -c->normal;
        c->radius = scaled(c->radius, t);
        return true;
    }
    case ELLIPSE_nt: {
        auto* c = reinterpret_cast<ELLIPSE_s*>(curve);
        log_node(c);
        c->centre = point_mapped(c->centre, t);
        c->normal = rotated(c->normal, t);
        c->x_axis = rotated(c->x_axis, t);
        // As for the circle, reversing the normal under a mirror keeps each parameter on the image
        // of its old point.
        if (has(t, GTR_reflection_bit)) c->normal = -c->normal;
        c->major_radius = scaled(c->major_radius, t);
        c->minor_radius = scaled(c->minor_radius, t);
        return true;
    }
    case PARACURVE_nt:
    case OFFSET_CURVE_nt:
        // Nothing is stored for these two kinds; true only says that the kind is known.
        return true;
    case TRIMMED_CURVE_nt: {
        auto* c = reinterpret_cast<TRIMMED_CURVE_s*>(curve);
        log_node(c);
        // A null end point is unset and stays so, since mapping it would turn it into an
        // ordinary-looking position.
        if (!vector_is_null(c->point_1)) c->point_1 = point_mapped(c->point_1, t);
        if (!vector_is_null(c->point_2)) c->point_2 = point_mapped(c->point_2, t);
        // Here the old end parameters no longer fit the basis curve, as for a line under a scale,
        // so they are cleared. The end points, already mapped, still mark the ends.
        if (!GTR_invariant_parm_curve(c->basis_curve, t->flag)) {
            c->parm_1 = NULL_DOUBLE;
            c->parm_2 = NULL_DOUBLE;
        }
        return true;
    }
    case B_CURVE_nt:
        transform_b_curve(reinterpret_cast<B_CURVE_s*>(curve), t);
        return true;
    case CPC_nt:
        if (t->flag != 0) transform_cpc(reinterpret_cast<CPC_s*>(curve), t);
        return true;
    case INTERSECTION_nt:
        transform_intersection(reinterpret_cast<INTERSECTION_s*>(curve), t);
        return true;
    case SILHOUETTE_nt:
        transform_silhouette(reinterpret_cast<SILHOUETTE_s*>(curve), t);
        return true;
    case PE_CURVE_nt:
        transform_pe_curve(reinterpret_cast<PE_CURVE_s*>(curve), t);
        return true;
    case SP_CURVE_nt:
        transform_sp_curve(reinterpret_cast<SP_CURVE_s*>(curve), t);
        return true;
    default:
        return false;
    }
}

bool accepts_general_affine(node* curve)
{
    // A trimmed curve is accepted without a look at its basis curve, which is asked for itself
    // when the caller transforms it.
    const int type = DS_node_type(curve);
    return type == LINE_nt || type == PE_CURVE_nt || type == TRIMMED_CURVE_nt || type == B_CURVE_nt;
}

}  // namespace

// Returns false only when a general affine map is refused, and then neither the holder nor the
// curve has changed. With copy set, the holder is redirected to a transformed copy made with perm;
// otherwise perm is ignored and the shared node itself changes.
bool GTR_transform_curve(node*& holder, TRANSFORM_s* transform, int perm, bool copy)
{
    node* curve = holder;
    if (has(transform, GTR_general_bit) && !accepts_general_affine(curve)) return false;
    if (copy) {
        holder = GDS_copy_transformed(curve, transform, perm);
        return true;
    }
    if (!transform_in_place(curve, transform))
        ERR_report(module_name, file_label, "GTR_transform_curve", ERR_mild_interface, 0,
                   "GTR_transform_curve not given a valid curve");
    return true;
}

void GTR_rotate_curve(node* curve, vector point, vector axis, double sn, double cs)
{
    // A patch bound is skipped without a report, though transform_in_place has no case for it.
    if (DS_node_type(curve) == PATCH_BOUND_nt) return;
    TRANSFORM_s* t = gtr_map::temporary_rotation(point, axis, sn, cs);
    if (!transform_in_place(curve, t))
        ERR_report(module_name, file_label, "GTR_rotate_curve", ERR_mild_interface, 0,
                   "GTR_rotate_curve not given a valid curve");
}

void GTR_move_curve(node* curve, vector translation)
{
    if (DS_node_type(curve) == PATCH_BOUND_nt) return;
    TRANSFORM_s* t = GTR_create_translation(translation, DS_temporary);
    if (!transform_in_place(curve, t))
        ERR_report(module_name, file_label, "GTR_move_curve", ERR_mild_interface, 0,
                   "GTR_move_curve not given a valid curve");
}

bool GTR_invariant_parm_curve(node* curve, int flags)
{
    // A trimmed curve answers for its basis curve, looking through one level only. A null curve
    // counts as type 0 and ends in the default case, which reports it and answers false.
    if (curve != nullptr && DS_node_type(curve) == TRIMMED_CURVE_nt)
        curve = reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve;
    switch (curve == nullptr ? 0 : DS_node_type(curve)) {
    case LINE_nt:
        // A line's parameter is a distance along its unit direction: under a scale of 2 the point
        // at 3 moves to 6. Rotations, translations and reflections keep distances, and with them
        // the parameter.
        return (flags & (GTR_scale_bit | GTR_general_bit)) == 0;
    case CIRCLE_nt:
    case ELLIPSE_nt:
    case PARACURVE_nt:
    case CPC_nt:
    case PE_CURVE_nt:
    case B_CURVE_nt:
    case SP_CURVE_nt:
        return true;
    case INTERSECTION_nt:
        return (flags & GTR_scale_bit) == 0;
    case SILHOUETTE_nt:
        return GTR_invariant_parm_surface(reinterpret_cast<SILHOUETTE_s*>(curve)->surface, flags);
    default:
        ERR_report(module_name, file_label, "GTR_invariant_parm_curve", ERR_mild_interface, 0,
                   "GTR_invariant_parm_curve has no case for $=node", curve);
        return false;
    }
}

// Works in two passes: a direct rule for the curve's kind, then, if fill is set, a search on a
// transformed copy for the entries still null. Returns how many parameters were found. The arrays
// out and in must not overlap, because out is set to null before in has been read for the last
// time.
int GTR_transform_curve_parms(double* out, node* curve, TRANSFORM_s* transform, bool fill, int count,
                              const double* in)
{
    const double s = has(transform, GTR_scale_bit) ? transform->scale : 1.0;
    int found = 0;
    switch (DS_node_type(curve)) {
    case LINE_nt:
    case INTERSECTION_nt:
        for (int i = 0; i < count; ++i) out[i] = s * in[i];
        found = count;
        break;
    case SILHOUETTE_nt: {
        node* surface = reinterpret_cast<SILHOUETTE_s*>(curve)->surface;
        for (int i = 0; i < count; ++i) {
            // A silhouette's parameter is mapped as its surface's u, with v held at 0; the v that
            // comes back is not used.
            double zero = 0.0;
            double v_out = NULL_DOUBLE;
            out[i] = NULL_DOUBLE;
            found += GTR_transform_surface_parms(&out[i], &v_out, surface, transform, fill, 1, &in[i], &zero);
        }
        break;
    }
    case TRIMMED_CURVE_nt:
        return GTR_transform_curve_parms(out, reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve, transform,
                                         fill, count, in);
    default:
        for (int i = 0; i < count; ++i) out[i] = NULL_DOUBLE;
        break;
    }
    if (!fill || found >= count) return found;
    // The image curve is needed only for this search, so the mark is taken before it is made and
    // everything temporary since then is cleared afterwards.
    node* mark = DS_temp_mark();
    node* image = GDS_copy_transformed(curve, transform, DS_temporary);
    for (int i = 0; i < count; ++i) {
        // Only entries the first pass left null are tried. Each point is evaluated on the old
        // curve, mapped, and given a parameter on the image; an entry that fails either step stays
        // null and is not counted.
        if (out[i] != NULL_DOUBLE) continue;
        cvec at{};
        if (QCU_cvec_at_parm(&at, nullptr, 0, in[i], curve) != 0) continue;
        cvec on_image{image, point_mapped(at.pvec, transform), NULL_DOUBLE};
        QCU_parameterise_cvec(&on_image, 0);
        if (on_image.t == NULL_DOUBLE) continue;
        out[i] = on_image.t;
        ++found;
    }
    DS_temp_clear(mark);
    return found;
}

// Tries an exact transformed copy first and converts only if the curve refuses the map. The result
// code tells which way was taken, and request.geometry then holds the new curve.
int GTR_transform_curve_by_conversion(GTR_conversion_request& request)
{
    node* curve = request.geometry;
    double t0 = request.u.low;
    double t1 = request.u.high;
    // If either end is missing, both are taken from the curve's own range; a single given end is
    // not combined with it.
    if (t0 == NULL_DOUBLE || t1 == NULL_DOUBLE) {
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, curve);
        t0 = space.range.low;
        t1 = space.range.high;
    }
    // Kinds without a "sense" field give a negative offset and skip the test. For a curve of
    // negative sense the ends change places, so a range of 0 to 5 is converted from 5 to 0.
    if (DS_field_offset(DS_node_type(curve), "sense") >= 0 &&
        *(reinterpret_cast<char*>(curve) + DS_field_offset(DS_node_type(curve), "sense")) == '-')
        std::swap(t0, t1);
    if (GTR_transform_curve(request.geometry, request.transform, request.perm, true)) return GTR_transformed_exactly;
    cvec* start = QCU_new_cvec(curve, null_vector, t0);
    cvec* end = QCU_new_cvec(curve, null_vector, t1);
    QCU_cvec_at_parm(start, nullptr, 0, t0, curve);
    QCU_cvec_at_parm(end, nullptr, 0, t1, curve);
    double tolerance = request.tolerance;
    const double largest = MAT_max_transform_scale(request.transform);
    // The conversion runs before the map, which can enlarge its error by the largest scale. For a
    // tolerance of 0.01 and a scale of 10 it works to 0.001, which the map brings back to 0.01. A
    // scale near zero is not divided by, as the quotient would be huge.
    if (largest > RES_linear()) tolerance /= largest;
    node* converted = nullptr;
    // The converter hands the error it achieved back in the request's
    // tolerance; the value it works to is the scaled copy above.
    const int result = STD_convert_curve(&converted, &request.tolerance, start, end, tolerance, false, false,
                                         request.perm, true);
    int code = 0;
    if (result == 1) {
        code = GTR_converted_1;
    } else if (result == 2) {
        code = GTR_converted_2;
    } else {
        return GTR_conversion_failed;
    }
    request.geometry = converted;
    // The converted curve is a new node that no other owner shares yet, so it can be mapped in
    // place. If it refused the map as well, the whole request would count as failed.
    return GTR_transform_curve(request.geometry, request.transform, request.perm, false) ? code
                                                                                         : GTR_conversion_failed;
}
