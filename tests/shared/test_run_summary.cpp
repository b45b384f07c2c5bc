// What the front ends say after a run failed or stopped: each archive's fate, runs of one fate
// kept to one line, and the advice that fits the failure.
#include "install/engine/base/install_error.h"
#include "shared/printable_text.h"
#include "shared/run_summary.h"

#include <QTest>

#include <stdexcept>

namespace {

using zipmerge::ArchiveStanding;
using zipmerge::InstallError;
using zipmerge::RunStanding;

// "w" installed whole, "s" the one the run stopped in, "n" not started; each archive has
// three files, and the one stopped in has one of them written.
RunStanding standing_of(const QString& fates)
{
    RunStanding standing{.writing_began = true, .archives = {}};
    for (qsizetype at = 0; at < fates.size(); ++at) {
        const char fate = fates[at].toLatin1();
        standing.archives.push_back({.zip_name = "KR_" + std::to_string(at + 1) + ".zip",
                                     .files = 3,
                                     .written = fate == 'w' ? 3u : fate == 's' ? 1u : 0u,
                                     .started = fate != 'n'});
    }
    return standing;
}

}  // namespace

class TestRunSummary : public QObject {
    Q_OBJECT

private slots:
    void fates_and_advice_data()
    {
        QTest::addColumn<QString>("fates");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<QString>("summary");
        const QString damaged_advice = "Download KR_%1.zip again, then install again; the files already installed stay.\n";
        const QString other_advice = "Once that is put right, install again; the files already installed stay.\n";
        QTest::newRow("the first archive, damaged")
            << "snn" << true
            << "KR_1.zip: stopped after 1 of 3 files\nKR_2.zip: not started\nKR_3.zip: not started\n"
                   + damaged_advice.arg(1);
        QTest::newRow("two of a fate are two lines")
            << "wwsnn" << true
            << "KR_1.zip: installed whole (3 files)\nKR_2.zip: installed whole (3 files)\n"
               "KR_3.zip: stopped after 1 of 3 files\nKR_4.zip: not started\nKR_5.zip: not started\n"
                   + damaged_advice.arg(3);
        QTest::newRow("three of a fate are one line")
            << "wwwsnnn" << false
            << "KR_1.zip to KR_3.zip, 3 archives: installed whole (9 files)\nKR_4.zip: stopped after 1 of 3 files\n"
               "KR_5.zip to KR_7.zip, 3 archives: not started\n" + other_advice;
        QTest::newRow("the last archive, a disk's failure")
            << "ws" << false << "KR_1.zip: installed whole (3 files)\nKR_2.zip: stopped after 1 of 3 files\n"
                                   + other_advice;
    }
    void fates_and_advice()
    {
        QFETCH(QString, fates);
        QFETCH(bool, damaged);
        QFETCH(QString, summary);
        const RunStanding standing = standing_of(fates);
        const InstallError failure("failed", damaged ? InstallError::Cause::damaged_archive
                                                     : InstallError::Cause::unspecified);
        QCOMPARE(QString::fromStdString(printed_parts(summary_after_failure(standing, failure))), summary);
    }

    // Before the first write nothing was installed, whatever the failure; a stop's advice is
    // to install again.
    void nothing_installed_and_stops()
    {
        RunStanding checking = standing_of("nn");
        checking.writing_began = false;
        QCOMPARE(printed_parts(summary_after_failure(checking, std::runtime_error("x"))),
                 std::string("Nothing was installed.\n"));
        QCOMPARE(printed_parts(summary_after_stop(checking)), std::string("Nothing was installed.\n"));
        QCOMPARE(printed_parts(summary_after_stop(standing_of("sn"))),
                 std::string("KR_1.zip: stopped after 1 of 3 files\nKR_2.zip: not started\n"
                             "Install again to finish; the files already installed stay.\n"));
    }
};

QTEST_GUILESS_MAIN(TestRunSummary)
#include "test_run_summary.moc"
