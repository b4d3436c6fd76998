// Evaluation of intersection curves from their charts: the point at a
// curve parameter, its first and second derivatives and the svecs of the
// point on the two surfaces; and the chord deviation of two hvecs.
//
// Within the chart a point is found from the chart hvecs around t (read
// straight off an hvec when t lies on one); in a terminator region, from
// one surface and the terminator plane, or by linear interpolation along
// the chord when that fails. Derivatives with respect to the curve
// parameter are the unit tangent and curvature scaled by s, which makes
// the derivative's component along the step chord |D| / step length.
// Invariants: nothing beyond the second derivative is ever written, and a
// request for more answers at best status 2; the terminator plane is freed
// within the call; a terminator's tangent is stored once, after logging.
#include "kernel/geometry/qcu.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_INTERSECTION";

double norm(vector v) { return std::sqrt(dot(v, v)); }

// Compares component by component with a relative tolerance, so a single differing coordinate
// rejects the entry.
bool cache_entry_matches(vector a, vector b)
{
    return RES_equal_relative(a.x, b.x) && RES_equal_relative(a.y, b.y) && RES_equal_relative(a.z, b.z);
}

// Frees the terminator plane on every exit.
struct plane_holder {
    PLANE_s* plane = nullptr;
    ~plane_holder()
    {
        if (plane != nullptr) DS_free(plane);
    }
};

}  // namespace

// Measures each point against the tangent line at the other and returns the greater distance, so
// swapping the arguments changes nothing. With a at the origin heading along x and b at (3, 1, 0)
// heading along y, the distances are 1 and 3 and the answer is 3.
double QCU_hvec_chord_deviation(const hvec* a, const hvec* b)
{
    const vector ta = MAT_normalise(a->tangent), tb = MAT_normalise(b->tangent);
    const double from_b = norm(a->pvec - MAT_project_point_on_line(a->pvec, b->pvec, tb));
    const double from_a = norm(b->pvec - MAT_project_point_on_line(b->pvec, a->pvec, ta));
    return from_a > from_b ? from_a : from_b;
}

// Status 0 is a full answer, 1 a point without derivatives, 2 a request beyond the second
// derivative, 4 a failure. A null second derivative is not written, so callers who read it must
// clear the array first, as the extreme search does. The returns inside the branches leave `first`
// and `second` untouched.
vector* QCU_deparm_intersection(vector* point, int* status, vector* derivatives, double* parameter, int n,
                                double t, INTERSECTION_s* curve, svec* first, svec* second)
{
    const double r = RES_linear();
    interval range{};
    QCU_intersection_interval(&range, 0, curve);
    if (t < range.low - r || t > range.high + r) {
        *status = 4;
        *parameter = NULL_DOUBLE;
        *point = null_vector;
        return point;
    }
    CHART_s* chart = curve->chart;
    const int count = QCU_chart_count(chart);
    const int region = QCU_terminator_region(t, curve);
    int index = 0;
    const bool on_hvec = QCU_chart_index_at_parm(&index, t, curve);
    *status = 0;

    // Moving t exactly onto a range end or an hvec's parameter lets the equality tests for at_end
    // hold.
    double snapped = t;
    if (region == 0 && t <= range.low + r) snapped = range.low;
    else if (region == 1 && t >= range.high - r) snapped = range.high;
    else if (on_hvec) snapped = QCU_chart_index_to_parameter(index, chart);
    *parameter = snapped;
    const bool at_end = (region == 0 && snapped == range.low) || (region == 1 && snapped == range.high);

    node* surfaces[2] = {curve->surface[0], curve->surface[1]};
    svec a{}, b{};
    vector tangent = null_vector, second_derivative = null_vector;
    vector chord{};
    double step = 0.0;
    bool cached = false;
    double parms[2][2] = {{NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}};

    if (region == 2) {
        // Reads are bounded by the smaller of the stated count and the record's actual length.
        const int held = count < DS_variable_length(chart) ? count : DS_variable_length(chart);
        if (index < 0 || index >= held) {
            *status = 4;
            return point;
        }
        const hvec* hv = GDS_hvecs(chart->hvec);
        const hvec& h = hv[index];
        if (n >= 1 && held > 1) {
            // The last hvec has no successor, so it uses the step before it: with 5 held and index
            // 4, the chord runs from 3 to 4.
            const int from = index == held - 1 ? index - 1 : index;
            chord = hv[from + 1].pvec - hv[from].pvec;
            step = QCU_chart_index_to_parameter(from + 1, chart) - QCU_chart_index_to_parameter(from, chart);
        }
        // The hvec stores a tangent but no curvature, so a second derivative has to go through the
        // surfaces even here.
        if (on_hvec && n < 2) {
            *point = h.pvec;
            tangent = h.tangent;
            parms[0][0] = h.u[0], parms[0][1] = h.v[0], parms[1][0] = h.u[1], parms[1][1] = h.v[1];
        } else {
            if (on_hvec) {
                QCU_set_svec(&a, surfaces[0], h.pvec, h.u[0], h.v[0]);
                QCU_set_svec(&b, surfaces[1], h.pvec, h.u[1], h.v[1]);
            } else if (!QCU_svecs_from_parm(&a, &b, surfaces[0], surfaces[1], snapped, curve, index, 2, 0)) {
                *status = 4;
                return point;
            }
            *point = 0.5 * (a.pvec + b.pvec);
            parms[0][0] = a.u, parms[0][1] = a.v, parms[1][0] = b.u, parms[1][1] = b.v;
            if (n == 1) {
                int entry = 0;
                double cached_t = 0.0;
                svec c1{}, c2{};
                vector d1 = null_vector;
                // An entry serves only if its point matches and it holds a derivative. That
                // derivative was stored after scaling, so `cached` keeps it from being scaled
                // again or stored twice.
                if (QCU_closest_cached_svecs(curve, a.pvec, &entry, &cached_t, &c1, &c2, &d1) &&
                    cache_entry_matches(c1.pvec, a.pvec) && !vector_is_null(d1)) {
                    QCU_increment_cache(curve, entry);
                    if (derivatives != nullptr) {
                        derivatives[0] = *point;
                        derivatives[1] = d1;
                    }
                    cached = true;
                }
            }
            // A failure here spoils only the derivatives; the point and surface parameters already
            // found are still returned.
            if (!cached && n >= 1) {
                if (QSU_intersection_derivs(&tangent, &second_derivative, &a, &b, n >= 2 ? 2 : 1) != 0) {
                    *status = 1;
                    tangent = null_vector;
                    second_derivative = null_vector;
                }
            }
        }
    } else {
        LIMIT_s* limit = region == 0 ? curve->start : curve->end;
        if (limit == nullptr || DS_variable_length(limit) < 2) {
            *status = 4;
            return point;
        }
        hvec* lh = GDS_hvecs(limit->hvec);
        // Entry 0 is the terminator and entry 1 the other end of the region. The difference is
        // taken so that the chord points towards increasing parameter at both ends of the curve.
        chord = region == 0 ? lh[1].pvec - lh[0].pvec : lh[0].pvec - lh[1].pvec;
        // In a terminator region the parameter advances by the chord's length, which the linear
        // fallback below also relies on.
        step = norm(chord);
        bool used_tangent = false;
        int surface_index = 0;
        plane_holder term;
        term.plane = QCU_make_term_plane(&used_tangent, &surface_index, curve, region);
        const int flip = used_tangent ? 1 : 0;
        node* surface_b = surfaces[surface_index == 1 ? 1 : 0];
        const int side = surface_index == 1 ? 1 : 0;
        // The surfaces fix the tangent only up to sign, so one running against the chord is turned
        // round. When the plane was built from the tangent the sign is left alone and the mismatch
        // reported.
        auto orient = [&](bool found) {
            if (!found || dot(tangent, chord) >= 0.0) return;
            if (flip == 0) {
                tangent = -tangent;  // the curvature vector does not turn with it
            } else {
                ERR_report(module_name, file_label, "QCU_deparm_intersection", ERR_mild_internal, 0,
                           "Step along branch $v and tangent found $v do not match", chord, tangent);
            }
        };
        if (at_end) {
            hvec& terminator = lh[0];
            // The solve is needed only for a second derivative or when no tangent has been stored
            // yet.
            if (n >= 2 || vector_is_null(terminator.tangent)) {
                QCU_set_svec(&a, surface_b, terminator.pvec, terminator.u[side], terminator.v[side]);
                QCU_set_svec(&b, reinterpret_cast<node*>(term.plane), terminator.pvec, NULL_DOUBLE, NULL_DOUBLE);
                if (QSU_intersection_derivs(&tangent, &second_derivative, &a, &b, n >= 2 ? 2 : 1) != 0) {
                    *status = 1;
                    tangent = null_vector;
                    second_derivative = null_vector;
                } else {
                    orient(true);
                }
                if (vector_is_null(terminator.tangent)) {
                    // Logged before the write so that a rollback can restore the old record. If
                    // the solve failed, the chord direction is stored in place of the tangent.
                    DS_log_if_old(reinterpret_cast<node*>(limit));
                    terminator.tangent = *status == 1 ? MAT_normalise(chord) : tangent;
                }
            }
            *point = terminator.pvec;
            tangent = terminator.tangent;
            // The stored tangent is enough for a first derivative, so the failed solve no longer
            // matters; a second derivative still answers 1.
            if (*status == 1 && n == 1) *status = 0;
            parms[0][0] = terminator.u[0], parms[0][1] = terminator.v[0];
            parms[1][0] = terminator.u[1], parms[1][1] = terminator.v[1];
        } else {
            const bool found = QCU_svecs_from_parm(&a, &b, surface_b, reinterpret_cast<node*>(term.plane), snapped,
                                                   curve, index, region, surface_index);
            if (found) {
                *point = a.pvec;
                if (n >= 1) {
                    if (QSU_intersection_derivs(&tangent, &second_derivative, &a, &b, n >= 2 ? 2 : 1) != 0) {
                        *status = 1;
                        tangent = null_vector;
                        second_derivative = null_vector;
                    } else {
                        orient(true);
                    }
                }
            } else {
                // Linear along the chord between the region's two ends.
                const vector start = region == 0 ? lh[0].pvec : lh[1].pvec;
                // With the range ending at 10 and a step of 2, the region begins at 8, so a
                // parameter of 9 gives fraction 0.5, the middle of the chord.
                const double from = region == 0 ? range.low : range.high - step;
                const double fraction = step > 0.0 ? (snapped - from) / step : 0.0;
                *point = start + fraction * chord;
                *status = n >= 1 ? 1 : 0;
            }
            if (*status == 1) {
                // The chord direction can stand in for a tangent but says nothing of curvature, so
                // only n == 1 recovers to status 0. For n >= 2 the status stays 1 and the
                // derivatives array is left unwritten.
                if (n == 1) {
                    tangent = MAT_normalise(chord);
                    *status = 0;
                } else if (n >= 2) {
                    tangent = null_vector;
                    second_derivative = null_vector;
                }
            }
        }
    }

    if (*status == 0 && !cached && n >= 1 && derivatives != nullptr) {
        derivatives[0] = *point;
        const double along = dot(tangent, chord) * step;
        // A tangent square to the chord has no component to scale, and the division below would be
        // by zero.
        if (vector_is_null(tangent) || along == 0.0) {
            *status = 4;
        } else {
            // With a chord of length 2, a step of 4 and a parallel tangent, along is 8 and s is 4
            // / 8 = 0.5, which is chord over step. In a terminator region, where step equals the
            // chord length, s is one over the cosine of the angle between them.
            const double s = dot(chord, chord) / along;
            derivatives[1] = s * tangent;
            if (n >= 2 && !vector_is_null(second_derivative)) derivatives[2] = (s * s) * second_derivative;
        }
    }
    // Nothing beyond the second derivative is given.
    if (n >= 3 && *status == 0) *status = 2;

    // Copied so that filling `first` cannot alter the point used for `second`, even if `point`
    // lies inside one of them.
    const vector final_point = *point;
    for (int k = 0; k < 2; ++k) {
        svec* out = k == 0 ? first : second;
        if (out == nullptr) continue;
        // Inside a terminator region the solve used a plane in place of one surface, so no
        // parameter pair is kept and both are computed from the point.
        const bool keep = region == 2 || at_end;
        QCU_set_svec(out, surfaces[k], final_point, keep ? parms[k][0] : NULL_DOUBLE,
                     keep ? parms[k][1] : NULL_DOUBLE);
        if ((out->u == NULL_DOUBLE || out->v == NULL_DOUBLE) && *status != 3 && *status != 4)
            (void)QSU_parameterise_svec(out);
    }
    // Points on an hvec can be read again from the chart, so only solved ones are stored. Without
    // a derivative a null vector goes in, which the lookup above refuses for n == 1.
    if (*status == 0 && !cached && region == 2 && !on_hvec) {
        QCU_cache_intersection(curve, 2, NULL_INT, t, &a, &b,
                               n >= 1 && derivatives != nullptr ? derivatives[1] : null_vector, null_vector);
    }
    return point;
}
