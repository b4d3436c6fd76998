// The approximation of one intersection curve by paired SP-curves: the
// driver `ISS_intersect_approx`, the records it shares with the sampling,
// validation, shaping, refinement and output routines, and the first
// segment pair.
//
// Invariants: every record of the approximation is a workspace block of the
// frame the driver opens, and that frame is cleared before the driver
// returns; the caller's result record is either filled or empty on return;
// the working tolerance never rises above the maximum tolerance (beyond the
// `RES_linear` slack); the refinement loop ends, because passes are counted
// as well as control points.
//
// States of the driver: problem set up -> (code 3) | first pair sampled ->
// refinement passes -> output -> frame cleared.
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/intersect/iss_approx.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <cstring>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_APPROX";

// Refinement passes of one call. Every useful pass adds a control vertex
// or settles a pair, so the size classes bound the work; this cap ends a
// run of passes that do neither.
constexpr int max_refinement_passes = 4096;

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// Defines what an empty result is. The driver writes it before any work and again whenever the
// call ends without a curve, so callers never see half-filled data.
void empty_result(ISS_approx_result* r)
{
    r->start_1 = r->end_1 = r->start_2 = r->end_2 = nullptr;
    r->tolerance = NULL_DOUBLE;
    r->flags[0] = r->flags[1] = r->flags[2] = 0;
    r->next = nullptr;
}

// Either of the codes 1 and 2 counts as singular. `ISS__first_sgmnt_pair` uses this to put off
// such points until their neighbours are known.
bool svec_singular(const svec* s)
{
    const int k = QSU_svec_is_singular(s);
    return k == 1 || k == 2;
}
}  // namespace

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

bool ISS__within(double x, double limit, bool slack)
{
    if (x <= limit) return true;
    // With slack, a value above the limit by no more than `RES_linear` still passes; without it
    // the comparison is strict.
    return slack && std::fabs(x - limit) <= RES_linear();
}

// Uses no slack: a working tolerance equal to the maximum is still allowed.
bool ISS__approx_tol_exceeded(const ISS_approx_problem* p) { return p->tolerance > p->max_tolerance; }

// Blocks obtained here last until the driver clears its frame, so records are dropped by unlinking
// them and not freed one by one.
void* ISS__approx_alloc(int n_bytes) { return DS_alloc(n_bytes, 2, nullptr); }

void* ISS__approx_alloc_kept(int n_bytes, const ISS_approx_control* c)
{
    return DS_alloc(n_bytes, 1, c->opening_mark);
}

// A single unset component makes the whole vector count as missing.
bool ISS__vector_complete(vector v) { return v.x != NULL_DOUBLE && v.y != NULL_DOUBLE && v.z != NULL_DOUBLE; }

// Resets a vertex to the unsampled state. A `sample_code` of -1 is what later tests read as no
// sample, and an unset `u` as no position. The links are cleared as well, so connect the vertex
// after this call, not before.
void ISS__fresh_vrtx(ISS_vrtx* v)
{
    v->starts = v->interior = v->ends = nullptr;
    v->point = null_vector;
    v->u = v->v = v->du = v->dv = NULL_DOUBLE;
    v->u_scale = v->v_scale = 1.0;
    v->sample_code = -1;
    v->tangent_status = -1;
    v->next = nullptr;
}

void ISS__fresh_three_space_vrtx(ISS_three_space_vrtx* t)
{
    t->starts = t->ends = nullptr;
    t->point = t->tangent = null_vector;
    t->uncertainty = t->curve_parm = NULL_DOUBLE;
}

// Builds a pair with two segments, one for each surface, and their vertices. Kind 1 adds start
// vertices, 2 end vertices, 3 both; with another kind both ends are left for the caller to
// connect.
ISS_sgmnt_pair* ISS__new_sgmnt_pair(int kind)
{
    // The interior vertices are allocated for every kind, but with `u` unset they do not count: by
    // `ISS__has_interior` the new segments are still straight.
    auto* pair = static_cast<ISS_sgmnt_pair*>(ISS__approx_alloc(sizeof(ISS_sgmnt_pair)));
    auto* interior = static_cast<ISS_vrtx_pair*>(ISS__approx_alloc(sizeof(ISS_vrtx_pair)));
    ISS_vrtx_pair* start = nullptr;
    ISS_vrtx_pair* end = nullptr;
    if (kind == 1 || kind == 3) {
        start = static_cast<ISS_vrtx_pair*>(ISS__approx_alloc(sizeof(ISS_vrtx_pair)));
        pair->start = static_cast<ISS_three_space_vrtx*>(ISS__approx_alloc(sizeof(ISS_three_space_vrtx)));
        ISS__fresh_three_space_vrtx(pair->start);
        pair->start->starts = pair;
    }
    if (kind == 2 || kind == 3) {
        end = static_cast<ISS_vrtx_pair*>(ISS__approx_alloc(sizeof(ISS_vrtx_pair)));
        pair->end = static_cast<ISS_three_space_vrtx*>(ISS__approx_alloc(sizeof(ISS_three_space_vrtx)));
        ISS__fresh_three_space_vrtx(pair->end);
        pair->end->ends = pair;
    }
    for (int k = 0; k < 2; ++k) {
        // The first segment names its pair in `owner_1`, the second in `owner_2`.
        // `ISS__three_space_parent` goes through whichever of the two is set.
        auto* s = static_cast<ISS_sgmnt*>(ISS__approx_alloc(sizeof(ISS_sgmnt)));
        (k == 0 ? s->owner_1 : s->owner_2) = pair;
        ISS__fresh_vrtx(&interior->v[k]);
        interior->v[k].interior = s;
        s->interior = &interior->v[k];
        if (start != nullptr) {
            ISS__fresh_vrtx(&start->v[k]);
            start->v[k].starts = s;
            s->start = &start->v[k];
        }
        if (end != nullptr) {
            ISS__fresh_vrtx(&end->v[k]);
            end->v[k].ends = s;
            s->end = &end->v[k];
        }
        pair->sgmnt[k] = s;
    }
    pair->deviation = NULL_DOUBLE;
    pair->status = ISS_pair_new;
    pair->stall = NULL_INT;
    pair->worst_parm = NULL_DOUBLE;
    for (int k = 0; k < 2; ++k) pair->worst_point[k] = pair->worst_tangent[k] = null_vector;
    return pair;
}

int ISS__approx_size_limit(const ISS_approx_control* c)
{
    // Largest number of control vertices for the size class; any class other than 0 and 1 gets
    // 1024.
    return c->size_class == 0 ? 16 : c->size_class == 1 ? 128 : 1024;
}

bool ISS__approx_too_large(const ISS_SP_pair* chain, const ISS_approx_control* c)
{
    // Neighbouring segments share a vertex, so each adds its count less one to the initial 1: two
    // segments of 3 vertices give 1 + 2 + 2 = 5. The first surface's segment is counted for both.
    long count = 1;
    for (; chain != nullptr; chain = chain->next)
        for (const ISS_sgmnt_pair* p = chain->first; p != nullptr; p = p->next)
            count += ISS__sgmnt_vrtx_count(p->sgmnt[0]) - 1;
    // A chain exactly at the limit is still accepted.
    return count > ISS__approx_size_limit(c);
}

// The interior record exists even for a straight segment, so the test is whether its `u` is set,
// not just whether the pointer is.
bool ISS__has_interior(const ISS_sgmnt* s) { return s->interior != nullptr && s->interior->u != NULL_DOUBLE; }

int ISS__interior_count(const ISS_sgmnt* s)
{
    if (!ISS__has_interior(s)) return 0;
    int n = 0;
    for (const ISS_vrtx* v = s->interior; v != nullptr; v = v->next) ++n;
    return n;
}

// Simple means at most one interior vertex, and so no inner knots.
bool ISS__sgmnt_simple(const ISS_sgmnt* s) { return !ISS__has_interior(s) || s->interior->next == nullptr; }

// Order 3, a quadratic, as soon as there is an interior vertex, and order 2, a line, otherwise.
// Knots and polygon must be built from the same state of the segment to agree.
int ISS__sgmnt_order(const ISS_sgmnt* s) { return ISS__has_interior(s) ? 3 : 2; }

int ISS__sgmnt_vrtx_count(const ISS_sgmnt* s) { return 2 + ISS__interior_count(s); }

int ISS__sgmnt_knots(double* knots, const ISS_sgmnt* s)
{
    // Order-many 0s and 1s: a segment without interior vertex is a line
    // (0, 0, 1, 1).
    const int order = ISS__sgmnt_order(s);
    // One inner knot fewer than there are interior vertices. Three interior vertices give 0, 0, 0,
    // 1/3, 2/3, 1, 1, 1: eight knots for five vertices of order 3. A line gives -1, so the middle
    // loop does not run.
    const int m = ISS__interior_count(s) - 1;
    int k = 0;
    for (int i = 0; i < order; ++i) knots[k++] = 0.0;
    for (int i = 1; i <= m; ++i) knots[k++] = double(i) / double(m + 1);
    for (int i = 0; i < order; ++i) knots[k++] = 1.0;
    return k;
}

// Writes u, v couples in the order start, interior, end and returns the number of vertices, not of
// doubles. The array needs room for twice `ISS__sgmnt_vrtx_count`, and both end vertices must be
// connected.
int ISS__sgmnt_polygon(double* polygon, const ISS_sgmnt* s)
{
    int k = 0;
    polygon[2 * k] = s->start->u;
    polygon[2 * k + 1] = s->start->v;
    ++k;
    if (ISS__has_interior(s))
        for (const ISS_vrtx* v = s->interior; v != nullptr; v = v->next, ++k) {
            polygon[2 * k] = v->u;
            polygon[2 * k + 1] = v->v;
        }
    polygon[2 * k] = s->end->u;
    polygon[2 * k + 1] = s->end->v;
    return k + 1;
}

ISS_three_space_vrtx* ISS__three_space_parent(const ISS_vrtx* v)
{
    auto owner = [](const ISS_sgmnt* s) { return s->owner_1 != nullptr ? s->owner_1 : s->owner_2; };
    // A vertex that starts one segment and ends another is answered through the one it starts. A
    // vertex with neither link, an interior one for example, is reported and gives null.
    if (v->starts != nullptr) return owner(v->starts)->start;
    if (v->ends != nullptr) return owner(v->ends)->end;
    ERR_report(module_name, file_label, "ISS__three_space_parent", ERR_warning, 0,
               "Asked for 3-space owner of disconnected SP boundary!");
    return nullptr;
}

// Turns the segment back into a line. The first interior record stays for reuse with `u` and `v`
// unset, and cutting `next` drops the further control vertices.
void ISS__unset_interior(ISS_sgmnt* s)
{
    s->interior->u = s->interior->v = NULL_DOUBLE;
    s->interior->next = nullptr;
}

// ---------------------------------------------------------------------------
// The driver
// ---------------------------------------------------------------------------

void ISS__init_approx_problem(ISS_approx_problem* p, const svec* start_1, const svec* start_2, const svec* end_1,
                              const svec* end_2, const svec* middle_1, const svec* middle_2, double tol,
                              double max_tol)
{
    p->start[0] = start_1;
    p->start[1] = start_2;
    p->end[0] = end_1;
    p->end[1] = end_2;
    // A middle point counts only when given on both surfaces; one alone is ignored.
    const bool middle = middle_1 != nullptr && middle_2 != nullptr;
    p->middle[0] = middle ? middle_1 : nullptr;
    p->middle[1] = middle ? middle_2 : nullptr;
    p->tolerance = tol == NULL_DOUBLE ? 0.0001 : tol;
    // The maximum is never below the requested tolerance, even if the caller passes a smaller one.
    p->max_tolerance = max_tol == NULL_DOUBLE ? p->tolerance : std::fmax(max_tol, p->tolerance);
    // Decided from the requested tolerance, before the gaps below can raise it.
    p->tolerance_is_resolution = RES_equal_relative(p->tolerance, RES_linear());
    // The two surface points of one place may lie apart, and no tolerance below that gap can be
    // met, so the working tolerance rises to it. The maximum does not: with 1e-4, a maximum of
    // 1e-3 and a gap of 5e-3, the driver returns code 3.
    const double ds = distance(start_1->pvec, start_2->pvec);
    if (ds >= p->tolerance) p->tolerance = ds;
    const double de = distance(end_1->pvec, end_2->pvec);
    if (de >= p->tolerance) p->tolerance = de;
    if (middle) {
        const double dm = distance(middle_1->pvec, middle_2->pvec);
        if (dm >= p->tolerance) p->tolerance = dm;
    }
}

// Samples the caller's points and builds the first pair from them, split at the middle if there is
// one. On false nothing has been put in `chain`; the driver recognises this by `chain.first` being
// null.
bool ISS__first_sgmnt_pair(ISS_SP_pair* chain, ISS_approx_problem* p, const ISS_surface_infos& info,
                           const ISS_approx_control* c)
{
    // Slots: 0 the middle pair (when given), 1 the start, 2 the end.
    ISS_vrtx_pair vp[3];
    ISS_three_space_vrtx t[3];
    const svec* svecs[3][2] = {{p->middle[0], p->middle[1]}, {p->start[0], p->start[1]}, {p->end[0], p->end[1]}};
    const int first_slot = p->middle[0] != nullptr ? 0 : 1;
    // `placed` means the slot has a sample on both surfaces; `done` asks in addition for its
    // parameter derivatives on both. Placed slots suffice to build the pair, while slots not yet
    // done are tried again.
    bool placed[3] = {false, false, false}, done[3] = {false, false, false};
    for (int k = 0; k < 3; ++k) {
        ISS__fresh_vrtx(&vp[k].v[0]);
        ISS__fresh_vrtx(&vp[k].v[1]);
        ISS__fresh_three_space_vrtx(&t[k]);
    }
    const bool middle = first_slot == 0;
    // Curve order of the slots is 1, 0, 2 with a middle and 1, 2 without. Both helpers answer -1
    // past the ends.
    auto after = [&](int slot) { return slot == 1 ? (middle ? 0 : 2) : slot == 0 ? 2 : -1; };
    auto before = [&](int slot) { return slot == 2 ? (middle ? 0 : 1) : slot == 0 ? 1 : -1; };
    auto visit = [&](int slot) {
        ISS_vrtx* first[2] = {nullptr, nullptr};
        ISS_vrtx* second[2] = {nullptr, nullptr};
        const int a = after(slot), b = before(slot);
        // Only neighbours already sampled are handed on, so what a visit can use depends on the
        // order in which slots are visited.
        if (a >= 0 && placed[a]) first[0] = &vp[a].v[0], first[1] = &vp[a].v[1];
        if (b >= 0 && placed[b]) second[0] = &vp[b].v[0], second[1] = &vp[b].v[1];
        ISS__sample_vrtxs(&vp[slot], &t[slot], nullptr, nullptr, svecs[slot], slot == 2, first, second, info,
                          p->tolerance, 0);
        // Without a placed neighbour N1 x N2 may point against the curve;
        // its seam side follows the direction too, so such a slot is
        // sampled again along the turned direction, the caller's points of
        // the slots around it telling the way.
        const vector here = t[slot].point;
        // The caller's points give the direction of travel: towards the next slot, or, at the end
        // slot, away from the previous one. A negative product with the tangent means it points
        // backwards.
        const vector towards = a >= 0 ? svecs[a][0]->pvec - here : here - svecs[b][0]->pvec;
        if (ISS__vector_complete(t[slot].tangent) && dot(t[slot].tangent, towards) < 0.0) {
            const vector d = -t[slot].tangent;
            const double point[3] = {here.x, here.y, here.z};
            const double direction[3] = {d.x, d.y, d.z};
            ISS_vrtx_pair again{};
            ISS_three_space_vrtx again_t{};
            ISS__sample_vrtxs(&again, &again_t, point, direction, nullptr, slot == 2, first, second, info,
                              p->tolerance, 0);
            // The turned sample replaces the first only if it succeeded on both surfaces;
            // otherwise the earlier one is kept.
            if (again.v[0].sample_code != -1 && again.v[1].sample_code != -1) {
                if (again_t.uncertainty == NULL_DOUBLE) again_t.uncertainty = t[slot].uncertainty;
                vp[slot] = again;
                t[slot] = again_t;
            }
        }
        if (vp[slot].v[0].sample_code != -1 && vp[slot].v[1].sample_code != -1) placed[slot] = true;
        done[slot] = placed[slot] && vp[slot].v[0].du != NULL_DOUBLE && vp[slot].v[1].du != NULL_DOUBLE;
    };
    // Regular points go first, because a singular point may need the samples of its neighbours to
    // be resolved.
    for (int slot = first_slot; slot < 3; ++slot) {
        const bool singular = svec_singular(svecs[slot][0]) || svec_singular(svecs[slot][1]);
        if (!singular) visit(slot);
    }
    // Singular slots get their turn here, and slots first visited before a neighbour was placed
    // are repeated with its help. Finished slots are not sampled again.
    for (int pass = 0; pass < 2; ++pass)
        for (int slot = first_slot; slot < 3; ++slot)
            if (!done[slot]) visit(slot);
    // Checked before any record is allocated, so a missing slot leaves the chain untouched.
    for (int slot = first_slot; slot < 3; ++slot)
        if (!placed[slot]) return false;

    ISS_sgmnt_pair* pair = ISS__new_sgmnt_pair(3);
    auto take = [](ISS_three_space_vrtx* to, const ISS_three_space_vrtx* from, double parm) {
        to->point = from->point;
        to->tangent = from->tangent;
        to->uncertainty = from->uncertainty;
        to->curve_parm = parm;
    };
    take(pair->start, &t[1], 0.0);
    take(pair->end, &t[2], 1.0);
    for (int k = 0; k < 2; ++k) {
        // Values are copied one by one because the target vertices already carry their segment
        // links; assigning the whole record would overwrite these with the nulls of the local
        // slots.
        auto copy = [](ISS_vrtx* to, const ISS_vrtx* from, const ISS_three_space_vrtx* at) {
            to->point = from->point;
            to->u = from->u;
            to->v = from->v;
            to->du = from->du;
            to->dv = from->dv;
            to->u_scale = from->u_scale;
            to->v_scale = from->v_scale;
            to->sample_code = from->sample_code;
            // Status -1 without a parameter derivative, 3 with one and a complete tangent in
            // space, 1 with the derivative alone.
            to->tangent_status = from->du == NULL_DOUBLE ? -1 : ISS__vector_complete(at->tangent) ? 3 : 1;
        };
        copy(pair->sgmnt[k]->start, &vp[1].v[k], pair->start);
        copy(pair->sgmnt[k]->end, &vp[2].v[k], pair->end);
    }
    pair->status = ISS_pair_unshaped;
    pair->deviation = NULL_DOUBLE;
    chain->first = pair;
    chain->piece_count = -1;
    if (middle) {
        // The middle needs workspace records of its own: `vp` and `t` are locals and end with this
        // function, while the split links the vertices into the chain.
        auto* mid = static_cast<ISS_vrtx_pair*>(ISS__approx_alloc(sizeof(ISS_vrtx_pair)));
        auto* mid_t = static_cast<ISS_three_space_vrtx*>(ISS__approx_alloc(sizeof(ISS_three_space_vrtx)));
        *mid = vp[0];
        *mid_t = t[0];
        for (int k = 0; k < 2; ++k) {
            mid->v[k].starts = mid->v[k].ends = mid->v[k].interior = nullptr;
            mid->v[k].next = nullptr;
            mid->v[k].tangent_status =
                mid->v[k].du == NULL_DOUBLE ? -1 : ISS__vector_complete(mid_t->tangent) ? 3 : 1;
        }
        ISS__split_at_vrtx_pair(pair, mid, mid_t, p, info, c, true);
    }
    return true;
}

// The last chance of a chain that has grown too large: instead of refining further, it is accepted
// if its remaining bad pairs still keep to the maximum tolerance.
int ISS__accept_at_size_limit(ISS_SP_pair* chain, ISS_approx_problem* p, const ISS_surface_infos& info,
                              const ISS_approx_control* c, double caller_tol)
{
    ISS_sgmnt_pair* work = ISS__invalid_sgmnt_pairs(chain, p, info, c);
    // No invalid pair is left, so the codes are those of a normal finish: 1 if the working
    // tolerance had to rise above the caller's, else 0.
    if (work == nullptr) return p->tolerance > caller_tol ? 1 : 0;
    for (long guard = 0; work != nullptr && guard < 1000000; work = work->next_in_list, ++guard) {
        // One pair with an unknown deviation, or with one beyond the maximum, rejects the whole
        // chain.
        if (work->status != ISS_pair_invalid || work->deviation == NULL_DOUBLE ||
            !ISS__within(work->deviation, p->max_tolerance, ISS__deviation_slack(p)))
            return 6;
    }
    return 1;
}

// Returns 0 for a curve within the caller's tolerance, 1 for one accepted with a larger one, 3
// when the given points lie further apart than the maximum allows, 4 when refinement drove the
// tolerance past the maximum, and 6 for other failures. Only 0 and 1 come with a filled result.
int ISS_intersect_approx(ISS_approx_result* result, const svec* start_1, const svec* start_2, const svec* end_1,
                         const svec* end_2, const svec* middle_1, const svec* middle_2, double tol, double max_tol,
                         int lifetime, int size_class)
{
    if (result == nullptr) return 6;
    if (start_1 == nullptr || start_2 == nullptr || end_1 == nullptr || end_2 == nullptr ||
        start_1->surface == nullptr || start_2->surface == nullptr) {
        empty_result(result);
        return 6;
    }
    ISS_approx_problem problem{};
    ISS__init_approx_problem(&problem, start_1, start_2, end_1, end_2, middle_1, middle_2, tol, max_tol);
    // Kept apart from `problem.tolerance`, which may rise during the work; comparing the two at
    // the end separates code 0 from code 1.
    const double caller_tol = tol == NULL_DOUBLE ? 0.0001 : tol;

    // Taken before the first workspace allocation, so that the clearing at the end covers all of
    // it. The returns above this point have nothing to clear.
    node* mark = DS_temp_mark();
    const ISS_approx_control control{mark, lifetime, 0.75, true, 0, size_class};
    empty_result(result);
    ISS_approx_buffers buffers{};
    ISS__approx_buffers(&buffers, nullptr, 0);

    int code = 6;
    CNS_sp_surface_info info[2]{};
    // Tells the clean-up whether the surface records were filled; they are not when code 3 ends
    // the work early.
    bool have_info = false;
    // Reports raised by the routines below are warnings and mild errors; an
    // unwinding failure of a called subsystem still must not leave the
    // frame open, so it is turned into failure code 6 here.
    const auto body = [&] {
        // The gaps at the given points alone already exceed the maximum, so no sampling could
        // succeed.
        if (ISS__approx_tol_exceeded(&problem)) {
            code = 3;
            return;
        }
        CNS_surface_info(&info[0], start_1->surface);
        CNS_surface_info(&info[1], start_2->surface);
        have_info = true;
        ISS_SP_pair chain{nullptr, nullptr, -1, {nullptr, nullptr}};
        ISS__first_sgmnt_pair(&chain, &problem, info, &control);
        code = 6;
        // The return value of the sampling is not needed: without a first pair the loop is skipped
        // and code 6 stands.
        bool output = chain.first != nullptr;
        for (int pass = 0; output; ++pass) {
            // Size is tested before validity on every pass, so a chain over the limit is accepted
            // or refused here and not refined again.
            if (ISS__approx_too_large(&chain, &control)) {
                code = ISS__accept_at_size_limit(&chain, &problem, info, &control, caller_tol);
                break;
            }
            ISS_sgmnt_pair* work = ISS__invalid_sgmnt_pairs(&chain, &problem, info, &control);
            if (work == nullptr) {
                code = problem.tolerance > caller_tol ? 1 : 0;
                break;
            }
            // Refinement that returns null has given up. Code 4 then says that the tolerance was
            // the reason, 6 that it was something else.
            if (pass >= max_refinement_passes ||
                ISS__refine_sgmnt_pairs(&work, &problem, info, &control) == nullptr) {
                code = ISS__approx_tol_exceeded(&problem) ? 4 : 6;
                output = false;
            }
        }
        if (output && (code == 0 || code == 1)) {
            // A failure while writing the output can leave the result partly filled, so it is
            // emptied again and the success code withdrawn.
            if (!ISS__output_SP_pairs(&chain, &problem, info, &control) ||
                !ISS__approx_results(result, &chain, &control)) {
                empty_result(result);
                code = 6;
            }
        } else if (code == 0 || code == 1) {
            code = 6;
        }
    };
    ERR_protect(
        [&] {
            body();
            return 0;
        },
        [&](const ERR_record&) {
            empty_result(result);
            code = 6;
            return 0;
        });
    if (code != 0 && code != 1) empty_result(result);
    // From here on every outcome takes the same way out. Buffers and surface records are dealt
    // with before the workspace is cleared, while whatever they refer to still exists.
    ISS__approx_buffers(&buffers, nullptr, 1);
    if (have_info) {
        CNS_free_surface_info(&info[0]);
        CNS_free_surface_info(&info[1]);
    }
    DS_temp_clear_between(mark, nullptr, 0, nullptr, 0);
    return code;
}
