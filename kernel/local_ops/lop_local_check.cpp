// Local checks of replaced faces (file label "LOP_LOCAL_CHECK"): the new
// surfaces are extended to cover their faces, the faces are checked one by
// one, face pairs are checked for clashes and the body's shells are checked
// (an inside-out body is turned the right way out).
//
// Invariants: the check level is one per-thread int, changed only through
// `LOP_check_level_scope` by callers; the traversal mark used to skip
// checked faces is claimed through a scope and every face it marked is
// unmarked before it is released; class-47 records of the checked faces'
// surfaces are freed once the surfaces are extended; walks over the body
// are those of the bounded visitors.
#include "kernel/local_ops/lop.h"

#include <utility>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/check/gch.h"
#include "kernel/check/qtp.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/local_ops/mdu.h"
#include "kernel/model/eul.h"

namespace {

constexpr const char* module_name = "LOP";
node* as_node(const void* n) { return reinterpret_cast<node*>(const_cast<void*>(n)); }
constexpr const char* file_label = "LOP_LOCAL_CHECK";

int check_levels[PTH_thread_count];

// Extends the surface to the intervals; false when the extension failed.
static bool __extend_to(node* surface, const interval& u, const interval& v)
{
    return CNS_extend_surface_uv(surface, u.low, u.high, v.low, v.high, true) != 1;
}

// The surface step without B-surface data or the offset-surface check: 3
// when an extension failed, else 0. A failure does not stop the step: every
// face's surface is still extended. The class-47 records of the faces'
// surfaces are freed afterwards in every case.
// With `check_offsets`, a face on an offset of a B-surface has that surface
// checked by the geometry checker (3 on a fault).
static int __extend_surfaces(LIST_s* faces, bool check_offsets)
{
    const int count = LIS_length(faces);
    int result = 0;
    for (int i = 1; i <= count; ++i) {
        auto* face = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, i));
        if (face == nullptr || face->surface == nullptr) continue;
        if (check_offsets && DS_node_type(face->surface) == OFFSET_SURF_nt) {
            node* base = reinterpret_cast<OFFSET_SURF_s*>(face->surface)->surface;
            if (base != nullptr && DS_node_type(base) == B_SURFACE_nt &&
                GCH_check_handler(module_name, "LOP__check_offset_facelist",
                                  [&] { return GCH__offset_surf(face->surface); }) != 0)
                result = 3;
        }
        interval u{}, v{};
        if (QTP_face_outside_surface(&u, &v, face) != 1) continue;
        if (!__extend_to(face->surface, u, v)) {
            result = 3;
            continue;
        }
        const auto* related = static_cast<const int*>(DS_find_ephemeral(face->surface, LOP_eph_coinc_mark));
        if (related != nullptr) {
            node* other = DS_node_of_tag(*related);
            if (other != nullptr && !__extend_to(other, u, v)) result = 3;
        }
    }
    for (int i = 1; i <= count; ++i) {
        auto* face = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, i));
        if (face != nullptr && face->surface != nullptr) DS_free_any_ephemeral(face->surface, LOP_eph_coinc_mark);
    }
    return result;
}

struct pair_walk {
    FACE_s* face;
    bool same_set_skip;
    int bit;
    int last;
    LIST_s* failures = nullptr;  // collects clashing pairs when given
    int max_failures = 0;        // pairs to collect; 0 no limit
    int added = 0;               // pairs collected by this walk's check
};

// Whether the first sets of the two faces are one, and the faces are placed
// by the same transform (class-44 record).
static bool __same_set(FACE_s* a, FACE_s* b)
{
    const auto* ta = static_cast<const SET_ELEMENT_TAG_s*>(DS_find_ephemeral(a, LOP_eph_set_tags));
    const auto* tb = static_cast<const SET_ELEMENT_TAG_s*>(DS_find_ephemeral(b, LOP_eph_set_tags));
    if (ta == nullptr || tb == nullptr || ta->set == nullptr || ta->set != tb->set) return false;
    return LOP_face_transform(a) == LOP_face_transform(b);
}

static int __check_face_pair(node* other, void* data)
{
    auto* walk = static_cast<pair_walk*>(data);
    auto* face = reinterpret_cast<FACE_s*>(other);
    if (face == walk->face || DS_traverse_is_set(other, walk->bit) ||
        (walk->same_set_skip && __same_set(walk->face, face))) {
        walk->last = 1;
        return 0;
    }
    walk->last = QTP_check_face_face(nullptr, walk->face, face, false, false);
    if (walk->last >= 0 && walk->last <= 3) return 0;
    // Without a failure list a clash stops the walk.
    if (walk->failures == nullptr) return 2;
    LIST_s* pair = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(pair, walk->face);
    LIS_append_pointer(pair, face);
    LIS_append_pointer(walk->failures, pair);
    ++walk->added;
    return walk->max_failures != 0 && walk->added >= walk->max_failures ? 2 : 0;
}

}  // namespace

int LOP_check_level() { return check_levels[PTH_self()]; }

LOP_check_level_scope::LOP_check_level_scope(int level) : saved_(LOP_check_level())
{
    check_levels[PTH_self()] = level;
}

LOP_check_level_scope::~LOP_check_level_scope() { check_levels[PTH_self()] = saved_; }

void LOP__set_check_level(int level) { check_levels[PTH_self()] = level; }

int LOP__check_body_shells(BODY_s* body)
{
    if (body == nullptr || body->body_type == EUL_general_body) return 0;
    bool unsurfaced = false;
    QTP_visit_body_faces(
        body,
        [](node* f, void* data) {
            if (reinterpret_cast<FACE_s*>(f)->surface != nullptr) return 0;
            *static_cast<bool*>(data) = true;
            return 2;
        },
        &unsurfaced);
    if (unsurfaced) return 0;
    SHELL_s* shell = nullptr;
    switch (QTP_check_shells(&shell, body, false)) {
    case 1: return 0;
    case 2:
        EUL_reverse_body(body);
        if (shell != nullptr) EUL_make_shell_first(shell);
        return 1;
    default: return 3;
    }
}

namespace {

// Re-sorts the body's shells into regions and, for a solid body, sets the
// region types so that they alternate from the outside region (void)
// across every shell. Nothing is done for a body that is not general and
// has a face without surface.
static void __sort_body_regions(BODY_s* body)
{
    if (body == nullptr) return;
    if (body->body_type != EUL_general_body) {
        bool unsurfaced = false;
        QTP_visit_body_faces(
            body,
            [](node* f, void* data) {
                if (reinterpret_cast<FACE_s*>(f)->surface != nullptr) return 0;
                *static_cast<bool*>(data) = true;
                return 2;
            },
            &unsurfaced);
        if (unsurfaced) return;
    }
    const int saved = body->body_type;
    EUL_set_body_type(body, EUL_general_body);
    constexpr long cap = 1L << 24;  // bounds every walk over the body's chains
    long steps = 0;
    std::vector<SHELL_s*> shells;
    for (REGION_s* r = body->region; r != nullptr && ++steps < cap; r = r->next)
        for (SHELL_s* sh = r->shell; sh != nullptr && ++steps < cap; sh = sh->next) shells.push_back(sh);
    if (!shells.empty()) MDU_sort_shell_regions(shells.data(), static_cast<int>(shells.size()));
    if (saved == EUL_solid_body && body->region != nullptr) {
        std::vector<std::pair<REGION_s*, bool>> seen{{body->region, false}};
        auto known = [&](REGION_s* r) {
            for (const auto& [region, solid] : seen)
                if (region == r) return true;
            return false;
        };
        for (std::size_t i = 0; i < seen.size() && ++steps < cap; ++i) {
            const auto [region, solid] = seen[i];
            for (SHELL_s* sh = region->shell; sh != nullptr && ++steps < cap; sh = sh->next) {
                for (FACE_s* f = sh->face; f != nullptr && ++steps < cap; f = f->next) {
                    REGION_s* across = f->front_shell != nullptr ? f->front_shell->region : nullptr;
                    if (across != nullptr && !known(across)) seen.push_back({across, !solid});
                }
                for (FACE_s* f = sh->front_face; f != nullptr && ++steps < cap; f = f->next_front) {
                    REGION_s* across = f->shell != nullptr ? f->shell->region : nullptr;
                    if (across != nullptr && !known(across)) seen.push_back({across, !solid});
                }
            }
        }
        for (const auto& [region, solid] : seen)
            if ((region->type == EUL_solid_region) != solid) EUL_set_region_type(region, solid);
    }
    EUL_set_body_type(body, saved);
}

}  // namespace

static int __check_face_list(LIST_s* faces, int same_set_skip, int surfaces, int pairs_among_listed, bool sort);

int LOP_check_face_list(LIST_s* faces, int same_set_skip, int surfaces, int pairs_among_listed)
{
    return __check_face_list(faces, same_set_skip, surfaces, pairs_among_listed, false);
}

int LOP__check_face_list_sorting(LIST_s* faces, int same_set_skip, int surfaces, int pairs_among_listed)
{
    return __check_face_list(faces, same_set_skip, surfaces, pairs_among_listed, true);
}

static int __check_face_list(LIST_s* faces, int same_set_skip, int surfaces, int pairs_among_listed, bool sort)
{
    const int count = LIS_length(faces);
    FACE_s* first = nullptr;
    for (int i = 1; i <= count && first == nullptr; ++i)
        first = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, i));
    if (first == nullptr) return 0;
    BODY_s* body = EUL__body_of_face(first);
    const int level = LOP_check_level();

    if (surfaces && __extend_surfaces(faces, false) != 0) return 3;
    if (level == 1) {
        LOP__check_body_shells(body);
        return 0;
    }

    const QTP_check_tests all{1, 1, 1, 1, 0};
    for (int i = 1; i <= count; ++i) {
        auto* face = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, i));
        if (face == nullptr) continue;
        const int checked = QTP_check_face(nullptr, face, false, all, nullptr);
        if (checked >= 1 && checked <= 3) continue;
        return checked == 16 ? 4 : 3;
    }

    if (level != 2 && body != nullptr) {
        DS_traverse_scope mark;
        if (!mark.claimed()) {
            ERR_report(module_name, file_label, "LOP_check_face_list", ERR_mild_internal, 0,
                       "no traversal mark for the face pairs");
            return 3;
        }
        pair_walk walk{nullptr, same_set_skip != 0, mark.bit(), 1};
        auto mark_listed = [&](bool set) {
            for (int i = 1; i <= count; ++i) {
                node* f = LIS_pointer_at(faces, i);
                if (f == nullptr) continue;
                if (set)
                    DS_traverse_set(f, walk.bit);
                else
                    DS_traverse_unset(f, walk.bit);
            }
        };
        if (!pairs_among_listed) mark_listed(true);
        for (int i = 1; i <= count; ++i) {
            auto* face = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, i));
            if (face == nullptr) continue;
            walk.face = face;
            QTP_visit_body_faces(body, __check_face_pair, &walk);
            DS_traverse_set(as_node(face), walk.bit);
            if (walk.last > 3) break;
        }
        mark_listed(false);
        mark.end();
        if (walk.last > 3) return 2;
    }
    if (!sort) return LOP__check_body_shells(body);
    __sort_body_regions(body);
    return 0;
}

int LOP__check_offset_facelist(LIST_s* results, LIST_s* points, LIST_s* failures, LIST_s* faces, int max_failures,
                               int repair, int face_option, int surfaces, int kind_one)
{
    // A draft (kind one) extends its B-surfaces as every other operation
    // does: no B-surface here carries extension data of its own to be
    // extended by, so the flag changes nothing.
    (void)kind_one;
    const int count = LIS_length(faces);
    FACE_s* first = nullptr;
    for (int i = 1; i <= count && first == nullptr; ++i)
        first = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, i));
    if (first == nullptr) return 0;
    BODY_s* body = EUL__body_of_face(first);
    const int level = LOP_check_level();

    // A failed surface step is the check's answer, but the faces are still
    // checked first, so that the failing ones are collected too. (At level
    // 1, which checks no faces, it is answered at once: the shell check
    // alone would pass a face whose surface does not cover it.)
    const bool surfaces_failed = level != 3 && surfaces && __extend_surfaces(faces, true) != 0;
    if (level == 1) {
        if (surfaces_failed) return 3;
        LOP__check_body_shells(body);
        return 0;
    }

    if (level != 3) {
        const QTP_check_tests tests{1, 1, 1, 1, static_cast<unsigned char>(face_option != 0)};
        int result = surfaces_failed ? 3 : 0;
        int added = 0;
        for (int i = 1; i <= count; ++i) {
            auto* face = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, i));
            if (face == nullptr) continue;
            vector at{};
            const int checked = QTP_check_face(&at, face, false, tests, nullptr);
            if (checked >= 1 && checked <= 3) continue;
            result = 3;
            if (failures != nullptr) {
                LIS_append_pointer(failures, face);
                if (results != nullptr) LIS_append_integer(results, checked);
                if (points != nullptr) {
                    const double xyz[3] = {at.x, at.y, at.z};
                    LIS_put_reals(points, xyz, NULL_INT, 3, LIS_insert_mode);
                }
                ++added;
            }
            if (!repair && max_failures != 0 && added >= max_failures) break;
        }
        if (result == 3) return 3;
    }

    if (level != 2 && body != nullptr) {
        DS_traverse_scope mark;
        if (!mark.claimed()) return 2;
        pair_walk walk{nullptr, false, mark.bit(), 1, failures, max_failures, 0};
        const int listed_before = failures != nullptr ? LIS_length(failures) : 0;
        for (int i = 1; i <= count; ++i) {
            if (max_failures != 0 && walk.added >= max_failures) break;
            auto* face = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, i));
            if (face == nullptr) continue;
            walk.face = face;
            QTP_visit_body_faces(body, __check_face_pair, &walk);
            DS_traverse_set(as_node(face), walk.bit);
            if (failures == nullptr && !(walk.last >= 0 && walk.last <= 3)) break;
        }
        for (int i = 1; i <= count; ++i) {
            node* f = LIS_pointer_at(faces, i);
            if (f != nullptr) DS_traverse_unset(f, walk.bit);
        }
        mark.end();
        if (walk.last == 0) {
            // A bad face: the pairs found by this check are dropped again.
            while (failures != nullptr && LIS_length(failures) > listed_before) {
                auto* pair = reinterpret_cast<LIST_s*>(LIS_pointer_at(failures, LIS_length(failures)));
                LIS_free(pair);
                LIS_delete_entries(failures, LIS_length(failures), 1);
            }
            return 2;
        }
        if (walk.last >= 1 && walk.last <= 3) {
            if (walk.added > 0) return 2;
        } else {
            return 2;
        }
    }
    return level != 3 ? LOP__check_body_shells(body) : 0;
}

int LOP__check_replace_faces(replace_data* rd, LIST_s* results, LIST_s* points, LIST_s* failures, LIST_s* faces,
                             int max_failures, int repair, int face_option)
{
    int result = 0;
    if (LIS_length(faces) > 0) {
        result = LOP__check_offset_facelist(results, points, failures, faces, max_failures, repair, face_option, 1,
                                            rd->kind == 1);
        if (result == 1)
            rd->state = rd->state == 15 ? 0 : 15;
        else if (result == 2)
            rd->state = 16;
        else if (result != 0)
            rd->state = 17;
    }
    if (failures == nullptr) return result;
    int face_index = 0;  // position among the failing faces, for the arrays
    for (int i = 1; i <= LIS_length(failures);) {
        if (max_failures != 0 && i > max_failures) break;
        node* entry = LIS_pointer_at(failures, i);
        const int type = entry != nullptr ? DS_node_type(entry) : 0;
        if (type == FACE_nt) {
            ++face_index;
            if (reinterpret_cast<FACE_s*>(entry)->surface == nullptr) {
                LIS_delete_entries(failures, i, 1);
                if (results != nullptr && face_index <= LIS_length(results)) LIS_delete_entries(results, face_index, 1);
                if (points != nullptr && 3 * face_index <= LIS_length(points))
                    LIS_delete_entries(points, 3 * face_index - 2, 3);
                --face_index;
                continue;
            }
            LOP__add_err_topol(rd, entry, 17);
        } else if (type == LIST_nt) {
            LOP__add_err_topol(rd, entry, 16);
        } else {
            ERR_report(module_name, file_label, "LOP__check_replace_faces", ERR_warning, 0,
                       "Node of illegal type from local checking");
        }
        ++i;
    }
    return result;
}

int LOP__check_body_face_list(BODY_s* body, int same_set_skip)
{
    if (body == nullptr) return 0;
    auto* list = static_cast<LIST_s*>(DS_find_ephemeral(body, LOP_eph_check_list));
    if (list == nullptr || LIS_length(list) == 0) return 0;
    return LOP_check_face_list(list, same_set_skip, 1, 1);
}

int LOP__check_body_edge_clashes(BODY_s* body)
{
    if (body == nullptr) return 0;
    LIST_s* edges = LIS_create(LIS_pointer_type, LIS_temporary);
    QTP_visit_body_edges(
        body,
        [](node* e, void* data) {
            LIS_append_pointer(static_cast<LIST_s*>(data), e);
            return 0;
        },
        edges);
    int result = 0;
    const int count = LIS_length(edges);
    for (int i = 1; i <= count && result == 0; ++i)
        for (int j = i + 1; j <= count && result == 0; ++j) {
            auto* a = reinterpret_cast<EDGE_s*>(LIS_pointer_at(edges, i));
            auto* b = reinterpret_cast<EDGE_s*>(LIS_pointer_at(edges, j));
            if (QTP_check_edge_edge(nullptr, a, b, nullptr, false, nullptr, nullptr) == 2) result = 3;
        }
    LIS_free(edges);
    return result;
}

int LOP__check_whole_body(BODY_s* body)
{
    if (body == nullptr) return 0;
    LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
    QTP_visit_body_faces(
        body,
        [](node* f, void* data) {
            LIS_append_pointer(static_cast<LIST_s*>(data), f);
            return 0;
        },
        faces);
    const int result = LIS_length(faces) == 0 ? 0 : LOP_check_face_list(faces, 0, 1, 1);
    LIS_free(faces);
    return result;
}

int LOP__check_face_lists_clash(LIST_s* failures, LIST_s* first, LIST_s* second)
{
    int clashes = 0;
    for (int i = 1; i <= LIS_length(first); ++i) {
        auto* a = reinterpret_cast<FACE_s*>(LIS_pointer_at(first, i));
        if (a == nullptr) continue;
        for (int j = 1; j <= LIS_length(second); ++j) {
            auto* b = reinterpret_cast<FACE_s*>(LIS_pointer_at(second, j));
            if (b == nullptr || b == a) continue;
            const int checked = QTP_check_face_face(nullptr, a, b, false, false);
            if (checked >= 0 && checked <= 3) continue;
            ++clashes;
            if (failures == nullptr) continue;
            LIST_s* pair = LIS_create(LIS_pointer_type, LIS_temporary);
            LIS_append_pointer(pair, a);
            LIS_append_pointer(pair, b);
            LIS_append_pointer(failures, pair);
        }
    }
    return clashes;
}
