// TOP: the checker of the topology invariants that every Euler operator
// keeps (see eul.h): chains and rings are consistent both ways, each
// node names its owner, the fins of an edge end at its two vertices by
// sense, and each vertex's fin chain holds exactly the representatives of
// the edge ends and vertex loops at it.
//
// The checker never trusts a link: every chain and ring is walked with a
// record of the nodes met, so a cyclic chain or a ring that does not close
// is reported as a fault and the walk stops there instead of hanging.
#pragma once

#include <string>
#include <vector>

#include "kernel/data/ds.h"

// One broken rule: the node at which it was found and what is wrong.
struct TOP_fault {
    const node* entity;
    std::string what;
};

// Checks every invariant of the body's topology; answers the faults found
// (none for a sound body). Reports nothing and changes nothing.
std::vector<TOP_fault> TOP_check_body(const BODY_s* body);

// The faults as text, one per line, for test and diagnostic output.
std::string TOP_describe(const std::vector<TOP_fault>& faults);
