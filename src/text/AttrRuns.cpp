#include "text/AttrRuns.h"

#include <algorithm>

size_t AttrRuns::After(size_t offset) const {
    const auto it = std::upper_bound(points_.begin(), points_.end(), offset,
                                     [](size_t o, const Point& p) { return o < p.offset; });
    return static_cast<size_t>(it - points_.begin());
}

TextAttr AttrRuns::At(size_t offset) const {
    const size_t after = After(offset);
    return after == 0 ? TextAttr{} : points_[after - 1].attr;
}

size_t AttrRuns::NextChange(size_t offset) const {
    const size_t after = After(offset);
    return after == points_.size() ? npos : points_[after].offset;
}

void AttrRuns::Replace(size_t from, size_t to, size_t length, const TextAttr& attr, size_t size) {
    if (points_.empty() && attr.IsDefault()) {
        return;
    }
    const TextAttr following = At(to);
    // Points inside the replaced bytes go; those after them move with the text.
    const auto first = std::lower_bound(points_.begin(), points_.end(), from,
                                        [](const Point& p, size_t o) { return p.offset < o; });
    const auto last = std::upper_bound(first, points_.end(), to,
                                       [](size_t o, const Point& p) { return o < p.offset; });
    const auto at = points_.erase(first, last);
    for (auto it = at; it != points_.end(); ++it) {
        it->offset = it->offset - to + from + length;
    }
    points_.insert(at, {{from, attr}, {from + length, following}});

    // Back to the minimal form: drop points at or past the end, points that
    // an equal-offset successor overrides, and points that repeat what is
    // already in force.
    std::vector<Point> kept;
    kept.reserve(points_.size());
    for (size_t i = 0; i < points_.size(); ++i) {
        const Point& p = points_[i];
        if (p.offset >= size) {
            break;
        }
        if (i + 1 < points_.size() && points_[i + 1].offset == p.offset) {
            continue;
        }
        const TextAttr inForce = kept.empty() ? TextAttr{} : kept.back().attr;
        if (p.attr != inForce) {
            kept.push_back(p);
        }
    }
    points_ = std::move(kept);
}

void AttrRuns::Clear() {
    points_.clear();
    points_.shrink_to_fit();
}
