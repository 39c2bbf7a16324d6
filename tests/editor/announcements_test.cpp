// What screen readers are told: the differences between the items last told and the items now.
#include <gtest/gtest.h>

#include <vector>

#include "editor/announcements.h"

namespace orq::qelm {
namespace {

// Only the second item's value and state vary. The focus is given as an id, so 0 focuses none of
// the three, while the expected announcements carry a position in the list: id 2 is told as 1 and
// id 3 as 2.
std::vector<AnnouncedItem> items(const wchar_t* secondValue, std::int32_t secondState,
                                 WidgetId focused) {
  return {{1, L"50 %", 0, focused == 1}, {2, secondValue, secondState, focused == 2},
          {3, L"", 8, focused == 3}};
}

TEST(Announcer, TellsWhatChangedSinceItLastTold) {
  Announcer told;
  EXPECT_TRUE(told.update(items(L"1 kHz", 0, 1), false).empty()) << "the first look only primes";
  EXPECT_TRUE(told.update(items(L"1 kHz", 0, 1), false).empty()) << "nothing changed";

  struct Case {
    const char* name;
    std::vector<AnnouncedItem> now;
    bool listOpen;
    std::vector<Announcement> expected;
  };
  // The rows run in order on one Announcer, so each is compared with the row before it and cannot
  // be moved or dropped alone. "a toggle" expects no value change because 2 kHz was told one row
  // earlier. The last row needs the silent one before it: losing the focus is remembered though
  // not told.
  const Case cases[] = {
      {"a value", items(L"2 kHz", 0, 1), false, {{AccessEvent::ValueChange, 1}}},
      {"a toggle", items(L"2 kHz", 16, 1), false, {{AccessEvent::StateChange, 1}}},
      {"the focus", items(L"2 kHz", 16, 3), false, {{AccessEvent::Focus, 2}}},
      {"a list opens", items(L"2 kHz", 16, 3), true, {{AccessEvent::ListOpened, 0}}},
      {"a value and a state at once, and the list closes",
       items(L"3 kHz", 0, 3),
       false,
       {{AccessEvent::ValueChange, 1}, {AccessEvent::StateChange, 1}, {AccessEvent::ListClosed, 0}}},
      {"the focus leaves the editor", items(L"3 kHz", 0, 0), false, {}},
      {"the focus comes back to the same item", items(L"3 kHz", 0, 3), false, {{AccessEvent::Focus, 2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(told.update(c.now, c.listOpen), c.expected) << c.name;
}

TEST(Announcer, FindsAnItemThatMovedInTheList) {
  Announcer told;
  (void)told.update(items(L"1 kHz", 0, 0), false);
  // A new item in front moves the others: they are compared by id, new ones say nothing.
  std::vector<AnnouncedItem> now{{9, L"new", 0, false}};
  // Behind item 9 and item 1, the item with id 2 now stands at position 2, and that new position
  // is what the announcement must carry.
  for (const AnnouncedItem& item : items(L"4 kHz", 0, 0)) now.push_back(item);
  const std::vector<Announcement> expected{{AccessEvent::ValueChange, 2}};
  EXPECT_EQ(told.update(now, false), expected);
}

}  // namespace
}  // namespace orq::qelm
