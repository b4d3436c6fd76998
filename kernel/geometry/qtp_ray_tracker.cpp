// The nearest-hit tracker of the region walks: a ray is fired from a point
// P at a set of marked faces, every hit is offered to the tracker, and the
// tracker keeps the hit nearest to P with the verdict it implies, given the
// kind of the face being fired at (0 a front face of the shell walked, 1 a
// face of it, 2 a face with the shell on both sides).
//
// The handle and its data are temporary memory, allocated on first use and
// freed together. The face iterator walks chains that come from received
// data, so every walk is bounded.
#include "kernel/geometry/qtp.h"

#include "kernel/data/ds_traverse.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// More links than any chain of a sound model holds: a longer chain is a
// ring and ends the walk.
constexpr int chain_limit = 1 << 24;

bool carries_mark(const FACE_s* face, int bit) { return DS_traverse_is_set(reinterpret_cast<const node*>(face), bit); }

}  // namespace

void QTP_nearest_hit_init(QTP_ray_hit_callback** handle, vector point, int code)
{
    if (*handle == nullptr) {
        *handle = static_cast<QTP_ray_hit_callback*>(DS_alloc(sizeof(QTP_ray_hit_callback), 2, nullptr));
        (*handle)->data = DS_alloc(sizeof(QTP_nearest_hit_data), 2, nullptr);
    }
    (*handle)->fn = QTP_nearest_hit_consider;
    auto* data = static_cast<QTP_nearest_hit_data*>((*handle)->data);
    *data = {point, 0, RES_size(), nullptr, null_vector, nullptr, code};
}

int QTP_nearest_hit_consider(void* record, vector hit, FACE_s* face, node* other, int kind)
{
    auto* data = static_cast<QTP_nearest_hit_data*>(record);
    if (kind == QTP_ray_in_surface) {
        svec at{face->surface, data->point, NULL_DOUBLE, NULL_DOUBLE};
        int result = 0;
        node* topology = nullptr;
        QTP_point_in_face(&result, &topology, &at, 1, face, nullptr);
        if (result != QTP_point_inside && result != QTP_point_on_boundary) return 1;
        data->best_distance = 0;
        data->best_point = data->point;
        data->best_entity = reinterpret_cast<node*>(face);
        data->code = 3;
        data->answer_entity = result == QTP_point_inside ? reinterpret_cast<node*>(face) : topology;
        return 0;
    }
    const vector d = hit - data->point;
    const double distance = std::sqrt(dot(d, d));
    if (!(distance < data->best_distance)) return 1;
    data->best_distance = distance;
    data->best_entity = reinterpret_cast<node*>(face);
    data->best_point = hit;
    if (distance <= RES_linear()) {
        data->code = 3;
        data->answer_entity = other != nullptr ? other : reinterpret_cast<node*>(face);
    } else if (other != nullptr) {
        data->code = 5;
    } else if (kind == QTP_ray_front_to_back) {
        // A face kind the iterator never gives leaves the verdict as it was.
        if (data->face_kind == 0 || data->face_kind == 2)
            data->code = 1;
        else if (data->face_kind == 1)
            data->code = 2;
    } else if (kind == QTP_ray_back_to_front) {
        if (data->face_kind == 0)
            data->code = 2;
        else if (data->face_kind == 1 || data->face_kind == 2)
            data->code = 1;
    } else if (kind == QTP_ray_touching) {
        data->code = 5;
    }
    return 0;
}

int QTP_nearest_hit_result(node** answer_entity, node** best_entity, vector* best_point,
                           const QTP_ray_hit_callback* handle)
{
    const auto* data = static_cast<const QTP_nearest_hit_data*>(handle->data);
    if (answer_entity != nullptr) *answer_entity = data->answer_entity;
    if (best_entity != nullptr) *best_entity = data->best_entity;
    if (best_point != nullptr) *best_point = data->best_point;
    return data->code;
}

void QTP_nearest_hit_free(QTP_ray_hit_callback** handle)
{
    if (*handle == nullptr) return;
    if ((*handle)->data != nullptr) DS_free((*handle)->data);
    DS_free(*handle);
    *handle = nullptr;
}

void QTP_next_marked_face(FACE_s** face, int* kind, int mark)
{
    const int bit = mark == NULL_INT ? DS_traverse_current() : mark;
    FACE_s* current = *face;
    *face = nullptr;
    if (current == nullptr) return;
    if (*kind != 1) {
        int steps = 0;
        for (FACE_s* f = current->next_front; f != nullptr && steps < chain_limit; f = f->next_front, ++steps)
            if (carries_mark(f, bit)) {
                *face = f;
                *kind = f->front_shell == f->shell ? 2 : 0;
                return;
            }
    }
    SHELL_s* shell = *kind == 1 ? current->shell : current->front_shell;
    FACE_s* f = *kind == 1 ? current->next : (shell != nullptr ? shell->face : nullptr);
    for (int steps = 0; f != nullptr && steps < chain_limit; f = f->next, ++steps)
        if (carries_mark(f, bit) && f->front_shell != shell) {
            *face = f;
            *kind = 1;
            return;
        }
}

int QTP_nearest_hit_fire(QTP_ray_hit_callback* handle, cvec* start, cvec* end, const QTP_ray_options* options,
                         FACE_s* first, int kind, QTP_face_iterator next, int mark)
{
    auto* data = static_cast<QTP_nearest_hit_data*>(handle->data);
    data->face_kind = kind;
    FACE_s* face = first;
    for (int steps = 0; face != nullptr && steps < chain_limit; ++steps) {
        if (const int answer = QTP_ray_x_face(handle, start, end, face, options, NULL_DOUBLE, false); answer != 0)
            return answer;
        next(&face, &kind, mark);
        data->face_kind = kind;
    }
    return 0;
}
