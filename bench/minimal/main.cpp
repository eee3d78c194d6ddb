#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QWidget>

// The toolkit's floor for the first picture: fetch a JPEG over HTTP, decode it whole, and draw
// it smoothly into a frameless window, with nothing else.
class PictureWindow : public QWidget {
 public:
  QImage picture;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), picture);
  }
};

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() != 6) {
    std::fprintf(stderr, "usage: nanomiru-minimalshow URL X Y WIDTH HEIGHT\n");
    return 2;
  }
  PictureWindow window;
  window.setWindowFlags(Qt::FramelessWindowHint);
  window.setGeometry(arguments[2].toInt(), arguments[3].toInt(), arguments[4].toInt(),
                     arguments[5].toInt());
  QNetworkAccessManager network;
  QNetworkReply* reply = network.get(QNetworkRequest(QUrl(arguments[1])));
  QObject::connect(reply, &QNetworkReply::finished, [&] {
    window.picture = QImage::fromData(reply->readAll(), "JPEG");
    window.show();
  });
  return QApplication::exec();
}
