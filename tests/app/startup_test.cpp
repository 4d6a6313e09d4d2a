#include "offscreen_main.h"

#include "memory_tuning.h"

#include <QFile>
#include <QProcess>
#include <QTest>

// The program restarts itself once at start-up so its allocator backs large text buffers
// with huge pages; it must do so exactly once, keep what the user set, and keep running.
class StartupTest : public QObject {
    Q_OBJECT

private:
    static QByteArray EnvironmentOf(qint64 pid)
    {
        QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void restartSettingsKeepWhatTheUserSet()
    {
        QCOMPARE(TunablesForRestart(nullptr), std::optional<std::string>("glibc.malloc.hugetlb=1"));
        QCOMPARE(TunablesForRestart(""), std::optional<std::string>("glibc.malloc.hugetlb=1"));
        QCOMPARE(TunablesForRestart("glibc.malloc.tcache_count=7"),
                 std::optional<std::string>("glibc.malloc.tcache_count=7:glibc.malloc.hugetlb=1"));
        // Present already, after the restart or by the user's choice: no restart.
        QCOMPARE(TunablesForRestart("glibc.malloc.hugetlb=1"), std::nullopt);
        QCOMPARE(TunablesForRestart("glibc.malloc.hugetlb=0"), std::nullopt);
    }

    void programRestartsOnceAndRunsOn()
    {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("the sanitizer's allocator stands in for glibc's, so the program does not restart");
#endif
        const QByteArray expected("GLIBC_TUNABLES=glibc.malloc.hugetlb=1");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("GLIBC_TUNABLES"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(KRO_PROGRAM));
        QVERIFY(program.waitForStarted());
        // The same process, running on with the setting in its environment.
        QTRY_VERIFY_WITH_TIMEOUT(EnvironmentOf(program.processId()).split('\0').contains(expected), 20000);
        QCOMPARE(program.state(), QProcess::Running);
        program.kill();
        program.waitForFinished();
    }
};

KRO_OFFSCREEN_TEST_MAIN(StartupTest)
#include "startup_test.moc"
