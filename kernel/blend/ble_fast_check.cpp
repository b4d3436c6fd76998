// BLE_FAST_CHECK: the check of only the faces a blend fix made or touched.
//
// Each new blend face is checked on its own (blend spine, surface range,
// the body checker's face test, a self-intersection test of its surface as
// the check flags ask), the surfaces of touched faces are made to cover
// their faces, and the new faces are tested for clashes with one another
// and with the rest of the body. The lists handed in are only read; the
// faulty faces found are appended to the caller's out list (when given),
// in pairs for a clash. Every walk over topology is bounded.
#include "kernel/blend/ble.h"

#include "kernel/check/gch.h"
#include "kernel/check/qtp.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/iss.h"

namespace {

// Bound on any walk over loops, halfedges or faces of one body.
constexpr int walk_limit = 10000000;

// The geometry-check fault of a self-intersecting patch.
constexpr int fault_self_intersecting = 129;

FACE_s* face_at(LIST_s* list, int i) { return reinterpret_cast<FACE_s*>(LIS_pointer_at(list, i)); }

void note_face(LIST_s* out, FACE_s* face)
{
    if (out != nullptr) LIS_append_pointer(out, face);
}

bool is_analytic(const node* surface)
{
    switch (DS_node_type(surface)) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt: return true;
    default: return false;
    }
}

// When the face's parameter box reaches outside its surface's range, the
// surface is extended to cover it: the extension's answer (0 every end
// extended, 1 refused, 2 some ends, 3 nothing to do), or -1 when the face
// lies inside its surface.
int extend_surface_over_face(FACE_s* face)
{
    if (face->surface == nullptr) return -1;
    interval u = null_interval, v = null_interval;
    if (QTP_face_outside_surface(&u, &v, face) == 0) return -1;
    return CNS_extend_surface_uv(face->surface, u.low, u.high, v.low, v.high, false);
}

// The geometry check of the surface under the check handler: true when the
// fault found is a self-intersecting patch; other faults are not ours.
bool surface_self_intersects(node* surface, const char* routine)
{
    const int fault =
        GCH_check_handler("BLE", routine, [surface] { return GCH_check_surface(nullptr, surface, 2); });
    return fault == fault_self_intersecting;
}

int tag_at(LIST_s* list, int i)
{
    int value = 0;
    return LIS_get_entries(&value, list, i, 1) == 1 ? value : 0;
}

bool tag_list_holds(LIST_s* list, int tag)
{
    if (tag <= 0) return false;  // a node without a tag is named by no list
    const int n = LIS_length(list);
    for (int i = 1; i <= n; ++i)
        if (tag_at(list, i) == tag) return true;
    return false;
}

// Whether the face pair clashes by the body checker's face/face test.
bool faces_clash(FACE_s* a, FACE_s* b)
{
    const int answer = QTP_check_face_face(nullptr, a, b, false, false);
    return answer != 0 && answer != 1 && answer != 3;
}

bool lists_share_face(LIST_s* a, LIST_s* b)
{
    const int n = LIS_length(a);
    for (int i = 1; i <= n; ++i)
        if (LIS_holds_pointer(b, LIS_pointer_at(a, i))) return true;
    return false;
}

LIST_s* side_list_at(LIST_s* side_lists, int i)
{
    return reinterpret_cast<LIST_s*>(LIS_pointer_at(side_lists, i));
}

// Every face of the body that is in none of the two lists.
void collect_other_faces(LIST_s* out, BODY_s* body, LIST_s* skip_1, LIST_s* skip_2)
{
    int guard = 0;
    for (REGION_s* r = body->region; r != nullptr && ++guard < walk_limit; r = r->next)
        for (SHELL_s* sh = r->shell; sh != nullptr && ++guard < walk_limit; sh = sh->next)
            for (FACE_s* f = sh->face; f != nullptr && ++guard < walk_limit; f = f->next)
                if (!LIS_holds_pointer(skip_1, f) && !LIS_holds_pointer(skip_2, f)) LIS_append_pointer(out, f);
}

bool face_has_he_at_vertex(FACE_s* face, VERTEX_s* vertex)
{
    int guard = 0;
    for (HALFEDGE_s* h = vertex->halfedge; h != nullptr && ++guard < walk_limit; h = h->next_at_vx) {
        if (BLE__he_face(h) == face) return true;
        if (h->other != nullptr && BLE__he_face(h->other) == face) return true;
    }
    return false;
}

}  // namespace

bool faces_touch(FACE_s* F1, FACE_s* F2)
{
    int guard = 0;
    for (LOOP_s* loop = F1->loop; loop != nullptr && ++guard < walk_limit; loop = loop->next) {
        HALFEDGE_s* first = loop->halfedge;
        HALFEDGE_s* h = first;
        do {
            if (h == nullptr) break;
            HALFEDGE_s* o = h->other;
            // An edge of exactly two halfedges, both in loops.
            if (o != nullptr && o != h && o->other == h && h->loop != nullptr && o->loop != nullptr &&
                BLE__he_face(o) == F2)
                return true;
            h = h->forward;
        } while (h != first && ++guard < walk_limit);
    }
    if (F1->surface == nullptr || F2->surface == nullptr) return false;
    for (LOOP_s* loop = F1->loop; loop != nullptr && ++guard < walk_limit; loop = loop->next) {
        HALFEDGE_s* first = loop->halfedge;
        HALFEDGE_s* h = first;
        do {
            if (h == nullptr) break;
            VERTEX_s* v = h->vertex;
            if (v != nullptr && v->point != nullptr && face_has_he_at_vertex(F2, v)) {
                svec a{}, b{};
                QCU_set_svec(&a, F1->surface, v->point->pvec, NULL_DOUBLE, NULL_DOUBLE);
                QCU_set_svec(&b, F2->surface, v->point->pvec, NULL_DOUBLE, NULL_DOUBLE);
                if (ISS_classify_pvec(&a, &b) != 0) return true;
            }
            h = h->forward;
        } while (h != first && ++guard < walk_limit);
    }
    return false;
}

void check_single_face(int* result, LIST_s* out, FACE_s* F, const unsigned char* flags)
{
    // A face refused here is listed too, so that the fix can name the
    // blend it belongs to.
    if (extend_surface_over_face(F) == 1) {
        *result = 3;
        note_face(out, F);
        return;
    }
    const node* surface = F->surface;
    bool surface_check = false;
    // Byte 1 asks for B-surfaces, byte 0 for every other surface that is
    // not analytic.
    if (surface != nullptr && !is_analytic(surface))
        surface_check = DS_node_type(surface) == B_SURFACE_nt ? flags[1] != 0 : flags[0] != 0;
    if (flags[2] != 0) {
        const QTP_check_tests all_tests{1, 1, 1, 1, 0};
        if (QTP_check_face(nullptr, F, false, all_tests, nullptr) != 1) {
            *result = 3;
            note_face(out, F);
            return;
        }
    }
    if (surface_check && surface_self_intersects(F->surface, "check_single_face")) {
        *result = 2;
        note_face(out, F);
    }
}

bool check_face_pairs(LIST_s* out, LIST_s* X, int n_x, LIST_s* Y, int n_y, LIST_s* filter_1, LIST_s* filter_2,
                      LIST_s* filter_3, int kind)
{
    n_x = std::min(n_x, LIS_length(X));
    n_y = std::min(n_y, LIS_length(Y));
    for (int i = 1; i <= n_x; ++i) {
        FACE_s* x = face_at(X, i);
        if (x == nullptr) continue;
        if (kind == 1 && !LIS_holds_pointer(filter_1, x)) continue;
        const bool in_2 = kind == 4 && LIS_holds_pointer(filter_2, x);
        const bool in_3 = kind == 4 && LIS_holds_pointer(filter_3, x);
        LIST_s* skip_tags = kind == 2 ? reinterpret_cast<LIST_s*>(LIS_pointer_at(filter_1, i)) : nullptr;
        for (int j = 1; j <= n_y; ++j) {
            FACE_s* y = face_at(Y, j);
            if (y == nullptr) continue;
            if (kind == 2 && skip_tags != nullptr && tag_list_holds(skip_tags, DS_tag_of_node(y))) continue;
            if (in_2 && !LIS_holds_pointer(filter_2, y)) continue;
            if (in_3 && !LIS_holds_pointer(filter_3, y)) continue;
            if (faces_clash(x, y)) {
                note_face(out, x);
                note_face(out, y);
                return false;
            }
        }
    }
    return true;
}

bool check_face_clashes(LIST_s* out, LIST_s* X, int n_x, LIST_s* Y, int n_y, LIST_s* Z, int n_z, LIST_s* W,
                        int n_w)
{
    n_x = std::min(n_x, LIS_length(X));
    n_z = std::min(n_z, LIS_length(Z));
    n_w = std::min(n_w, LIS_length(W));
    auto clash = [out](FACE_s* a, FACE_s* b) {
        if (!faces_clash(a, b)) return false;
        note_face(out, a);
        note_face(out, b);
        return true;
    };
    for (int i = 1; i <= n_x; ++i) {
        FACE_s* a = face_at(X, i);
        if (a == nullptr) continue;
        LIST_s* sides_a = i <= n_y ? side_list_at(Y, i) : nullptr;
        for (int j = i + 1; j <= n_x; ++j) {
            FACE_s* b = face_at(X, j);
            if (b == nullptr) continue;
            LIST_s* sides_b = j <= n_y ? side_list_at(Y, j) : nullptr;
            if (lists_share_face(sides_a, sides_b) || faces_touch(a, b)) continue;
            if (clash(a, b)) return false;
        }
        for (int k = 1; k <= n_z; ++k) {
            FACE_s* r = face_at(Z, k);
            if (r == nullptr || LIS_holds_pointer(sides_a, r) || faces_touch(a, r)) continue;
            if (clash(a, r)) return false;
        }
    }
    for (int k = 1; k <= n_z; ++k) {
        FACE_s* a = face_at(Z, k);
        if (a == nullptr) continue;
        for (int m = k + 1; m <= n_z; ++m) {
            FACE_s* b = face_at(Z, m);
            if (b == nullptr) continue;
            bool touched = false;
            for (int t = 1; t <= n_w && !touched; ++t) {
                FACE_s* w = face_at(W, t);
                touched = w == a || w == b;
            }
            if (touched && clash(a, b)) return false;
        }
    }
    return true;
}

int BLE__fast_check(LIST_s* out, LIST_s* blend_faces, LIST_s* side_face_lists, LIST_s* relinked_faces,
                    LIST_s* touched_faces, BODY_s* body, const unsigned char* flags)
{
    int result = 0;
    const int n_blend = LIS_length(blend_faces);
    for (int i = 1; i <= n_blend && (result == 0 || result == 2); ++i) {
        FACE_s* face = face_at(blend_faces, i);
        if (face == nullptr) continue;
        if (BLE_check_face_spine(face) == 1) {
            check_single_face(&result, out, face, flags);
        } else {
            result = 3;
            note_face(out, face);
        }
    }
    const int n_touched = LIS_length(touched_faces);
    for (int i = 1; i <= n_touched && (result == 0 || result == 2); ++i) {
        FACE_s* face = face_at(touched_faces, i);
        if (face == nullptr) continue;
        const int extended = extend_surface_over_face(face);
        if (extended == 1) {
            result = 1;
            note_face(out, face);
        } else if ((extended == 0 || extended == 2) && flags[4] != 0 && flags[1] != 0 &&
                   surface_self_intersects(face->surface, "BLE__fast_check")) {
            result = 2;
            note_face(out, face);
        }
    }
    if (result != 0 || flags[3] == 0) return result;

    LIST_s* collected = LIS_create(LIS_pointer_type, LIS_temporary);
    collect_other_faces(collected, body, relinked_faces, blend_faces);
    const int n_relinked = LIS_length(relinked_faces);
    const int n_collected = LIS_length(collected);
    if (!check_face_clashes(out, blend_faces, n_blend, side_face_lists, LIS_length(side_face_lists), relinked_faces,
                            n_relinked, touched_faces, n_touched) ||
        !check_face_pairs(out, blend_faces, n_blend, collected, n_collected, nullptr, nullptr, nullptr, 3) ||
        !check_face_pairs(out, relinked_faces, n_relinked, collected, n_collected, touched_faces, nullptr, nullptr,
                          1))
        result = 4;
    LIS_free(collected);
    return result;
}

int BLE__fast_check_lists(LIST_s* out, LIST_s* blend_faces, LIST_s* skip_tags, LIST_s* third, LIST_s* fourth,
                          LIST_s* fifth, BODY_s* body, bool go_on, const unsigned char* flags)
{
    int result = 0;
    const int n_blend = LIS_length(blend_faces);
    for (int i = 1; i <= n_blend && (result == 0 || result == 2); ++i) {
        FACE_s* face = face_at(blend_faces, i);
        if (face != nullptr) check_single_face(&result, out, face, flags);
    }
    if (result != 0) return result;
    if (!go_on || flags[3] == 0) return 0;

    LIST_s* collected = LIS_create(LIS_pointer_type, LIS_temporary);
    collect_other_faces(collected, body, blend_faces, nullptr);
    const int n_collected = LIS_length(collected);
    if (!check_face_clashes(out, blend_faces, n_blend, nullptr, 0, nullptr, 0, nullptr, 0) ||
        (flags[4] != 0 &&
         !check_face_pairs(out, fifth, LIS_length(fifth), collected, n_collected, nullptr, third, fourth, 4)) ||
        !check_face_pairs(out, blend_faces, n_blend, collected, n_collected, skip_tags, nullptr, nullptr, 2))
        result = 4;
    else if (!check_face_pairs(out, third, LIS_length(third), fourth, LIS_length(fourth), nullptr, nullptr, nullptr, 3))
        result = 5;
    LIS_free(collected);
    return result;
}
