#include <QTest>
#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "platform/video/FramePacer.h"
#include "platform/video/PictureQueue.h"

namespace {

using Clock = FramePacer::Clock;
using Ms = std::chrono::duration<double, std::milli>;

// One decoded picture as the pacer sees it: when it came out of the decoder, and its
// presentation timestamp (none: the stream has none), both in milliseconds.
struct Arrival {
  double at = 0;
  std::optional<double> stamp;
};
using Arrivals = std::vector<Arrival>;

// A camera whose pictures, made every 1000 / fps ms, come in groups of `group` (in order of
// their timestamps), a group decoded `late` frames after its first picture was made, its
// pictures `apart` ms from one another. A group of one is a paced camera.
Arrivals Grouped(double fps, int group, double late, double apart, int count) {
  const double frame = 1000 / fps;
  Arrivals arrivals;
  for (int i = 0; i < count; ++i) {
    const int first = i / group * group;
    arrivals.push_back({1000 + (first + late) * frame + (i - first) * apart, i * frame});
  }
  return arrivals;
}

// A picture's time on the test's clock, in milliseconds.
double AtMs(Clock::time_point time) {
  return Ms(time.time_since_epoch()).count();
}

Clock::time_point TimeAt(double ms) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(Ms(ms)));
}

// When the pacer shows each picture, in milliseconds.
std::vector<double> Dues(const Arrivals& arrivals) {
  FramePacer pacer;
  std::vector<double> dues;
  for (const Arrival& arrival : arrivals) {
    std::optional<Clock::duration> stamp;
    if (arrival.stamp) stamp = std::chrono::duration_cast<Clock::duration>(Ms(*arrival.stamp));
    dues.push_back(AtMs(pacer.Due(TimeAt(arrival.at), stamp)));
  }
  return dues;
}

constexpr double kMostHeldMs = 200;
// Timing slack of the checks: the pacer works in the clock's ticks.
constexpr double kSlackMs = 0.01;

// Checks what holds for every camera: pictures in order, none before it is decoded, none held
// longer than kMostHeldMs.
void VerifyOrderAndHolds(const Arrivals& arrivals, const std::vector<double>& dues) {
  for (size_t i = 0; i < dues.size(); ++i) {
    const double held = dues[i] - arrivals[i].at;
    QVERIFY2(held >= -kSlackMs && held <= kMostHeldMs + kSlackMs,
             qPrintable(QString("picture %1 held %2 ms").arg(i).arg(held)));
    if (i > 0) QVERIFY2(dues[i] >= dues[i - 1], qPrintable(QString("picture %1").arg(i)));
  }
}

}  // namespace

Q_DECLARE_METATYPE(Arrivals)

// The pacing rule over sequences of (decoded at, timestamp), and the queue the viewer takes
// from: bursts spread out again at their own times with the smallest hold, lumps wider than the
// longest hold played evenly within it, pictures that come on their own shown at once, a
// schedule that fell behind caught up, and a viewer that falls behind shown the newest.
class FramePacerTest : public QObject {
  Q_OBJECT

 private slots:
  // Pictures that come together are shown each at its own time, their timestamp steps apart,
  // with the smallest hold that does it: one picture of every burst is shown on arrival, and
  // none is held longer than its burst's spread plus one interval.
  void burstsAreShownAtTheirOwnTimes_data() {
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("group");
    QTest::addColumn<double>("late");
    QTest::addColumn<double>("apart");
    QTest::newRow("Wi-Fi, bursts of three at 30 fps") << 30.0 << 3 << 2.2 << 0.5;
    QTest::newRow("a P frame and its three B frames, 15 fps") << 15.0 << 4 << 4.0 << 2.0;
    QTest::newRow("a P frame and its three B frames, 30 fps") << 30.0 << 4 << 4.0 << 1.0;
    QTest::newRow("lumps of 0.2 s at 15 fps") << 15.0 << 3 << 2.5 << 3.0;
    QTest::newRow("bursts of two at 60 fps") << 60.0 << 2 << 1.5 << 0.2;
  }
  void burstsAreShownAtTheirOwnTimes() {
    QFETCH(double, fps);
    QFETCH(int, group);
    QFETCH(double, late);
    QFETCH(double, apart);
    const double frame = 1000 / fps;
    const Arrivals arrivals = Grouped(fps, group, late, apart, 12 * group);
    const std::vector<double> dues = Dues(arrivals);
    VerifyOrderAndHolds(arrivals, dues);
    const double spread = (group - 1) * frame;
    double leastHeld = kMostHeldMs;
    // From the second burst on, when the first has shown what bursts are like.
    for (size_t i = size_t(group); i < dues.size(); ++i) {
      const double held = dues[i] - arrivals[i].at;
      QVERIFY2(held <= spread + frame + kSlackMs, qPrintable(QString::number(held)));
      leastHeld = std::min(leastHeld, held);
      const double sinceStamped =
          (dues[i] - dues[group]) - (*arrivals[i].stamp - *arrivals[group].stamp);
      QVERIFY2(
          std::abs(sinceStamped) < 0.05,
          qPrintable(QString("picture %1 off its own time by %2 ms").arg(i).arg(sinceStamped)));
    }
    QVERIFY2(leastHeld < 0.05, qPrintable(QString("every picture held %1 ms").arg(leastHeld)));
  }

  // A lump wider than the longest hold cannot be shown at its own pace: it is played evenly
  // within kMostHeldMs, its first picture on arrival, every picture shown.
  void wideLumpsArePlayedEvenlyWithinTheLongestHold_data() {
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("group");
    QTest::newRow("lumps of 0.5 s at 15 fps") << 15.0 << 8;
    QTest::newRow("lumps of 0.5 s at 25 fps") << 25.0 << 12;
    QTest::newRow("lumps of 1 s at 30 fps") << 30.0 << 30;
  }
  void wideLumpsArePlayedEvenlyWithinTheLongestHold() {
    QFETCH(double, fps);
    QFETCH(int, group);
    const Arrivals arrivals = Grouped(fps, group, group + 0.5, 0.5, 8 * group);
    const std::vector<double> dues = Dues(arrivals);
    VerifyOrderAndHolds(arrivals, dues);
    const double even = kMostHeldMs / (group - 1);
    for (size_t i = size_t(group); i < dues.size(); ++i) {
      if (i % group == 0) {
        QVERIFY2(dues[i] - arrivals[i].at < 0.05, qPrintable(QString("lump at %1").arg(i)));
        continue;
      }
      const double gap = dues[i] - dues[i - 1];
      QVERIFY2(
          std::abs(gap - even) < 0.05,
          qPrintable(
              QString("picture %1: %2 ms after the one before, not %3").arg(i).arg(gap).arg(even)));
    }
  }

  // Pictures that come on their own, however irregular, are never held.
  void picturesThatComeOnTheirOwnAreShownOnArrival_data() {
    QTest::addColumn<Arrivals>("arrivals");
    QTest::newRow("paced, 15 fps") << Grouped(15, 1, 0.6, 0, 40);
    Arrivals jitter = Grouped(30, 1, 0.6, 0, 60);
    for (size_t i = 0; i < jitter.size(); ++i) jitter[i].at += double(int(i * 7 % 11) - 5);
    QTest::newRow("paced, 30 fps, ±5 ms of jitter") << jitter;
    Arrivals slow = Grouped(30, 1, 0.6, 0, 60);
    for (size_t i = 0; i < slow.size(); ++i) slow[i].at += double(i) * 20;
    QTest::newRow("decoding slower than the camera (the CPU falls behind)") << slow;
    Arrivals ahead = Grouped(15, 1, 0.6, 0, 40);
    for (size_t i = 20; i < ahead.size(); ++i) *ahead[i].stamp += 10'000;
    QTest::newRow("the clock jumps ahead 10 s") << ahead;
    Arrivals back = Grouped(15, 1, 0.6, 0, 40);
    for (size_t i = 20; i < back.size(); ++i) *back[i].stamp -= 10'000;
    QTest::newRow("the clock jumps back 10 s") << back;
    Arrivals unstamped = Grouped(15, 3, 2, 1, 30);
    for (Arrival& arrival : unstamped) arrival.stamp.reset();
    QTest::newRow("no timestamps") << unstamped;
  }
  void picturesThatComeOnTheirOwnAreShownOnArrival() {
    QFETCH(Arrivals, arrivals);
    const std::vector<double> dues = Dues(arrivals);
    VerifyOrderAndHolds(arrivals, dues);
    for (size_t i = 0; i < dues.size(); ++i) {
      QVERIFY2(dues[i] - arrivals[i].at < kSlackMs,
               qPrintable(QString("picture %1 held %2 ms").arg(i).arg(dues[i] - arrivals[i].at)));
    }
  }

  // After a stall in the network (the pictures sent during it come together) or a clock that
  // steps ahead less than a hold, the schedule runs behind the arrivals; it catches up within a
  // second, never showing a picture less than half its interval after the one before.
  void aScheduleBehindItsArrivalsCatchesUp_data() {
    QTest::addColumn<double>("fps");
    QTest::addColumn<Arrivals>("arrivals");
    QTest::addColumn<int>("event");  // the first picture it touches
    Arrivals stall = Grouped(15, 1, 0.6, 0, 45);
    for (size_t i = 15; i < 20; ++i) stall[i].at = stall[19].at + double(i - 15);
    QTest::newRow("a stall of 270 ms at 15 fps") << 15.0 << stall << 15;
    Arrivals shortStall = Grouped(30, 1, 0.6, 0, 90);
    for (size_t i = 30; i < 34; ++i) shortStall[i].at = shortStall[33].at + double(i - 30) * 0.5;
    QTest::newRow("a stall of 100 ms at 30 fps") << 30.0 << shortStall << 30;
    Arrivals ahead = Grouped(15, 1, 0.6, 0, 45);
    for (size_t i = 20; i < ahead.size(); ++i) *ahead[i].stamp += 150;
    QTest::newRow("the clock steps ahead 150 ms at 15 fps") << 15.0 << ahead << 20;
  }
  void aScheduleBehindItsArrivalsCatchesUp() {
    QFETCH(double, fps);
    QFETCH(Arrivals, arrivals);
    QFETCH(int, event);
    const double frame = 1000 / fps;
    const std::vector<double> dues = Dues(arrivals);
    VerifyOrderAndHolds(arrivals, dues);
    std::optional<size_t> lastHeld;
    for (size_t i = 1; i < dues.size(); ++i) {
      QVERIFY2(dues[i] - dues[i - 1] >= frame / 2 - kSlackMs,
               qPrintable(QString("picture %1 only %2 ms after the one before")
                              .arg(i)
                              .arg(dues[i] - dues[i - 1])));
      if (dues[i] > arrivals[i].at + kSlackMs) lastHeld = i;
    }
    QVERIFY2(lastHeld && *lastHeld >= size_t(event), "the schedule never fell behind");
    const double behind = arrivals[*lastHeld].at - arrivals[size_t(event)].at;
    QVERIFY2(behind < 1000, qPrintable(QString("still behind %1 ms later").arg(behind)));
  }

  // The viewer takes the newest picture whose time has come; the older ones due go unshown.
  // One that keeps up sees every picture; one that falls behind sees the newest each time it
  // looks, and the queue never grows past its bound.
  void aViewerThatFallsBehindSeesTheNewest_data() {
    QTest::addColumn<double>("busyMs");
    QTest::addColumn<double>("heldUpMs");
    QTest::addColumn<bool>("seesEvery");
    QTest::newRow("keeps up") << 5.0 << 0.0 << true;
    QTest::newRow("needs 100 ms a picture") << 100.0 << 0.0 << false;
    QTest::newRow("held up for 2 s once") << 5.0 << 2000.0 << false;
  }
  void aViewerThatFallsBehindSeesTheNewest() {
    QFETCH(double, busyMs);
    QFETCH(double, heldUpMs);
    QFETCH(bool, seesEvery);
    // Half-second lumps at 30 fps, the widest the queue is made for.
    const Arrivals arrivals = Grouped(30, 15, 15.5, 0.5, 150);
    const std::vector<double> dues = Dues(arrivals);
    PictureQueue queue;
    std::vector<int> shown;
    size_t pushed = 0;
    double now = arrivals.front().at;
    bool heldUp = false;
    while (pushed < arrivals.size() || queue.NextDue()) {
      while (pushed < arrivals.size() && arrivals[pushed].at <= now) {
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.setText("number", QString::number(pushed));
        queue.Push({picture, nullptr, picture.size(), TimeAt(dues[pushed])});
        ++pushed;
      }
      if (const std::optional<PacedPicture> taken = queue.Take(TimeAt(now))) {
        const int number = taken->picture.text("number").toInt();
        // The newest due: the next one's time has not come.
        QVERIFY(size_t(number) + 1 >= pushed || dues[size_t(number) + 1] > now);
        if (!shown.empty()) QVERIFY(number > shown.back());
        shown.push_back(number);
        now += busyMs;
        if (!heldUp && heldUpMs > 0 && shown.size() == 20) {
          now += heldUpMs;
          heldUp = true;
        }
        continue;
      }
      const double nextArrival = pushed < arrivals.size() ? arrivals[pushed].at : 1e12;
      const double nextDue = queue.NextDue() ? AtMs(*queue.NextDue()) : 1e12;
      now = std::max(now, std::min(nextArrival, nextDue));
    }
    QCOMPARE(shown.size() + queue.Dropped(), arrivals.size());
    // The first lump comes with nothing before it to say how wide it is.
    const auto afterFirst =
        std::count_if(shown.begin(), shown.end(), [](int n) { return n >= 15; });
    QCOMPARE(size_t(afterFirst) == arrivals.size() - 15, seesEvery);
    QCOMPARE(shown.back(), int(arrivals.size()) - 1);
  }

  // However long the viewer does not look, the queue holds at most its number of pictures and
  // bytes, keeping the newest.
  void theQueueIsBounded_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("most");
    QTest::newRow("small pictures: by number") << QSize(64, 48) << int(PictureQueue::kMostPictures);
    QTest::newRow("full-HD pictures: by bytes") << QSize(1920, 1080) << 6;
  }
  void theQueueIsBounded() {
    QFETCH(QSize, size);
    QFETCH(int, most);
    PictureQueue queue;
    QImage picture(size, QImage::Format_RGB32);
    for (int i = 0; i < 40; ++i) queue.Push({picture, nullptr, size, TimeAt(i)});
    QCOMPARE(queue.Dropped(), size_t(40 - most));
    QCOMPARE(AtMs(*queue.NextDue()), double(40 - most));
    int waiting = 0;
    while (queue.Take(TimeAt(40 + waiting))) ++waiting;
    QCOMPARE(waiting, 1);  // the others were due before it: the viewer fell behind them
  }
};

QTEST_MAIN(FramePacerTest)
#include "test_frame_pacer.moc"
