#pragma once

#include <string>

// A name lookup that never answers, for tests that a stop does not wait for one: linking this
// file puts a getaddrinfo in front of the C library's that blocks for ever on the host name this
// gives, and passes every other name on. Built alone, it is preloaded into a real process
// (LD_PRELOAD): each lookup it holds then adds a line to the file NANOMIRU_DEAD_LOOKUPS names.
std::string DeadHostName();

// How many lookups of that name have begun so far.
int DeadLookupsBegun();
