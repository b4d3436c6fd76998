// CLO_POINT_BODY: the closest points of a body in a closest-point search,
// in three sweeps: its vertices (pass 0), the surfaces of its faces (pass
// 1) and its edges (pass 2); the single pass -1 runs all three.
//
// Invariants: solutions are owned by the body and name the face, edge or
// vertex they lie on; a sweep runs only while the answer so far lets the
// search go on, and never after a failure.
#include "kernel/check/clo.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/res.h"

namespace {

constexpr const char* module_name = "CLO";
constexpr const char* file_label = "CLO_POINT_BODY";

constexpr int visit_go_on = 0;
constexpr int visit_stop = 2;

template <class T>
node* as_node(T* p)
{
    return reinterpret_cast<node*>(p);
}

// Measures the surface of one face of the body.
int process_surf_of_face_ext(node* face_node, void* data)
{
    auto* state = static_cast<CLO_visit_state*>(data);
    auto* face = reinterpret_cast<FACE_s*>(face_node);
    if (face->surface == nullptr) return visit_go_on;
    int box_answer = CLO_nothing_found;
    box b = null_box;
    if (BOX_topol_item(&b, face_node, 0) <= 2)
        CLO__consider_dist_to_box(state->options, &box_answer, CLO__solution_pvec(state->query), b);
    if (box_answer == CLO_beyond_upper) return visit_go_on;
    if (box_answer == CLO_nearer_than_lower) {
        *state->answer = CLO_nearer_than_lower;
        return visit_stop;
    }
    CLO_face_data entry{face, null_vector, NULL_DOUBLE, NULL_DOUBLE, nullptr};
    switch (CLO__point_surface_of_face(state->results, state->query, &entry, state->options, state->owner,
                                       state->pass)) {
        case CLO_nearer_than_lower: *state->answer = CLO_nearer_than_lower; return visit_stop;
        case CLO_measured: *state->answer = CLO_measured; return visit_go_on;
        case CLO_measure_failed:
            ERR_report(module_name, file_label, "process_surf_of_face_ext", ERR_mild_internal, 0,
                       "Failed when computing distance to surface of face");
            *state->answer = CLO_measure_failed;
            return visit_stop;
        default: return visit_go_on;
    }
}

// Whether a sweep may run after the answer so far.
bool sweep_may_run(int answer, const CLO_options* options, const CLO_results* results)
{
    switch (answer) {
        case CLO_nothing_found: return true;
        case CLO_measured: return options->all_solutions || results->best > RES_linear();
        case CLO_nearer_than_lower:
        case CLO_beyond_upper: return options->all_solutions;
        default: return false;
    }
}

}  // namespace

int CLO__point_body(CLO_results* results, CLO_solution* query, BODY_s* body, CLO_options* options, int pass)
{
    int answer = CLO_nothing_found;
    box b = null_box;
    if (BOX_topol_item(&b, as_node(body), 0) <= 2) CLO__consider_dist_to_box(options, &answer, CLO__solution_pvec(query), b);
    CLO_visit_state state{&answer, results, as_node(body), query, options, pass, nullptr, NULL_DOUBLE};
    const bool all = pass == -1;
    if ((all || pass == 0) && sweep_may_run(answer, options, results))
        QTP_visit_body_vertices(body, CLO__process_vertex_ext, &state);
    if ((all || pass == 1) && sweep_may_run(answer, options, results))
        QTP_visit_body_faces(body, process_surf_of_face_ext, &state);
    if ((all || pass == 2) && sweep_may_run(answer, options, results))
        QTP_visit_body_edges(body, CLO__process_edge_ext, &state);
    return answer;
}
