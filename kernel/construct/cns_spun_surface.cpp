// Spun surfaces: the surface swept out by spinning a piece of a profile
// curve about an axis. By option the result is a general "SPUN_SURF", the
// exact plane, cylinder, cone, sphere or torus where the spin of a line,
// circle or ellipse is one, or a rational B-surface of revolution. Before
// spinning, the profile's crossings with the axis are found and the piece
// is widened to the stretch of the profile between the crossings around it,
// so that a general spun surface never passes through the axis inside.
//
// Invariants:
// - the result is null unless the code is 6, and a code of 6 always comes
//   with a surface (a failed "SPUN_SURF" constructor gives 0);
// - every node of the result takes the caller's node class; a replacement
//   profile (an exact B-curve of a conic, or the line or circle a B-curve
//   simplifies to) becomes the profile of the returned "SPUN_SURF" or is
//   deleted; the temporary axis line and the crossing list are freed on
//   every path, so a call leaves nothing else behind;
// - the ordered array of start, end and crossings is sized for every entry
//   it may take, the appended whole-curve end included, before it is placed
//   on the stack (up to 5 entries) or in work memory (freed on every exit).
//
// Result codes: 6 a surface was made; 0 no surface (the profile is not a
// line, circle, ellipse or B-curve, or the "SPUN_SURF" constructor failed);
// 4 the piece crosses the axis inside and crossings are refused, or a
// closed periodic profile given whole does not start at its single axis
// crossing; 5 the profile lies along the axis. Internally 1 means "go on".
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/construct/bcu.h"
#include "kernel/construct/std.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/ren.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_SPUN_SURFACE";

// Fixed angle threshold of the plane tests.
constexpr double plane_angle_threshold = 0.001;

// Entries of the crossing array kept on the stack; larger arrays come from
// work memory.
constexpr int crossings_on_stack = 5;

node* as_node(void* p) { return static_cast<node*>(p); }

int node_class(int perm) { return perm == DS_permanent ? DS_permanent : DS_temporary; }

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

char sense_of(const node* curve)
{
    const int offset = DS_field_offset(DS_node_type(curve), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(curve) + offset);
}

double length(vector v) { return std::sqrt(dot(v, v)); }

bool coincide(vector p, vector q)
{
    const vector d = MAT_snap_small_components(p - q);
    return dot(d, d) <= RES_linear_squared();
}

bool parallel(vector a, vector b)
{
    const vector c = MAT_snap_small_components(cross(a, b));
    return dot(c, c) <= RES_angular_squared();
}

constexpr cvec no_cvec{nullptr, null_vector, NULL_DOUBLE};

// +1 when the end point lies farther from the base than the start point.
double outward_sign(const cvec* start, const cvec* end, vector base)
{
    return length(end->pvec - base) > length(start->pvec - base) ? 1.0 : -1.0;
}

// The plane through `point` normal to the axis, facing outwards along the
// piece.
int plane_normal_to_axis(node** result, vector point, const cvec* start, const cvec* end, vector base, vector axis,
                         int perm)
{
    const vector normal = outward_sign(start, end, base) * axis;
    *result = as_node(GDS_create_plane(point, normal, node_class(perm), null_vector));
    return 6;
}

// The cvecs of a replacement profile at the given points, their parameters
// found on it.
void cvecs_on(cvec* start, cvec* end, node* curve)
{
    QCU_set_cvec(start, curve, start->pvec, NULL_DOUBLE);
    QCU_set_cvec(end, curve, end->pvec, NULL_DOUBLE);
    QCU_parameterise_cvec(start, 1);
    QCU_parameterise_cvec(end, 1);
}

// A replacement profile, deleted when the scope ends (an unwind included)
// unless `keep` hands it to the surface made over it.
struct replacement_profile {
    node* curve = nullptr;
    ~replacement_profile()
    {
        if (curve != nullptr) GDS_delete_node(curve);
    }
    void keep() { curve = nullptr; }
};

// The ordered entries of the crossing array: the cvec at `position`.
struct ordered_entries {
    const cvec* const* entries;
    const int* order;
    int count;
    const cvec& at(int position) const { return *entries[order[position]]; }
};

// The positions of the start (order 0) and end (order 1) entries, the last
// of each; false when either is missing.
bool find_start_and_end(int* o, int* e, const int* order, int count)
{
    *o = -1;
    *e = -1;
    for (int p = 0; p < count; ++p) {
        if (order[p] == 0) *o = p;
        if (order[p] == 1) *e = p;
    }
    return *o >= 0 && *e >= 0;
}

// Scans the positions strictly between o and e (taken modulo the count) for
// the last entry that coincides with start: its position in *t, and *found.
// False when crossings are refused and an entry there meets neither end.
bool scan_between(int* t, bool* found, const ordered_entries& list, int o, int e, vector start, vector end,
                  bool refuse_crossings)
{
    for (int p = o + 1; p < e; ++p) {
        const vector x = list.at(p % list.count).pvec;
        if (coincide(x, start)) {
            *t = p;
            *found = true;
        } else if (!coincide(x, end) && refuse_crossings) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool profile_normal_to_axis(const cvec* start, const cvec* end, vector base, vector axis)
{
    node* curve = end->curve;
    switch (type_of(curve)) {
    case LINE_nt:
        return coincide(MAT_project_point_on_line(start->pvec, base, axis),
                        MAT_project_point_on_line(end->pvec, base, axis));
    case CIRCLE_nt: {
        const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve);
        return length(cross(axis, circle->normal)) * circle->radius < RES_linear();
    }
    case ELLIPSE_nt: {
        const auto* ellipse = reinterpret_cast<const ELLIPSE_s*>(curve);
        return length(cross(axis, ellipse->normal)) * ellipse->major_radius < RES_linear();
    }
    default: return false;
    }
}

bool profile_in_axis_plane(const cvec* start, const cvec* end, vector base, vector axis)
{
    node* curve = end->curve;
    const bounded_curve piece = CNS_bcurve_of_cvecs(start, end);
    vector point{}, normal{};
    if (!REN_curve_is_planar(&point, &normal, &piece)) return false;
    const double L = RES_linear();
    if (vector_is_null(normal)) {
        // Straight: both ends and the axis must lie in one plane.
        const vector first = cross(start->pvec - base, axis);
        const vector second = cross(end->pvec - base, axis);
        const double l0 = length(first), l1 = length(second);
        const double r = l0 > L && l1 > L ? length(cross(first, second)) / (l0 * l1) : 0.0;
        return r < plane_angle_threshold && std::max(l0, l1) * r < L;
    }
    const double c = std::fabs(dot(normal, axis));
    if (!(c < plane_angle_threshold)) return false;
    const vector across = MAT_remove_component(point - base, axis);
    const double r = length(across) > L ? std::fabs(dot(normal, MAT_normalise(across))) : 0.0;
    if (!(r < plane_angle_threshold)) return false;
    double size = RES_size();
    switch (type_of(curve)) {
    case CIRCLE_nt: size = reinterpret_cast<const CIRCLE_s*>(curve)->radius; break;
    case ELLIPSE_nt: size = reinterpret_cast<const ELLIPSE_s*>(curve)->major_radius; break;
    case B_CURVE_nt: {
        box b{};
        cvec s = *start, e = *end;
        if (QCU_box(&b, &s, &e, false) == 0 && b.x.low != NULL_DOUBLE)
            size = length({b.x.high - b.x.low, b.y.high - b.y.low, b.z.high - b.z.low});
        break;
    }
    default: break;
    }
    return size * c < L && size * r < L;
}

bool conic_needs_b_curve(const cvec* start, const cvec* end, vector base, vector axis)
{
    node* curve = end->curve;
    const int type = type_of(curve);
    if (type != CIRCLE_nt && type != ELLIPSE_nt) return false;
    const vector centre = type == CIRCLE_nt ? reinterpret_cast<const CIRCLE_s*>(curve)->centre
                                            : reinterpret_cast<const ELLIPSE_s*>(curve)->centre;
    const vector normal = type == CIRCLE_nt ? reinterpret_cast<const CIRCLE_s*>(curve)->normal
                                            : reinterpret_cast<const ELLIPSE_s*>(curve)->normal;
    if (parallel(axis, normal)) return false;
    vector on_axis{}, on_normal{};
    MAT_closest_points_on_lines(on_axis, on_normal, base, axis, centre, normal);
    const bool meet = coincide(on_axis, on_normal);
    const bool through_centre = coincide(MAT_project_point_on_line(centre, base, axis), centre);
    const double angular = RES_angular();
    if (type == CIRCLE_nt) {
        const double along = dot(axis, normal);
        if (through_centre && along * along <= RES_angular_squared()) return false;  // a sphere
        return meet;
    }
    const vector major = reinterpret_cast<const ELLIPSE_s*>(curve)->x_axis;
    const vector minor = cross(normal, major);
    if (through_centre && std::fabs(dot(axis, major)) <= angular) return false;
    return meet && (std::fabs(dot(axis, major)) <= angular || std::fabs(dot(axis, minor)) <= angular);
}

int line_up_crossings(cvec* cut_start, cvec* cut_end, const cvec* const* entries, const int* order, int count,
                      bool refuse_crossings)
{
    constexpr const char* routine = "line_up_crossings";
    const ordered_entries list{entries, order, count};
    int o = -1, e = -1;
    if (!find_start_and_end(&o, &e, order, count)) return 1;
    const vector start = entries[0]->pvec, end = entries[1]->pvec;
    if (e < o) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Start and end wrongly ordered");
        std::swap(o, e);
    }
    int t = -1;
    bool found = false;
    if (!scan_between(&t, &found, list, o, e, start, end, refuse_crossings)) return 4;
    if (!found) {
        t = o + 1 < count && coincide(list.at(o + 1).pvec, start) ? o + 1 : o - 1;
        if (t == e) {
            ERR_report(module_name, file_label, routine, ERR_warning, 0, "Start and end of bc within res");
            t = -1;
        }
    }
    // Positions are counted modulo twice the entry count; a start and an
    // end always give at least four places.
    const int modulus = 2 * count;
    if (modulus <= 2)
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "n = $d - shouldn't happen!", modulus);
    int p = t;
    for (int step = 0; step <= modulus; ++step) {
        p = modulus > 0 ? (p + 1) % modulus : p + 1;
        if (p != o && p != e) break;
    }
    if (t >= 0 && t < count) *cut_start = list.at(t);
    if (p >= 0 && p < count && p != o && p != e) *cut_end = list.at(p);
    return 1;
}

int circle_up_crossings(cvec* cut_start, cvec* cut_end, const cvec* const* entries, const int* order, int count,
                        bool refuse_crossings)
{
    constexpr const char* routine = "circle_up_crossings";
    const ordered_entries list{entries, order, count};
    if (count <= 2) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "n = $d - shouldn't happen!", count);
        return 1;
    }
    int o = -1, e = -1;
    if (!find_start_and_end(&o, &e, order, count)) return 1;
    const vector start = entries[0]->pvec, end = entries[1]->pvec;
    const int e_position = e;
    if (e < o) e += count;
    auto is_end = [&](int p) { return p % count == o || p % count == e_position; };
    int t = -1;
    bool found = false;
    if (!scan_between(&t, &found, list, o, e, start, end, refuse_crossings)) return 4;
    if (!found) {
        t = o + 1;
        while (is_end(t) && t < o + count) ++t;
        if (!coincide(list.at(t % count).pvec, start)) {
            t = o + count - 1;
            while (is_end(t) && t > o) --t;
        }
    }
    int p = t + 1;
    while (is_end(p) && p < t + count) ++p;
    *cut_start = list.at(t % count);
    *cut_end = list.at(p % count);
    return 1;
}

int cut_at_axis_crossings(cvec* cut_start, cvec* cut_end, const cvec* start, const cvec* end,
                          const ICC_result* crossings, bool refuse_crossings)
{
    *cut_start = no_cvec;
    *cut_end = no_cvec;
    node* profile = end->curve;
    const double sign = sense_of(profile) == '+' ? 1.0 : -1.0;
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, profile);
    const bool periodic = space.start == 0;
    int n_crossings = 0;
    for (const ICC_result* r = crossings; r != nullptr && r->cvec_1 != nullptr; r = r->next) ++n_crossings;

    bool appended = false;
    if (periodic && refuse_crossings && coincide(start->pvec, end->pvec)) {
        // A closed periodic profile given whole: it may only start at its
        // one axis crossing.
        if (n_crossings != 1 || !coincide(crossings->cvec_1->pvec, start->pvec)) return 4;
        *cut_start = *start;
        *cut_end = *start;
    } else {
        cvec whole_start{}, whole_end{};
        bool ends_meet = false;
        if (!periodic) {
            CNS_bound_whole_curve(&whole_start, &whole_end, profile);
            ends_meet = whole_start.curve != nullptr && coincide(whole_start.pvec, whole_end.pvec);
        }
        // Room for every entry, the whole-curve end that an open profile
        // whose ends meet may append included, before the array's place is
        // chosen.
        const int capacity = 2 + n_crossings + (ends_meet ? 1 : 0);
        cvec local_entries[crossings_on_stack];
        cvec* local_pointers[crossings_on_stack];
        int local_order[crossings_on_stack];
        DS_block_scope entry_block, pointer_block, order_block;
        cvec* entries = local_entries;
        cvec** pointers = local_pointers;
        int* order = local_order;
        if (capacity > crossings_on_stack) {
            entries = static_cast<cvec*>(DS_alloc(static_cast<int>(sizeof(cvec)) * capacity, 2, nullptr));
            entry_block.reset(entries);
            pointers = static_cast<cvec**>(DS_alloc(static_cast<int>(sizeof(cvec*)) * capacity, 2, nullptr));
            pointer_block.reset(pointers);
            order = static_cast<int*>(DS_alloc(static_cast<int>(sizeof(int)) * capacity, 2, nullptr));
            order_block.reset(order);
        }
        int count = 0;
        entries[count++] = *start;
        entries[count++] = *end;
        for (const ICC_result* r = crossings; r != nullptr && r->cvec_1 != nullptr && count < capacity; r = r->next) {
            entries[count] = *r->cvec_1;
            entries[count].curve = profile;
            ++count;
        }
        for (int i = 0; i < count; ++i) pointers[i] = &entries[i];
        QCU_cvecs_order(order, pointers, count);
        if (ends_meet && count < capacity && coincide(entries[order[0]].pvec, whole_start.pvec)) {
            entries[count] = whole_end;
            pointers[count] = &entries[count];
            order[count] = count;
            ++count;
            appended = true;
        }
        const int code = periodic ? circle_up_crossings(cut_start, cut_end, pointers, order, count, refuse_crossings)
                                  : line_up_crossings(cut_start, cut_end, pointers, order, count, refuse_crossings);
        if (code != 1) return code;
        if (cut_start->t == NULL_DOUBLE || cut_end->t == NULL_DOUBLE) return code;
    }

    // Parameter repair: the cut piece must run along the sense from the
    // cut start to the cut end.
    const double period = space.range.high - space.range.low;
    if (periodic && sign * (cut_start->t - start->t) > RES_linear()) {
        if (coincide(cut_start->pvec, start->pvec)) cut_start->t = start->t;
        else cut_start->t -= sign * period;
    }
    if ((periodic || appended) && sign * (cut_end->t - cut_start->t) <= RES_angular()) cut_end->t += sign * period;
    return 1;
}

int axis_crossings(cvec* cut_start, cvec* cut_end, const cvec* start, const cvec* end, vector base, vector axis,
                   bool refuse_crossings)
{
    *cut_start = no_cvec;
    *cut_end = no_cvec;
    node* axis_line = as_node(GDS_create_line(base, axis, DS_temporary));
    CNS_temporary_geometry axis_guard(axis_line);
    cvec axis_start{}, axis_end{}, whole_start{}, whole_end{};
    const bounded_curve along_axis = CNS_bound_whole_curve(&axis_start, &axis_end, axis_line);
    const bounded_curve whole = CNS_bound_whole_curve(&whole_start, &whole_end, end->curve);
    ICC_result crossings{};
    struct results_guard {
        ICC_result* head;
        ~results_guard() { ICC_free_results(head); }
    } free_crossings{&crossings};
    const int code = ICC_intersect_bcurves(&crossings, whole, along_axis, nullptr, null_box, nullptr);
    if (code == ICC_overlap) return 5;
    if (code == ICC_failure) {
        ERR_report(module_name, file_label, "axis_crossings", ERR_mild_interface, 0,
                   "Failed to intersect spin curve with spin axis");
        return 1;
    }
    // No crossing (or a code of no meaning here): the profile is spun whole.
    if (code != ICC_isolated_points) return 1;
    return cut_at_axis_crossings(cut_start, cut_end, start, end, &crossings, refuse_crossings);
}

int spin_line(node** result, const cvec* start, const cvec* end, vector base, vector axis, int perm)
{
    const auto* line = reinterpret_cast<const LINE_s*>(end->curve);
    if (profile_normal_to_axis(start, end, base, axis))
        return plane_normal_to_axis(result, line->pvec, start, end, base, axis, perm);
    if (!profile_in_axis_plane(start, end, base, axis)) return 1;
    const vector F0 = MAT_project_point_on_line(start->pvec, base, axis);
    const vector F1 = MAT_project_point_on_line(end->pvec, base, axis);
    const double r0 = length(start->pvec - F0), r1 = length(end->pvec - F1);
    const double k = dot(F1 - F0, axis) > 0.0 ? 1.0 : -1.0;
    const char sense = k > 0.0 ? '-' : '+';
    if (std::fabs(r1 - r0) < RES_linear()) {
        *result = as_node(GDS_create_cylinder(F0, axis, 0.5 * (r0 + r1), sense, node_class(perm), null_vector));
        return 6;
    }
    const double widening = r1 - r0 > 0.0 ? 1.0 : -1.0;
    const double half_angle = std::atan2(std::fabs(r1 - r0), length(F1 - F0));
    *result = as_node(GDS_create_cone(F0, (k * widening) * axis, r0, std::sin(half_angle), std::cos(half_angle), sense,
                                      node_class(perm), null_vector));
    return 6;
}

int spin_circle(node** result, const cvec* start, const cvec* end, vector base, vector axis, int perm)
{
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(end->curve);
    const vector c = circle->centre;
    const double R = circle->radius;
    if (profile_normal_to_axis(start, end, base, axis))
        return plane_normal_to_axis(result, c, start, end, base, axis, perm);
    if (!profile_in_axis_plane(start, end, base, axis)) return 1;
    const double L = RES_linear();
    const vector F = MAT_project_point_on_line(c, base, axis);
    const double d = length(c - F);
    if (d <= L) {
        const char sense = dot(axis, start->pvec - end->pvec) > 0.0 ? '+' : '-';
        *result = as_node(GDS_create_sphere(c, R, sense, node_class(perm), null_vector, null_vector));
        return 6;
    }
    const double O = dot(cross(c - base, axis), circle->normal) > 0.0 ? 1.0 : -1.0;
    const double q = circle->sense == '+' ? 1.0 : -1.0;
    double major = d;
    char sense = O * q < 0.0 ? '+' : '-';
    if (d <= R - L) {
        // The circle crosses the axis: the torus is the spin of the arc
        // between the crossings that holds the start, the outer arc (a
        // major radius d) or the inner one (-d).
        const double U = std::asin(d / R) + 0.5 * std::acos(-1.0);
        const vector out = c - F;
        const vector from_centre = start->pvec - c;
        const double phi = std::atan2(dot(from_centre, cross(circle->normal, out)), dot(from_centre, out));
        if (phi < -U - L / R || phi > U - L / R) {
            major = -d;
            sense = O * q > 0.0 ? '+' : '-';
        }
    }
    *result = as_node(GDS_create_torus(F, axis, major, R, sense, node_class(perm), null_vector));
    return 6;
}

int spin_ellipse(node** result, const cvec* start, const cvec* end, vector base, vector axis, int perm)
{
    if (!profile_normal_to_axis(start, end, base, axis)) return 1;
    return plane_normal_to_axis(result, reinterpret_cast<const ELLIPSE_s*>(end->curve)->centre, start, end, base, axis,
                                perm);
}

int spin_b_curve(node** result, const cvec* start, const cvec* end, vector base, vector axis, double revolution_sine,
                 double revolution_cosine, int perm)
{
    auto* curve = reinterpret_cast<B_CURVE_s*>(end->curve);
    const NURBS_CURVE_s* nurbs = curve->nurbs;
    if (nurbs == nullptr || start->t == NULL_DOUBLE || end->t == NULL_DOUBLE) return 1;
    // The piece in parameter order.
    double low = start->t, high = end->t;
    if (curve->sense == '-') std::swap(low, high);
    const double whole_low = QCU_b_curve_start(nurbs), whole_high = QCU_b_curve_end(nurbs);
    const double angular = RES_angular();
    NURBS_CURVE_s* piece = nullptr;
    if (!coincide(start->pvec, end->pvec) &&
        (std::fabs(low - whole_low) > angular || std::fabs(high - whole_high) > angular)) {
        if (!(low < high)) return 1;
        int n_reals = 0, n_knots = 0;
        BCU_extract_size(&n_reals, &n_knots, nurbs, low, high, true);
        piece = BGE_create_nurbs_curve(n_reals, n_knots);
        if (BCU_extract_interval(piece, nurbs, low, high, true, nullptr, 0, 0) != 0) {
            BGE_free_nurbs_curve(piece);
            return 1;
        }
    }
    const NURBS_CURVE_s* profile = piece != nullptr ? piece : nurbs;
    int n_values = 0, n_u_knots = 0, n_v_knots = 0;
    BSU_spin_size(profile, &n_values, &n_u_knots, &n_v_knots, revolution_sine, revolution_cosine);
    NURBS_SURF_s* spun = BGE_create_nurbs_surf(n_values, n_u_knots, n_v_knots);
    const int spin_code = BSU_spin_curve(spun, profile, base, axis, revolution_sine, revolution_cosine);
    if (piece != nullptr) BGE_free_nurbs_curve(piece);
    if (spin_code != 0) {
        BGE_free_nurbs_surf(spun);
        return 1;
    }
    if (node_class(perm) == DS_permanent) BGE_make_nurbs_surf_permanent(spun);
    B_SURFACE_s* surface = nullptr;
    if (CNS_b_surface_from_nurbs(&surface, spun, true, true, true, true, false, false) != CNS_b_surface_made) {
        // A refused surface owns the data: it goes with it.
        if (surface != nullptr) GDS_delete_node(as_node(surface));
        else BGE_free_nurbs_surf(spun);
        return 1;
    }
    if (curve->sense == '-') surface->sense = '-';
    *result = as_node(surface);
    return 6;
}

int simplify_b_profile(node** replacement, node** result, const cvec* start, const cvec* end, vector base, vector axis,
                       int perm)
{
    *replacement = nullptr;
    node* curve = end->curve;
    const bounded_curve piece = CNS_bcurve_of_cvecs(start, end);
    vector point{}, normal{};
    const int kind = REN_plane_of_curve(&point, &normal, curve, &piece);
    if (kind == 0) {
        // Straight: `normal` holds the direction; the line runs from the
        // piece's start towards its end.
        vector direction = MAT_normalise(normal);
        if (dot(direction, end->pvec - start->pvec) < 0.0) direction = -1.0 * direction;
        *replacement = as_node(GDS_create_line(point, direction, node_class(perm)));
        return 1;
    }
    if (kind != 1 || vector_is_null(normal)) return 0;
    if (parallel(normal, axis)) return plane_normal_to_axis(result, point, start, end, base, axis, perm);
    vector centre{}, circle_axis{};
    double radius = 0.0;
    if (QCU_centre(&centre, &circle_axis, &radius, curve) != 0) return 0;
    *replacement = as_node(GDS_create_circle(centre, MAT_normalise(circle_axis), radius, node_class(perm), null_vector));
    return 1;
}

bool spun_surf_x_axis(vector* x_axis, vector base, vector axis, const cvec* start, const cvec* end,
                      const cvec* cut_start, const cvec* cut_end)
{
    *x_axis = null_vector;
    const bool has_start = cut_start->t != NULL_DOUBLE, has_end = cut_end->t != NULL_DOUBLE;
    vector reference = end->pvec;
    if (has_start != has_end) {
        const cvec* cut = has_start ? cut_start : cut_end;
        if (coincide(end->pvec, cut->pvec)) reference = start->pvec;
    } else if (has_start) {
        if (!coincide(start->pvec, cut_start->pvec)) {
            reference = start->pvec;
        } else if (!coincide(end->pvec, cut_end->pvec)) {
            reference = end->pvec;
        } else {
            cvec middle{}, a = *start, b = *end;
            if (QCU_mid_cvec(&middle, &a, &b, 0) == 4) {
                ERR_report(module_name, file_label, "spun_surf_x_axis", ERR_warning, 0,
                           "Unable to compute x_axis. X axis set to null !!");
                return false;
            }
            reference = middle.pvec;
        }
    }
    const vector foot = MAT_project_point_on_line(reference, base, axis);
    vector x = MAT_normalise(MAT_snap_small_components(reference - foot));
    // A reference point on the axis gives no direction.
    if (dot(x, x) == 0.0) return false;
    if (std::fabs(dot(x, axis)) > RES_angular_squared()) x = MAT_normalise(cross(axis, cross(x, axis)));
    *x_axis = x;
    return true;
}

int make_spun_surf(node** result, const cvec* start, const cvec* end, const cvec* cut_start, const cvec* cut_end,
                   vector base, vector axis, int perm)
{
    node* profile = end->curve;
    vector x_axis = null_vector;
    if (profile_in_axis_plane(start, end, base, axis))
        spun_surf_x_axis(&x_axis, base, axis, start, end, cut_start, cut_end);
    SPUN_SURF_s* surface = GDS_create_spun_surf(profile, base, axis, cut_start->t, cut_end->t, x_axis,
                                                sense_of(profile), node_class(perm));
    *result = as_node(surface);
    // The constructor gives null when the profile cannot be evaluated at a
    // cut end: no surface, and no claim of one.
    return surface != nullptr ? 6 : 0;
}

int CNS_spun_surface(node** result, const cvec* start, const cvec* end, vector base, vector axis,
                     double revolution_sine, double revolution_cosine, CNS_spun_option option, bool refuse_crossings,
                     int perm)
{
    *result = nullptr;
    bool convert_conics = false, simplify_b_curves = false, revolve_b_curves = false;
    switch (option) {
    case CNS_spun_general: break;
    case CNS_spun_analytic:
        convert_conics = true;
        simplify_b_curves = true;
        break;
    case CNS_spun_b_surface:
        convert_conics = true;
        revolve_b_curves = true;
        break;
    default:
        ERR_report(module_name, file_label, "CNS_spun_surface", ERR_severe, 0, "Unknown CNS_spun_option enum");
        return 0;
    }
    cvec s = *start, e = *end;
    s.curve = e.curve;
    // A replacement profile is deleted on every way out unless it becomes
    // the profile of the surface returned.
    replacement_profile replacement;
    node* profile = e.curve;
    const int type = type_of(profile);
    if (type == LINE_nt || type == CIRCLE_nt || type == ELLIPSE_nt) {
        if (convert_conics && !profile_normal_to_axis(&s, &e, base, axis)) {
            bool convert = conic_needs_b_curve(&s, &e, base, axis);
            if (revolve_b_curves && !profile_in_axis_plane(&s, &e, base, axis)) convert = true;
            if (convert) {
                node* exact = STD_convert_line_circle(&s, &e, 0, node_class(perm));
                if (exact != nullptr) {
                    replacement.curve = exact;
                    profile = exact;
                    cvecs_on(&s, &e, exact);
                }
            }
        }
    } else if (type == B_CURVE_nt) {
        if (simplify_b_curves) {
            node* simpler = nullptr;
            const int simplified = simplify_b_profile(&simpler, result, &s, &e, base, axis, perm);
            if (simplified == 6) return 6;
            if (simpler != nullptr) {
                replacement.curve = simpler;
                profile = simpler;
                cvecs_on(&s, &e, simpler);
            }
        }
    } else {
        return 0;
    }
    QCU_parameterise_cvec(&s, 1);
    QCU_parameterise_cvec(&e, 1);

    cvec cut_start{}, cut_end{};
    int code = axis_crossings(&cut_start, &cut_end, &s, &e, base, axis, refuse_crossings);
    if (code != 1) return code;

    switch (type_of(profile)) {
    case LINE_nt:
        if (convert_conics) code = spin_line(result, &s, &e, base, axis, perm);
        break;
    case CIRCLE_nt:
        if (convert_conics) code = spin_circle(result, &s, &e, base, axis, perm);
        break;
    case ELLIPSE_nt:
        if (convert_conics) code = spin_ellipse(result, &s, &e, base, axis, perm);
        break;
    case B_CURVE_nt:
        if (revolve_b_curves)
            code = spin_b_curve(result, &s, &e, base, axis, revolution_sine, revolution_cosine, perm);
        break;
    default: break;
    }
    if (code != 1) return code;
    code = make_spun_surf(result, &s, &e, &cut_start, &cut_end, base, axis, perm);
    if (code == 6) replacement.keep();
    return code;
}
