/*
 * Answers picture requests over HTTP from a single cached frame that is redrawn at most once per
 * second. A request passes the method check in GetOrHead, then Picture counts it, gets the frame
 * from CurrentFrame and compares the client's validators with it, giving 304 or the full JPEG.
 * Other paths get a 404 page that links to the camera. The frame and the request count are shared
 * by all requests.
 */
#include "tools/democam/DemoServer.h"

#include <QCryptographicHash>
#include <QLocale>

#include "tools/democam/DemoPicture.h"

namespace {

using Request = TestHttpServer::Request;
using Response = TestHttpServer::Response;

// No real client sends a larger request, and none waits this long to send it.
constexpr TestHttpServer::Limits kClientLimits{16 * 1024, 16 * 1024, 10'000};

// GMT is quoted so it is taken literally. Both directions use the C locale, which keeps day and
// month names English on any system.
const QString kHttpDateFormat = QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'");

QByteArray HttpDate(const QDateTime& time) {
  return QLocale::c().toString(time.toUTC(), kHttpDateFormat).toLatin1();
}

QDateTime ParseHttpDate(const QByteArray& text) {
  QDateTime time = QLocale::c().toDateTime(QString::fromLatin1(text.trimmed()), kHttpDateFormat);
  // The text is parsed without a zone; this relabels the same clock time as UTC and does not
  // convert it. Empty or malformed text gives an invalid time.
  time.setTimeSpec(Qt::UTC);
  return time;
}

// Whether an If-None-Match list names etag (weak comparison, "*" matches anything).
bool EtagListMatches(const QByteArray& list, const QByteArray& etag) {
  // For example, W/"a", "b" is cut into two candidates, and the first is compared as "a" with its
  // quotes.
  for (QByteArray candidate : list.split(',')) {
    candidate = candidate.trimmed();
    if (candidate.startsWith("W/")) candidate = candidate.mid(2);
    if (candidate == "*" || candidate == etag) return true;
  }
  return false;
}

// An answer of status with the camera's own headers before extraHeaders; the connection closes
// after it.
Response Answer(int status, const TestHttpServer::Headers& extraHeaders, const QByteArray& body) {
  Response response;
  response.status = status;
  response.headers = {{"Date", HttpDate(QDateTime::currentDateTimeUtc())},
                      {"Server", "nanomiru-democam"}};
  response.headers += extraHeaders;
  response.body = body;
  response.closeAfter = true;
  return response;
}

// A small page titled by the status line's text, e.g. "404 Not Found".
Response HtmlAnswer(int status, const QByteArray& title, const QByteArray& message,
                    const TestHttpServer::Headers& extraHeaders = {}) {
  const QByteArray body = "<!DOCTYPE html>\n<html><head><title>" + title +
                          "</title></head>\n<body><h1>" + title + "</h1><p>" + message +
                          "</p></body></html>\n";
  TestHttpServer::Headers headers = {{"Content-Type", "text/html; charset=utf-8"}};
  headers += extraHeaders;
  return Answer(status, headers, body);
}

// handler for GET and HEAD; 405 for any other method, whatever the path.
TestHttpServer::Handler GetOrHead(TestHttpServer::Handler handler) {
  return [handler](const Request& request) {
    if (request.method != "GET" && request.method != "HEAD") {
      return HtmlAnswer(405, "405 Method Not Allowed", "Only GET and HEAD.",
                        {{"Allow", "GET, HEAD"}});
    }
    return handler(request);
  };
}

}  // namespace

TDemoCamServer::TDemoCamServer(quint16 port, QObject* parent)
    : QObject(parent), server_(nullptr, port) {
  server_.SetLimits(kClientLimits);
  // Query strings are commonly added to defeat caches; they name the same picture.
  server_.Route(kPicturePath,
                GetOrHead([this](const Request& request) { return Picture(request); }));
  server_.RouteOthers(GetOrHead([](const Request&) {
    const QByteArray path(kPicturePath);
    return HtmlAnswer(404, "404 Not Found",
                      "Nothing here. The camera is at <a href=\"" + path + "\">" + path + "</a>.");
  }));
}

QString TDemoCamServer::PictureUrl() const {
  return server_.Url(QLatin1String(kPicturePath));
}

Response TDemoCamServer::Picture(const Request& request) {
  // Counted before the frame is fetched, so the first picture shows #1. Requests answered with 304
  // count as well.
  ++requests_;
  const Frame& frame = CurrentFrame();
  if (frame.jpeg.isEmpty()) {
    return HtmlAnswer(500, "500 Internal Server Error", "The picture could not be encoded.");
  }
  // The same validators go out with 200 and 304, so a client can repeat its check either way.
  const TestHttpServer::Headers validators = {{"ETag", frame.etag},
                                              {"Last-Modified", HttpDate(frame.drawn)},
                                              {"Cache-Control", "no-cache"}};

  // If-Modified-Since counts only when no If-None-Match was sent.
  const QByteArray ifNoneMatch = request.Header("If-None-Match");
  const QDateTime ifModifiedSince = ParseHttpDate(request.Header("If-Modified-Since"));
  // frame.drawn holds whole seconds, as HTTP dates do, so a client that sends back the
  // Last-Modified value compares equal and gets 304.
  const bool unchanged = !ifNoneMatch.isEmpty()
                             ? EtagListMatches(ifNoneMatch, frame.etag)
                             : ifModifiedSince.isValid() && frame.drawn <= ifModifiedSince;
  if (unchanged) return Answer(304, validators, {});
  return Answer(200, TestHttpServer::Headers{{"Content-Type", "image/jpeg"}} + validators,
                frame.jpeg);
}

// The reference points at the one cached frame, whose contents change on a later call. Requests
// within one second share the picture, so it shows the count of the request that caused the
// drawing.
const TDemoCamServer::Frame& TDemoCamServer::CurrentFrame() {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const qint64 second = now.toSecsSinceEpoch();
  // A new frame has second -1, so the first call always draws.
  if (second != frame_.second) {
    frame_.second = second;
    frame_.drawn = QDateTime::fromSecsSinceEpoch(second, Qt::UTC);
    frame_.jpeg = DrawDemoPicture(frame_.drawn, requests_);
    // The tag is the first 20 of the hash's 40 hex digits, with the quotes included because
    // EtagListMatches compares them too.
    frame_.etag = '"' +
                  QCryptographicHash::hash(frame_.jpeg, QCryptographicHash::Sha1).toHex().left(20) +
                  '"';
  }
  return frame_;
}
