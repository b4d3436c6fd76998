// March control: the two entries that pick a controller by the curve's node
// type, the controls check, the result and step records, the step ring and
// the chained point buffer that every controller shares.
//
// Invariants:
// - A march that marches nothing leaves `MAR_failure`; a running march
//   keeps `MAR_failure` until it ends.
// - The step ring is one workspace block: from any position p in 0..h the
//   h + 1 pointers from p name every record once; an acceptance moves p to
//   p - 1, and from 0 back to h.
// - Point-buffer chunks are workspace of the march and are freed by
//   `MAR__buffer_finish`, which copies the points out once.
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr const char* module_name = "MAR";
constexpr const char* file_label = "MAR_CONTROL";

using controller = void (*)(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_result_request*,
                            const MAR_step_request*, MAR_external, void*);
using buffer_marcher = vector* (*)(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_buffer_request*,
                                   double**);

// What the dispatch tables hold for one node type.
enum class dispatch_kind { none, retired, march };

// The two pointers are null unless kind is march, so both entries test kind before calling through
// one. MAR_control uses control and MAR_buffer_control uses buffer.
struct curve_dispatch {
    dispatch_kind kind;
    controller control;
    buffer_marcher buffer;
};

// PE_CURVE_nt, B_CURVE_nt and SP_CURVE_nt have separate controllers but share one buffer marcher.
// A change to MAR__general_buffer therefore reaches all three.
curve_dispatch dispatch_of(int type)
{
    switch (type) {
    case LINE_nt: return {dispatch_kind::march, MAR__line_control, MAR__line_buffer};
    case CIRCLE_nt: return {dispatch_kind::march, MAR__circle_control, MAR__circle_buffer};
    case ELLIPSE_nt: return {dispatch_kind::march, MAR__ellipse_control, MAR__ellipse_buffer};
    case PARACURVE_nt:
    case CPC_nt: return {dispatch_kind::retired, nullptr, nullptr};
    case INTERSECTION_nt: return {dispatch_kind::march, MAR__intersection_control, MAR__intersection_buffer};
    case SILHOUETTE_nt: return {dispatch_kind::march, MAR__silhouette_control, MAR__silhouette_buffer};
    case PE_CURVE_nt: return {dispatch_kind::march, MAR__pe_control, MAR__general_buffer};
    case B_CURVE_nt: return {dispatch_kind::march, MAR__general_control, MAR__general_buffer};
    case SP_CURVE_nt: return {dispatch_kind::march, MAR__sp_control, MAR__general_buffer};
    default: return {dispatch_kind::none, nullptr, nullptr};
    }
}

// MAR_failure doubles as the "nothing decided yet" status. The controls check overwrites it when a
// control is refused, and MAR__finish_result replaces it at the end. NULL_INT in n_steps marks a
// result that MAR__update_result has not yet counted into.
void reset_result(MAR_result* result)
{
    result->chordal_error = NULL_DOUBLE;
    result->angular_error = NULL_DOUBLE;
    result->step_length = NULL_DOUBLE;
    result->spare[0] = result->spare[1] = NULL_DOUBLE;
    result->n_steps = NULL_INT;
    result->status = MAR_failure;
}

// Steps 1 to 3 of both entries: true when the march may go on.
bool prepare(MAR_result* result, MAR_controls* controls)
{
    // Set ahead of the check, so the flag is 1 even when bad controls end the march here.
    if (controls != nullptr) controls->changed = 1;
    reset_result(result);
    if (controls != nullptr) {
        MAR__check_controls(controls, result);
        // The check answers through status alone. Since reset_result has just stored MAR_failure,
        // any other value means a control was refused.
        if (result->status != MAR_failure) return false;
    }
    return true;
}

// The dispatch entry for the start's curve; reports the retired kinds.
curve_dispatch dispatch_for(const cvec* start, const char* routine)
{
    // A start without a curve is given type 1, which the range test below turns away, so
    // DS_node_type is not asked about a null node. The start itself is read unchecked and must not
    // be null.
    const int type = start->curve == nullptr ? 1 : DS_node_type(start->curve);
    if (type < 30 || type > 137) return {dispatch_kind::none, nullptr, nullptr};
    const curve_dispatch entry = dispatch_of(type);
    if (entry.kind == dispatch_kind::retired)
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "Old style parametric geometry can no longer be marched");
    return entry;
}

// Leaves step->cvec untouched: that pointer belongs to the ring's layout and is set by
// MAR__make_step_ring.
void clear_step(MAR_step* step)
{
    step->chordal_dev = step->angle = step->length = NULL_DOUBLE;
    step->spare[0] = step->spare[1] = NULL_DOUBLE;
    step->index = NULL_INT;
    step->tangent = null_vector;
    step->curvature = null_vector;
    step->parameter = NULL_DOUBLE;
    for (double& p : step->surface_parms) p = NULL_DOUBLE;
    step->at_discontinuity = 0;
}

// Chunk layout: the next-chunk pointer, then capacity entries of point and
// parameter (four doubles each).
constexpr int entry_doubles = 4;

double** next_of(double* chunk) { return reinterpret_cast<double**>(chunk); }
// The 8 bytes skipped are the link written through next_of and must agree with the 8 that
// new_chunk adds to its size.
double* entries_of(double* chunk) { return reinterpret_cast<double*>(reinterpret_cast<char*>(chunk) + 8); }

// A capacity of 60 asks for 8 + 60 * 4 * 8 = 1928 bytes. The link is not set here, so each caller
// must null it before the chain is walked, because the walk in MAR__buffer_free ends on a null
// link.
double* new_chunk(int capacity)
{
    return static_cast<double*>(DS_alloc(8 + capacity * entry_doubles * static_cast<int>(sizeof(double)), 2, nullptr));
}

}  // namespace

// ------------------------------------------------------------------ entries

void MAR_control(MAR_result* result, cvec* start, cvec* end, MAR_controls* controls,
                 const MAR_result_request* result_request, const MAR_step_request* step_request,
                 MAR_external external, void* user_data)
{
    if (!prepare(result, controls)) return;
    const curve_dispatch entry = dispatch_for(start, "MAR_control");
    // The end is tested after the dispatch, so a retired curve type is reported even when no end
    // was given. Either way the status stays MAR_failure.
    if (entry.kind != dispatch_kind::march || end == nullptr) return;
    entry.control(result, start, end, controls, result_request, step_request, external, user_data);
}

vector* MAR_buffer_control(MAR_result* result, cvec* start, cvec* end, MAR_controls* controls,
                           const MAR_buffer_request* request, double** parameters)
{
    // Cleared first, so that every early return below leaves the caller with a null pointer
    // instead of an old one.
    if (parameters != nullptr) *parameters = nullptr;
    if (!prepare(result, controls)) return nullptr;
    const curve_dispatch entry = dispatch_for(start, "MAR_buffer_control");
    if (entry.kind != dispatch_kind::march || end == nullptr) return nullptr;
    // Gives the marcher a valid address to write to even when the caller passed null for
    // parameters.
    double* params = nullptr;
    vector* points = entry.buffer(result, start, end, controls, request, &params);
    if (parameters != nullptr) *parameters = params;
    return points;
}

// ------------------------------------------------------------------ tools

double MAR__make_in_range(double dt, int sense, double period)
{
    // One period per adjustment: a step that is more than ten periods out is
    // no parameter step of a march.
    double value = sense * dt;
    for (int adjustments = 0;; ++adjustments) {
        // Works on sense * dt and multiplies back, which needs sense to be 1 or -1. With period 6,
        // dt = 0.5 and sense = -1, value goes from -0.5 to 5.5 and the answer is -5.5. The small
        // allowance below 0 keeps a step that rounding made barely negative from becoming almost a
        // whole period.
        if (value >= -RES_relative && value < period) return sense * value;
        // Tested after the range check, so the value reached by the tenth adjustment still gets
        // its chance. After that the dt handed back is the one passed in, not the shifted value.
        if (adjustments >= 10) break;
        value += value < 0.0 ? period : -period;
    }
    ERR_report(module_name, file_label, "MAR__make_in_range", ERR_severe, 0, "Parameter step $f invalid, abort march",
               dt);
    return dt;
}

// The range is half open and applies to sense * x, with no allowance at low. With low 0, high 6
// and sense 1, x = 7 becomes 1 and x = 6 becomes 0. If high equals low nothing fits, and the loop
// ends in the report with x unchanged.
double MAR__make_in_hvec_range(double x, int sense, double low, double high)
{
    const double period = high - low;
    double value = sense * x;
    for (int adjustments = 0;; ++adjustments) {
        if (value >= low && value < high) return sense * value;
        if (adjustments >= 10) break;
        value += value < low ? period : -period;
    }
    ERR_report(module_name, file_label, "MAR__make_in_hvec_range", ERR_severe, 0,
               "Parameter step $f invalid, abort march", x);
    return x;
}

// Supplies the default of 0.4 both for NULL_DOUBLE and for the -1.0 that MAR__check_controls lets
// through. A 0.0 is not replaced. The controls must not be null.
double MAR__angular_limit(const MAR_controls* controls)
{
    const double angular = controls->angular_tol;
    return angular == NULL_DOUBLE || angular < -0.1 ? 0.4 : angular;
}

// Values that are too small are refused through status, while values that are too large are cut
// down in the caller's own record, through the references. Status is written on refusal alone, so
// it must hold MAR_failure on entry for the outcome to be readable. If several controls are
// refused, the last one tested names the status.
void MAR__check_controls(MAR_controls* controls, MAR_result* result)
{
    const double tol = RES_linear();
    const double size = RES_size();
    double& chordal = controls->chordal_tol;
    // 0.0 and NULL_DOUBLE skip the test and stay as they are. Otherwise, with RES_size() at 1000
    // for example, a chordal tolerance of 80 is cut to 50.
    if (chordal != 0.0 && chordal != NULL_DOUBLE) {
        if (chordal < tol) result->status = MAR_bad_chordal_tol;
        else if (chordal > 0.05 * size) chordal = 0.05 * size;
    }
    double& angular = controls->angular_tol;
    // -1.0 is a third value let through here. Other negative values lie below 1e-6 and are
    // refused.
    if (angular != 0.0 && angular != NULL_DOUBLE && angular != -1.0) {
        if (angular < 1e-6) result->status = MAR_bad_angular_tol;
        else if (angular > std::numbers::pi / 2) angular = std::numbers::pi / 2;
    }
    double& step = controls->max_step;
    if (step != 0.0 && step != NULL_DOUBLE) {
        if (step < tol) result->status = MAR_bad_max_step;
        else if (step > size) step = size;
    }
}

// Relies on the running march still holding MAR_failure: a status set earlier for another reason
// would be taken for bad controls. Large values are clamped here too, so the march goes on with
// the adjusted controls.
bool MAR__external_controls_bad(MAR_controls* controls, MAR_result* result, const char* file, const char* routine)
{
    if (controls == nullptr) return false;
    MAR__check_controls(controls, result);
    if (result->status == MAR_failure) return false;
    ERR_report(module_name, file, routine, ERR_warning, 0, "Bad controls returned by march external, stopping march");
    return true;
}

// Keeps running maxima of the requested errors and counts the update. The count goes up even when
// request or errors is null, so call it once per step.
void MAR__update_result(MAR_result* result, const MAR_step_errors* errors, const MAR_result_request* request)
{
    auto keep_larger = [](double& stored, double value) {
        if (value == NULL_DOUBLE) return;
        if (stored == NULL_DOUBLE || value > stored) stored = value;
    };
    if (request != nullptr && errors != nullptr) {
        if (request->chordal_error) keep_larger(result->chordal_error, errors->chordal);
        // What is stored is a sine, not an angle, until MAR__finish_result converts it.
        if (request->angular_error) keep_larger(result->angular_error, errors->sine);
        if (request->step_length) keep_larger(result->step_length, errors->length);
    }
    result->n_steps = result->n_steps == NULL_INT ? 1 : result->n_steps + 1;
}

// Joins what the result and the step records ask for, in the order chordal, angular, length. A
// null request asks for nothing.
void MAR__merge_requests(bool wanted[3], const MAR_result_request* result_request,
                         const MAR_step_request* step_request)
{
    wanted[0] = (result_request != nullptr && result_request->chordal_error) ||
                (step_request != nullptr && step_request->chordal_dev);
    wanted[1] = (result_request != nullptr && result_request->angular_error) ||
                (step_request != nullptr && step_request->angle);
    wanted[2] = (result_request != nullptr && result_request->step_length) ||
                (step_request != nullptr && step_request->length);
}

// Quantities not requested are set to null values, so nothing remains from the record's earlier
// use in the ring. The errors are read just for requested fields and must be non-null then. The
// index, parameter, surface parameters and discontinuity flag are not touched.
void MAR__fill_step(MAR_step* step, const MAR_step_errors* errors, vector tangent, const MAR_step_request* request)
{
    const bool any = request != nullptr;
    step->angle = any && request->angle && errors->sine != NULL_DOUBLE ? AGA_asin(errors->sine) : NULL_DOUBLE;
    step->chordal_dev = any && request->chordal_dev ? errors->chordal : NULL_DOUBLE;
    step->length = any && request->length ? errors->length : NULL_DOUBLE;
    step->tangent = any && request->tangent ? tangent : null_vector;
    step->curvature = null_vector;
    if (any && request->curvature) {
        vector k = null_vector;
        // Evaluated at step->cvec, which must already hold the step's point. On failure the
        // curvature stays null.
        if (QCU_curvature(&k, step->cvec) == 0) step->curvature = k;
    }
}

MAR_step_ring* MAR__make_step_ring(int history)
{
    const int h = history > 0 ? history : 0;
    const int n = h + 1;
    // The block holds the header, n records, n cvecs and 2h + 1 pointers, in that order. The
    // offsets below repeat these sums, so sizes and offsets must change together.
    const int bytes = static_cast<int>(sizeof(MAR_step_ring) + n * sizeof(MAR_step) + n * sizeof(cvec) +
                                       (2 * h + 1) * sizeof(MAR_step*));
    auto* block = static_cast<char*>(DS_alloc(bytes, 2, nullptr));
    auto* ring = reinterpret_cast<MAR_step_ring*>(block);
    ring->history = h;
    ring->position = h;
    ring->records = reinterpret_cast<MAR_step*>(block + sizeof(MAR_step_ring));
    auto* cvecs = reinterpret_cast<cvec*>(block + sizeof(MAR_step_ring) + n * sizeof(MAR_step));
    ring->pointers = reinterpret_cast<MAR_step**>(block + sizeof(MAR_step_ring) + n * sizeof(MAR_step) +
                                                  n * sizeof(cvec));
    for (int i = 0; i < n; ++i) {
        MAR_step* step = &ring->records[i];
        clear_step(step);
        step->cvec = &cvecs[i];
        cvecs[i] = {nullptr, null_vector, NULL_DOUBLE};
    }
    for (int i = 0; i <= h; ++i) ring->pointers[i] = &ring->records[h - i];
    // Repeats the first h pointers so that a window of h + 1 never runs off the end. For h = 2 the
    // pointers name records 2, 1, 0, 2, 1: position 2 sees 0, 2, 1, position 1 sees 1, 0, 2 and
    // position 0 sees 2, 1, 0.
    for (int j = 0; j < h; ++j) ring->pointers[h + 1 + j] = &ring->records[h - j];
    return ring;
}

// Entry 0 is the current record, entry 1 the one before it, and so on back through h. Fetch it
// again after each MAR__ring_advance, since the window moves.
MAR_step** MAR__ring_current(MAR_step_ring* ring) { return ring->pointers + ring->position; }

// The record that was oldest becomes current, with its old contents still in it, and the others
// each age by one place.
void MAR__ring_advance(MAR_step_ring* ring) { ring->position = ring->position == 0 ? ring->history : ring->position - 1; }

// Gives the sine of the total turning, from start tangent to chord plus chord to end tangent. The
// tangents must be unit vectors, since the chord alone is normalised here.
double MAR__find_sin_atol(vector start_tangent, vector end_tangent, vector chord, double shortest,
                          const double* least_turning)
{
    if (vector_is_null(start_tangent) || vector_is_null(end_tangent) || vector_is_null(chord)) {
        ERR_report(module_name, file_label, "MAR__find_sin_atol", ERR_mild_interface, 0,
                   "null_vector as data, forcing atol to 45 degrees\n    Chord : $v\n    Start : $v\n      End : $v",
                   chord, start_tangent, end_tangent);
        return 0.7071067811865476;
    }
    auto snap = [](double x) { return std::fabs(x) < RES_small ? 0.0 : x; };
    chord = {snap(chord.x), snap(chord.y), snap(chord.z)};
    const double length = std::sqrt(dot(chord, chord));
    // A chord this short has no usable direction, so it counts as no turning. This also keeps the
    // division below from a zero length.
    if (length <= shortest || length == 0.0) return 0.0;
    const vector c = (1.0 / length) * chord;
    const double cos1 = dot(start_tangent, c);
    const vector s1 = cross(start_tangent, c);
    const double cos2 = dot(c, end_tangent);
    const vector s2 = cross(c, end_tangent);
    // The two cross products point the same way when the curve bends steadily and opposite ways
    // when it bends back in an S, making their dot product negative. A value under the caller's
    // bound is answered with 1.0, the largest sine.
    if (least_turning != nullptr && *least_turning != NULL_DOUBLE && dot(s1, s2) < *least_turning) return 1.0;
    const double n1 = std::sqrt(dot(s1, s1)), n2 = std::sqrt(dot(s2, s2));
    // These are the sum formulas for sine and cosine. Two turns of 30 degrees give cosine 0.75 -
    // 0.25 = 0.5 and sine 0.866, that is 60 degrees. Two of 60 degrees give cosine -0.5 and so
    // 1.0: past 90 degrees the sine would fall again and make a sharp turn look small.
    if (cos1 >= 0.0 && cos2 >= 0.0 && cos1 * cos2 - n1 * n2 >= 0.0) return n2 * cos1 + n1 * cos2;
    return 1.0;
}

// ------------------------------------------------------------------ point buffers

void MAR__buffer_start(MAR_point_buffer* buffer, int capacity)
{
    // Overwrites first without freeing, so an earlier chain must already have been released. From
    // here on, count runs over all chunks while write is the place in the current one.
    buffer->capacity = capacity == NULL_INT || capacity <= 0 ? 60 : capacity;
    buffer->count = 0;
    buffer->write = 0;
    buffer->first = new_chunk(buffer->capacity);
    *next_of(buffer->first) = nullptr;
    buffer->current = buffer->first;
}

// Call it when the current chunk is full: MAR__buffer_finish moves to the next chunk after exactly
// capacity entries and would read unwritten ones from a chunk left part empty.
void MAR__buffer_grow(MAR_point_buffer* buffer)
{
    double* chunk = new_chunk(buffer->capacity);
    *next_of(chunk) = nullptr;
    *next_of(buffer->current) = chunk;
    buffer->current = chunk;
    buffer->write = 0;
}

void MAR__buffer_add(MAR_point_buffer* buffer, vector point, double t)
{
    // Growing waits until a point needs the room, so an exactly full chunk has no empty one behind
    // it. With capacity 60, the 61st point becomes entry 0 of the second chunk.
    if (buffer->write == buffer->capacity) MAR__buffer_grow(buffer);
    double* entry = entries_of(buffer->current) + buffer->write * entry_doubles;
    entry[0] = point.x;
    entry[1] = point.y;
    entry[2] = point.z;
    entry[3] = t;
    ++buffer->write;
    ++buffer->count;
}

vector* MAR__buffer_finish(MAR_point_buffer* buffer, bool with_parameters, double** parameters)
{
    const int n = buffer->count;
    const int bytes = n * static_cast<int>(sizeof(vector)) + (with_parameters ? n * static_cast<int>(sizeof(double)) : 0);
    // Points and parameters share one block, with the parameters straight after the n points, so
    // they are released together through the points pointer. An empty buffer still asks for 8
    // bytes.
    auto* points = static_cast<vector*>(DS_alloc(bytes > 0 ? bytes : 8, 2, nullptr));
    double* params = with_parameters ? reinterpret_cast<double*>(points + n) : nullptr;
    double* chunk = buffer->first;
    int in_chunk = 0;
    for (int i = 0; i < n; ++i) {
        if (in_chunk == buffer->capacity) {
            chunk = *next_of(chunk);
            in_chunk = 0;
        }
        const double* entry = entries_of(chunk) + in_chunk * entry_doubles;
        points[i] = {entry[0], entry[1], entry[2]};
        if (params != nullptr) params[i] = entry[3];
        ++in_chunk;
    }
    MAR__buffer_free(buffer);
    if (parameters != nullptr) *parameters = params;
    return points;
}

void MAR__buffer_free(MAR_point_buffer* buffer)
{
    for (double* chunk = buffer->first; chunk != nullptr;) {
        // The link lies inside the chunk, so it must be read before the chunk is freed.
        double* next = *next_of(chunk);
        DS_free(chunk);
        chunk = next;
    }
    // With first null, a second call finds nothing to free, so calling this after
    // MAR__buffer_finish does no harm.
    buffer->first = buffer->current = nullptr;
}

bool MAR__idle_pass_cap_passed(MAR_result* result, int* idle, bool stopping, const char* file, const char* routine)
{
    // The pass is counted even when stopping lets it through. Exactly MAR_idle_pass_cap passes are
    // allowed and the next one ends the march. The counter is not put back to 0 here.
    if (++*idle <= MAR_idle_pass_cap || stopping) return false;
    result->status = MAR_too_many_steps;
    ERR_report("MAR", file, routine, ERR_warning, 0, "$d steps is too many, stopping marching\n",
               result->n_steps + *idle);
    return true;
}

// A count equal to the cap still goes on; the first one above it stops the march.
bool MAR__step_cap_passed(MAR_result* result, const char* file, const char* routine)
{
    if (result->n_steps <= MAR_step_cap) return false;
    result->status = MAR_too_many_steps;
    ERR_report("MAR", file, routine, ERR_warning, 0, "$d steps is too many, stopping marching\n", result->n_steps);
    return true;
}

// Call once per march: a second call would take the arcsine of an angle and lower the step count
// again.
void MAR__finish_result(MAR_result* result, bool stop_flag, bool angular_as_sine, bool null_maxima_at_step_0)
{
    // Status still at MAR_failure means that no cap or control ended the march, so the stop flag
    // chooses between the end and the external.
    if (result->status == MAR_failure) result->status = stop_flag ? MAR_stopped_at_end : MAR_stopped_by_external;
    if (angular_as_sine && result->angular_error != NULL_DOUBLE) result->angular_error = AGA_asin(result->angular_error);
    // For these three endings the last update is not counted as a step: 5 updates leave 4 steps,
    // and 1 leaves 0, which then lets the maxima be cleared below. Other statuses keep their
    // count.
    if (result->n_steps != NULL_INT &&
        (result->status == MAR_stopped_at_end || result->status == MAR_stopped_by_external ||
         result->status == MAR_too_many_steps) &&
        result->n_steps > 0)
        --result->n_steps;
    // A march that made no step has no maxima to give (unless the caller
    // counts the errors of the candidate it was stopped on).
    if (null_maxima_at_step_0 && result->n_steps == 0)
        result->chordal_error = result->angular_error = result->step_length = NULL_DOUBLE;
}
