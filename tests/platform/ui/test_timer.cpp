#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "display/FetchDisplay.h"
#include "platform/net/PictureFetcher.h"
#include "platform/ui/Timer.h"
#include "state/ViewerState.h"
#include "tests/support/Patience.h"
#include "tests/support/ViewerFixture.h"
#include "tools/loopback/TestHttpServer.h"
#include "viewer/Form1.h"

class TimerTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    server_ = std::make_unique<TestHttpServer>();
    // Fetches stay in flight, so only the timers decide what happens.
    TestHttpServer::Response silent;
    silent.neverAnswer = true;
    server_->Route("/live/moka-Cam.jpg", silent);
    UseDefaultUrl(server_->Url("/live/moka-Cam.jpg"));
  }

  void enablingStartsAFullInterval() {
    TTimer timer;
    timer.SetInterval(40);
    QVERIFY(!timer.Counting());
    QSignalSpy ticks(&timer, &TTimer::OnTimer);
    timer.SetEnabled(true);
    QVERIFY(timer.Counting());
    QVERIFY(ticks.wait(PatienceMs(2000)));
    QVERIFY(ticks.wait(PatienceMs(2000)));  // ticks repeat until disabled
    timer.SetEnabled(false);
    QVERIFY(!timer.Counting());
  }

  void zeroIntervalNeverCounts() {
    TTimer timer;
    timer.SetEnabled(true);
    QVERIFY(timer.Enabled());
    QVERIFY(!timer.Counting());
    timer.SetInterval(50);
    QVERIFY(timer.Counting());
    timer.SetInterval(0);
    QVERIFY(!timer.Counting());
  }

  void sameIntervalOrEnableKeepsTheCountdown_data() {
    QTest::addColumn<bool>("setSameInterval");
    QTest::newRow("enable again") << false;
    QTest::newRow("same interval") << true;
  }
  void sameIntervalOrEnableKeepsTheCountdown() {
    QFETCH(bool, setSameInterval);
    TTimer timer;
    timer.SetInterval(60000);
    timer.SetEnabled(true);
    const int before = timer.RemainingMs();
    QTRY_VERIFY_WITH_TIMEOUT(timer.RemainingMs() < before, PatienceMs(5000));
    const int elapsedLeft = timer.RemainingMs();
    if (setSameInterval) {
      timer.SetInterval(60000);
    } else {
      timer.SetEnabled(true);
    }
    QVERIFY(timer.RemainingMs() <= elapsedLeft);
  }

  void differentIntervalRestarts() {
    TTimer timer;
    timer.SetInterval(60000);
    timer.SetEnabled(true);
    timer.SetInterval(90000);
    QVERIFY(timer.RemainingMs() > 60000);
    timer.SetEnabled(false);
    timer.SetInterval(1000);
    QVERIFY(!timer.Counting());  // a disabled timer only remembers the interval
  }

  // A refresh tick arms the watchdog; a second tick while it is armed leaves its countdown.
  void refreshTickDoesNotRestartAnArmedWatchdog() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    // End the start-up fetch first, so no completion disarms the watchdog in between.
    QSignalSpy completions(form->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
    form->UIWebBrowser1->Stop();
    QVERIFY(completions.wait(PatienceMs(5000)));
    QVERIFY(!form->StpTimer->Enabled());
    form->RefTimerTimer();
    QVERIFY(form->StpTimer->Counting());
    const int first = form->StpTimer->RemainingMs();
    QTRY_VERIFY_WITH_TIMEOUT(form->StpTimer->RemainingMs() < first, PatienceMs(5000));
    const int left = form->StpTimer->RemainingMs();
    form->RefTimerTimer();
    QVERIFY(form->StpTimer->RemainingMs() <= left);
  }

  // The watchdog always gives up before the next refresh.
  void watchdogFollowsTheRefreshInterval_data() {
    QTest::addColumn<int>("refreshMs");
    QTest::addColumn<int>("watchdogMs");
    QTest::newRow("built-in") << 30000 << 27000;
    QTest::newRow("5 s") << 5000 << 4500;
    QTest::newRow("never refreshed") << 0 << 25000;
  }
  void watchdogFollowsTheRefreshInterval() {
    QFETCH(int, refreshMs);
    QFETCH(int, watchdogMs);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    display::SetRefreshInterval(form->Self(), refreshMs);
    QCOMPARE(form->RefTimer->Interval(), std::uint32_t(refreshMs));
    QCOMPARE(form->StpTimer->Interval(), std::uint32_t(watchdogMs));
  }

  // After the refresh command the next timed refresh is a full interval away.
  void refreshCommandRestartsTheRefreshCountdown() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    QVERIFY(form->RefTimer->Counting());
    QTRY_VERIFY_WITH_TIMEOUT(form->RefTimer->RemainingMs() < 29900, PatienceMs(5000));
    QElapsedTimer sinceCommand;
    sinceCommand.start();
    form->PopMnuRefClick();
    // A full interval from the command on, however long a busy machine took over it; a countdown
    // left running would be at least 100 ms short of that.
    QVERIFY(form->RefTimer->RemainingMs() >= 30000 - sinceCommand.elapsed() - 1);
    QVERIFY(form->StpTimer->Counting());
    form->PopMnuStpClick();
    QVERIFY(!form->StpTimer->Enabled());
  }

 private:
  std::unique_ptr<TemporaryHome> home_;
  std::unique_ptr<TestHttpServer> server_;
};

QTEST_MAIN(TimerTest)
#include "test_timer.moc"
