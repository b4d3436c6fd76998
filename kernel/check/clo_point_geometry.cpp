// CLO_POINT_GEOMETRY: the closest points of a curve or a surface entry of
// a closest-point search.
//
// The entry's box (when the caller set one) prunes before anything is
// measured; the distance record is made on the entry's first measurement
// and every solution the distance module finds is recorded through the
// bounds, owned by the curve or surface node, with no sub-topology.
#include "kernel/check/clo.h"

#include "kernel/base/null_values.h"
#include "kernel/check/dis.h"

namespace {

constexpr const char* file_label = "CLO_POINT_GEOMETRY";

// Records every solution of the list; the answer of the last one.
int record_all(CLO_results* results, CLO_solution* query, dis_list* list, node* owner, CLO_options* options)
{
    int answer = CLO_nothing_found;
    for (dis_data* r = DIS_first_entity_data(list); r != nullptr; r = r->next)
        answer = CLO__record_dis_solution(results, query, r, owner, nullptr, options);
    return answer;
}

template <class Data, class Measure>
int measure_geometry(CLO_results* results, CLO_solution* query, const box& entry_box, node* owner,
                     CLO_options* options, int pass, Data* data, Measure measure, const char* routine)
{
    int answer = CLO_nothing_found;
    const vector P = CLO__solution_pvec(query);
    if (entry_box.x.low != NULL_DOUBLE) {
        CLO__consider_dist_to_box(options, &answer, P, entry_box);
        if (answer != CLO_nothing_found) return answer;
    }
    if (pass != 1 && pass != -1) return answer;
    dis_request request{};
    DIS_init_best(&request, options->tolerance, options->upper_bound, 1);
    dis_list list{};
    DIS_clear_entity_data_list(&list);
    const int found = measure(&list, P, data, &request);
    answer = found == DIS_found ? record_all(results, query, &list, owner, options)
                                : CLO__map_dis_failure(found, file_label, routine);
    DIS_free_entity_data(&list);
    return answer;
}

}  // namespace

int CLO__point_curve(CLO_results* results, CLO_solution* query, CLO_curve_data* data, CLO_options* options, int pass)
{
    dis_curve_data* dis = pass == 1 || pass == -1 ? CLO__curve_data_dis_data(data, options) : nullptr;
    return measure_geometry(results, query, data->box, data->curve, options, pass, dis, DIS_pvec_curve_distance,
                            "CLO__point_curve");
}

int CLO__point_surface(CLO_results* results, CLO_solution* query, CLO_surface_data* data, CLO_options* options,
                       int pass)
{
    dis_surface_data* dis = pass == 1 || pass == -1 ? CLO__surface_data_dis_data(data, options) : nullptr;
    return measure_geometry(results, query, data->box, data->surface, options, pass, dis, DIS_pvec_surface_distance,
                            "CLO__point_surface");
}
