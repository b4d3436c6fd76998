// GMU_CHECK_RECEIVED: the import's check of a received part before it is
// faceted, by tag, with the fault told in one line a user can act on.
//
// The checks themselves are the model checker's (QTP_check_received_body);
// this file finds the body of a tag and words the first fault: which face,
// edge or vertex (its identifier in the file), the kind of its geometry,
// and the geometry checker's fault name or the face or edge check's
// finding.
#include "kernel/interface/gmu.h"

#include "kernel/check/qtp.h"
#include "kernel/interface/init.h"

#include <string>

namespace {

std::string line_of(const QTP_received_fault& fault)
{
    std::string line = fault.kind;
    line += ' ';
    line += std::to_string(fault.node_id);
    if (fault.geometry_type != 0)
        if (const char* name = DS_target_name(fault.geometry_type)) {
            line += " (";
            line += name;
            line += ')';
        }
    line += ": ";
    if (fault.gch_fault != 0)
        line += INIT_check_fault_text(fault.gch_fault);
    else if (fault.text != nullptr)
        line += fault.text;
    return line;
}

}  // namespace

bool GMU_check_received_part(int part, std::string* line)
{
    node* n = DS_node_of_tag(part);
    if (n == nullptr || DS_node_type(n) != BODY_nt) return true;
    QTP_received_fault fault{};
    const bool sound = ERR_protect([&] { return QTP_check_received_body(reinterpret_cast<BODY_s*>(n), &fault); },
                                   [](const ERR_record&) { return true; });
    if (!sound && line != nullptr) *line = line_of(fault);
    return sound;
}
