// Logic level: the channel operations against FakeWindow, the recording stand-in for the window
// (test_channels_form checks the same rules through the real form).
#include <QFile>
#include <QStringList>
#include <QTest>

#include "channels/Channels.h"
#include "display/FetchDisplay.h"
#include "display/Zoom.h"
#include "platform/files/AppPaths.h"
#include "platform/net/UrlCache.h"
#include "state/ViewerState.h"
#include "tests/support/ChannelSteps.h"
#include "tests/support/FakeWindow.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/ProgramTexts.h"
#include "tests/support/TextLines.h"
#include "tests/support/UserChannels.h"
#include "tests/support/ViewerFixture.h"

// The channel operations against a recording window: which slot each one reaches, what it
// leaves in the table and what it asks of the window, with no widget and no fetch.

namespace {

const std::string kBuiltInUrl = "http://camera.example/live/builtin.jpg";
const std::string kAskUrl = "InputBox " + kAskUrlCaption + " " + kAskUrlPrompt;
const std::string kAskSeconds = "InputBox " + kAskSecondsCaption + " " + kAskSecondsPrompt;

using Urls = std::array<std::string, CHMax + 1>;
using Times = std::array<std::int32_t, CHMax + 1>;

std::string SlotUrl(int slot) {
  return "http://cam" + std::to_string(slot) + ".example/now.jpg";
}

// The program and the window's state each test starts from, and what is worked out from them.
struct Fixture : FakeViewer {
  // Slots 2..users+1 hold channels, each with its own URL and time; the rest are empty.
  void FillUserChannels(int users) {
    for (int slot = 2; slot <= CHMax; ++slot) {
      const bool filled = slot <= users + 1;
      P.CHUrl[slot] = filled ? SlotUrl(slot) : "";
      P.CHTime[slot] = filled ? UserTimeMs(slot) : 0;
    }
  }

  // The viewer as it is once slot has been shown and its size captured.
  void Show(int slot) {
    S.CHNo = slot;
    S.CHPrev = slot;
    S.CurUrl = P.CHUrl[slot];
  }

  // What setting the refresh interval to milliseconds asks of the window: the refresh timer's
  // interval and the watchdog's.
  QStringList Interval(std::int32_t milliseconds) {
    FakeWindow window;
    display::SetRefreshInterval(On(window), milliseconds);
    return Lines(window.Calls());
  }

  // What applying the zoom level to the picture size now asks of the window.
  QStringList Zoomed() {
    FakeWindow window;
    display::ApplyZoomLevel(On(window));
    return Lines(window.Calls());
  }

  // A fetch of url that the fetcher takes, watched from its start.
  static QStringList Navigated(const std::string& url) {
    return {Q("Navigate " + url), "StpTimer on"};
  }

  // What a channel change to slot asks of the window when the fetcher takes the new URL: the
  // picture on show is marked as another channel's, unless slot is the one shown before.
  QStringList Switched(int slot) {
    QStringList calls = Interval(P.CHTime[slot]) << Navigated(P.CHUrl[slot]);
    if (slot != S.CHPrev) calls << Q("Waiting " + std::to_string(slot) + " " + P.CHUrl[slot]);
    return calls;
  }
};

}  // namespace

class ChannelsLogicTest : public QObject, private Fixture {
  Q_OBJECT

 private slots:
  void init() {
    P = Program();
    S = ViewerState();
    P.CHUrl[1] = kBuiltInUrl;
    P.CHTime[1] = kDefaultRefreshMs;
  }

  void upAndDown_data() { AddChannelStepRows(); }
  void upAndDown() {
    QFETCH(int, users);
    QFETCH(int, from);
    QFETCH(bool, up);
    QFETCH(int, to);
    FillUserChannels(users);
    Show(from);
    S.AddFlg = 1;  // a pending add ends with any move
    const Urls urls = P.CHUrl;
    const Times times = P.CHTime;
    FakeWindow window;

    up ? channels::CHUpSub(On(window)) : channels::CHDownSub(On(window));

    QCOMPARE(S.CHNo, to);
    QCOMPARE(S.CHPrev, from);
    QCOMPARE(Q(S.CurUrl), Q(urls[to]));
    QCOMPARE(Lines(window.Calls()), Switched(to));
    QCOMPARE(int(S.UpFlg), up ? 1 : 0);
    QCOMPARE(int(S.DownFlg), up ? 0 : 1);
    QCOMPARE(int(S.AddFlg), 0);
    QVERIFY(P.CHUrl == urls);
    QVERIFY(P.CHTime == times);
  }

  // A slot whose URL the fetcher refuses: the previous channel goes on being fetched, while
  // the slot number moves on so that the next move continues from there.
  void refusedNavigation_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("refused");
    QTest::addColumn<int>("next");
    QTest::newRow("up into it") << 2 << true << 3 << 4;
    QTest::newRow("down into it") << 4 << false << 3 << 2;
    QTest::newRow("up, wrapping to 1") << 4 << true << 1 << 2;
    QTest::newRow("down, wrapping to 4") << 1 << false << 4 << 3;
  }
  void refusedNavigation() {
    QFETCH(int, from);
    QFETCH(bool, up);
    QFETCH(int, refused);
    QFETCH(int, next);
    FillUserChannels(3);
    Show(from);
    FakeWindow window;
    window.RefuseNavigation(P.CHUrl[refused]);
    const Urls urls = P.CHUrl;

    up ? channels::CHUpSub(On(window)) : channels::CHDownSub(On(window));

    QCOMPARE(Lines(window.Calls()), Interval(P.CHTime[refused])
                                        << Q("Navigate " + P.CHUrl[refused])
                                        << Q("ShowMessage " + kNavigateRefused)
                                        << Interval(P.CHTime[from]) << Navigated(urls[from]));
    QCOMPARE(S.CHNo, refused);
    QCOMPARE(S.CHPrev, from);
    QCOMPARE(Q(S.CurUrl), Q(urls[from]));
    QVERIFY(P.CHUrl == urls);

    window.Forget();
    up ? channels::CHUpSub(On(window)) : channels::CHDownSub(On(window));
    QCOMPARE(S.CHNo, next);
    QCOMPARE(S.CHPrev, refused);
    QCOMPARE(Q(S.CurUrl), Q(urls[next]));
    QCOMPARE(Lines(window.Calls()), Switched(next));
  }

  void addWithAFullTable() {
    FillUserChannels(11);
    Show(5);
    const Urls urls = P.CHUrl;
    const Times times = P.CHTime;
    FakeWindow window;

    channels::AddChannel(On(window));

    QCOMPARE(Lines(window.Calls()), QStringList{Q("ShowMessage " + kNoFreeSlot)});
    QVERIFY(P.CHUrl == urls);
    QVERIFY(P.CHTime == times);
    QCOMPARE(S.CHNo, 5);
    QCOMPARE(S.CHPrev, 5);
    QCOMPARE(int(S.AddFlg), 0);
  }

  // No URL typed, or the box cancelled (which gives back its empty initial text): nothing is
  // asked further and nothing changes.
  void addWithoutAUrl_data() {
    QTest::addColumn<bool>("answered");
    QTest::newRow("nothing typed") << true;
    QTest::newRow("cancelled") << false;
  }
  void addWithoutAUrl() {
    QFETCH(bool, answered);
    FillUserChannels(2);
    Show(3);
    const Urls urls = P.CHUrl;
    const Times times = P.CHTime;
    FakeWindow window;
    if (answered) window.AnswerInput("");

    channels::AddChannel(On(window));

    QCOMPARE(Lines(window.Calls()), QStringList{Q(kAskUrl)});
    QVERIFY(P.CHUrl == urls);
    QVERIFY(P.CHTime == times);
    QCOMPARE(S.CHNo, 3);
    QCOMPARE(Q(S.CurUrl), Q(urls[3]));
    QCOMPARE(int(S.AddFlg), 0);
  }

  void addAsksForSeconds_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("acceptedMs");  // 0: refused
    QTest::newRow("5") << "5" << 5000;
    QTest::newRow("300") << "300" << 300000;
    QTest::newRow("$1E") << "$1E" << 30000;
    QTest::newRow("0x12C") << "0x12C" << 300000;
    QTest::newRow("leading blanks") << "  60" << 60000;
    QTest::newRow("4") << "4" << 0;
    QTest::newRow("301") << "301" << 0;
    QTest::newRow("abc") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("-5") << "-5" << 0;
    QTest::newRow("trailing blank") << "60 " << 0;
    QTest::newRow("past 32 bits") << "4294967301" << 0;
    QTest::newRow("$12C0000000 (too many digits)") << "$12C0000000" << 0;
  }
  void addAsksForSeconds() {
    QFETCH(QString, typed);
    QFETCH(int, acceptedMs);
    FillUserChannels(2);
    Show(3);
    const Urls urls = P.CHUrl;
    const Times times = P.CHTime;
    // Taken exactly as typed: nothing checks or trims it.
    const std::string url = " http://new.example/cam 1.jpg ";
    FakeWindow window;
    window.AnswerInput(url);
    window.AnswerInput(typed.toStdString());

    channels::AddChannel(On(window));

    if (!acceptedMs) {
      QCOMPARE(Lines(window.Calls()),
               (QStringList{Q(kAskUrl), Q(kAskSeconds), Q("ShowMessage " + kSecondsRange)}));
      QVERIFY(P.CHUrl == urls);
      QVERIFY(P.CHTime == times);
      QCOMPARE(S.CHNo, 3);
      QCOMPARE(S.CHPrev, 3);
      QCOMPARE(Q(S.CurUrl), Q(urls[3]));
      QCOMPARE(int(S.AddFlg), 0);
      return;
    }
    QCOMPARE(Lines(window.Calls()),
             (QStringList{Q(kAskUrl), Q(kAskSeconds)} << Interval(acceptedMs) << Navigated(url)
                                                      << Q("Waiting 4 " + url)));
    QCOMPARE(window.interval[0], std::uint32_t(acceptedMs));
    QCOMPARE(S.CHNo, 4);
    QCOMPARE(S.CHPrev, 3);
    QCOMPARE(int(S.AddFlg), 1);
    QCOMPARE(Q(P.CHUrl[4]), Q(url));
    QCOMPARE(P.CHTime[4], acceptedMs);
    QCOMPARE(Q(S.CurUrl), Q(url));
    for (int slot = 1; slot <= CHMax; ++slot) {
      if (slot == 4) continue;
      QCOMPARE(Q(P.CHUrl[slot]), Q(urls[slot]));
      QCOMPARE(P.CHTime[slot], times[slot]);
    }
  }

  // The new channel goes into the lowest empty user slot, wherever the viewer is.
  void addFillsTheLowestEmptySlot_data() {
    QTest::addColumn<int>("users");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("slot");
    QTest::newRow("none yet, on the built-in") << 0 << 1 << 2;
    QTest::newRow("three, on the built-in") << 3 << 1 << 5;
    QTest::newRow("three, on the second") << 3 << 3 << 5;
    QTest::newRow("ten: the last free one") << 10 << 7 << 12;
  }
  void addFillsTheLowestEmptySlot() {
    QFETCH(int, users);
    QFETCH(int, from);
    QFETCH(int, slot);
    FillUserChannels(users);
    Show(from);
    S.UpFlg = 1;  // left from an earlier move; only a capture clears it
    FakeWindow window;
    window.AnswerInput("http://new.example/cam.jpg");
    window.AnswerInput("10");

    channels::AddChannel(On(window));

    QCOMPARE(S.CHNo, slot);
    QCOMPARE(S.CHPrev, from);
    QCOMPARE(Q(P.CHUrl[slot]), QStringLiteral("http://new.example/cam.jpg"));
    QCOMPARE(P.CHTime[slot], 10000);
    QCOMPARE(int(S.AddFlg), 1);
    QCOMPARE(int(S.UpFlg), 1);
    if (slot < CHMax) QVERIFY(P.CHUrl[slot + 1].empty());
    QCOMPARE(Lines(window.Calls("Navigate")), QStringList{"Navigate http://new.example/cam.jpg"});
  }

  void deleteOnTheBuiltInChannelIsRefused() {
    FillUserChannels(3);
    Show(1);
    const Urls urls = P.CHUrl;
    const Times times = P.CHTime;
    FakeWindow window;
    window.AnswerWarning(true);

    channels::DeleteChannel(On(window));

    QCOMPARE(Lines(window.Calls()), QStringList{Q("ShowMessage " + kBuiltInUndeletable)});
    QVERIFY(P.CHUrl == urls);
    QVERIFY(P.CHTime == times);
    QCOMPARE(S.CHNo, 1);
    QCOMPARE(int(S.DownFlg), 0);
  }

  void deleteAnsweredNoChangesNothing() {
    FillUserChannels(3);
    P.CHTime[3] = 60000;
    Show(3);
    const Urls urls = P.CHUrl;
    const Times times = P.CHTime;
    FakeWindow window;
    window.AnswerWarning(false);

    channels::DeleteChannel(On(window));

    QCOMPARE(Lines(window.Calls()), QStringList{Q(Question(urls[3], 60))});
    QVERIFY(P.CHUrl == urls);
    QVERIFY(P.CHTime == times);
    QCOMPARE(S.CHNo, 3);
    QCOMPARE(S.CHPrev, 3);
    QCOMPARE(Q(S.CurUrl), Q(urls[3]));
    QCOMPARE(int(S.DownFlg), 0);
  }

  // The channels above the deleted one move down with their times, and the viewer moves to
  // the slot below the deleted one.
  void deleteYesClosesTheGap_data() {
    QTest::addColumn<int>("users");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QList<int>>("remaining");  // former slots of the channels now in 2, 3, …
    QTest::newRow("3 of 2..5") << 4 << 3 << QList<int>{2, 4, 5};
    QTest::newRow("the only user channel") << 1 << 2 << QList<int>{};
    QTest::newRow("the highest of 2..5") << 4 << 5 << QList<int>{2, 3, 4};
    QTest::newRow("2 of a full table") << 11 << 2 << QList<int>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    QTest::newRow("12 of a full table") << 11 << 12 << QList<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  }
  void deleteYesClosesTheGap() {
    QFETCH(int, users);
    QFETCH(int, slot);
    QFETCH(QList<int>, remaining);
    FillUserChannels(users);
    Show(slot);
    const Urls urls = P.CHUrl;
    const Times times = P.CHTime;
    FakeWindow window;
    window.AnswerWarning(true);

    channels::DeleteChannel(On(window));

    QCOMPARE(Q(P.CHUrl[1]), Q(kBuiltInUrl));
    QCOMPARE(P.CHTime[1], kDefaultRefreshMs);
    for (int user = 2; user <= CHMax; ++user) {
      const int index = user - 2;
      if (index < remaining.size()) {
        QCOMPARE(Q(P.CHUrl[user]), Q(SlotUrl(remaining[index])));
        QCOMPARE(P.CHTime[user], UserTimeMs(remaining[index]));
      } else {
        QCOMPARE(Q(P.CHUrl[user]), QString());
      }
    }
    QCOMPARE(S.CHNo, slot - 1);
    QCOMPARE(S.CHPrev, slot);
    QCOMPARE(int(S.DownFlg), 1);
    QCOMPARE(Q(S.CurUrl), Q(urls[slot - 1]));
    QCOMPARE(Lines(window.Calls()),
             QStringList{Q(Question(urls[slot], times[slot] / 1000))} << Switched(slot - 1));
  }

  // The times left behind in empty slots: the emptied top slot takes the time of the slot
  // above it, which may hold one from an earlier channel, and the top one becomes 0.
  void deleteShiftsTheTimesOfEmptySlots_data() {
    QTest::addColumn<int>("formerTime6");
    QTest::newRow("slot 6 never used") << 0;
    QTest::newRow("slot 6 used before") << 45000;
  }
  void deleteShiftsTheTimesOfEmptySlots() {
    QFETCH(int, formerTime6);
    FillUserChannels(4);
    P.CHTime[6] = formerTime6;
    P.CHTime[12] = 99000;
    Show(3);
    FakeWindow window;
    window.AnswerWarning(true);

    channels::DeleteChannel(On(window));

    const Urls urls{"", kBuiltInUrl, SlotUrl(2), SlotUrl(4), SlotUrl(5)};
    const Times times{0, 30000, 12000, 14000, 15000, formerTime6, 0, 0, 0, 0, 0, 99000, 0};
    QVERIFY(P.CHUrl == urls);
    QVERIFY(P.CHTime == times);
    QCOMPARE(S.CHNo, 2);
  }

  // A password in the URL is not shown in the question.
  void deleteQuestionHidesThePassword() {
    FillUserChannels(2);
    P.CHUrl[3] = "http://viewer:s3cret@cam.example/now.jpg";
    P.CHTime[3] = 7000;
    Show(3);
    FakeWindow window;

    channels::DeleteChannel(On(window));

    QCOMPARE(Lines(window.Calls()),
             QStringList{Q(Question("http://viewer:***@cam.example/now.jpg", 7))});
    QCOMPARE(Q(P.CHUrl[3]), QStringLiteral("http://viewer:s3cret@cam.example/now.jpg"));
  }

  // A picture with a size: it becomes the channel's natural size and the change is done.
  void captureTakesTheSize_data() {
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<int>("addFlg");
    QTest::addColumn<int>("upFlg");
    QTest::addColumn<int>("downFlg");
    QTest::newRow("after an add") << QSize(640, 480) << 1 << 0 << 0;
    QTest::newRow("after up") << QSize(200, 300) << 0 << 1 << 0;
    QTest::newRow("after down") << QSize(1, 1) << 0 << 0 << 1;
    QTest::newRow("after up and down") << QSize(1920, 1080) << 0 << 1 << 1;
  }
  void captureTakesTheSize() {
    QFETCH(QSize, natural);
    QFETCH(int, addFlg);
    QFETCH(int, upFlg);
    QFETCH(int, downFlg);
    FillUserChannels(3);
    Show(2);
    S.ImgW = 320;
    S.ImgH = 240;
    S.CHNo = 3;
    S.CurUrl = P.CHUrl[3];
    S.AddFlg = addFlg;
    S.UpFlg = upFlg;
    S.DownFlg = downFlg;
    const Urls urls = P.CHUrl;
    FakeWindow window;
    window.pictureSize = natural;

    channels::ImgSizeCap(On(window));

    QCOMPARE(Lines(window.Calls()), QStringList{"Fill"} << Zoomed());
    QCOMPARE(window.windowSize, display::ZoomedWindowSize(S.SizeLv, natural, window.availableArea));
    QCOMPARE(QSize(S.ImgW, S.ImgH), natural);
    QCOMPARE(S.CHNo, 3);
    QCOMPARE(S.CHPrev, 3);
    QCOMPARE(int(S.AddFlg), 0);
    QCOMPARE(int(S.UpFlg), 0);
    QCOMPARE(int(S.DownFlg), 0);
    QVERIFY(window.fill);
    QCOMPARE(Q(S.CurUrl), Q(urls[3]));
    QVERIFY(P.CHUrl == urls);
  }

  // An empty picture right after an add: the new channel is given up and the one before is
  // fetched again, at the unchanged size.
  void captureWithoutAPictureDropsTheNewChannel_data() {
    QTest::addColumn<int>("upFlg");
    QTest::newRow("added") << 0;
    QTest::newRow("added after a pending up") << 1;
  }
  void captureWithoutAPictureDropsTheNewChannel() {
    QFETCH(int, upFlg);
    FillUserChannels(2);
    Show(3);
    S.ImgW = 640;
    S.ImgH = 480;
    S.CHPrev = 3;
    S.CHNo = 4;
    P.CHUrl[4] = "http://new.example/snapshot";
    P.CHTime[4] = 10000;
    S.CurUrl = P.CHUrl[4];
    S.AddFlg = 1;
    S.UpFlg = upFlg;
    FakeWindow window;

    channels::ImgSizeCap(On(window));

    QCOMPARE(Lines(window.Calls()),
             (QStringList{"NoFill", Q("ShowMessage " + kNoPicture)}
              << Interval(UserTimeMs(3)) << "Fill" << Navigated(SlotUrl(3)) << Zoomed()));
    QCOMPARE(window.interval[0], std::uint32_t(UserTimeMs(3)));
    QVERIFY(P.CHUrl[4].empty());
    QCOMPARE(P.CHTime[4], 10000);
    QCOMPARE(S.CHNo, 3);
    QCOMPARE(S.CHPrev, 3);
    QCOMPARE(Q(S.CurUrl), Q(SlotUrl(3)));
    QCOMPARE(int(S.AddFlg), 0);
    QCOMPARE(int(S.UpFlg), upFlg);
    QCOMPARE(QSize(S.ImgW, S.ImgH), QSize(640, 480));
    QVERIFY(window.fill);
  }

  // An empty picture after a move: the viewer moves on in the direction it was going, up
  // when both directions are pending, and the picture stays unstretched until a capture.
  void captureWithoutAPictureMovesOn_data() {
    QTest::addColumn<int>("upFlg");
    QTest::addColumn<int>("downFlg");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("to");
    QTest::newRow("up") << 1 << 0 << QSize() << 4;
    QTest::newRow("down") << 0 << 1 << QSize() << 2;
    QTest::newRow("up and down: up wins") << 1 << 1 << QSize() << 4;
    QTest::newRow("neither: down") << 0 << 0 << QSize() << 2;
    QTest::newRow("no width") << 1 << 0 << QSize(0, 240) << 4;
    QTest::newRow("no height") << 0 << 1 << QSize(320, 0) << 2;
  }
  void captureWithoutAPictureMovesOn() {
    QFETCH(int, upFlg);
    QFETCH(int, downFlg);
    QFETCH(QSize, picture);
    QFETCH(int, to);
    FillUserChannels(3);
    Show(3);
    S.CHPrev = 1;
    S.ImgW = 320;
    S.ImgH = 240;
    S.UpFlg = upFlg;
    S.DownFlg = downFlg;
    const Urls urls = P.CHUrl;
    FakeWindow window;
    window.pictureSize = picture;

    channels::ImgSizeCap(On(window));

    QCOMPARE(Lines(window.Calls()),
             (QStringList{"NoFill", Q("ShowMessage " + kNoPicture)} << Switched(to)));
    QCOMPARE(S.CHNo, to);
    QCOMPARE(S.CHPrev, 3);
    QCOMPARE(Q(S.CurUrl), Q(urls[to]));
    QVERIFY(P.CHUrl == urls);
    QCOMPARE(QSize(S.ImgW, S.ImgH), QSize(320, 240));
    QVERIFY(!window.fill);
    QCOMPARE(int(S.UpFlg), to > 3 ? 1 : upFlg);
    QCOMPARE(int(S.DownFlg), to < 3 ? 1 : downFlg);
  }

  // Up, then down before the first channel's picture came: both stay pending, and an empty
  // picture then moves up again.
  void upThenDownThenAnEmptyPictureMovesUp() {
    FillUserChannels(3);
    Show(2);
    FakeWindow window;

    channels::CHUpSub(On(window));
    channels::CHDownSub(On(window));
    QCOMPARE(S.CHNo, 2);
    QCOMPARE(S.CHPrev, 3);
    QCOMPARE(int(S.UpFlg), 1);
    QCOMPARE(int(S.DownFlg), 1);

    window.Forget();
    channels::ImgSizeCap(On(window));
    QCOMPARE(S.CHNo, 3);
    QCOMPARE(S.CHPrev, 2);
    QCOMPARE(Lines(window.Calls()),
             (QStringList{"NoFill", Q("ShowMessage " + kNoPicture)} << Switched(3)));
  }

  // A deleted channel's picture leaves the cache unless another slot still shows that camera,
  // and pictures of URLs that no slot holds (channels deleted in earlier runs) go at start-up.
  void cachedPicturesFollowTheChannels() {
    TemporaryHome home;
    FillUserChannels(3);
    P.CHUrl[4] = P.CHUrl[2];
    const std::string gone = "http://gone.example/old.jpg";
    for (const std::string& url : {SlotUrl(2), SlotUrl(3), gone}) {
      StoreCacheEntry(url, "image/jpeg", "picture of " + QByteArray::fromStdString(url));
    }
    const std::string secondFile = LookupCacheFile(SlotUrl(2));
    const std::string thirdFile = LookupCacheFile(SlotUrl(3));
    const std::string goneFile = LookupCacheFile(gone);
    FakeWindow window;

    Show(3);
    window.AnswerWarning(true);
    channels::DeleteChannel(On(window));
    QVERIFY(!QFile::exists(Q(thirdFile)));
    QCOMPARE(LookupCacheFile(SlotUrl(3)), std::string());

    Show(2);
    window.AnswerWarning(true);
    channels::DeleteChannel(On(window));
    QVERIFY(QFile::exists(Q(secondFile)));
    QVERIFY(QFile::exists(Q(goneFile)));

    channels::PruneCachedPictures(P);
    QVERIFY(!QFile::exists(Q(goneFile)));
    QVERIFY(QFile::exists(Q(secondFile)));
  }

  // The feed's picture of a changed channel tells the channel table of its first good picture:
  // the size is taken from it and the change saved. A picture of a fetch superseded since tells
  // nothing.
  void firstPictureOfAChangedChannelSetsItsSize_data() {
    QTest::addColumn<bool>("superseded");
    QTest::newRow("current") << false;
    QTest::newRow("superseded") << true;
  }
  void firstPictureOfAChangedChannelSetsItsSize() {
    QFETCH(bool, superseded);
    TemporaryHome home;
    OverrideSettingsFilePath((home.Path() + "/nanomiru.ini").toStdString());
    FillUserChannels(2);
    Show(2);
    S.CHNo = 3;  // stepped up, waiting for the first good picture
    S.CurUrl = SlotUrl(3);
    StoreCacheEntry(S.CurUrl, "image/jpeg", MakeJpeg(ColourBlocks(64, 48)));
    FakeWindow window;
    window.Open(S.CurUrl);
    FeedPicture picture = window.Picture(S.CurUrl);
    picture.file = LookupCacheFile(S.CurUrl);
    if (superseded) window.Refresh();

    channels::PictureArrived(On(window), picture);

    QCOMPARE(S.CHPrev, superseded ? 2 : 3);
    QCOMPARE(QSize(S.ImgW, S.ImgH), superseded ? QSize(0, 0) : QSize(64, 48));
    QCOMPARE(window.Calls("Resize").size(), superseded ? std::size_t(0) : std::size_t(1));
    QCOMPARE(QFile::exists(home.Path() + "/nanomiru.ini"), !superseded);
  }

 private:
  static std::string Question(const std::string& shownUrl, int seconds) {
    return "AskWarning " + DeleteQuestion(shownUrl, seconds);
  }
};

QTEST_APPLESS_MAIN(ChannelsLogicTest)
#include "test_channels_logic.moc"
