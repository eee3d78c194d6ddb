/*
 * Serves scripted HTTP/1.1 answers, or HTTPS when given a TLS configuration, on 127.0.0.1. Accept
 * enters a socket in connections_, ReadRequests cuts whole requests off its buffer, Answer finds
 * the handler for the path, Send writes the head and body, and Done closes the connection or lets
 * it read on. A connection's busy flag holds back further requests until the current answer is
 * finished, and closing makes it discard what still arrives. All of this runs from event loop
 * signals and timers, so code that may run late looks the socket up in connections_ first, because
 * Drop may have removed it.
 */
#include "tools/loopback/TestHttpServer.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// Also gives the body text of refusals. A status not listed gets a neutral word, since clients go
// by the number.
QByteArray ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Content Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Header names are compared without regard to case, as HTTP requires. Send uses this to leave
// alone a header that the response already carries.
bool HasHeader(const TestHttpServer::Headers& headers, const QByteArray& name) {
  for (const auto& header : headers) {
    if (header.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// Statuses below 200, 204 and 304 end at their head, so Send gives them neither a body nor a
// Content-Length.
bool MayHaveBody(int status) {
  return status >= 200 && status != 204 && status != 304;
}

// body in chunked transfer encoding, in pieces of at most size bytes.
QByteArray Chunked(const QByteArray& body, int size) {
  // "hello" in pieces of 4 becomes 4, hell, 1, o and the closing 0, each ended by CR LF, with an
  // empty line last. Lengths are in hexadecimal. size must be above zero or the loop would not
  // advance; Send checks that before calling.
  QByteArray chunked;
  for (qsizetype offset = 0; offset < body.size(); offset += size) {
    const QByteArray piece = body.mid(offset, size);
    chunked += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
  }
  return chunked + "0\r\n\r\n";
}

// The checksum that ends a gzip stream, worked out bit by bit without a table. The register starts
// as all ones and is inverted at the end, so empty input gives 0.
quint32 Crc32(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    // The cast matters where char is signed: a byte such as 0x8B would otherwise be widened with
    // ones and disturb the upper 24 bits.
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// Lowest byte first whatever the machine's own order: 300, which is 0x12C, becomes 2C 01 00 00.
QByteArray LittleEndian32(quint32 value) {
  QByteArray bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

QByteArray Md5Hex(const QByteArray& text) {
  return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// The parameters of a Digest Authorization header, unquoted.
QHash<QByteArray, QByteArray> DigestParameters(const QByteArray& header) {
  // Reads name=value pairs separated by commas. From Digest username="u", nc=00000001 it gives
  // username as u and nc as 00000001. When a name is repeated, the last value stays.
  QHash<QByteArray, QByteArray> parameters;
  const QByteArray list = header.mid(header.indexOf(' ') + 1);
  qsizetype at = 0;
  while (at < list.size()) {
    const qsizetype equals = list.indexOf('=', at);
    if (equals < 0) break;
    const QByteArray name = list.mid(at, equals - at).trimmed();
    qsizetype end;
    QByteArray value;
    // The comma is looked for after the closing quote, so one inside a value, as in uri="/a,b",
    // does not split it. With no closing quote, the rest of the header is the value and the loop
    // ends.
    if (list.mid(equals + 1, 1) == "\"") {
      end = list.indexOf('"', equals + 2);
      if (end < 0) end = list.size();
      value = list.mid(equals + 2, end - equals - 2);
      end = list.indexOf(',', end);
    } else {
      end = list.indexOf(',', equals);
      value = list.mid(equals + 1, (end < 0 ? list.size() : end) - equals - 1).trimmed();
    }
    parameters.insert(name, value);
    if (end < 0) break;
    at = end + 1;
  }
  return parameters;
}

// scheme is the complete header value, parameters included, not just the scheme's name.
TestHttpServer::Response Challenge(const QByteArray& scheme) {
  TestHttpServer::Response response;
  response.status = 401;
  response.headers = {{"WWW-Authenticate", scheme}, {"Content-Type", "text/html"}};
  response.body = "<html><body>401 Unauthorized</body></html>";
  return response;
}

// What the front of a connection's buffer holds: a whole request, the start of one (neither
// set), or one to refuse with the status in refusal.
struct Taken {
  std::optional<TestHttpServer::Request> request;
  int refusal = 0;
};

// Takes one whole request off the front of buffer, or says why it is refused.
Taken TakeRequest(QByteArray& buffer, const TestHttpServer::Limits& limits) {
  const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
  // Until the empty line arrives, everything received counts as head, so a head that goes on
  // without end is refused once it passes the limit. A limit of zero switches the check off.
  const qsizetype headSize = headEnd < 0 ? buffer.size() : headEnd + 4;
  if (limits.maxHeadBytes > 0 && headSize > limits.maxHeadBytes) return {std::nullopt, 431};
  if (headEnd < 0) return {};
  // Splitting at LF leaves a CR at the end of each line; the trimming below removes it.
  const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
  TestHttpServer::Request request;
  const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
  // Expects three parts, as in GET /user.jpg HTTP/1.1. A doubled space adds an empty part and is
  // therefore refused with 400.
  if (requestLine.size() != 3 || requestLine[0].isEmpty() ||
      !requestLine[2].startsWith("HTTP/1.")) {
    return {std::nullopt, 400};
  }
  request.method = requestLine[0];
  const QByteArray target = requestLine[1];
  // For /a.jpg?t=5 the path is /a.jpg and the query t=5. Routes and counters use the path alone,
  // so a changing query does not affect them.
  const qsizetype question = target.indexOf('?');
  request.path = QString::fromLatin1(question < 0 ? target : target.left(question));
  if (question >= 0) request.query = target.mid(question + 1);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    // A line without a colon, or starting with one, is skipped and the request is still accepted.
    if (colon > 0) {
      request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
  }
  qsizetype bodyLength = 0;
  const QByteArray contentLength = request.Header("Content-Length");
  if (!contentLength.isEmpty()) {
    bool isNumber = false;
    bodyLength = contentLength.toLongLong(&isNumber);
    if (!isNumber || bodyLength < 0) return {std::nullopt, 400};
  }
  // Judged by the announced length, so too large a body is refused before it has been received.
  if (limits.maxBodyBytes > 0 && bodyLength > limits.maxBodyBytes) return {std::nullopt, 413};
  // The buffer is left untouched while the body is incomplete, so the head is parsed again when
  // more bytes arrive.
  if (buffer.size() - headSize < bodyLength) return {};
  request.body = buffer.mid(headSize, bodyLength);
  // Removes just this request; the start of a following one stays in the buffer for the next call.
  buffer.remove(0, headSize + bodyLength);
  return {request};
}

}  // namespace

TestHttpServer::Handler TestHttpServer::RequireBasic(const QByteArray& user,
                                                     const QByteArray& password, Response ok) {
  // The whole header value is compared, so the handler needs no decoding. It holds its own copies
  // of the expected text and the answer, and the arguments need not outlive this call.
  const QByteArray expected = "Basic " + (user + ":" + password).toBase64();
  return [expected, ok](const Request& request) {
    return request.Header("Authorization") == expected ? ok : Challenge("Basic realm=\"cam\"");
  };
}

TestHttpServer::Handler TestHttpServer::RequireDigest(const QByteArray& user,
                                                      const QByteArray& password, Response ok) {
  static const QByteArray realm = "cam", nonce = "7f3a9c2e5b1d";
  return [user, password, ok](const Request& request) {
    const QByteArray header = request.Header("Authorization");
    if (header.startsWith("Digest ")) {
      const auto given = DigestParameters(header);
      // The expected response is the MD5 of ha1, nonce, nc, cnonce, auth and ha2 joined by colons.
      // The word auth is fixed because the challenge offers no other qop. The method is part of
      // ha2, so a response computed for GET does not fit HEAD.
      const QByteArray ha1 = Md5Hex(user + ":" + realm + ":" + password);
      const QByteArray ha2 = Md5Hex(request.method + ":" + given.value("uri"));
      const QByteArray expected = Md5Hex(ha1 + ":" + nonce + ":" + given.value("nc") + ":" +
                                         given.value("cnonce") + ":auth:" + ha2);
      if (given.value("username") == user && given.value("nonce") == nonce &&
          given.value("response") == expected) {
        return ok;
      }
    }
    return Challenge("Digest realm=\"" + realm + "\", nonce=\"" + nonce +
                     "\", qop=\"auth\", algorithm=MD5");
  };
}

TestHttpServer::Handler TestHttpServer::DigestAlwaysStale() {
  // The count is shared through a pointer, so copies of the handler go on with the same sequence
  // and give a new nonce for each request.
  auto nonces = std::make_shared<int>(0);
  return [nonces](const Request& request) {
    // The first challenge is an ordinary one. Once the client answers, stale=true tells it to try
    // again with the new nonce, and since no answer is accepted, the client has to stop by itself.
    const bool answered = request.Header("Authorization").startsWith("Digest ");
    return Challenge("Digest realm=\"cam\", nonce=\"" + Md5Hex(QByteArray::number(++*nonces)) +
                     "\", qop=\"auth\", algorithm=MD5" + (answered ? ", stale=true" : ""));
  };
}

TestHttpServer::Response TestHttpServer::Content(const QByteArray& body,
                                                 const QByteArray& contentType, int status) {
  Response response;
  response.status = status;
  response.headers = {{"Content-Type", contentType}};
  response.body = body;
  return response;
}

TestHttpServer::Handler TestHttpServer::WithEntityTag(const QByteArray& body,
                                                      const QByteArray& etag) {
  return [body, etag](const Request& request) {
    // Matches when the header is exactly this tag, quotes included; a list of tags gets the full
    // body. An empty etag turns validation off and sends no ETag.
    if (!etag.isEmpty() && request.Header("If-None-Match") == etag) {
      Response notModified;
      notModified.status = 304;
      notModified.headers = {{"ETag", etag}};
      return notModified;
    }
    Response response = Content(body);
    if (!etag.isEmpty()) response.headers.emplace_back("ETag", etag);
    return response;
  };
}

QByteArray TestHttpServer::Gzip(const QByteArray& body) {
  // qCompress gives a 4-byte length, a 2-byte zlib header, the deflate data and an Adler-32.
  const QByteArray zlib = qCompress(body, 9);
  // Six bytes go from the front and four from the end, ten in all: a 100-byte result leaves the 90
  // bytes of deflate data.
  const QByteArray deflate = zlib.mid(6, zlib.size() - 10);
  // The length is given explicitly because the header contains zero bytes, which would otherwise
  // end the string early.
  const QByteArray header("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  // The trailer describes the uncompressed body: its checksum first, then its size.
  return header + deflate + LittleEndian32(Crc32(body)) +
         LittleEndian32(static_cast<quint32>(body.size()));
}

// The first match wins. A missing header and one with an empty value look the same to the caller,
// so TakeRequest treats an empty Content-Length as no body.
QByteArray TestHttpServer::Request::Header(const QByteArray& name) const {
  for (const auto& header : headers) {
    if (header.first.compare(name, Qt::CaseInsensitive) == 0) return header.second;
  }
  return {};
}

namespace {

// QSslServer is a QTcpServer, so the rest of the class handles both alike. The parent owns the
// result.
QTcpServer* NewServer(QObject* parent, const QSslConfiguration* tls) {
  if (!tls) return new QTcpServer(parent);
  auto* server = new QSslServer(parent);
  server->setSslConfiguration(*tls);
  return server;
}

}  // namespace

TestHttpServer::TestHttpServer(QObject* parent, quint16 port, const QSslConfiguration* tls)
    : QObject(parent), server_(NewServer(this, tls)), scheme_(tls ? "https" : "http") {
  // Port 0 lets the system choose a free one, so port_ is read back after listening. If listening
  // fails, the exception ends construction and the QObject base still deletes the server object,
  // which is its child.
  if (!server_->listen(QHostAddress::LocalHost, port)) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                             server_->errorString().toStdString());
  }
  port_ = server_->serverPort();
  // The fetcher follows the system proxy, which must not see loopback tests.
  const QByteArray noProxy = qgetenv("no_proxy");
  // Adds to the list instead of replacing it, so hosts already exempted stay exempt, and a second
  // server in the process finds the entry and adds nothing.
  if (!noProxy.split(',').contains("127.0.0.1")) {
    qputenv("no_proxy", noProxy.isEmpty() ? "127.0.0.1" : noProxy + ",127.0.0.1");
  }
  // Over TLS a connection is handed out only once its handshake is done.
  connect(server_, &QTcpServer::pendingConnectionAvailable, this, &TestHttpServer::Accept);
}

TestHttpServer::~TestHttpServer() {
  // Connections are dropped here, while the members that Drop uses still exist.
  Close();
}

void TestHttpServer::Route(const QString& path, Response response) {
  // Wraps a fixed answer as a handler, so that Answer has one kind of route to call.
  routes_.insert(path, [response](const Request&) { return response; });
}

void TestHttpServer::Route(const QString& path, Handler handler) {
  routes_.insert(path, std::move(handler));
}

// Serves paths that have no route of their own. Without it such paths get a 404.
void TestHttpServer::RouteOthers(Handler handler) {
  others_ = std::move(handler);
}

QString TestHttpServer::Url(const QString& path) const {
  // path is inserted as given, so it should begin with a slash. It is filled in last, so a percent
  // sign followed by a digit in it is not taken for a placeholder.
  return QString("%1://127.0.0.1:%2%3").arg(scheme_).arg(port_).arg(path);
}

void TestHttpServer::Close() {
  server_->close();
  // keys() returns a list of its own, so Drop can take entries out of connections_ during the
  // loop.
  for (QTcpSocket* socket : connections_.keys()) Drop(socket);
}

void TestHttpServer::Accept() {
  // One signal may stand for several waiting connections, so all of them are taken.
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    connections_.insert(socket, {});
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ReadRequests(socket); });
    // Runs when the connection ends by itself or after Done. Drop cuts this link first, so an
    // endless answer is not subtracted twice.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      if (socket->property("endless").toBool()) --endlessOpen_;
      connections_.remove(socket);
      socket->deleteLater();
    });
    if (limits_.idleMs > 0) {
      // The timer belongs to the socket and is deleted with it. It runs from acceptance until a
      // request is whole, and Done starts it again for the next one; arriving bytes do not extend
      // it.
      auto* idle = new QTimer(socket);
      idle->setSingleShot(true);
      connect(idle, &QTimer::timeout, this, [this, socket] {
        if (connections_.contains(socket)) Drop(socket);
      });
      idle->start(limits_.idleMs);
      connections_[socket].idle = idle;
    }
    // Over TLS the request may have come with the end of the handshake, before the socket was
    // handed out: its readyRead has been and gone.
    if (socket->bytesAvailable() > 0) ReadRequests(socket);
  }
}

void TestHttpServer::ReadRequests(QTcpSocket* socket) {
  if (!connections_.contains(socket)) return;
  // Read even when the connection is closing, so late bytes are taken from the socket and thrown
  // away.
  const QByteArray received = socket->readAll();
  if (connections_[socket].closing) return;
  connections_[socket].buffer += received;
  // Both conditions are looked up again each round, because answering may have dropped the
  // connection or left it busy with a delayed answer.
  while (connections_.contains(socket) && !connections_[socket].busy) {
    Taken taken = TakeRequest(connections_[socket].buffer, limits_);
    if (taken.refusal != 0) {
      Refuse(socket, taken.refusal);
      return;
    }
    if (!taken.request) return;
    const Request& request = *taken.request;
    // A slow client is timed until its request is whole, not while the answer goes out.
    if (connections_[socket].idle) connections_[socket].idle->stop();
    // Counted before the handler runs, so a request that is left unanswered counts too, while a
    // refused one does not.
    counts_[request.path] += 1;
    lastRequests_[request.path] = request;
    connections_[socket].busy = true;
    Answer(socket, request);
  }
}

void TestHttpServer::Answer(QTcpSocket* socket, const Request& request) {
  const auto route = routes_.constFind(request.path);
  Response response;
  if (route != routes_.constEnd()) {
    response = (*route)(request);
  } else if (others_) {
    response = others_(request);
  } else {
    response.status = 404;
    response.body = "no such path";
  }
  // busy stays set, so the connection remains open and silent, and later requests on it wait in
  // the buffer.
  if (response.neverAnswer) return;
  const bool close = response.closeAfter ||
                     request.Header("Connection").compare("close", Qt::CaseInsensitive) == 0;
  // Set before any delay, so requests that arrive while the answer is pending are discarded.
  if (close) connections_[socket].closing = true;
  const QString path = request.path;
  const bool headOnly = request.method == "HEAD";
  if (response.delayMs <= 0) {
    Send(socket, path, response, close, headOnly);
    return;
  }
  // With the socket as context, the timer is cancelled if the socket is deleted first.
  QTimer::singleShot(response.delayMs, socket, [this, socket, path, response, close, headOnly] {
    Send(socket, path, response, close, headOnly);
  });
}

void TestHttpServer::Refuse(QTcpSocket* socket, int status) {
  Connection& connection = connections_[socket];
  connection.busy = true;
  connection.closing = true;
  // After a malformed or oversized request there is no telling where the next one would start, so
  // the rest is dropped and the connection closed.
  connection.buffer.clear();
  if (connection.idle) connection.idle->stop();
  Send(socket, {}, Content(ReasonPhrase(status) + "\n", "text/plain", status), true, false);
}

void TestHttpServer::Send(QTcpSocket* socket, const QString& path, Response response, bool close,
                          bool headOnly) {
  if (!connections_.contains(socket)) return;
  // Raw bytes go out exactly as given, with no status line or headers added, which allows answers
  // that are not valid HTTP.
  if (!response.raw.isEmpty()) {
    Write(socket, path, response.raw);
    if (response.endlessBody) {
      Flood(socket, path, response.filler);
    } else {
      Done(socket, close);
    }
    return;
  }
  const bool body = MayHaveBody(response.status);
  if (body && response.chunkBytes > 0) {
    response.headers.emplace_back("Transfer-Encoding", "chunked");
    response.body = Chunked(response.body, response.chunkBytes);
  }
  // An endless body has no length: it ends, if ever, when the connection does.
  if (response.endlessBody && !HasHeader(response.headers, "Connection")) {
    response.headers.emplace_back("Connection", "close");
  }
  QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " " +
                    ReasonPhrase(response.status) + "\r\n";
  for (const auto& header : response.headers) head += header.first + ": " + header.second + "\r\n";
  // A length or transfer encoding already among the headers is kept, so a handler may announce a
  // length that differs from the body. A HEAD answer carries the length of the body it leaves out.
  if (body && !response.endlessBody && !HasHeader(response.headers, "Content-Length") &&
      !HasHeader(response.headers, "Transfer-Encoding")) {
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
  }
  if (close && !HasHeader(response.headers, "Connection")) head += "Connection: close\r\n";
  head += "\r\n";
  Write(socket, path, head);
  // busy stays set here, so the client has the head and then waits for a body that does not come.
  if (response.stallAfterHeaders) return;
  if (response.endlessBody && !headOnly) {
    Flood(socket, path, response.filler);
  } else if (!body || headOnly) {
    // An endless answer to HEAD has no body to send, but its head may have announced the close, so
    // the connection is closed.
    Done(socket, close || response.endlessBody);
  } else if (response.trickleBytes > 0) {
    // With 1000 bytes, trickleFrom 400 and trickleBytes 100, the first 400 go at once, followed by
    // six pieces from offsets 400 to 900. The minimum keeps the offset within a body shorter than
    // trickleFrom.
    if (response.trickleFrom > 0) Write(socket, path, response.body.left(response.trickleFrom));
    Trickle(socket, path, response, std::min(response.trickleFrom, response.body.size()), close);
  } else {
    Write(socket, path, response.body);
    Done(socket, close);
  }
}

void TestHttpServer::Trickle(QTcpSocket* socket, const QString& path, const Response& response,
                             qsizetype offset, bool close) {
  Write(socket, path, response.body.mid(offset, response.trickleBytes));
  const qsizetype next = offset + response.trickleBytes;
  // Ends together with the last piece, without waiting another interval. The last piece may be
  // shorter, since mid stops at the end of the body.
  if (next >= response.body.size()) {
    Done(socket, close);
    return;
  }
  QTimer::singleShot(response.trickleIntervalMs, socket,
                     [this, socket, path, response, next, close] {
                       Trickle(socket, path, response, next, close);
                     });
}

void TestHttpServer::Flood(QTcpSocket* socket, const QString& path, const QByteArray& piece) {
  // An empty piece becomes 256 KiB of x. A short one is repeated to at least 64 KiB, so 1000 bytes
  // become 66 copies; this keeps the number of writes low.
  QByteArray filler = piece.isEmpty() ? QByteArray(256 * 1024, 'x') : piece;
  while (filler.size() < 64 * 1024) filler += piece;
  // The mark tells Drop and the disconnected handler to lower endlessOpen_ again when this
  // connection ends.
  socket->setProperty("endless", true);
  ++endlessOpen_;
  // Only a little is kept queued, so the server's own memory stays small however long it runs;
  // over TLS what is encrypted but not yet sent counts too.
  auto* tls = qobject_cast<QSslSocket*>(socket);
  const auto more = [this, socket, tls, path, filler] {
    if (!connections_.contains(socket)) return;
    // Tops the queue up to two fillers, 512 KiB for the default. Each report of sent bytes runs
    // this again, which keeps the flood going without a timer.
    while (socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0) < 2 * filler.size()) {
      Write(socket, path, filler);
    }
  };
  connect(socket, &QTcpSocket::bytesWritten, this, more);
  if (tls) connect(tls, &QSslSocket::encryptedBytesWritten, this, more);
  more();
}

void TestHttpServer::Write(QTcpSocket* socket, const QString& path, const QByteArray& bytes) {
  socket->write(bytes);
  // Counts bytes when they are handed to the socket, which may be before the client has received
  // them.
  bytesSent_[path] += bytes.size();
}

void TestHttpServer::Done(QTcpSocket* socket, bool close) {
  // disconnectFromHost sends what is still queued before closing. busy is left set, so nothing
  // more is answered on this connection.
  if (close) {
    socket->disconnectFromHost();
    return;
  }
  if (!connections_.contains(socket)) return;
  // When Done runs inside ReadRequests, clearing busy lets that loop go on. After a delayed or
  // trickled answer no loop is running, so the deferred call below picks up what is waiting.
  connections_[socket].busy = false;
  if (connections_[socket].idle) connections_[socket].idle->start();
  // A request that arrived while this answer was going out is answered now.
  QTimer::singleShot(0, socket, [this, socket] { ReadRequests(socket); });
}

void TestHttpServer::Drop(QTcpSocket* socket) {
  if (socket->property("endless").toBool()) --endlessOpen_;
  connections_.remove(socket);
  // Has to come before abort, which emits disconnected: the handler would otherwise lower
  // endlessOpen_ a second time. Deletion is deferred because Drop can be called from the socket's
  // own idle timer.
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

#include "moc_TestHttpServer.cpp"
