#pragma once

#include <array>
#include <set>
#include <string>

#include "state/Program.h"

// Which channel a new viewer window opens on. Pure: reads the shared channel table only.
namespace channels {

// The slot after opener in channel-up order (the slot above, or slot 1 after the last filled
// one) that no slot of shown is, going round once; opener itself when every filled slot is shown.
int NewWindowSlot(const std::array<std::string, CHMax + 1>& urls, const std::set<int>& shown,
                  int opener);

}  // namespace channels
