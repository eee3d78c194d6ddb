#include <QTest>

#include "channels/NewWindowChannel.h"

// The channel a new window opens on: the next one channel up would reach that no window shows
// yet, else the opener's own.

namespace {

using Table = std::array<std::string, CHMax + 1>;

// Slot 1 and user slots 2..last filled.
Table FilledTo(int last) {
  Table urls;
  for (int slot = 1; slot <= last; ++slot) urls[slot] = "http://cam/" + std::to_string(slot);
  return urls;
}

}  // namespace

Q_DECLARE_METATYPE(std::set<int>)

class NewWindowChannelTest : public QObject {
  Q_OBJECT

 private slots:
  void slot_data() {
    QTest::addColumn<int>("filled");  // slots 1..filled hold channels
    QTest::addColumn<std::set<int>>("shown");
    QTest::addColumn<int>("opener");
    QTest::addColumn<int>("slot");
    QTest::newRow("the next slot") << 4 << std::set<int>{1} << 1 << 2;
    QTest::newRow("shown slots are passed over") << 5 << std::set<int>{1, 2, 3} << 2 << 4;
    QTest::newRow("after the last filled slot, slot 1") << 4 << std::set<int>{4} << 4 << 1;
    QTest::newRow("round past slot 1") << 4 << std::set<int>{1, 3, 4} << 3 << 2;
    QTest::newRow("from the last slot of a full table") << 12 << std::set<int>{12} << 12 << 1;
    QTest::newRow("full table, one left")
        << 12 << std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12} << 5 << 11;
    QTest::newRow("every channel shown: the opener's") << 3 << std::set<int>{1, 2, 3} << 2 << 2;
    QTest::newRow("only the built-in channel") << 1 << std::set<int>{1} << 1 << 1;
    QTest::newRow("slot 1 when no window shows it") << 3 << std::set<int>{2, 3} << 3 << 1;
  }
  void slot() {
    QFETCH(int, filled);
    QFETCH(std::set<int>, shown);
    QFETCH(int, opener);
    QFETCH(int, slot);
    QCOMPARE(channels::NewWindowSlot(FilledTo(filled), shown, opener), slot);
  }

  // A slot left empty above the filled ones ends the order, as it ends channel up.
  void emptySlotEndsTheOrder() {
    Table urls = FilledTo(3);
    urls[5] = "http://cam/stray";
    QCOMPARE(channels::NewWindowSlot(urls, {1, 2, 3}, 3), 3);
  }
};

QTEST_MAIN(NewWindowChannelTest)
#include "test_new_window_channel.moc"
