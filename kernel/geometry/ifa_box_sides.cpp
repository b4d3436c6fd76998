// Face halfedges on the sides of a parameter box.
//
// A halfedge counts as lying on a side when its cached parameter box says
// it runs along one constant parameter and that constant is within the
// angular precision of the box's low or high end in that direction. Items
// are workspace of the current frame; the caller frees them with
// `IFA__free_box_side_list`.
#include "kernel/geometry/ifa.h"

#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// The share of a periodic direction's period beyond which a box has no
// sides of its own in that direction.
constexpr double most_of_period = 0.95;

bool spans_most_of_period(int start_class, interval natural, interval box)
{
    if (start_class != QSU_periodic) return false;
    return box.high - box.low > most_of_period * (natural.high - natural.low);
}

bool near(double a, double b) { return std::fabs(a - b) <= RES_angular(); }

}  // namespace

void IFA__init_box_side_list(IFA_box_side_list* list) { list->state = 2; }

bool IFA__halfedges_on_box_sides(FACE_s* face, interval u, interval v, IFA_box_side_list* list)
{
    list->head = nullptr;
    if (u.low == NULL_DOUBLE) return false;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, face->surface);
    if (spans_most_of_period(space.u_start, space.u, u) || spans_most_of_period(space.v_start, space.v, v))
        return false;
    for (LOOP_s* loop : QTP__face_loops(face)) {
        if (loop->halfedge == nullptr || loop->halfedge->edge == nullptr) continue;
        for (HALFEDGE_s* halfedge : QTP__loop_ring(loop)) {
            double constant = NULL_DOUBLE;
            unsigned char is_u = 0;
            char sense = '?';
            interval running = null_interval;
            if (QTP_halfedge_pbox(&constant, &is_u, &sense, &running, halfedge) != 1) continue;
            const bool on_side = is_u != 0 ? near(constant, u.low) || near(constant, u.high)
                                           : near(constant, v.low) || near(constant, v.high);
            if (!on_side) continue;
            auto* item = static_cast<IFA_box_side_item*>(DS_alloc(sizeof(IFA_box_side_item), 2, nullptr));
            *item = {list->head, halfedge, is_u, constant, running};
            list->head = item;
        }
        if (list->head != nullptr) break;
    }
    return list->head != nullptr;
}

void IFA__free_box_side_list(IFA_box_side_list* list)
{
    IFA_box_side_item* item = list->head;
    while (item != nullptr) {
        IFA_box_side_item* next = item->next;
        DS_free(item);
        item = next;
    }
}
