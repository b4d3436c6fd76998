// The centre, axis and radius of a curve that is a circle or an arc of one:
// circles, ellipses with equal radii, and rational B-curves and composite
// curves all of whose spans are arcs of one and the same circle.
//
// Answers 0 with the three results, or 1 with null results; the axis is
// negated for a curve of sense '-'. Only spans of homogeneous (4-value)
// vertices are tested, and no span is read beyond its vertex array.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_CENTRE";

// Clears rounding noise before the sums of squares below, so that a difference under RES_small
// adds nothing to them.
double small_as_zero(double x) { return std::fabs(x) < RES_small ? 0.0 : x; }

// The circle found for the first span, and whether later spans agree.
struct circle_record {
    // The other fields mean nothing while this is false; the first take fills them and sets it.
    bool set = false;
    vector centre;
    vector axis;
    double radius;

    // The first call stores its circle and succeeds without a test. Later calls leave the record
    // as it is and compare with that first circle, not with the previous span, so small
    // differences cannot add up along the curve.
    bool take(vector c, vector a, double r)
    {
        if (!set) {
            set = true, centre = c, axis = a, radius = r;
            return true;
        }
        // Distances are compared as squares, which saves the root; the tolerance on the other side
        // is squared as well.
        const vector d{small_as_zero(c.x - centre.x), small_as_zero(c.y - centre.y), small_as_zero(c.z - centre.z)};
        if (dot(d, d) > RES_linear_squared()) return false;
        // The cross product is near zero for parallel and for opposite axes alike, so the dot
        // product is needed too: it turns down a span that runs the other way round the same
        // circle.
        const vector x = cross(axis, a);
        const vector xs{small_as_zero(x.x), small_as_zero(x.y), small_as_zero(x.z)};
        if (dot(xs, xs) > RES_angular_squared() || dot(axis, a) <= 0) return false;
        return std::fabs(r - radius) <= RES_linear();
    }
};

// Tests one span of `order` homogeneous vertices and records its circle.
bool span_agrees(circle_record& record, int order, const double* vertices)
{
    vector c, a;
    double r;
    // A nonzero answer means that the span gave no circle, and the record is not touched.
    if (BGE_circle_of_span(&c, &a, &r, order, vertices) != 0) return false;
    return record.take(c, a, r);
}

// Takes one of two routes. A piecewise Bezier curve of order 3 or 4 has its vertices read in
// place; another curve of order up to 10 has each span converted to Bezier form first. The first
// span that disagrees ends the walk.
bool b_curve_circle(circle_record& record, const NURBS_CURVE_s* nurbs)
{
    if (nurbs == nullptr || !nurbs->rational || nurbs->vertex_dim != 4 || nurbs->knot_mult == nullptr ||
        nurbs->knots == nullptr || nurbs->bspline_vertices == nullptr)
        return false;
    const int order = nurbs->degree + 1;
    const int n_knots = nurbs->n_knots;
    const BGE_mult* mult = nurbs->knot_mult->mult;
    if ((order == 3 || order == 4) && QCU_b_curve_is_piecewise_bezier(nurbs)) {
        const int s = BGE_knot_index_from_start(order, n_knots, mult);
        const int e = BGE_knot_index_from_end(order, n_knots, mult);
        const double* vertices = nurbs->bspline_vertices->vertices;
        // The vertices as far as the count and the array both reach.
        const int n_vertices = std::min<int>(nurbs->n_vertices, DS_variable_length(nurbs->bspline_vertices) / 4);
        int position = 0;
        for (int i = s; i < e; ++i) {
            if (position < 0 || position + order > n_vertices) {
                ERR_report(module_name, file_label, "QCU_centre", ERR_warning, 0, "Reading off end of vertices array");
                return false;
            }
            if (!span_agrees(record, order, vertices + 4 * position)) return false;
            // Neighbouring spans share a vertex. At order 3 with multiplicities 3, 2, 3 and s at
            // 0, the first span reads vertices 0 to 2, position grows by mult[1] = 2, and the
            // second span reads vertices 2 to 4.
            position += mult[i + 1];
        }
        // An empty span range never sets the record, so it counts as no circle.
        return record.set;
    }
    // The arrays below have a fixed size, so high orders are turned down before anything is
    // written to them.
    if (order > 10) return false;
    int s = BGE_knot_index_from_start(order, n_knots, mult);
    int e = BGE_knot_index_from_end(order, n_knots, mult);
    // A periodic curve finds its ends by adding multiplicities until the sum passes the degree.
    // With degree 3 and ten simple knots, e falls from 10 to 6 and s rises from -1 to 3, which
    // leaves the spans starting at knots 3, 4 and 5.
    if (nurbs->periodic) {
        int sum = 0;
        e = n_knots;
        for (int i = n_knots - 1; i >= 0 && sum <= nurbs->degree; --i) sum += mult[i], --e;
        sum = 0;
        s = -1;
        for (int i = 0; i < n_knots && sum <= nurbs->degree; ++i) sum += mult[i], ++s;
    }
    double rows[BGE_power_matrix_size * (BGE_power_matrix_size + 1) * 4];
    double local_knots[2 * BGE_power_matrix_size];
    for (int i = s; i < e; ++i) {
        // The span that starts at index i is asked for as i + 1.
        if (CNS_bezier_of_span(rows, local_knots, nurbs, i + 1) != 0) return false;
        if (!span_agrees(record, order, rows)) return false;
    }
    return record.set;
}

bool bezier_ok(const BEZIER_CURVE_s* bezier)
{
    return bezier != nullptr && bezier->vertex_dimension == 4 && (bezier->order == 3 || bezier->order == 4);
}

} // namespace

// The results are nulled first, so each return of 1 leaves them null. A null curve gets type 0 and
// falls through to the default case.
int QCU_centre(vector* centre, vector* axis, double* radius, node* curve)
{
    *centre = null_vector;
    *axis = null_vector;
    *radius = NULL_DOUBLE;
    circle_record record;
    bool circular = false;
    const int type = curve == nullptr ? 0 : DS_node_type(curve);
    switch (type) {
    case CIRCLE_nt: {
        const auto* c = reinterpret_cast<const CIRCLE_s*>(curve);
        record.take(c->centre, c->normal, c->radius);
        circular = true;
        break;
    }
    case ELLIPSE_nt: {
        const auto* e = reinterpret_cast<const ELLIPSE_s*>(curve);
        const double a = e->major_radius, b = e->minor_radius;
        // Equal sizes with opposite signs, such as 2 and -2, are refused here; the ratio test
        // below is for radii that differ in size.
        if (std::fabs(a) == std::fabs(b)) {
            circular = a == b;
        } else {
            // Dividing by the radius of larger size keeps the divisor nonzero, because the two
            // sizes differ in this branch.
            const double q = std::fabs(a) > std::fabs(b) ? b / a : a / b;
            circular = std::fabs(1 - q) <= RES_relative;
        }
        if (circular) record.take(e->centre, e->normal, a);
        break;
    }
    case B_CURVE_nt: circular = b_curve_circle(record, reinterpret_cast<const B_CURVE_s*>(curve)->nurbs); break;
    case CPC_nt: {
        auto* cpc = reinterpret_cast<CPC_s*>(curve);
        if (!bezier_ok(cpc->bezier)) break;
        // Works on a temporary flat copy, which must be deleted before leaving the case; the
        // record keeps its own values and outlives it.
        CPC_s* copy = CNS_flat_cpc_copy(cpc, DS_temporary);
        const BEZIER_CURVE_s* bezier = copy->bezier;
        circular = bezier->segment_count >= 1 && bezier->segment_count <= DS_variable_length(bezier);
        for (int i = 0; circular && i < bezier->segment_count; ++i) {
            const auto* seg = reinterpret_cast<const BASIC_SEGMENT_s*>(bezier->segment[i]);
            // The order of the tests matters: null before type, type before length, and length
            // before the vertices are read.
            circular = seg != nullptr && DS_node_type(seg) == BASIC_SEGMENT_nt &&
                       DS_variable_length(seg) >= 4 * bezier->order &&
                       span_agrees(record, bezier->order, seg->bezier_vertices);
        }
        circular = circular && record.set;
        GDS_delete_node(reinterpret_cast<node*>(copy));
        break;
    }
    case PARACURVE_nt: {
        auto* para = reinterpret_cast<PARACURVE_s*>(curve);
        if (para->cpc == nullptr || !bezier_ok(para->cpc->bezier)) break;
        // Only the paracurve's own segment is tested, again on a temporary node that is deleted
        // below.
        CPC_s* single = CNS_cpc_single_segment(para->cpc, para->seg, DS_temporary);
        const BEZIER_CURVE_s* bezier = single->bezier;
        const auto* seg = bezier->segment_count >= 1 && DS_variable_length(bezier) >= 1 ? reinterpret_cast<const BASIC_SEGMENT_s*>(bezier->segment[0])
                                                     : nullptr;
        circular = seg != nullptr && DS_node_type(seg) == BASIC_SEGMENT_nt &&
                   DS_variable_length(seg) >= 4 * bezier->order &&
                   span_agrees(record, bezier->order, seg->bezier_vertices);
        GDS_delete_node(reinterpret_cast<node*>(single));
        break;
    }
    default: break;
    }
    if (!circular) return 1;
    *centre = record.centre;
    *axis = record.axis;
    *radius = record.radius;
    // The curve types reaching this line differ in layout, so the field is found by its name and
    // type. The curve cannot be null here, since a null one is never circular.
    const char sense = *(reinterpret_cast<const char*>(curve) + DS_field_offset(type, "sense"));
    if (sense == '-') *axis = -*axis;
    return 0;
}
