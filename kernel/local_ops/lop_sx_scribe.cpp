// LOP_SX_SCRIBE: before a replacement, every face marked as getting a
// surface that folds over itself is scribed along the fold's curves into
// pieces; the pieces on the wrong side of a curve are doomed and their
// edges classified, so that the repair after the replacement can remove
// them.
//
// Invariants:
//  - the faces processed are those that carried a face record when the
//    pre-replace pass began; pieces made on the way get records of their
//    own (piece flag 1) and are appended to the caller's new-faces list;
//  - a hole of a marked face that a curve crosses sits on a transfer face
//    (another face of the shell) only while its face is scribed: it then
//    moves to a piece's neighbour, or back to its face when the scribing
//    fails;
//  - an edge survives when its record's kind is not 0.
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/icc.h"
#include "kernel/local_ops/cns.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_SX_SCRIBE";
constexpr int walk_limit = 100000;

// Takes a snapshot of the face's loops, so that a caller can transfer loops to another face while
// it iterates; following next directly would go astray once a loop is relinked.
std::vector<LOOP_s*> loops_of(const FACE_s* face)
{
    std::vector<LOOP_s*> out;
    for (LOOP_s* l = face->loop; l != nullptr && static_cast<int>(out.size()) < walk_limit; l = l->next)
        out.push_back(l);
    return out;
}

std::vector<FACE_s*> faces_of_list(LIST_s* list)
{
    std::vector<FACE_s*> out;
    for (int i = 1; i <= LIS_length(list); ++i) out.push_back(reinterpret_cast<FACE_s*>(LIS_pointer_at(list, i)));
    return out;
}

// Whether the curves of the two halfedges cross or overlap on the surface.
bool halfedges_cross(HALFEDGE_s* a, HALFEDGE_s* b, node* surface)
{
    if (a->edge == nullptr || b->edge == nullptr) return false;
    bool sense_a = true, sense_b = true;
    cvec sa{}, ea{}, sb{}, eb{};
    const bounded_curve ca = QTP_bcurve_of_halfedge(&sense_a, &sa, &ea, a, true);
    const bounded_curve cb = QTP_bcurve_of_halfedge(&sense_b, &sb, &eb, b, true);
    if (ca.start == nullptr || cb.start == nullptr) return false;
    ICC_result found{};
    const int r = ICC_intersect_bcurves(&found, ca, cb, surface, RES_size_box(), nullptr);
    return r == 1 || r == 2;
}

// Callers use the result without a null test, so a missing record has to end in the severe report
// and not come back as null.
LOP_sx_face_data* face_data_or_unwind(FACE_s* face, const char* routine)
{
    LOP_sx_face_data* record = LOP_sx_face_data_of(face);
    if (record == nullptr) ERR_report(module_name, file_label, routine, ERR_severe, 0, "No face data");
    return record;
}

// The tag is passed in because a piece carries the tag of the face it was cut from.
// LOP_note_original_tag fills the same slot with an entity's own tag.
void give_original_tag(FACE_s* piece, int tag)
{
    auto* record = static_cast<int*>(DS_alloc(sizeof(int), 2, nullptr));
    *record = tag;
    DS_attach_ephemeral(piece, record, LOP_eph_original_tag);
}

}  // namespace

// Gives the first edge in loop order whose record does not say it goes. Edges without a record are
// passed over; a null loop, or one losing all its edges, gives null.
EDGE_s* surviving_edge_of_loop(LOOP_s* loop)
{
    if (loop == nullptr) return nullptr;
    for (HALFEDGE_s* h : EUL__fins_of_loop(loop)) {
        const LOP_sx_edge_data* record = LOP_sx_edge_data_of(h->edge);
        if (record != nullptr && record->kind != LOP_sx_edge_goes) return h->edge;
    }
    return nullptr;
}

// Tells whether the hole crosses the face's boundary and, through halfedge, where to step over to
// the neighbour that can take the hole. Surviving edges are tried before going ones, whose removal
// would take that step away. The answer can be true with halfedge null, so callers test both.
bool new_face_intersects_hole(HALFEDGE_s** halfedge, FACE_s* face, LOOP_s* loop)
{
    constexpr const char* routine = "new_face_intersects_hole";
    *halfedge = nullptr;
    std::vector<HALFEDGE_s*> kept, going;
    for (LOOP_s* l : loops_of(face))
        for (HALFEDGE_s* h : EUL__fins_of_loop(l)) {
            if (h->edge == nullptr) continue;
            const LOP_sx_edge_data* record = LOP_sx_edge_data_of(h->edge);
            if (record == nullptr) ERR_report(module_name, file_label, routine, ERR_severe, 0, "No edge data");
            (record->kind != LOP_sx_edge_goes ? kept : going).push_back(h);
        }
    const std::vector<HALFEDGE_s*> hole = EUL__fins_of_loop(loop);
    for (HALFEDGE_s* h : kept)
        for (HALFEDGE_s* g : hole)
            if (halfedges_cross(h, g, face->surface)) {
                *halfedge = h;
                return true;
            }
    for (HALFEDGE_s* h : going)
        for (HALFEDGE_s* g : hole) {
            if (!halfedges_cross(h, g, face->surface)) continue;
            EDGE_s* survivor = surviving_edge_of_loop(face->loop);
            if (survivor == nullptr) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Did not set surviving he");
                return true;
            }
            // The survivor has halfedges on more than one face; the one wanted lies on this face,
            // so that its other leads out to the neighbour.
            for (HALFEDGE_s* s : EUL__ring_of(survivor))
                if (s->loop != nullptr && s->loop->face == face) *halfedge = s;
            return true;
        }
    return false;
}

// Splits one face along the n curves, gives the pieces their records and rehouses the holes the
// curves cross. False means that the scribing, the update of the records or the rehousing of a
// hole failed; pieces already made are appended to new_faces even then.
bool scribe_self_int_face(LIST_s* new_faces, FACE_s* face, int n, const bounded_curve* curves, int type,
                          bool flag_edges, replace_data* rd)
{
    constexpr const char* routine = "scribe_self_int_face";
    const auto* offset =
        rd->kind == 0 ? static_cast<const LOP_surf_offset*>(DS_find_ephemeral(face, LOP_eph_surf_offset)) : nullptr;

    FACE_s* transfer = nullptr;
    // Takes the first face in the shell's list that is not the face itself: if the face heads the
    // list, the second one. A shell with a single face ends in the report below.
    if (face->shell != nullptr) {
        int k = 0;
        for (FACE_s* f = face->shell->face; f != nullptr && transfer == nullptr && k++ < walk_limit; f = f->next)
            if (f != face) transfer = f;
    }
    if (transfer == nullptr)
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "Could not find a transfer face");

    // Holes the curves cross wait on the transfer face while the face is
    // scribed.
    std::vector<LOOP_s*> moved;
    if (LOP_sx_face_data_of(face) != nullptr)
        for (LOOP_s* l : loops_of(face))
            if (QTP_loop_type(l, false) == QTP_loop_simple_negative && loop_meets_curves(l, n, curves)) {
                EUL_transfer_loop(l, transfer);
                moved.push_back(l);
            }

    std::vector<LOP_cvec_pair> pairs;
    for (int i = 0; i < n; ++i) pairs.push_back({*curves[i].start, *curves[i].end});
    LIST_s* new_edges = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* made = LIS_create(LIS_pointer_type, LIS_temporary);
    bool ok = LOP_scribe_bcurves_on_face(face, n, pairs.data(), new_edges, made);
    const std::vector<FACE_s*> pieces = faces_of_list(made);

    if (ok) {
        // The scribed face remains as one of the parts and is handled apart from pieces. These
        // edge records must be in place before new_face_intersects_hole runs, which reports a
        // severe error for an edge without one.
        attach_edge_and_vertex_data(face, new_edges, flag_edges);
        for (FACE_s* g : pieces) attach_edge_and_vertex_data(g, new_edges, flag_edges);
        for (FACE_s* g : pieces) {
            if (offset != nullptr) {
                auto* copy = static_cast<LOP_surf_offset*>(DS_alloc(sizeof(LOP_surf_offset), 2, nullptr));
                copy->distance = offset->distance;
                DS_attach_ephemeral(g, copy, LOP_eph_surf_offset);
            }
            attach_face_data(g, 1, offset != nullptr ? offset->distance : NULL_DOUBLE);
        }
        // A false result does not skip the loop below, because the moved holes still sit on the
        // transfer face and need a home.
        ok = update_face_and_edge_data(face, pieces, n, curves, type);

        for (LOOP_s* l : moved) {
            bool taken = false;
            for (FACE_s* g : pieces) {
                const LOP_sx_face_data* record = LOP_sx_face_data_of(g);
                // Kept pieces are passed over: a hole is looked for on the boundary of pieces that
                // are to go, then handed across a surviving edge to the face beyond.
                if (record != nullptr && record->doomed == 0) continue;
                HALFEDGE_s* across = nullptr;
                if (!new_face_intersects_hole(&across, g, l) || across == nullptr) continue;
                EUL_transfer_loop(l, across->other->loop->face);
                clear_loop_smooth_markers(l);
                taken = true;
                break;
            }
            if (!taken) ok = false;
        }
    } else {
        // The face is as it was: its holes come back to it.
        for (LOOP_s* l : moved) EUL_transfer_loop(l, face);
    }

    if (rd->kind == 0 && !pieces.empty()) {
        // Read once from the parent: a face with tag 40 cut into itself and two pieces leaves 40
        // recorded on both pieces.
        const int tag = DS_tag_of_node(face);
        for (FACE_s* g : pieces) give_original_tag(g, tag);
    }
    for (FACE_s* g : pieces) LIS_append_pointer(new_faces, g);
    LIS_free(new_edges);
    LIS_free(made);
    return ok;
}

// Applies one record of the chain to the faces in work. The faces vector is input and output: on
// return it holds what the next record has to cut, so records must be handled in chain order.
bool process_self_intersection(LIST_s* new_faces, std::vector<FACE_s*>& faces, CNS_self_x_record* record,
                               replace_data* rd, int kind, double offset)
{
    constexpr const char* routine = "process_self_intersection";
    (void)kind;
    (void)offset;
    const int s = LIS_length(new_faces);
    cvec starts[2]{}, ends[2]{};
    bounded_curve curves[2]{};
    int n = 0;
    // The curves are packed from slot 0: with low_curve null, high_curve lands in slot 0 and n is
    // 1.
    for (node* c : {record->low_curve, record->high_curve})
        if (c != nullptr) {
            curves[n] = CNS_bound_whole_curve(&starts[n], &ends[n], c);
            ++n;
        }
    node* pieces_surface = record->before != nullptr ? record->before : record->after;

    // Edges go unflagged in one case: this record is of kind 1 and the next of another kind. Kinds
    // 1 then 2 give false; 1 then 1, or a 1 at the chain's end, give true.
    bool flag_edges = true;
    if (record->kind == 1 && record->next != nullptr && record->next->kind != 1) flag_edges = false;

    bool ok = true;
    FACE_s* last = nullptr;
    for (FACE_s* f : faces) {
        last = f;
        if (!scribe_self_int_face(new_faces, f, n, curves, record->kind, flag_edges, rd)) {
            ok = false;
            break;
        }
    }

    // The whole list is tested, not just this record's share, so this runs while no face has been
    // split at all. The last face is then still whole and takes the surface whose range holds it,
    // before being tried first; if neither does, its surface stays.
    if (ok && LIS_length(new_faces) == 0 && last != nullptr) {
        if (face_in_surface_range(last, record->before))
            set_face_surface(last, record->before, true);
        else if (face_in_surface_range(last, record->after))
            set_face_surface(last, record->after, true);
    }

    const std::vector<FACE_s*> all_new = faces_of_list(new_faces);
    // With s at 3 and two pieces added, beyond holds entries 4 and 5 of the list. The min keeps
    // the start from passing the end of the vector.
    const std::vector<FACE_s*> beyond(all_new.begin() + std::min<std::size_t>(s, all_new.size()), all_new.end());
    if (ok && !all_new.empty()) {
        for (FACE_s* f : faces) {
            if (pieces_surface == nullptr) break;
            const bool on_curve = (record->low_curve != nullptr && face_has_edge_on_curve(f, record->low_curve)) ||
                                  (record->high_curve != nullptr && face_has_edge_on_curve(f, record->high_curve));
            set_face_surface(f, pieces_surface, on_curve);
        }
        // Kept pieces take their surface from the curve they touch: low_curve gives before,
        // high_curve gives after, and with both curves and surfaces present a piece touching both
        // takes before.
        for (FACE_s* g : beyond) {
            if (face_data_or_unwind(g, routine)->doomed != 0) continue;
            if (record->low_curve != nullptr && record->before != nullptr &&
                face_has_edge_on_curve(g, record->low_curve))
                set_face_surface(g, record->before, true);
            else if (record->high_curve != nullptr && record->after != nullptr &&
                     face_has_edge_on_curve(g, record->high_curve))
                set_face_surface(g, record->after, true);
        }
    }

    // The faces the next record works on.
    if (record->next == nullptr) return ok;
    // If f was scribed into f, a doomed g and a kept h touching high_curve, the next record works
    // on f and g for kind 0, on f and h for kind 1 when both curves exist, and on g alone for kind
    // 2.
    switch (record->next->kind) {
    case 0:
        for (FACE_s* g : beyond)
            if (face_data_or_unwind(g, routine)->doomed != 0) faces.push_back(g);
        break;
    case 1:
        if (n != 2) break;
        for (FACE_s* g : beyond)
            if (face_data_or_unwind(g, routine)->doomed == 0 && face_has_edge_on_curve(g, record->high_curve))
                faces.push_back(g);
        break;
    case 2: {
        std::vector<FACE_s*> doomed;
        for (FACE_s* g : beyond)
            if (face_data_or_unwind(g, routine)->doomed != 0) doomed.push_back(g);
        // Replaces the set instead of extending it; with nothing doomed it becomes empty and the
        // next record cuts nothing.
        faces = doomed;
        break;
    }
    default:
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Unknown sx type");
        return false;
    }
    return ok;
}

// Asks for the records of the face's self-intersecting surface and works through them. Answer 0
// means there is a chain to follow. Answer 2 for a draft just warns and counts as success; any
// other nonzero answer dooms the whole face for kind 0 and fails for kind 1.
bool process_single_face(LIST_s* new_faces, replace_data* rd, FACE_s* face)
{
    constexpr const char* routine = "process_single_face";
    int kind = 0;
    if (rd->kind == 1)
        kind = 1;
    else if (rd->kind != 0)
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Operation not implemented");
    LOP_sx_face_data* record = face_data_or_unwind(face, routine);

    CNS_self_x_record* chain = nullptr;
    CNS_self_x_args args{};
    args.records = &chain;
    args.face = face;
    args.kind = kind;
    args.distance = record->offset;
    if (rd->kind == 1) {
        args.direction = rd->draft.direction;
        args.sign = rd->draft.angle;
    }
    const int answer = CNS_self_intersecting_surface(&args);
    bool ok = true;
    if (answer == 2 && kind == 1) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Did not process self-x draft surface");
    } else if (answer != 0) {
        if (kind == 0) {
            record->doomed = 1;  // no records: the whole face goes
        } else {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                       "Failure while processing self-x draft surface");
            ok = false;
        }
    } else {
        std::vector<FACE_s*> faces{face};
        int k = 0;
        for (CNS_self_x_record* r = chain; r != nullptr && ok && k++ < walk_limit; r = r->next)
            ok = process_self_intersection(new_faces, faces, r, rd, kind, record->offset);
    }
    free_sx_list(chain);
    return ok;
}

// Runs the scribing over the faces that have a record, stopping at the first failure. The marked
// flag is set before a face is worked on, so it is 1 even if that face fails, and 0 when no face
// has a record.
bool LOP__pre_replace_repair(unsigned char* marked, LIST_s* new_faces, replace_data* rd, BODY_s* body)
{
    *marked = 0;
    std::vector<FACE_s*> faces;
    for (FACE_s* f : LOP_faces_of_body(body))
        if (LOP_sx_face_data_of(f) != nullptr) faces.push_back(f);
    bool ok = true;
    for (FACE_s* f : faces) {
        if (!ok) break;
        *marked = 1;
        // Called for its checks: it reports a null or invalid trial surface, and the record it
        // returns is not used.
        LOP__get_trial_su_on_fa(f);
        ok = process_single_face(new_faces, rd, f);
    }
    return ok;
}
