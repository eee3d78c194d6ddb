#include <QTest>

#include "platform/video/RtspUrl.h"

// Camera URLs as users type them, and the references a camera's redirects give.
class RtspUrlTest : public QObject {
  Q_OBJECT

 private slots:
  void urlsAreTakenApart_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("bare");
    QTest::newRow("plain") << "rtsp://cam.example/live" << true << ""
                           << ""
                           << "cam.example" << 554 << "rtsp://cam.example/live";
    QTest::newRow("scheme in capitals, port, query")
        << "RTSP://Cam.example:8554/a?b=c#frag" << true << ""
        << ""
        << "Cam.example" << 8554 << "rtsp://Cam.example:8554/a?b=c";
    QTest::newRow("percent-encoded credentials")
        << "rtsp://cam:se%40cr%21t%5E@127.0.0.1:8554/secret" << true << "cam"
        << "se@cr!t^"
        << "127.0.0.1" << 8554 << "rtsp://127.0.0.1:8554/secret";
    QTest::newRow("an @ in the password as typed: the last one ends it")
        << "rtsp://cam:se@cr!t^@127.0.0.1/secret" << true << "cam"
        << "se@cr!t^"
        << "127.0.0.1" << 554 << "rtsp://127.0.0.1/secret";
    QTest::newRow("a user without password") << "rtsp://admin@cam/" << true << "admin"
                                             << ""
                                             << "cam" << 554 << "rtsp://cam/";
    QTest::newRow("IPv6") << "rtsp://u:p@[::1]:99" << true << "u"
                          << "p"
                          << "::1" << 99 << "rtsp://[::1]:99/";
    QTest::newRow("no host") << "rtsp:///live" << false << ""
                             << ""
                             << "" << 0 << "";
    QTest::newRow("only credentials") << "rtsp://u:p@/live" << false << ""
                                      << ""
                                      << "" << 0 << "";
    QTest::newRow("port beyond 65535") << "rtsp://cam:70000/" << false << ""
                                       << ""
                                       << "" << 0 << "";
    QTest::newRow("port not a number") << "rtsp://cam:80a/" << false << ""
                                       << ""
                                       << "" << 0 << "";
    QTest::newRow("no scheme") << "cam.example/live" << false << ""
                               << ""
                               << "" << 0 << "";
  }
  void urlsAreTakenApart() {
    QFETCH(QString, url);
    QFETCH(bool, valid);
    RtspUrl parsed;
    QCOMPARE(ParseRtspUrl(url.toStdString(), parsed), valid);
    if (!valid) return;
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, bare);
    QCOMPARE(QString::fromStdString(parsed.user), user);
    QCOMPARE(QString::fromStdString(parsed.password), password);
    QCOMPARE(QString::fromStdString(parsed.host), host);
    QCOMPARE(parsed.port, port);
    QCOMPARE(QString::fromStdString(parsed.Bare()), bare);
  }

  // Credentials go only where the URL itself leads: the same host, in any case, and port.
  void originsAreHostAndPort_data() {
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("same");
    QTest::newRow("another path") << "rtsp://Cam.Example/other" << true;
    QTest::newRow("the default port spelt out") << "rtsp://cam.example:554/" << true;
    QTest::newRow("another port") << "rtsp://cam.example:8554/live" << false;
    QTest::newRow("another name for it") << "rtsp://127.0.0.1/live" << false;
    QTest::newRow("another scheme") << "rtsps://cam.example:554/live" << false;
  }
  void originsAreHostAndPort() {
    QFETCH(QString, other);
    QFETCH(bool, same);
    RtspUrl a;
    RtspUrl b;
    QVERIFY(ParseRtspUrl("rtsp://u:p@cam.example/live", a));
    QVERIFY(ParseRtspUrl(other.toStdString(), b));
    QCOMPARE(a.SameOrigin(b), same);
  }

  void referencesAreResolved_data() {
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("absolute") << "rtsp://other:9/x"
                              << "rtsp://other:9/x";
    QTest::newRow("another scheme stays as it is") << "rtsps://other/x"
                                                   << "rtsps://other/x";
    QTest::newRow("from the root") << "/moved"
                                   << "rtsp://cam:554/moved";
    QTest::newRow("beside") << "next"
                            << "rtsp://cam:554/live/next";
    QTest::newRow("another authority") << "//other/x"
                                       << "rtsp://other/x";
  }
  void referencesAreResolved() {
    QFETCH(QString, reference);
    QFETCH(QString, resolved);
    QCOMPARE(
        QString::fromStdString(ResolveUrl("rtsp://cam:554/live/stream", reference.toStdString())),
        resolved);
  }
};

QTEST_MAIN(RtspUrlTest)
#include "test_rtsp_url.moc"
