// Points between curves and surfaces: the svec on a surface of a point
// known on a curve that lies on it, and the cvec on a curve of a point
// known on a surface.
//
// Attempts run cheapest first: parameters the curve already carries (an
// SP-curve's parameter-space B-curve, an intersection curve's terminators,
// chart points and point cache, PE parameter lines, silhouettes, a B-curve
// found to run along an isoparameter line of a B-surface) are read; then
// relaxation; then the point is handed back with null parameters, which a
// consumer finds on demand, except on parametric surfaces, which get a
// last-ditch parameterisation.
// Invariants: parameters found at terminators and chart points are written
// back into those (permanent, logged first) hvecs; each kernel thread uses
// only its own slot of the svec cache, and a slot is cleared at module
// start, before workers start and whenever the memory store is reset or
// rollback marks are made or gone to, so it never outlives the nodes it
// names; data read from received PE curves is bounds-checked.
#include "kernel/geometry/qcs.h"

#include "kernel/base/pth.h"
#include "kernel/base/utl.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QCS";
constexpr const char* file_label = "QCS_CVEC_SVEC_CHANGES";
// About 1.6e-14. It serves as a relative bound in relatively_equal and as an absolute bound on the
// chart offset in from_intersection, so changing it moves both tests.
constexpr double parameter_offset_tolerance = 9.0 / 562949953421312.0;  // 9 x 2^-49

// One slot per thread, indexed by cache_slot, with no locking. A slot holds the last B-curve on
// B-surface answer together with the curve point it came from.
QCS_svec_cache_t svec_cache[PTH_thread_count];

// Null maps to 0, so comparing the result with a node type also rejects null nodes before any
// cast.
int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

// Relative equality: equal magnitudes need exact equality, else |1 - s/l|
// at most 9 x 2^-49.
bool relatively_equal(double a, double b)
{
    // Values of equal size but opposite sign, such as 2 and -2, are unequal here. Past this test
    // the magnitudes differ, so the larger one is nonzero and the division is defined. Zero
    // matches only zero: against 1e-30 the ratio is 0 and the difference is 1.
    const double aa = std::fabs(a), ab = std::fabs(b);
    if (aa == ab) return a == b;
    const double s = aa < ab ? a : b, l = aa < ab ? b : a;
    return std::fabs(1.0 - s / l) <= parameter_offset_tolerance;
}

bool points_relatively_equal(vector a, vector b)
{
    return relatively_equal(a.x, b.x) && relatively_equal(a.y, b.y) && relatively_equal(a.z, b.z);
}

bool coincident(vector a, vector b)
{
    // Components below RES_small are zeroed first so that rounding noise adds nothing to the sum.
    // The squared length is then compared with a squared tolerance, which avoids a square root.
    vector d = a - b;
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return dot(d, d) <= RES_linear_squared();
}

int cache_slot() { return PTH_thread_system_running ? PTH_self() : 0; }

void clear_slot_zero() { QCS__clear_svec_cache(0); }

// A PE curve of the internal kind with geometry type `geom_type` whose
// first internal geometry is given; null otherwise.
INT_PE_DATA_s* internal_pe_data(node* curve, int geom_type)
{
    // The node type is tested before the cast, and the array length last. A non-null return
    // therefore also promises that internal_geom has at least one entry, which
    // first_internal_geometry relies on.
    if (type_of(curve) != PE_CURVE_nt) return nullptr;
    auto* pe = reinterpret_cast<PE_CURVE_s*>(curve);
    if (pe->type != 'I' || type_of(pe->data) != INT_PE_DATA_nt) return nullptr;
    auto* data = reinterpret_cast<INT_PE_DATA_s*>(pe->data);
    if (data->geom_type != geom_type || DS_variable_length(pe) < 1) return nullptr;
    return data;
}

// Does no checking of its own; call it only after internal_pe_data has returned non-null for the
// same curve.
node* first_internal_geometry(node* curve) { return reinterpret_cast<PE_CURVE_s*>(curve)->internal_geom[0]; }

// The first `count` reals of the data, or false when the array is shorter
// (a damaged file).
bool leading_reals(const INT_PE_DATA_s* data, int count, double* out)
{
    const REAL_VALUES_s* reals = data->real_array;
    // The length is tested before any copying, so on false the caller's array is left untouched.
    if (reals == nullptr || DS_variable_length(reals) < count) return false;
    for (int k = 0; k < count; ++k) out[k] = reals->values[k];
    return true;
}

// True when the offset line's own surface is this offset surface.
bool offset_line_on(node* curve, node* surface)
{
    // The cheap pointer comparison comes first. Failing that, a distinct surface node counts as
    // the same surface when COI_surface_surface returns 0. The curve must already have passed
    // internal_pe_data.
    node* own = first_internal_geometry(curve);
    return own == surface || COI_surface_surface(own, surface) == 0;
}

void store_in_cache(const svec* result, const cvec* point)
{
    QCS_svec_cache_t& slot = svec_cache[cache_slot()];
    slot.result = *result;
    slot.point = *point;
    // The two types can be written as constants because both callers store only for a B-curve on a
    // B-surface.
    slot.surface_type = B_SURFACE_nt;
    slot.curve_type = B_CURVE_nt;
}

// Writes parameters found for an hvec of a permanent node back into it.
void store_parameters(node* owner, hvec* h, int side, double u, double v)
{
    // Logging must come before the two writes, otherwise the logged state would already hold the
    // new parameters and rollback could not restore the old ones.
    DS_log_if_old(owner);
    h->u[side] = u;
    h->v[side] = v;
}

// done means the result is filled in, and general means the caller should go on to its fallback.
// code1 and code2 become the return values 1 and 2 of QCS_svec_from_cvec.
enum class outcome { done, general, code1, code2 };

outcome parameterise_or_hand_back(svec* result)
{
    const int found = QSU_parameterise_svec(result);
    if (found == 1) return outcome::code1;
    if (found == 2) return outcome::code2;
    return outcome::done;
}

// The intersection-curve attempts; `general` when they found nothing.
outcome from_intersection(svec* result, node* surface, cvec* point)
{
    auto* curve = reinterpret_cast<INTERSECTION_s*>(point->curve);
    // The caller has already checked that the surface is one of the curve's two, so failing to
    // match the first means it is the second. This index also selects which parameter pair of each
    // hvec is read and written.
    const int side = curve->surface[0] == surface ? 0 : 1;
    const double t = point->t;
    CHART_s* chart = QCU_ensure_chart(curve);
    if (chart == nullptr) return outcome::general;
    double offset = 0.0;
    int index = QCU_chart_parameter_to_index(&offset, t, chart);

    for (LIMIT_s* limit : {curve->start, curve->end}) {
        // Only limits of type 'T' that hold at least one hvec are considered. They are tried
        // before the chart points, so a parameter matching a terminator is answered from there.
        if (limit == nullptr || limit->type != 'T' || DS_variable_length(limit) < 1) continue;
        hvec* terminator = GDS_hvecs(limit->hvec);
        if (!relatively_equal(terminator->t, t)) continue;
        // The result takes the terminator's stored position, not the position of the incoming
        // point.
        QCU_set_svec(result, surface, terminator->pvec, terminator->u[side], terminator->v[side]);
        // No parameters have been stored for this side yet. They are computed once and written
        // back, so the next query at this terminator reads them directly.
        if (result->u == NULL_DOUBLE) {
            const outcome o = parameterise_or_hand_back(result);
            if (o != outcome::done) return o;
            store_parameters(reinterpret_cast<node*>(limit), terminator, side, result->u, result->v);
        }
        return outcome::done;
    }

    const int count = chart->chart_count;
    // The index must fit both the recorded count and the actual array length, since the two can
    // differ.
    const bool index_valid = index >= 0 && index < count && index < DS_variable_length(chart);
    // An offset this small means the parameter falls on a chart point itself, so the stored hvec
    // answers without relaxation.
    if (std::fabs(offset) <= parameter_offset_tolerance && index_valid) {
        hvec* h = GDS_hvecs(chart->hvec) + index;
        QCU_set_svec(result, surface, h->pvec, h->u[side], h->v[side]);
        if (result->u == NULL_DOUBLE) {
            const outcome o = parameterise_or_hand_back(result);
            if (o != outcome::done) return o;
            store_parameters(reinterpret_cast<node*>(chart), h, side, result->u, result->v);
        }
        return outcome::done;
    }

    int entry = 0;
    double cached_t = 0.0;
    svec first{}, second{};
    vector derivative{};
    if (QCU_closest_cached_svecs(curve, point->pvec, &entry, &cached_t, &first, &second, &derivative)) {
        const svec* hit = nullptr;
        // A cached svec is used only if it lies on the requested surface and its position agrees
        // component by component. The cache returns the closest entry, which need not be the same
        // point.
        if (first.surface == surface && points_relatively_equal(point->pvec, first.pvec)) hit = &first;
        else if (second.surface == surface && points_relatively_equal(point->pvec, second.pvec)) hit = &second;
        if (hit != nullptr) {
            *result = *hit;
            QCU_increment_cache(curve, entry);
            return outcome::done;
        }
    }

    // The smaller of count and array length bounds all later indexing: a count of 10 with 8 stored
    // entries gives 8, so the last usable index is 7.
    const int held = count < DS_variable_length(chart) ? count : DS_variable_length(chart);
    if (QCS__surface_not_parametric(surface) || held < 1) return outcome::general;
    if (index < 0) index = 0;
    if (index >= held) index = held - 1;
    const hvec* hv = GDS_hvecs(chart->hvec);
    if (index < held - 1) {
        const vector a = point->pvec - hv[index].pvec, b = point->pvec - hv[index + 1].pvec;
        // Picks the nearer of the two neighbouring chart points as the start for relaxation. With
        // squared distances 0.04 at index 3 and 0.01 at index 4 it moves to 4; a tie keeps the
        // lower index.
        if (dot(b, b) < dot(a, a)) ++index;
    }
    svec known{};
    QCU_set_svec(&known, surface, hv[index].pvec, hv[index].u[side], hv[index].v[side]);
    REL_su_est_s estimate{};
    REL_est_parms_near_svec(&estimate, &known, point->pvec - hv[index].pvec);
    int status = REL_su_fail;
    // Relaxation may settle elsewhere on the surface, so its answer counts only if it coincides
    // with the given point. When rejected, whatever is left in result does not matter, because the
    // caller sets it again in its general step.
    if (REL_to_surface(result, &status, 1, &estimate) && coincident(result->pvec, point->pvec)) return outcome::done;
    return outcome::general;
}

// The B-curve on B-surface cache: true with the result when the slot says
// the curve runs along one parameter of the surface and that holds here.
bool from_isoparameter_cache(svec* result, node* surface, cvec* point)
{
    const QCS_svec_cache_t& slot = svec_cache[cache_slot()];
    // The slot applies only to the same surface and curve nodes as the previous query, and only if
    // that query ended with parameters.
    if (slot.surface_type != B_SURFACE_nt || slot.curve_type != B_CURVE_nt || slot.result.surface != surface ||
        slot.point.curve != point->curve || slot.result.u == NULL_DOUBLE)
        return false;
    const double angular = RES_angular();
    const double linear = RES_linear();
    for (const bool along_u : {true, false}) {
        const double cached_running = along_u ? slot.result.u : slot.result.v;
        // If the curve parameter equalled one surface parameter at the cached point, the curve is
        // guessed to run along that direction. With cached t = 0.3, u = 0.3 and v = 2, a new t of
        // 0.7 is tried at (0.7, 2).
        if (std::fabs(slot.point.t - cached_running) > angular) continue;
        const double u = along_u ? point->t : slot.result.u;
        const double v = along_u ? slot.result.v : point->t;
        svec evaluated{};
        if (QSU_svec_at_parms(&evaluated, nullptr, 0, 0, u, v, surface, false, false) == 1) continue;
        // Agreement at the cached point could be chance, so the guess must also reproduce the new
        // point's position. If it does not, the other direction is tried.
        if (!coincident(evaluated.pvec, point->pvec)) continue;
        interval u_range{}, v_range{};
        QSU_extended_p_range(&u_range, &v_range, surface);
        QSU_p_space_info space{};
        QSU_p_space_data(&space, surface);
        const int start_class = along_u ? space.u_start : space.v_start;
        const interval range = along_u ? u_range : v_range;
        const double running = along_u ? evaluated.u : evaluated.v;
        // A periodic direction has no end to overrun, so the range test is left out there.
        // Elsewhere a null bound counts as unbounded.
        if (start_class != QSU_periodic) {
            const bool below = range.low != NULL_DOUBLE && running < range.low - linear;
            const bool above = range.high != NULL_DOUBLE && running > range.high + linear;
            if (below || above) {
                svec fresh{};
                QCU_set_svec(&fresh, surface, point->pvec, NULL_DOUBLE, NULL_DOUBLE);
                if (QSU_parameterise_svec(&fresh) != 2) {
                    const double found = along_u ? fresh.u : fresh.v;
                    // The evaluated parameters lie outside the surface's extended range. They give
                    // way to the freshly found ones only when the two differ by more than the
                    // linear tolerance.
                    if (std::fabs(found - running) > linear) evaluated = fresh;
                }
            }
        }
        *result = evaluated;
        // Storing the new point makes the next query along this curve compare against it rather
        // than the older one.
        store_in_cache(result, point);
        return true;
    }
    return false;
}

}  // namespace

bool QCS__surface_is_analytic(node* surface)
{
    const int t = type_of(surface);
    return t == PLANE_nt || t == CYLINDER_nt || t == CONE_nt || t == SPHERE_nt || t == TORUS_nt;
}

bool QCS__surface_not_parametric(node* surface)
{
    int t = type_of(surface);
    // Looks through one offset only. An offset of a B-surface counts as parametric and an offset
    // of a plane does not; an offset of an offset, like a null surface, gives true.
    if (t == OFFSET_SURF_nt) t = type_of(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface);
    return !(t == PARASURF_nt || t == CPS_nt || t == PE_SURF_nt || t == B_SURFACE_nt);
}

void QCS__clear_svec_cache(int slot)
{
    // An out-of-range slot is ignored. The null surface and null parameters written below make
    // from_isoparameter_cache reject the slot until a new answer is stored.
    if (slot < 0 || slot >= PTH_thread_count) return;
    QCS_svec_cache_t& s = svec_cache[slot];
    s.result = {nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE};
    s.point = {nullptr, null_vector, NULL_DOUBLE};
    s.surface_type = 1;
    s.curve_type = 1;
}

// QCS__start puts this back to the same value, so a changed setting lasts only until the next
// start.
double QCS_march_step_factor = 2.4;

void QCS_reset_point_cache(int thread) { QCS__clear_svec_cache(thread); }

// Returns a copy, so the caller cannot alter the cache through it. An out-of-range slot yields the
// same contents as a cleared one.
QCS_svec_cache_t QCS__svec_cache_slot(int slot)
{
    if (slot >= 0 && slot < PTH_thread_count) return svec_cache[slot];
    return QCS_svec_cache_t{{nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE}, {nullptr, null_vector, NULL_DOUBLE}, 1, 1};
}

// Clears slot 0 whatever the argument; worker slots are handled by QCS_init_threads.
void QCS_reset_main_cache(int) { QCS__clear_svec_cache(0); }

void QCS_init_threads()
{
    // Starts at 1 because slot 0 is cleared by the other routines. The second bound keeps the loop
    // inside the array if there are more workers than slots.
    for (int k = 1; k <= PTH_worker_count && k < PTH_thread_count; ++k) QCS__clear_svec_cache(k);
}

void QCS__start()
{
    QCS_march_step_factor = 2.4;
    QCS_reset_point_cache(0);
    UTL_register_memory_callback(&QCS_reset_main_cache);
    PTH_register_prestartroutine(&QCS_init_threads);
    DS_register_reset_routine(&clear_slot_zero);
}

// Returns 0 on success, and 1 or 2 when parameterisation or relaxation fails. Success does not
// promise parameters: u and v may still be NULL_DOUBLE, so a caller that needs them must test.
int QCS_svec_from_cvec(svec* result, node* surface, cvec* point)
{
    node* curve = point->curve;
    const int curve_type = type_of(curve);
    const int surface_type = type_of(surface);
    double u_hint = NULL_DOUBLE, v_hint = NULL_DOUBLE;
    bool general = true;

    if (curve_type == SP_CURVE_nt) {
        auto* sp = reinterpret_cast<SP_CURVE_s*>(curve);
        if (sp->surface == surface) {
            // This can fill in the parameter of the caller's own point, which is why t is tested
            // only afterwards. On analytic surfaces the step is skipped, and a null t simply
            // leaves the hints null.
            if (!QCS__surface_is_analytic(surface)) QCU_parameterise_cvec(point, 1);
            if (point->t != NULL_DOUBLE && QCU_sp_curve_uv_at_parm(sp, point->t, &u_hint, &v_hint)) {
                QSU_p_space_class space{};
                QSU_classify_p_space(&space, surface);
                // The parameter-space curve may run past the period, so hints are brought back to
                // the base range: with a range of 0 to 1, a hint of 1.25 becomes 0.25.
                if (space.u_start == QSU_periodic && u_hint != NULL_DOUBLE)
                    RES_pull_parm_into_zeroth(u_hint, space.u.low, space.u.high - space.u.low);
                if (space.v_start == QSU_periodic && v_hint != NULL_DOUBLE)
                    RES_pull_parm_into_zeroth(v_hint, space.v.low, space.v.high - space.v.low);
            }
        } else if (!(surface_type == SILH_SURF_nt &&
                     reinterpret_cast<SILH_SURF_s*>(surface)->surface == sp->surface)) {
            // The curve belongs to another surface, so the point is relaxed onto this one and its
            // position may shift slightly. A silhouette surface built on the curve's own surface
            // is exempt and takes the general step. Failure returns a null svec and 2.
            REL_su_est_s estimate{};
            REL_est_parms_on_surface(&estimate, surface, point->pvec, 0, NULL_DOUBLE);
            int status = REL_su_fail;
            if (!REL_to_surface(result, &status, 1, &estimate)) {
                ERR_report(module_name, file_label, "QCS_svec_from_cvec", ERR_warning, 0,
                           "REL_to_surface failed to coerce pvec onto surface");
                QCU_set_svec(result, nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE);
                return 2;
            }
            general = false;
        }
    } else if (point->t == NULL_DOUBLE) {
        // Nothing the curve carries can be read without its parameter.
    } else if (curve_type == INTERSECTION_nt) {
        auto* c = reinterpret_cast<INTERSECTION_s*>(curve);
        // Silhouette and blend-bound surfaces go to the general step even when they are one of the
        // curve's two surfaces.
        if ((c->surface[0] == surface || c->surface[1] == surface) && surface_type != SILH_SURF_nt &&
            surface_type != BLEND_BOUND_nt) {
            switch (from_intersection(result, surface, point)) {
            case outcome::done: general = false; break;
            case outcome::code1: return 1;
            case outcome::code2: return 2;
            case outcome::general: break;
            }
        }
    } else if (curve_type == SILHOUETTE_nt) {
        if (reinterpret_cast<SILHOUETTE_s*>(curve)->surface == surface) {
            QCU_set_svec(result, surface, point->pvec, NULL_DOUBLE, NULL_DOUBLE);
            const outcome o = parameterise_or_hand_back(result);
            if (o == outcome::code1) return 1;
            if (o == outcome::code2) return 2;
            // On a silhouette the curve parameter is used as u, replacing the u just found, while
            // v stays as parameterised.
            result->u = point->t;
            general = false;
        }
    } else if (surface_type == PE_SURF_nt && curve_type == PE_CURVE_nt) {
        INT_PE_DATA_s* data = internal_pe_data(curve, 1);
        double r0 = NULL_DOUBLE;
        if (data != nullptr && first_internal_geometry(curve) == surface && leading_reals(data, 1, &r0)) {
            QCU_set_svec(result, surface, point->pvec, NULL_DOUBLE, NULL_DOUBLE);
            const int direction = QCU_pe_parm_line_direction(reinterpret_cast<PE_CURVE_s*>(curve));
            // Direction 1 is a line of constant u with v running, and direction 2 the reverse. Any
            // other value leaves both parameters null, and the return below bypasses the general
            // step.
            if (direction == 1) {
                result->u = r0;
                result->v = point->t;
            } else if (direction == 2) {
                result->v = r0;
                result->u = point->t;
            }
            return 0;
        }
    } else if (surface_type == OFFSET_SURF_nt && curve_type == PE_CURVE_nt) {
        INT_PE_DATA_s* data = internal_pe_data(curve, 4);
        double r[3];
        if (data != nullptr && leading_reals(data, 3, r) && offset_line_on(curve, surface)) {
            QCU_set_svec(result, surface, point->pvec, NULL_DOUBLE, NULL_DOUBLE);
            const int direction = QCU_pe_parm_line_direction(reinterpret_cast<PE_CURVE_s*>(curve));
            // r[0] is the fixed parameter, while r[1] and r[2] are the running one at t = 0 and t
            // = 1. With r = {0.5, 2, 6} and t = 0.25 the running value is 3, so direction 1 gives
            // u = 0.5 and v = 3.
            const double running = r[1] + (r[2] - r[1]) * point->t;
            if (direction == 1) {
                result->u = r[0];
                result->v = running;
            } else if (direction == 2) {
                result->v = r[0];
                result->u = running;
            }
            return 0;
        }
    } else if (surface_type == B_SURFACE_nt && curve_type == B_CURVE_nt) {
        if (from_isoparameter_cache(result, surface, point)) return 0;
    }

    if (general) {
        QCU_set_svec(result, surface, point->pvec, u_hint, v_hint);
        // Blend surfaces are parameterised at once, and only code 1 is passed on as a failure.
        // They do not count as parametric, so the last-ditch step below is not tried for them.
        if (surface_type == BLENDED_EDGE_nt || surface_type == BLENDED_VERTEX_nt) {
            if (QSU_parameterise_svec(result) == 1) return 1;
        }
        // For a surface that is not parametric, null parameters are left as they are and the call
        // still returns 0.
        if (result->u == NULL_DOUBLE && !QCS__surface_not_parametric(surface)) {
            const int found = QSU_parameterise_svec(result);
            if (found == 1) return 1;
            if (found == 2) {
                ERR_report(module_name, file_label, "QCS_svec_from_cvec", ERR_warning, 0,
                           "Last ditch attempt QSU_parameterise_svec failed");
                return 2;
            }
        }
    }
    // Reached for this pair only after a cache miss, since a hit has already returned. It seeds
    // the slot that lets the next point on the same curve try the shortcut.
    if (surface_type == B_SURFACE_nt && curve_type == B_CURVE_nt) store_in_cache(result, point);
    return 0;
}

int QCS_cvec_from_svec(cvec* result, node* curve, svec* point)
{
    node* surface = point->surface;
    double t_hint = NULL_DOUBLE;
    bool final = false;
    // Both parameters are needed because the line's direction, known only later, decides which of
    // them becomes t.
    if (point->u != NULL_DOUBLE && point->v != NULL_DOUBLE && surface != nullptr) {
        const int surface_type = type_of(surface);
        if (surface_type == PE_SURF_nt) {
            INT_PE_DATA_s* data = internal_pe_data(curve, 1);
            if (data != nullptr && first_internal_geometry(curve) == surface) {
                QCU_set_cvec(result, curve, point->pvec, NULL_DOUBLE);
                const int direction = QCU_pe_parm_line_direction(reinterpret_cast<PE_CURVE_s*>(curve));
                if (direction == 1) result->t = point->v;
                else if (direction == 2) result->t = point->u;
                final = true;
            }
        } else if (surface_type == OFFSET_SURF_nt) {
            INT_PE_DATA_s* data = internal_pe_data(curve, 4);
            double r[3];
            if (data != nullptr && leading_reals(data, 3, r) && offset_line_on(curve, surface)) {
                QCU_set_cvec(result, curve, point->pvec, NULL_DOUBLE);
                const int direction = QCU_pe_parm_line_direction(reinterpret_cast<PE_CURVE_s*>(curve));
                // A line whose running parameter does not change has no t.
                const double span = r[2] - r[1];
                // Inverts the mapping in QCS_svec_from_cvec: with r = {0.5, 2, 6} and v = 3, t =
                // (3 - 2) / 4 = 0.25. A span near zero would divide by almost nothing, so t stays
                // null.
                if (std::fabs(span) > RES_angular()) {
                    if (direction == 1) result->t = (point->v - r[1]) / span;
                    else if (direction == 2) result->t = (point->u - r[1]) / span;
                }
                final = true;
            }
        }
    }
    if (type_of(curve) == INTERSECTION_nt) {
        int entry = 0;
        double cached_t = 0.0;
        svec first{}, second{};
        vector derivative{};
        auto* c = reinterpret_cast<INTERSECTION_s*>(curve);
        // Only the position is compared, not the surface, because what is taken from the entry is
        // the curve's own parameter.
        if (QCU_closest_cached_svecs(c, point->pvec, &entry, &cached_t, &first, &second, &derivative) &&
            points_relatively_equal(point->pvec, first.pvec)) {
            t_hint = cached_t;
            QCU_increment_cache(c, entry);
        }
    }
    if (final) return 0;
    // A point from another surface, or from none, need not lie on this SP-curve, so it is relaxed
    // onto it and may move. Failure gives a null cvec and 1.
    if (type_of(curve) == SP_CURVE_nt && reinterpret_cast<SP_CURVE_s*>(curve)->surface != surface) {
        REL_cu_est_s estimate{};
        REL_est_parm_on_curve(&estimate, curve, point->pvec);
        int status = 8;
        if (!REL_to_curve(result, &status, 1, &estimate, 0)) {
            ERR_report(module_name, file_label, "QCS_cvec_from_svec", ERR_warning, 0,
                       "REL_to_curve failed to coerce pvec onto curve");
            QCU_set_cvec(result, nullptr, null_vector, NULL_DOUBLE);
            return 1;
        }
        return 0;
    }
    // The position is passed on without checking that it lies on the curve, and t stays null
    // unless the intersection cache supplied it.
    QCU_set_cvec(result, curve, point->pvec, t_hint);
    return 0;
}
