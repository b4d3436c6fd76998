// Where an offset or draft surface would fold over itself (file label
// "CNS_SELF_INT_SURF"): the apex circle of a cylinder drafted into a cone,
// and the bands of offset swept, spun and B-surfaces.
#include <cmath>

#include "kernel/base/err.h"
#include "kernel/local_ops/cns.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_SELF_INT_SURF";

node* as_node(void* n) { return static_cast<node*>(n); }

CNS_self_x_record* new_record(int kind)
{
    auto* r = static_cast<CNS_self_x_record*>(DS_alloc(sizeof(CNS_self_x_record), 2, nullptr));
    *r = {kind, nullptr, nullptr, nullptr, nullptr, nullptr};
    return r;
}

// The single record of a cylinder face whose trial surface is a cone: the
// circle at the cone's apex, across the draft direction, and the cone.
int draft_record(CNS_self_x_args* args, node* surface)
{
    if (DS_node_type(surface) != CYLINDER_nt) return 2;
    const LOP_trial_record* trial = LOP_get_trial_data(as_node(args->face));
    if (trial == nullptr || DS_node_type(trial->geometry) != CONE_nt) return 2;
    const auto* cylinder = reinterpret_cast<const CYLINDER_s*>(surface);
    const auto* cone = reinterpret_cast<const CONE_s*>(trial->geometry);
    const vector apex = cone->pvec - (cone->radius * cone->cos_half_angle / cone->sin_half_angle) * cone->axis;
    const vector normal = args->sign < 0 ? -args->direction : args->direction;
    CNS_self_x_record* r = new_record(0);
    r->low_curve = as_node(GDS_create_circle(apex, normal, cylinder->radius, DS_temporary, cylinder->x_axis));
    r->after = trial->geometry;
    *args->records = r;
    return 0;
}

}  // namespace

bool CNS_self_x_record_is_empty(const CNS_self_x_record* record)
{
    return record->low_curve == nullptr && record->high_curve == nullptr && record->before == nullptr &&
           record->after == nullptr;
}

int CNS_offset_self_x_records(CNS_self_x_args*, node*) { ERR_not_available_yet("CNS_offset_self_x_records"); }

int CNS_self_intersecting_surface(CNS_self_x_args* args)
{
    *args->records = nullptr;
    node* surface = args->face->surface;
    if (DS_node_type(surface) == OFFSET_SURF_nt) surface = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    if (args->kind == 1) return draft_record(args, surface);
    switch (DS_node_type(surface)) {
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case B_SURFACE_nt:
        return CNS_offset_self_x_records(args, surface);
    default:
        ERR_report(module_name, file_label, "CNS_self_intersecting_surface", ERR_warning, 0,
                   "Surface type not implemented: $=node", surface);
        return 2;
    }
}
