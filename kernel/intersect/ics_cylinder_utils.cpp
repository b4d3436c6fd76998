// Carries the hits of a cylinder's cross-section circle with a conic
// projected along the axis back onto the conic.
//
// Invariants: either every hit comes back with a cvec on the conic and a
// kind, or none does (the cvecs made so far are freed and the answer is
// `ICS_failure`, so that the caller's general method takes over).
#include "kernel/intersect/ics_results.h"

#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"

namespace {

constexpr const char* module_name = "ICS";
constexpr const char* file_label = "ICS_CYLINDER_UTILS";

// The kind of a hit from the curve/curve crossing code, for a cylinder of
// sense '+' (first) and '-' (second).
constexpr ICS_crossing_t kind_by_crossing[5][2] = {
    {ICS_touch_back, ICS_touch_front},     // touching, one way
    {ICS_touch_front, ICS_touch_back},     // touching, the other way
    {ICS_back_to_front, ICS_front_to_back},
    {ICS_front_to_back, ICS_back_to_front},
    {ICS_undetermined, ICS_undetermined},  // unclassified
};

// The conic's centre and normal.
void conic_plane(vector* centre, vector* normal, node* conic)
{
    if (DS_node_type(conic) == CIRCLE_nt) {
        const auto* c = reinterpret_cast<const CIRCLE_s*>(conic);
        *centre = c->centre, *normal = c->normal;
    } else {
        const auto* e = reinterpret_cast<const ELLIPSE_s*>(conic);
        *centre = e->centre, *normal = e->normal;
    }
}

}  // namespace

ICS_intersect_t ICS__project_and_process(cvec** cvecs, ICS_crossing_t* kinds, int* count, int capacity,
                                         bounded_curve projected, bounded_curve section, node* plane,
                                         node* cylinder, node* conic)
{
    ICC_result found{};
    const int code = ICC_intersect_bcurves(&found, section, projected, plane, null_box, nullptr);
    if (code != ICC_isolated_points) {
        ICC_free_results(&found);
        if (code == ICC_no_intersection) return ICS_nointersection;
        return code == ICC_overlap ? ICS_coincidence : ICS_failure;
    }
    const vector a = reinterpret_cast<const PLANE_s*>(plane)->normal;
    vector centre{}, normal{};
    conic_plane(&centre, &normal, conic);
    const int sense_column = reinterpret_cast<const CYLINDER_s*>(cylinder)->sense == '-' ? 1 : 0;
    int n = 0;
    for (ICC_result* r = &found; r != nullptr && r->cvec_1 != nullptr; r = r->next) {
        if (n >= capacity) break;
        const vector projected_point = r->cvec_1->pvec;
        const double along = dot(a, normal);
        const double s = along == 0.0 ? 0.0 : dot(centre - projected_point, normal) / along;
        const vector p = projected_point + s * a;
        cvec on_conic{};
        if (!COI_pvec_curve(&on_conic, p, conic, NULL_DOUBLE)) {
            ERR_report(module_name, file_label, "ICS__project_and_process", ERR_warning, 0,
                       "Failed to backproject onto conic; trying general method\nFrom $=node to $=node\nFrom $v\nTo   $v",
                       static_cast<const void*>(projected.start->curve), static_cast<const void*>(conic),
                       projected_point, p);
            for (int i = 0; i < n; ++i) DS_free(cvecs[i]);
            ICC_free_results(&found);
            *count = 0;
            return ICS_failure;
        }
        const int crossing = r->crossing >= 0 && r->crossing <= 4 ? r->crossing : 4;
        cvecs[n] = QCU_new_cvec(conic, on_conic.pvec, on_conic.t);
        kinds[n] = kind_by_crossing[crossing][sense_column];
        ++n;
    }
    ICC_free_results(&found);
    *count = n;
    return ICS_intersections;
}
