#pragma once

// How long a test waits for an event before it gives up. A wait ends as soon as its event comes,
// so a generous bound costs nothing while all is well; it only has to outlast a slow machine.

// ms, the bound on a quick idle machine, stretched for this one: three times under the
// sanitizers, by the CPU load per core this process may run on (up to eight times), and by
// NANOMIRU_TEST_PATIENCE when set.
int PatienceMs(int ms);
