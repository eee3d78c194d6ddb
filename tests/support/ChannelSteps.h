#pragma once

#include <QTest>
#include <vector>

// Where one step up or down leads from a slot, with a given number of user channels, worked
// out by hand: slot 1 is the built-in camera, and the steps wrap round at both ends.
struct ChannelStep {
  const char* name;
  int users;
  int from;
  bool up;
  int to;
};

inline const std::vector<ChannelStep> kChannelSteps = {
    {"none: up stays on 1", 0, 1, true, 1},
    {"none: down stays on 1", 0, 1, false, 1},
    {"3: up from 1", 3, 1, true, 2},
    {"3: up from 2", 3, 2, true, 3},
    {"3: up from 3", 3, 3, true, 4},
    {"3: up from 4 wraps to 1", 3, 4, true, 1},
    {"3: down from 1 wraps to 4", 3, 1, false, 4},
    {"3: down from 4", 3, 4, false, 3},
    {"3: down from 3", 3, 3, false, 2},
    {"3: down from 2", 3, 2, false, 1},
    {"11: up from 11", 11, 11, true, 12},
    {"11: up from 12 wraps to 1", 11, 12, true, 1},
    {"11: down from 1 wraps to 12", 11, 1, false, 12},
    {"11: down from 12", 11, 12, false, 11},
};

// The steps as the rows of a test's data: users, from, up and to.
inline void AddChannelStepRows() {
  QTest::addColumn<int>("users");
  QTest::addColumn<int>("from");
  QTest::addColumn<bool>("up");
  QTest::addColumn<int>("to");
  for (const ChannelStep& step : kChannelSteps) {
    QTest::newRow(step.name) << step.users << step.from << step.up << step.to;
  }
}
