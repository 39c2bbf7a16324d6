/*
 * Compares each new item list with the one kept from the previous call, matching by id, then keeps
 * the new one. Events carry positions in the new list, so an item that has just appeared can raise
 * only a focus event and a vanished one raises none.
 */
#include "editor/announcements.h"

namespace orq::qelm {

std::vector<Announcement> Announcer::update(std::vector<AnnouncedItem> items, bool listOpen) {
  std::vector<Announcement> events;
  WidgetId focused = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const AnnouncedItem& item = items[i];
    if (item.focused) focused = item.id;
    if (!primed_) continue;
    // Lists are short: the same item usually sits at the same place.
    const AnnouncedItem* before = nullptr;
    if (i < told_.size() && told_[i].id == item.id) {
      before = &told_[i];
    } else {
      for (const AnnouncedItem& t : told_) {
        if (t.id == item.id) before = &t;
      }
    }
    if (before && before->value != item.value) events.push_back({AccessEvent::ValueChange, i});
    if (before && before->state != item.state) events.push_back({AccessEvent::StateChange, i});
    if (item.focused && focused_ != item.id) events.push_back({AccessEvent::Focus, i});
  }
  if (primed_ && listOpen != listOpen_) {
    events.push_back({listOpen ? AccessEvent::ListOpened : AccessEvent::ListClosed, 0});
  }
  // Replaced only after the loop, because before points into the old list.
  told_ = std::move(items);
  focused_ = focused;
  listOpen_ = listOpen;
  primed_ = true;
  return events;
}

}  // namespace orq::qelm
