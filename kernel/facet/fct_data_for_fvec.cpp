// FCT_DATA_FOR_FVEC: the one place where the faceter evaluates a surface for
// a net point, the normal and derivatives of output vertices, and the cached
// geometry of a facet.
//
// An fvec holds its surface's evaluation without regard to sense, `normal`
// included: the normal enquiry answers with the normal oriented by the
// surface's sense, and the vertex turns a '-' surface's normal back, so one
// cached vertex serves every face on the surface. The normal handed out for
// a face follows both senses, the surface's and the face's, whether it comes
// from the cache, a closed form or the normal enquiry. At a singular point
// (letter 'u' or 'v') the free parameter carries no meaning and is taken
// from a neighbour of the vertex in its facet loop when one is needed. A
// facet's normal and centroid are cached until its boundary changes.

#include "kernel/facet/fct.h"

#include "kernel/base/null_values.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr const char* label = "FCT_DATA_FOR_FVEC";
constexpr double tiny_component = 1e-18;

char sense_of(node* geometry) { return FCT__sense_of(geometry); }

// Dividing by the largest component first keeps the squares from underflowing or overflowing. For
// (3e-200, 4e-200, 0) w becomes (0.75, 1, 0) of length 1.25, giving (0.6, 0.8, 0), where squaring
// the raw values would give zero. A zero vector comes back as it is.
vector unit_scaled(const vector& v)
{
    const double m = std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z)));
    if (m == 0.0) return v;
    const vector w = (1.0 / m) * v;
    return (1.0 / std::sqrt(dot(w, w))) * w;
}

vector unit(const vector& v)
{
    const double l = std::sqrt(dot(v, v));
    return l == 0.0 ? vector{0, 0, 0} : (1.0 / l) * v;
}

// Any setting but 2, or a run without a control record, means first derivatives only.
int derivative_order_of_run()
{
    const FCT_run* run = FCT_run_data();
    return run->control != nullptr && run->control->derivative_level == 2 ? 2 : 1;
}

// For these types the face normal is asked for from the position alone, so a vertex without
// parameters can still be answered.
bool analytic_face_surface(node* surface)
{
    switch (DS_node_type(surface)) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt:
    case BLENDED_EDGE_nt:
        return true;
    default:
        return false;
    }
}

}  // namespace

// A type without a "sense" field, or one outside the table, counts as '+'.
char FCT__sense_of(const node* geometry)
{
    // Field offsets are fixed by the type table: each type's "sense" is
    // looked up by name once rather than on every evaluation.
    static const std::array<int, DS_type_table_size> offsets = [] {
        std::array<int, DS_type_table_size> o{};
        for (int type = 0; type < DS_type_table_size; ++type) o[type] = DS_field_offset(type, "sense");
        return o;
    }();
    const int type = DS_node_type(geometry);
    const int offset = type >= 0 && type < DS_type_table_size ? offsets[type] : -1;
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(geometry) + offset);
}

char FCT_singular_letter(const svec* point)
{
    const int code = QSU_svec_is_singular(point);
    if (code != 1 && code != 2 && code != 4) return 'X';
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, point->surface);
    // The letter names the parameter that is free at the point: where an end of the u range is
    // degenerate, v is the free one. 'u' is the answer in the remaining cases.
    return space.u_start == QSU_degenerate || space.u_end == QSU_degenerate ? 'v' : 'u';
}

// On failure `out` is left untouched. Without `want_letter` the vertex is recorded as 'X' even if
// the point is singular.
bool FCT_fvec_at_parms(fct_fvec* out, double u, double v, node* surface, bool want_letter)
{
    const int order = derivative_order_of_run();
    vector derivs[6];
    svec point{};
    int status = 0, normal_status = 0;
    vector normal = null_vector;
    QSU_normal_derivatives(&status, &point, derivs, &normal_status, &normal, order, order, u, v, surface, true,
                           false);
    if (status == 2) {
        svec shown{};
        QCU_set_svec(&shown, surface, derivs[0], u, v);
        ERR_report("FCT", label, "FCT_fvec_at_parms", ERR_warning, 0, " This svec is out of range $svec ", &shown);
    } else if (status != 0) {
        ERR_report("FCT", label, "FCT_fvec_at_parms", ERR_warning, 0, " Svec at parms failure u $f v $f surface $=node ",
                   u, v, surface);
        return false;
    }
    // An out-of-range evaluation is reported but still used, so the point is put together here
    // from its position and parameters for the singularity test.
    if (status == 2) point = {surface, derivs[0], u, v};
    const char letter = want_letter ? FCT_singular_letter(&point) : 'X';
    bool reverse = true;
    switch (normal_status) {
    case 0:
        break;
    case 1:
        // A missing normal is accepted only at a singular point, and is then stored as null; at a
        // regular point it is a failure.
        if (vector_is_null(normal)) {
            if ((want_letter ? letter : FCT_singular_letter(&point)) == 'X') return false;
            reverse = false;
        }
        break;
    case 2:
        return false;
    default:
        ERR_report("FCT", label, "FCT_fvec_at_parms", ERR_mild_internal, 0, "Unrecognised return");
        return false;
    }
    // A null normal is not negated, so that later null tests still recognise it.
    if (reverse && !vector_is_null(normal) && sense_of(surface) == '-') normal = -normal;
    out->pvec = derivs[0];
    out->u = u;
    out->v = v;
    out->u_scale = out->v_scale = NULL_DOUBLE;
    out->Pu = derivs[1];
    // The evaluator packs derivatives by order: P, Pu, Pv for order 1, but P, Pu, Puu, Pv, Puv,
    // Pvv for order 2, so Pv moves from slot 2 to slot 3.
    out->Pv = order == 2 ? derivs[3] : derivs[2];
    out->singular = letter;
    out->normal = normal;
    out->derivs = nullptr;
    if (order == 2) {
        out->derivs = static_cast<fct_derivs*>(DS_alloc(sizeof(fct_derivs), 2, nullptr));
        *out->derivs = {derivs[2], derivs[4], derivs[5]};
    }
    return true;
}

// `derivs` needs (order + 1)(order + 2) / 2 slots, 6 for order 2. When everything comes from the
// cache, `derivs[0]` is not written, and `*error` is set only if the normal enquiry runs.
bool FCT__data_for_fvec(vector* normal, vector* derivs, int* error, fct_fvec* fvec, node* face, fct_halfedge* h,
                        int order, bool want_normal)
{
    auto* f = reinterpret_cast<FACE_s*>(face);
    node* const surface = f->surface;
    // The cached normal N ignores sense, so it turns only when the two senses differ. With both
    // '-', N is handed out as it is; the enquiry below would give -N for the surface, which the
    // face's '-' turns back to N.
    const bool flipped = f->sense != sense_of(surface);
    *normal = {0, 0, 0};
    const int entries = (order + 1) * (order + 2) / 2;
    for (int i = 1; i < entries; ++i) derivs[i] = {0, 0, 0};
    const bool regular = fvec->singular == 'X';

    bool normal_known = false;
    if (want_normal) {
        if (!vector_is_null(fvec->normal) && regular) {
            *normal = flipped ? -fvec->normal : fvec->normal;
            normal_known = true;
        } else if (analytic_face_surface(surface)) {
            normal_known = QTP_face_normal_at_pvec(normal, fvec->pvec, face) == 1;
        }
    }
    bool derivs_cached = order == 0;
    // For order 2 this filling is provisional, since slot 2 belongs to Puu there. The flag stays
    // false until the block below or a fresh evaluation rewrites the slots.
    if (order >= 1 && regular && !vector_is_null(fvec->Pu) && !vector_is_null(fvec->Pv)) {
        derivs[1] = fvec->Pu;
        derivs[2] = fvec->Pv;
        derivs_cached = order == 1;
    }
    if (order == 2 && regular && fvec->derivs != nullptr) {
        derivs[1] = fvec->Pu;
        derivs[2] = fvec->derivs->Puu;
        derivs[3] = fvec->Pv;
        derivs[4] = fvec->derivs->Puv;
        derivs[5] = fvec->derivs->Pvv;
        derivs_cached = true;
    }
    if ((normal_known || !want_normal) && derivs_cached) return true;

    if (!FCT_parameterise_fvec(fvec, surface, NULL_DOUBLE) || fvec->u == NULL_DOUBLE || fvec->v == NULL_DOUBLE)
        return false;
    svec point{};
    // A position-only evaluation comes first, because whether the point is singular decides which
    // parameters the real evaluation uses.
    bool failed = QSU_svec_at_parms(&point, derivs, 0, 0, fvec->u, fvec->v, surface, false, false) != 0;
    double u = fvec->u, v = fvec->v;
    if (!failed) {
        const int code = QSU_svec_is_singular(&point);
        if ((code == 1 || code == 2 || code == 4) && h != nullptr) {
            const fct_fvec* neighbour = &h->backward->vertex->fvec;
            // A previous vertex with the same letter has no meaningful free parameter to lend, so
            // the next one is used. Only the local u and v change, not the vertex's own.
            if (neighbour->singular == fvec->singular) neighbour = &h->forward->vertex->fvec;
            if (fvec->singular == 'u') u = neighbour->u;
            if (fvec->singular == 'v') v = neighbour->v;
        }
    }
    int normal_status = 0;
    if (!failed) {
        if (!want_normal || normal_known) {
            if (!derivs_cached)
                failed = QSU_svec_at_parms(&point, derivs, order, order, u, v, surface, true, false) != 0;
        } else {
            int status = 0;
            svec evaluated{};
            vector found = null_vector;
            vector scratch[6];
            // Derivatives already taken from the cache must survive the enquiry, so it then runs
            // at order 0 into scratch and only the position is copied out.
            vector* target = derivs_cached ? scratch : derivs;
            const int n = derivs_cached ? 0 : order;
            const bool ok = QSU_normal_derivatives(&status, &evaluated, target, &normal_status, &found, n, n, u, v,
                                                   surface, true, false);
            *error = status;
            // Unlike in `FCT_fvec_at_parms`, an out-of-range status is a failure here.
            if (!ok || status == 2) failed = true;
            if (!failed) {
                *normal = vector_is_null(found) ? found : (f->sense == '-' ? -found : found);
                point.pvec = target[0];
                if (derivs_cached) derivs[0] = target[0];
            }
        }
    }
    if (failed) {
        ERR_report("FCT", label, "FCT__data_for_fvec", ERR_warning, 0, "Unable to evaluate fvec $fct_fvec", fvec);
        return false;
    }
    if (normal_status == 2 || (want_normal && vector_is_null(*normal))) return false;
    vector drift = derivs[0] - fvec->pvec;
    if (std::fabs(drift.x) < tiny_component) drift.x = 0;
    if (std::fabs(drift.y) < tiny_component) drift.y = 0;
    if (std::fabs(drift.z) < tiny_component) drift.z = 0;
    const double res = RES_linear();
    // A vertex that has drifted beyond the linear resolution is only reported; the results still
    // stand.
    if (dot(drift, drift) > res * res) {
        svec shown{surface, derivs[0], u, v};
        ERR_report("FCT", label, "FCT__data_for_fvec", ERR_warning, 0, "Fvec $v moved off face surface $=svec",
                   fvec->pvec, &shown);
    }
    // The face's orientation is taken off again before storing, by the same flip that the cached
    // path applies.
    if (want_normal) fvec->normal = flipped ? -*normal : *normal;
    return true;
}

// Summing cross products of successive positions gives twice the area vector, wherever the origin
// lies: a unit square gives (0, 0, 2), hence (0, 0, 1). A facet of no area yields the zero vector,
// so the result is not sure to have unit length.
vector FCT_facet_normal(fct_facet* facet)
{
    if (!vector_is_null(facet->normal)) return facet->normal;
    vector sum{0, 0, 0};
    if (!FCT_facet_side_tree::side_product_sum(facet, &sum))
        FCT_each_halfedge(facet, [&](fct_halfedge* h) { sum = sum + cross(h->backward->vertex->fvec.pvec, h->vertex->fvec.pvec); });
    facet->normal = unit_scaled(sum);
    return facet->normal;
}

// This is the mean of the vertices, not the centre of area: adding (0.5, 0) to the corners of a
// unit square moves it from (0.5, 0.5) to (0.5, 0.4).
vector FCT_facet_centroid(fct_facet* facet)
{
    if (!vector_is_null(facet->centroid)) return facet->centroid;
    vector sum{0, 0, 0};
    int n = 0;
    FCT_each_halfedge(facet, [&](fct_halfedge* h) {
        sum = sum + h->vertex->fvec.pvec;
        ++n;
    });
    facet->centroid = n > 0 ? (1.0 / n) * sum : sum;
    return facet->centroid;
}

double FCT_facet_thickness(fct_facet* facet)
{
    const vector n = FCT_facet_normal(facet);
    double low = 0, high = 0;
    // Both bounds start from the first vertex, not from 0, or a flat facet at height 5 would
    // appear 5 thick.
    bool first = true;
    FCT_each_halfedge(facet, [&](fct_halfedge* h) {
        const double d = dot(n, h->vertex->fvec.pvec);
        low = first ? d : std::min(low, d);
        high = first ? d : std::max(high, d);
        first = false;
    });
    return high - low;
}

// Twice the greatest distance from the centroid, measured in the facet's plane, so it can exceed
// the true extent: for (0, 0), (3, 0), (0, 3) it is about 4.47, while the longest side is 4.24.
double FCT_facet_width(fct_facet* facet)
{
    const vector n = FCT_facet_normal(facet);
    const vector c = FCT_facet_centroid(facet);
    double largest = 0;
    FCT_each_halfedge(facet, [&](fct_halfedge* h) {
        const vector p = h->vertex->fvec.pvec;
        const vector foot = p + dot(c - p, n) * n;
        const vector d = foot - c;
        largest = std::max(largest, std::sqrt(dot(d, d)));
    });
    return 2.0 * largest;
}

bool FCT_same_direction(const vector& a, const vector& b) { return dot(a, b) > 0.0; }

// Values of exactly -0.1 and 0.1 fall in class 0.
int FCT_dot_class(double dot)
{
    if (dot < -0.1) return -1;
    return dot > 0.1 ? 1 : 0;
}

// The largest cosine belongs to the smallest angle: a right isosceles triangle gives about 0.707,
// for 45 degrees. If just two corners coincide, their side becomes a zero vector and the other two
// sides run opposite ways, giving 1.
double FCT_triangle_max_cosine(const vector& p0, const vector& p1, const vector& p2)
{
    const vector e1 = unit(p1 - p0), e2 = unit(p2 - p1), e3 = unit(p0 - p2);
    return std::max(-dot(e1, e3), std::max(-dot(e2, e1), -dot(e3, e2)));
}
