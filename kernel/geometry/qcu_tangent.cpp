// Tangents and curvature of curves: the unit tangent along the direction
// of travel and the curvature vector at a cvec for every curve kind, their
// one-sided (handed) forms at joins and terminators, and the position of a
// point against the terminators of an intersection curve. The
// intersector's per-kind curve test is handed on from here as it stands.
//
// A tangent is negated for a curve of sense '-'; the curvature does not
// depend on the sense. A tangent shorter than the angular precision is
// undefined (the null vector). Nothing here unwinds on its own account:
// unexpected answers are reported and give the failure code.
#include "kernel/geometry/qcu.h"

#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_TANGENT";

int type_of(const node* n) { return DS_node_type(n); }

// Looks the field up by name for the node's type, so one routine serves every curve kind. A type
// without a "sense" field gives a negative offset and counts as '+'.
char sense_of(const node* curve)
{
    const int offset = DS_field_offset(DS_node_type(curve), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(curve) + offset);
}

// Divides by the length when it is at least the angular precision.
bool normalise(vector& v)
{
    const double l = std::sqrt(dot(v, v));
    if (l >= RES_angular()) {
        v = (1.0 / l) * v;
        return true;
    }
    // The caller's vector is overwritten on failure too, so a short input never survives as a
    // tangent that is not of unit length.
    v = null_vector;
    return false;
}

// Sets components below RES_small to exactly zero, so that rounding noise does not add to the
// squared lengths the callers compare with a tolerance.
vector snapped(vector d)
{
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return d;
}

// Compares squared lengths, which needs no square root. The limit is inclusive: points exactly the
// tolerance apart coincide.
bool coincide(vector a, vector b, double tolerance)
{
    const vector d = snapped(a - b);
    return dot(d, d) <= tolerance * tolerance;
}

// Removes from d2 its part along d1 and divides by the squared speed, so the result does not
// depend on the parameterisation. With d1 = (0,2,0) and d2 = (-2,3,0), s is 4 and the dot product
// 6; taking off 1.5 * d1 leaves (-2,0,0), and the result is (-0.5,0,0), the curvature of a circle
// of radius 2. d1 must not have zero length, since s is the divisor.
vector curvature_of(vector d1, vector d2)
{
    const double s = dot(d1, d1);
    return (1.0 / s) * (d2 - (dot(d1, d2) / s) * d1);
}

// In this code entry 0 is the limit point itself and entry 1 the point next to it on the curve's
// side; the chords and the end tests below rely on that order.
hvec* limit_hvec(LIMIT_s* limit, int i) { return &GDS_hvecs(limit->hvec)[i]; }

// Writes the parameter into the caller's cvec, so a later call on it need not search again. The
// parameter can still be null afterwards, which is why callers test it once more.
void ensure_parameter(cvec* c)
{
    if (c->t == NULL_DOUBLE) QCU_parameterise_cvec(c, 1);
}

// The first derivative of the curve at t; false when the evaluation fails
// or leaves it unset (an evaluation that gave the point alone, or a curve
// asked beyond its range that fills nothing).
bool first_derivative(vector* out, double t, node* curve)
{
    vector d[2] = {null_vector, null_vector};
    cvec at{};
    if (QCU_cvec_at_parm(&at, d, 1, t, curve) == 4 || vector_is_null(d[1])) return false;
    *out = d[1];
    return true;
}

void unexpected(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, message);
}

}  // namespace

// Returns 0 with a unit tangent, 1 when the tangent is undefined at the point, and 2 when it could
// not be found. On 1 and 2 the tangent is the null vector.
int QCU_tangent(vector* tangent, cvec* c)
{
    *tangent = null_vector;
    node* curve = c->curve;
    int code = 2;
    const vector P = c->pvec;
    switch (type_of(curve)) {
    // The stored direction is used as it is, without normalising, so it has to be of unit length
    // already.
    case LINE_nt: {
        *tangent = reinterpret_cast<LINE_s*>(curve)->direction;
        code = 0;
        break;
    }
    // The normal crossed with the radius vector runs anticlockwise about the normal: normal
    // (0,0,1) and offset (2,0,0) give (0,2,0), then (0,1,0). Only a point at the centre, or along
    // the normal from it, has no tangent.
    case CIRCLE_nt: {
        const auto* circle = reinterpret_cast<CIRCLE_s*>(curve);
        *tangent = cross(circle->normal, P - circle->centre);
        code = normalise(*tangent) ? 0 : 1;
        break;
    }
    case ELLIPSE_nt: {
        const auto* e = reinterpret_cast<ELLIPSE_s*>(curve);
        // For d = (a cos w, b sin w) the derivative by w is (-a sin w, b cos w), which is (-k *
        // dy, dx / k) with k = a / b, so no angle has to be computed. With a = 4, b = 2 and d =
        // (0,2), k is 2 and the vector is (-4,0), giving -x.
        const double k = e->major_radius / e->minor_radius;
        const vector x = e->x_axis, y = cross(e->normal, x), d = P - e->centre;
        *tangent = (dot(d, x) / k) * y - (k * dot(d, y)) * x;
        code = normalise(*tangent) ? 0 : 1;
        break;
    }
    case PARACURVE_nt:
    case SILHOUETTE_nt:
    case OFFSET_CURVE_nt:
    case CPC_nt:
    case PE_CURVE_nt:
    case B_CURVE_nt:
    case SP_CURVE_nt: {
        ensure_parameter(c);
        if (c->t == NULL_DOUBLE) return 2;
        // first_derivative writes its output only on success, so the null vector set at the start
        // is still there on this return.
        if (!first_derivative(tangent, c->t, curve)) return 2;
        code = normalise(*tangent) ? 0 : 1;
        break;
    }
    case OBSOLETE_SP_CURVE_nt: {
        // Not parameterised here: a null parameter is reported, and the
        // evaluation at it then fails with its own report.
        if (c->t == NULL_DOUBLE)
            ERR_report(module_name, file_label, "QCU_tangent", ERR_mild_internal, 0,
                       "Supplied cvec needs to be parameterised for an SP-curve!");
        if (!first_derivative(tangent, c->t, curve)) return 2;
        code = normalise(*tangent) ? 0 : 1;
        break;
    }
    case INTERSECTION_nt: {
        vector curvature;
        const int answer = QCU__intersection_tangent(&curvature, tangent, nullptr, c, true, RES_linear());
        // The intersection routine has its own codes: 0 for tangent and curvature, 1 for the
        // tangent alone, 2 for undefined, 3 for failure. They are mapped here to the 0, 1 and 2 of
        // this routine.
        switch (answer) {
        case 0:
            ERR_report(module_name, file_label, "QCU_tangent", ERR_warning, 0,
                       "both tangent and curvature found only tangent requested!");
            [[fallthrough]];
        case 1: code = 0; break;
        case 2: code = 1; break;
        case 3: code = 2; break;
        default: unexpected("QCU_tangent", "Unexpected enum value"); code = 2; break;
        }
        if (code != 0) *tangent = null_vector;
        break;
    }
    default:
        ERR_report(module_name, file_label, "QCU_tangent", ERR_mild_interface, 0, "Unknown curve type: $node",
                   curve);
        return 2;
    }
    // The sense is applied here, once for all kinds. Callers that take their tangent from this
    // routine must not apply it again, or a '-' curve would come out reversed twice.
    if (code == 0 && sense_of(curve) == '-') *tangent = -*tangent;
    return code;
}

// Returns 0 for both vectors, 1 for the tangent alone, 2 for undefined and 3 for failure. The
// curve's sense is not looked at; each caller turns the tangent itself. The optional pair supplies
// surface parameters as a start, and its null entries are filled on the way out.
int QCU__intersection_tangent(vector* curvature, vector* tangent, svec* pair, cvec* c, bool tangent_only,
                              double tolerance)
{
    *curvature = null_vector;
    *tangent = null_vector;
    auto* curve = reinterpret_cast<INTERSECTION_s*>(c->curve);
    LIMIT_s* start = curve->start;
    LIMIT_s* end = curve->end;
    // When both limits lie at one point and c is there too, the curve leaves and arrives at the
    // same place, and no single tangent can be given. QCU_handed_tangent turns this answer into a
    // one-sided tangent.
    if (start != nullptr && end != nullptr && (start->type == 'T' || start->type == 'O') &&
        coincide(limit_hvec(start, 0)->pvec, limit_hvec(end, 0)->pvec, tolerance) &&
        coincide(c->pvec, limit_hvec(start, 0)->pvec, tolerance))
        return 2;
    ensure_parameter(c);
    if (c->t == NULL_DOUBLE) return 3;
    CHART_s* chart = QCU_required_chart(curve);
    const int n = QCU_chart_count(chart);
    const int region = QCU_terminator_region(c->t, curve);
    if (tangent_only) {
        int index = 0;
        if (QCU_parameter_at_chart_point(&index, c->t, curve)) {
            // An index outside the chart stands for a limit: with five chart points, 0 to 4 are in
            // the chart, -1 is the start limit and 5 the end limit.
            if (index < 0 || index >= n) {
                LIMIT_s* at = index < 0 ? start : end;
                *tangent = limit_hvec(at, 0)->tangent;
                return vector_is_null(*tangent) ? 3 : 1;
            }
            // A chart point answers from its stored tangent alone: one
            // that is null gives no tangent, not an evaluation.
            *tangent = GDS_hvecs(chart->hvec)[index].tangent;
            return vector_is_null(*tangent) ? 3 : 1;
        }
    }
    svec first{}, second{};
    // A null u marks an svec as not yet known, and the loop below computes just those.
    first.u = second.u = NULL_DOUBLE;
    PLANE_s* plane = nullptr;
    vector reference = null_vector;
    node* surfaces[2] = {curve->surface[0], curve->surface[1]};
    const bool at_terminator = region == QCU_near_start || region == QCU_near_end;
    int terminator_surface = 0;
    // Near a terminator a plane takes the place of one of the two surfaces, and the curve is
    // treated as the intersection of the other surface with that plane. Only the pair entry of the
    // surface that stays can serve as a start.
    if (at_terminator) {
        bool used_tangent = false;
        plane = QCU_make_term_plane(&used_tangent, &terminator_surface, curve, region);
        surfaces[0] = curve->surface[terminator_surface];
        surfaces[1] = reinterpret_cast<node*>(plane);
        if (pair != nullptr) first = pair[terminator_surface];
        LIMIT_s* limit = region == QCU_near_start ? start : end;
        // The chord between the terminator and its neighbour, taken in the direction of increasing
        // parameter at both ends: away from the terminator at the start, towards it at the end.
        reference = region == QCU_near_start ? limit_hvec(limit, 1)->pvec - limit_hvec(limit, 0)->pvec
                                             : limit_hvec(limit, 0)->pvec - limit_hvec(limit, 1)->pvec;
    } else if (pair != nullptr) {
        first = pair[0];
        second = pair[1];
    }
    // The scope holds the plane until the function returns, whichever return is taken. The plane
    // must live that long because surfaces[1] points to it during the evaluation.
    const DS_block_scope plane_freed(plane);
    svec* svecs[2] = {&first, &second};
    for (int s = 0; s < 2; ++s) {
        // Parameters supplied by the caller are kept; the position is put on the surface only
        // where they are lacking.
        if (svecs[s]->surface == nullptr || svecs[s]->u == NULL_DOUBLE) {
            if (QCS_svec_from_cvec(svecs[s], surfaces[s], c) == 2) return 3;
        }
    }
    vector second_derivative = null_vector;
    int answer = 3;
    if (QSU_intersection_derivs(tangent, &second_derivative, &first, &second, tangent_only ? 1 : 2) == 0) {
        // The plane has no fixed orientation relative to the surface it replaces, so the chord
        // decides the direction: a negative dot product means the tangent runs backwards. The
        // curvature needs no such change, as reversing a curve leaves it the same.
        if (!vector_is_null(reference) && dot(*tangent, reference) < 0) *tangent = -*tangent;
        if (!tangent_only) *curvature = second_derivative;
        answer = tangent_only ? 1 : 0;
    } else if (at_terminator) {
        *tangent = reference;
        // If the surfaces give no derivatives at a terminator, the chord itself serves as the
        // tangent. No curvature comes with it, so the answer is 1 even when both were asked for,
        // or 2 if the chord is too short.
        answer = normalise(*tangent) ? 1 : 2;
    }
    if (pair != nullptr) {
        // At a terminator only the curve's own surface was evaluated: the
        // second svec lies on the terminator plane and refreshes nothing.
        const auto refresh = [](svec& given, const svec& found) {
            // u and v are filled together on the test of u alone, and parameters the caller
            // already had are not overwritten.
            if (given.u == NULL_DOUBLE && found.u != NULL_DOUBLE) {
                given.u = found.u;
                given.v = found.v;
            }
        };
        if (at_terminator) {
            refresh(pair[terminator_surface], first);
        } else {
            refresh(pair[0], first);
            refresh(pair[1], second);
        }
    }
    return answer;
}

// The result points away from the point along the chosen branch: with the direction of travel when
// hand is true, against it when false. The codes are those of QCU_tangent.
int QCU_handed_tangent(vector* tangent, cvec* c, bool hand)
{
    node* curve = c->curve;
    const bool forward = sense_of(curve) == '+';
    switch (type_of(curve)) {
    case LINE_nt:
    case CIRCLE_nt:
    case ELLIPSE_nt:
    case PARACURVE_nt:
    case OBSOLETE_SP_CURVE_nt:
    case PE_CURVE_nt: {
        const int code = QCU_tangent(tangent, c);
        if (code == 0 && !hand) *tangent = -*tangent;
        return code;
    }
    case INTERSECTION_nt:
    case SILHOUETTE_nt: {
        int code = QCU_tangent(tangent, c);
        // Code 1 covers the point where both limits meet, so the side picks the limit. On a '+'
        // curve, hand true leaves along the start tangent and hand false along the reversed end
        // tangent; on a '-' curve the two change places. The stored tangents follow the parameter,
        // so no further sign for the sense is applied.
        if (code == 1) {
            LIMIT_s* start = nullptr;
            LIMIT_s* end = nullptr;
            if (type_of(curve) == INTERSECTION_nt) {
                auto* i = reinterpret_cast<INTERSECTION_s*>(curve);
                (void)QCU_required_chart(i);
                start = i->start, end = i->end;
            } else {
                start = reinterpret_cast<SILHOUETTE_s*>(curve)->start;
                end = reinterpret_cast<SILHOUETTE_s*>(curve)->end;
            }
            if (start != nullptr && end != nullptr) {
                *tangent = hand == forward ? limit_hvec(start, 0)->tangent : -limit_hvec(end, 0)->tangent;
                return 0;
            }
            return code;
        }
        if (code == 0 && !hand) *tangent = -*tangent;
        return code;
    }
    case CPC_nt:
    case B_CURVE_nt:
    case SP_CURVE_nt: {
        // A closed curve that is not periodic may have a corner where its ends meet, so at that
        // point the side decides which end of the range is evaluated. Testing the low end is
        // enough, since the high end is the same point.
        if (QCU_classify_curve(curve) == QCU_closed) {
            QCU_p_space_class space{};
            QCU_classify_p_space(&space, curve);
            cvec low{}, high{};
            if (QCU_cvec_at_parm(&low, nullptr, 0, space.range.low, curve) != 4 &&
                QCU_cvec_at_parm(&high, nullptr, 0, space.range.high, curve) != 4 &&
                coincide(c->pvec, low.pvec, RES_linear())) {
                // QCU_tangent has already applied the sense, which leaves only the reversal for
                // hand.
                const int code = QCU_tangent(tangent, hand == forward ? &low : &high);
                if (code == 0 && !hand) *tangent = -*tangent;
                return code;
            }
        }
        ensure_parameter(c);
        *tangent = null_vector;
        if (c->t == NULL_DOUBLE) return 2;
        vector d[2] = {null_vector, null_vector};
        cvec at{};
        const int status = QCU_handed_cvec_at_parm(&at, d, 1, c->t, curve, hand);
        if ((status != 0 && status != 3) || vector_is_null(d[1])) return 2;
        *tangent = d[1];
        if (!normalise(*tangent)) return 1;
        // The derivative follows the parameter, so sense and hand are both settled here. Two
        // reversals cancel: a '-' curve with hand false keeps the derivative's direction, while
        // '-' with true, or '+' with false, turns it.
        if (hand != forward) *tangent = -*tangent;
        return 0;
    }
    default:
        // Offset, trimmed and other curves have no one-sided rule.
        *tangent = null_vector;
        return 2;
    }
}

// Returns the status of the evaluation; the tangent has its own code with the meanings of
// QCU_tangent. derivatives needs room for n + 1 vectors, position first. They follow the
// parameter, whereas the tangent follows the sense.
int QCU_cvec_and_tangent_at_parm(cvec* out, vector* derivatives, int* tangent_code, vector* tangent, int n,
                                 double t, node* curve)
{
    for (int k = 0; k <= n; ++k) derivatives[k] = null_vector;
    *tangent = null_vector;
    *tangent_code = 2;
    int result = 4;
    const auto tangent_from = [&](vector d) {
        *tangent = d;
        if (!normalise(*tangent)) {
            *tangent_code = 1;
            return;
        }
        if (sense_of(curve) == '-') *tangent = -*tangent;
        *tangent_code = 0;
    };
    const int kind = type_of(curve);
    // With n above zero the first derivative is being computed anyway, so the tangent costs no
    // second evaluation.
    if (n > 0) {
        result = QCU_cvec_at_parm(out, derivatives, n, t, curve);
        if (result != 4 && result != 1 && !vector_is_null(derivatives[0])) tangent_from(derivatives[1]);
    } else if (kind == LINE_nt || kind == CIRCLE_nt || kind == ELLIPSE_nt || kind == INTERSECTION_nt) {
        result = QCU_cvec_at_parm(out, derivatives, 0, t, curve);
        if (result == 4) return result;
        // A copy is used because the position may have to be filled in from derivatives[0] and
        // QCU_tangent may set the parameter; the caller's cvec stays as the evaluation left it.
        cvec at = *out;
        if (vector_is_null(out->pvec)) QCU_set_cvec(&at, curve, derivatives[0], t);
        *tangent_code = QCU_tangent(tangent, &at);
    } else {
        // The tangent needs one derivative more than the caller asked for. It goes into a local
        // array, since derivatives may hold just one vector when n is 0.
        vector local[2] = {null_vector, null_vector};
        result = QCU_cvec_at_parm(out, local, 1, t, curve);
        derivatives[0] = local[0];
        if (result != 4 && result != 1 && !vector_is_null(local[0])) tangent_from(local[1]);
    }
    return result;
}

// Returns 0 with the curvature vector, which points to the centre of curvature with length one
// over the radius, or 1 when there is none to give.
int QCU_curvature(vector* curvature, cvec* c)
{
    *curvature = null_vector;
    node* curve = c->curve;
    const vector P = c->pvec;
    switch (type_of(curve)) {
    case LINE_nt: *curvature = {0.0, 0.0, 0.0}; return 0;
    // The vector to the centre has length r, so dividing by r squared leaves 1 / r: for radius 2,
    // a vector of length 2 becomes one of length 0.5.
    case CIRCLE_nt: {
        const auto* circle = reinterpret_cast<CIRCLE_s*>(curve);
        *curvature = (1.0 / (circle->radius * circle->radius)) * (circle->centre - P);
        return 0;
    }
    case ELLIPSE_nt: {
        const auto* e = reinterpret_cast<ELLIPSE_s*>(curve);
        const double a = e->major_radius, b = e->minor_radius;
        const vector x = e->x_axis, y = cross(e->normal, x), d = P - e->centre;
        // D1 and D2 are the derivatives by the ellipse's angle, written in terms of d. With a = 4,
        // b = 2 and d = (4,0), D1 is (0,2) and D2 is (-4,0), so the curvature is (-1,0), of size a
        // / b^2 = 1.
        const vector D1 = (dot(d, x) * (b / a)) * y - (dot(d, y) * (a / b)) * x;
        const vector D2 = -d;
        *curvature = curvature_of(D1, D2);
        return 0;
    }
    case PARACURVE_nt:
    case SILHOUETTE_nt:
    case CPC_nt:
    case PE_CURVE_nt:
    case B_CURVE_nt:
    case SP_CURVE_nt: {
        ensure_parameter(c);
        if (c->t == NULL_DOUBLE) return 1;
        vector d[3] = {null_vector, null_vector, null_vector};
        cvec at{};
        const int status = QCU_cvec_at_parm(&at, d, 2, c->t, curve);
        if (status == 4 || status == 1 || status == 2) return 1;
        if (vector_is_null(d[1]) || vector_is_null(d[2])) return 1;  // nothing filled beyond the range
        const int kind = type_of(curve);
        // Spline derivatives can shrink almost to nothing, and curvature_of divides by their
        // squared length. One no longer than the session's linear precision is refused before
        // that.
        if (kind == B_CURVE_nt || kind == SP_CURVE_nt) {
            const vector s = snapped(d[1]);
            const double precision = RES_session_linear();
            if (dot(s, s) <= precision * precision) return 1;
        }
        *curvature = curvature_of(d[1], d[2]);
        return 0;
    }
    case INTERSECTION_nt: {
        vector tangent;
        // Answers 1, 2 and 3 all lack a curvature and become the single code 1, with the output
        // cleared.
        const int answer = QCU__intersection_tangent(curvature, &tangent, nullptr, c, false, RES_linear());
        if (answer == 0) return 0;
        if (answer > 3) unexpected("QCU_curvature", "Unexpected enum value");
        *curvature = null_vector;
        return 1;
    }
    default: return 1;
    }
}

namespace {

// Curvature and tangent of the general kinds from two derivatives.
int general_curv_and_tan(vector* curvature, vector* tangent, cvec* c, bool handed, bool hand, bool sp_curve,
                         const char* routine)
{
    // Uses the codes 0 to 3 of QCU__intersection_tangent. The tangent is left in the direction of
    // the parameter; curv_and_tan turns it for the sense.
    node* curve = c->curve;
    ensure_parameter(c);
    if (c->t == NULL_DOUBLE) return 3;
    vector d[3] = {null_vector, null_vector, null_vector};
    cvec at{};
    const int status = handed ? QCU_handed_cvec_at_parm(&at, d, 2, c->t, curve, hand)
                              : QCU_cvec_at_parm(&at, d, 2, c->t, curve);
    if (status == 1 || status == 3 || status == 4) return 3;
    if (status > 4) {
        unexpected(routine, "Unexpected enum value");
        return 3;
    }
    if (vector_is_null(d[1])) return 3;  // an evaluation that left the derivative unset
    if (sp_curve) {
        const vector s = snapped(d[1]);
        const double precision = RES_session_linear();
        if (dot(s, s) <= precision * precision) return 3;
    }
    if (handed && !sp_curve) {
        *tangent = MAT_normalise_scaled(d[1]);
        const vector s = snapped(*tangent);
        if (dot(s, s) <= RES_linear_squared()) {
            *tangent = null_vector;
            return 2;
        }
    } else {
        *tangent = d[1];
        if (!normalise(*tangent)) return 2;
    }
    // The tangent alone when the evaluation gave no second derivative.
    if (status == 2 || vector_is_null(d[2])) return 1;
    *curvature = curvature_of(d[1], d[2]);
    return 0;
}

// Shared body of the two public routines below. Here hand chooses only the side on which a
// derivative is evaluated; unlike in QCU_handed_tangent, it does not turn the tangent of these
// smooth and general kinds.
int curv_and_tan(vector* curvature, vector* tangent, cvec* c, svec* pair, bool handed, bool hand)
{
    *curvature = null_vector;
    *tangent = null_vector;
    node* curve = c->curve;
    const char* routine = handed ? "QCU_handed_curv_and_tan" : "QCU_curvature_and_tangent";
    int code = 3;
    switch (type_of(curve)) {
    case LINE_nt:
    case CIRCLE_nt:
    case ELLIPSE_nt: {
        const int t = QCU_tangent(tangent, c);
        if (t == 0) code = QCU_curvature(curvature, c) == 0 ? 0 : 1;
        else if (t == 1) code = 2;
        else if (t != 2) unexpected(routine, "unexpected return from QCU_tangent");
        // Returns before the sign change at the end, because QCU_tangent has already allowed for
        // the sense.
        return code;
    }
    case PARACURVE_nt:
    case SILHOUETTE_nt:
    case CPC_nt:
    case PE_CURVE_nt:
    case B_CURVE_nt: code = general_curv_and_tan(curvature, tangent, c, handed, hand, false, routine); break;
    case SP_CURVE_nt: code = general_curv_and_tan(curvature, tangent, c, handed, hand, true, routine); break;
    case INTERSECTION_nt:
        if (handed) {
            ERR_report(module_name, file_label, routine, ERR_mild_interface, 0,
                       "Function not implemented for intersection curves");
            return 3;
        }
        code = QCU__intersection_tangent(curvature, tangent, pair, c, false, RES_linear());
        break;
    // An offset curve yields a tangent at best, so 0 is not returned for it. QCU_tangent's codes
    // therefore move up by one: 0 becomes 1, 1 becomes 2 and 2 becomes 3.
    case OFFSET_CURVE_nt: {
        const int t = handed ? QCU_handed_tangent(tangent, c, hand) : QCU_tangent(tangent, c);
        if (t == 0) {
            if (handed && hand) *tangent = -*tangent;
            return 1;
        }
        if (t == 1) return 2;
        if (t != 2) unexpected(routine, "unexpected return from QCU_tangent");
        return 3;
    }
    default:
        ERR_report(module_name, file_label, routine, ERR_mild_interface, 0, "Curve type not recognised");
        return 3;
    }
    if ((code == 0 || code == 1) && sense_of(curve) == '-') *tangent = -*tangent;
    // Only code 0 promises a curvature; clearing it otherwise keeps a partial result from reaching
    // the caller.
    if (code != 0) *curvature = null_vector;
    return code;
}

}  // namespace

int QCU_curvature_and_tangent(vector* curvature, vector* tangent, cvec* c, svec* pair)
{
    return curv_and_tan(curvature, tangent, c, pair, false, true);
}

int QCU_handed_curv_and_tan(vector* curvature, vector* tangent, cvec* c, bool hand)
{
    return curv_and_tan(curvature, tangent, c, nullptr, true, hand);
}

// Returns 0 at a terminator point, 2 between a terminator and the nearest chart point, 3
// elsewhere, and 4 when the position could not be determined. Plain distance tests come first, and
// relaxation is used only if they do not settle it.
int QCU_classify_pvec_at_ends(vector point, node* curve)
{
    const double T = RES_linear();
    switch (type_of(curve)) {
    case INTERSECTION_nt: {
        auto* c = reinterpret_cast<INTERSECTION_s*>(curve);
        int code = 3;
        bool relaxed = false, on_curve = false;
        cvec at{};
        // The point relaxed onto the curve: its parameter is the one the
        // relaxation found (null when it found none).
        const auto relax = [&](double tolerance) {
            relaxed = true;
            cvec found{};
            found.t = NULL_DOUBLE;
            on_curve = COI_pvec_curve(&found, point, curve, tolerance);
            at = found;
        };
        if (c->start != nullptr && c->start->type == 'T') {
            if (coincide(point, limit_hvec(c->start, 0)->pvec, T)) return 0;
            if (coincide(point, limit_hvec(c->start, 1)->pvec, T)) return 2;
            relax(NULL_DOUBLE);
            if (on_curve && at.t == NULL_DOUBLE) return 4;
            // A parameter below that of chart point 0 lies in the stretch between the start
            // terminator and the chart.
            if (on_curve && at.t < QCU_chart_index_to_parameter(0, QCU_required_chart(c))) return 2;
        }
        // If the start test has already relaxed the point and found it off the curve, the end need
        // not be tried. If no relaxation was made, because the start is no terminator, the end
        // still has to be tested.
        if (code == 3 && c->end != nullptr && c->end->type == 'T' && (!relaxed || on_curve)) {
            if (coincide(point, limit_hvec(c->end, 0)->pvec, T)) return 0;
            if (coincide(point, limit_hvec(c->end, 1)->pvec, T)) return 2;
            relax(T);
            if (on_curve && at.t == NULL_DOUBLE) return 4;
            CHART_s* chart = QCU_required_chart(c);
            // The mirror of the start test: with five chart points the last has index 4, and a
            // larger parameter lies in the stretch before the end terminator.
            if (on_curve && at.t > QCU_chart_index_to_parameter(QCU_chart_count(chart) - 1, chart)) return 2;
        }
        return code;
    }
    case SILHOUETTE_nt: {
        auto* s = reinterpret_cast<SILHOUETTE_s*>(curve);
        for (LIMIT_s* limit : {s->start, s->end})
            if (limit != nullptr && (limit->type == 'T' || limit->type == 'P') &&
                coincide(point, limit_hvec(limit, 0)->pvec, T))
                return 0;
        return 3;
    }
    case OFFSET_CURVE_nt: {
        node* base = reinterpret_cast<OFFSET_CURVE_s*>(curve)->curve;
        // The terminators belong to the base curve, so the point is first moved onto the base and
        // then classified there. Since the base must be an intersection curve, the recursion goes
        // one level deep.
        if (type_of(base) != INTERSECTION_nt) return 3;
        REL_cu_est_s estimate{};
        REL_est_parm_on_curve(&estimate, base, point);
        cvec relaxed{};
        int status = -1;
        if (!REL_to_curve(&relaxed, &status, 1, &estimate, 0)) return 4;
        return QCU_classify_pvec_at_ends(relaxed.pvec, base);
    }
    default: return 3;
    }
}

// Returns 0 when nothing could be found, 1 with the full frame, and 2 with the point and tangent
// alone.
int QCU_curve_frame_at_parm(vector* point, vector* tangent, vector* normal, vector* binormal, node* curve,
                            double t, bool hand)
{
    *point = *tangent = *normal = *binormal = null_vector;
    cvec at{};
    if (QCU_handed_cvec_at_parm(&at, nullptr, 0, t, curve, hand) == 4) return 0;
    vector curvature, direction;
    const int code = QCU_handed_curv_and_tan(&curvature, &direction, &at, hand);
    // Handed evaluation refuses intersection curves with code 3, so they get no frame. The point
    // is stored only after this test, which leaves all four outputs null on a return of 0.
    if (code == 3) return 0;
    *point = at.pvec;
    *tangent = direction;
    if (code != 0) return 2;
    const vector s = snapped(curvature);
    // The direction of so small a curvature would be mostly rounding noise, so the curve counts as
    // straight here. Normal and binormal become zero vectors, whereas the return just above, where
    // no curvature was found, leaves them null.
    if (std::sqrt(dot(s, s)) <= RES_linear()) {
        *normal = *binormal = {0.0, 0.0, 0.0};
        return 2;
    }
    *normal = MAT_normalise_scaled(curvature);
    *binormal = cross(*tangent, *normal);
    return 1;
}

bool QCU_curve_kind_test(node* curve, int option) { return ISS__curve_kind_test(curve, option); }
