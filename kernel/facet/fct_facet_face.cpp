// FCT_FACET_FACE: the face and shell roads of the faceter.
//
// The face road (`FCT_facet_face`) decides whether a face is easy (written
// whole as rows and columns) or needs threads, makes its net and takes it
// through thread making, imprinting, crimping and refinement
// (`FCT__facets_of_face`) to output. The shell road
// (`FCT_facet_shell_with_threads`) and the face-set road make the nets of
// all faces first, then the threads of all their edges, associate and refine
// them, and only then facet and output the faces one by one, fewest
// unfaceted neighbours first, matching vertices along shared threads.
//
// Invariants:
//  - a face's net lives from net creation until `FCT__output_facets` (or the
//    easy road) frees it; a net with a `trim_start_mark` has been faceted;
//  - knots imprinting added to shared threads are moved past the net's trim
//    range before the range is freed, so that no thread keeps a freed knot;
//  - a fault of the faceter in one face costs only that face (its net freed,
//    an error segment or table entry written); a fault of any other module
//    is reported again (resignal) and reaches the caller;
//  - every pass and walk is bounded; the associate-and-refine passes stop
//    after `FCT_refine_pass_cap` with a warning.
//
// The shell road's reports carry the label FCT_VERTEX_MATCHING, the face
// road's FCT_FACET_FACE.

#include "kernel/facet/fct.h"
#include "kernel/facet/qtp.h"
#include "kernel/facet/ren.h"

#include "kernel/base/null_values.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char* module_name = "FCT";
constexpr const char* file_label = "FCT_FACET_FACE";
constexpr const char* shell_label = "FCT_VERTEX_MATCHING";

constexpr int walk_cap = 1 << 24;

FACE_s* F(node* face) { return reinterpret_cast<FACE_s*>(face); }

fct_net* net_of(node* face)
{
    return face != nullptr ? static_cast<fct_net*>(DS_find_ephemeral(face, FCT_net_eph)) : nullptr;
}

bool has_surface(node* face) { return face != nullptr && F(face)->surface != nullptr; }

// Calls fn(model halfedge) for every halfedge of every loop of the face whose
// first halfedge has an edge.
template <class Fn>
void each_edge_halfedge(node* face, Fn&& fn)
{
    int loops = 0;
    for (LOOP_s* loop = F(face)->loop; loop != nullptr && ++loops < walk_cap; loop = loop->next) {
        HALFEDGE_s* const first = loop->halfedge;
        if (first == nullptr || first->edge == nullptr) continue;
        HALFEDGE_s* he = first;
        int steps = 0;
        do {
            fn(he);
            he = he->forward;
        } while (he != nullptr && he != first && ++steps < walk_cap);
    }
}

// The threads of a model halfedge: spike A, the edge thread (unless null),
// spike B; a spike only when one of its fin entries is the halfedge, or
// with `every_spike` whenever the edge thread has one (a spike carries the
// fins of the other faces of a cusp, whose edge thread may have become
// null: they are still the face's neighbours).
int threads_of(fct_thread* out[3], HALFEDGE_s* he, bool every_spike = false)
{
    if (he->edge == nullptr) return 0;
    auto* thread = static_cast<fct_thread*>(DS_find_ephemeral(he->edge, FCT_thread_eph));
    if (thread == nullptr) return 0;
    const bool plus = he->sense != '-';
    fct_thread* const a = plus ? thread->backward_spike : thread->forward_spike;
    fct_thread* const b = plus ? thread->forward_spike : thread->backward_spike;
    const node* h = reinterpret_cast<node*>(he);
    int n = 0;
    if (a != nullptr && (every_spike || FCT_fin_index_of(a, h) >= 0)) out[n++] = a;
    if (thread->type != FCT_thread_null) out[n++] = thread;
    if (b != nullptr && (every_spike || FCT_fin_index_of(b, h) >= 0)) out[n++] = b;
    return n;
}

// Moves every non-permanent knot of the face's threads to the newest end of
// the temporary frame, past the net's trim range, so that freeing the range
// leaves the shared threads whole.
void move_temporary_knots_past_trim(node* face, fct_net* net)
{
    if (net == nullptr || net->trim_start_mark == nullptr) return;
    net->trim_end_mark = DS_temp_mark();
    each_edge_halfedge(face, [&](HALFEDGE_s* he) {
        fct_thread* threads[3];
        const int n = threads_of(threads, he);
        for (int k = 0; k < n; ++k) {
            int steps = 0;
            for (fct_knot* knot = threads[k]->first_knot; knot != nullptr && ++steps < walk_cap; knot = knot->next)
                if (!knot->permanent) DS_reincarnate(knot, 2, nullptr);
        }
    });
}

// Runs fn() under a trap: a faceter fault gives false (and sets `faulted`
// when given), a fault of another module is reported again (resignal, from
// `routine`) and travels on.
template <class Fn>
bool trapped(const char* label, const char* routine, Fn&& fn, bool* faulted = nullptr)
{
    ERR_handler_scope handler;
    try {
        return fn();
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        if (faulted != nullptr) *faulted = true;
        ERR_record last;
        ERR_last_error(&last);
        if (std::string_view(last.module) != module_name)
            ERR_report(module_name, label, routine, ERR_resignal, last.code, "");
        return false;
    }
}

// Moves `a` by whole periods (one shift, by floor) to the image nearest `b`.
double nearest_image(double a, double b, double period)
{
    return a + std::floor((b - a) / period + 0.5) * period;
}

// ---------------------------------------------------------------------------
// The face road
// ---------------------------------------------------------------------------

bool facet_easy_face(node* face, node* transform, int index)
{
    FCT_run* run = FCT_run_data();
    fct_net* net = net_of(face);
    auto as_green_net = [&](bool go, bool tables) {
        // Facets that failed to be made fail the face: no part of them is
        // written.
        if (!FCT__make_net_facets(face)) FCT_free_net(face, nullptr);
        for (fct_facet* f = net_of(face) != nullptr ? net_of(face)->facet : nullptr; f != nullptr; f = f->next)
            if (f->colour == FCT_amber) f->colour = FCT_green;
        FCT__output_facets(face, transform, index, go, tables);
    };
    if (run->go_output && net != nullptr) {
        switch (net->su_type) {
        case FCT_net_su_swept: output_swept_face(face, transform, index, net); break;
        case FCT_net_su_spun: output_spun_face(face, transform, index, net); break;
        case FCT_net_su_blend: output_blend_face(face, transform, index, net); break;
        case FCT_net_su_cells: output_cell_face(face, transform, index, net, true); break;
        case FCT_net_su_tree: as_green_net(true, false); break;
        default:
            ERR_report(module_name, file_label, "facet_easy_face", ERR_mild_internal, 0,
                       "Unrecognised type in $fct_net", static_cast<void*>(net));
            break;
        }
    }
    if (run->table_output && net_of(face) != nullptr) as_green_net(false, true);
    FCT_free_net(face, nullptr);
    return true;
}

// The thread stages before imprinting; false at the first that fails.
bool thread_stages(node* face)
{
    return FCT__make_face_threads(face) && FCT__delete_temporary_knots(face, false) &&
           FCT__associate_face_threads(face) && FCT__visit_face_strands(face);
}

// Checks and refines the face's threads: whether its net came out refined.
bool threads_refined(node* face, bool first_time)
{
    FCT__check_and_refine_threads(face, first_time);
    const auto* net = static_cast<const fct_net*>(DS_find_ephemeral(face, FCT_net_eph));
    return net != nullptr && net->refined;
}

void check_and_refine_with_warning(node* face, bool first_time)
{
    if (!threads_refined(face, first_time))
        ERR_report(module_name, file_label, "facet_face_with_threads", ERR_warning, 0,
                   "Thread refining had problems but carry on. Watch out for problems in imprinting");
}

bool facet_face_with_threads(node* face, node* transform, int index)
{
    FCT_run* run = FCT_run_data();
    if (thread_stages(face)) {
        check_and_refine_with_warning(face, true);
        if (FCT__trapped_facets_of_face(face)) {
            FCT__output_facets(face, transform, index, run->go_output, run->table_output);
            return true;
        }
    }
    FCT_free_net(face, nullptr);
    FCT__output_facets(face, transform, index, run->go_output, run->table_output);
    return false;
}

// ---------------------------------------------------------------------------
// The shell and face-set roads
// ---------------------------------------------------------------------------

void make_net(node* face)
{
    if (!has_surface(face)) return;
    if (!FCT__make_face_net(face, null_interval, null_interval, false)) FCT_free_net(face, nullptr);
    if (net_of(face) == nullptr)
        ERR_report(module_name, shell_label, "make_net", ERR_mild_internal, 0,
                   "Failed to create net for $node: the faceter could not lay its net over the face (a face large "
                   "for the tolerance "
                   "may need a coarser one)",
                   static_cast<void*>(face));
}

void make_threads(node* face)
{
    each_edge_halfedge(face, [&](HALFEDGE_s* he) {
        const bool made = trapped(shell_label, "make_threads",
                                  [&] { return FCT__make_halfedge_thread(reinterpret_cast<node*>(he)); });
        if (!made) {
            if (auto* thread = static_cast<fct_thread*>(DS_find_ephemeral(he->edge, FCT_thread_eph)))
                FCT_free_thread(thread);
        }
        if (DS_find_ephemeral(he->edge, FCT_thread_eph) == nullptr && he->edge->halfedge != nullptr &&
            FCT__he_needs_thread(reinterpret_cast<node*>(he->edge->halfedge)))
            ERR_report(module_name, shell_label, "make_threads", ERR_mild_internal, 0,
                       "Failed to create thread for $node: the faceter could not lay its points along the edge", static_cast<void*>(he->edge));
    });
}

// A face whose net could not be made is associated too: the association
// fails and the face is named again for it.
void associate_threads(node* face)
{
    const bool ok = trapped(shell_label, "associate_threads", [&] { return FCT__associate_face_threads(face); });
    if (!ok) FCT_free_net(face, nullptr);
    if (has_surface(face) && net_of(face) == nullptr)
        ERR_report(module_name, shell_label, "associate_threads", ERR_mild_internal, 0,
                   "Failed to associate threads for $node: the faceter could not join its net to the points along "
                   "its edges",
                   static_cast<void*>(face));
}

void refine_threads(node* face, int pass)
{
    const bool ok = trapped(shell_label, "refine_threads", [&] {
        return FCT__visit_face_strands(face) && threads_refined(face, pass == 0);
    });
    if (!ok) FCT_free_net(face, nullptr);
    if (net_of(face) == nullptr)
        ERR_report(module_name, shell_label, "refine_threads", ERR_mild_internal, 0,
                   "Failed to refine threads for $node: the faceter could not refine the points along its edges to "
                   "the tolerance (a face "
                   "large for the tolerance may need a coarser one)",
                   static_cast<void*>(face));
}

// Associates the threads with every face's net, then refines in passes while
// some net is unrefined, at most `FCT_refine_pass_cap` passes.
void associate_and_refine(const std::vector<node*>& faces)
{
    for (node* face : faces) {
        associate_threads(face);
        FCT_face_work(face, FCT_work_stage::associate, 1.0);
    }
    for (int pass = 0;; ++pass) {
        bool called = false;
        for (node* face : faces) {
            fct_net* net = net_of(face);
            if (net == nullptr || net->refined) continue;
            if (pass >= FCT_refine_pass_cap) {
                ERR_report(module_name, shell_label, "associate_and_refine", ERR_warning, 0,
                           "Thread refining had problems but carry on. Watch out for problems in imprinting");
                return;
            }
            refine_threads(face, pass);
            called = true;
        }
        if (!called) return;
    }
}

// Calls fn(thread, entry) for every fin entry of every thread of the face's
// model halfedges, both spikes of each edge thread included.
template <class Fn>
void each_fin_entry(node* face, Fn&& fn)
{
    each_edge_halfedge(face, [&](HALFEDGE_s* he) {
        fct_thread* threads[3];
        const int n = threads_of(threads, he, true);
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < threads[k]->fin_count; ++i) fn(threads[k], threads[k]->fins[i]);
    });
}

node* face_of_fin(const fct_fin& fin)
{
    auto* he = reinterpret_cast<HALFEDGE_s*>(fin.halfedge);
    return he != nullptr && he->loop != nullptr ? reinterpret_cast<node*>(he->loop->face) : nullptr;
}

// Calls fn(net, face) once for each distinct other net that shares a thread
// with the face (its fin entries name it), in the order first met. A face
// of many edges has as many neighbours: they are told apart by a set, not
// by a search of those found.
template <class Fn>
void each_waiting_neighbour(node* face, fct_net* net, Fn&& fn)
{
    std::unordered_set<fct_net*> found;
    each_fin_entry(face, [&](fct_thread*, const fct_fin& fin) {
        if (fin.net == nullptr || fin.net == net || !found.insert(fin.net).second) return;
        fn(fin.net, face_of_fin(fin));
    });
}

// `FCT_leave_neighbours`, telling `touched` (when given) the faces whose
// nets it changed.
void leave_neighbours(node* face, fct_net* net, std::vector<node*>* touched)
{
    each_waiting_neighbour(face, net, [&](fct_net* other, node* other_face) {
        --other->neighbours;
        if (touched != nullptr) touched->push_back(other_face);
    });
}

// How one road names and numbers its faces.
struct road {
    const char* routine;
    node* transform;
    bool count_neighbours;
    int item_index;
    const std::vector<node*>* faces;
    const std::unordered_map<node*, int>* indices;  // per face its entry index (face-set road)
    // The faces whose nets the last `facet_and_output` started, changed the
    // neighbour counts of, or replaced (shell road).
    std::vector<node*>* touched;

    int index_of(node* face) const
    {
        if (indices == nullptr) return item_index;
        const auto found = indices->find(face);
        return found != indices->end() ? found->second : item_index;
    }
};

void output_face(const road& r, node* face)
{
    FCT_run* run = FCT_run_data();
    FCT__output_facets(face, r.transform, r.index_of(face), run->go_output, run->table_output);
}

// Facets the chosen face F, its waiting neighbours, matches vertices along
// F's threads and outputs F.
void facet_and_output(const road& r, node* face)
{
    FCT_run* run = FCT_run_data();
    fct_net* net = net_of(face);
    bool ok = true;
    if (net->trim_start_mark == nullptr) {
        if (r.count_neighbours) leave_neighbours(face, net, r.touched);
        ok = FCT__trapped_facets_of_face(face);
        net = net_of(face);
    }
    if (ok && net != nullptr) {
        bool need = net->temporary_knots;
        // The waiting neighbours in the order their fin entries are met.
        std::vector<node*> neighbours;
        std::unordered_set<node*> listed;
        each_fin_entry(face, [&](fct_thread*, const fct_fin& fin) {
            if (fin.net == nullptr || fin.net == net) return;
            // A neighbour faceted earlier (as the neighbour of another
            // face) may have left temporary knots on a thread it shares
            // with this face, which this face's facets do not have yet.
            if (fin.net->trim_start_mark != nullptr) {
                need = need || fin.net->temporary_knots;
                return;
            }
            node* g = face_of_fin(fin);
            if (listed.insert(g).second) neighbours.push_back(g);
        });
        for (node* g : neighbours) {
            fct_net* gnet = net_of(g);
            if (gnet == nullptr || gnet->trim_start_mark != nullptr) continue;
            if (r.touched != nullptr) r.touched->push_back(g);
            if (r.count_neighbours) leave_neighbours(g, gnet, r.touched);
            if (!FCT__trapped_facets_of_face(g)) {
                need = true;
                FCT_free_net(g, nullptr);
                output_face(r, g);
            } else if (net_of(g) != nullptr) {
                need = need || net_of(g)->temporary_knots;
            }
        }
        if (run->match_vertices && need) {
            each_edge_halfedge(face, [&](HALFEDGE_s* he) {
                if (!ok) return;
                fct_thread* threads[3];
                const int n = threads_of(threads, he);
                for (int k = 0; k < n && ok; ++k) {
                    fct_thread* thread = threads[k];
                    bool faulted = false;
                    ok = trapped(
                        shell_label, r.routine, [&] { return FCT__vertex_match_thread(thread); }, &faulted);
                    // A walk that did not reach its knot costs this face
                    // only: the other face's net is whole, its vertices
                    // matched up to where the walk stopped.
                    if (ok || !faulted) continue;
                    // A fault may have left the other net half changed: the
                    // thread's other face goes with it.
                    thread->vx_start_mark = nullptr;
                    thread->vx_end_mark = nullptr;
                    if (thread->fin_count > 1) {
                        const fct_fin& other = thread->fins[thread->fins[0].net == net ? 1 : 0];
                        node* g = face_of_fin(other);
                        if (g != nullptr && g != face) {
                            FCT_free_net(g, nullptr);
                            output_face(r, g);
                        }
                    }
                }
            });
        }
    }
    if (!ok) FCT_free_net(face, nullptr);
    if (ok && run->tolerant_topology)
        each_edge_halfedge(face, [&](HALFEDGE_s* he) { FCT__crimp_halfedge(reinterpret_cast<node*>(he), true); });
    output_face(r, face);
}

// The shell road's choice of the next face: among the faceted but not
// output faces, else among all with a net: fewest `neighbours`, then most
// `total_neighbours`, then the first in shell order. Each face is kept in
// one of two heaps by that order, pushed again with its new key whenever
// `facet_and_output` touches it; an entry whose key or state no longer
// matches its face is dropped when it comes to the top, so that each choice
// costs a logarithm of the shell's size instead of a scan of every face.
class face_queue {
public:
    explicit face_queue(const std::vector<node*>& faces) : faces_(faces)
    {
        for (std::size_t k = 0; k < faces.size(); ++k) {
            position_.emplace(faces[k], k);
            push(k);
        }
    }

    // Enters the face (again) with the key and state it has now.
    void touch(node* face)
    {
        const auto found = position_.find(face);
        if (found != position_.end()) push(found->second);
    }

    node* next()
    {
        for (auto* heap : {&faceted_, &waiting_}) {
            while (!heap->empty()) {
                const entry top = heap->front();
                if (current(top, heap == &faceted_)) return faces_[top.position];
                std::pop_heap(heap->begin(), heap->end(), later);
                heap->pop_back();
            }
        }
        return nullptr;
    }

private:
    struct entry {
        int neighbours;
        int total;
        std::size_t position;
        const fct_net* net;
    };

    // Heap order: the entry to choose first is at the front.
    static bool later(const entry& a, const entry& b)
    {
        if (a.neighbours != b.neighbours) return a.neighbours > b.neighbours;
        if (a.total != b.total) return a.total < b.total;
        return a.position > b.position;
    }

    bool current(const entry& e, bool faceted) const
    {
        const fct_net* net = net_of(faces_[e.position]);
        return net != nullptr && net == e.net && (net->trim_start_mark != nullptr) == faceted &&
               net->neighbours == e.neighbours && net->total_neighbours == e.total;
    }

    void push(std::size_t k)
    {
        const fct_net* net = net_of(faces_[k]);
        if (net == nullptr) return;
        auto& heap = net->trim_start_mark != nullptr ? faceted_ : waiting_;
        heap.push_back({net->neighbours, net->total_neighbours, k, net});
        std::push_heap(heap.begin(), heap.end(), later);
    }

    const std::vector<node*>& faces_;
    std::unordered_map<node*, std::size_t> position_;
    std::vector<entry> faceted_;
    std::vector<entry> waiting_;
};

void facet_shell(const road& r)
{
    const std::vector<node*>& faces = *r.faces;
    for (node* face : faces)
        if (net_of(face) == nullptr) output_face(r, face);
    for (node* face : faces)
        if (fct_net* net = net_of(face)) FCT_count_neighbours(face, net);

    // The first face: fewest neighbours, the first among equals.
    node* face = nullptr;
    for (node* f : faces)
        if (net_of(f) != nullptr && (face == nullptr || net_of(f)->neighbours < net_of(face)->neighbours)) face = f;
    face_queue queue(faces);
    int rounds = 0;
    while (face != nullptr && ++rounds < walk_cap) {
        r.touched->clear();
        facet_and_output(r, face);
        for (node* touched : *r.touched) queue.touch(touched);
        face = queue.next();
    }
}

void facet_faces(const road& r)
{
    const std::vector<node*>& faces = *r.faces;
    for (node* face : faces)
        if (net_of(face) == nullptr) output_face(r, face);
    for (node* face : faces)
        if (net_of(face) != nullptr) facet_and_output(r, face);
}

void shell_faces(std::vector<node*>* out, SHELL_s* shell)
{
    int n = 0;
    for (FACE_s* f = shell->face; f != nullptr && ++n < walk_cap; f = f->next) out->push_back(reinterpret_cast<node*>(f));
}

}  // namespace

// ---------------------------------------------------------------------------
// Face road
// ---------------------------------------------------------------------------

bool FCT_same_parm_in_class(double a, double b, int p_space_start, double period)
{
    const double tolerance = RES_angular();
    if (std::fabs(b - a) <= tolerance) return true;
    if (p_space_start != 0 || !(period > 0.0)) return false;
    return std::fabs(b - nearest_image(a, b, period)) <= tolerance;
}

bool FCT_face_is_easy(interval* u, interval* v, node* face, bool few)
{
    FCT_run* run = FCT_run_data();
    const FCT_control* control = run->control;
    const double linear = RES_linear();
    bool box_ok = QTP_face_uv_box(u, v, F(face)) == 1 && u->high - u->low > linear && v->high - v->low > linear;
    if (!box_ok) *u = *v = null_interval;
    bool easy = box_ok;

    node* surface = F(face)->surface;
    const bool plane = surface != nullptr && DS_node_type(surface) == PLANE_nt;
    bool settled = false;
    if (plane) {
        if (!run->crimp) {
            easy = true;
            settled = true;
        } else if (!control->max_sides_set) {
            return false;
        }
    }
    if (!settled && !run->crimp) {
        easy = true;
        settled = true;
    }
    if (!settled) {
        if (!few && !control->no_net_refinement) return false;
        if (run->const_parm_threads) {
            each_edge_halfedge(face, [&](HALFEDGE_s* he) {
                if (easy && FCT__he_needs_thread(reinterpret_cast<node*>(he)))
                    easy = FCT_edge_coarse_for_surface(face, reinterpret_cast<node*>(he->edge));
            });
        } else {
            int loops = 0;
            for (LOOP_s* loop = F(face)->loop; loop != nullptr && ++loops < walk_cap; loop = loop->next)
                if (loop->halfedge != nullptr && loop->halfedge->edge != nullptr) easy = false;
        }
        if (!easy) return false;
    }

    if (control->want_edge_tags || control->want_parameters) {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, surface);
        int on_side[4] = {0, 0, 0, 0};  // u low, u high, v low, v high
        each_edge_halfedge(face, [&](HALFEDGE_s* he) {
            if (!easy || !FCT__he_needs_thread(reinterpret_cast<node*>(he))) return;
            double value = NULL_DOUBLE;
            unsigned char constant_u = 0;
            char letter = '?';
            interval range = null_interval;
            if (QTP_halfedge_pbox(&value, &constant_u, &letter, &range, he) != 1) {
                easy = false;
                return;
            }
            const interval& side = constant_u ? *u : *v;
            const int start_class = constant_u ? space.u_start : space.v_start;
            const interval& natural = constant_u ? space.u : space.v;
            const double period = natural.high - natural.low;
            int counter = -1;
            if (FCT_same_parm_in_class(value, side.low, start_class, period)) counter = constant_u ? 0 : 2;
            else if (FCT_same_parm_in_class(value, side.high, start_class, period)) counter = constant_u ? 1 : 3;
            if (counter < 0 || ++on_side[counter] > 1) easy = false;
        });
    }
    return easy;
}

void FCT_facet_face(node* face, node* transform, int index, const REN_view_record* view, bool few)
{
    FCT_run* run = FCT_run_data();
    const FCT_control* control = run->control;
    if (control != nullptr && control->cull_by_view && view != nullptr && F(face)->shell != nullptr) {
        SHELL_s* shell = F(face)->shell;
        BODY_s* body = shell->region != nullptr ? shell->region->body : shell->body;
        if (body != nullptr && body->body_type == 1) {
            // A parallel view is seen along its direction, a perspective
            // one from its eye.
            const QSU_view_t sight = view->parallel ? QSU_view_t{1, view->direction} : QSU_view_t{0, view->eye};
            const int property = QTP_view_property(face, &sight);
            if (property == QTP_view_back || property == QTP_view_edge_on) return;
        }
    }
    interval u = null_interval, v = null_interval;
    bool easy = has_surface(face) && FCT_face_is_easy(&u, &v, face, few);
    const bool made = has_surface(face) && FCT__make_face_net(face, u, v, easy);
    fct_net* net = net_of(face);
    if (easy && net != nullptr) {
        switch (net->su_type) {
        case FCT_net_su_swept:
        case FCT_net_su_blend: easy = !control->want_strips; break;
        case FCT_net_su_spun: easy = !(control->want_strips && control->want_edge_tags); break;
        case FCT_net_su_tree: easy = true; break;
        default: easy = false; break;
        }
    } else {
        easy = false;
    }
    if (!made) {
        FCT__output_facets(face, transform, index, run->go_output, run->table_output);
    } else if (net != nullptr) {
        if (easy) facet_easy_face(face, transform, index);
        else facet_face_with_threads(face, transform, index);
    }
}

bool FCT__facets_of_face(node* face)
{
    FCT_run* run = FCT_run_data();
    const FCT_control* control = run->control;
    fct_net* net = net_of(face);
    bool ok = FCT__make_net_facets(face);
    net = net_of(face);
    if (net != nullptr) net->trim_start_mark = DS_temp_mark();

    int l = 3;
    if (ok) {
        fct_knot* knot = nullptr;
        int fin = -1;
        l = FCT__imprint_threads(&knot, &fin, face);
        if (l == 1 || l == 3) {
            move_temporary_knots_past_trim(face, net);
            interval u = null_interval, v = null_interval;
            FCT_expand_net_box(&u, &v, face, knot, fin);
            FCT__delete_temporary_knots(face, true);
            FCT__dissociate_face_threads(face);
            FCT_free_net(face, nullptr);
            const bool remade = FCT__make_face_net(face, u, v, false) && FCT__associate_face_threads(face) &&
                                FCT__make_net_facets(face);
            net = net_of(face);
            if (net != nullptr) net->trim_start_mark = DS_temp_mark();
            ok = false;
            if (remade) {
                l = FCT__imprint_threads(&knot, &fin, face);
                if (l == 0 || l == 2) {
                    ERR_report(module_name, file_label, "FCT__facets_of_face", ERR_warning, 0,
                               "Facet trimming recovered but parameter box is probably too small for $node",
                               static_cast<void*>(face));
                    ok = true;
                }
            }
        }
        if (l == 2)
            ERR_report(module_name, file_label, "FCT__facets_of_face", ERR_warning, 0, "No threads on face $=node",
                       static_cast<void*>(face));
        if (ok && l != 2) ok = FCT__colour_imprinted_net(face);
    }

    if (!control->no_net_refinement && l != 2) {
        if (ok) {
            if (!control->shell_threads && run->tolerant_topology) ok = FCT__crimp_face(face);
            if (ok) ok = FCT__straighten_face_strands(face);
            if (ok && run->refine_by_angle) FCT__smooth_folds(face);
        }
        if (run->refine_coarse_edges && ok) ok = FCT__refine_coarse_edges(face);
    }
    move_temporary_knots_past_trim(face, net_of(face));
    return ok;
}

bool FCT__trapped_facets_of_face(node* face)
{
    ERR_handler_scope handler;
    try {
        return FCT__facets_of_face(face);
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        ERR_record last;
        ERR_last_error(&last);
        if (std::string_view(last.module) != module_name)
            ERR_report(module_name, file_label, "FCT__facets_of_face", ERR_resignal, last.code, "");
        // A faceter fault costs the face: its knots first leave the trim
        // range, so that no shared thread keeps a freed knot.
        fct_net* net = net_of(face);
        if (net != nullptr && net->trim_start_mark != nullptr) move_temporary_knots_past_trim(face, net);
        FCT_free_net(face, nullptr);
        return false;
    }
}

void FCT_expand_net_box(interval* u_out, interval* v_out, node* face, fct_knot* knot, int fin)
{
    node* surface = F(face)->surface;
    fct_net* net = net_of(face);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    double ulo = net->uu.low, uhi = net->uu.high, vlo = net->vv.low, vhi = net->vv.high;

    if (knot != nullptr && fin >= 0) {
        fct_fvec& e = knot->evals[fin].fvec;
        if (net->u_period != NULL_DOUBLE && e.singular != 'u' && e.u != NULL_DOUBLE)
            e.u = nearest_image(e.u, (ulo + uhi) / 2.0, net->u_period);
        if (net->v_period != NULL_DOUBLE && e.singular != 'v' && e.v != NULL_DOUBLE)
            e.v = nearest_image(e.v, (vlo + vhi) / 2.0, net->v_period);
        if (e.u != NULL_DOUBLE) {
            ulo = std::fmin(ulo, e.u);
            uhi = std::fmax(uhi, e.u);
        }
        if (e.v != NULL_DOUBLE) {
            vlo = std::fmin(vlo, e.v);
            vhi = std::fmax(vhi, e.v);
        }
    }

    const double linear = RES_linear();
    auto evaluates = [&](double u, double v) {
        svec point{};
        return ERR_protect([&] { return QSU_svec_at_parms(&point, nullptr, 0, 0, u, v, surface, false, false) == 0; },
                           [](const ERR_record&) { return false; });
    };
    // Widens one direction; `at` evaluates the surface at a value of it.
    auto widen = [&](double lo, double hi, int start, int end, interval natural, auto&& at) {
        const double w = hi - lo;
        interval out = null_interval;
        switch (start) {
        case 0:
        case 2: out.low = lo - 0.1 * w; break;
        case 3: out.low = natural.low; break;
        case 1:
            out.low = lo - 0.1 * w;
            if (!(out.low < natural.low - linear && at(out.low))) out.low = natural.low;
            break;
        default:
            ERR_report(module_name, file_label, "expand_net_box", ERR_mild_internal, 0, "Unexpected enum");
            break;
        }
        switch (end) {
        case 0:
            out.high = hi + 0.1 * w;
            if (out.low != NULL_DOUBLE && out.high - out.low > natural.high - natural.low) out = natural;
            break;
        case 1:
            out.high = hi + 0.1 * w;
            if (!(out.high > natural.high + linear && at(out.high))) out.high = natural.high;
            break;
        case 2: out.high = hi + 0.1 * w; break;
        case 3: out.high = natural.high; break;
        default:
            ERR_report(module_name, file_label, "expand_net_box", ERR_mild_internal, 0, "Unexpected enum");
            out.high = NULL_DOUBLE;
            break;
        }
        return out;
    };
    *u_out = widen(ulo, uhi, space.u_start, space.u_end, space.u,
                   [&](double u) { return evaluates(u, (vlo + vhi) / 2.0); });
    // The v ends are tried at the middle of the u box as the knot extended
    // it, as the u ends were tried at the middle of its v box.
    const double umid = (ulo + uhi) / 2.0;
    *v_out = widen(vlo, vhi, space.v_start, space.v_end, space.v, [&](double v) { return evaluates(umid, v); });
}

fct_net* FCT__facet_face_for_mas(node* face)
{
    interval u = null_interval, v = null_interval;
    if (QTP_parameter_box(&u, &v, face, 1, nullptr) != 1) return nullptr;
    if (!FCT__make_face_net(face, u, v, false)) return nullptr;
    if (!thread_stages(face)) return nullptr;
    check_and_refine_with_warning(face, true);
    if (!FCT__facets_of_face(face) || !FCT_triangulate_face(face)) return nullptr;
    return net_of(face);
}

// ---------------------------------------------------------------------------
// Shell and face-set roads
// ---------------------------------------------------------------------------

void FCT_count_neighbours(node* face, fct_net* net)
{
    int n = 0;
    each_waiting_neighbour(face, net, [&](fct_net*, node*) { ++n; });
    net->neighbours = n;
    net->total_neighbours = n;
}

void FCT_leave_neighbours(node* face, fct_net* net) { leave_neighbours(face, net, nullptr); }

void FCT_facet_shell_with_threads(node* shell, node* transform, int index)
{
    node* mark = DS_temp_mark();
    std::vector<node*> faces;
    shell_faces(&faces, reinterpret_cast<SHELL_s*>(shell));
    for (node* face : faces) {
        make_net(face);
        FCT_face_work(face, FCT_work_stage::net, 1.0);
    }
    for (node* face : faces) {
        make_threads(face);
        FCT_face_work(face, FCT_work_stage::threads, 1.0);
    }
    associate_and_refine(faces);
    std::vector<node*> touched;
    const road r{"facet_shell", transform, true, index, &faces, nullptr, &touched};
    facet_shell(r);
    DS_temp_clear(mark);
}

void FCT_facet_face_set_with_threads(REN_facet_entry* entries, node* transform)
{
    std::vector<node*> faces;
    std::unordered_map<node*, int> indices;  // a face listed twice keeps its first entry's index
    int n = 0;
    for (REN_facet_entry* e = entries; e != nullptr && ++n < walk_cap; e = e->next) {
        faces.push_back(e->topology);
        indices.emplace(e->topology, e->index);
    }
    for (node* face : faces) make_net(face);
    for (node* face : faces) make_threads(face);
    associate_and_refine(faces);
    const road r{"facet_faces", transform, false, 0, &faces, &indices, nullptr};
    facet_faces(r);
}
