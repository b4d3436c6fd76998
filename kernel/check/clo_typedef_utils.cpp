// CLO_TYPEDEF_UTILS: the records of the closest-point search, the set-up
// of entity sets, the lazy distance records of curve, surface, edge and
// face entries with their start estimates, and the writing of solutions.
//
// Invariants: an entry's distance record is made once and reused; a
// solution owns the cvec or svec it holds (a copy of what it was given);
// a solution's sub-topology is a FACE, EDGE or VERTEX of its owner, or
// null (a point on a curve handed in on any other takes the curve's owner).
#include "kernel/check/clo.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/dis.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod_geometry_chains.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

// These two names are passed to ERR_report by report, report_node and the direct calls in
// CLO_write_solution, so they label the errors raised here.
constexpr const char* module_name = "CLO";
constexpr const char* file_label = "CLO_TYPEDEF_UTILS";

// No constructor runs on the block, so the entry makers below assign the whole record straight
// after the call. A count of zero or less is raised to one: n = 0 asks for sizeof(T) bytes and n =
// 5 for five times that.
template <class T>
T* new_block(int n = 1)
{
    return static_cast<T*>(DS_alloc(static_cast<int>(sizeof(T)) * (n > 0 ? n : 1), 2, nullptr));
}

void report(const char* routine, int error_class, const char* text)
{
    ERR_report(module_name, file_label, routine, error_class, 0, text);
}

void report_node(const char* routine, const char* text, node* n)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, text, n);
}

// Reduces a node to the code that CLO_add_entity and CLO_set_up_single_entity switch on. The class
// tests collapse the many curve and surface types to 1 and 2 before single types are looked at.
// The result is never 5 or 7, and -1 lands in the default branch of both callers, so a new kind
// needs a case here and in each of them.
int kind_of(node* entity)
{
    const int type = DS_node_type(entity);
    if (type == POINT_nt) return 0;
    if (DS_type_in_class(type, CURVE_cl)) return 1;
    if (DS_type_in_class(type, SURFACE_cl)) return 2;
    switch (type) {
        case VERTEX_nt: return 3;
        case EDGE_nt: return 4;
        case FACE_nt: return 6;
        case BODY_nt: return 8;
        default: return -1;
    }
}

// Called once for an entity that was accepted, after the total has been raised, so that geometric
// plus topological stays equal to total.
void count_class(CLO_entity_set* set, node* entity)
{
    if (DS_type_in_class(DS_node_type(entity), GEOMETRY_cl))
        ++set->geometric;
    else
        ++set->topological;
}

// Null values here mean "not given" and are tested later: a null box leaves the search unboxed, a
// null t_low means the whole curve, and the null last field makes CLO__curve_data_dis_data build
// the record on its first call. The values are matched to fields by position, so reordering the
// struct would silently shift them.
CLO_curve_data* new_curve_entry(node* curve)
{
    auto* c = new_block<CLO_curve_data>();
    *c = {curve, null_box, NULL_DOUBLE, NULL_DOUBLE, null_vector, NULL_DOUBLE, nullptr};
    return c;
}

// Same scheme as the curve entry, with four range values and two estimate parameters.
// CLO__surface_data_dis_data takes a null u_low as no region and a null estimate_u as no parameter
// estimate.
CLO_surface_data* new_surface_entry(node* surface)
{
    auto* s = new_block<CLO_surface_data>();
    *s = {surface,    null_box,    NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE,
          null_vector, NULL_DOUBLE, NULL_DOUBLE, nullptr};
    return s;
}

// An edge entry holds no range or box, because CLO__edge_data_dis_data takes the ends and the box
// from the edge itself.
CLO_edge_data* new_edge_entry(EDGE_s* edge)
{
    auto* e = new_block<CLO_edge_data>();
    *e = {edge, null_vector, NULL_DOUBLE, nullptr};
    return e;
}

// Like the edge entry, but with a null u and v; the box and parameter region are worked out from
// the face when its distance record is made.
CLO_face_data* new_face_entry(FACE_s* face)
{
    auto* f = new_block<CLO_face_data>();
    *f = {face, null_vector, NULL_DOUBLE, NULL_DOUBLE, nullptr};
    return f;
}

// Whether t lies strictly within the interval widened by the angular
// precision, a null end setting no limit.
bool within_widened(double t, double low, double high)
{
    // The tests are strict: with ends 0 and 1, t = 1 passes and so does a t just past 1, but t = 1
    // + angular fails. Each end is tested on its own, so one null end still leaves the other in
    // force.
    const double angular = RES_angular();
    if (low != NULL_DOUBLE && !(t > low - angular)) return false;
    if (high != NULL_DOUBLE && !(t < high + angular)) return false;
    return true;
}

// Tells the estimate code to sample a grid instead of relaxing. It looks one level down only: an
// offset of a B-surface gives true, an offset of an offset of one gives false.
bool is_b_surface_or_offset_of_one(node* surface)
{
    if (DS_node_type(surface) == B_SURFACE_nt) return true;
    if (DS_node_type(surface) != OFFSET_SURF_nt) return false;
    node* base = reinterpret_cast<const OFFSET_SURF_s*>(surface)->surface;
    return base != nullptr && DS_node_type(base) == B_SURFACE_nt;
}

// The point relaxed onto the surface; false unless it converged normally
// (`*relaxed` holds what the relaxation gave either way).
bool relax_onto_surface(svec* relaxed, node* surface, vector point)
{
    REL_su_est_s estimate{};
    if (REL_est_parms_on_surface(&estimate, surface, point, 0, NULL_DOUBLE) == nullptr) return false;
    // Starting from the failure value means that a call which leaves the status alone is not taken
    // as converged.
    int status = REL_su_fail;
    const bool converged = REL_to_surface(relaxed, &status, REL_orthogonal, &estimate);
    // Set whether or not the relaxation converged, because CLO__face_data_estimate may keep a
    // point that did not converge and needs its surface filled in.
    relaxed->surface = surface;
    return converged && status == REL_su_converged_normally;
}

// Used by the curve, surface and edge records when no start estimate was found. The face record
// makes its own choice, since the loops of a face matter there.
int mode_without_estimate(const CLO_options* options)
{
    return options->all_solutions ? DIS_all_minima_mode : DIS_nearest_mode;
}

}  // namespace

// Each list gets room for n entries because one kind may take them all: for n = 3, three curves
// fit, and so do one curve and two faces. CLO_add_entity does not compare its index with n, so at
// most n entities may be added to the set.
void CLO_make_entity_set(CLO_entity_set* set, int n)
{
    *set = CLO_entity_set{};
    set->points = new_block<POINT_s*>(n);
    set->curves = new_block<CLO_curve_data*>(n);
    set->surfaces = new_block<CLO_surface_data*>(n);
    set->vertices = new_block<VERTEX_s*>(n);
    set->edges = new_block<CLO_edge_data*>(n);
    set->kind_6 = new_block<void*>(n);
    set->faces = new_block<CLO_face_data*>(n);
    set->kind_8 = new_block<void*>(n);
    set->bodies = new_block<BODY_s*>(n);
}

// Returns 0 when the entity was stored and 2 when its kind is not supported; in the second case
// the set is left as it was. The count before the increment is the slot, so the third curve goes
// to index 2. The set must come from CLO_make_entity_set, as one made by CLO_set_up_single_entity
// has a single slot for a single kind.
int CLO_add_entity(CLO_entity_set* set, node* entity)
{
    switch (kind_of(entity)) {
        case 0: set->points[set->n_points++] = reinterpret_cast<POINT_s*>(entity); break;
        case 1: set->curves[set->n_curves++] = new_curve_entry(entity); break;
        case 2: set->surfaces[set->n_surfaces++] = new_surface_entry(entity); break;
        case 3: set->vertices[set->n_vertices++] = reinterpret_cast<VERTEX_s*>(entity); break;
        case 4: set->edges[set->n_edges++] = new_edge_entry(reinterpret_cast<EDGE_s*>(entity)); break;
        case 6: set->faces[set->n_faces++] = new_face_entry(reinterpret_cast<FACE_s*>(entity)); break;
        case 8: set->bodies[set->n_bodies++] = reinterpret_cast<BODY_s*>(entity); break;
        default: report("CLO_add_entity", ERR_mild_internal, "The supplied entity type is not supported"); return 2;
    }
    ++set->total;
    count_class(set, entity);
    return 0;
}

// Only a curve with an end of class 1 or 2 limits its parameter; for others any t is accepted and
// the range is not read.
bool CLO__curve_parameter_ok(node* curve, double t)
{
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, curve);
    // One such end is enough to bring in the test of both ends, where an end with a null range
    // value still sets no limit.
    const bool bounded_or_open = space.start == 1 || space.start == 2 || space.end == 1 || space.end == 2;
    if (!bounded_or_open) return true;
    return within_widened(t, space.range.low, space.range.high);
}

bool CLO__surface_parameters_ok(node* surface, double u, double v)
{
    // A null u is read as "no parameters given", so v is not looked at. A null v beside a real u
    // is accepted further down.
    if (u == NULL_DOUBLE) return true;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    // Checks one direction. A periodic start accepts any value, as the parameter may wrap round.
    // An unbounded end is turned into a null limit: with a range starting at 0 and an unbounded
    // upper end, t = 50 passes while t = -1 fails.
    auto direction_ok = [](double t, int start, int end, interval range) {
        if (start == QSU_periodic) return true;
        const double low = start == QSU_unbounded ? NULL_DOUBLE : range.low;
        const double high = end == QSU_unbounded ? NULL_DOUBLE : range.high;
        return t == NULL_DOUBLE || within_widened(t, low, high);
    };
    return direction_ok(u, space.u_start, space.u_end, space.u) && direction_ok(v, space.v_start, space.v_end, space.v);
}

// Returns 0 on success, 1 when a parameter lies outside its curve or surface, and 2 for an
// unsupported kind. A curve reads the first two range values as low and high; a surface reads all
// four as u low, u high, v low, v high. Edges and faces take the estimates but ignore the range,
// and points, vertices and bodies ignore all three.
int CLO_set_up_single_entity(CLO_entity_set* set, node* entity, vector estimate, const double parameters[2],
                             const double range[4])
{
    constexpr const char* routine = "CLO_set_up_single_entity";
    *set = CLO_entity_set{};
    set->total = 1;
    const double p0 = parameters != nullptr ? parameters[0] : NULL_DOUBLE;
    const double p1 = parameters != nullptr ? parameters[1] : NULL_DOUBLE;
    // Null values replace a missing range, so the cases below can read r without testing the
    // pointer.
    const double no_range[4] = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
    const double* r = range != nullptr ? range : no_range;
    switch (kind_of(entity)) {
        case 1: {
            // Checked before the entry is made, so a refused parameter leaves no entry in the
            // lists.
            if (p0 != NULL_DOUBLE && !CLO__curve_parameter_ok(entity, p0)) {
                report(routine, ERR_mild_internal, "Curve parameter is out of range");
                return 1;
            }
            CLO_curve_data* c = new_curve_entry(entity);
            c->t_low = r[0];
            c->t_high = r[1];
            c->estimate_point = estimate;
            c->estimate_t = p0;
            set->curves = new_block<CLO_curve_data*>();
            set->curves[0] = c;
            set->n_curves = 1;
            break;
        }
        case 2: {
            if (!CLO__surface_parameters_ok(entity, p0, p1)) {
                report(routine, ERR_mild_internal, "Surface parameter/s is out of range");
                return 1;
            }
            CLO_surface_data* s = new_surface_entry(entity);
            s->u_low = r[0];
            s->u_high = r[1];
            s->v_low = r[2];
            s->v_high = r[3];
            s->estimate_point = estimate;
            s->estimate_u = p0;
            s->estimate_v = p1;
            set->surfaces = new_block<CLO_surface_data*>();
            set->surfaces[0] = s;
            set->n_surfaces = 1;
            break;
        }
        case 0:
            set->points = new_block<POINT_s*>();
            set->points[0] = reinterpret_cast<POINT_s*>(entity);
            set->n_points = 1;
            break;
        case 3:
            set->vertices = new_block<VERTEX_s*>();
            set->vertices[0] = reinterpret_cast<VERTEX_s*>(entity);
            set->n_vertices = 1;
            break;
        case 8:
            set->bodies = new_block<BODY_s*>();
            set->bodies[0] = reinterpret_cast<BODY_s*>(entity);
            set->n_bodies = 1;
            break;
        case 6: {
            auto* face = reinterpret_cast<FACE_s*>(entity);
            // A face with no surface has nothing to check the parameters against, so they are
            // stored as given. CLO__face_data_estimate later returns no estimate for such a face.
            if (face->surface != nullptr && !CLO__surface_parameters_ok(face->surface, p0, p1)) {
                report(routine, ERR_mild_internal, "Surface parameter/s is out of range of surface of face");
                return 1;
            }
            CLO_face_data* f = new_face_entry(face);
            f->estimate_point = estimate;
            f->estimate_u = p0;
            f->estimate_v = p1;
            set->faces = new_block<CLO_face_data*>();
            set->faces[0] = f;
            set->n_faces = 1;
            break;
        }
        case 4: {
            auto* edge = reinterpret_cast<EDGE_s*>(entity);
            // The edge's curve is needed only to check a parameter. An edge without a curve is
            // accepted when no parameter is given and refused when one is.
            if (p0 != NULL_DOUBLE) {
                bool sense = true;
                node* curve = QTP_unbounded_curve_of_edge(&sense, edge);
                if (curve == nullptr || !CLO__curve_parameter_ok(curve, p0)) {
                    report(routine, ERR_mild_internal, "Curve parameter is out of range of edge's curve");
                    return 1;
                }
            }
            CLO_edge_data* e = new_edge_entry(edge);
            e->estimate_point = estimate;
            e->estimate_t = p0;
            set->edges = new_block<CLO_edge_data*>();
            set->edges[0] = e;
            set->n_edges = 1;
            break;
        }
        default:
            report_node(routine, "The supplied entity is not supported: $=node", entity);
            return 2;
    }
    count_class(set, entity);
    return 0;
}

// Builds the record in three steps: the two ends, then a start estimate, then the search mode that
// follows from it. A parameter estimate takes precedence over a point estimate. The options count
// only on the first call for an entry; a later call with other options gets the record already
// made.
dis_curve_data* CLO__curve_data_dis_data(CLO_curve_data* data, const CLO_options* options)
{
    constexpr const char* routine = "CLO__curve_data_dis_data";
    if (data->dis != nullptr) return data->dis;
    auto* dis = new_block<dis_curve_data>();
    auto* start = new_block<cvec>();
    auto* end = new_block<cvec>();
    auto* estimate = new_block<cvec>();
    node* curve = data->curve;
    // t_low alone decides whether a range was given, and t_high is then read without a test, so
    // the two must be set together.
    if (data->t_low != NULL_DOUBLE) {
        QCU_cvec_at_parm(start, nullptr, 0, data->t_low, curve);
        QCU_cvec_at_parm(end, nullptr, 0, data->t_high, curve);
        start->curve = end->curve = curve;
        start->t = data->t_low;
        end->t = data->t_high;
    } else {
        CNS_bound_whole_curve(start, end, curve);
    }
    const bool trimmed = DS_node_type(curve) == TRIMMED_CURVE_nt;
    cvec* found = nullptr;
    if (data->estimate_t != NULL_DOUBLE) {
        // A parameter on a trimmed curve is evaluated on its basis curve, and the estimate then
        // names the basis curve rather than the trimmed one.
        node* on = trimmed ? reinterpret_cast<const TRIMMED_CURVE_s*>(curve)->basis_curve : curve;
        // Codes up to 2 are accepted. Above that found stays null, and the search goes on without
        // an estimate; the point estimate is not tried instead.
        if (QCU_cvec_at_parm(estimate, nullptr, 0, data->estimate_t, on) <= 2) {
            estimate->curve = on;
            estimate->t = data->estimate_t;
            found = estimate;
        }
    } else if (!vector_is_null(data->estimate_point)) {
        int code = REL_cu_fail;
        bool relaxed = false;
        // A trimmed curve is relaxed between its start and end in one call. Other curves first
        // need an estimated parameter for REL_to_curve to start from, and a null there counts as a
        // failure.
        if (trimmed) {
            relaxed = REL_to_bounded_curve(estimate, &code, start, end, data->estimate_point, REL_orthogonal, nullptr) &&
                      code == REL_b_cu_converged_normally;
        } else {
            REL_cu_est_s record{};
            relaxed = REL_est_parm_on_curve(&record, curve, data->estimate_point) != nullptr &&
                      REL_to_curve(estimate, &code, REL_orthogonal, &record, 0) && code == REL_cu_converged_normally;
        }
        if (relaxed)
            found = estimate;
        else
            report(routine, ERR_warning,
                   trimmed ? "REL failed to converge normally from pvec estimate: Ignoring estimate"
                           : "REL failed to converge normallyfrom pvec estimate: Ignoring estimate");
    }
    // An estimate makes the search local, so all_solutions has an effect only when no estimate was
    // given or the one given failed.
    const int mode = found != nullptr ? DIS_local_mode : mode_without_estimate(options);
    const box* b = data->box.x.low != NULL_DOUBLE ? &data->box : nullptr;
    DIS_init_curve_data(dis, start, end, b, false, mode, found);
    // Stored last, once the record is filled, because a non-null pointer is what makes later calls
    // return early.
    data->dis = dis;
    return dis;
}

// Finds a rough start by sampling a grid over the surface's parameter range and keeping the sample
// nearest to the point. The result is a grid point, good enough to start a local search but not
// the closest point itself. When it returns false, out has not been written.
bool get_est_avoiding_rel_tree(svec* out, vector point, node* surface)
{
    report("get_est_avoiding_rel_tree", ERR_warning,
           "Using alternative method to AVOID REL TREE PERFORMANCE OVERHEAD");
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    // The grid needs four finite ends to be spaced, so a surface with any null end gives no
    // estimate.
    if (space.u.low == NULL_DOUBLE || space.u.high == NULL_DOUBLE || space.v.low == NULL_DOUBLE ||
        space.v.high == NULL_DOUBLE)
        return false;
    // Nine steps give ten samples with both ends included: a u range of 0 to 18 has du = 2 and
    // samples 0, 2, up to 18. At most 100 points are evaluated.
    const double du = (space.u.high - space.u.low) / 9.0, dv = (space.v.high - space.v.low) / 9.0;
    // The starting value is also a cut-off: samples at this distance or beyond are never kept, so
    // a point very far from the surface yields false.
    double best = RES_ten_size();
    bool kept = false;
    const double enough = 100.0 * RES_linear();
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            svec s{};
            const double u = space.u.low + i * du, v = space.v.low + j * dv;
            // A sample that cannot be evaluated cleanly is passed over, and the rest of the grid
            // is still tried.
            if (QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false) != 0) continue;
            const vector d = s.pvec - point;
            const double distance = std::sqrt(dot(d, d));
            // On equal distances the earlier sample stays, so the result depends on the loop
            // order, with v running fastest.
            if (distance >= best) continue;
            best = distance;
            *out = {surface, s.pvec, u, v};
            kept = true;
            // Stops once a sample lies within 100 times the linear precision, as finer sampling
            // would gain little for a start point.
            if (best <= enough) return true;
        }
    return kept;
}

// Follows the same order as the curve record: a parameter estimate first, a point estimate only if
// no u was given, and the mode chosen from the outcome. As there, the options matter only on the
// call that makes the record.
dis_surface_data* CLO__surface_data_dis_data(CLO_surface_data* data, const CLO_options* options)
{
    constexpr const char* routine = "CLO__surface_data_dis_data";
    if (data->dis != nullptr) return data->dis;
    auto* dis = new_block<dis_surface_data>();
    auto* estimate = new_block<svec>();
    node* surface = data->surface;
    svec* found = nullptr;
    if (data->estimate_u != NULL_DOUBLE) {
        // Only a return of 0 is accepted here. Any other result leaves the search without an
        // estimate, with no report and no use of the point estimate.
        if (QSU_svec_at_parms(estimate, nullptr, 0, 0, data->estimate_u, data->estimate_v, surface, false, false) == 0) {
            *estimate = {surface, estimate->pvec, data->estimate_u, data->estimate_v};
            found = estimate;
        }
    } else if (!vector_is_null(data->estimate_point)) {
        // B-surfaces and their direct offsets take a grid sample instead of a relaxation, and any
        // kept sample is enough.
        if (is_b_surface_or_offset_of_one(surface)) {
            if (get_est_avoiding_rel_tree(estimate, data->estimate_point, surface))
                found = estimate;
            else
                report(routine, ERR_mild_internal, "Unable to compute svec estimate: Ignoring estimate");
        } else if (relax_onto_surface(estimate, surface, data->estimate_point)) {
            found = estimate;
        } else {
            report(routine, ERR_mild_internal, "REL failed to converge normal from pvec estimate: Ignoring estimate");
        }
    }
    const int mode = found != nullptr ? DIS_local_mode : mode_without_estimate(options);
    const box* b = data->box.x.low != NULL_DOUBLE ? &data->box : nullptr;
    DIS_init_surface_data(dis, surface, b, false, mode, found);
    // The region is set on the record after it has been initialised. u_low stands for all four
    // values, so a caller that sets it must set the other three.
    if (data->u_low != NULL_DOUBLE)
        DIS_set_surface_region(dis, {data->u_low, data->u_high}, {data->v_low, data->v_high}, false);
    data->dis = dis;
    return dis;
}

// Takes the bounded curve of the edge and makes sure it runs the same way as the edge before
// measuring. The start estimate and mode are then chosen as for a curve.
dis_curve_data* CLO__edge_data_dis_data(CLO_edge_data* data, const CLO_options* options)
{
    constexpr const char* routine = "CLO__edge_data_dis_data";
    if (data->dis != nullptr) return data->dis;
    auto* dis = new_block<dis_curve_data>();
    auto* start = new_block<cvec>();
    auto* end = new_block<cvec>();
    auto* estimate = new_block<cvec>();
    bool sense = true;
    QTP_bcurve_of_edge(&sense, start, end, data->edge, true);
    if (!sense && start->curve != nullptr) {
        // The curve runs against the edge: measure a flipped copy.
        node* copy = GDS_plagiarize(start->curve, DS_temporary);
        GDS_flip_sense(copy);
        // Reversing the curve swaps its ends: if it ran from A to B, the flipped copy starts at B
        // and ends at A.
        cvec new_start = *end, new_end = *start;
        new_start.curve = new_end.curve = copy;
        // The old parameters belong to the curve before the flip. They are cleared and worked out
        // again on the copy from the end points.
        new_start.t = new_end.t = NULL_DOUBLE;
        QCU_parameterise_cvec(&new_start, 1);
        QCU_parameterise_cvec(&new_end, 1);
        *start = new_start;
        *end = new_end;
    }
    cvec* found = nullptr;
    if (data->estimate_t != NULL_DOUBLE && start->curve != nullptr) {
        if (QCU_cvec_at_parm(estimate, nullptr, 0, data->estimate_t, start->curve) <= 2) {
            estimate->curve = start->curve;
            estimate->t = data->estimate_t;
            found = estimate;
        }
    } else if (!vector_is_null(data->estimate_point) && start->curve != nullptr) {
        int code = REL_b_cu_fail;
        REL_to_bounded_curve(estimate, &code, start, end, data->estimate_point, REL_orthogonal, nullptr);
        if (estimate->curve != nullptr) found = estimate;
    }
    box b = null_box;
    // A code above 2 means the edge could not be boxed. The whole size box is used then, so that
    // the search still runs, only without a tight box.
    if (BOX_topol_item(&b, reinterpret_cast<node*>(data->edge), 0) > 2) {
        report_node(routine, "Failed to box edge: $=node", reinterpret_cast<node*>(data->edge));
        b = RES_size_box();
    }
    const int mode = found != nullptr ? DIS_local_mode : mode_without_estimate(options);
    DIS_init_curve_data(dis, start, end, &b, false, mode, found);
    data->dis = dis;
    return dis;
}

// Returns out when there is an estimate and null when there is none, which CLO__face_data_dis_data
// turns into its choice of mode. A parameter that fails to evaluate gives null at once, even if a
// point estimate is present.
svec* CLO__face_data_estimate(svec* out, CLO_face_data* data)
{
    constexpr const char* routine = "CLO__face_data_estimate";
    node* surface = data->face->surface;
    if (surface == nullptr) return nullptr;
    if (data->estimate_u != NULL_DOUBLE) {
        if (QSU_svec_at_parms(out, nullptr, 0, 0, data->estimate_u, data->estimate_v, surface, false, false) != 0)
            return nullptr;
        *out = {surface, out->pvec, data->estimate_u, data->estimate_v};
        return out;
    }
    if (vector_is_null(data->estimate_point)) return nullptr;
    if (is_b_surface_or_offset_of_one(surface)) {
        if (get_est_avoiding_rel_tree(out, data->estimate_point, surface)) return out;
        report(routine, ERR_mild_internal, "UNable to compute svec estimate: Ignoring estimate");
        return nullptr;
    }
    if (!relax_onto_surface(out, surface, data->estimate_point))
        report(routine, ERR_mild_internal, "REL failed to converge normal from pvec estimate: Ignoring estimate");
    // The relaxed point stays the estimate: the face search measures from it.
    return vector_is_null(out->pvec) ? nullptr : out;
}

dis_surface_data* CLO__face_data_dis_data(CLO_face_data* data, const CLO_options* options)
{
    constexpr const char* routine = "CLO__face_data_dis_data";
    if (data->dis != nullptr) return data->dis;
    auto* dis = new_block<dis_surface_data>();
    auto* estimate = new_block<svec>();
    FACE_s* face = data->face;
    node* surface = face->surface;
    box b = null_box;
    if (BOX_topol_item(&b, reinterpret_cast<node*>(face), 0) > 2) {
        report_node(routine, "Failed to box face: $=node", reinterpret_cast<node*>(face));
        // Falls back in two steps: the box of the face, then that of its whole surface, then the
        // size box. A face without a surface goes straight to the last.
        if (surface == nullptr || QSU_box(&b, surface) == 2) {
            report_node(routine, "Failed to box face surface: $=node", surface);
            b = RES_size_box();
        }
    }
    svec* found = CLO__face_data_estimate(estimate, data);
    // Without an estimate, a face with loops that does not cover its whole surface needs all
    // minima even when one answer is wanted, because the nearest point of the surface may lie
    // outside the face. The nearest mode is kept for faces where that cannot happen.
    int mode = DIS_local_mode;
    if (found == nullptr)
        mode = options->all_solutions || (face->loop != nullptr && QTP_face_whole_surface(face) != 1)
                   ? DIS_all_minima_mode
                   : DIS_nearest_mode;
    DIS_init_surface_data(dis, surface, &b, false, mode, found);
    interval u = null_interval, v = null_interval;
    // The search is limited to the face's parameter box only when the call returns 1; otherwise
    // the record keeps the region it was initialised with.
    if (QTP_parameter_box(&u, &v, reinterpret_cast<node*>(face), 0, nullptr) == 1)
        DIS_set_surface_region(dis, u, v, false);
    data->dis = dis;
    return dis;
}

// Turns a found point into the form that suits its owner, then fills the solution. The kind must
// match what data points to: a vector, a cvec, or for any other kind an svec. For example, a
// vector on a FACE is stored as an svec on its surface, and a cvec on a BODY at a VERTEX as a
// plain point.
void CLO_write_solution(CLO_solution* solution, int kind, const void* data, bool isolated, int inside, node* owner,
                        node* sub_topology)
{
    constexpr const char* routine = "CLO_write_solution";
    const int owner_type = owner != nullptr ? DS_node_type(owner) : -1;
    const int sub_type = sub_topology != nullptr ? DS_node_type(sub_topology) : -1;
    // Built up locally and copied out at the end, so the caller's solution is replaced as a whole
    // and nothing of its old contents survives.
    CLO_solution s{};
    // A vertex with no point gives the null vector.
    auto vertex_point = [](node* vertex) {
        const auto* v = reinterpret_cast<const VERTEX_s*>(vertex);
        return v->point != nullptr ? v->point->pvec : null_vector;
    };
    auto edge_curve = [](node* edge) {
        bool sense = true;
        return QTP_unbounded_curve_of_edge(&sense, reinterpret_cast<EDGE_s*>(edge));
    };
    auto put_point = [&s](vector p) {
        s.kind = CLO_point_kind;
        s.point = p;
    };
    auto put_cvec = [&s](const cvec& c) {
        s.kind = CLO_curve_kind;
        s.curve_point = QCU_new_cvec(c.curve, c.pvec, c.t);
    };
    auto put_svec = [&s](const svec& v) {
        s.kind = CLO_surface_kind;
        s.surface_point = QCU_new_svec(v.surface, v.pvec, v.u, v.v);
    };
    if (kind == CLO_point_kind) {
        const vector p = *static_cast<const vector*>(data);
        if (owner_type == FACE_nt) {
            svec on{reinterpret_cast<FACE_s*>(owner)->surface, p, NULL_DOUBLE, NULL_DOUBLE};
            QSU_parameterise_svec(&on);
            put_svec(on);
        } else if (owner_type == EDGE_nt) {
            cvec on{edge_curve(owner), p, NULL_DOUBLE};
            // An edge without a curve still yields a curve solution, holding the position with a
            // null curve and a null parameter.
            if (on.curve != nullptr) QCU_parameterise_cvec(&on, 1);
            put_cvec(on);
        } else {
            put_point(p);
        }
    } else if (kind == CLO_curve_kind) {
        const cvec c = *static_cast<const cvec*>(data);
        if (owner_type == BODY_nt || owner_type == SHELL_nt || owner_type == LOOP_nt) {
            // At a vertex the vertex's own position is used, not the one found on the curve.
            if (sub_type == VERTEX_nt) {
                put_point(vertex_point(sub_topology));
            } else {
                if (sub_type != EDGE_nt) {
                    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                               "Unexpected sub-topology type for cvec solution on body/shell/loop: $node_type",
                               sub_type);
                    // The curve's holder (the edge of an edge's curve) stands in.
                    sub_topology = mod_chains::holder_of(c.curve);
                }
                put_cvec(c);
            }
        } else if (owner_type == FACE_nt) {
            // A face owner expects the curve to come from its boundary. The point is then carried
            // over to the face's surface, even at a vertex, so the result has u and v.
            if (sub_type != EDGE_nt && sub_type != VERTEX_nt) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                           "Unexpected sub-topology type for cvec solution on face: $node_type", sub_type);
                sub_topology = mod_chains::holder_of(c.curve);
            }
            svec on{};
            // The input is const and the conversion takes a non-const pointer, so it works on a
            // copy.
            cvec copy = c;
            QCS_svec_from_cvec(&on, reinterpret_cast<FACE_s*>(owner)->surface, &copy);
            on.surface = reinterpret_cast<FACE_s*>(owner)->surface;
            QSU_parameterise_svec(&on);
            put_svec(on);
        } else if (owner_type == EDGE_nt) {
            // A null sub-topology is normal here and means a point along the edge away from its
            // vertices; only a type other than VERTEX is reported and dropped.
            if (sub_topology != nullptr && sub_type != VERTEX_nt) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                           "Unexpected sub-topology type on edge: $node_type", sub_type);
                sub_topology = nullptr;
            }
            put_cvec(c);
        } else {
            // Covers a null owner and all remaining owner types, where no sub-topology is kept.
            put_cvec(c);
            sub_topology = nullptr;
        }
    } else {
        const svec v = *static_cast<const svec*>(data);
        if (owner_type == BODY_nt || owner_type == SHELL_nt) {
            if (sub_type == FACE_nt) {
                // For a body or shell the sub-topology decides the form: a FACE keeps the svec, an
                // EDGE turns it into a cvec on the edge's curve, and a VERTEX reduces it to the
                // vertex's point.
                put_svec(v);
            } else if (sub_type == EDGE_nt) {
                cvec on{};
                svec copy = v;
                node* curve = edge_curve(sub_topology);
                QCS_cvec_from_svec(&on, curve, &copy);
                on.curve = curve;
                if (curve != nullptr) QCU_parameterise_cvec(&on, 1);
                put_cvec(on);
            } else if (sub_type == VERTEX_nt) {
                put_point(vertex_point(sub_topology));
            } else {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                           "Unexpected sub-topology type for body/shell: $node_type", sub_type);
                sub_topology = nullptr;
                put_svec(v);
            }
        } else if (owner_type == FACE_nt) {
            if (sub_topology != nullptr && sub_type != EDGE_nt && sub_type != VERTEX_nt) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                           "Unexpected sub-topology type on face: $node_type", sub_type);
                sub_topology = nullptr;
            }
            // With a face as owner the svec is kept even when the point lies on an edge or vertex,
            // unlike the body and shell case above.
            put_svec(v);
        } else {
            put_svec(v);
            sub_topology = nullptr;
        }
    }
    s.isolated = isolated;
    s.inside = inside;
    s.owner = owner;
    s.sub_topology = sub_topology;
    *solution = s;
}

// The null owner leads CLO_write_solution to its plain point branch, so no curve or surface record
// is made.
void CLO_point_solution(CLO_solution* solution, vector point)
{
    CLO_write_solution(solution, CLO_point_kind, &point, true, CLO_not_inside, nullptr, nullptr);
}

// Gives u and v for a surface solution, t and a null for a curve solution, and two nulls for a
// point. Missing parameters are worked out in the record held by the solution, so the call can
// change it.
void CLO_solution_parameters(double out[2], CLO_solution* solution)
{
    out[0] = out[1] = NULL_DOUBLE;
    if (solution->kind == CLO_curve_kind && solution->curve_point != nullptr) {
        // Computed only when still null, so a parameter that is already there is returned
        // unchanged.
        if (solution->curve_point->t == NULL_DOUBLE) QCU_parameterise_cvec(solution->curve_point, 1);
        out[0] = solution->curve_point->t;
    } else if (solution->kind == CLO_surface_kind && solution->surface_point != nullptr) {
        QSU_parameterise_svec(solution->surface_point);
        out[0] = solution->surface_point->u;
        out[1] = solution->surface_point->v;
    }
}
