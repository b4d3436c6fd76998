// The surface that closes the corner where three blended edges meet, when a
// simple exact one exists: the plane through the three contact points of
// three chamfer planes, the sphere about the common point of the three
// offset faces of rolling-ball blends, or the sphere of a corner that has
// already degenerated (two or three edge blends are spheres about one
// centre). Otherwise no surface.
//
// Invariants:
//  - the three offsets made here are deleted on every exit, an unwind
//    included; a side surface handed back as its own offset is never
//    deleted;
//  - no "BLENDED_VERTEX" node is made: the only node left behind is the
//    answer, and a line or circle made as a spine is deleted too;
//  - status 0 comes only with a surface, status 1 only with null.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_BLENDED_VERTEX";

node* as_node(void* geometry) { return static_cast<node*>(geometry); }

// The node type of an edge blend, a missing one counting as type 1.
int blend_kind(const node* surface) { return surface == nullptr ? 1 : DS_node_type(surface); }

bool is_sphere(const node* surface) { return blend_kind(surface) == SPHERE_nt; }

vector centre_of(node* sphere) { return reinterpret_cast<SPHERE_s*>(sphere)->centre; }

// Points coincide within `RES_linear`, coordinate differences below 1e-18
// counted as 0.
bool within_linear(vector a, vector b)
{
    const vector d = MAT_snap_small_components(a - b);
    return dot(d, d) <= RES_linear_squared();
}

// The offsets of the three sides, each deleted at scope end unless it is
// the side's own surface (a negligible range answers the surface itself).
class side_offsets {
public:
    side_offsets(GDS_blend_side* const sides[3])
    {
        for (int i = 0; i < 3; ++i) {
            surface_[i] = nullptr;
            status_[i] = CNS_offset_surface(&surface_[i], sides[i]->surface, sides[i]->range, DS_temporary, 0, 0);
            if (surface_[i] != sides[i]->surface) held_[i].reset(surface_[i]);
        }
    }
    node* operator[](int i) const { return surface_[i]; }
    int status(int i) const { return status_[i]; }

private:
    node* surface_[3];
    int status_[3];
    CNS_temporary_geometry held_[3];
};

// The spine of a surface, deleted at scope end when `CNS_spine` made it
// (a line for a cylinder, a circle for a torus).
class held_spine {
public:
    explicit held_spine(node* surface) : spine_(CNS_spine(surface))
    {
        const int type = blend_kind(surface);
        if (type == CYLINDER_nt || type == TORUS_nt) made_.reset(spine_);
    }
    node* get() const { return spine_; }

private:
    node* spine_;
    CNS_temporary_geometry made_;
};

node* sphere_at(int* status, vector centre, double radius, int mode)
{
    *status = 0;
    return as_node(GDS_create_sphere(centre, radius, '+', mode, null_vector, null_vector));
}

// The corner whose offsets degenerated: the sphere about the common centre
// of the sphere edge blends, when the blends allow it.
node* degenerate_corner(int* status, node* const blends[3], GDS_blend_side* const sides[3], int mode)
{
    const bool s1 = is_sphere(blends[0]), s2 = is_sphere(blends[1]), s3 = is_sphere(blends[2]);
    vector centre{};
    double radius = 0.0;
    bool agreed = false;
    if (s1 && s3 && !s2) {
        centre = centre_of(blends[0]);
        radius = std::fabs(sides[0]->range);
        agreed = within_linear(centre, centre_of(blends[2]));
    } else if (s1 && s2) {
        centre = centre_of(blends[0]);
        radius = std::fabs(sides[0]->range);
        agreed = within_linear(centre, centre_of(blends[1]));
    } else if (!s1 && s2 && s3) {
        centre = centre_of(blends[2]);
        radius = std::fabs(sides[2]->range);
        agreed = within_linear(centre_of(blends[1]), centre);
    } else {
        ERR_report(module_name, file_label, "CNS_blended_vertex", ERR_mild_internal, 0, "unexpected degeneracy");
        return nullptr;
    }
    if (!agreed) return nullptr;
    if (s1 && s2 && s3) {
        if (!within_linear(centre, centre_of(blends[2]))) return nullptr;
        return sphere_at(status, centre, radius, mode);
    }
    node* other = !s1 ? blends[0] : (s2 ? blends[2] : blends[1]);
    if (other == nullptr) return nullptr;
    held_spine spine(other);
    cvec on_spine{};
    if (spine.get() == nullptr || !COI_pvec_curve(&on_spine, centre, spine.get(), RES_linear())) return nullptr;
    return sphere_at(status, centre, radius, mode);
}

}  // namespace

bool common_offset_point(vector* point, node* first, node* second, node* third, vector estimate)
{
    REL_su_est_s estimates[3];
    node* const surfaces[3] = {first, second, third};
    for (int i = 0; i < 3; ++i) REL_est_parms_on_surface(&estimates[i], surfaces[i], estimate, 0, NULL_DOUBLE);
    svec on[3];
    int code = REL_three_su_fail;
    if (!REL_to_three_surfaces(&on[0], &on[1], &on[2], &code, estimates, 0)) return false;
    *point = on[0].pvec;
    return true;
}

node* three_plane_blend(int* status, node* const offsets[3], GDS_blend_side* const sides[3], vector centre, int mode)
{
    vector P[3];
    for (int i = 0; i < 3; ++i) {
        node* on[3] = {offsets[0], offsets[1], offsets[2]};
        on[i] = sides[i]->surface;
        if (!common_offset_point(&P[i], on[0], on[1], on[2], centre)) return nullptr;
    }
    const vector n = cross(P[2] - P[0], P[1] - P[0]);
    const double length = std::sqrt(dot(n, n));
    if (length <= RES_angular()) return nullptr;
    node* plane = as_node(GDS_create_plane(P[0], (1.0 / length) * n, mode, null_vector));
    if (dot(centre - P[0], n) > 0.0) GTR_flip_sense(plane);
    *status = 0;
    return plane;
}

node* CNS_blended_vertex(int* status, node* blend_1, node* blend_2, node* blend_3, GDS_blend_side* side_1,
                         GDS_blend_side* side_2, GDS_blend_side* side_3, vector estimate, int mode)
{
    *status = 1;
    node* const blends[3] = {blend_1, blend_2, blend_3};
    GDS_blend_side* const sides[3] = {side_1, side_2, side_3};
    side_offsets offsets(sides);

    bool all_made = true, refused = false;
    for (int i = 0; i < 3; ++i) {
        const int s = offsets.status(i);
        if (s != CNS_offset_done) all_made = false;
        if (s == CNS_offset_refused || s == CNS_offset_self_intersects) refused = true;
    }
    if (all_made) {
        vector centre{};
        if (!common_offset_point(&centre, offsets[0], offsets[1], offsets[2], estimate)) return nullptr;
        if (blend_kind(blend_1) == PLANE_nt && blend_kind(blend_2) == PLANE_nt && blend_kind(blend_3) == PLANE_nt) {
            node* const made[3] = {offsets[0], offsets[1], offsets[2]};
            return three_plane_blend(status, made, sides, centre, mode);
        }
        if (side_1->blend_type != 'R') return nullptr;
        return sphere_at(status, centre, std::fabs(side_1->range), mode);
    }
    if (refused) return nullptr;
    return degenerate_corner(status, blends, sides, mode);
}
