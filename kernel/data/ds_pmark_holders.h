// The session marks that hold a partition mark in their arrays.
#pragma once

#include "kernel/data/ds.h"

// The session marks, oldest first, whose `pmarks_from_preceding` (or
// `pmarks_from_following`) array holds `pmark`: their number, *marks set to
// a workspace array of them (current frame), or null when there are none.
int DS__marks_holding_pmark_from_preceding(const PMARK_s* pmark, MARK_s*** marks);
int DS__marks_holding_pmark_from_following(const PMARK_s* pmark, MARK_s*** marks);
