/*
 * Each thread binds itself to the CPUs before it calls floor and writes only its own slot in
 * vectors sized beforehand, so no lock is needed. Results are read after every join.
 */
#include "bench/wall/ConcurrentFloor.h"

#include <sched.h>

#include <exception>
#include <thread>

double ConcurrentFloorMs(int count, const std::vector<int>& cpus,
                         const std::function<double()>& floor) {
  std::vector<double> results(count, 0);
  std::vector<std::exception_ptr> errors(count);
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (const int cpu : cpus) CPU_SET(cpu, &set);
      sched_setaffinity(0, sizeof set, &set);
      try {
        results[i] = floor();
      } catch (...) {
        // An exception leaving a thread would end the program, so it waits here for the caller's
        // thread.
        errors[i] = std::current_exception();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  double total = 0;
  for (int i = 0; i < count; ++i) {
    if (errors[i]) std::rethrow_exception(errors[i]);
    total += results[i];
  }
  return total / count;
}
