// Crash-test child: opens a store and saves in a loop, printing "saved N" after each committed
// save, until it is killed. The parent kills it with SIGKILL at varied points and reopens.
#include "CorvickCore/Store/Store.hpp"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    Corvick::Store store(QString::fromLocal8Bit(argv[1]));
    if (store.readOnly()) {
        std::printf("readonly %s\n", qPrintable(store.readOnlyReason().value_or(QString())));
        return 1;
    }
    // Enough rows that a kill often lands inside a transaction.
    QList<Corvick::Run> runs;
    for (int i = 0; i < 100; ++i) {
        Corvick::Run run;
        run.id = QStringLiteral("run-%1").arg(i);
        run.runner = QStringLiteral("claude");
        run.task = QString(100, QLatin1Char('t'));
        run.state = QStringLiteral("done");
        run.startedAt = QDateTime::fromSecsSinceEpoch(1'780'000'000 + i, Qt::UTC);
        runs.append(run);
    }
    for (qint64 n = store.state().imessageRowID + 1;; ++n) {
        store.state().imessageRowID = n;
        for (Corvick::Run &run : runs)
            run.summary = QStringLiteral("save %1").arg(n);
        store.setRuns(runs);
        if (!store.save()) {
            std::printf("failed %s\n", qPrintable(store.lastError().value_or(QString())));
            return 1;
        }
        std::printf("saved %lld\n", static_cast<long long>(n));
        std::fflush(stdout);
    }
}
