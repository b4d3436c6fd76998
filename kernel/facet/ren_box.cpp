// Rendering boxes and ray lines: boxes of entities and bounded curves that
// never fail (the size box stands in), the test whether a topology to be
// faceted lies in a region of interest, the part of a curve inside a box,
// and the line of a ray between two points either of which may be at
// infinity.
//
// A ray's line node is changed only after its new root point and direction
// passed the geometry checker, and logged before the change.
#include "kernel/facet/ren.h"

#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/cns.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

namespace {

bool is_null_box(const box& b) { return b.x.low == NULL_DOUBLE || b.x.high == NULL_DOUBLE; }

constexpr const char* module_name = "REN";

bool kept_without_box(const node* entity, bool faces_only) { return faces_only && DS_node_type(entity) != FACE_nt; }

// The entity's non-axis-aligned box moved by the instance transform; false
// when it cannot be made.
bool moved_box(BOX_sided_nabx* out, node* entity, const TRANSFORM_s* transform)
{
    if (BOX_get_entity_box_as_nabx(out, entity, false) != 0) return false;
    if (transform != nullptr) BOX_nabx_apply_transform(out, transform);
    return true;
}

}  // namespace

box REN_box_of_entity(node* entity)
{
    box b = null_box;
    const int status = BOX_topol_item(&b, entity, 0);
    if ((status == 0 || status == 1) && !is_null_box(b)) return b;
    return RES_size_box();
}

box REN_box_of_cvecs(cvec* start, cvec* end)
{
    box b = null_box;
    if (QCU_box(&b, start, end, false) != 0 || is_null_box(b)) return RES_size_box();
    return b;
}

bool REN_item_in_region(node* entity, const TRANSFORM_s* transform, const BOX_sided_nabx& region, bool faces_only)
{
    if (kept_without_box(entity, faces_only)) return true;
    BOX_sided_nabx item{};
    if (!moved_box(&item, entity, transform)) return true;
    return BOX_nabxes_may_clash(item, region);
}

int REN_item_region_class(node* entity, const TRANSFORM_s* transform, const BOX_sided_nabx& region,
                          bool faces_only)
{
    if (kept_without_box(entity, faces_only)) return 2;
    if (DS_node_type(entity) == REGION_nt) {
        const auto* r = reinterpret_cast<const REGION_s*>(entity);
        if (r->body != nullptr && reinterpret_cast<const REGION_s*>(r->body->region) == r) return faces_only ? 2 : 0;
    }
    BOX_sided_nabx item{};
    if (!moved_box(&item, entity, transform)) return 1;
    if (BOX__nabx_inside(item, region)) return 1;
    return BOX_nabxes_may_clash(item, region) ? 2 : 3;
}

bool REN_boxed_curve(cvec* start, cvec* end, node* curve, const box& b, int extend)
{
    cvec reference{};
    const bool line = DS_node_type(curve) == LINE_nt;
    if (!line) QCU_any_cvec(&reference, curve);
    return CNS_boxed_curve({start, end, curve, b, line ? nullptr : &reference, extend}) == CNS_boxed_found;
}

int REN_bcurve_for_ray(cvec* start, cvec* end, vector a, vector b, vector d)
{
    auto* line = reinterpret_cast<LINE_s*>(start->curve);
    const bool a_given = !vector_is_null(a);
    const bool b_given = !vector_is_null(b);
    // A direction can only come from two points, and a ray needs one point.
    if (vector_is_null(d) && !(a_given && b_given)) return 1;
    if (!a_given && !b_given) return 1;
    if (vector_is_null(d)) d = MAT_normalise(b - a);
    if (dot(d, d) == 0.0) return 1;

    vector root = a;
    if (!a_given || !b_given) {
        const vector known = b_given ? b : a;
        root = MAT_project_point_on_line({0.0, 0.0, 0.0}, known, d);
        const int fault = GCH_check_handler(module_name, "REN_bcurve_for_ray", [&root, &d] {
            return GCH_check_unit_vector(d) && GCH_check_in_size_box(root);
        });
        if (fault != 0) return 1;
    }

    DS_log_if_old(reinterpret_cast<node*>(line));
    line->pvec = root;
    line->direction = d;

    cvec whole_start{}, whole_end{};
    if (!a_given || !b_given) CNS_bound_whole_curve(&whole_start, &whole_end, reinterpret_cast<node*>(line));
    *start = a_given ? cvec{reinterpret_cast<node*>(line), a, NULL_DOUBLE} : whole_start;
    *end = b_given ? cvec{reinterpret_cast<node*>(line), b, NULL_DOUBLE} : whole_end;
    return 0;
}
