#include <sys/resource.h>
#include <unistd.h>

#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/picture/Worker.h"
#include "tests/support/Patience.h"

namespace {

// A job that works until it is stopped, noting that it began and that it saw the stop.
struct Endless {
  std::shared_ptr<std::atomic<bool>> began = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);

  TWorker::Job Job(std::vector<int>* delivered, int name) const {
    return [began = began, stopped = stopped, delivered, name](std::stop_token stop) {
      began->store(true);
      while (!stop.stop_requested()) QThread::yieldCurrentThread();
      stopped->store(true);
      return TWorker::Delivery([delivered, name] { delivered->push_back(name); });
    };
  }
};

}  // namespace

class WorkerTest : public QObject {
  Q_OBJECT

 private slots:
  // The work runs on another thread; what it hands back runs on the owner's thread, once.
  void deliversOnTheOwnersThread() {
    TWorker worker;
    QThread* workedOn = nullptr;
    QThread* deliveredOn = nullptr;
    int deliveries = 0;
    worker.Start([&](std::stop_token) {
      workedOn = QThread::currentThread();
      return TWorker::Delivery([&] {
        deliveredOn = QThread::currentThread();
        ++deliveries;
      });
    });
    QVERIFY(worker.Busy());
    QTRY_COMPARE_WITH_TIMEOUT(deliveries, 1, PatienceMs(5000));
    QVERIFY(!worker.Busy());
    QVERIFY(workedOn != nullptr && workedOn != QThread::currentThread());
    QCOMPARE(deliveredOn, QThread::currentThread());
  }

  // The work yields the processor to the owner's thread (and to the X server it waits on): on a
  // machine with few cores, a worker of equal weight would hold the window's paint back.
  void worksAtALowerPriorityThanTheOwner() {
    TWorker worker;
    std::atomic<int> workerNice = 0;
    bool delivered = false;
    worker.Start([&](std::stop_token) {
      workerNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
      return TWorker::Delivery([&] { delivered = true; });
    });
    QTRY_VERIFY_WITH_TIMEOUT(delivered, PatienceMs(5000));
    QVERIFY2(workerNice.load() > getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())),
             qPrintable(QString("worker nice %1").arg(workerNice.load())));
  }

  // A newer job stops the one before; only the newest one's delivery runs.
  void newerJobSupersedesOlder() {
    TWorker worker;
    std::vector<int> delivered;
    const Endless first;
    worker.Start(first.Job(&delivered, 1));
    QTRY_VERIFY_WITH_TIMEOUT(first.began->load(), PatienceMs(5000));
    worker.Start(
        [&](std::stop_token) { return TWorker::Delivery([&] { delivered.push_back(2); }); });
    QTRY_VERIFY_WITH_TIMEOUT(!worker.Busy(), PatienceMs(5000));
    QVERIFY(first.stopped->load());
    QCOMPARE(delivered, std::vector<int>{2});
  }

  // A job queued behind a running one and superseded before it began never runs.
  void supersededJobThatNeverBeganIsDropped() {
    TWorker worker;
    std::vector<int> delivered;
    // The running job holds the thread until released, so the next one cannot begin before it
    // is superseded, however the threads are scheduled.
    auto began = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    worker.Start([began, release](std::stop_token) {
      began->store(true);
      while (!release->load()) QThread::yieldCurrentThread();
      return TWorker::Delivery();
    });
    QTRY_VERIFY_WITH_TIMEOUT(began->load(), PatienceMs(5000));
    const Endless queued;
    worker.Start(queued.Job(&delivered, 2));
    worker.Start(
        [&](std::stop_token) { return TWorker::Delivery([&] { delivered.push_back(3); }); });
    release->store(true);
    QTRY_VERIFY_WITH_TIMEOUT(!worker.Busy(), PatienceMs(5000));
    QVERIFY(!queued.began->load());
    QCOMPARE(delivered, std::vector<int>{3});
  }

  void cancelDropsTheDelivery() {
    TWorker worker;
    std::vector<int> delivered;
    const Endless job;
    worker.Start(job.Job(&delivered, 1));
    QTRY_VERIFY_WITH_TIMEOUT(job.began->load(), PatienceMs(5000));
    worker.Cancel();
    QVERIFY(!worker.Busy());
    QTRY_VERIFY_WITH_TIMEOUT(job.stopped->load(), PatienceMs(5000));
    // Anything the stopped job handed back would be queued by now; none of it runs.
    worker.Start(
        [&](std::stop_token) { return TWorker::Delivery([&] { delivered.push_back(2); }); });
    QTRY_VERIFY_WITH_TIMEOUT(!worker.Busy(), PatienceMs(5000));
    QCOMPARE(delivered, std::vector<int>{2});
  }

  // Ending the worker stops its job and waits for it; nothing is delivered afterwards.
  void endingStopsTheJob() {
    std::vector<int> delivered;
    const Endless job;
    {
      TWorker worker;
      worker.Start(job.Job(&delivered, 1));
      QTRY_VERIFY_WITH_TIMEOUT(job.began->load(), PatienceMs(5000));
    }
    QVERIFY(job.stopped->load());
    QCoreApplication::processEvents();
    QVERIFY(delivered.empty());
  }

  // A job that throws still ends: the worker is free again and takes the next one.
  void throwingJobEnds() {
    TWorker worker;
    worker.Start([](std::stop_token) -> TWorker::Delivery { throw std::runtime_error("x"); });
    QTRY_VERIFY_WITH_TIMEOUT(!worker.Busy(), PatienceMs(5000));
    bool ran = false;
    worker.Start([&](std::stop_token) { return TWorker::Delivery([&] { ran = true; }); });
    QTRY_VERIFY_WITH_TIMEOUT(ran, PatienceMs(5000));
  }
};

QTEST_GUILESS_MAIN(WorkerTest)
#include "test_worker.moc"
