// BOX_NABX: non-axis-aligned boxes of entities. An entity's model-space box
// (optionally grown by what is drawn for its pending blends) becomes a nabx
// in the model axes; a transform moves a nabx without growing it; and the
// separating-axis tests say whether two nabxes may clash and whether one
// lies inside the other.
//
// Invariants:
// - Boxes made here keep full side lengths (`BOX_sided_nabx`) and only
//   those reach the clash and containment tests, which halve them. The
//   half-extent `nabx` of the curve and surface builders is moved by the
//   same transform code and read nowhere else here.
// - An entity without a finite box is given the size box, never a record
//   of null doubles.
// - A `BOX_edge` ephemeral, once hung on an entity, is returned unchanged
//   (a null box included) until its temporary frame is cleared; it is
//   allocated after the temporaries of its computation are released.
// - Walks over topology are bounded; a chain longer than any real model is
//   the corrupt-file failure.
#include "kernel/geometry/box.h"

#include "kernel/base/pth.h"
#include "kernel/blend/ble.h"
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "BOX";
constexpr const char* file_label = "BOX_NABX";

// Ephemeral class of the blend-lines box cached on an entity.
constexpr int box_edge_ephemeral = 11;
// No chain of a real model is this long.
constexpr long walk_limit = 10000000;

bool box_is_null(const box& b) { return b.x.low == NULL_DOUBLE || b.x.high == NULL_DOUBLE; }

// Counts the steps of a walk over a chain of the model; too many is the
// corrupt-file failure.
class walk_counter {
public:
    explicit walk_counter(const char* routine) : routine_(routine) {}
    void step()
    {
        if (++steps_ > walk_limit)
            ERR_report(module_name, file_label, routine_, ERR_exception, 164, "topology chain does not end");
    }

private:
    const char* routine_;
    long steps_ = 0;
};

bool cached_box(box* out, const void* entity)
{
    const void* block = DS_find_ephemeral(entity, box_edge_ephemeral);
    if (block == nullptr) return false;
    *out = *static_cast<const box*>(block);
    return true;
}

void cache_box(void* entity, const box& b)
{
    auto* block = static_cast<box*>(DS_alloc(sizeof(box), 2, nullptr));
    *block = b;
    DS_attach_ephemeral(entity, block, box_edge_ephemeral);
}

void unite_if_found(box& into, const box& part)
{
    if (!box_is_null(part)) MAT_box_unite(into, part);
}

// The box of the pieces of line: each piece's bounded curve boxed, the size
// box for a piece that cannot be boxed.
void segments_box(box* out, const BLE_ren_curve_item* pieces)
{
    walk_counter walk("BOX__segments_box");
    for (const BLE_ren_curve_item* piece = pieces; piece != nullptr; piece = piece->next) {
        walk.step();
        cvec start{}, end{};
        REN_exact_cvec(&start, piece->start, -1);
        REN_exact_cvec(&end, piece->end, -1);
        box b = null_box;
        if (QCU_box(&b, &start, &end, false) != 0 || box_is_null(b)) b = RES_size_box();
        MAT_box_unite(*out, b);
    }
}

// The transform of a nabx record; the extents keep their convention since
// each is scaled by the length its axis is mapped to.
void transform_record(nabx& n, const TRANSFORM_s* transform)
{
    const double r = RES_linear();
    vector centre = n.centre;
    MAT_transform_point(centre, transform);
    bool degenerate[3] = {false, false, false};
    int degenerate_count = 0;
    for (int i = 0; i < 3; ++i) {
        vector end = n.centre + n.half_length[i] * n.axis[i];
        MAT_transform_point(end, transform);
        const vector along = end - centre;
        const double length = std::sqrt(dot(along, along));
        n.half_length[i] = length;
        if (length > r) {
            n.axis[i] = (1.0 / length) * along;
        } else {
            degenerate[i] = true;
            ++degenerate_count;
        }
    }
    n.centre = centre;
    switch (degenerate_count) {
    case 1:
        for (int i = 0; i < 3; ++i)
            if (degenerate[i]) n.axis[i] = cross(n.axis[(i + 1) % 3], n.axis[(i + 2) % 3]);
        break;
    case 2: {
        int good = 0;
        while (degenerate[good]) ++good;
        const int first = good == 0 ? 1 : 0, second = good == 2 ? 1 : 2;
        n.axis[first] = MAT_perpendicular(n.axis[good]);
        n.axis[second] = cross(n.axis[first], n.axis[good]);
        break;
    }
    case 3:
        n.axis[0] = {1, 0, 0};
        n.axis[1] = {0, 1, 0};
        n.axis[2] = {0, 0, 1};
        break;
    default: break;
    }
    if (degenerate_count > 0) n.kind = 3 - degenerate_count;

    bool sheared = false;
    for (int i = 0; i < 3; ++i) {
        const vector a = n.axis[i], b = n.axis[(i + 1) % 3];
        if (GCH_check_handler(module_name, "BOX_nabx_apply_transform",
                              [a, b] { return GCH_check_perpendicular(a, b); }) != 0)
            sheared = true;
    }
    if (sheared)
        ERR_report(module_name, file_label, "BOX_nabx_apply_transform", ERR_warning, 0, "Shearing not allowed.");
}

// The offset of a's centre along axis i of b and the half widths of a and b
// across it.
struct along_axis {
    double f, ra, rb;
};

along_axis projected(const BOX_sided_nabx& a, const BOX_sided_nabx& b, int i)
{
    const vector n = b.record.axis[i];
    along_axis g;
    g.f = dot(n, a.record.centre - b.record.centre);
    g.ra = 0.0;
    for (int k = 0; k < 3; ++k) g.ra += std::fabs(dot(n, a.record.axis[k])) * a.side(k);
    g.ra *= 0.5;
    g.rb = 0.5 * b.side(i);
    return g;
}

}  // namespace

void BOX_box_to_nabx(BOX_sided_nabx* out, double x_low, double x_high, double y_low, double y_high, double z_low,
                     double z_high)
{
    const double r = RES_linear();
    out->record = nabx{};
    out->record.centre = {(x_low + x_high) / 2, (y_low + y_high) / 2, (z_low + z_high) / 2};
    out->record.axis[0] = {1, 0, 0};
    out->record.axis[1] = {0, 1, 0};
    out->record.axis[2] = {0, 0, 1};
    out->side(0) = std::fabs(x_high - x_low);
    out->side(1) = std::fabs(y_high - y_low);
    out->side(2) = std::fabs(z_high - z_low);
    int kind = 0;
    for (int i = 0; i < 3; ++i)
        if (out->side(i) > r) ++kind;
    out->record.kind = kind;
}

int BOX_get_entity_box_as_nabx(BOX_sided_nabx* out, node* entity, bool blend_lines)
{
    box b = null_box;
    switch (DS_node_type(entity)) {
    case ASSEMBLY_nt:
    case BODY_nt:
    case SHELL_nt:
    case FACE_nt:
    case EDGE_nt:
    case REGION_nt: BOX_topol_item(&b, entity, 0); break;
    case OFFSET_SURF_nt:
    case PE_SURF_nt:
    case B_SURFACE_nt: QSU_box(&b, entity); break;
    case PE_CURVE_nt:
    case B_CURVE_nt: {
        cvec start{}, end{};
        CNS_bound_whole_curve(&start, &end, entity);
        if (QCU_box(&b, &start, &end, false) != 0) b = null_box;
        break;
    }
    default: return 5;
    }
    // A null box would become a nabx of null doubles that the clash tests
    // trust; the size box may clash with everything instead.
    if (box_is_null(b)) b = RES_size_box();
    if (blend_lines) {
        PTH_lock_scope lock(6, module_name, "BOX_get_entity_box_as_nabx");
        box lines = null_box;
        BOX__blend_lines_box(&lines, entity);
        unite_if_found(b, lines);
    }
    BOX_box_to_nabx(out, b.x.low, b.x.high, b.y.low, b.y.high, b.z.low, b.z.high);
    return 0;
}

void BOX_nabx_apply_transform(nabx* n, const TRANSFORM_s* transform) { transform_record(*n, transform); }

void BOX_nabx_apply_transform(BOX_sided_nabx* n, const TRANSFORM_s* transform)
{
    transform_record(n->record, transform);
}

bool BOX__nabx_separated_by(const BOX_sided_nabx& a, const BOX_sided_nabx& b)
{
    const double r = RES_linear();
    for (int i = 0; i < 3; ++i) {
        const along_axis g = projected(a, b, i);
        if (-g.rb - (g.f + g.ra) > r || (g.f - g.ra) - g.rb > r) return true;
    }
    return false;
}

bool BOX_nabxes_may_clash(const BOX_sided_nabx& a, const BOX_sided_nabx& b)
{
    return !BOX__nabx_separated_by(a, b) && !BOX__nabx_separated_by(b, a);
}

bool BOX__nabx_inside(const BOX_sided_nabx& a, const BOX_sided_nabx& b)
{
    const double r = RES_linear();
    for (int i = 0; i < 3; ++i) {
        const along_axis g = projected(a, b, i);
        if (g.rb - (g.f + g.ra) <= r || (g.f - g.ra) + g.rb <= r) return false;
    }
    return true;
}

bool BOX__blend_lines_box(box* out, node* entity)
{
    switch (DS_node_type(entity)) {
    case EDGE_nt: return BOX__edge_blend_lines_box(out, reinterpret_cast<EDGE_s*>(entity));
    case FACE_nt: return BOX__face_blend_lines_box(out, reinterpret_cast<FACE_s*>(entity));
    case SHELL_nt: return BOX__shell_blend_lines_box(out, reinterpret_cast<SHELL_s*>(entity));
    case REGION_nt: return BOX__region_blend_lines_box(out, reinterpret_cast<REGION_s*>(entity));
    case BODY_nt: return BOX__body_blend_lines_box(out, reinterpret_cast<BODY_s*>(entity));
    default: *out = RES_size_box(); return true;
    }
}

bool BOX__edge_blend_lines_box(box* out, EDGE_s* edge)
{
    if (cached_box(out, edge)) return true;
    box b = null_box;
    bool drawn = false;
    {
        DS_temp_scope collecting;
        node* drawing = nullptr;
        BLE_ren_curve_item* pieces = nullptr;
        drawn = BLE_ren_edge_pieces(&drawing, &pieces, edge);
        if (drawn) {
            if (drawing != nullptr)
                BOX_topol_item(&b, drawing, 0);
            else
                segments_box(&b, pieces);
        }
    }
    cache_box(edge, b);
    *out = b;
    return drawn;
}

bool BOX__face_blend_lines_box(box* out, FACE_s* face)
{
    if (cached_box(out, face)) return true;
    box b = null_box;
    walk_counter walk("BOX__face_blend_lines_box");
    for (LOOP_s* loop = face->loop; loop != nullptr; loop = loop->next) {
        walk.step();
        HALFEDGE_s* first = loop->halfedge;
        HALFEDGE_s* halfedge = first;
        while (halfedge != nullptr) {
            walk.step();
            if (halfedge->edge != nullptr) {
                box edge_box = null_box;
                if (BOX__edge_blend_lines_box(&edge_box, halfedge->edge)) unite_if_found(b, edge_box);
            }
            halfedge = halfedge->forward;
            if (halfedge == first) break;
        }
    }
    cache_box(face, b);
    *out = b;
    return true;
}

bool BOX__shell_blend_lines_box(box* out, SHELL_s* shell)
{
    if (cached_box(out, shell)) return true;
    box b = null_box;
    walk_counter walk("BOX__shell_blend_lines_box");
    for (FACE_s* face = shell->face; face != nullptr; face = face->next) {
        walk.step();
        box face_box = null_box;
        BOX__face_blend_lines_box(&face_box, face);
        unite_if_found(b, face_box);
    }
    cache_box(shell, b);
    *out = b;
    return true;
}

bool BOX__region_blend_lines_box(box* out, REGION_s* region)
{
    if (cached_box(out, region)) return true;
    box b = null_box;
    walk_counter walk("BOX__region_blend_lines_box");
    for (SHELL_s* shell = region->shell; shell != nullptr; shell = shell->next) {
        walk.step();
        box shell_box = null_box;
        BOX__shell_blend_lines_box(&shell_box, shell);
        unite_if_found(b, shell_box);
    }
    cache_box(region, b);
    *out = b;
    return true;
}

bool BOX__body_blend_lines_box(box* out, BODY_s* body)
{
    if (cached_box(out, body)) return true;
    box b = null_box;
    walk_counter walk("BOX__body_blend_lines_box");
    for (REGION_s* region = body->region; region != nullptr; region = region->next) {
        walk.step();
        for (SHELL_s* shell = region->shell; shell != nullptr; shell = shell->next) {
            walk.step();
            for (FACE_s* face = shell->face; face != nullptr; face = face->next) {
                walk.step();
                box face_box = null_box;
                BOX__face_blend_lines_box(&face_box, face);
                unite_if_found(b, face_box);
            }
        }
    }
    cache_box(body, b);
    *out = b;
    return true;
}
