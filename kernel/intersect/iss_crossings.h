// Crossings of the special-pair handlers' curve/curve and curve/surface
// intersections copied out of the temporary frame they were found in, so
// that the frame can be cleared before results are made from them.
#pragma once

#include "kernel/intersect/icc.h"
#include "kernel/intersect/ics.h"
#include "kernel/intersect/iss.h"

#include <vector>

// Curve/curve crossings copied out of a temporary frame: the cvecs keep
// their points and parameters, not their (freed) curves.
struct crossing_copies {
    std::vector<cvec> on_first;
    std::vector<cvec> on_second;
    std::vector<ICC_result> items;

    ICC_result* list()
    {
        for (std::size_t i = 0; i < items.size(); ++i) {
            items[i].cvec_1 = &on_first[i];
            items[i].cvec_2 = &on_second[i];
            items[i].next = i + 1 < items.size() ? &items[i + 1] : nullptr;
        }
        return items.empty() ? nullptr : items.data();
    }
};

inline void copy_crossings(crossing_copies* out, const ICC_result* first)
{
    // Crossing lists are made by the curve intersector in this call: a
    // cap on their length only guards the walk.
    for (int guard = 0; first != nullptr && first->cvec_1 != nullptr && guard < 100000; first = first->next, ++guard) {
        cvec a = *first->cvec_1, b = first->cvec_2 != nullptr ? *first->cvec_2 : *first->cvec_1;
        a.curve = b.curve = nullptr;
        out->on_first.push_back(a);
        out->on_second.push_back(b);
        ICC_result item = *first;
        item.next = nullptr;
        out->items.push_back(item);
    }
}

// Curve/surface crossings copied out of a temporary frame.
struct hit_copies {
    std::vector<cvec> cvecs;
    std::vector<svec> svecs;
    std::vector<ICS_results> items;

    ICS_results* list()
    {
        for (std::size_t i = 0; i < items.size(); ++i) {
            items[i].cvec = &cvecs[i];
            items[i].svec = &svecs[i];
            items[i].next = i + 1 < items.size() ? &items[i + 1] : nullptr;
            items[i].alternatives = nullptr;
        }
        return items.empty() ? nullptr : items.data();
    }
};

inline void copy_hits(hit_copies* out, const ICS_results* first, node* surface)
{
    for (int guard = 0; first != nullptr && first->cvec != nullptr && guard < 100000; first = first->next, ++guard) {
        cvec c = *first->cvec;
        c.curve = nullptr;
        const svec s = first->svec != nullptr ? *first->svec : svec{surface, c.pvec, NULL_DOUBLE, NULL_DOUBLE};
        out->cvecs.push_back(c);
        out->svecs.push_back(s);
        ICS_results item = *first;
        item.next = nullptr;
        out->items.push_back(item);
    }
}

