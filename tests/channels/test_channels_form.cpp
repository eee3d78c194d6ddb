// Form level: the channel operations through the real form, its dialogs scripted
// (test_channels_logic checks the same rules against FakeWindow).
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include "display/FetchDisplay.h"
#include "platform/files/AppPaths.h"
#include "platform/files/IniFile.h"
#include "platform/net/PictureFetcher.h"
#include "platform/picture/ImageControl.h"
#include "state/ViewerState.h"
#include "tests/support/ChannelSteps.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/Patience.h"
#include "tests/support/ProgramTexts.h"
#include "tests/support/TextLines.h"
#include "tests/support/UserChannels.h"
#include "tests/support/ViewerFixture.h"
#include "viewer/Form1.h"

namespace {

using Urls = std::array<std::string, CHMax + 1>;
using Times = std::array<std::int32_t, CHMax + 1>;

}  // namespace

class ChannelsFormTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    OverrideSettingsFilePath(Local("no-settings/nanomiru.ini"));
    builtInUrl_ = Url(home_->Write("builtin.jpg", MakeJpeg(ColourBlocks(320, 240))));
    wideUrl_ = Url(home_->Write("wide.jpg", MakeJpeg(PhotoLike(640, 480, 0.2, 1))));
    tallUrl_ = Url(home_->Write("tall.jpg", MakeJpeg(PhotoLike(200, 300, 0.2, 2))));
    // A good JPEG in a file without extension: it loads, but leaves no picture.
    namelessUrl_ = Url(home_->Write("snapshot", MakeJpeg(PhotoLike(640, 480, 0.2, 3))));
    UseDefaultUrl(Q(builtInUrl_));
  }

  // Channels are saved as soon as they are added: every test starts without them.
  void init() { QFile::remove(QString::fromStdString(Local("no-settings/nanomiru.ini"))); }

  void upAndDown_data() { AddChannelStepRows(); }
  void upAndDown() {
    QFETCH(int, users);
    QFETCH(int, from);
    QFETCH(bool, up);
    QFETCH(int, to);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    Program& P = form->program;
    ViewerState& S = form->state;
    FillUserChannels(form->program, users);
    Show(*form, from);
    S.AddFlg = 1;  // a pending add ends with any move
    const Urls urls = P.CHUrl;
    const Times times = P.CHTime;

    QTest::mouseClick(up ? form->CHUpBtn : form->CHDownBtn, Qt::LeftButton);

    QCOMPARE(S.CHNo, to);
    QCOMPARE(S.CHPrev, from);
    QCOMPARE(int(S.UpFlg), up ? 1 : 0);
    QCOMPARE(int(S.DownFlg), up ? 0 : 1);
    QCOMPARE(int(S.AddFlg), 0);
    QCOMPARE(Q(S.CurUrl), Q(P.CHUrl[to]));
    QCOMPARE(form->RefTimer->Interval(), std::uint32_t(P.CHTime[to]));
    QVERIFY(P.CHUrl == urls);
    QVERIFY(P.CHTime == times);
    QVERIFY(dialogs.Shown().empty());
  }

  // A slot whose URL cannot even be requested: the previous channel goes on being fetched.
  void refusedNavigation_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("next");
    QTest::newRow("up into it") << 2 << true << 4;
    QTest::newRow("down into it") << 4 << false << 2;
  }
  void refusedNavigation() {
    QFETCH(int, from);
    QFETCH(bool, up);
    QFETCH(int, next);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    Program& P = form->program;
    ViewerState& S = form->state;
    FillUserChannels(form->program, 3);
    P.CHUrl[3] = "ftp://cam/x.jpg";
    Show(*form, from);

    up ? form->CHUpSub() : form->CHDownSub();
    QCOMPARE(dialogs.Shown().size(), std::size_t(1));
    QCOMPARE(dialogs.Shown()[0].kind, DialogKind::Message);
    QCOMPARE(Q(dialogs.Shown()[0].text), Q(kNavigateRefused));
    QCOMPARE(S.CHNo, 3);
    QCOMPARE(S.CHPrev, from);
    QCOMPARE(Q(S.CurUrl), Q(P.CHUrl[from]));
    QCOMPARE(form->RefTimer->Interval(), std::uint32_t(P.CHTime[from]));
    QCOMPARE(Q(P.CHUrl[3]), QStringLiteral("ftp://cam/x.jpg"));

    // The next move goes on from the refused slot.
    up ? form->CHUpSub() : form->CHDownSub();
    QCOMPARE(S.CHNo, next);
    QCOMPARE(Q(S.CurUrl), Q(P.CHUrl[next]));
    QCOMPARE(form->RefTimer->Interval(), std::uint32_t(P.CHTime[next]));
    QCOMPARE(dialogs.Shown().size(), std::size_t(1));
  }

  // Slot 3 of channels in 2..5: the ones above move down with their times.
  void deleteFromTheMiddle_data() {
    QTest::addColumn<int>("formerTime6");
    QTest::newRow("slot 6 never used") << 0;
    QTest::newRow("slot 6 used before") << 45000;
  }
  void deleteFromTheMiddle() {
    QFETCH(int, formerTime6);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    Program& P = form->program;
    ViewerState& S = form->state;
    FillUserChannels(form->program, 4);
    P.CHTime[6] = formerTime6;
    P.CHTime[12] = 99000;
    Show(*form, 3);
    const Urls before = P.CHUrl;
    dialogs.Answer(true);

    form->PopMnuUrlElase->trigger();

    QCOMPARE(dialogs.Shown().size(), std::size_t(1));
    QCOMPARE(dialogs.Shown()[0].kind, DialogKind::Warning);
    QCOMPARE(Q(dialogs.Shown()[0].text), Q(DeleteQuestion(before[3], 13)));
    Urls urls{};
    urls[1] = before[1];
    urls[2] = before[2];
    urls[3] = before[4];
    urls[4] = before[5];
    QVERIFY(P.CHUrl == urls);
    const Times times{
        0,     30000, UserTimeMs(2), UserTimeMs(4), UserTimeMs(5), formerTime6, 0, 0, 0, 0, 0,
        99000, 0};
    QVERIFY(P.CHTime == times);
    QCOMPARE(S.CHNo, 2);
    QCOMPARE(S.CHPrev, 3);
    QCOMPARE(int(S.DownFlg), 1);
    QCOMPARE(Q(S.CurUrl), Q(P.CHUrl[2]));
    QCOMPARE(form->RefTimer->Interval(), std::uint32_t(UserTimeMs(2)));
  }

  void deleteAnsweredNoChangesNothing() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    Program& P = form->program;
    ViewerState& S = form->state;
    FillUserChannels(form->program, 3);
    P.CHUrl[3] = "http://user:secret@cam/x.jpg";
    P.CHTime[3] = 60000;
    Show(*form, 3);
    const Urls urls = P.CHUrl;
    const Times times = P.CHTime;
    dialogs.Answer(false);

    form->PopMnuUrlElaseClick();

    QCOMPARE(dialogs.Shown().size(), std::size_t(1));
    QCOMPARE(Q(dialogs.Shown()[0].text), Q(DeleteQuestion("http://user:***@cam/x.jpg", 60)));
    QVERIFY(P.CHUrl == urls);
    QVERIFY(P.CHTime == times);
    QCOMPARE(S.CHNo, 3);
    QCOMPARE(S.CHPrev, 3);
    QCOMPARE(Q(S.CurUrl), QStringLiteral("http://user:secret@cam/x.jpg"));
    QCOMPARE(int(S.DownFlg), 0);
  }

  // While the question is open a failed size capture may move on: the channel the user
  // confirmed is no longer the one shown, and nothing is deleted.
  void deleteAfterTheViewerMovedOnDeletesNothing() {
    auto form = MakeViewer();
    Program& P = form->program;
    ViewerState& S = form->state;
    FillUserChannels(form->program, 3);
    Show(*form, 3);
    SetDialogScript([&form](const DialogRequest&) {
      form->CHUpSub();
      return DialogAnswer{true, {}};
    });
    const auto restore = qScopeGuard([] { SetDialogScript({}); });
    const Urls urls = P.CHUrl;
    const Times times = P.CHTime;

    form->PopMnuUrlElaseClick();

    QVERIFY(P.CHUrl == urls);
    QVERIFY(P.CHTime == times);
    QCOMPARE(S.CHNo, 4);
  }

  void deleteOnTheBuiltInChannelIsRefused() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    Program& P = form->program;
    ViewerState& S = form->state;
    FillUserChannels(form->program, 3);
    Show(*form, 1);
    const Urls urls = P.CHUrl;
    const Times times = P.CHTime;

    form->PopMnuUrlElaseClick();

    QCOMPARE(dialogs.Texts(), std::vector<std::string>{kBuiltInUndeletable});
    QCOMPARE(dialogs.Shown()[0].kind, DialogKind::Message);
    QVERIFY(P.CHUrl == urls);
    QVERIFY(P.CHTime == times);
    QCOMPARE(S.CHNo, 1);
    QCOMPARE(int(S.DownFlg), 0);
  }

  // Pasted text with line breaks would write keys of its own into the settings file.
  void addRefusesControlCharacters_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("CR LF and keys") << "http://cam/x.jpg\r\nURL3=http://evil/x.jpg\r\nTime3=5";
    QTest::newRow("LF and a section") << "http://cam/x.jpg\n[Channel]";
    QTest::newRow("CR at the end") << "http://cam/x.jpg\r";
    QTest::newRow("tab") << "http://cam/\tx.jpg";
    QTest::newRow("next line (C1)") << QString("http://cam/") + QChar(0x85) + "x.jpg";
  }
  void addRefusesControlCharacters() {
    QFETCH(QString, typed);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    Program& P = form->program;
    ViewerState& S = form->state;
    FillUserChannels(form->program, 2);
    Show(*form, 3);
    const Urls urls = P.CHUrl;
    const Times times = P.CHTime;
    dialogs.Answer(true, typed.toStdString());
    dialogs.Answer(true, "30");

    form->PopMnuUrlPlus->trigger();

    QCOMPARE(dialogs.Shown().size(), std::size_t(2));
    QCOMPARE(dialogs.Shown()[0].kind, DialogKind::Input);
    QCOMPARE(dialogs.Shown()[1].kind, DialogKind::Message);
    QCOMPARE(Q(dialogs.Shown()[1].text), Q(kControlCharacters));
    QVERIFY(P.CHUrl == urls);
    QVERIFY(P.CHTime == times);
    QCOMPARE(S.CHNo, 3);
    QCOMPARE(S.CHPrev, 3);
    QCOMPARE(int(S.AddFlg), 0);
    QCOMPARE(Q(S.CurUrl), Q(urls[3]));
    QCOMPARE(form->RefTimer->Interval(), std::uint32_t(UserTimeMs(3)));
  }

  // A URL that cannot be fetched is kept, as typed, in its slot; neither the message about it
  // nor the delete question shows its password.
  void passwordNeverShown_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("shown");
    QTest::newRow("bad port") << "http://u:s3cret@cam:99999/x.jpg"
                              << "s3cret"
                              << "http://u:***@cam:99999/x.jpg";
    QTest::newRow("/ in the password") << "http://u:s3/cret@cam/x.jpg"
                                       << "s3/cret"
                                       << "http://u:***@cam/x.jpg";
    QTest::newRow("# in the password") << "http://u:s3#cret@cam/x.jpg"
                                       << "s3#cret"
                                       << "http://u:***@cam/x.jpg";
    QTest::newRow("? in the password") << "http://u:s3?cret@cam/x.jpg"
                                       << "s3?cret"
                                       << "http://u:***@cam/x.jpg";
    QTest::newRow("/, @ and # in the password") << "https://u:s3/c@r#et@cam:8080/x.jpg"
                                                << "s3/c@r#et"
                                                << "https://u:***@cam:8080/x.jpg";
    QTest::newRow("other scheme") << "ftp://u:s3cret@cam/x.jpg"
                                  << "s3cret"
                                  << "ftp://u:***@cam/x.jpg";
  }
  void passwordNeverShown() {
    QFETCH(QString, url);
    QFETCH(QString, password);
    QFETCH(QString, shown);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    Program& P = form->program;
    ViewerState& S = form->state;
    FillUserChannels(form->program, 1);
    Show(*form, 2);
    dialogs.Answer(true, url.toStdString());
    dialogs.Answer(true, "30");

    form->PopMnuUrlPlus->trigger();
    QCOMPARE(Q(P.CHUrl[3]), url);
    QCOMPARE(S.CHNo, 3);
    form->PopMnuUrlElase->trigger();  // and answered No

    const std::vector<DialogRequest>& asked = dialogs.Shown();
    QCOMPARE(asked.size(), std::size_t(4));
    QCOMPARE(asked[2].kind, DialogKind::Error);
    QVERIFY2(Q(asked[2].text).contains(shown), asked[2].text.c_str());
    QCOMPARE(asked[3].kind, DialogKind::Warning);
    QCOMPARE(Q(asked[3].text), Q(DeleteQuestion(shown.toStdString(), 30)));
    for (const DialogRequest& request : asked) {
      QVERIFY2(!Q(request.text).contains(password), request.text.c_str());
    }
    QCOMPARE(Q(P.CHUrl[3]), url);
  }

  // A new channel whose URL the viewer cannot open: the error box says why, in the words "!"
  // then shows, and the channel stays, saved, as one whose fetches fail: each refresh fails
  // again, and the picture of the channel before is gone.
  void refusedAddFailsAsItsOwnChannel_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("other scheme") << "ftp://cam/x.jpg";
    QTest::newRow("no scheme") << "cam.example/now.jpg";
  }
  void refusedAddFailsAsItsOwnChannel() {
    QFETCH(QString, url);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ViewerState& S = form->state;
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10000));
    form->RefTimer->SetEnabled(false);
    dialogs.Answer(true, url.toStdString());
    dialogs.Answer(true, "10");
    QSignalSpy completed(form->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);

    form->PopMnuUrlPlus->trigger();
    QCOMPARE(dialogs.Shown().size(), std::size_t(3));
    QCOMPARE(dialogs.Shown()[2].kind, DialogKind::Error);
    const QString reason = Q(dialogs.Shown()[2].text);
    QVERIFY2(reason.contains(url), qPrintable(reason));
    QCOMPARE(S.CHNo, 2);
    QCOMPARE(S.CHPrev, 1);
    QCOMPARE(Q(S.CurUrl), url);
    QCOMPARE(form->RefTimer->Interval(), std::uint32_t(10000));
    TIniFile saved(Local("no-settings/nanomiru.ini"));
    QCOMPARE(Q(saved.ReadString("Channel", "URL2", "")), url);
    QCOMPARE(Q(saved.ReadString("Channel", "Time2", "")), QStringLiteral("10"));

    for (int fetch = 0; fetch < 2; ++fetch) {
      QVERIFY(completed.wait(PatienceMs(10000)));
      QCOMPARE(form->ErrLbl->text(), QStringLiteral("!"));
      QCOMPARE(Q(ErrorBoxText(form->ErrLbl->toolTip().toStdString())), reason);
      QVERIFY(form->Image1->Empty());
      QCOMPARE(S.CHPrev, 1);
      form->RefTimerTimer();
    }
    QCOMPARE(dialogs.Shown().size(), std::size_t(3));
  }

  void addWithAFullTable() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    Program& P = form->program;
    ViewerState& S = form->state;
    FillUserChannels(form->program, 11);
    Show(*form, 5);
    const Urls urls = P.CHUrl;
    const Times times = P.CHTime;

    form->PopMnuUrlPlus->trigger();

    QCOMPARE(dialogs.Texts(), std::vector<std::string>{kNoFreeSlot});
    QCOMPARE(dialogs.Shown()[0].kind, DialogKind::Message);
    QVERIFY(P.CHUrl == urls);
    QVERIFY(P.CHTime == times);
    QCOMPARE(S.CHNo, 5);
    QCOMPARE(int(S.AddFlg), 0);
  }

  void addAsksForSeconds_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("acceptedMs");  // 0: refused
    QTest::newRow("5") << true << "5" << 5000;
    QTest::newRow("300") << true << "300" << 300000;
    QTest::newRow("$1E") << true << "$1E" << 30000;
    QTest::newRow("leading blanks") << true << " 42" << 42000;
    QTest::newRow("4") << true << "4" << 0;
    QTest::newRow("301") << true << "301" << 0;
    QTest::newRow("abc") << true << "abc" << 0;
    QTest::newRow("empty") << true << "" << 0;
    QTest::newRow("trailing blank") << true << "42 " << 0;
    QTest::newRow("leading tab") << true << "\t42" << 0;
    QTest::newRow("negative") << true << "-5" << 0;
    QTest::newRow("cancelled") << false << "30" << 0;
  }
  void addAsksForSeconds() {
    QFETCH(bool, ok);
    QFETCH(QString, typed);
    QFETCH(int, acceptedMs);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    Program& P = form->program;
    ViewerState& S = form->state;
    FillUserChannels(form->program, 1);
    Show(*form, 2);
    const Urls urls = P.CHUrl;
    const Times times = P.CHTime;
    const std::string url = Url(home_->Path() + "/added.jpg");
    dialogs.Answer(true, url);
    dialogs.Answer(ok, typed.toStdString());

    form->PopMnuUrlPlus->trigger();

    const std::vector<DialogRequest>& shown = dialogs.Shown();
    QCOMPARE(shown.size(), std::size_t(acceptedMs ? 2 : 3));
    QCOMPARE(shown[0].kind, DialogKind::Input);
    QCOMPARE(Q(shown[0].caption), Q(kAskUrlCaption));
    QCOMPARE(Q(shown[0].text), Q(kAskUrlPrompt));
    QCOMPARE(Q(shown[0].initial), QString());
    QCOMPARE(shown[1].kind, DialogKind::Input);
    QCOMPARE(Q(shown[1].caption), Q(kAskSecondsCaption));
    QCOMPARE(Q(shown[1].text), Q(kAskSecondsPrompt));
    QCOMPARE(Q(shown[1].initial), QString());
    if (!acceptedMs) {
      QCOMPARE(shown[2].kind, DialogKind::Message);
      QCOMPARE(Q(shown[2].text), Q(kSecondsRange));
      QVERIFY(P.CHUrl == urls);
      QVERIFY(P.CHTime == times);
      QCOMPARE(S.CHNo, 2);
      QCOMPARE(int(S.AddFlg), 0);
      QCOMPARE(form->RefTimer->Interval(), std::uint32_t(UserTimeMs(2)));
      return;
    }
    QCOMPARE(S.CHNo, 3);
    QCOMPARE(S.CHPrev, 2);
    QCOMPARE(int(S.AddFlg), 1);
    QCOMPARE(Q(P.CHUrl[3]), Q(url));
    QCOMPARE(P.CHTime[3], acceptedMs);
    QCOMPARE(Q(S.CurUrl), Q(url));
    QCOMPARE(form->RefTimer->Interval(), std::uint32_t(acceptedMs));
    QCOMPARE(Q(P.CHUrl[2]), Q(urls[2]));
    QVERIFY(P.CHUrl[4].empty());
  }

  void addWithoutAUrlChangesNothing_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("typed");
    QTest::newRow("nothing typed") << true << "";
    QTest::newRow("cancelled") << false << "http://cam/x.jpg";
  }
  void addWithoutAUrlChangesNothing() {
    QFETCH(bool, ok);
    QFETCH(QString, typed);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    Program& P = form->program;
    ViewerState& S = form->state;
    FillUserChannels(form->program, 2);
    const Urls urls = P.CHUrl;
    const Times times = P.CHTime;
    dialogs.Answer(ok, typed.toStdString());

    form->PopMnuUrlPlusClick();

    QCOMPARE(dialogs.Shown().size(), std::size_t(1));
    QCOMPARE(dialogs.Shown()[0].kind, DialogKind::Input);
    QVERIFY(P.CHUrl == urls);
    QVERIFY(P.CHTime == times);
    QCOMPARE(S.CHNo, 1);
    QCOMPARE(int(S.AddFlg), 0);
    QCOMPARE(Q(S.CurUrl), Q(builtInUrl_));
  }

  // A new channel's first picture gives the window its proportions at the level in use.
  void newChannelSizesTheWindow_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QSize>("window");
    QTest::newRow("level 4") << 4 << QSize(326, 257);
    QTest::newRow("level 3") << 3 << QSize(271, 217);
    QTest::newRow("level 8") << 8 << QSize(646, 497);
  }
  void newChannelSizesTheWindow() {
    QFETCH(int, level);
    QFETCH(QSize, window);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ViewerState& S = form->state;
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10000));
    S.SizeLv = level;
    form->FormLS();
    QSignalSpy completions(form->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
    dialogs.Answer(true, wideUrl_);
    dialogs.Answer(true, "30");

    form->PopMnuUrlPlus->trigger();
    QVERIFY(completions.wait(PatienceMs(10000)));

    QCOMPARE(S.CHNo, 2);
    QCOMPARE(S.CHPrev, 2);
    QCOMPARE(QSize(S.ImgW, S.ImgH), QSize(640, 480));
    QCOMPARE(form->size(), window);
    QCOMPARE(int(S.SizeLv), level);
    QCOMPARE(int(S.AddFlg), 0);
    QVERIFY(form->Image1->AlignClient());
    QVERIFY(form->Image1->Stretch());
    QCOMPARE(form->Image1->PictureSize(), QSize(640, 480));
    QCOMPARE(dialogs.Shown().size(), std::size_t(2));
  }

  // The picture's tooltip names the channel whose picture it is, also when the next channel's
  // first picture comes within the same second as the last one's.
  void toolTipFollowsTheChannel() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    Program& P = form->program;
    ViewerState& S = form->state;
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10000));
    QVERIFY2(form->Image1->toolTip().endsWith("\nチャンネル 1: " + Q(builtInUrl_)),
             qPrintable(form->Image1->toolTip()));
    P.CHUrl[2] = wideUrl_;
    P.CHTime[2] = 30000;
    QSignalSpy completions(form->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);

    form->CHUpSub();
    QVERIFY(completions.wait(PatienceMs(10000)));
    QCOMPARE(S.CHPrev, 2);
    QVERIFY2(form->Image1->toolTip().endsWith("\nチャンネル 2: " + Q(wideUrl_)),
             qPrintable(form->Image1->toolTip()));
    QVERIFY(dialogs.Shown().empty());
  }

  // A file without extension loads without a picture: the new channel is given up at once.
  void namelessChannelIsDroppedAfterAdd() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    Program& P = form->program;
    ViewerState& S = form->state;
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10000));
    form->resize(200, 150);  // as if the user had dragged the frame
    QSignalSpy completions(form->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
    dialogs.Answer(true, namelessUrl_);
    dialogs.Answer(true, "10");

    form->PopMnuUrlPlus->trigger();
    // The new channel's completion, then the one of the channel returned to.
    QTRY_COMPARE_WITH_TIMEOUT(completions.count(), 2, PatienceMs(10000));

    QCOMPARE(dialogs.Shown().size(), std::size_t(3));
    QCOMPARE(dialogs.Shown()[2].kind, DialogKind::Message);
    QCOMPARE(Q(dialogs.Shown()[2].text), Q(kNoPicture));
    QVERIFY(P.CHUrl[2].empty());
    QCOMPARE(S.CHNo, 1);
    QCOMPARE(S.CHPrev, 1);
    QCOMPARE(int(S.AddFlg), 0);
    QCOMPARE(Q(S.CurUrl), Q(builtInUrl_));
    QCOMPARE(form->RefTimer->Interval(), std::uint32_t(30000));
    QCOMPARE(QSize(S.ImgW, S.ImgH), QSize(320, 240));
    QCOMPARE(form->size(), QSize(166, 137));
    QVERIFY(form->Image1->AlignClient());
    QVERIFY(form->Image1->Stretch());
    QCOMPARE(form->Image1->PictureSize(), QSize(320, 240));
  }

  void namelessChannelIsSkipped_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("to");
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<QSize>("window");
    QTest::newRow("up") << 2 << true << 4 << QSize(200, 300) << QSize(106, 167);
    QTest::newRow("down") << 4 << false << 2 << QSize(640, 480) << QSize(326, 257);
  }
  void namelessChannelIsSkipped() {
    QFETCH(int, from);
    QFETCH(bool, up);
    QFETCH(int, to);
    QFETCH(QSize, natural);
    QFETCH(QSize, window);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    Program& P = form->program;
    ViewerState& S = form->state;
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10000));
    FillUserChannels(form->program, 3);
    P.CHUrl[2] = wideUrl_;
    P.CHUrl[3] = namelessUrl_;
    P.CHUrl[4] = tallUrl_;
    Show(*form, from);
    const Urls urls = P.CHUrl;

    QTest::mouseClick(up ? form->CHUpBtn : form->CHDownBtn, Qt::LeftButton);
    QCOMPARE(S.CHNo, 3);
    QTRY_VERIFY_WITH_TIMEOUT(S.CHNo == to && S.CHPrev == to, PatienceMs(10000));

    QCOMPARE(dialogs.Texts(), std::vector<std::string>{kNoPicture});
    QVERIFY(P.CHUrl == urls);
    QCOMPARE(Q(S.CurUrl), Q(P.CHUrl[to]));
    QCOMPARE(form->RefTimer->Interval(), std::uint32_t(UserTimeMs(to)));
    QCOMPARE(QSize(S.ImgW, S.ImgH), natural);
    QCOMPARE(form->size(), window);
    QCOMPARE(int(S.UpFlg), 0);
    QCOMPARE(int(S.DownFlg), 0);
    QVERIFY(form->Image1->AlignClient());
    QVERIFY(form->Image1->Stretch());
  }

 private:
  std::string Local(const QString& name) const {
    return (home_->Path() + "/" + name).toStdString();
  }
  static std::string Url(const QString& path) { return TemporaryHome::FileUrl(path).toStdString(); }

  // Slots 2..users+1 of P hold channels, each with its own URL and time; the rest are empty.
  void FillUserChannels(Program& P, int users) const {
    for (int slot = 2; slot <= CHMax; ++slot) {
      const bool filled = slot <= users + 1;
      P.CHUrl[slot] =
          filled ? Url(home_->Path() + "/channel" + QString::number(slot) + ".jpg") : "";
      P.CHTime[slot] = filled ? UserTimeMs(slot) : 0;
    }
  }

  // The viewer as it is once slot has been shown and its size captured.
  static void Show(TForm1& form, int slot) {
    form.state.CHNo = slot;
    form.state.CHPrev = slot;
    form.state.CurUrl = form.program.CHUrl[slot];
    display::SetRefreshInterval(form.Self(), form.program.CHTime[slot]);
  }

  std::unique_ptr<TemporaryHome> home_;
  std::string builtInUrl_;
  std::string wideUrl_;
  std::string tallUrl_;
  std::string namelessUrl_;
};

QTEST_MAIN(ChannelsFormTest)
#include "test_channels_form.moc"
