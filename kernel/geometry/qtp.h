// QTP: topology enquiries and containment: bounded curves of edges and fins,
// and the classification of a point against a shell.
//
// The topology enquiry subsystem is not built yet: each function below raises
// the kernel's "not available yet" failure until its module provides it.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/base/err.h"

// The edge's bounded curve as its start and end cvec: for an edge with a
// curve and no tolerance, its curve between its vertices (sense true);
// otherwise the whole curve of one of its fin curves, preferring a '+' fin
// (sense: whether that fin is '+'). No curve: a class 5 report
// "$=node has no curve geometry" and null cvecs (null `curve`).
inline void QTP_bcurve_of_edge(bool* sense, cvec* start, cvec* end, EDGE_s* edge, int flag)
{
    (void)sense, (void)start, (void)end, (void)edge, (void)flag;
    ERR_not_available_yet("QTP_bcurve_of_edge");
}

// Classifies the point (x, y, z) against the shell by firing rays at its
// faces; `mode` 5 is the one the shell orientation test uses. Answers the
// class (1, 2 and 4 are those the orientation test maps).
inline int QTP_point_in_shell(node** out, double x, double y, double z, SHELL_s* shell, int mode, bool quick_test)
{
    (void)out, (void)x, (void)y, (void)z, (void)shell, (void)mode, (void)quick_test;
    ERR_not_available_yet("QTP_point_in_shell");
}
