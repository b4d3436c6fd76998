// The entries through which faces receive new surfaces (file label
// "LOP_REPLACE_ENTRIES"): two take a list of faces with a parallel list of
// surfaces (one also with senses and an options record), one replaces the
// surface of one face in offset mode, keeping chosen loops fixed. Each
// checks its input, prepares the surfaces, hangs them on the faces as trial
// surfaces, records the original tags of the body's entities and hands over
// to `LOP_replace_faces`.
//
// Invariants: refused input changes nothing; a surface owned by an entity
// is never given to a face itself (one copy serves every position it
// occupies); a sheet body is in manifold form only for the length of the
// call, whatever way the call ends; the offset entry leaves nothing behind
// in the temporary store but its result list, which lives in the caller's
// frame; any failure, an error raised inside included, is answered with the
// body (and the caller's face list) as it was (lop_restore_point.h).
#include <algorithm>
#include <exception>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/local_ops/lop.h"
#include "kernel/local_ops/lop_restore_point.h"
#include "kernel/model/eul.h"
#include "kernel/model/lop.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_REPLACE_ENTRIES";

void warn(const char* text) { ERR_report(module_name, file_label, "check_replace_fa_surf_data", ERR_warning, 0, text); }

// Every surface node starts with the same geometry header.
char& sense_of_surface(node* surface) { return reinterpret_cast<PLANE_s*>(surface)->sense; }
node* owner_of_surface(node* surface) { return reinterpret_cast<PLANE_s*>(surface)->owner; }

bool owned_by_entity(node* surface)
{
    node* owner = owner_of_surface(surface);
    return owner != nullptr && DS_node_type(owner) != WORLD_nt;
}

BODY_s* body_of_face(const FACE_s* face)
{
    return face->shell != nullptr ? face->shell->body : nullptr;
}

// A sheet body in manifold form for the length of the scope.
class manifold_sheet_scope {
public:
    explicit manifold_sheet_scope(BODY_s* body) : body_(body)
    {
        if (body_ == nullptr || body_->body_type != EUL_sheet_body) return;
        EUL_make_body_manifold(body_);
        active_ = true;
    }
    ~manifold_sheet_scope() noexcept(false)
    {
        if (!active_ || !DS_validate(LOP_as_node(body_), BODY_nt)) return;
        if (std::uncaught_exceptions() == 0) {
            MOD_revert_manifold_body(body_);
            return;
        }
        // Already unwinding: a failure of the revert must not end the process.
        try {
            MOD_revert_manifold_body(body_);
        } catch (...) {
        }
    }
    manifold_sheet_scope(const manifold_sheet_scope&) = delete;
    manifold_sheet_scope& operator=(const manifold_sheet_scope&) = delete;

private:
    BODY_s* body_;
    bool active_ = false;
};

std::vector<node*> entries_of(LIST_s* list)
{
    std::vector<node*> out;
    for (int i = 1; i <= LIS_length(list); ++i) out.push_back(LIS_pointer_at(list, i));
    return out;
}

// Copies each surface owned by an entity once; the copy takes its place at
// every position where it occurs.
void copy_owned_surfaces(std::vector<node*>& surfaces)
{
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        node* s = surfaces[i];
        if (s == nullptr || !owned_by_entity(s)) continue;
        node* copy = GDS_copy_with_dependents(s, DS_permanent);
        for (std::size_t j = i; j < surfaces.size(); ++j)
            if (surfaces[j] == s) surfaces[j] = copy;
    }
}

// Surfaces shared by faces of differing senses: the '-' faces take one
// reversed copy; a surface held by '-' faces alone is reversed in place.
void orient_shared_surfaces(const std::vector<FACE_s*>& faces, std::vector<node*>& surfaces)
{
    std::vector<bool> handled(faces.size(), false);
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (handled[i]) continue;
        node* s = surfaces[i];
        std::vector<std::size_t> sharing;
        bool mixed = false;
        for (std::size_t j = 0; j < faces.size(); ++j)
            if (surfaces[j] == s) {
                sharing.push_back(j);
                handled[j] = true;
                if (faces[j]->sense != faces[i]->sense) mixed = true;
            }
        if (mixed) {
            node* reversed = GDS_reverse(s, true, DS_permanent);
            for (std::size_t j : sharing)
                if (faces[j]->sense == '-') surfaces[j] = reversed;
        } else if (faces[i]->sense == '-') {
            GDS_reverse(s, false, DS_permanent);
        }
    }
}

// Each face takes a surface whose sense agrees with its flag (equal to the
// face's with the flag set, differing with it clear), else a reversed copy.
void orient_by_senses(const std::vector<FACE_s*>& faces, std::vector<node*>& surfaces, LIST_s* senses)
{
    for (std::size_t i = 0; i < faces.size(); ++i) {
        int flag = 1;
        if (senses != nullptr) LIS_get_entries(&flag, senses, static_cast<int>(i) + 1, 1);
        const bool equal = sense_of_surface(surfaces[i]) == faces[i]->sense;
        if (equal != (flag != 0)) surfaces[i] = GDS_reverse(surfaces[i], true, DS_permanent);
    }
}

void fresh_zero_marker(void* n)
{
    DS_free_any_ephemeral(n, LOP_eph_smoothness);
    auto* byte = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
    DS_attach_ephemeral(n, byte, LOP_eph_smoothness);
}

// Whether the face has an edge between it and a face without surface, or
// an edge of two halfedges only one of which lies in a loop.
bool has_edge_to_rubber(FACE_s* face)
{
    for (LOOP_s* l : QTP__face_loops(face))
        for (HALFEDGE_s* h : QTP__loop_ring(l)) {
            if (h->edge == nullptr) continue;
            const std::vector<HALFEDGE_s*> ring = QTP__edge_ring(h->edge);
            if (ring.size() == 2 && ((ring[0]->loop == nullptr) != (ring[1]->loop == nullptr))) return true;
            int with_surface = 0, faces = 0;
            for (HALFEDGE_s* g : ring)
                if (g->loop != nullptr) {
                    ++faces;
                    if (g->loop->face->surface != nullptr) ++with_surface;
                }
            if (faces == 2 && with_surface == 1) return true;
        }
    return false;
}

// Hangs the surfaces on the faces (the list entries refuse a face at a
// surfaceless neighbour, code 18); false when a face was refused.
bool hang_surfaces(replace_data* rd, const std::vector<FACE_s*>& faces, const std::vector<node*>& surfaces,
                   bool offset_entry)
{
    bool all = true;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        FACE_s* face = faces[i];
        LOP_note_own_tag(face);
        if (!offset_entry && has_edge_to_rubber(face)) {
            LOP__add_err_topol(rd, LOP_as_node(face), 18);
            all = false;
            continue;
        }
        LOP_set_trial_su_on_fa(face, surfaces[i]);
        DS_free_any_ephemeral(face, LOP_eph_list_entry_marker);
        DS_attach_ephemeral(face, DS_alloc(1, 2, nullptr), LOP_eph_list_entry_marker);
        for (LOOP_s* l : QTP__face_loops(face))
            for (HALFEDGE_s* h : QTP__loop_ring(l)) {
                if (h->edge != nullptr) fresh_zero_marker(h->edge);
                if (h->vertex != nullptr) fresh_zero_marker(h->vertex);
            }
    }
    return all;
}

void note_original_tags(BODY_s* body)
{
    for (FACE_s* f : LOP_faces_of_body(body))
        if (f->surface != nullptr && !LOP_has_trial_su_on_fa(f)) LOP_note_own_tag(f);
    auto note = [](void* n) { LOP_note_own_tag(n); };
    int guard = 0;
    constexpr int limit = 1000000;
    for (REGION_s* r = body->region; r != nullptr && ++guard < limit; r = r->next)
        for (SHELL_s* sh = r->shell; sh != nullptr && ++guard < limit; sh = sh->next) {
            for (EDGE_s* e = sh->edge; e != nullptr && ++guard < limit; e = e->next) note(e);
            for (VERTEX_s* v = sh->vertex; v != nullptr && ++guard < limit; v = v->next) note(v);
        }
    for (EDGE_s* e = body->edge; e != nullptr && ++guard < limit; e = e->next) note(e);
    for (VERTEX_s* v = body->vertex; v != nullptr && ++guard < limit; v = v->next) note(v);
}

// The fields every entry starts from.
void start_record(replace_data* rd, int kind, double tolerance)
{
    rd->state = 0;
    rd->kind = kind;
    rd->tolerance = tolerance;
    rd->err_topol = nullptr;
    rd->stop_on_failure = 0;
    rd->max_failures = 0;
    rd->edge_pass = 0;
}

// The common run of the two list entries: check, merge, prepare the
// surfaces (by senses with `with_senses`), hang them and replace.
int replace_from_lists(replace_data* rd, LIST_s* face_list, LIST_s* surface_list, LIST_s* senses, bool with_senses,
                       double tolerance, bool local_check)
{
    start_record(rd, 4, tolerance);
    if (check_replace_fa_surf_data(face_list, surface_list, senses)) return 1;
    std::vector<FACE_s*> faces;
    for (node* f : entries_of(face_list)) faces.push_back(reinterpret_cast<FACE_s*>(f));
    BODY_s* body = body_of_face(faces.front());
    const int level = local_check ? 0 : 1;
    LOP__set_check_level(level);
    manifold_sheet_scope sheet(body);

    bool merged = true;
    for (FACE_s* f : faces) {
        const int m = LOP_merge_face(f);
        if (m != 1 && m != 2) {
            LOP__add_err_topol(rd, LOP_as_node(f), 19);
            merged = false;
        }
    }
    if (!merged) return 1;

    const std::vector<node*> surfaces = LOP_prepare_list_surfaces(face_list, surface_list, senses, with_senses);
    // A face refused here has no trial surface: replacing the others would
    // start by clearing `state` and lose the refusal, so the entry stops.
    if (!hang_surfaces(rd, faces, surfaces, false)) return 1;
    note_original_tags(body);
    return LOP_replace_faces(rd, body, face_list, level, tolerance, true) == 1 ? 1 : 0;
}

}  // namespace

std::vector<node*> LOP_prepare_list_surfaces(LIST_s* face_list, LIST_s* surface_list, LIST_s* senses, bool with_senses)
{
    std::vector<FACE_s*> faces;
    for (node* f : entries_of(face_list)) faces.push_back(reinterpret_cast<FACE_s*>(f));
    std::vector<node*> surfaces = entries_of(surface_list);
    copy_owned_surfaces(surfaces);
    if (with_senses)
        orient_by_senses(faces, surfaces, senses);
    else
        orient_shared_surfaces(faces, surfaces);
    return surfaces;
}

bool check_replace_fa_surf_data(LIST_s* faces, LIST_s* surfaces, LIST_s* senses)
{
    const int n_faces = LIS_length(faces), n_surfaces = LIS_length(surfaces);
    if (n_faces == 0) {
        warn("face list has no elements");
        return true;
    }
    if (n_surfaces == 0) {
        warn("surface list has no elements");
        return true;
    }
    if (senses != nullptr && LIS_length(senses) == 0) {
        warn("sense list has no elements");
        return true;
    }
    if (n_faces != n_surfaces) {
        warn("face list and surface list are not consistent");
        return true;
    }
    if (senses != nullptr && LIS_length(senses) != n_faces) {
        warn("face list and sense list are not consistent");
        return true;
    }
    bool refused = false;
    bool all_faces = true;
    for (node* f : entries_of(faces))
        if (f == nullptr || !DS_validate(f, FACE_nt)) {
            ERR_report(module_name, file_label, "check_replace_fa_surf_data", ERR_warning, 0,
                       "Face list does not contain faces : $p", static_cast<const void*>(f));
            refused = true;
            all_faces = false;
        }
    for (node* s : entries_of(surfaces))
        if (s == nullptr || !DS_validate(s, SURFACE_cl)) {
            ERR_report(module_name, file_label, "check_replace_fa_surf_data", ERR_warning, 0,
                       "Surface list does not contain surfaces: $p", static_cast<const void*>(s));
            refused = true;
        }
    // The bodies are those of faces only: an entry that is no face has no
    // shell to read.
    if (!all_faces) return true;
    const BODY_s* first = body_of_face(reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, 1)));
    for (node* f : entries_of(faces)) {
        const BODY_s* b = body_of_face(reinterpret_cast<FACE_s*>(f));
        if (b != first) {
            ERR_report(module_name, file_label, "check_replace_fa_surf_data", ERR_warning, 0,
                       "Not all faces belong to the same body: $p $p", static_cast<const void*>(first),
                       static_cast<const void*>(b));
            refused = true;
        }
    }
    return refused;
}

namespace {

// The list entries under the answer contract: the caller's face list is
// put back as it was after an undo.
int guarded_replace_from_lists(replace_data* rd, LIST_s* face_list, LIST_s* surface_list, LIST_s* senses,
                               bool with_senses, double tolerance, bool local_check)
{
    std::vector<int> named;
    for (int i = 1; i <= LIS_length(face_list); ++i)
        if (node* f = LIS_pointer_at(face_list, i); f != nullptr && DS_validate(f, FACE_nt))
            named.push_back(DS_tag_of_node(f));
    const LOP_saved_lists lists({face_list});
    return LOP_run_under_restore_point(
        rd, named,
        [&] { return replace_from_lists(rd, face_list, surface_list, senses, with_senses, tolerance, local_check); },
        {}, [&] { lists.put_back(); });
}

}  // namespace

int LOP_replace_fa_surfs(replace_data* rd, LIST_s* faces, LIST_s* surfaces, double tolerance, bool local_check)
{
    return guarded_replace_from_lists(rd, faces, surfaces, nullptr, false, tolerance, local_check);
}

int LOP_replace_fa_surfs_senses(LOP_replace_result* out, LIST_s* faces, LIST_s* surfaces, LIST_s* senses,
                                const LOP_replace_options* options)
{
    replace_data rd{};
    LOP__init_replace_data(&rd);
    const int result = guarded_replace_from_lists(&rd, faces, surfaces, senses, true, options->tolerance,
                                                  options->local_check != 0);
    if (out != nullptr) {
        out->state = rd.state;
        out->err_topol = rd.err_topol;
    } else if (rd.err_topol != nullptr) {
        LIS_free(rd.err_topol);
    }
    return result;
}

bool LOP_replace_face_offset(unsigned char* offset_checked, LIST_s** result_tags, FACE_s* face, int n_loops,
                             LOOP_s** keep, unsigned char no_containment, double tolerance, bool local_check)
{
    // Made before the mark, so that it lives on in the caller's frame.
    LIST_s* out = LIS_create(LIS_integer_type, LIS_temporary);
    bool success = false;
    replace_data rd{};
    {
        DS_temp_scope frame;
        LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(faces, face);
        LOP__init_replace_data(&rd);
        start_record(&rd, 5, tolerance);
        rd.offset.offset_checked = 0;
        rd.offset.n_loops = n_loops;
        rd.offset.loops = keep;
        rd.offset.no_containment = no_containment;
        rd.offset.result_faces = nullptr;
        rd.sort_regions = 0;
        const int level = local_check ? 0 : 1;
        LOP__set_check_level(level);
        BODY_s* body = body_of_face(face);

        // Success is a state of 0 alone; any failure leaves the body as it
        // was and reports no faces.
        std::vector<int> neighbours;
        const LOP_answer_rule rule{true};
        const int r = LOP_run_under_restore_point(&rd, {DS_tag_of_node(face)}, [&] {
            hang_surfaces(&rd, {face}, {LOP_as_node(face->surface)}, true);
            note_original_tags(body);

            for (LOOP_s* l : QTP__face_loops(face)) {
                bool kept = false;
                for (int i = 0; i < n_loops && keep != nullptr; ++i) kept = kept || keep[i] == l;
                if (kept || l->halfedge == nullptr || l->halfedge->edge == nullptr) continue;
                for (HALFEDGE_s* h : QTP__loop_ring(l)) {
                    EDGE_s* edge = h->edge;
                    if (edge == nullptr) continue;
                    if (edge->tolerance == NULL_DOUBLE) {
                        if (edge->curve != nullptr && !LOP_has_trial_cu_on_ed(edge))
                            LOP_set_trial_cu_on_ed(edge, edge->curve);
                    } else {
                        for (HALFEDGE_s* g :
                             {edge->halfedge, edge->halfedge != nullptr ? edge->halfedge->other : nullptr})
                            if (g != nullptr && g->curve != nullptr && !LOP_has_trial_cu_on_he(g))
                                LOP_set_trial_cu_on_he(g, g->curve);
                    }
                    if (h->vertex != nullptr && h->vertex->point != nullptr && !LOP_has_trial_pt_on_vx(h->vertex))
                        LOP_set_trial_pt_on_vx(h->vertex, LOP_as_node(h->vertex->point));
                    HALFEDGE_s* p = h->other;
                    if (p != nullptr && p->loop != nullptr) {
                        const int tag = DS_tag_of_node(p->loop->face);
                        if (std::find(neighbours.begin(), neighbours.end(), tag) == neighbours.end())
                            neighbours.push_back(tag);
                    }
                }
            }

            return LOP_replace_faces(&rd, body, faces, level, tolerance, true);
        }, rule);
        success = !LOP_answer_failed(&rd, r, rule);
        if (success && rd.offset.result_faces != nullptr)
            for (int i = 1; i <= LIS_length(rd.offset.result_faces); ++i) {
                node* f = LIS_pointer_at(rd.offset.result_faces, i);
                if (f == nullptr) continue;
                const int tag = DS_tag_of_node(f);
                if (std::find(neighbours.begin(), neighbours.end(), tag) == neighbours.end()) LIS_append_integer(out, tag);
            }
        *offset_checked = rd.offset.offset_checked;
    }
    if (rd.err_topol != nullptr) LIS_free(rd.err_topol);
    if (LIS_length(out) == 0) {
        LIS_free(out);
        out = nullptr;
    }
    *result_tags = out;
    return success;
}
