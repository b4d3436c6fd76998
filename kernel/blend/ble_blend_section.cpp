// BLE_BLEND_SECTION: the cross-section of a rolling-ball blend between two
// faces through a point on one of them.
//
// Kept true: the section is a temporary circle through the given point and
// the contact point on the other face, running the short way from the
// first to the second; nothing is made when either point cannot be found.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"

bool BLE_blend_section_at_point(cvec section[2], vector* centre, FACE_s* face, FACE_s* other_face, vector P,
                                double radius, double other_radius, node* curve, node* other_curve)
{
    if (centre != nullptr) *centre = null_vector;
    if (face == nullptr || other_face == nullptr || radius == NULL_DOUBLE || other_radius == NULL_DOUBLE)
        return false;
    node* circle = nullptr;
    vector Q = null_vector;
    if (!BLE_make_cross_curve(&circle, &Q, face, other_face, P, true, true, radius, other_radius, false, true, curve,
                              other_curve) ||
        circle == nullptr || vector_is_null(Q) || DS_node_type(circle) != CIRCLE_nt)
        return false;
    QCU_set_cvec(&section[0], circle, P, NULL_DOUBLE);
    QCU_set_cvec(&section[1], circle, Q, NULL_DOUBLE);
    QCU_parameterise_cvec(&section[0], 0);
    QCU_parameterise_cvec(&section[1], 0);
    if (centre != nullptr) *centre = reinterpret_cast<CIRCLE_s*>(circle)->centre;
    return true;
}
