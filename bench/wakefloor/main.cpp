/*
 * Separates the CPU spent on being woken by a Qt timer from the CPU spent on the request that
 * follows. ConditionalGet fetches the picture once to learn its tag, main checks that the next
 * request is answered 304, and each timer tick then reads the process clock on both sides of one
 * more. The reading saved at the end of a tick is where the next tick's sleep begins. A failure is
 * kept as text, which decides after the event loop between the JSON line and exit code 1.
 */
#include <curl/curl.h>

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/CpuClock.h"

namespace {

// This clock counts the CPU time of all the process's threads and stands still while they sleep,
// so a difference between two readings holds work, not waiting.
double ProcessCpuMs() {
  return CpuMs(CLOCK_PROCESS_CPUTIME_ID);
}

// Claims the whole block as written, since libcurl fails the transfer on any other count. Without
// this callback the picture would go to stdout, where the JSON line belongs.
size_t Discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

// Sorts its own copy, so the caller's runs stay in the order measured. An even count averages the
// two middle values: 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5. The list must not be empty.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A bare libcurl client of one picture: one easy handle, so that every exchange after the first
// goes over the same kept-alive connection, and asks with the picture's entity tag.
class ConditionalGet {
 public:
  explicit ConditionalGet(const QByteArray& url) : curl_(curl_easy_init()) {
    if (!curl_) throw std::runtime_error("libcurl would not start");
    curl_easy_setopt(curl_, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_PROXY, "");
    Get();
    curl_header* etag = nullptr;
    if (curl_easy_header(curl_, "ETag", 0, CURLH_HEADER, -1, &etag) != CURLHE_OK)
      throw std::runtime_error("the camera sent no entity tag");
    // The tag goes back exactly as received, quotes included. It is copied here because libcurl's
    // header data lasts only until the handle's next transfer.
    headers_ = curl_slist_append(nullptr, (std::string("If-None-Match: ") + etag->value).c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
  }
  // The handle goes first: libcurl does not copy the header list, so the list must outlive the
  // handle's use of it.
  ~ConditionalGet() {
    curl_easy_cleanup(curl_);
    curl_slist_free_all(headers_);
  }
  ConditionalGet(const ConditionalGet&) = delete;
  ConditionalGet& operator=(const ConditionalGet&) = delete;

  // One exchange; its HTTP status. Throws when it fails or needed a new connection.
  long Get() {
    const CURLcode code = curl_easy_perform(curl_);
    if (code != CURLE_OK) throw std::runtime_error(curl_easy_strerror(code));
    long status = 0;
    long connects = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &connects);
    // The constructor's own fetch has to connect, and headers_ is still null then, so only the
    // later exchanges are held to zero new connections.
    if (headers_ && connects != 0) throw std::runtime_error("the connection was not kept alive");
    return status;
  }

 private:
  CURL* curl_;
  curl_slist* headers_ = nullptr;
};

}  // namespace

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "The floor of an idle viewer's refresh: a Qt program whose timer fires every interval and "
      "then makes one bare libcurl exchange answered 304 on a kept-alive connection. Prints one "
      "JSON line: per wake, the process's CPU from the end of one wake's work to the start of "
      "the next (sleeping, waking, the timer's dispatch) and the exchange's CPU, with medians.");
  parser.addHelpOption();
  const QCommandLineOption urlOption("url", "A picture served with an entity tag.", "url");
  const QCommandLineOption secondsOption("seconds", "Seconds between wakes.", "s", "30");
  const QCommandLineOption wakesOption("wakes", "Wakes measured.", "n", "2");
  parser.addOptions({urlOption, secondsOption, wakesOption});
  parser.process(app);
  // Text that is not a number becomes 0 in toInt, and so 1 here.
  const int seconds = std::max(1, parser.value(secondsOption).toInt());
  const size_t wakes = size_t(std::max(1, parser.value(wakesOption).toInt()));

  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::string failure;
  std::vector<double> wakeMs, exchangeMs;
  try {
    ConditionalGet get(parser.value(urlOption).toUtf8());
    if (get.Get() != 304) throw std::runtime_error("the camera did not answer 304");
    double asleep = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      const double woken = ProcessCpuMs();
      // Caught inside the slot because an exception must not travel through Qt's event loop.
      try {
        if (get.Get() != 304) throw std::runtime_error("the camera did not answer 304");
      } catch (const std::exception& error) {
        failure = error.what();
        app.quit();
        return;
      }
      const double done = ProcessCpuMs();
      // With asleep at 50.0, woken at 50.3 and done at 50.9, this wake records 0.3 ms for waking
      // and 0.6 ms for the exchange.
      wakeMs.push_back(woken - asleep);
      exchangeMs.push_back(done - woken);
      if (wakeMs.size() == wakes) app.quit();
      // Read again instead of reusing done, so that storing the figures is not charged to the next
      // wake.
      asleep = ProcessCpuMs();
    });
    // The event loop's first passes set up the platform's connection; the first sleep counts
    // from a second later, when they are over.
    QTimer::singleShot(1000, &app, [&] {
      asleep = ProcessCpuMs();
      timer.start(seconds * 1000);
    });
    app.exec();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // The client went out of scope with the try block, so its handle is already closed here.
  curl_global_cleanup();
  if (!failure.empty()) {
    std::fprintf(stderr, "nanomiru-wakefloor: %s\n", failure.c_str());
    return 1;
  }
  QJsonArray wakeRuns, exchangeRuns;
  for (const double ms : wakeMs) wakeRuns.append(ms);
  for (const double ms : exchangeMs) exchangeRuns.append(ms);
  const QJsonObject result{{"interval_s", seconds},           {"wakes", int(wakeMs.size())},
                           {"timer_wake_ms", Median(wakeMs)}, {"curl_304_ms", Median(exchangeMs)},
                           {"timer_wake_runs", wakeRuns},     {"curl_304_runs", exchangeRuns}};
  std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
  return 0;
}
