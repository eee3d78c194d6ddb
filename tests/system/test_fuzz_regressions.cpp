/*
 * Replays stored fuzzer inputs through the checks in fuzz_checks and tests the JPEG decoder at its
 * scan and size limits. The replay rows come from the regressions folder, where a subfolder's name
 * selects the check and each file in it is one input. A check reports a fault as text, and empty
 * text means a pass. The decoder tests build their own pictures and expect an Error for a refused
 * one. All of them rely on initTestCase having redirected the home folder, the built-in URL and
 * the settings file first.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "fuzz/FuzzChecks.h"
#include "platform/Error.h"
#include "platform/files/AppPaths.h"
#include "platform/picture/JpegImage.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/ProcessStats.h"
#include "tests/support/ViewerFixture.h"

namespace {

// A progressive jpeg whose first scan is repeated until there are scans of them.
QByteArray WithScans(const QByteArray& progressive, int scans) {
  // Whatever precedes the first start-of-scan marker, tables included, is kept once, so the
  // repeated scans still find what they refer to. The input must contain such a marker, as the
  // index is used unchecked.
  const qsizetype start = progressive.indexOf("\xFF\xDA");
  // The segment length is big-endian and counts its own two bytes but not the marker. Bytes 00 0C
  // give 12, so 14 bytes are copied: the scan header alone, without the coded data after it. That
  // keeps even 5000 scans small.
  const int length = static_cast<unsigned char>(progressive[start + 2]) << 8 |
                     static_cast<unsigned char>(progressive[start + 3]);
  const QByteArray scan = progressive.mid(start, 2 + length);
  return progressive.left(start) + scan.repeated(scans) + "\xFF\xD9";
}

// The view borrows the bytes, so the array must outlive its use.
std::string_view View(const QByteArray& bytes) {
  return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

}  // namespace

// Every input a fuzzer once found stays harmless, and the decoder's limits hold at their edges.
class FuzzRegressionsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    // Nothing here creates none.jpg, so the built-in channel stays on a local path and off the
    // network.
    UseDefaultUrl(TemporaryHome::FileUrl(home_->Path() + "/none.jpg"));
    settingsPath_ = (home_->Path() + "/nanomiru.ini").toStdString();
    OverrideSettingsFilePath(settingsPath_);
    QVERIFY(cacheFolder_.isValid());
  }

  void replay_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("input");
    const QString root = QFINDTESTDATA("../fuzz/regressions");
    QVERIFY(!root.isEmpty());
    // A file added to one of these folders becomes a test row without a code change; a new folder
    // also needs a branch in replay.
    for (const QString& target : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      const QDir folder(root + "/" + target);
      for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTest::addRow("%s/%s", qPrintable(target), qPrintable(name)) << target << file.readAll();
      }
    }
  }
  void replay() {
    QFETCH(QString, target);
    QFETCH(QByteArray, input);
    std::string fault;
    if (target == "jpeg") {
      fault = fuzz_checks::CheckJpegBytes(View(input));
    } else if (target == "intconvert") {
      fault = fuzz_checks::CheckIntText(View(input));
    } else if (target == "cachename") {
      fault = fuzz_checks::CheckCacheName(View(input), cacheFolder_.path());
    } else if (target == "multipart") {
      fault = fuzz_checks::CheckMultipartBytes(View(input));
    } else if (target == "settingsfile") {
      fault = fuzz_checks::CheckSettingsRewrite(View(input));
    } else if (target == "pinmerge") {
      fault = fuzz_checks::CheckPinMerge(View(input));
    } else if (target == "rtspreply") {
      fault = fuzz_checks::CheckRtspReplyBytes(View(input));
    } else if (target == "rtpgatherer") {
      fault = fuzz_checks::CheckRtpGatherer(View(input));
    } else if (target == "windowmerge") {
      fault = fuzz_checks::CheckWindowMerge(View(input));
    } else if (target == "settings") {
      // Declared before the form so that it outlives it: a dialog raised while the window is being
      // destroyed still gets an answer instead of blocking the run.
      ScriptedDialogs dialogs;
      auto form = MakeViewer();
      fault = fuzz_checks::CheckSettingsBytes(*form, settingsPath_, View(input));
    } else {
      // A folder without a check fails here, so its inputs cannot pass unexamined.
      QFAIL("no check for this target");
    }
    QVERIFY2(fault.empty(), fault.c_str());
  }

  // Each scan costs a pass over the picture, so their number is bounded.
  void scansAreBounded_data() {
    QTest::addColumn<int>("scans");
    QTest::addColumn<bool>("decodes");
    QTest::newRow("500 scans") << 500 << true;
    // 500 and 501 sit on either side of the limit, which pins it exactly.
    QTest::newRow("501 scans") << 501 << false;
    QTest::newRow("5000 scans") << 5000 << false;
  }
  void scansAreBounded() {
    QFETCH(int, scans);
    QFETCH(bool, decodes);
    const QByteArray progressive = MakeJpeg(PhotoLike(64, 48, 0.3, 9), 80, true);
    TJPEGImage jpeg;
    // Loading stays outside the try block below: too many scans are expected to be refused by
    // Decode, not here.
    jpeg.LoadFromBytes(WithScans(progressive, scans));
    if (decodes) {
      QCOMPARE(jpeg.Decode().size(), QSize(64, 48));
      return;
    }
    try {
      jpeg.Decode();
      QFAIL("decoded");
    } catch (const Error& error) {
      // The message has to mention scans, so a decode that fails for another reason does not count
      // as the limit working.
      QVERIFY2(QString::fromUtf8(error.what()).contains(QStringLiteral("スキャン")), error.what());
    }
  }

  // A few hundred bytes claiming the largest accepted size cost at most the picture itself
  // (4 bytes a pixel) and libjpeg's whole-picture buffer of a progressive file (2 bytes a
  // sample); a larger claim is refused before any of it is taken.
  void largestClaimsStayWithinMemory_data() {
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("accepted");
    const QByteArray baseline = MakeJpeg(PhotoLike(32, 32, 0.3, 3), 75);
    const QByteArray progressive = MakeJpeg(PhotoLike(32, 32, 0.3, 4), 75, true);
    QTest::newRow("65500 x 1526") << ClaimingSize(baseline, 65500, 1526) << QSize(65500, 1526)
                                  << true;
    QTest::newRow("progressive 9999 x 9999")
        << ClaimingSize(progressive, 9999, 9999) << QSize(9999, 9999) << true;
    // The empty QSize is -1 by -1, which makes the pixel count below 1 and leaves a bound of about
    // 64 MiB: a refused claim may take hardly more than the fixed allowance.
    QTest::newRow("65535 x 65535") << ClaimingSize(baseline, 65535, 65535) << QSize() << false;
  }
  void largestClaimsStayWithinMemory() {
    QFETCH(QByteArray, jpeg);
    QFETCH(QSize, size);
    QFETCH(bool, accepted);
    // The peak never falls by itself, so without a reset an earlier row's larger decode would hide
    // this one's growth.
    if (!ResetPeakResident()) QSKIP("this kernel keeps no resettable peak");
    const std::int64_t before = PeakResidentBytes();
    TJPEGImage image;
    try {
      image.LoadFromBytes(jpeg);
      // Reached only if loading did not throw, so an oversized claim must be refused by
      // LoadFromBytes, before Decode is called.
      QVERIFY(accepted);
      QCOMPARE(image.Decode().size(), size);
    } catch (const Error& error) {
      QVERIFY2(!accepted, error.what());
    }
    const std::int64_t pixels = static_cast<std::int64_t>(size.width()) * size.height();
    // Four bytes a pixel for the picture, three samples of two bytes for the progressive buffer,
    // and 64 MiB of slack. For 65500 x 1526 that is 99,953,000 pixels, so 999,530,000 + 67,108,864
    // = 1,066,638,864 bytes.
    const std::int64_t bound = pixels * 4 + pixels * 3 * 2 + 64 * 1024 * 1024;
    const std::int64_t growth = PeakResidentBytes() - before;
    QVERIFY2(growth <= bound, qPrintable(QString("%1 > %2").arg(growth).arg(bound)));
  }

 private:
  // Held until the test object is destroyed, because its temporary folder, where the settings file
  // lies, is deleted with it.
  std::unique_ptr<TemporaryHome> home_;
  std::string settingsPath_;
  QTemporaryDir cacheFolder_;
};

QTEST_MAIN(FuzzRegressionsTest)
#include "test_fuzz_regressions.moc"
