// Where the entries' sectors lie, kept in step with the table so that
// finding room for new data and measuring the data file cost no pass over
// the whole table. Positions are bytes; each entry is a span [start, end).
#ifndef DRASKEL_IMG_SPACE_MAP_H_
#define DRASKEL_IMG_SPACE_MAP_H_

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace draskel {

class SpaceMap {
 public:
  void clear();
  // All spans at once, in one sort and one sweep: what a run of add()
  // gives, for a whole table.
  void assign(std::vector<std::pair<uint64_t, uint64_t>> spans);
  void add(uint64_t start, uint64_t end);
  void remove(uint64_t start, uint64_t end);
  bool empty() const { return spans_.empty(); }

  // The lowest start and the highest end of any span (an empty span's end
  // is its start); only when not empty.
  uint64_t lowestStart() const;
  uint64_t highestEnd() const;

  // The first place of `needed` bytes: a hole between spans behind the
  // lowest span, never before `floor`, where a hole starts behind the
  // furthest end seen so far and ends at the next span's start (an empty
  // span ends a hole too); else the end of the data, never below `floor`.
  // With `needed` 0 the first such boundary. `floor` when there are no spans.
  uint64_t firstFit(uint64_t needed, uint64_t floor) const;
  // Bytes of [from, to) that no span covers.
  uint64_t uncovered(uint64_t from, uint64_t to) const;
  // The same for spans not kept in a map: one sort and one pass.
  static uint64_t uncovered(std::vector<std::pair<uint64_t, uint64_t>> spans, uint64_t from,
                            uint64_t to);

  bool operator==(const SpaceMap& other) const = default;

 private:
  void changeCover(uint64_t start, uint64_t end, int delta);
  void split(uint64_t at);
  void dropIfRedundant(uint64_t at);

  // How many spans cover each stretch: the value at a key holds up to the
  // next key; nothing is covered before the first key or from the last key
  // on. Neighbouring stretches always differ, so a run of adjacent entries
  // is one stretch and the map grows with the holes, not with the table.
  std::map<uint64_t, uint32_t> cover_;
  // Starts of empty spans: they cover nothing but end the hole they lie in.
  std::multiset<uint64_t> points_;
  // Every span, in order of position.
  std::multiset<std::pair<uint64_t, uint64_t>> spans_;
};

}  // namespace draskel

#endif  // DRASKEL_IMG_SPACE_MAP_H_
