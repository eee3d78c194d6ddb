#include <QTest>

#include "channels/ChannelMerge.h"
#include "platform/files/IniFile.h"

using channels::ChannelList;
using channels::MergeSettingsBytes;

namespace {

// The empty slots' lines from `from` to the last, as a save writes them.
QByteArray EmptySlots(int from) {
  QByteArray lines;
  for (int slot = from; slot <= 12; ++slot) {
    lines += "URL" + QByteArray::number(slot) + "=\nTime" + QByteArray::number(slot) + "=0\n";
  }
  return lines;
}

// Channels in slots 2, 3, …: "http://cam/<name>.jpg" with times in seconds.
QByteArray Lines(const QList<std::pair<QByteArray, int>>& channels) {
  QByteArray lines;
  for (int i = 0; i < channels.size(); ++i) {
    const QByteArray n = QByteArray::number(i + 2);
    lines += "URL" + n + "=http://cam/" + channels[i].first + ".jpg\nTime" + n + "=" +
             QByteArray::number(channels[i].second) + "\n";
  }
  return lines;
}

channels::StoredChannel Cam(const char* name, int seconds) {
  return {std::string("http://cam/") + name + ".jpg", seconds * 1000};
}

}  // namespace

Q_DECLARE_METATYPE(ChannelList)

// The rule for two writers: each keeps what the other saved; a channel this run deleted leaves
// the file, one it added is appended; lines without a change keep their bytes.
class ChannelMergeTest : public QObject {
  Q_OBJECT

 private slots:
  void merge_data() {
    QTest::addColumn<QByteArray>("file");  // as it is now
    QTest::addColumn<ChannelList>("before");
    QTest::addColumn<ChannelList>("after");
    QTest::addColumn<QByteArray>("merged");
    QTest::newRow("an addition to an unchanged file")
        << "[Channel]\n" + Lines({{"a", 10}}) + EmptySlots(3) << ChannelList{Cam("a", 10)}
        << ChannelList{Cam("a", 10), Cam("b", 20)}
        << "[Channel]\n" + Lines({{"a", 10}, {"b", 20}}) + EmptySlots(4);
    QTest::newRow("another window's addition stays before ours")
        << "[Channel]\n" + Lines({{"a", 10}, {"c", 30}}) << ChannelList{Cam("a", 10)}
        << ChannelList{Cam("a", 10), Cam("b", 20)}
        << "[Channel]\n" + Lines({{"a", 10}, {"c", 30}, {"b", 20}}) + EmptySlots(5);
    QTest::newRow("a deletion the file already made")
        << "[Channel]\n" + Lines({{"c", 30}}) << ChannelList{Cam("a", 10), Cam("c", 30)}
        << ChannelList{Cam("c", 30)} << "[Channel]\n" + Lines({{"c", 30}}) + EmptySlots(3);
    QTest::newRow("a deletion moves the rest up, comments and stray bytes stay")
        << QByteArray(
               "; \xFF mine\n[Channel]\nURL2=http://cam/a.jpg\nTime2=10\n"
               "URL3=http://cam/\x83J.jpg\nTime3=$1E\n[Other]\nx=1\n")
        << ChannelList{Cam("a", 10), {"http://cam/カ.jpg", 30000}}
        << ChannelList{{"http://cam/カ.jpg", 30000}}
        << "; \xFF mine\n[Channel]\nURL2=http://cam/\x83J.jpg\nTime2=$1E\nURL3=\nTime3=0\n" +
               EmptySlots(4) + "[Other]\nx=1\n";
    QTest::newRow("a hand-edited time is kept")
        << "[Channel]\n" + Lines({{"a", 99}}) << ChannelList{Cam("a", 10)}
        << ChannelList{Cam("a", 10), Cam("b", 20)}
        << "[Channel]\n" + Lines({{"a", 99}, {"b", 20}}) + EmptySlots(4);
    QTest::newRow("no change, a byte order mark")
        << "\xEF\xBB\xBF[Channel]\n" + Lines({{"a", 10}}) + EmptySlots(3)
        << ChannelList{Cam("a", 10)} << ChannelList{Cam("a", 10)}
        << "\xEF\xBB\xBF[Channel]\n" + Lines({{"a", 10}}) + EmptySlots(3);
  }
  void merge() {
    QFETCH(QByteArray, file);
    QFETCH(ChannelList, before);
    QFETCH(ChannelList, after);
    QFETCH(QByteArray, merged);
    QCOMPARE(QByteArray::fromStdString(MergeSettingsBytes(file.toStdString(), before, after)),
             merged);
  }

  // With every slot taken, an added channel finds no room: the file keeps what it holds and the
  // channel is named for the user.
  void noFreeSlot() {
    QList<std::pair<QByteArray, int>> others;
    for (int i = 0; i < 11; ++i) others.append({"other" + QByteArray::number(i), 30});
    const QByteArray full = "[Channel]\n" + Lines(others);
    TIniFile ini({}, full.toStdString());

    const ChannelList homeless = channels::MergeChannelChanges(ini, {}, {Cam("b", 20)});

    QCOMPARE(homeless, ChannelList{Cam("b", 20)});
    QCOMPARE(QByteArray::fromStdString(ini.Bytes()), full);
  }
};

QTEST_APPLESS_MAIN(ChannelMergeTest)
#include "test_channel_merge.moc"
