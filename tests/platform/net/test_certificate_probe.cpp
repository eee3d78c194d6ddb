#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtTest>

#include "platform/net/CertificateProbe.h"
#include "tests/support/Patience.h"
#include "tests/support/SelfSignedTls.h"
#include "tools/loopback/TestHttpServer.h"

// The probe against loopback servers: it reads the certificate a server shows, whoever signed
// it, and sends nothing; a server that shows none is a failure.

namespace {

const int kTimeoutMs = PatienceMs(20000);

}  // namespace

Q_DECLARE_METATYPE(SelfSignedKey)

class CertificateProbeTest : public QObject {
  Q_OBJECT

 private slots:
  // The fingerprint is the certificate's SHA-256 as Qt reads it; the pin is that of its key.
  void readsTheCertificate_data() {
    QTest::addColumn<SelfSignedKey>("key");
    QTest::newRow("first key") << SelfSignedKey::kFirst;
    QTest::newRow("other key") << SelfSignedKey::kOther;
  }
  void readsTheCertificate() {
    QFETCH(SelfSignedKey, key);
    const QSslConfiguration tls = SelfSignedServerConfiguration(key);
    TestHttpServer server(nullptr, 0, &tls);
    int requests = 0;
    server.RouteOthers([&requests](const TestHttpServer::Request&) {
      ++requests;
      return TestHttpServer::Content("anything");
    });
    CertificateProbe probe;
    QSignalSpy probed(&probe, &CertificateProbe::Probed);

    probe.Start({"127.0.0.1", server.Port()});
    QCOMPARE(probed.count(), 0);  // never from inside Start

    QTRY_COMPARE_WITH_TIMEOUT(probed.count(), 1, kTimeoutMs);
    const auto result = probed.at(0).at(0).value<ProbedCertificate>();
    QCOMPARE(QString::fromStdString(result.failure), QString());
    QCOMPARE(result.server, (TlsServer{"127.0.0.1", server.Port()}));
    QCOMPARE(QString::fromStdString(result.fingerprint),
             QString(QSslCertificate(SelfSignedCertificatePem(key))
                         .digest(QCryptographicHash::Sha256)
                         .toHex(':')
                         .toUpper()));
    QCOMPARE(result.pin, SelfSignedPin(key));
    // Nothing went out over the connection, and it is closed.
    QTRY_COMPARE_WITH_TIMEOUT(server.OpenConnections(), 0, kTimeoutMs);
    QCOMPARE(requests, 0);
  }

  // A server that cannot show a certificate ends the probe with a failure and no pin.
  void serverWithoutCertificate_data() {
    QTest::addColumn<bool>("listening");
    QTest::newRow("nobody listens") << false;
    QTest::newRow("plain HTTP") << true;
  }
  void serverWithoutCertificate() {
    QFETCH(bool, listening);
    TestHttpServer server;
    server.RouteOthers(
        [](const TestHttpServer::Request&) { return TestHttpServer::Content("not TLS"); });
    // It hangs up on what is no request, as a web server does.
    TestHttpServer::Limits limits;
    limits.idleMs = 200;
    server.SetLimits(limits);
    const quint16 port = server.Port();
    if (!listening) server.Close();
    CertificateProbe probe;
    QSignalSpy probed(&probe, &CertificateProbe::Probed);

    probe.Start({"127.0.0.1", port});

    QTRY_COMPARE_WITH_TIMEOUT(probed.count(), 1, kTimeoutMs);
    const auto result = probed.at(0).at(0).value<ProbedCertificate>();
    QVERIFY(!result.failure.empty());
    QVERIFY(result.pin.empty());
    QVERIFY(result.fingerprint.empty());
  }

  // A new probe drops the one in flight without a word; dropping the probe ends it.
  void laterProbeSupersedes() {
    const QSslConfiguration first = SelfSignedServerConfiguration(SelfSignedKey::kFirst);
    const QSslConfiguration other = SelfSignedServerConfiguration(SelfSignedKey::kOther);
    TestHttpServer a(nullptr, 0, &first);
    TestHttpServer b(nullptr, 0, &other);
    auto probe = std::make_unique<CertificateProbe>();
    QSignalSpy probed(probe.get(), &CertificateProbe::Probed);

    probe->Start({"127.0.0.1", a.Port()});
    probe->Start({"127.0.0.1", b.Port()});

    QTRY_COMPARE_WITH_TIMEOUT(probed.count(), 1, kTimeoutMs);
    QCOMPARE(probed.at(0).at(0).value<ProbedCertificate>().pin,
             SelfSignedPin(SelfSignedKey::kOther));
    probe->Start({"127.0.0.1", a.Port()});
    probe.reset();
    QTRY_COMPARE_WITH_TIMEOUT(a.OpenConnections(), 0, kTimeoutMs);
  }
};

QTEST_MAIN(CertificateProbeTest)
#include "test_certificate_probe.moc"
