#pragma once

#include <functional>
#include <vector>

// Runs floor on count threads at once, each kept to cpus (as the programs measured beside it
// are), and returns the average of what they return (a floor's milliseconds per picture, from
// its own thread's clock).
double ConcurrentFloorMs(int count, const std::vector<int>& cpus,
                         const std::function<double()>& floor);
