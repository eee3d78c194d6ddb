#include <QTest>

#include "platform/net/UrlText.h"
#include "tests/support/TextLines.h"

class UrlTextTest : public QObject {
  Q_OBJECT

 private slots:
  void maskedPassword_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("user and password") << "http://user:secret@cam/x.jpg"
                                       << "http://user:***@cam/x.jpg";
    QTest::newRow("with a port") << "http://u:p@cam:8080/x.jpg"
                                 << "http://u:***@cam:8080/x.jpg";
    QTest::newRow("@ in the password") << "http://u:p@ss@cam/"
                                       << "http://u:***@cam/";
    QTest::newRow("user only") << "http://user@cam/x.jpg"
                               << "http://user@cam/x.jpg";
    QTest::newRow("no user") << "http://cam:80/x.jpg"
                             << "http://cam:80/x.jpg";
    QTest::newRow("@ and : in the path") << "http://cam/a:b@c.jpg"
                                         << "http://cam/a:b@c.jpg";
    QTest::newRow("@ in the query") << "http://cam/x.jpg?u=a:b@c"
                                    << "http://cam/x.jpg?u=a:b@c";
    QTest::newRow("not a URL") << "cam:pw@host"
                               << "cam:pw@host";
    QTest::newRow("port and query") << "http://cam:8080/x.jpg?a=b"
                                    << "http://cam:8080/x.jpg?a=b";
    // URLs that do not parse: the password still ends at the authority's last "@".
    QTest::newRow("/ in the password") << "http://u:pa/ss@cam/x.jpg"
                                       << "http://u:***@cam/x.jpg";
    QTest::newRow("# in the password") << "http://u:pa#ss@cam/x.jpg"
                                       << "http://u:***@cam/x.jpg";
    QTest::newRow("? in the password") << "http://u:pa?ss@cam/x.jpg"
                                       << "http://u:***@cam/x.jpg";
    QTest::newRow("/ and @ in the password") << "http://u:a/b@c@cam/x.jpg"
                                             << "http://u:***@cam/x.jpg";
    QTest::newRow("bad port") << "http://u:secret@cam:99999/x.jpg"
                              << "http://u:***@cam:99999/x.jpg";
    QTest::newRow("tab in the password") << "http://u:pa\tss@cam/"
                                         << "http://u:***@cam/";
    QTest::newRow("@ in the user name") << "http://me@home:pw@cam/"
                                        << "http://me@home:***@cam/";
    QTest::newRow("no path") << "https://u:pw@cam"
                             << "https://u:***@cam";
    QTest::newRow("capitals") << "HTTP://U:PW@CAM/X.JPG"
                              << "HTTP://U:***@CAM/X.JPG";
    QTest::newRow("other scheme") << "ftp://u:pw@cam/x.jpg"
                                  << "ftp://u:***@cam/x.jpg";
    QTest::newRow("empty password") << "http://u:@cam/"
                                    << "http://u:***@cam/";
    QTest::newRow("in a message") << "URLではありません: http://u:pa/ss@cam/x.jpg"
                                  << "URLではありません: http://u:***@cam/x.jpg";
    QTest::newRow("one URL a line") << "http://a:one@x/\r\nhttp://b:two@y/\r\nhttp://z/"
                                    << "http://a:***@x/\r\nhttp://b:***@y/\r\nhttp://z/";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("only the mark") << "://"
                                   << "://";
    QTest::newRow("mark at the end") << "see http://"
                                     << "see http://";
  }
  void maskedPassword() {
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QCOMPARE(Q(MaskUrlPassword(url.toStdString())), shown);
    // Shown twice, a URL looks the same.
    QCOMPARE(Q(MaskUrlPassword(MaskUrlPassword(url.toStdString()))), shown);
  }

  // A library's message may quote a URL's password outside any URL: given the password, it is
  // hidden wherever it stands, as meant or percent-encoded, and in the URLs as before.
  void maskedGivenPassword_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("shown");
    QTest::newRow("bare") << "認証に失敗しました (se@cr!t^)"
                          << "se@cr!t^"
                          << "認証に失敗しました (***)";
    QTest::newRow("percent-encoded") << "sent Authorization for se%40cr%21t%5E"
                                     << "se@cr!t^"
                                     << "sent Authorization for ***";
    QTest::newRow("twice, and in a URL") << "pw pw rtsp://cam:pw@host/live"
                                         << "pw"
                                         << "*** *** rtsp://cam:***@host/live";
    QTest::newRow("none given") << "pw in rtsp://cam:pw@host/"
                                << ""
                                << "pw in rtsp://cam:***@host/";
  }
  void maskedGivenPassword() {
    QFETCH(QString, text);
    QFETCH(QString, password);
    QFETCH(QString, shown);
    QCOMPARE(Q(MaskUrlPassword(text.toStdString(), password.toStdString())), shown);
  }

  // What a parser that ends the user info at its first "@" is given, so that it finds the host
  // after the last one.
  void userInfoAtsEncoded_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("@ in the password") << "rtsp://viewer:se@cr!t@cam/live"
                                       << "rtsp://viewer:se%40cr!t@cam/live";
    QTest::newRow("@ in user and password") << "http://a@b:c@d@cam:8080/x.jpg?q@r#f@g"
                                            << "http://a%40b:c%40d@cam:8080/x.jpg?q@r#f@g";
    QTest::newRow("one @") << "http://u:p@cam/x.jpg"
                           << "http://u:p@cam/x.jpg";
    QTest::newRow("encoded already") << "http://u:p%40ss@cam/x.jpg"
                                     << "http://u:p%40ss@cam/x.jpg";
    QTest::newRow("@ in the path only") << "http://cam/a@b@c.jpg"
                                        << "http://cam/a@b@c.jpg";
    QTest::newRow("@ in the query only") << "http://cam?u=a@b"
                                         << "http://cam?u=a@b";
    QTest::newRow("empty authority") << "http:///a@b@c"
                                     << "http:///a@b@c";
    QTest::newRow("not a URL") << "u@v@host"
                               << "u@v@host";
  }
  void userInfoAtsEncoded() {
    QFETCH(QString, url);
    QFETCH(QString, encoded);
    QCOMPARE(Q(WithUserInfoAtsEncoded(url.toStdString())), encoded);
  }

  void controlCharacters_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("control");
    QTest::newRow("plain URL") << "http://cam/x.jpg?a=1&b=2#top" << false;
    QTest::newRow("blank") << "http://cam/a b.jpg" << false;
    QTest::newRow("Japanese") << "http://cam/カメラ　１.jpg" << false;
    QTest::newRow("CR LF") << "http://cam/x.jpg\r\nURL3=http://evil/x.jpg" << true;
    QTest::newRow("LF") << "http://cam/x.jpg\n[Channel]" << true;
    QTest::newRow("CR") << "http://cam/x.jpg\r" << true;
    QTest::newRow("tab") << "http://cam/\tx.jpg" << true;
    QTest::newRow("NUL") << QString("http://cam/") + QChar(0) + "x.jpg" << true;
    QTest::newRow("escape") << "\x1b[2Jhttp://cam/x.jpg" << true;
    QTest::newRow("DEL") << "http://cam/\x7fx.jpg" << true;
    QTest::newRow("next line (C1)") << QString("http://cam/") + QChar(0x85) + "x.jpg" << true;
  }
  void controlCharacters() {
    QFETCH(QString, text);
    QFETCH(bool, control);
    QCOMPARE(HasControlCharacter(text.toStdString()), control);
  }
};

QTEST_MAIN(UrlTextTest)
#include "test_urltext.moc"
