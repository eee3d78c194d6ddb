#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/PinnedKey.h"
#include "state/Program.h"

class TIniFile;

// The keys the user pinned for servers whose certificates the system does not trust, as the
// settings file keeps them: a section of their own, one entry per server, "host:port pin". Pure:
// no dialogs, no disk.
namespace channels {

using ::PinList;
using ::StoredPin;

// The pin an entry's value gives, or nothing when it is no pin: a host without blanks or
// control characters, ":", a port of 1..65535, one blank and a valid pin. The host is taken in
// lower case, as curl reads it from a URL.
std::optional<StoredPin> ParseStoredPin(std::string_view value);

// The valid pins ini holds under entries named "Pin" and a number, in the order they stand, the
// first for each server; entries that are no pin are skipped.
PinList StoredPins(const TIniFile& ini);

// Writes onto ini, which holds the file as it is now, each pin of added for a server the file
// holds no valid pin for, into the first free entry (the section has no fixed number of them).
// Every entry already there keeps its bytes, also one that is no pin, and a server's pin in the
// file is never replaced. Returns the pins that would grow the file past what TIniFile reads back
// (not written).
PinList MergePinAdditions(TIniFile& ini, const PinList& added);

}  // namespace channels
