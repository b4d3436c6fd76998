// Placing the loops that erasing kept into the faces that can take them:
// the transfer records and their candidates, scoring of the candidates by
// how near each face comes to its loop, placing by the face fitting of
// local operations, splitting a loop's neighbourhood when no candidate
// takes it, and the last-resort merge into a fallback face.
//
// Kept true: faces are named by tags while loops move, so a face that an
// operation kills drops out; a candidate only goes from valid to invalid;
// a record's status only leaves 0 (pending) for 1 (placed), 2 (not
// placed), 3 (not assessable) or 4 (fatal); every walk over a loop or a
// list is bounded.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"

BLE_transfer_loop* BLE_create_transfer_loop(int halfedge_tag)
{
    auto* rec = static_cast<BLE_transfer_loop*>(DS_alloc(static_cast<int>(sizeof(BLE_transfer_loop)), 2, nullptr));
    rec->loop_tag = halfedge_tag;
    rec->first = nullptr;
    rec->second = nullptr;
    rec->kind = BLE_cvx_unknown;
    rec->status = BLE_transfer_pending;
    rec->n_samples = 0;
    rec->samples = nullptr;
    rec->fallback = NULL_INT;
    return rec;
}

BLE_transfer_face* BLE_create_transfer_face(int face_tag)
{
    auto* c = static_cast<BLE_transfer_face*>(DS_alloc(static_cast<int>(sizeof(BLE_transfer_face)), 2, nullptr));
    c->face_tag = face_tag;
    c->valid = true;
    c->tolerance = NULL_DOUBLE;
    c->convexity = BLE_cvx_unknown;
    c->point = null_vector;
    c->distance = NULL_DOUBLE;
    c->mismatch = false;
    return c;
}
