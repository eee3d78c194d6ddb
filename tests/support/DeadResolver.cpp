/*
 * Takes the place of getaddrinfo so that a lookup of one fixed host name is counted and then holds
 * its thread for good, while other lookups go through unchanged.
 */
#include "tests/support/DeadResolver.h"

#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kDeadHost[] = "camera.dead-resolver.invalid";
std::atomic<int> begun{0};

using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

}  // namespace

std::string DeadHostName() {
  return kDeadHost;
}

int DeadLookupsBegun() {
  return begun.load();
}

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
  if (node && std::strcmp(node, kDeadHost) == 0) {
    // Counted before blocking, since nothing after the loop below is ever reached.
    ++begun;
    // A process it is preloaded into is watched from outside, through this file.
    if (const char* log = std::getenv("NANOMIRU_DEAD_LOOKUPS")) {
      if (FILE* file = std::fopen(log, "a")) {
        std::fputs("begun\n", file);
        std::fclose(file);
      }
    }
    // A handled signal makes pause return, so the loop waits again.
    for (;;) pause();
  }
  // RTLD_NEXT skips this definition, which would otherwise call itself.
  static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return next(node, service, hints, result);
}
