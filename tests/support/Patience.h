#pragma once

#include <functional>

// How long a test waits for an event before it gives up. A wait ends as soon as its event comes,
// so a generous bound costs nothing while all is well; it only has to outlast a slow machine.

// ms, the bound on a quick idle machine, stretched for this one: three times under the
// sanitizers, by the CPU load per core this process may run on (up to eight times), and by
// NANOMIRU_TEST_PATIENCE when set.
int PatienceMs(int ms);

// Handles events until condition holds, for at most ms; whether it was seen to hold. It is not
// asked again afterwards, unlike in QTRY_VERIFY: a figure that wavers while it settles (such as
// the descriptors a process's threads open and close) is judged on the moment it held.
bool SeenWithin(const std::function<bool()>& condition, int ms);
