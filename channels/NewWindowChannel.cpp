#include "channels/NewWindowChannel.h"

namespace channels {

int NewWindowSlot(const std::array<std::string, CHMax + 1>& urls, const std::set<int>& shown,
                  int opener) {
  int slot = opener;
  // CHMax steps visit every filled slot once, whatever slot the opener shows.
  for (int step = 0; step < CHMax; ++step) {
    slot = slot >= CHMax || urls[slot + 1].empty() ? 1 : slot + 1;
    if (slot == opener) break;
    if (!shown.contains(slot)) return slot;
  }
  return opener;
}

}  // namespace channels
