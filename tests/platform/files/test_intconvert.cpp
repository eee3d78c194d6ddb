#include <QTest>
#include <cstdint>
#include <limits>

#include "platform/files/IntConvert.h"

class IntConvertTest : public QObject {
  Q_OBJECT
 private slots:
  void Converts_data();
  void Converts();
};

void IntConvertTest::Converts_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<qint32>("expected");
  constexpr qint32 kMin = std::numeric_limits<std::int32_t>::min();

  QTest::newRow("lowest seconds") << QByteArray("5") << 5;
  QTest::newRow("highest seconds") << QByteArray("300") << 300;
  QTest::newRow("below range") << QByteArray("4") << 4;
  QTest::newRow("above range") << QByteArray("301") << 301;
  QTest::newRow("letters") << QByteArray("abc") << 0;
  QTest::newRow("empty") << QByteArray("") << 0;
  QTest::newRow("leading spaces") << QByteArray(" 42") << 42;
  QTest::newRow("leading tab") << QByteArray("\t42") << 0;
  QTest::newRow("spaces then tab") << QByteArray("  \t42") << 0;
  QTest::newRow("leading CR") << QByteArray("\r42") << 0;
  QTest::newRow("leading line feed") << QByteArray("\n42") << 0;
  QTest::newRow("leading NUL") << QByteArray(1, '\0') + "42" << 0;
  QTest::newRow("leading control 0x1F") << QByteArray(1, '\x1f') + "42" << 0;
  QTest::newRow("tab before hex") << QByteArray("\t$1E") << 0;
  QTest::newRow("trailing space") << QByteArray("42 ") << 0;
  QTest::newRow("dollar hex") << QByteArray("$1E") << 30;
  QTest::newRow("0x hex") << QByteArray("0x1e") << 30;
  QTest::newRow("0X hex") << QByteArray("0X1E") << 30;
  QTest::newRow("x hex") << QByteArray("x1e") << 30;
  QTest::newRow("X hex") << QByteArray("X1e") << 30;
  QTest::newRow("x alone") << QByteArray("x") << 0;
  QTest::newRow("dollar alone") << QByteArray("$") << 0;
  QTest::newRow("0x alone") << QByteArray("0x") << 0;
  QTest::newRow("hex 80000000") << QByteArray("$80000000") << kMin;
  QTest::newRow("hex FFFFFFFF") << QByteArray("0xFFFFFFFF") << -1;
  QTest::newRow("hex 7FFFFFFF") << QByteArray("$7FFFFFFF") << 2147483647;
  QTest::newRow("hex leading zeros") << QByteArray("$000000001") << 1;
  QTest::newRow("hex nine digits") << QByteArray("$100000000") << 0;
  QTest::newRow("negative hex") << QByteArray("-$1E") << -30;
  QTest::newRow("spaces negative 0x") << QByteArray("  -0x10") << -16;
  QTest::newRow("sign after prefix") << QByteArray("$-1") << 0;
  QTest::newRow("negative") << QByteArray("-7") << -7;
  QTest::newRow("plus") << QByteArray("+5") << 5;
  QTest::newRow("sign alone") << QByteArray("-") << 0;
  QTest::newRow("space after sign") << QByteArray("- 5") << 0;
  QTest::newRow("digits then letter") << QByteArray("5a") << 0;
  QTest::newRow("decimal leading zeros") << QByteArray("0005") << 5;
  QTest::newRow("zero") << QByteArray("0") << 0;
  QTest::newRow("highest int") << QByteArray("2147483647") << 2147483647;
  QTest::newRow("above highest int") << QByteArray("2147483648") << 0;
  QTest::newRow("lowest int") << QByteArray("-2147483648") << kMin;
  QTest::newRow("below lowest int") << QByteArray("-2147483649") << 0;
  QTest::newRow("far too long") << QByteArray("99999999999999999999") << 0;
}

void IntConvertTest::Converts() {
  QFETCH(QByteArray, text);
  QFETCH(qint32, expected);
  QCOMPARE(StrToIntOrZero(std::string_view(text.constData(), text.size())), expected);
}

QTEST_APPLESS_MAIN(IntConvertTest)
#include "test_intconvert.moc"
