#include <QTest>

#include "channels/PinMerge.h"
#include "platform/files/IniFile.h"

using channels::PinList;
using channels::StoredPin;

// The pinned keys' section of the settings file: what an entry must be to be a pin (nothing else
// ever reaches the network library), and how this run's pins join those another writer saved.

namespace {

// Two valid pins: the base64 of 32 bytes each.
const std::string kPinA = "sha256//bODGwcnAKk1vv3jwulkp/rDkKzV3/gjuVYU+RWve3/g=";
const std::string kPinB = "sha256//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";

std::string Bytes(const QByteArray& text) {
  return text.toStdString();
}

// A pin for host and port, built in one place: GCC 12's optimizer reports the strings of
// nested braced pins as uninitialized.
StoredPin Pin(const std::string& host, int port, const std::string& key) {
  StoredPin pin;
  pin.server.host = host;
  pin.server.port = port;
  pin.pin = key;
  return pin;
}

}  // namespace

Q_DECLARE_METATYPE(PinList)

class PinMergeTest : public QObject {
  Q_OBJECT

 private slots:
  void entries_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("host");  // empty: no pin
    QTest::addColumn<int>("port");
    const QString a = QString::fromStdString(kPinA);
    QTest::newRow("host and port") << "cam.local:443 " + a << "cam.local" << 443;
    QTest::newRow("upper-case host") << "CAM.Local:8443 " + a << "cam.local" << 8443;
    QTest::newRow("IPv6 address") << "[fe80::1]:443 " + a << "[fe80::1]" << 443;
    QTest::newRow("highest port") << "cam:65535 " + a << "cam" << 65535;
    QTest::newRow("port 0") << "cam:0 " + a << "" << 0;
    QTest::newRow("port too high") << "cam:65536 " + a << "" << 0;
    QTest::newRow("negative port") << "cam:-443 " + a << "" << 0;
    QTest::newRow("no port") << "cam " + a << "" << 0;
    QTest::newRow("no host") << ":443 " + a << "" << 0;
    QTest::newRow("port with letters") << "cam:44x " + a << "" << 0;
    QTest::newRow("no pin") << "cam:443"
                            << "" << 0;
    QTest::newRow("two blanks") << "cam:443  " + a << "" << 0;
    QTest::newRow("blank after the pin") << "cam:443 " + a + " "
                                         << "" << 0;
    QTest::newRow("another hash") << "cam:443 sha1//" + a.mid(8) << "" << 0;
    QTest::newRow("31 bytes") << "cam:443 sha256//" +
                                     QString::fromLatin1(QByteArray(31, 'x').toBase64())
                              << "" << 0;
    QTest::newRow("33 bytes") << "cam:443 sha256//" +
                                     QString::fromLatin1(QByteArray(33, 'x').toBase64())
                              << "" << 0;
    QTest::newRow("padding missing") << "cam:443 " + a.chopped(1) << "" << 0;
    QTest::newRow("not base64") << "cam:443 sha256//" + QString(43, '*') + "="
                                << "" << 0;
    QTest::newRow("second pin after it") << "cam:443 " + a + ";" + a << "" << 0;
    QTest::newRow("control character in the host") << "ca\x01m:443 " + a << "" << 0;
    QTest::newRow("non-ASCII host") << "カメラ:443 " + a << "" << 0;
  }
  void entries() {
    QFETCH(QString, value);
    QFETCH(QString, host);
    QFETCH(int, port);
    const std::optional<StoredPin> pin = channels::ParseStoredPin(value.toStdString());
    QCOMPARE(pin.has_value(), !host.isEmpty());
    if (!pin) return;
    QCOMPARE(QString::fromStdString(pin->server.host), host);
    QCOMPARE(pin->server.port, port);
    QCOMPARE(pin->pin, kPinA);
  }

  // Every entry named "Pin" and a number is read, in the order the file holds them, however many
  // and with whatever gaps; of entries of one name the first counts, as it does for every reader.
  void storedPins_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<PinList>("pins");
    const QByteArray a = QByteArray::fromStdString(kPinA);
    const QByteArray b = QByteArray::fromStdString(kPinB);
    QTest::newRow("gaps") << "[PinnedKeys]\nPin3=one:443 " + a + "\nPin250=two:443 " + b + "\n"
                          << PinList{Pin("one", 443, kPinA), Pin("two", 443, kPinB)};
    QTest::newRow("names in any case")
        << "[pinnedkeys]\npin1=one:443 " + a + "\nPIN2=two:443 " + b + "\n"
        << PinList{Pin("one", 443, kPinA), Pin("two", 443, kPinB)};
    QTest::newRow("the first of one name")
        << "[PinnedKeys]\nPin1=one:443 " + a + "\nPin1=two:443 " + b + "\n"
        << PinList{Pin("one", 443, kPinA)};
    QTest::newRow("other names") << "[PinnedKeys]\nPin=one:443 " + a + "\nPinX=two:443 " + b +
                                        "\nKey1=three:443 " + a + "\n"
                                 << PinList{};
    QTest::newRow("after a hundred entries of junk") << [&] {
      QByteArray file = "[PinnedKeys]\n";
      for (int entry = 1; entry <= 100; ++entry) {
        file += "Pin" + QByteArray::number(entry) + "=junk\n";
      }
      return file + "Pin101=one:443 " + a + "\n";
    }() << PinList{Pin("one", 443, kPinA)};
  }
  void storedPins() {
    QFETCH(QByteArray, file);
    QFETCH(PinList, pins);
    const TIniFile ini({}, file.toStdString());
    QCOMPARE(channels::StoredPins(ini), pins);
  }

  // This run's pins go into free entries after what is there; entries of others, and entries
  // that are no pins, keep their bytes; a server the file already pins keeps its pin.
  void merge_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<PinList>("added");
    QTest::addColumn<QByteArray>("after");
    const QByteArray a = QByteArray::fromStdString(kPinA);
    const QByteArray b = QByteArray::fromStdString(kPinB);
    QTest::newRow("no file") << QByteArray() << PinList{Pin("cam", 443, kPinA)}
                             << "[PinnedKeys]\nPin1=cam:443 " + a + "\n";
    QTest::newRow("after the channels")
        << QByteArray("[Channel]\nURL2=https://cam/a.jpg\r\nTime2=30\n")
        << PinList{Pin("cam", 443, kPinA)}
        << "[Channel]\nURL2=https://cam/a.jpg\r\nTime2=30\n\n[PinnedKeys]\nPin1=cam:443 " + a +
               "\n";
    QTest::newRow("another writer's pin kept")
        << "[PinnedKeys]\nPin1=other:443 " + b + "\n"
        << PinList{Pin("cam", 443, kPinA)}
        << "[PinnedKeys]\nPin1=other:443 " + b + "\nPin2=cam:443 " + a + "\n";
    QTest::newRow("a server the file pins keeps its pin")
        << "[PinnedKeys]\nPin1=CAM:443 " + b + "\n"
        << PinList{Pin("cam", 443, kPinA)} << "[PinnedKeys]\nPin1=CAM:443 " + b + "\n";
    QTest::newRow("entries that are no pins keep their bytes and entries")
        << QByteArray("[PinnedKeys]\nPin1=cam:443 sha256//broken\nPin2 = ; hand-written\nPin4=x\n")
        << PinList{Pin("cam", 443, kPinA), Pin("cam", 8443, kPinB)}
        << "[PinnedKeys]\nPin1=cam:443 sha256//broken\nPin2 = ; "
           "hand-written\nPin4=x\nPin3=cam:443 " +
               a + "\nPin5=cam:8443 " + b + "\n";
    QTest::newRow("nothing added") << "[PinnedKeys]\r\nPin7=cam:443 " + a + "\r\n"
                                   << PinList{} << "[PinnedKeys]\r\nPin7=cam:443 " + a + "\r\n";
  }
  void merge() {
    QFETCH(QByteArray, before);
    QFETCH(PinList, added);
    QFETCH(QByteArray, after);
    TIniFile ini({}, Bytes(before));
    QVERIFY(channels::MergePinAdditions(ini, added).empty());
    QCOMPARE(QByteArray::fromStdString(ini.Bytes()), after);
    // What was written reads back, the file's own pin first.
    for (const StoredPin& pin : added) {
      const PinList stored = channels::StoredPins(ini);
      QVERIFY(std::any_of(stored.begin(), stored.end(),
                          [&](const StoredPin& kept) { return kept.server == pin.server; }));
    }
  }

  // The section has no fixed number of entries: after a hundred of junk the next is Pin101, and
  // only a file that would grow past what is read back takes no more.
  void longSection_data() {
    QTest::addColumn<int>("padding");  // bytes of comment after the entries
    QTest::addColumn<bool>("taken");
    QTest::newRow("a hundred entries") << 0 << true;
    QTest::newRow("as large as a settings file may be")
        << int(limits::kSettingsFileBytes) - 1150 << false;
  }
  void longSection() {
    QFETCH(int, padding);
    QFETCH(bool, taken);
    std::string full = "[PinnedKeys]\n";
    for (int entry = 1; entry <= 100; ++entry) full += "Pin" + std::to_string(entry) + "=junk\n";
    full += "; " + std::string(std::size_t(padding), 'p') + "\n";
    TIniFile ini({}, full);
    const PinList added{Pin("cam", 8443, kPinB)};

    const PinList homeless = channels::MergePinAdditions(ini, added);

    QCOMPARE(homeless, taken ? PinList{} : added);
    QCOMPARE(channels::StoredPins(ini), taken ? added : PinList{});
    if (taken) QCOMPARE(ini.ReadString("PinnedKeys", "Pin101", ""), "cam:8443 " + kPinB);
    if (!taken) QCOMPARE(ini.Bytes(), full);
    QVERIFY(ini.Bytes().size() <= limits::kSettingsFileBytes);
  }
};

QTEST_MAIN(PinMergeTest)
#include "test_pin_merge.moc"
