// The exploration march: builds the chart of an intersection curve by
// walking from its start limit, one relaxed trial point at a time, until
// the walk closes, reaches a stop point or a hunted terminator, meets a
// surface's boundary or singular point, leaves the box, uses up its length
// budget or fails; then writes the chart and, when the curve has no end of
// its own, an end limit that tells how the walk ended.
//
// Invariants:
// - every trial is judged against coarse maps of both surfaces (the leaves
//   of their subdivision trees, the cells of a cached triangle
//   approximation): a step that would skip a leaf or five cells is halved,
//   so that the walk cannot jump over a piece of the intersection;
// - the accepted list starts with the start hvec and only grows by trials
//   that turn by at most the angular tolerance (sine 0.4) or that were
//   clipped onto a target; the chart is made from it alone;
// - the chart and any limit made take the curve's permanence, a temporary
//   one placed in the curve's frame; every permanent node is logged before
//   its first change;
// - the walk is bounded: 17 trials per step, 50 halvings, 20 fruitless
//   attempts, 5000 accepted points.
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/facet/pwl.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "MAR";
constexpr const char* file_label = "MAR_EXPLORE";
// Marks an index that is not known: a leaf, a row or a column. The results of
// MAR__nearest_forward_hvec are compared with it as well, so it must stay equal to what that
// function returns when it finds nothing.
constexpr int none = -32764;
// With 17 trials, a step that is halved each time is last tried at 1/65536 of its first length.
constexpr int trial_limit = 17;
constexpr int halving_limit = 50;
constexpr int attempt_limit = 20;
constexpr int accepted_limit = 5000;
// Stop points are looked for in a wider cone than the walk's own targets, sine 0.6 against
// sin(0.4), about 0.39.
constexpr double stop_cone_sine = 0.6;

double norm(vector v) { return std::sqrt(dot(v, v)); }

hvec* limit_hvecs(LIMIT_s* limit) { return GDS_hvecs(limit->hvec); }

// The coarse map of one surface: its subdivision tree and a cached
// triangle approximation, with the positions of the current point and of
// the trial in them.
struct surface_map {
    node* surface = nullptr;
    CNS_tree_t tree = nullptr;
    // A blend boundary read through its blend's spine: the underlying
    // surface on that side (whose tree is used), the spine, which of the
    // spine's surfaces the underlying one is offset from, and whether the
    // tangents of blend and spine agree.
    bool blend_side = false;
    node* underlying = nullptr;
    INTERSECTION_s* spine = nullptr;
    int partner = 0;
    bool tangents_agree = true;
    bool has_approximation = false;
    pwl_approximation approximation{};
    // The leaf or cell of the current point, and that of the trial beside it. The value none means
    // that the position is unknown; the jump tests then pass no judgement on that surface.
    int leaf = none, trial_leaf = none;
    int row = none, column = none, trial_row = none, trial_column = none;
};

// Holds what changes from step to step: the current point, the last trial, the step length, the
// nearest target and the conic and terminator data. The trial functions write trial, trial_chord
// and trial_sine together, and the rest of the walk reads them as one result.
struct explore_state {
    INTERSECTION_s* curve = nullptr;
    hvec current{}, trial{};
    double step = 0.0;
    double trial_chord = 0.0, trial_sine = 0.0;
    // The distance from the current point to the nearest thing the step must not run past. It is
    // the box diagonal when nothing lies ahead.
    double target_distance = 0.0;
    bool target_reached = false;
    hvec target{};
    // Holds the MAR_explore status to return if the target is reached, so the main loop can copy
    // it straight into its own status.
    int target_kind = 0;
    double angular_sine = std::sin(0.4);
    surface_map maps[2];
    // Counts only the halvings made because a trial left the region. It is never reset, so its
    // limit is for the whole walk and not for one step.
    int halvings = 0;
    // Counts trials turned down by the conic analysis since the last accepted or retreated point.
    // A value above zero changes how explore_targets aims, and above one it shortens the distance.
    int attempts = 0;
    // Set when a step that left the region could not be made usable. It tells that case from a
    // trial with the same code that can still be accepted.
    bool failed = false;
    // Starts at a kind that explore_targets does not act on, so the conic centre is ignored until
    // conic_analysis has run.
    int conic_kind = 10;
    vector conic_centre = null_vector;
    vector branch_point = null_vector;
    bool has_terminator = false;
    hvec terminator{};
    // The branch points that came with the hunted terminator. They are what the walk aims at; the
    // terminator itself becomes the first hvec of the end limit.
    std::vector<hvec> branches;
    double tol = 0.0;
};

// Holds what lasts for the whole walk: the possible targets, the box, the accepted points and the
// error bounds that the finished chart will carry.
struct explore_chart {
    hvec start{};
    box b{};
    double diagonal = 0.0;
    std::vector<hvec> stops;
    std::vector<hvec> singular;
    std::vector<hvec> accepted;
    // Both are kept as running maxima over the accepted steps. A retreat does not lower them, so
    // they still bound the points that remain.
    double largest_sine = 0.0, largest_deviation = 0.0;
    int status = MAR_explore_failed;
    // Set together with a failed status. The status alone is not enough to stop on, since it also
    // has the failed value before the first stop condition is met.
    bool stop_flag = false;
    bool return_terminator = false;
    bool conic_analysis = false;
};


// ------------------------------------------------------------ surface maps

// The svec of the hvec on one surface, with parameters found when it has
// none; false when they cannot be had.
bool svec_of_hvec(svec* out, node* surface, const hvec& h, int side)
{
    QCU_set_svec(out, surface, h.pvec, h.u[side], h.v[side]);
    if (out->u != NULL_DOUBLE && out->v != NULL_DOUBLE) return true;
    return QSU_parameterise_svec(out) == 0 && out->u != NULL_DOUBLE && out->v != NULL_DOUBLE;
}

struct leaf_search {
    svec* point;
    int found;
};

// Returning true lets the walk over the leaves go on, and false ends it. The search thus keeps the
// first leaf that contains the point, and stays at none if no leaf does.
bool leaf_misses(void* data, const REL_estimate_ref* ref)
{
    auto* search = static_cast<leaf_search*>(data);
    if (CNS_tree_leaf_contains_svec(search->point, ref) == 0) return true;
    search->found = ref->leaf;
    return false;
}

int find_leaf(CNS_tree_t tree, svec* point)
{
    leaf_search search{point, none};
    REL_for_each_estimate(&search, &leaf_misses, tree);
    return search.found;
}

// The svec of the blend side's underlying surface across the spine from
// the hvec's point: the spine point's parameters on the partner surface.
bool blend_side_svec(svec* out, surface_map* map, const hvec& h)
{
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, reinterpret_cast<node*>(map->spine), h.pvec);
    CHART_s* chart = map->spine->chart;
    map->tangents_agree = true;
    int index = none;
    if (chart != nullptr && estimate.parm != NULL_DOUBLE) {
        double offset = 0.0;
        index = QCU_chart_parameter_to_index(&offset, estimate.parm, chart);
    }
    // The index is checked against both the chart's own count and the length of its allocated
    // array before the tangent is read.
    if (index >= 0 && index < QCU_chart_count(chart) && index < DS_variable_length(chart)) {
        map->tangents_agree = dot(GDS_hvecs(chart->hvec)[index].tangent, h.tangent) > 0.0;
    } else {
        ERR_report(module_name, file_label, "leaf_of_hvec", ERR_warning, 0, "Having to guess if tangents match");
    }
    // The parameters are stored as u, v pairs, one pair for each surface of the spine, so partner
    // 1 reads entries 2 and 3. They can be used on the underlying surface because
    // set_up_blend_side accepts only a partner that is related to it by an offset.
    const double u = estimate.underlying_parms[2 * map->partner];
    const double v = estimate.underlying_parms[2 * map->partner + 1];
    if (u == NULL_DOUBLE || v == NULL_DOUBLE) return false;
    return QSU_svec_at_parms(out, nullptr, 0, 0, u, v, map->underlying, false, false) == 0;
}

// The svec of the hvec on the map's surface, as its leaves are read.
bool map_svec(svec* out, surface_map* map, const hvec& h, int side)
{
    if (map->blend_side) return blend_side_svec(out, map, h);
    return svec_of_hvec(out, map->surface, h, side);
}

// Gives none both when there is no tree and when the point cannot be placed in it. Callers must
// take that as unknown, not as a jump.
int leaf_of_hvec(explore_state& s, const hvec& h, int side)
{
    surface_map& map = s.maps[side];
    if (map.tree == nullptr) return none;
    svec on{};
    if (!map_svec(&on, &map, h, side)) return none;
    return find_leaf(map.tree, &on);
}

void cell_of_hvec(const surface_map& map, const hvec& h, int side, int* row, int* column)
{
    *row = *column = none;
    // The cell is found from the parameters the hvec already has. Unlike the leaf search, nothing
    // is computed here to fill in missing ones.
    if (!map.has_approximation || h.u[side] == NULL_DOUBLE || h.v[side] == NULL_DOUBLE) return;
    int r = NULL_INT, c = NULL_INT;
    PWL_index_into_approximation(&r, &c, h.u[side], h.v[side], &map.approximation);
    *row = r == NULL_INT ? none : r;
    *column = c == NULL_INT ? none : c;
}

// The tree a surface's leaves are read from: a B-surface's own; for an
// offset the tree of its base, a B-surface base's own, else the offset's
// tree built over its base (an offset of an offset, say). An offset over a
// PE surface has none.
CNS_tree_t tree_of(node* surface)
{
    switch (DS_node_type(surface)) {
    case B_SURFACE_nt: return CNS_build_surface_tree(surface, CNS_tree_standard_alias);
    case OFFSET_SURF_nt: {
        node* base = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
        if (base == nullptr || DS_node_type(base) == PE_SURF_nt) return nullptr;
        if (DS_node_type(base) == B_SURFACE_nt) return CNS_build_surface_tree(base, CNS_tree_standard_alias);
        return CNS_build_surface_tree(surface, CNS_tree_standard_alias);
    }
    default: return nullptr;
    }
}

// A blend boundary without a tree of its own whose blend runs along an
// intersection spine: the tree of the blend's underlying surface on that
// side, with the spine surface it is offset from by the blend's range.
void set_up_blend_side(surface_map* map, double tol)
{
    if (DS_node_type(map->surface) != BLEND_BOUND_nt) return;
    auto* bound = reinterpret_cast<BLEND_BOUND_s*>(map->surface);
    if (bound->blend == nullptr || DS_node_type(bound->blend) != BLENDED_EDGE_nt) return;
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(bound->blend);
    if (blend->spine == nullptr || DS_node_type(blend->spine) != INTERSECTION_nt) return;
    // Any boundary value other than 1 is taken as side 0. The same side picks the underlying
    // surface and the range that its offset is compared with.
    const int side = bound->boundary == 1 ? 1 : 0;
    node* underlying = blend->surface[side];
    if (underlying == nullptr) return;
    CNS_tree_t tree = tree_of(underlying);
    if (tree == nullptr) return;
    auto* spine = reinterpret_cast<INTERSECTION_s*>(blend->spine);
    for (int j = 0; j < 2; ++j) {
        double offset = NULL_DOUBLE;
        bool reversed = false;
        if (!QSU_surfaces_offset(&offset, &reversed, underlying, spine->surface[j]) || offset == NULL_DOUBLE)
            continue;
        // Only the sizes are compared, because the signs depend on the directions of the surfaces.
        // An offset of -2.0 matches a range of 2.0.
        if (std::fabs(std::fabs(offset) - std::fabs(blend->range[side])) > tol) continue;
        // The map is changed only here, once a partner has matched. Without a match its tree stays
        // null and the leaf test is skipped for this surface.
        map->blend_side = true;
        map->underlying = underlying;
        map->spine = spine;
        map->partner = j;
        map->tree = tree;
        return;
    }
}

// The calling thread's cached triangle approximation of the whole surface.
bool cached_approximation(pwl_approximation* out, node* surface)
{
    QSU_p_space_class space{};
    space.u_start = space.u_end = space.v_start = space.v_end = QSU_unbounded;
    QSU_classify_p_space(&space, surface);
    // A surface whose parameter range has a null bound gets no approximation, and the triangle
    // test then leaves it out.
    if (space.u.low == NULL_DOUBLE || space.u.high == NULL_DOUBLE || space.v.low == NULL_DOUBLE ||
        space.v.high == NULL_DOUBLE)
        return false;
    return PWL__cached_surface(out, surface, uvbox{space.u, space.v});
}

// -------------------------------------------------------------- set-up

bool explore_setup(explore_state* s, INTERSECTION_s* curve, double tol)
{
    s->curve = curve;
    s->tol = tol;
    if (curve->start == nullptr || !MAR__complete_limit(curve->start, curve)) return false;
    LIMIT_s* start = curve->start;
    // A terminator limit holds the terminator first and a point on the branch second, the order in
    // which explore_finish writes one. The walk starts from the second.
    const bool terminator = start->type == 'T' && DS_variable_length(start) >= 2;
    s->current = limit_hvecs(start)[terminator ? 1 : 0];
    s->current.t = NULL_DOUBLE;
    // Steps, sines and forward distances all need the current tangent, so a start for which none
    // can be found fails here.
    if (vector_is_null(s->current.tangent) &&
        (GDS_hvec_ensure_tangent(curve->surface[0], curve->surface[1], &s->current) != 0 ||
         vector_is_null(s->current.tangent)))
        return false;
    s->angular_sine = std::sin(0.4);
    // Starts at half the suggested length; iterate_trial_step lengthens the step again if the
    // curve turns little.
    s->step = 0.5 * initial_step_length(&s->current, curve->surface[0], curve->surface[1]);
    for (int k = 0; k < 2; ++k) {
        surface_map& map = s->maps[k];
        map.surface = curve->surface[k];
        map.tree = tree_of(map.surface);
        if (map.tree == nullptr) set_up_blend_side(&map, tol);
        map.leaf = map.trial_leaf = leaf_of_hvec(*s, s->current, k);
        map.has_approximation = cached_approximation(&map.approximation, map.surface);
        cell_of_hvec(map, s->current, k, &map.row, &map.column);
        map.trial_row = map.row, map.trial_column = map.column;
    }
    s->trial = s->current;
    return true;
}

// Collects the targets that do not change during the walk and puts the start point into the
// accepted list. It must follow explore_setup, which provides the current point.
void explore_init(explore_chart* chart, explore_state* s, int n_stops, const hvec* stops, box b,
                  bool return_terminator)
{
    node* first = s->curve->surface[0];
    node* second = s->curve->surface[1];
    for (int i = 0; i < n_stops; ++i) {
        hvec h = stops[i];
        if (vector_is_null(h.tangent)) GDS_hvec_ensure_tangent(first, second, &h);
        chart->stops.push_back(h);
    }
    // Singular points of both surfaces go into one list as bare positions. Each svec and then the
    // array that held them are freed here once their positions have been copied.
    for (node* surface : {first, second}) {
        int count = 0;
        svec** points = QSU_singularities(&count, surface);
        for (int i = 0; points != nullptr && i < count; ++i) {
            if (points[i] == nullptr) continue;
            chart->singular.push_back(GDS_bare_hvec(points[i]->pvec));
            DS_free(points[i]);
        }
        if (points != nullptr) DS_free(points);
    }
    chart->start = s->current;
    chart->accepted.push_back(s->current);
    chart->b = b;
    const vector d{b.x.high - b.x.low, b.y.high - b.y.low, b.z.high - b.z.low};
    chart->diagonal = norm(d);
    chart->return_terminator = return_terminator;
}

// -------------------------------------------------------------- targets

bool explore_targets(explore_state* s, explore_chart* chart, bool with_centre)
{
    const hvec& at = s->current;
    const double tol = s->tol;
    double D = chart->diagonal;
    s->target_kind = 0;
    s->target_reached = false;
    vector chosen = null_vector;

    // The start point is a target like any other, which is how a closed curve is noticed. A result
    // of zero or less counts as nothing ahead.
    const double to_start = MAR__forward_distance(&chart->start.pvec, &at, s->angular_sine, tol);
    if (to_start > 0.0 && to_start < D) {
        D = to_start;
        chosen = chart->start.pvec;
    }
    if (!chart->stops.empty()) {
        double d = 0.0;
        const int i = MAR__nearest_forward_hvec(chart->stops.data(), static_cast<int>(chart->stops.size()), &at,
                                                stop_cone_sine, tol, &d);
        // A stop as far off as the start, within tolerance, is still taken, unless it is the same
        // point as the start. In that case the start stays chosen.
        if (i != none && d > 0.0 && (d < D || std::fabs(d - D) <= tol) &&
            (vector_is_null(chosen) || norm(chart->stops[i].pvec - chosen) > tol)) {
            D = d;
            chosen = chart->stops[i].pvec;
        }
    }
    if (!s->branches.empty()) {
        double d = 0.0;
        const int i = MAR__nearest_forward_hvec(s->branches.data(), static_cast<int>(s->branches.size()), &at,
                                                s->angular_sine, tol, &d);
        if (i != none && d > 0.0) {
            // A branch ahead only shortens the distance. If none is ahead and the terminator lies
            // behind the current point, the walk has passed them, and the list is cleared so that
            // they no longer count as targets.
            if (d < D) D = d;
        } else if (!chart->stop_flag && s->has_terminator &&
                   distance_along_tangent(s->terminator.pvec, &at) < 0.0) {
            s->branches.clear();
        }
    }
    if ((s->conic_kind == 2 || s->conic_kind == 3) && !vector_is_null(s->conic_centre)) {
        // The centre normally counts only if it lies within the angular cone. After a rejected
        // trial, or when the caller asks for it, its distance along the tangent is used whatever
        // the angle, so that the next step can be cut to end level with it.
        const double to_centre = with_centre || s->attempts > 0
                                     ? distance_along_tangent(s->conic_centre, &at)
                                     : MAR__forward_distance(&s->conic_centre, &at, s->angular_sine, tol);
        if (to_centre > 0.0 && to_centre < D) {
            D = to_centre;
            if (!vector_is_null(s->branch_point)) {
                // The vertex is looked at only when the centre is already the nearest target, and
                // it can only shorten the distance further.
                const double to_branch = MAR__forward_distance_of_pvec(s->branch_point, &at, s->angular_sine, tol);
                if (to_branch > 0.0 && to_branch < D) D = to_branch;
            }
        }
    }
    if (!chart->singular.empty()) {
        double d = 0.0;
        const int i = MAR__nearest_forward_hvec(chart->singular.data(), static_cast<int>(chart->singular.size()), &at,
                                                s->angular_sine, tol, &d);
        if (i != none && d > 0.0 && d < D) D = d;
    }
    // Repeated attempts must not try the same length again. With a distance of 8, attempts 1, 2, 3
    // and 4 give 8, 4, 2 and 1.
    if (s->attempts > 1) D /= std::pow(2.0, s->attempts - 1);
    s->target_distance = D;
    return !chart->stop_flag;
}

// --------------------------------------------------------------- trials

// One trial from the current hvec: its relaxation code, with 3 for a point
// without a tangent and 9 for any failure.
int explore_trial(explore_state* s, double step, double tol)
{
    hvec trial{};
    const int code = MAR__step_from_hvec(&trial, &s->current, step, s->curve, none);
    if (code == REL_two_su_converged_normally || code == REL_two_su_hit_boundary ||
        code == REL_two_su_left_region) {
        s->trial = trial;
        s->trial.t = NULL_DOUBLE;
        const vector chord = trial.pvec - s->current.pvec;
        s->trial_chord = norm(chord);
        // A chord within tolerance has no reliable direction, so its turn is taken as zero rather
        // than measured.
        s->trial_sine = s->trial_chord <= tol
                            ? 0.0
                            : MAR__find_sin_atol(s->current.tangent, trial.tangent, chord, tol, nullptr);
        return code;
    }
    // A sine of 1 makes iterate_trial_step halve the step as it would for too sharp a turn, so a
    // failed relaxation needs no branch of its own there.
    s->trial_sine = 1.0;
    if (code == REL_two_su_singular) {
        s->trial = trial;
        s->trial.t = NULL_DOUBLE;
        s->trial_chord = norm(trial.pvec - s->current.pvec);
        return REL_two_su_singular;
    }
    s->trial_chord = 0.0;
    return REL_two_su_fail;
}

// Tells whether the trial lands in a leaf that does not touch the current one on either surface.
// It goes through both surfaces even after finding a jump, so that both trial leaves are renewed.
bool explore_leaf_jump(explore_state* s, const hvec& trial)
{
    bool jumps = false;
    for (int k = 0; k < 2; ++k) {
        surface_map& map = s->maps[k];
        map.trial_leaf = none;
        if (map.tree == nullptr) continue;
        // A blend side is placed by position through its spine, so it can be tested without
        // parameters on the blend boundary itself.
        if (!map.blend_side && (trial.u[k] == NULL_DOUBLE || trial.v[k] == NULL_DOUBLE)) continue;
        svec on{};
        if (!map_svec(&on, &map, trial, k)) continue;
        // Tries the current leaf first. Most of the cost of a tree search is saved when a short
        // step stays inside it.
        if (map.leaf != none) {
            REL_estimate_ref ref{};
            REL_make_estimate_ref(&ref, map.tree, map.leaf);
            if (CNS_tree_leaf_contains_svec(&on, &ref) != 0) {
                map.trial_leaf = map.leaf;
                continue;
            }
        }
        map.trial_leaf = find_leaf(map.tree, &on);
        if (map.trial_leaf != none && map.leaf != none &&
            !CNS_tree_leaves_adjacent(map.trial_leaf, map.leaf, map.tree, map.surface))
            jumps = true;
    }
    return jumps;
}

// Counts cells the shorter way round. In a periodic grid of 100 rows, going from row 1 to row 98
// is a jump of 3, not 97.
int short_way(int from, int to, int n, bool periodic)
{
    int jump = std::abs(to - from);
    if (periodic && n > 0 && n != NULL_INT) jump = std::min(jump, n - jump);
    return jump;
}

bool step_jumps_triangles(explore_state* s, const hvec& trial)
{
    for (int k = 0; k < 2; ++k) {
        surface_map& map = s->maps[k];
        if (!map.has_approximation) continue;
        cell_of_hvec(map, trial, k, &map.trial_row, &map.trial_column);
        const pwl_surface_tail& grid = map.approximation.surface;
        int jump = 0;
        if (map.row != none && map.trial_row != none)
            jump = short_way(map.row, map.trial_row, grid.n_rows,
                             grid.u_period != NULL_DOUBLE && grid.u_period > 0.0);
        if (map.column != none && map.trial_column != none)
            jump = std::max(jump, short_way(map.column, map.trial_column, grid.n_cols,
                                            grid.v_period != NULL_DOUBLE && grid.v_period > 0.0));
        // The larger of the row and column jumps decides, so a move of 4 rows and 4 columns passes
        // while one of 5 rows and no columns is refused.
        if (jump >= 5) {
            ERR_report(module_name, file_label, "step_jumps_triangles", ERR_warning, 0,
                       "Attempt to jump $d rows or columns of triangulation rejected", jump);
            return true;
        }
    }
    return false;
}

// Whether the walk between the current point and a trial clipped onto a
// target runs straight: the intersection half a chord ahead lies on the
// current tangent's line.
bool explore_mid_check(explore_state* s, const hvec& trial, const hvec& current)
{
    node* first = s->curve->surface[0];
    node* second = s->curve->surface[1];
    REL_two_su_est_s estimate{};
    REL_su_est_from_hvec(&estimate, &current, first, second, 0.5 * norm(trial.pvec - current.pvec),
                         current.tangent);
    svec a{}, b{};
    int code = REL_two_su_fail;
    // True means that there is no evidence against the step. If the midpoint cannot be found or
    // falls on one of the ends, the trial is kept.
    if (!REL_to_two_surfaces(&a, &b, &code, REL_in_plane, &estimate)) return true;
    const vector mid = 0.5 * (a.pvec + b.pvec);
    const double from_current = norm(mid - current.pvec);
    const double from_trial = norm(mid - trial.pvec);
    if (from_current == 0.0 || from_trial == 0.0) return true;
    const double t_length = norm(current.tangent);
    if (!(t_length > 0.0)) return true;
    // The distance of the midpoint from the tangent line, for a unit tangent. With the midpoint
    // 1.0 from both ends, it may be at most 5e-6 off the line.
    const double off_line = norm(cross(mid - current.pvec, (1.0 / t_length) * current.tangent));
    return !(off_line > 5e-6 * from_current || off_line > 5e-6 * from_trial);
}

// Names the target that the trial has landed on, if it is within tolerance of one. The order
// decides ties: the start comes first, so a stop placed on the start gives a closed curve.
void explore_arrive(explore_state* s, explore_chart* chart)
{
    const double tol = s->tol;
    s->target_reached = false;
    auto near = [&](const hvec& h) { return norm(h.pvec - s->trial.pvec) <= tol; };
    if (near(chart->start)) {
        s->target_reached = true, s->target = chart->start, s->target_kind = MAR_explore_closed;
        return;
    }
    for (const hvec& h : chart->stops)
        if (near(h)) {
            s->target_reached = true, s->target = h, s->target_kind = MAR_explore_at_stop;
            return;
        }
    for (const hvec& h : s->branches)
        if (near(h)) {
            s->target_reached = true, s->target = h, s->target_kind = MAR_explore_at_terminator;
            return;
        }
}

// Adjusts the step until one trial can be handed to the caller, and leaves in the state the length
// from which the next call begins. A trial is first checked for having left the region, then for
// its turn, then for jumps in the maps; only one that passes all of these may be lengthened or
// matched with a target.
int iterate_trial_step(explore_state* s, explore_chart* chart)
{
    // Growth is measured against the length at entry, not against the step as it changes.
    const double a0 = s->step;
    const double sine_tol = s->angular_sine;
    const double tol = s->tol;
    bool clipped = false, shrunk = false, grown = false;
    double before_growing = s->step;
    double previous_sine = -1.0;
    for (int trial = 1;; ++trial) {
        // Clips the step once per call. A step of 0.95 with a target at 1.0 is stretched to 1.0,
        // since 0.9 is less than 0.95; this avoids leaving a tiny step of 0.05 for the next round.
        if (!clipped && s->target_distance > 0.0 && 0.9 * s->target_distance < s->step) {
            s->step = s->target_distance;
            clipped = true;
        }
        const int code = explore_trial(s, s->step, tol);
        const double sine = s->trial_sine;
        const double chord = s->trial_chord;
        // At the limit the trial is handed back as it is if its turn is within tolerance;
        // otherwise the step has failed.
        if (trial >= trial_limit) return sine > sine_tol ? REL_two_su_fail : code;
        // A trial that left the region but still moved forward with a proper turn is not caught
        // here, and goes through the tests below like a converged one.
        if (code == REL_two_su_left_region && (chord <= tol || sine >= 1.0)) {
            const bool only_start = chart->accepted.size() == 1;
            // More patience is given at the start, where nothing has been accepted yet: a step of
            // 1 goes down to 1/128 there, and to 1/16 later on.
            const int halving_trials = only_start ? 7 : 4;
            if (s->halvings < halving_limit && trial <= halving_trials) {
                s->step *= 0.5;
                ++s->halvings;
                previous_sine = sine;
                continue;
            }
            if (s->halvings < halving_limit && trial == halving_trials + 1) {
                // The last resort is to aim at the nearest target, this time with the conic centre
                // measured whatever its angle. If that does not shorten the step, the walk ends as
                // having left the region.
                explore_targets(s, chart, true);
                if (s->target_distance < s->step) {
                    s->step = s->target_distance;
                    ++s->halvings;
                    clipped = true;
                    previous_sine = sine;
                    continue;
                }
            }
            s->failed = true;
            return REL_two_su_left_region;
        }
        if (sine >= 1.0) {
            s->step *= 0.5;
            shrunk = true;
            previous_sine = sine;
            continue;
        }
        if (sine > sine_tol || (grown && chord == 0.0)) {
            shrunk = true;
            if (chord != 0.0) {
                // Scales the step to bring the turn to 85% of the tolerance, taking turn as
                // proportional to length. A sine of 0.6 gives a factor of about 0.55.
                s->step = 0.85 * sine_tol / sine * s->step;
            } else {
                ERR_report(module_name, file_label, "iterate_trial_step", ERR_warning, 0,
                           "Zero step after doubled previous step");
                // Growing the step made the trial fall back onto the current point, so there is no
                // turn to scale by and the length before the growth is restored.
                s->step = before_growing;
            }
            previous_sine = sine;
            continue;
        }
        if (code == REL_two_su_hit_boundary) return code;
        // The leaf test is run first and on its own line because it also records the trial leaves
        // that explore_accept uses later.
        const bool leaf_jump = explore_leaf_jump(s, s->trial);
        if (leaf_jump || step_jumps_triangles(s, s->trial)) {
            s->step *= 0.5;
            shrunk = true;
            previous_sine = sine;
            continue;
        }
        // A step that had to be shortened is taken at once. Trying to lengthen it again could lead
        // straight back to the trial just refused. As a shortened step no longer ends at the
        // target, arrival is not tested either.
        if (shrunk) return code;
        // The turn fell to less than 85% of the last trial's, as from 0.2 to 0.1. The lower bound,
        // about 6.7e-6, keeps noise between almost straight trials from counting.
        if (previous_sine > 1e-6 / 0.15 && sine < 0.85 * previous_sine) {
            s->step *= 0.5;
            previous_sine = sine;
            continue;
        }
        if (clipped) {
            // A turn of almost zero over a clipped step may hide a bend in between, since only the
            // two ends were compared, so the middle is checked as well.
            if (sine < 1e-6 && !explore_mid_check(s, s->trial, s->current)) {
                s->step *= 0.5;
                previous_sine = sine;
                continue;
            }
            explore_arrive(s, chart);
            return code;
        }
        // Lets the step grow while it is at most three times its length at entry. From 1 it may go
        // to 2 and then to 4, where it is returned; with a factor of at most 2, no step passes six
        // times the entry length.
        if (s->step <= 3.0 * a0) {
            // The turn is already near the tolerance, so this trial is kept and only the next step
            // is changed. For a sine of 0.3 the factor is about 1.10.
            if (sine >= 0.7 * sine_tol) {
                s->step = 0.85 * sine_tol / sine * s->step;
                return code;
            }
            before_growing = s->step;
            grown = true;
            // The first case also avoids dividing by a sine of almost zero. For a sine of 0.25 the
            // factor is about 1.32.
            s->step *= sine < RES_angular() ? 2.0 : std::min(0.85 * sine_tol / sine, 2.0);
            previous_sine = sine;
            continue;
        }
        return code;
    }
}

// ------------------------------------------------------ accepting, conics

void take_positions(explore_state* s, bool from_trial)
{
    for (int k = 0; k < 2; ++k) {
        surface_map& map = s->maps[k];
        if (from_trial && map.trial_leaf != none) map.leaf = map.trial_leaf;
        else map.leaf = leaf_of_hvec(*s, s->current, k);
        cell_of_hvec(map, s->current, k, &map.row, &map.column);
    }
}

// Makes the trial the new current point. The deviation has to be measured first, while the current
// point is still the old end of the chord.
void explore_accept(explore_state* s, explore_chart* chart)
{
    const double deviation = QCU_hvec_chord_deviation(&s->current, &s->trial);
    chart->largest_sine = std::max(chart->largest_sine, s->trial_sine);
    chart->largest_deviation = std::max(chart->largest_deviation, deviation);
    chart->accepted.push_back(s->trial);
    s->current = s->trial;
    take_positions(s, true);
}

// Hunts the terminator from the trial towards the conic centre; true when
// one was found ahead of the current point.
bool explore_hunt(explore_state* s)
{
    hvec from = s->trial;
    const vector towards = s->conic_centre - from.pvec;
    const double d = norm(towards);
    if (d > 0.0) from.tangent = (1.0 / d) * towards;
    // The hunt keeps within twice the step between the two marching points.
    const double radius = 2.0 * norm(s->trial.pvec - s->current.pvec);
    REL_terminator_s found{};
    // On the first call from MAR_explore the trial equals the current point and the radius is
    // zero, so a null radius is passed instead.
    const int code = REL_terminator_hunter(&found, s->curve->surface[0], s->curve->surface[1], from,
                                           radius > 0.0 ? radius : NULL_DOUBLE, true, null_vector, false);
    DS_block_scope owned(found.branches);
    if (code != 0 && code != 1) return false;
    const hvec terminator = found.hvec;
    const int n_branches = found.n_branches;
    const hvec* listed = found.branches;
    if (MAR__forward_distance(&terminator.pvec, &s->current, s->angular_sine, s->tol) <= 0.0) return false;
    s->has_terminator = true;
    s->terminator = terminator;
    s->branches.clear();
    // The branches are copied into the state's own list, because the found block is held only for
    // the length of this function.
    for (int i = 0; listed != nullptr && i < n_branches; ++i) s->branches.push_back(listed[i]);
    return true;
}

// Judges the last trial by the conic that approximates the intersection at the current point. It
// returns 0 when the trial may be accepted, 1 when a terminator has been hunted down and the walk
// should retreat, and 2 when the trial must be turned down.
int conic_analysis(explore_state* s, explore_chart* chart)
{
    QSU_conic conic{};
    QSU_conic_frame frame{};
    QSU_conic_values values{};
    const QSU_intersection_conic_args request{&conic, &frame, &values, s->curve->surface[0], s->curve->surface[1],
                                              s->current, {false, false}};
    int second_code = 0;
    // If no conic can be had, the kind is 9, which falls to the default case and ends the walk as
    // failed.
    const int kind = QSU_intersection_conic(request) ? QSU_classify_conic(&second_code, &conic, 0) : 9;
    s->conic_kind = kind;
    const double tol = s->tol;
    switch (kind) {
    case 0: {
        if (!chart->return_terminator) return 0;
        vector centre = null_vector;
        QSU_conic_centre(&centre, &conic, 0, s->current.pvec, frame.axis1, frame.axis2);
        s->conic_centre = centre;
        if (vector_is_null(centre)) return 0;
        const double c = MAR__forward_distance(&centre, &s->current, s->angular_sine, tol);
        const double e = s->has_terminator
                             ? MAR__forward_distance(&s->terminator.pvec, &s->current, s->angular_sine, tol)
                             : 10.0 * RES_size();
        // Hunts only if no branches are known or the known terminator is more than twice as far
        // away as the centre. With the centre at 1 and the terminator at 3 a new hunt is made;
        // with the terminator at 1.5 it is not.
        if (c > 0.0 && (s->branches.empty() || e > 2.0 * c) && explore_hunt(s)) return 1;
        return 0;
    }
    case 2:
    case 3: {
        vector centre = null_vector;
        QSU_conic_centre(&centre, &conic, 0, s->current.pvec, frame.axis1, frame.axis2);
        s->conic_centre = centre;
        vector first = null_vector, second = null_vector;
        s->branch_point = null_vector;
        if (QSU_conic_vertices(&first, &second, &conic, kind, s->current.pvec, frame.axis1, frame.axis2))
            s->branch_point =
                norm(first - s->trial.pvec) <= norm(second - s->trial.pvec) ? first : second;
        if (vector_is_null(centre) || distance_along_tangent(centre, &s->current) <= tol) return 0;
        const double T = norm(s->current.tangent);
        if (!(T > 0.0)) return 0;
        const vector unit = (1.0 / T) * s->current.tangent;
        const double current_side = dot(s->current.pvec - centre, unit);
        const double trial_side = dot(s->trial.pvec - centre, unit);
        // The current point and the trial lie on opposite sides of the centre, for example at -0.3
        // and 0.2 along the tangent, so the step went over it. Turning the trial down raises
        // attempts, and explore_targets then aims at the centre.
        if (std::fabs(current_side) > tol && std::fabs(trial_side) > tol && (current_side > 0) != (trial_side > 0))
            return 2;
        // The trial is level with the centre or past it, within tolerance, and the centre is
        // within three chords of the current point: near enough to look for a terminator there.
        if (trial_side >= -tol && chart->return_terminator && norm(centre - s->current.pvec) <= 3.0 * s->trial_chord &&
            explore_hunt(s))
            return 1;
        return 0;
    }
    case 1:
    case 5:
    case 6:
    case 8: return 0;
    default:
        if (kind > 10)
            ERR_report(module_name, file_label, "conic_analysis", ERR_warning, 0, "Unexpected enum return $d", kind);
        // Both values are needed. The main loop ends on the pair, and after the first call, whose
        // result is not read, the flag makes explore_targets return false.
        chart->status = MAR_explore_failed;
        chart->stop_flag = true;
        return 2;
    }
}

// Cuts the accepted list back to the last point that has all the branch points ahead of it, so
// that the walk can run up to one of them. This is the only place where accepted points are
// dropped.
bool explore_retreat(explore_state* s, explore_chart* chart)
{
    for (int i = static_cast<int>(chart->accepted.size()) - 1; i >= 0; --i) {
        const hvec& at = chart->accepted[i];
        bool behind_all = true;
        // With an empty branch list the test holds at once, and the last accepted point is kept.
        for (const hvec& b : s->branches)
            if (!(distance_along_tangent(b.pvec, &at) > 0.0)) behind_all = false;
        if (!behind_all) continue;
        chart->accepted.resize(i + 1);
        s->current = at;
        take_positions(s, false);
        return true;
    }
    // Not even the start has all the branches ahead of it, so there is no point to go on from.
    chart->status = MAR_explore_failed;
    chart->stop_flag = true;
    return false;
}

// -------------------------------------------------------------- finishing

// A new limit of the curve's permanence, a temporary one in its frame.
LIMIT_s* make_limit(INTERSECTION_s* curve, char type, const hvec* hvecs, int count)
{
    const int perm = DS_node_permanence(curve) == DS_permanent ? DS_permanent : DS_temporary;
    auto* limit = reinterpret_cast<LIMIT_s*>(DS_alloc_node(LIMIT_nt, count, perm, nullptr));
    // A temporary limit is moved into the curve's frame so that it lives as long as the curve that
    // will point to it.
    if (perm != DS_permanent) DS_reincarnate(limit, 2, reinterpret_cast<node*>(curve));
    limit->type = type;
    std::copy(hvecs, hvecs + count, GDS_hvecs(limit->hvec));
    return limit;
}

void explore_finish(INTERSECTION_s* curve, explore_state* s, explore_chart* chart)
{
    node* as_node = reinterpret_cast<node*>(curve);
    const bool permanent = DS_node_permanence(curve) == DS_permanent;
    const int n = static_cast<int>(chart->accepted.size());
    // A failed walk with at least two points still leaves them as the chart. With only one point
    // the curve keeps the chart it had.
    if (n > 1) {
        DS_log_if_old(as_node);
        const double parameter_error[2] = {NULL_DOUBLE, NULL_DOUBLE};
        // The largest sine is capped at 1 to stay within the domain of the arc sine.
        CHART_s* made = GDS_create_chart(n, chart->largest_deviation, AGA_asin(std::min(chart->largest_sine, 1.0)),
                                         parameter_error, 0.0, 1.0, permanent ? DS_permanent : DS_temporary);
        if (!permanent) DS_reincarnate(made, 2, as_node);
        hvec* h = GDS_hvecs(made->hvec);
        for (int i = 0; i < n; ++i) {
            h[i] = chart->accepted[i];
            h[i].t = NULL_DOUBLE;
        }
        if (curve->chart != nullptr) QCU_delete_chart(curve->chart);
        curve->chart = made;
    }
    const int status = chart->status;
    // An end that the curve already has as a separate limit is kept. One shared with the start
    // counts as no end, as on a closed curve.
    if (curve->end == nullptr || curve->end == curve->start) {
        switch (status) {
        case MAR_explore_closed:
            DS_log_if_old(reinterpret_cast<node*>(curve->start));
            // A closed curve has one limit for both ends, so the start changes its type and is
            // then used as the end too. Both nodes are changed, and each is logged first.
            curve->start->type = 'H';
            DS_log_if_old(as_node);
            curve->end = curve->start;
            break;
        case MAR_explore_left_box:
        case MAR_explore_at_stop:
            DS_log_if_old(as_node);
            curve->end = make_limit(curve, 'L', &s->current, 1);
            break;
        case MAR_explore_at_boundary:
        case MAR_explore_left_region:
            DS_log_if_old(as_node);
            curve->end = make_limit(curve, 'B', &s->current, 1);
            break;
        case MAR_explore_at_terminator: {
            // The terminator comes first and the point on the branch second, the order that
            // explore_setup relies on when it starts from such a limit.
            const hvec pair[2] = {s->terminator, s->trial};
            DS_log_if_old(as_node);
            curve->end = make_limit(curve, 'T', pair, 2);
            break;
        }
        default: break;
        }
    }
    // A walk that ended singular or failed leaves the limits as they are.
    if (status != MAR_explore_singular && status != MAR_explore_failed) {
        MAR__complete_limit(curve->start, curve);
        if (curve->end != nullptr && curve->end != curve->start) MAR__complete_limit(curve->end, curve);
    }
}

}  // namespace

// Runs the walk as a loop of three stages: explore_targets sets the distance allowed,
// iterate_trial_step finds a trial, and the tests here decide whether it ends the walk. With conic
// analysis on, that verdict can still be overruled. The chart and limits are written on every way
// out of the loop, failures included.
int MAR_explore(explore_args args)
{
    INTERSECTION_s* curve = args.curve;
    // Filled in before the first early return, so the caller reads a null end and no branches when
    // the walk cannot start.
    if (args.output != nullptr) *args.output = explore_output{GDS_bare_hvec(null_vector), 0, nullptr};
    if (curve == nullptr || DS_node_type(curve) != INTERSECTION_nt) return MAR_explore_failed;
    box b = args.b;
    // One null side is enough to replace the whole box by ten times the size box.
    if (interval_is_null(b.x) || interval_is_null(b.y) || interval_is_null(b.z)) {
        const box size = RES_size_box();
        b = {{10 * size.x.low, 10 * size.x.high}, {10 * size.y.low, 10 * size.y.high},
             {10 * size.z.low, 10 * size.z.high}};
    }
    const double tol = RES_linear();
    explore_state s;
    if (!explore_setup(&s, curve, tol)) return MAR_explore_failed;
    explore_chart chart;
    chart.conic_analysis = args.conic_analysis != 0;
    explore_init(&chart, &s, args.stops != nullptr ? args.n_stops : 0, args.stops, b, args.return_terminator != 0);
    if (chart.conic_analysis) {
        // There is no trial yet, so the current point stands in for it and every chord and side
        // test sees a step of zero length.
        s.trial = s.current;
        conic_analysis(&s, &chart);
    }
    double budget = args.length_budget;
    bool retreated = false;
    int status = MAR_explore_failed;
    for (bool stop = false; !stop;) {
        if (!explore_targets(&s, &chart, false)) {
            status = MAR_explore_failed;
            break;
        }
        const int code = iterate_trial_step(&s, &chart);
        // Says whether the trial is a new point to be tested and perhaps accepted. A boundary
        // point with zero chord is left out, as it would repeat the current point in the chart.
        bool counts = false;
        if (code == REL_two_su_singular) {
            status = MAR_explore_singular, stop = true, counts = s.trial_chord != 0.0;
        } else if (code == REL_two_su_hit_boundary) {
            status = MAR_explore_at_boundary, stop = true, counts = s.trial_chord != 0.0;
        } else if (code == REL_two_su_left_region && s.failed) {
            status = MAR_explore_left_region, stop = true;
        } else if (code == REL_two_su_fail) {
            status = MAR_explore_failed, stop = true;
        } else {
            counts = true;
        }
        if (counts) {
            // The state of the target is tested first, so reaching it wins over leaving the box or
            // running out of length on the same step.
            if (s.target_reached && norm(s.trial.pvec - s.target.pvec) <= tol) {
                status = s.target_kind, stop = true;
            } else if (s.trial_chord <= tol / 10 || static_cast<int>(chart.accepted.size()) >= accepted_limit ||
                       s.attempts > attempt_limit) {
                status = MAR_explore_failed, stop = true;
            } else if (!COI_pvec_in_box(s.trial.pvec, b, tol)) {
                status = MAR_explore_left_box, stop = true;
            } else if (budget != NULL_DOUBLE) {
                budget -= s.trial_chord;
                // The step that overruns the budget is kept as well. With a budget of 1.0, two
                // chords of 0.6 leave -0.2, and the walk stops after accepting the second.
                if (budget < -tol) status = MAR_explore_left_box, stop = true;
            }
        }
        // Trials that do not count, and those that failed, go no further. If a stop has been set
        // the loop ends here without accepting them.
        if (!counts || (status == MAR_explore_failed && stop)) continue;
        chart.status = status;
        const int c = chart.conic_analysis ? conic_analysis(&s, &chart) : 0;
        if (chart.status == MAR_explore_failed && chart.stop_flag) {
            status = MAR_explore_failed;
            stop = true;
            continue;
        }
        // The conic analysis has turned the trial down, so whatever end it seemed to reach does
        // not hold and the walk goes on from an accepted point.
        if (c != 0) stop = false;
        if (c == 0) {
            explore_accept(&s, &chart);
            s.attempts = 0;
        } else if (c == 1 && !retreated) {
            retreated = true;
            s.attempts = 0;
            if (!explore_retreat(&s, &chart)) {
                status = MAR_explore_failed;
                stop = true;
            }
        } else {
            // More attempts shorten the next target distance, and past the limit the test above
            // ends the walk as failed.
            ++s.attempts;
        }
    }
    // A walk that never got away from its start is a failure, whatever reason it stopped for.
    if (chart.accepted.size() == 1) status = MAR_explore_failed;
    chart.status = status;
    explore_finish(curve, &s, &chart);
    if (args.output != nullptr) {
        // A hunted terminator is handed back even if the walk ended elsewhere or failed. Otherwise
        // the end is the last accepted point.
        if (chart.return_terminator && s.has_terminator) {
            args.output->end = s.terminator;
            const int n = static_cast<int>(s.branches.size());
            args.output->n_branches = n;
            if (n > 0) {
                // The branches are copied into a block of their own for the caller, since the list
                // in the state ends with this function.
                args.output->branches = static_cast<hvec*>(DS_alloc(static_cast<int>(sizeof(hvec)) * n, 2, nullptr));
                std::copy(s.branches.begin(), s.branches.end(), args.output->branches);
            }
        } else {
            args.output->end = s.current;
        }
    }
    return status;
}

