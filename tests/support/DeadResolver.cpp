/*
 * Takes the place of getaddrinfo in the test binary, parking lookups of one host name and counting
 * them in an atomic.
 */
#include "tests/support/DeadResolver.h"

#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <atomic>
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
    ++begun;
    // pause returns once a signal handler has run, so the loop keeps the lookup blocked.
    for (;;) pause();
  }
  static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return next(node, service, hints, result);
}
