#pragma once

#include <string>

// The proxy the environment names for a request of scheme ("http" or "https"): scheme_proxy,
// then SCHEME_PROXY, then all_proxy, then ALL_PROXY; empty when none is set.
std::string ProxyFromEnvironment(const std::string& scheme);

// The hosts the environment sends past the proxy: no_proxy, then NO_PROXY; empty when neither.
std::string NoProxyFromEnvironment();
