#pragma once

#include <QObject>

class QSocketNotifier;

// A request from outside the window to stop the running operation, as its Abort or
// Cancel button would: SIGINT or SIGTERM during a batch run. Back ends listen to
// requested() and check isRequested() where they check their own abort flag.
class Interruption : public QObject
{
    Q_OBJECT
public:
    static Interruption &instance();

    // SIGINT and SIGTERM become a request, delivered on the thread that called this
    // (the GUI thread). A second signal ends the process at once with status 130.
    void catchSignals();

    bool isRequested() const;
    // The same request a signal makes (tests use it).
    void request();

signals:
    void requested();

private:
    Interruption() = default;
    void notify();

    QSocketNotifier *m_notifier = nullptr;
    bool m_announced = false;
};
