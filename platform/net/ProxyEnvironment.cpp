/*
 * Reads proxy settings from environment variables, trying names in a fixed order.
 */
#include "platform/net/ProxyEnvironment.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>

namespace {

// The first of names set to something in the environment, or empty.
std::string FirstSet(std::initializer_list<std::string> names) {
  for (const std::string& name : names) {
    const char* value = std::getenv(name.c_str());
    // A variable set to "" counts as unset, so an empty http_proxy still lets HTTP_PROXY or
    // all_proxy answer.
    if (value && *value) return value;
  }
  return {};
}

std::string Upper(std::string text) {
  // Goes through unsigned char because toupper is undefined for negative values other than EOF.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

std::string ProxyFromEnvironment(const std::string& scheme) {
  const std::string name = scheme + "_proxy";
  return FirstSet({name, Upper(name), "all_proxy", "ALL_PROXY"});
}

std::string NoProxyFromEnvironment() {
  return FirstSet({"no_proxy", "NO_PROXY"});
}
