// Conversions of received parts of the oldest file versions: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/transfer/mod.h"

#include "kernel/base/err.h"

node* MOD__rcv_substitute_top_part(node*) { ERR_not_available_yet("MOD__rcv_substitute_top_part"); }

void MOD__rcv_sanitise_cps_chains(node*) { ERR_not_available_yet("MOD__rcv_sanitise_cps_chains"); }

void MOD__rcv_convert_offset_sense(node*) { ERR_not_available_yet("MOD__rcv_convert_offset_sense"); }

void MOD__rcv_convert_para_sense(node*) { ERR_not_available_yet("MOD__rcv_convert_para_sense"); }

void MOD__rcv_convert_blend_limits(BODY_s*) { ERR_not_available_yet("MOD__rcv_convert_blend_limits"); }

void MOD__rcv_bound_intersections(node*, bool) { ERR_not_available_yet("MOD__rcv_bound_intersections"); }

bool MOD__convert_b_geom_part(node*) { ERR_not_available_yet("MOD__convert_b_geom_part"); }

void MOD__rcv_convert_blend_ranges(BODY_s*) { ERR_not_available_yet("MOD__rcv_convert_blend_ranges"); }

void MOD__convert_blend_attributes(BODY_s*, bool) { ERR_not_available_yet("MOD__convert_blend_attributes"); }
