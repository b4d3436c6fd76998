// FCT_OUTPUT_FACETS: the end of every faceted face. `FCT__output_facets`
// triangulates the face's net under an error trap, removes two-sided
// facets, hands the green facets to graphical output and/or the output
// tables (or writes an error segment or entry when there is nothing to
// write), then frees the net, the face's loop data and the threads no other
// net still needs. Also the box of a graphical segment and the transforms
// of facet and strip data before graphical output.
//
// Invariants:
//  - after `FCT__output_facets` the face has no net and no loop data; a
//    thread it shared survives while another face's net uses it;
//  - a face with a surface that the tables hear of either wrote at least one
//    facet or has the error entry (20700, its tag);
//  - a fault of the faceter inside triangulation costs only its face; a fault
//    of any other module travels on to the caller (resignal).

#include "kernel/facet/fct.h"

#include "kernel/base/null_values.h"
#include "kernel/geometry/box.h"
#include "kernel/maths/gtr.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr const char* module_name = "FCT";
constexpr const char* file_label = "FCT_OUTPUT_FACETS";

// Told of every face this file ends, for a caller that shows progress.
FCT_face_done_hook face_done_hook = nullptr;
void* face_done_context = nullptr;
FCT_face_work_hook face_work_hook = nullptr;
void* face_work_context = nullptr;

// Whether an edge of the face's loops carries a thread.
bool face_has_threads(node* face)
{
    return FCT_each_model_halfedge(face, [](HALFEDGE_s* he) {
        return he->edge != nullptr && DS_find_ephemeral(he->edge, FCT_thread_eph) != nullptr;
    });
}

bool face_has_surface(node* face)
{
    return face != nullptr && reinterpret_cast<FACE_s*>(face)->surface != nullptr;
}

const TRANSFORM_s* as_transform(node* t) { return reinterpret_cast<const TRANSFORM_s*>(t); }

// Triangulates the face's net under a trap; false on a faceter fault, which
// is absorbed. Other modules' faults are reported again and travel on.
bool trapped_triangulation(node* face)
{
    ERR_handler_scope handler;
    try {
        return FCT_triangulate_face(face);
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        ERR_record last;
        ERR_last_error(&last);
        if (std::string_view(last.module) != module_name)
            ERR_report(module_name, file_label, "FCT__output_facets", ERR_resignal, last.code, "");
        return false;
    }
}

// Transforms n vertices of the blocks in place: positions, then normals when
// present, and `n_derivs` derivative blocks starting at block 3.
void transform_blocks(vector* vertices, int n, bool normals, int derivative_level, node* transform)
{
    if (transform == nullptr || vertices == nullptr) return;
    const TRANSFORM_s* t = as_transform(transform);
    for (int i = 0; i < n; ++i) MAT_transform_point(vertices[i], t);
    if (normals)
        for (int i = 0; i < n; ++i) MAT_transform_direction(vertices[n + i], t);
    const int n_derivs = derivative_level == 1 ? 2 : derivative_level == 2 ? 5 : 0;
    for (int d = 0; d < n_derivs; ++d)
        for (int i = 0; i < n; ++i) MAT_transform_direction(vertices[(3 + d) * n + i], t);
}

}  // namespace

void FCT_remove_green_digons(fct_net* net)
{
    // Every facet of the list, however many, so that no digon of a large
    // net is left to go out.
    std::vector<fct_facet*> digons;
    for (fct_facet* f = net->facet; f != nullptr; f = f->next) {
        if (f->colour != FCT_green || f->loop == nullptr || f->loop->halfedge == nullptr) continue;
        fct_halfedge* h = f->loop->halfedge;
        if (h->backward == h->forward) digons.push_back(f);
    }
    for (fct_facet* f : digons) FCT_kill_digon(f);
}

bool FCT__output_facets(node* face, node* transform, int index, bool go, bool tables)
{
    FCT_run* run = FCT_run_data();
    auto* net = face != nullptr ? static_cast<fct_net*>(DS_find_ephemeral(face, FCT_net_eph)) : nullptr;
    bool ok = net != nullptr;

    if (net != nullptr && run->triangulate) {
        net->tri_start_mark = DS_temp_mark();
        ok = trapped_triangulation(face);
        FCT_face_work(face, FCT_work_stage::triangulate, 1.0);
        if (ok) {
            net->tri_end_mark = DS_temp_mark();
        } else {
            FCT_free_net(face, nullptr);
            net = nullptr;
        }
    }

    if (go || tables) {
        if (ok) {
            if (net->purple_facets) {
                ERR_report(module_name, file_label, "FCT__output_facets", ERR_warning, 0,
                           "Triangulating purple facet(s)");
                triangulate_purple_facets(face);
            }
            FCT_remove_green_digons(net);
            if (go) FCT__go_output_face(face, transform, index, net);
            if (tables && FCT_tab_output_face(face, transform, index, net) == 0 && face_has_surface(face)) {
                // A face with a surface never vanishes from the tables unheard,
                // and the note says why: it kept no facet to write.
                ERR_report(module_name, file_label, "FCT_tab_output_face", ERR_warning, 0,
                           "no facet of the face was left to write: they collapsed onto lines or points, or were "
                           "trimmed away (as on a face only a few times the modelling resolution across): the face "
                           "is not faceted");
                FCT_tab_error_face(face);
            }
        } else {
            const bool has_surface = face_has_surface(face);
            if (has_surface)
                ERR_report(module_name, file_label, "FCT__output_facets", ERR_mild_internal, 0,
                           "Outputting error segment for $node", static_cast<void*>(face));
            if (go) output_error_segment(face, transform, index, has_surface);
            if (tables) FCT_tab_error_face(face);
        }
    }

    if (face != nullptr) {
        FCT_free_net(face, nullptr);
        FCT_free_loop_data(face);
        if (face_has_threads(face)) FCT__free_face_threads(face);
    }
    if (face_done_hook != nullptr) face_done_hook(face, face_done_context);
    return ok;
}

void FCT_set_face_done_hook(FCT_face_done_hook hook, void* context)
{
    face_done_hook = hook;
    face_done_context = hook != nullptr ? context : nullptr;
}

void FCT_set_face_work_hook(FCT_face_work_hook hook, void* context)
{
    face_work_hook = hook;
    face_work_context = hook != nullptr ? context : nullptr;
}

bool FCT_face_work_told() { return face_work_hook != nullptr; }

void FCT_face_work(node* face, FCT_work_stage stage, double fraction)
{
    if (face_work_hook != nullptr && face != nullptr) face_work_hook(face, stage, fraction, face_work_context);
}

void FCT_box_for_segment(box* out, node* entity, node* transform)
{
    box b = null_box;
    const int code = entity != nullptr ? BOX_topol_item(&b, entity, 0) : -1;
    if (code != 0 && code != 1) b = null_box;
    if (transform != nullptr && !interval_is_null(b.x)) GTR_transform_box(b, as_transform(transform));
    *out = b;
}

void FCT_transform_facet_data(FCT_facet_data* out, int n_facets, const int* vertex_counts, vector* vertices,
                              bool normals, bool parameters, int derivative_level, node* const* edge_tags,
                              node* transform)
{
    int n = 0;
    for (int i = 0; i < n_facets; ++i) n += vertex_counts[i];
    transform_blocks(vertices, n, normals, derivative_level, transform);
    *out = FCT_facet_data{n_facets,   vertex_counts, n, vertices, static_cast<unsigned char>(normals),
                          static_cast<unsigned char>(parameters), derivative_level, edge_tags};
}

void FCT_transform_strip_data(FCT_strip_data* out, int n_points, vector* vertices, bool normals, bool parameters,
                              int derivative_level, node* const* edge_tags, node* transform)
{
    transform_blocks(vertices, n_points, normals, derivative_level, transform);
    *out = FCT_strip_data{n_points, vertices, static_cast<unsigned char>(normals),
                          static_cast<unsigned char>(parameters), derivative_level, edge_tags};
}
