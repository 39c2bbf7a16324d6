#pragma once
// What screen readers should be told: the differences between the accessible items they were
// last told about and the items now, as events on item positions. Platform-free; the window
// system raises the events (WinEvents on Windows).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/widget.h"

namespace orq::qelm {

// One accessible item as screen readers see it: its value text and its state bits (without the
// focus, which has its own event).
struct AnnouncedItem {
  WidgetId id = 0;
  std::wstring value;
  std::int32_t state = 0;
  bool focused = false;
};

enum class AccessEvent { Focus, ValueChange, StateChange, ListOpened, ListClosed };

struct Announcement {
  AccessEvent event = AccessEvent::Focus;
  std::size_t index = 0;  // the item's position now; 0 for the list events

  bool operator==(const Announcement&) const = default;
};

class Announcer {
 public:
  // The events that turn what was last told into `items` with the list open or not, and
  // remembers them. The first call only remembers: there is nothing to compare with yet.
  std::vector<Announcement> update(std::vector<AnnouncedItem> items, bool listOpen);

 private:
  std::vector<AnnouncedItem> told_;
  WidgetId focused_ = 0;
  bool listOpen_ = false;
  bool primed_ = false;
};

}  // namespace orq::qelm
