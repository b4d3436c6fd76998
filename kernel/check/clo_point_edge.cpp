// CLO_POINT_EDGE: the closest points of an edge entry of a closest-point
// search.
//
// An exact edge's exact vertices are measured first (cheap, in pass 0 of
// a search of several entities), then the edge's box prunes, then its
// bounded curve is measured (pass 1, or the single pass -1). Solutions are
// owned by the edge; one at a vertex names that vertex as sub-topology.
#include "kernel/check/clo.h"

#include "kernel/base/null_values.h"
#include "kernel/check/dis.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qtp.h"

#include <cmath>

namespace {

// Measures a query point against one edge, either at its vertices or along its bounded curve, and
// adds what lies within the search bounds to the shared result list. CLO__point_edge chooses the
// stage from the pass number and lets the edge's box end the work before the costlier curve query.
// Both stages write curve-kind solutions owned by the edge, so the list can recognise a vertex
// reached both ways as one solution.
constexpr const char* file_label = "CLO_POINT_EDGE";

template <class T>
node* as_node(T* p)
{
    return reinterpret_cast<node*>(p);
}

int point_curve_of_edge(CLO_results* results, CLO_solution* query, CLO_edge_data* data, CLO_options* options)
{
    dis_curve_data* dis = CLO__edge_data_dis_data(data, options);
    dis_request request{};
    DIS_init_best(&request, options->tolerance, options->upper_bound, 1);
    dis_list list{};
    // The list is released at the end on the failure path too, so it must be cleared before the
    // query runs.
    DIS_clear_entity_data_list(&list);
    const int found = DIS_pvec_curve_distance(&list, CLO__solution_pvec(query), dis, &request);
    int answer = CLO_nothing_found;
    if (found != DIS_found) {
        answer = CLO__map_dis_failure(found, file_label, "point_curve_of_edge");
    } else {
        for (dis_data* r = DIS_first_entity_data(&list); r != nullptr; r = r->next) {
            answer = CLO__consider_dist_bounds(options, r->distance);
            // A record outside the bounds is skipped without leaving the loop, so later records
            // are still tried and the list is still freed.
            if (answer != CLO_measured) continue;
            const cvec* point = DIS_entity_data_side(r, 1);
            VERTEX_s* vertex = nullptr;
            // Only the return value 3 is taken to mean that the point lies at a vertex; otherwise
            // the solution has no sub-topology and needs no test at a boundary.
            node* sub = point != nullptr && QTP_cvec_vertex_of_edge(&vertex, point, data->edge) == 3
                            ? as_node(vertex)
                            : nullptr;
            CLO_solution found_solution{};
            CLO_write_solution(&found_solution, CLO_curve_kind, point, true, CLO_not_classified, as_node(data->edge),
                               sub);
            CLO_result result{};
            CLO_make_result(&result, r->distance, query, &found_solution, options);
            CLO_add_result(results, &result, options);
        }
    }
    DIS_free_entity_data(&list);
    return answer;
}

}  // namespace

int CLO__vertex_of_edge(CLO_results* results, CLO_options* options, CLO_solution* query, VERTEX_s* vertex,
                        EDGE_s* edge)
{
    if (vertex->point == nullptr) return CLO_nothing_found;
    const vector at = vertex->point->pvec;
    const vector diff = CLO__difference(at, CLO__solution_pvec(query));
    const double d = std::sqrt(dot(diff, diff));
    const int bound = CLO__consider_dist_bounds(options, d);
    // The verdict is handed back unchanged, so the caller can tell a vertex that is too far from
    // one below the lower bound.
    if (bound != CLO_measured) return bound;
    bool sense = true;
    // The parameter stays NULL_DOUBLE because the position is already known from the vertex.
    // CLO_same_solution compares owners, positions and distances, so the unset parameter does not
    // hinder matching.
    cvec c{QTP_unbounded_curve_of_edge(&sense, edge), at, NULL_DOUBLE};
    CLO_solution found{};
    CLO_write_solution(&found, CLO_curve_kind, &c, true, CLO_not_classified, as_node(edge), as_node(vertex));
    CLO_result result{};
    CLO_make_result(&result, d, query, &found, options);
    CLO_add_result(results, &result, options);
    return CLO_measured;
}

int CLO__point_edge(CLO_results* results, CLO_solution* query, CLO_edge_data* data, CLO_options* options, int pass)
{
    EDGE_s* edge = data->edge;
    int answer = CLO_nothing_found;
    // NULL_DOUBLE as tolerance marks an exact edge. In the single pass -1 this block is skipped,
    // and the curve measurement alone has to find solutions at the ends.
    if (pass == 0 && edge->tolerance == NULL_DOUBLE) {
        VERTEX_s** vertices = nullptr;
        const int n = CLO__collect_vertices(&vertices, as_node(edge));
        // Only a measured vertex changes the answer; the other verdicts are dropped here, so one
        // distant vertex does not hide a nearer one.
        for (int i = 0; i < n; ++i)
            if (vertices[i]->tolerance == NULL_DOUBLE &&
                CLO__vertex_of_edge(results, options, query, vertices[i], edge) == CLO_measured)
                answer = CLO_measured;
        // The collected array belongs to this function, the vertices in it do not.
        if (vertices != nullptr) DS_free(vertices);
    }
    box b = null_box;
    if (BOX_topol_item(&b, as_node(edge), 0) <= 2) CLO__consider_dist_to_box(options, &answer, CLO__solution_pvec(query), b);
    if (CLO__answer_stops(answer, options, results)) return answer;
    if (pass == 1 || pass == -1) {
        const int measured = point_curve_of_edge(results, query, data, options);
        // When the curve yields nothing, the verdict from the box check is kept.
        if (measured != CLO_nothing_found) answer = measured;
    }
    return answer;
}
