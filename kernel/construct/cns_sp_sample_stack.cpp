// The sampling stack, sample pairs, the trial SP-curve and parameter-plane
// helpers of SP-curve approximation (interim until the module is built).
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

CNS_sp_sample_pair CNS_pair_make(const pspace_sample*, const pspace_sample*, double, double, double, double)
{
    ERR_not_available_yet("CNS_pair_make");
}

int CNS_pair_stack_count(const CNS_sp_pair_stack*)
{
    ERR_not_available_yet("CNS_pair_stack_count");
}

bool CNS_pair_stack_empty(const CNS_sp_pair_stack*)
{
    ERR_not_available_yet("CNS_pair_stack_empty");
}

void CNS_pair_stack_clear(CNS_sp_pair_stack*)
{
    ERR_not_available_yet("CNS_pair_stack_clear");
}

void CNS_pair_stack_push(CNS_sp_pair_stack*, const CNS_sp_sample_pair*)
{
    ERR_not_available_yet("CNS_pair_stack_push");
}

CNS_sp_sample_pair CNS_pair_stack_pop(CNS_sp_pair_stack*)
{
    ERR_not_available_yet("CNS_pair_stack_pop");
}

CNS_sp_sample_pair CNS_pair_stack_top(const CNS_sp_pair_stack*)
{
    ERR_not_available_yet("CNS_pair_stack_top");
}

void CNS_pair_stack_replace_top(CNS_sp_pair_stack*, const pspace_sample*, double, double, double, double)
{
    ERR_not_available_yet("CNS_pair_stack_replace_top");
}

bool CNS_sample_stack_init(CNS_sp_sample_stack*)
{
    ERR_not_available_yet("CNS_sample_stack_init");
}

bool CNS_sample_stack_start(CNS_sp_sample_stack*, const pspace_sample*, const pspace_sample*, CNS_uv)
{
    ERR_not_available_yet("CNS_sample_stack_start");
}

bool CNS_sample_stack_restart(CNS_sp_sample_stack*, const pspace_sample*, const pspace_sample*, CNS_uv)
{
    ERR_not_available_yet("CNS_sample_stack_restart");
}

int CNS_sample_stack_depth(const CNS_sp_sample_stack*)
{
    ERR_not_available_yet("CNS_sample_stack_depth");
}

void CNS_sample_stack_push(CNS_sp_sample_stack*)
{
    ERR_not_available_yet("CNS_sample_stack_push");
}

void CNS_sample_stack_pop(CNS_sp_sample_stack*)
{
    ERR_not_available_yet("CNS_sample_stack_pop");
}

CNS_uv CNS_sample_stack_set_top(CNS_sp_sample_stack*, const pspace_sample*, CNS_uv)
{
    ERR_not_available_yet("CNS_sample_stack_set_top");
}

CNS_uv CNS_sample_stack_set_next(CNS_sp_sample_stack*, const pspace_sample*, CNS_uv)
{
    ERR_not_available_yet("CNS_sample_stack_set_next");
}

CNS_uv CNS_sample_stack_set_mid(CNS_sp_sample_stack*, double, double, double, double)
{
    ERR_not_available_yet("CNS_sample_stack_set_mid");
}

CNS_uv CNS_sample_stack_point(const CNS_sp_sample_stack*, int)
{
    ERR_not_available_yet("CNS_sample_stack_point");
}

CNS_uv* CNS_sample_stack_top(CNS_sp_sample_stack*)
{
    ERR_not_available_yet("CNS_sample_stack_top");
}

CNS_uv CNS_sample_stack_smoothed_mid(const CNS_sp_sample_stack*)
{
    ERR_not_available_yet("CNS_sample_stack_smoothed_mid");
}

void CNS_sample_stack_extend(CNS_sp_sample_stack*)
{
    ERR_not_available_yet("CNS_sample_stack_extend");
}

void CNS_sample_stack_release(CNS_sp_sample_stack*)
{
    ERR_not_available_yet("CNS_sample_stack_release");
}

SP_CURVE_s* CNS_make_trial_sp_curve(CNS_sp_options*, const CNS_sp_surface_info*, int)
{
    ERR_not_available_yet("CNS_make_trial_sp_curve");
}

bool CNS__modify_segment_shell(CNS_sp_options*, const CNS_sp_sample_stack*)
{
    ERR_not_available_yet("CNS__modify_segment_shell");
}

bool CNS__modify_linear_shell(CNS_sp_options*, double, double, double, double)
{
    ERR_not_available_yet("CNS__modify_linear_shell");
}

int CNS_segment_mid_control(CNS_sp_sample_stack*, const pspace_sample*, pspace_sample*, double, double)
{
    ERR_not_available_yet("CNS_segment_mid_control");
}

bool CNS_uv_points_coincide(double, double, double, double, double, double)
{
    ERR_not_available_yet("CNS_uv_points_coincide");
}

bool CNS_uv_parallel(CNS_uv, CNS_uv)
{
    ERR_not_available_yet("CNS_uv_parallel");
}

bool CNS_uv_parallel_within(CNS_uv, CNS_uv, double)
{
    ERR_not_available_yet("CNS_uv_parallel_within");
}

int CNS_uv_parallel_sign(CNS_uv, CNS_uv, double)
{
    ERR_not_available_yet("CNS_uv_parallel_sign");
}

CNS_uv CNS_uv_normalise(double, double)
{
    ERR_not_available_yet("CNS_uv_normalise");
}

CNS_uv CNS_uv_perpendicular(double, double)
{
    ERR_not_available_yet("CNS_uv_perpendicular");
}

CNS_uv CNS_uv_reflect(double, double, double, double)
{
    ERR_not_available_yet("CNS_uv_reflect");
}

double CNS_clamp(double, double, double)
{
    ERR_not_available_yet("CNS_clamp");
}

CNS_uv CNS_clamp_uv(double, double, const QSU_degeneracy_t*)
{
    ERR_not_available_yet("CNS_clamp_uv");
}
