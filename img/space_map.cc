#include "img/space_map.h"

#include <algorithm>
#include <iterator>

namespace draskel {

void SpaceMap::clear() {
  cover_.clear();
  points_.clear();
  spans_.clear();
}

void SpaceMap::add(uint64_t start, uint64_t end) {
  spans_.emplace(start, end);
  if (end == start)
    points_.insert(start);
  else
    changeCover(start, end, +1);
}

void SpaceMap::remove(uint64_t start, uint64_t end) {
  auto it = spans_.find({start, end});
  if (it == spans_.end()) return;
  spans_.erase(it);
  if (end == start)
    points_.erase(points_.find(start));
  else
    changeCover(start, end, -1);
}

uint64_t SpaceMap::lowestStart() const { return spans_.begin()->first; }

uint64_t SpaceMap::highestEnd() const {
  uint64_t end = cover_.empty() ? 0 : cover_.rbegin()->first;
  if (!points_.empty()) end = std::max(end, *points_.rbegin());
  return end;
}

void SpaceMap::split(uint64_t at) {
  auto next = cover_.upper_bound(at);
  if (next != cover_.begin() && std::prev(next)->first == at) return;
  const uint32_t value = next == cover_.begin() ? 0 : std::prev(next)->second;
  cover_.emplace_hint(next, at, value);
}

void SpaceMap::dropIfRedundant(uint64_t at) {
  auto it = cover_.find(at);
  if (it == cover_.end()) return;
  const uint32_t before = it == cover_.begin() ? 0 : std::prev(it)->second;
  if (it->second == before) cover_.erase(it);
}

void SpaceMap::changeCover(uint64_t start, uint64_t end, int delta) {
  split(start);
  split(end);
  for (auto it = cover_.find(start); it->first < end; ++it)
    it->second = static_cast<uint32_t>(static_cast<int64_t>(it->second) + delta);
  // Inside the span every stretch changed alike; only its edges may now
  // equal their neighbours.
  dropIfRedundant(end);
  dropIfRedundant(start);
}

uint64_t SpaceMap::firstFit(uint64_t needed, uint64_t floor) const {
  if (spans_.empty()) return floor;
  const uint64_t tail = std::max(highestEnd(), floor);
  if (needed == 0) {
    // The first boundary where the next span starts at or behind the
    // furthest end so far: usually right behind the lowest span.
    uint64_t furthest = 0;
    for (auto it = spans_.begin(); std::next(it) != spans_.end(); ++it) {
      furthest = std::max(furthest, it->second);
      const uint64_t at = std::max(furthest, floor);
      if (std::next(it)->first >= at) return at;
    }
    return tail;
  }
  // A stretch that nothing covers, [from, to), split at the empty spans in
  // it: the first part that takes `needed` bytes behind the floor wins.
  auto fits = [&](uint64_t from, uint64_t to, uint64_t* at) {
    for (auto p = points_.upper_bound(from); from < to; ++p) {
      const uint64_t partEnd = p != points_.end() && *p < to ? *p : to;
      const uint64_t start = std::max(from, floor);
      if (partEnd > start && partEnd - start >= needed) {
        *at = start;
        return true;
      }
      from = partEnd;
      if (p == points_.end()) break;
    }
    return false;
  };
  uint64_t at = 0;
  const uint64_t lowest = lowestStart(), highest = highestEnd();
  if (cover_.empty()) return fits(lowest, highest, &at) ? at : tail;
  if (lowest < cover_.begin()->first && fits(lowest, cover_.begin()->first, &at)) return at;
  for (auto it = cover_.begin(); it != cover_.end(); ++it) {
    auto next = std::next(it);
    if (next == cover_.end()) break;
    if (it->second == 0 && next->first > floor && fits(it->first, next->first, &at)) return at;
  }
  // Empty spans behind the last covered stretch still end holes.
  if (highest > cover_.rbegin()->first && fits(cover_.rbegin()->first, highest, &at)) return at;
  return tail;
}

uint64_t SpaceMap::uncovered(uint64_t from, uint64_t to) const {
  if (to <= from) return 0;
  uint64_t covered = 0;
  for (auto it = cover_.begin(); it != cover_.end(); ++it) {
    auto next = std::next(it);
    if (next == cover_.end() || it->first >= to) break;
    if (it->second == 0) continue;
    const uint64_t a = std::max(it->first, from), b = std::min(next->first, to);
    if (b > a) covered += b - a;
  }
  return (to - from) - covered;
}

}  // namespace draskel
