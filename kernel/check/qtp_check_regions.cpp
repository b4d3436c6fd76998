// QTP_CHECK_REGIONS: whether a body's regions are consistent. Each region is
// classed by the signs of its shells and the containment of its shells is
// checked against that class; from the classes of all regions the check
// decides which region is the exterior one and whether the body is positive
// or negative.
//
// Invariant: the traversal mark that flags a region's unsigned shells is
// claimed and released within the class of one region, and no shell keeps
// it afterwards, on every way out an unwind included.
#include "kernel/check/qtp.h"

#include "kernel/base/err.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/model/eul.h"

#include <vector>

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_CHECK_REGIONS";

node* as_node(void* p) { return static_cast<node*>(p); }

template <class... Args>
void report_if(bool report, const char* routine, const char* format, const Args&... args)
{
    if (report) ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, format, args...);
}


bool list_empty(LIST_s* list) { return list == nullptr || LIS_length(list) == 0; }

// The region check's own copy of the shell-in-shell test: some point of `a`
// against `b` taken with `sign` (2 positive, 3 negative). 1 inside the
// region `b` bounds, 2 outside it, 3 on `b`, other values failure.
int QTP__shell_in_shell(SHELL_s* a, SHELL_s* b, int sign)
{
    const vector point = EUL_any_point_of_shell(a);
    node* entity = nullptr;
    return QTP_point_in_shell(&entity, point, b, sign, true);
}

// Whether every tested pair of the region's shells stands as its class
// expects: the class, else 8 (an unexpected relation) or 9 (a clash).
// Shells carrying `mark` are unsigned and are tested only from acorn
// shells.
int shell_containment(LIST_s* fault_list, vector* fault_point, REGION_s* region, SHELL_s* distinguished,
                      int region_class, int mark, bool report)
{
    const char* const routine = "shell_containment";
    bool inside = region_class != 3 && region_class != 4;
    if (region_class == 0 || region_class == 8) {
        ERR_report(module_name, file_label, routine, ERR_mild_interface, 0, "Function called with silly enum value: $d.",
                   region_class);
        inside = true;
    } else if (region_class > 8) {
        ERR_report(module_name, file_label, routine, ERR_mild_interface, 0,
                   "Function called with unknown enum value: $d.", region_class);
        inside = true;
    }
    const int expected = inside ? 1 : 2;
    for (SHELL_s* p = region->shell; p != nullptr; p = p->next) {
        if (p == distinguished) continue;
        for (SHELL_s* q = region->shell; q != nullptr; q = q->next) {
            if (q == p) continue;
            if (DS_traverse_is_set(as_node(q), mark) && p->vertex == nullptr) continue;
            int sign;
            if (q == distinguished)
                sign = inside ? 2 : 3;
            else
                sign = inside ? 3 : 2;
            const int where = QTP__shell_in_shell(p, q, sign);
            if (where == expected) continue;
            if (where == 3) {
                report_if(report, routine, "$=node clashes with $=node", as_node(p), as_node(q));
                if (p->vertex != nullptr && p->vertex->point != nullptr && fault_point != nullptr)
                    *fault_point = p->vertex->point->pvec;
                QTP__append_fault(fault_list, p);
                QTP__append_fault(fault_list, q);
                return 9;
            }
            report_if(report, routine, "$=node is unexpectedly $s $=node", as_node(p), inside ? "outside" : "inside",
                      as_node(q));
            QTP__append_fault(fault_list, region);
            return 8;
        }
    }
    return region_class;
}

// The region's class (1 to 7) from the numbers of its positive and negative
// shells, once their containment agrees with it; 8 a containment fault or
// an impossible count, 9 a clash, 0 a sign failure.
int QTP__check_shells_of_region(LIST_s* fault_list, vector* fault_point, REGION_s* region, bool report)
{
    const char* const routine = "QTP__check_shells_of_region";
    DS_traverse_scope scope;
    if (!scope.claimed()) return 0;
    const int mark = scope.bit();
    int p = 0, n = 0;
    SHELL_s* positive = nullptr;
    SHELL_s* negative = nullptr;
    int result = -1;
    for (SHELL_s* s = region->shell; s != nullptr; s = s->next) {
        const int sign = EUL_shell_sign(s);
        if (sign == 2) {
            ++p;
            positive = s;
        } else if (sign == 3) {
            ++n;
            negative = s;
        } else if (sign == 6) {
            DS_traverse_set(as_node(s), mark);
        } else {
            report_if(report, routine, "QTP_shell_sign failed");
            QTP__append_fault(fault_list, s);
            result = 0;
            break;
        }
    }
    if (result != 0) {
        if (p == 0) {
            const int c = n == 0 ? 7 : n == 1 ? 5 : 2;
            result = shell_containment(fault_list, fault_point, region, nullptr, c, mark, report);
        } else if (p == 1) {
            if (n == 0) {
                result = shell_containment(fault_list, fault_point, region, positive, 6, mark, report);
            } else if (n > 1) {
                result = shell_containment(fault_list, fault_point, region, positive, 1, mark, report);
            } else {
                result = shell_containment(fault_list, fault_point, region, positive, 1, mark, false);
                if (result == 8) result = shell_containment(fault_list, fault_point, region, negative, 3, mark, report);
            }
        } else if (n == 0) {
            result = shell_containment(fault_list, fault_point, region, nullptr, 4, mark, report);
        } else if (n == 1) {
            result = shell_containment(fault_list, fault_point, region, negative, 3, mark, report);
        } else {
            report_if(report, routine, "Region has $d positive and $d negative shells", p, n);
            QTP__append_fault(fault_list, region);
            result = 8;
        }
    }
    for (SHELL_s* s = region->shell; s != nullptr; s = s->next) DS_traverse_unset(as_node(s), mark);
    scope.end();
    return result;
}

}  // namespace

int QTP_check_regions(LIST_s* fault_list, vector* fault_point, REGION_s** exterior_out, BODY_s* body, bool report)
{
    const char* const routine = "QTP_check_regions";
    *exterior_out = nullptr;
    REGION_s* exterior = nullptr;
    REGION_s* pending = nullptr;
    bool decided = false, positive = true, exterior_set = false, pending_seen = false;
    int result = 1;
    const auto inconsistent = [&] {
        report_if(report, routine, "$=node has inconsistent regions.", as_node(body));
        QTP__append_fault(fault_list, body);
        return 4;
    };
    for (REGION_s* region = body->region; region != nullptr; region = region->next) {
        const int t = QTP__check_shells_of_region(fault_list, fault_point, region, report);
        switch (t) {
        case 1:
            if (decided && !positive) result = 4;
            decided = true;
            positive = true;
            break;
        case 2:
            if ((decided && !positive) || exterior_set) result = 4;
            exterior_set = true;
            exterior = region;
            decided = true;
            positive = true;
            break;
        case 3:
            if (decided && positive) {
                result = 4;
                positive = false;
            } else if (!decided) {
                exterior = pending;
                decided = true;
                positive = false;
            }
            break;
        case 4:
            if ((decided && (positive || exterior_set)) || (!decided && pending_seen)) result = 4;
            exterior_set = true;
            exterior = region;
            decided = true;
            positive = false;
            break;
        case 5:
            if (decided && !positive) continue;
            if (decided) {
                if (exterior_set) result = 4;
                exterior_set = true;
                exterior = region;
                break;
            }
            if (!exterior_set) {
                exterior_set = true;
                exterior = region;
                continue;
            }
            exterior = pending;
            exterior_set = pending_seen;
            decided = true;
            positive = false;
            continue;
        case 6:
            if (decided && positive) continue;
            if (decided) {
                if (exterior_set) result = 4;
                exterior_set = true;
                exterior = region;
                break;
            }
            if (!pending_seen) {
                pending_seen = true;
                pending = region;
                continue;
            }
            decided = true;
            positive = true;
            continue;
        case 7:
            if (decided || exterior_set || pending_seen) result = 4;
            exterior_set = true;
            exterior = region;
            decided = true;
            positive = true;
            break;
        case 8:
            return 3;
        case 9:
            return 5;
        default:
            report_if(report, routine, "QTP_check_shells_of_region has failed on $=node.", as_node(region));
            if (list_empty(fault_list)) QTP__append_fault(fault_list, region);
            return 0;
        }
        *exterior_out = exterior;
        if (result == 4) return inconsistent();
    }
    *exterior_out = exterior;
    if (decided) return positive ? result : 2;
    if (body->body_type == EUL_solid_body) {
        // A solid body whose regions leave no exterior region has no
        // consistent reading: inconsistent, not positive.
        if (exterior == nullptr || exterior->shell == nullptr) return inconsistent();
        if (exterior->shell->front_face == nullptr) {
            *exterior_out = pending;
            return 2;
        }
    } else if (body->body_type == EUL_sheet_body && exterior != body->region) {
        *exterior_out = pending;
        return 2;
    }
    return result;
}
