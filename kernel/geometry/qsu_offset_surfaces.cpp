// Whether one surface is an offset of another: the signed distance by which
// the second lies from the first along the first's oriented normal, and
// whether its orientation runs against the first's. Offset surfaces are
// compared through their underlying surfaces, elementary kinds in closed
// form, rolling-ball blends through their supporting surfaces and spines,
// every other kind by relaxing a point across and testing a trial offset
// for coincidence.
//
// Invariants:
// - a false answer leaves the offset null;
// - the blend rule recurses through supporting surfaces at most
//   `offset_depth_limit` levels deep and compares at most
//   `offset_pair_budget` pairs of surfaces in one enquiry: a deeper
//   (possibly cyclic) chain read from a file, or blends sharing supports so
//   that the pairings multiply, answer false;
// - a trial offset built by the general method is a temporary node that is
//   freed after its comparison, an unwind included, unless the construction
//   handed back the first surface itself (a negligible distance).
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_OFFSET_SURFACES";
constexpr const char* routine_name = "QSU_surfaces_offset";

// How many blend levels the supporting surfaces are followed through, and
// how many surface pairs one enquiry compares in all: each blend level tries
// up to four pairings of supports, so depth alone would let blends that
// share their supports multiply the work level by level.
constexpr int offset_depth_limit = 16;
constexpr int offset_pair_budget = 256;

// The state of one enquiry's walk through supporting surfaces.
struct offset_walk {
    int depth;
    int pairs_left;
};

int type_of(const node* n) { return DS_node_type(n); }

template <class T>
T* as(node* n)
{
    return reinterpret_cast<T*>(n);
}

double orientation_of(char sense) { return sense == '+' ? 1.0 : -1.0; }

bool parallel(vector a, vector b)
{
    a = MAT_snap_small_components(a);
    b = MAT_snap_small_components(b);
    const vector c = MAT_snap_small_components(cross(a, b));
    return dot(c, c) <= dot(a, a) * dot(b, b) * RES_angular_squared();
}

bool same_point(vector p, vector q)
{
    const vector d = MAT_snap_small_components(p - q);
    return dot(d, d) <= RES_linear_squared();
}

bool on_axis_line(vector p, vector root, vector axis)
{
    return same_point(p, MAT_project_point_on_line(p, root, axis));
}

bool decided(double* offset, bool* reversed, double value, bool opposite)
{
    *offset = value;
    *reversed = opposite;
    return true;
}

bool surfaces_offset(double* offset, bool* reversed, node* s1, node* s2, offset_walk* walk);

// ------------------------------------------------------------ offset surfaces

bool offset_surface_pair(double* offset, bool* reversed, node* s1, node* s2)
{
    const bool first_is_offset = type_of(s1) == OFFSET_SURF_nt;
    const bool second_is_offset = type_of(s2) == OFFSET_SURF_nt;
    node* a = first_is_offset ? as<OFFSET_SURF_s>(s1)->surface : s1;
    node* b = second_is_offset ? as<OFFSET_SURF_s>(s2)->surface : s2;
    if (a == nullptr || b == nullptr) return false;
    bool opposite = false;
    if (a != b) {
        if (type_of(a) != type_of(b)) return false;
        const int answer = COI_surface_surface(a, b);
        if (answer != 0 && answer != 1) return false;
        opposite = answer == 1;
    }
    const double s = opposite ? -1.0 : 1.0;
    double value = 0.0;
    if (second_is_offset) value += s * as<OFFSET_SURF_s>(s2)->offset;
    if (first_is_offset) value -= as<OFFSET_SURF_s>(s1)->offset;
    return decided(offset, reversed, value, opposite);
}

// ------------------------------------------------------------ closed forms

bool planes_offset(double* offset, bool* reversed, PLANE_s* p1, PLANE_s* p2)
{
    if (!parallel(p1->normal, p2->normal)) return false;
    const double k = orientation_of(p1->sense);
    bool opposite = dot(p1->normal, p2->normal) <= 0.0;
    if (p1->sense != p2->sense) opposite = !opposite;
    return decided(offset, reversed, dot(p2->pvec - p1->pvec, p1->normal) * k, opposite);
}

bool spheres_offset(double* offset, bool* reversed, SPHERE_s* s1, SPHERE_s* s2)
{
    if (!same_point(s1->centre, s2->centre)) return false;
    return decided(offset, reversed, (s2->radius - s1->radius) * orientation_of(s1->sense), s1->sense != s2->sense);
}

bool tori_offset(double* offset, bool* reversed, TORUS_s* t1, TORUS_s* t2)
{
    if (std::fabs(t1->major_radius - t2->major_radius) > RES_linear() || !same_point(t1->centre, t2->centre) ||
        !parallel(t1->axis, t2->axis))
        return false;
    return decided(offset, reversed, (t2->minor_radius - t1->minor_radius) * orientation_of(t1->sense),
                   t1->sense != t2->sense);
}

}  // namespace

bool QSU__cylinders_offset(double* offset, bool* reversed, node* first, node* second)
{
    auto* c1 = as<CYLINDER_s>(first);
    auto* c2 = as<CYLINDER_s>(second);
    *offset = NULL_DOUBLE;
    if (!parallel(c1->axis, c2->axis) || !on_axis_line(c2->pvec, c1->pvec, c1->axis)) return false;
    return decided(offset, reversed, (c2->radius - c1->radius) * orientation_of(c1->sense), c1->sense != c2->sense);
}

bool QSU__cones_offset(double* offset, bool* reversed, node* first, node* second)
{
    auto* c1 = as<CONE_s>(first);
    auto* c2 = as<CONE_s>(second);
    *offset = NULL_DOUBLE;
    if (!parallel(c1->axis, c2->axis) || dot(c1->axis, c2->axis) <= 0.0 ||
        !on_axis_line(c2->pvec, c1->pvec, c1->axis) ||
        std::fabs(c2->cos_half_angle * c1->sin_half_angle - c2->sin_half_angle * c1->cos_half_angle) >=
            RES_angular())
        return false;
    const double along = dot(c2->pvec - c1->pvec, c1->axis);
    const double value = (c2->radius - c1->radius) * c1->cos_half_angle - along * c1->sin_half_angle;
    return decided(offset, reversed, value * orientation_of(c1->sense), c1->sense != c2->sense);
}

namespace {

// ------------------------------------------------------------ blends

// One pairing of the supporting surfaces: S1's side i with S2's side j and
// S1's other side with S2's other side.
bool blend_pairing_works(double* o1_out, BLENDED_EDGE_s* b1, BLENDED_EDGE_s* b2, int j, offset_walk* walk)
{
    const int k = 1 - j;
    double o1 = NULL_DOUBLE, o2 = NULL_DOUBLE;
    bool r1 = false, r2 = false;
    ++walk->depth;
    const bool both = surfaces_offset(&o1, &r1, b1->surface[0], b2->surface[j], walk) &&
                      surfaces_offset(&o2, &r2, b1->surface[1], b2->surface[k], walk);
    --walk->depth;
    if (!both) return false;
    const double linear = RES_linear();
    const double first = r1 ? -(b1->range[0] - o1) : b1->range[0] - o1;
    const double second = r2 ? -(b1->range[1] - o2) : b1->range[1] - o2;
    if (std::fabs(first - b2->range[j]) > linear || std::fabs(second - b2->range[k]) > linear) return false;
    if (std::fabs(std::fabs(o1) - std::fabs(o2)) > linear) return false;
    *o1_out = o1;
    return true;
}

bool blends_offset(double* offset, bool* reversed, BLENDED_EDGE_s* b1, BLENDED_EDGE_s* b2, offset_walk* walk)
{
    for (node* side : {b1->surface[0], b1->surface[1], b2->surface[0], b2->surface[1]})
        if (side == nullptr) return false;
    double o = NULL_DOUBLE;
    if (!blend_pairing_works(&o, b1, b2, 0, walk) && !blend_pairing_works(&o, b1, b2, 1, walk)) return false;
    if (b1->spine == nullptr || b2->spine == nullptr) return false;
    const int spines = COI_curve_curve(b1->spine, b2->spine, RES_linear());
    if (spines != 0 && spines != 1) return false;
    double value = std::fabs(b2->range[0]) - std::fabs(b1->range[0]);
    if (b1->sense == '-') value = -value;
    return decided(offset, reversed, value, b1->sense != b2->sense);
}

// ------------------------------------------------------------ general method

void warn(const char* message)
{
    ERR_report(module_name, file_label, routine_name, ERR_warning, 0, message);
}

// Frees a trial offset when it goes out of scope, unless it is the surface
// it was built from.
class trial_surface {
public:
    trial_surface(node* trial, node* source) : trial_(trial), source_(source) {}
    ~trial_surface()
    {
        if (trial_ != nullptr && trial_ != source_) DS_free(trial_);
    }
    trial_surface(const trial_surface&) = delete;
    trial_surface& operator=(const trial_surface&) = delete;

private:
    node* trial_;
    node* source_;
};

bool general_offset(double* offset, bool* reversed, node* s1, node* s2)
{
    svec start{};
    if (QSU_any_svec(&start, s1) != 0) {
        const int status = QSU_svec_at_parms(&start, nullptr, 0, 0, 0.0, 0.0, s1, false, false);
        if (status != 0 && status != 3) {
            warn("Failed to get svec to relax from");
            return false;
        }
    }
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, s2, start.pvec, 0, NULL_DOUBLE);
    svec relaxed{};
    int relax_status = 0;
    if (!REL_to_surface(&relaxed, &relax_status, 1, &estimate)) {
        warn("REL_to_surface failed to relax pvec onto su2");
        return false;
    }
    const vector gap = relaxed.pvec - start.pvec;
    const double d = std::sqrt(dot(gap, gap));
    for (const double distance : {d, -d}) {
        node* trial = nullptr;
        const int status = CNS_offset_surface(&trial, s1, distance, DS_temporary, 1, 0);
        const trial_surface release(trial, s1);
        if (status != 0 || trial == nullptr) {
            ERR_report(module_name, file_label, routine_name, ERR_warning, 0,
                       "Failed to offset surface $=node with offset : $f", s1, distance);
            continue;
        }
        const int answer = COI_surface_surface(trial, s2);
        if (answer == 0 || answer == 1) return decided(offset, reversed, distance, answer == 1);
    }
    return false;
}

// ------------------------------------------------------------ dispatch

bool surfaces_offset(double* offset, bool* reversed, node* s1, node* s2, offset_walk* walk)
{
    *offset = NULL_DOUBLE;
    if (s1 == nullptr || s2 == nullptr) return false;
    if (s1 == s2) return decided(offset, reversed, 0.0, false);
    if (walk->depth > offset_depth_limit || walk->pairs_left <= 0) return false;
    --walk->pairs_left;
    bool found = false;
    if (type_of(s1) == OFFSET_SURF_nt || type_of(s2) == OFFSET_SURF_nt) {
        found = offset_surface_pair(offset, reversed, s1, s2);
    } else if (type_of(s1) != type_of(s2)) {
        found = false;
    } else {
        switch (type_of(s1)) {
        case PLANE_nt: found = planes_offset(offset, reversed, as<PLANE_s>(s1), as<PLANE_s>(s2)); break;
        case CYLINDER_nt: found = QSU__cylinders_offset(offset, reversed, s1, s2); break;
        case CONE_nt: found = QSU__cones_offset(offset, reversed, s1, s2); break;
        case SPHERE_nt: found = spheres_offset(offset, reversed, as<SPHERE_s>(s1), as<SPHERE_s>(s2)); break;
        case TORUS_nt: found = tori_offset(offset, reversed, as<TORUS_s>(s1), as<TORUS_s>(s2)); break;
        case BLENDED_EDGE_nt:
            found = blends_offset(offset, reversed, as<BLENDED_EDGE_s>(s1), as<BLENDED_EDGE_s>(s2), walk);
            break;
        default: found = general_offset(offset, reversed, s1, s2); break;
        }
    }
    if (!found) *offset = NULL_DOUBLE;
    return found;
}

}  // namespace

bool QSU_surfaces_offset(double* offset, bool* reversed, node* first, node* second)
{
    offset_walk walk{0, offset_pair_budget};
    return surfaces_offset(offset, reversed, first, second, &walk);
}
