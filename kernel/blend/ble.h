// BLE: the data layer of blending. A blend request lives on an edge as a
// "ZEL/RADA_BLEND_V9" attribute; every halfedge the blend code looks at
// gets a blend record (`BLE_he_data`, ephemeral class 32) holding a chain of
// segments paired with the chain of its `other`; the drawing data of
// blended edges is read by the box code while faceting.
//
// Records are temporary blocks of the current frame, never logged; the
// class-32 ephemeral is the only link from the model to them.
#pragma once

#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/vec.h"

#include <cmath>
#include <vector>

struct ren_cvec;
struct bounded_curve;
struct IFA_i;
struct REL_su_est_s;

// The declarations stand in 5 part headers, in this order.
#include "kernel/blend/ble_records.h"
#include "kernel/blend/ble_ends.h"
#include "kernel/blend/ble_boundary_blocks.h"
#include "kernel/blend/ble_overlaps.h"
#include "kernel/blend/ble_sheets.h"
