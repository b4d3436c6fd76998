// Loop data of the post-replace repair (file label "LOP_PRR_LOOP_DATA"):
// every face of the repair carries a class-103 face-loop record and every
// loop of a face with a surface a class-104 loop record, which say whether
// the face's loops still make sense after the new geometry went in.
//
// Invariants: a face's invalid-loop byte follows its latest check; the
// has-collapsed byte and a loop's slit byte are set only by twist
// processing and never cleared here; the invalid-loop and collapsed-loop
// tag lists of the repair hold each face at most once; the records are
// placed in the operation's outer frame and live until the repair frees
// them.
#include <algorithm>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/qtp.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/local_ops/lop.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_PRR_LOOP_DATA";

std::vector<LOOP_s*> loops_of(FACE_s* face) { return QTP__face_loops(face); }

LOP_loop_data* new_loop_data(LOOP_s* loop)
{
    auto* data = static_cast<LOP_loop_data*>(DS_alloc(sizeof(LOP_loop_data), 1, nullptr));
    data->loop_type = QTP_loop_type(loop, false);
    data->valid = 1;
    data->slit = 0;
    DS_attach_ephemeral(loop, data, LOP_eph_loop_data);
    return data;
}

int loop_count_of(FACE_s* face) { return static_cast<int>(loops_of(face).size()); }

// The class of a test point of `other` against `loop`; 4 when no test point
// could be had.
int classify_loop_point(LOOP_s* other, LOOP_s* loop)
{
    svec point{};
    if (QTP_loop_test_svec(&point, other) == nullptr) return QTP_point_failed;
    int result = QTP_point_failed;
    node* topology = nullptr;
    QTP_svecs_in_loop(&result, &topology, &point, 1, loop, nullptr);
    return result;
}

// The walk of a simple negative loop: whether some halfedge's loop across
// lies on a face without surface, is not simple negative, or lies on a face
// of several loops whose loops are not wrong.
bool hole_walk_stops(LOOP_s* loop)
{
    for (HALFEDGE_s* h : QTP__loop_ring(loop)) {
        const LOOP_s* across = h->other != nullptr ? h->other->loop : nullptr;
        if (across == nullptr || across->face == nullptr) return true;
        FACE_s* face = across->face;
        if (face->surface == nullptr) return true;
        if (QTP_loop_type(const_cast<LOOP_s*>(across), false) != QTP_loop_simple_negative) return true;
        if (loop_count_of(face) > 1 && QTP_check_loops(face, false) != 14) return true;
    }
    return false;
}

void add_tag_once(LIST_s* list, const void* n)
{
    if (list == nullptr) return;
    const int tag = DS_tag_of_node(n);
    LIS_add_unique(list, &tag);
}

void remove_tag(LIST_s* list, const void* n)
{
    if (list == nullptr) return;
    const int tag = DS_tag_of_node(n);
    for (int i = LIS_index_of_entry(list, 1, &tag); i != NULL_INT; i = LIS_index_of_entry(list, 1, &tag))
        LIS_delete_entries(list, i, 1);
}

// Settles a face whose loops are all simple unsigned: the first loop that
// no test point of another loop (bordering no invalid loop) lies outside of
// becomes the outer loop; every other loop that fails so is invalid.
void settle_unsigned_face(FACE_s* face, LOP_face_loop_data* data)
{
    const std::vector<LOOP_s*> loops = loops_of(face);
    const std::size_t n = loops.size();
    std::vector<unsigned char> borders_invalid(n, 0), candidate(n, 1);
    for (std::size_t i = 0; i < n; ++i)
        for (HALFEDGE_s* h : QTP__loop_ring(loops[i])) {
            const LOOP_s* across = h->other != nullptr ? h->other->loop : nullptr;
            const LOP_loop_data* d = across != nullptr ? LOP_find_loop_data(across) : nullptr;
            if (d != nullptr && !d->valid) borders_invalid[i] = 1;
        }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n && candidate[i]; ++j)
            if (j != i && !borders_invalid[j] && classify_loop_point(loops[j], loops[i]) == QTP_point_outside)
                candidate[i] = 0;
    bool outer_found = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (candidate[i]) {
            if (!outer_found) {
                data->outer_loop = loops[i];
                data->has_positive = 1;
                outer_found = true;
            }
            continue;
        }
        if (LOP_loop_data* d = LOP_find_loop_data(loops[i])) d->valid = 0;
        data->invalid_loop = 1;
    }
}

}  // namespace

LOP_face_loop_data* LOP_find_face_loop_data(const FACE_s* face)
{
    return static_cast<LOP_face_loop_data*>(DS_find_ephemeral(face, LOP_eph_face_loop_data));
}

LOP_loop_data* LOP_find_loop_data(const LOOP_s* loop)
{
    return static_cast<LOP_loop_data*>(DS_find_ephemeral(loop, LOP_eph_loop_data));
}

bool check_loop(LOP_face_loop_data* data, LOOP_s* loop)
{
    static constexpr const char* routine = "check_loop";
    LOP_loop_data* ld = LOP_find_loop_data(loop);
    if (ld == nullptr) {
        ld = new_loop_data(loop);
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Loop did not have loop data ephem");
    }
    ld->valid = 1;
    ld->loop_type = QTP_loop_type(loop, false);
    FACE_s* face = loop->face;
    bool valid = true;
    bool mark_face = true;
    switch (ld->loop_type) {
    case QTP_loop_simple_positive:
        if (data->loop_count > 1)
            for (LOOP_s* other : loops_of(face))
                if (other != loop && classify_loop_point(other, loop) != QTP_point_inside) valid = false;
        if (valid) {
            data->outer_loop = loop;
            data->has_positive = 1;
        }
        break;
    case QTP_loop_simple_negative:
        if (data->loop_count == 1 || !hole_walk_stops(loop)) {
            valid = false;
        } else {
            bool other_real_loop = false;
            for (LOOP_s* other : loops_of(face)) {
                if (other == loop) continue;
                const int t = QTP_loop_type(other, false);
                if (t != QTP_loop_isolated_vr && t != QTP_loop_wire) other_real_loop = true;
            }
            valid = face->surface != nullptr && other_real_loop;
        }
        break;
    case QTP_loop_simple_unsigned:
        data->has_unsigned = 1;
        break;
    case QTP_loop_winding_positive:
    case QTP_loop_winding_negative:
    case QTP_loop_single_non_sep:
        valid = !data->invalid_loop && QTP_check_loops(face, false) != 14;
        break;
    case QTP_loop_isolated_vr:
    case QTP_loop_wire:
    case QTP_loop_rubber:
        break;
    case QTP_loop_error:
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "QTP_loop_type failed on $=node", loop);
        valid = false;
        mark_face = !ld->slit;
        break;
    default:
        ERR_report(module_name, file_label, routine, ERR_warning, 0,
                   "Unexpected return from QTP_loop_type: $QTP_loop_type$=node $=node", ld->loop_type, loop, face);
        break;
    }
    if (!valid) {
        ld->valid = 0;
        if (mark_face) data->invalid_loop = 1;
    }
    return valid;
}

int LOP__prr_init_loop_data(LOP_prr_record* prr)
{
    std::vector<FACE_s*> unsigned_faces;
    const int n = LIS_length(prr->faces);
    for (int i = 1; i <= n; ++i) {
        auto* face = reinterpret_cast<FACE_s*>(LIS_pointer_at(prr->faces, i));
        if (face == nullptr) continue;
        auto* data = static_cast<LOP_face_loop_data*>(DS_alloc(sizeof(LOP_face_loop_data), 1, nullptr));
        if (face->surface != nullptr) {
            const std::vector<LOOP_s*> loops = loops_of(face);
            data->loop_count = static_cast<int>(loops.size());
            bool all_unsigned = true;
            for (LOOP_s* loop : loops) {
                if (LOP_find_loop_data(loop) == nullptr) new_loop_data(loop);
                check_loop(data, loop);
                if (LOP_find_loop_data(loop)->loop_type != QTP_loop_simple_unsigned) all_unsigned = false;
            }
            if (loops.size() > 1 && all_unsigned) unsigned_faces.push_back(face);
        }
        DS_attach_ephemeral(face, data, LOP_eph_face_loop_data);
        if (data->invalid_loop) add_tag_once(prr->invalid_loop_faces, face);
    }
    for (FACE_s* face : unsigned_faces) {
        LOP_face_loop_data* data = LOP_find_face_loop_data(face);
        settle_unsigned_face(face, data);
        if (data->invalid_loop) add_tag_once(prr->invalid_loop_faces, face);
    }
    return 1;
}

// Re-checks one face and then, depth first, each face split from it; every
// face once.
static void recheck_one_face(FACE_s* face, LOP_prr_record* prr, bool mark_singular, std::vector<int>& seen)
{
    if (LOP_face_loop_data* data = LOP_find_face_loop_data(face)) {
        data->outer_loop = nullptr;
        data->has_positive = data->invalid_loop = data->has_unsigned = 0;
        if (mark_singular)
            if (LIST_s* made = LOP_fix_singular_vertices(face)) LIS_free(made);
        data->loop_count = loop_count_of(face);
        for (LOOP_s* loop : loops_of(face)) check_loop(data, loop);
    }
    if (face_loops_valid(face))
        remove_tag(prr->invalid_loop_faces, face);
    else
        add_tag_once(prr->invalid_loop_faces, face);
    const LOP_face_loop_data* data = LOP_find_face_loop_data(face);
    if (data == nullptr || !data->has_collapsed) remove_tag(prr->collapsed_loop_faces, face);
    LOP_split_face* record = nullptr;
    LOP__find_split_face(&record, reinterpret_cast<node*>(face));
    for (; record != nullptr; record = record->next) {
        auto* split = reinterpret_cast<FACE_s*>(DS_node_of_tag(record->new_face));
        if (split == nullptr || split == face || DS_node_type(split) != FACE_nt) continue;
        if (std::find(seen.begin(), seen.end(), record->new_face) != seen.end()) continue;
        seen.push_back(record->new_face);
        recheck_one_face(split, prr, mark_singular, seen);
    }
}

bool recheck_face_loops(FACE_s* face, LOP_prr_record* prr, bool mark_singular)
{
    std::vector<int> seen{DS_tag_of_node(face)};
    recheck_one_face(face, prr, mark_singular, seen);
    // The verdict of each face is kept in its face-loop data and the repair's
    // lists; the re-check itself always completes.
    return true;
}

bool LOP__prr_check_loops(LOP_prr_record* prr, bool mark_singular)
{
    bool result = true;
    const int n = LIS_length(prr->face_tags);
    for (int i = 1; i <= n; ++i) {
        int tag = 0;
        LIS_read_entries(&tag, prr->face_tags, i, 1);
        auto* face = reinterpret_cast<FACE_s*>(DS_node_of_tag(tag));
        if (face == nullptr || DS_node_type(face) != FACE_nt || face->surface == nullptr) continue;
        result = recheck_face_loops(face, prr, mark_singular);
    }
    return result;
}

bool loop_is_valid(LOOP_s* loop)
{
    const LOP_loop_data* data = LOP_find_loop_data(loop);
    if (data == nullptr)
        ERR_report(module_name, file_label, "loop_is_valid", ERR_severe, 0, "Loop type was not stored");
    return data->valid != 0;
}

bool loop_is_slit(LOOP_s* loop)
{
    const LOP_loop_data* data = LOP_find_loop_data(loop);
    if (data == nullptr)
        ERR_report(module_name, file_label, "loop_is_slit", ERR_severe, 0, "Loop type was not stored");
    return data->slit != 0;
}

bool face_loops_valid(FACE_s* face)
{
    const LOP_face_loop_data* data = LOP_find_face_loop_data(face);
    return data == nullptr || !data->invalid_loop;
}
