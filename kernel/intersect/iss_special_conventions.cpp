// The numeric habits and small makers every special-pair handler shares:
// the tolerance tests, the foot of a point on a plane, point pairs from two
// points, the known-terminators record, and the general method as the
// handlers reach it.
//
// Invariants: every difference or component below `RES_small` is snapped to
// 0 before a parallelism test; lengths are compared with `RES_linear` of the
// calling thread, strictly more being different; point pairs and records
// live in the current work frame.
#include "kernel/intersect/iss.h"
#include "kernel/maths/mat.h"

#include <cmath>

namespace {
ISS_general_method general_method = nullptr;
}  // namespace

bool ISS__within_linear(double length) { return std::fabs(length) <= RES_linear(); }

int ISS__tolerant_sign(double length)
{
    if (ISS__within_linear(length)) return 0;
    return length > 0.0 ? 1 : -1;
}

bool ISS__directions_parallel(vector a, vector b)
{
    const vector c = ISS__snapped(cross(ISS__snapped(a), ISS__snapped(b)));
    return dot(c, c) <= RES_angular_squared();
}

vector ISS__foot_on_plane(vector point, vector root, vector normal)
{
    return MAT_line_foot_of_point(point, root, normal);
}

ISS_svec_pair* ISS__point_pair(ISS_stack* stack, node* surface_1, vector point_1, node* surface_2, vector point_2,
                               int side)
{
    svec* on_1 = QCU_new_svec(surface_1, point_1, NULL_DOUBLE, NULL_DOUBLE);
    svec* on_2 = QCU_new_svec(surface_2, point_2, NULL_DOUBLE, NULL_DOUBLE);
    return ISS_make_svec_pair_list(stack, 1, &on_1, &on_2, &side);
}

void ISS__append_pairs(ISS_svec_pair** head, ISS_svec_pair* pairs)
{
    ISS_svec_pair** tail = head;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = pairs;
}

ISS_given_data* ISS__new_known_terminators(int flag, int state)
{
    auto* known = static_cast<ISS_given_data*>(DS_alloc(int(sizeof(ISS_given_data)), 2, nullptr));
    known->flag = static_cast<unsigned char>(flag);
    known->kind = state;
    known->known_terminators = nullptr;
    known->given_pairs = nullptr;
    return known;
}

ISS_general_method ISS_set_handlers_general(ISS_general_method method)
{
    const ISS_general_method previous = general_method == nullptr ? ISS__general : general_method;
    general_method = method;
    return previous;
}

int ISS__handlers_general(ISS_lists* lists, ISS_stack* stack, node* surface_1, node* surface_2, box b,
                          ISS_given_data* given_data, int storage)
{
    const ISS_general_method method = general_method == nullptr ? ISS__general : general_method;
    return method(lists, stack, surface_1, surface_2, b, given_data, storage);
}
