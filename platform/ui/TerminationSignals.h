#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a session ending, kill, Ctrl+C, a closed terminal) delivered as a
// Qt signal on the thread that made the object, where any code may run: the handler itself only
// writes to a socket the event loop watches. One object per process; where no socket can be
// had, the signals keep their default action.
class TerminationSignals : public QObject {
  Q_OBJECT
 public:
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

 signals:
  void Received();

 private:
  void Drain();

  QSocketNotifier* notifier_ = nullptr;
};
