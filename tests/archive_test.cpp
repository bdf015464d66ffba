// The report archive, run alike on the embedded SQLite files and on a throw-away PostgreSQL server.
#include "core/accounts/user_accounts.h"
#include "core/archive/report_archive.h"
#include "core/archive/report_records.h"
#include "core/archive/shared_database.h"
#include "core/reports/database.h"
#include "core/reports/report_display.h"
#include "core/reports/report_file.h"
#include "demo/demo_data.h"
#include "throwaway_postgres.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <ostream>

using namespace ufd;
using archive::ReportArchive;
using archive::ReportRecords;
using ufd::testing::ThrowawayPostgres;

namespace {

enum class Backend { Sqlite, Postgres };

// Names the parameter in test listings (and so in ctest's names) instead of its bytes.
[[maybe_unused]] void PrintTo(Backend b, std::ostream* os) {
    *os << (b == Backend::Sqlite ? "SQLite" : "PostgreSQL");
}

// One server for every test of this process (ctest runs each test in its own process).
ThrowawayPostgres& server() {
    static ThrowawayPostgres instance;
    return instance;
}

// Stops the server when the tests end, failed ones included.
class ServerEnvironment : public ::testing::Environment {
public:
    void TearDown() override { server().stop(); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

QByteArray reportFile(int reports, std::uint32_t seed, int dayOffset = 0) {
    return demo::makeReportImage(reports, seed,
                                 QDateTime(QDate(2026, 3, 1).addDays(dayOffset), QTime(7, 0)));
}

struct ToolRun {
    int code = -1;
    QString out;
    QString err;
};

ToolRun finish(QProcess& p) {
    p.waitForFinished(300000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

class ArchiveTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        if (GetParam() == Backend::Sqlite) {
            url_ = QStringLiteral("sqlite:") + dir_.path();
        } else {
            if (ThrowawayPostgres::unavailableHere()) {
                GTEST_SKIP() << "no PostgreSQL on this machine";
            }
            ASSERT_TRUE(server().start()) << server().error().toStdString();
            static int databases = 0;
            const QString name = QStringLiteral("archive_%1").arg(++databases);
            ASSERT_TRUE(server().createDatabase(name)) << server().error().toStdString();
            url_ = server().url(name);
            qputenv(archive::kPasswordVariable, server().password().toUtf8());
        }
        QString error;
        const auto where = archive::parseDatabaseUrl(url_, dir_.path(), error);
        ASSERT_TRUE(where) << error.toStdString();
        where_ = *where;
        ASSERT_TRUE(open(store_));
    }

    bool open(reports::DataStore& store) {
        QString error;
        const bool ok = archive::openDatabases(store, where_, {}, error);
        EXPECT_TRUE(ok) << error.toStdString();
        return ok;
    }

    // Where a second archive of this test lives: a folder of its own, or a database of its own
    // on the server, filled by `fill` (a folder's path, or a database's name).
    std::optional<archive::DatabaseLocation>
    another(const std::function<bool(const QString&)>& fill) {
        const QString folder = dir_.filePath(QStringLiteral("another"));
        if (!QDir().mkpath(folder)) {
            return std::nullopt;
        }
        QString url = QStringLiteral("sqlite:") + folder;
        if (GetParam() == Backend::Postgres) {
            static int databases = 0;
            const QString name = QStringLiteral("another_%1").arg(++databases);
            if (!server().createDatabase(name) || !fill(name)) {
                return std::nullopt;
            }
            url = server().url(name);
        } else if (!fill(folder)) {
            return std::nullopt;
        }
        QString error;
        return archive::parseDatabaseUrl(url, folder, error);
    }

    QString write(const QString& name, const QByteArray& image) {
        QFile f(dir_.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image);
        return f.fileName();
    }

    // ufdtool on this test's database, started but not waited for.
    std::unique_ptr<QProcess> startTool(const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        p->setWorkingDirectory(dir_.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (GetParam() == Backend::Postgres) {
            env.insert(QLatin1String(archive::kPasswordVariable), server().password());
        }
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(UFDTOOL_PATH),
                 args + QStringList{QStringLiteral("--database"), url_});
        return p;
    }
    ToolRun tool(const QStringList& args) { return finish(*startTool(args)); }

    archive::ArchivePage page(archive::ArchiveFilter filter) {
        filter.limit = 100000;
        const auto page = ReportArchive(store_.archiveDb()).list(filter);
        EXPECT_TRUE(page.has_value());
        return page.value_or(archive::ArchivePage{});
    }

    qint64 scalar(const QString& sql) {
        QSqlQuery q(store_.archiveDb());
        EXPECT_TRUE(q.exec(sql) && q.next()) << sql.toStdString();
        return q.value(0).toLongLong();
    }

    QTemporaryDir dir_;
    QString url_;
    archive::DatabaseLocation where_;
    reports::DataStore store_;
};

std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

TEST_P(ArchiveTest, EveryReportIsKeptOnceWhateverFilesBringIt) {
    ReportArchive archive(store_.archiveDb());
    const QByteArray first = reportFile(30, 7);
    const QByteArray longer = reportFile(50, 7); // the same 30, then 20 more

    auto r = archive.add(first, {QStringLiteral("a.bin"), QStringLiteral("ann")});
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.added, 30);
    r = archive.add(first, {QStringLiteral("a.bin"), QStringLiteral("ann")});
    EXPECT_EQ(r.added, 0);
    EXPECT_EQ(r.known, 30);
    r = archive.add(longer, {QStringLiteral("b.bin"), QStringLiteral("bob")});
    EXPECT_EQ(r.added, 20);
    EXPECT_EQ(r.known, 30);

    r = archive.add(first.left(4096), {});
    EXPECT_FALSE(r.ok());
    auto rows = reports::decodeReportFile(longer).rows;
    rows.pop_back();
    EXPECT_FALSE(archive.add(longer, rows, {}).ok()) << "rows of another file";

    const archive::ArchivePage all = page({});
    EXPECT_EQ(all.total, 50);
    ASSERT_EQ(all.entries.size(), 50u);
    QSet<QString> hashes;
    for (const auto& e : all.entries) {
        hashes.insert(e.hash);
        // Who brought a report first keeps it.
        EXPECT_EQ(e.sourceFile, e.fileNum < 30 ? "a.bin" : "b.bin");
        EXPECT_EQ(e.importedBy, e.fileNum < 30 ? "ann" : "bob");
    }
    EXPECT_EQ(hashes.size(), 50);
}

TEST_P(ArchiveTest, TextsAndNumbersComeBackAsTheyWentIn) {
    const QByteArray image = reportFile(3, 5);
    auto rows = reports::decodeReportFile(image).rows;
    ASSERT_EQ(rows.size(), 3u);
    const QString odd = QString::fromUtf8("O'Neil \"weld\" \\ 5\t\n\x01 焊缝 {1,2} :v0 $1");
    rows[0].FileName = odd;
    rows[0].ProbeName = QString(); // no value
    rows[1].ProbeName = QStringLiteral("");
    rows[0].GateA_Start = 0.1 + 0.2;
    rows[1].GateA_Start = -1e-300;
    rows[2].GateA_Start = 123456789.123456789;
    // The columns as stored, which lists, filters and sorts read.
    ReportArchive archive(store_.archiveDb());
    const auto r = archive.add(image, rows, {QStringLiteral("a 'b' \\c.bin"), odd});
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    ASSERT_EQ(r.added, 3);
    QSqlQuery q(store_.archiveDb());
    ASSERT_TRUE(q.prepare("SELECT \"FileName\", \"ProbeName\", \"GateA_Start\", \"SourceFile\", "
                          "\"ImportedBy\" FROM \"tabReportArchive\" WHERE \"ReportHash\" = ?"));
    for (const reports::ReportRow& sent : rows) {
        q.addBindValue(sent.ReportHash);
        ASSERT_TRUE(q.exec() && q.next()) << q.lastError().text().toStdString();
        EXPECT_EQ(q.value(0).toString(), sent.FileName);
        EXPECT_EQ(q.value(1).isNull(), sent.ProbeName.isNull());
        EXPECT_EQ(q.value(1).toString(), sent.ProbeName);
        EXPECT_EQ(q.value(2).toDouble(), sent.GateA_Start);
        EXPECT_EQ(q.value(3).toString(), "a 'b' \\c.bin");
        EXPECT_EQ(q.value(4).toString(), odd);
    }
    // A name search finds it in either case, and its page lists it (the server by its name).
    archive::ArchiveFilter search;
    search.nameContains = QString::fromUtf8("o'neil \"WELD\" \\ 5\t\n\x01 焊缝");
    const archive::ArchivePage found = page(search);
    EXPECT_EQ(found.total, 1);
    ASSERT_EQ(found.entries.size(), 1u);
    EXPECT_EQ(found.entries[0].fileName, odd);
}

TEST_P(ArchiveTest, ListFiltersCountsAndPagesNewestFirst) {
    ReportArchive archive(store_.archiveDb());
    const QByteArray march = reportFile(120, 1);
    const QByteArray april = reportFile(90, 2, 31);
    ASSERT_TRUE(archive.add(march, {QStringLiteral("march.bin"), {}}).ok());
    ASSERT_TRUE(archive.add(april, {QStringLiteral("april.bin"), {}}).ok());
    std::vector<reports::ReportRow> rows = reports::decodeReportFile(march).rows;
    for (auto& row : reports::decodeReportFile(april).rows) {
        rows.push_back(std::move(row));
    }
    const auto expected = [&](auto keep) { return std::count_if(rows.begin(), rows.end(), keep); };

    const archive::ArchivePage all = page({});
    ASSERT_EQ(all.total, 210);
    for (std::size_t i = 1; i < all.entries.size(); ++i) {
        ASSERT_GE(all.entries[i - 1].fileDate, all.entries[i].fileDate) << "at " << i;
    }

    archive::ArchiveFilter f;
    f.from = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    f.to = QDateTime(QDate(2026, 4, 1), QTime(9, 0), Qt::UTC);
    f.nameContains = QStringLiteral("weld-00"); // either case
    const auto inRange = [&](const reports::ReportRow& r) {
        return r.FileDate >= f.from && r.FileDate <= f.to && r.FileName.startsWith("WELD-00");
    };
    archive::ArchivePage got = page(f);
    EXPECT_EQ(got.total, expected(inRange));
    EXPECT_GT(got.total, 0);
    // What is typed is searched for as it stands: no wildcards.
    for (const char* typed : {"weld_00", "weld%00", "weld\\"}) {
        archive::ArchiveFilter literal;
        literal.nameContains = QString::fromLatin1(typed);
        EXPECT_EQ(page(literal).total, 0) << typed;
    }
    for (const auto& e : got.entries) {
        EXPECT_TRUE(e.fileDate >= f.from && e.fileDate <= f.to)
            << e.fileDate.toString().toStdString();
    }

    // A page holds the newest matches, the count all of them.
    f.limit = 5;
    f.offset = 2;
    const auto paged = ReportArchive(store_.archiveDb()).list(f);
    ASSERT_TRUE(paged);
    EXPECT_EQ(paged->total, got.total);
    ASSERT_EQ(paged->entries.size(), 5u);
    EXPECT_EQ(paged->entries[0].id, got.entries[2].id);

    archive::ArchiveFilter probe;
    probe.probeName = rows[1].ProbeName;
    EXPECT_EQ(page(probe).total, expected([&](const reports::ReportRow& r) {
                  return r.ProbeName == probe.probeName;
              }));
    QSet<QString> probes;
    for (const auto& r : rows) {
        probes.insert(r.ProbeName);
    }
    EXPECT_EQ(archive.probeNames().size(), probes.size());

    archive::ArchiveFilter source;
    source.sourceFile = QStringLiteral("april.bin");
    EXPECT_EQ(page(source).total, 90);

    // Assigning is all or nothing: an unknown report leaves the known one unassigned.
    const qint64 one = all.entries[0].id;
    const qint64 two = all.entries[1].id;
    EXPECT_FALSE(archive.assignWorkpiece({one, 999999}, QStringLiteral("W-7")));
    archive::ArchiveFilter workpiece;
    workpiece.workpiece = QStringLiteral("W-7");
    EXPECT_EQ(page(workpiece).total, 0);
    ASSERT_TRUE(archive.assignWorkpiece({one, two}, QStringLiteral("W-7")))
        << archive.lastError().toStdString();
    got = page(workpiece);
    ASSERT_EQ(got.total, 2);
    EXPECT_EQ(got.entries[0].workpiece, "W-7");
    ASSERT_TRUE(archive.assignWorkpiece({two}, QString()));
    EXPECT_EQ(page(workpiece).total, 1);
}

// The window pages through a sorted list from either end: whatever the column, direction,
// filter and plan, the pages put together are the whole list in order, and a report's position
// is its row.
TEST_P(ArchiveTest, SortsByAnyColumnAndPagesFromEitherEnd) {
    ReportArchive archive(store_.archiveDb());
    QByteArray undated = reportFile(20, 5, 9);
    undated[static_cast<qsizetype>(reports::kDirectoryOffset) + 14] = 13; // month 13: no date
    ASSERT_TRUE(archive.add(reportFile(30, 3), {"a.bin", "ann"}).ok());
    ASSERT_TRUE(archive.add(reportFile(30, 4, 40), {"b.bin", "bob"}).ok());
    ASSERT_TRUE(archive.add(undated, {{}, "cy"}).ok());
    const archive::ArchivePage everything = page({});
    ASSERT_EQ(everything.total, 80);
    ASSERT_TRUE(archive.assignWorkpiece(
        {everything.entries[3].id, everything.entries[50].id, everything.entries[70].id}, "W-1"));

    using archive::ArchiveSort;
    const auto key = [](const archive::ArchiveEntry& e, ArchiveSort s) -> std::optional<QString> {
        const auto text = [](const QString& t) {
            return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
        };
        switch (s) {
        case ArchiveSort::FileName:
            return e.fileName;
        case ArchiveSort::FileDate:
            return text(e.fileDate.isValid() ? e.fileDate.toString("yyyy-MM-dd hh:mm:ss") : "");
        case ArchiveSort::ProbeName:
            return e.probeName;
        case ArchiveSort::Workpiece:
            return text(e.workpiece);
        case ArchiveSort::SourceFile:
            return text(e.sourceFile);
        case ArchiveSort::ImportedAt:
            return e.importedAt.toString("yyyy-MM-dd hh:mm:ss");
        case ArchiveSort::ImportedBy:
            return e.importedBy;
        }
        return {};
    };
    archive::ArchiveFilter probe;
    probe.probeName = everything.entries[0].probeName;
    archive::ArchiveFilter name;
    name.nameContains = "ld-001";
    // SQLite is led two ways by the number of matches: a limit of 0 takes the other one.
    for (const qint64 inMemory : {qint64{20000}, qint64{0}}) {
        archive.setSortedInMemoryLimit(inMemory);
        for (int s = 0; s <= static_cast<int>(ArchiveSort::ImportedBy); ++s) {
            for (const bool descending : {false, true}) {
                for (archive::ArchiveFilter f : {archive::ArchiveFilter{}, probe, name}) {
                    f.sortBy = static_cast<ArchiveSort>(s);
                    f.descending = descending;
                    const std::string what = "sort " + std::to_string(s) +
                                             (descending ? " down" : " up") + ", probe '" +
                                             f.probeName.toStdString() + "', name '" +
                                             f.nameContains.toStdString() + "'";
                    const auto total = archive.count(f);
                    ASSERT_TRUE(total) << archive.lastError().toStdString();
                    f.limit = 1000;
                    const auto all = archive.entries(f, *total);
                    ASSERT_TRUE(all) << archive.lastError().toStdString();
                    ASSERT_EQ(static_cast<qint64>(all->size()), *total) << what;
                    EXPECT_TRUE(std::all_of(all->begin(), all->end(), [&](const auto& e) {
                        return e.fileName.contains(f.nameContains, Qt::CaseInsensitive);
                    })) << what;
                    for (std::size_t i = 1; i < all->size(); ++i) {
                        const auto& a = (*all)[i - 1];
                        const auto& b = (*all)[i];
                        const auto ka = key(a, f.sortBy);
                        const auto kb = key(b, f.sortBy);
                        const bool inOrder =
                            ka == kb ? (descending ? a.id > b.id : a.id < b.id)
                                     : (descending ? kb < ka : ka < kb); // nothing sorts first
                        ASSERT_TRUE(inOrder) << what << " at " << i;
                    }
                    f.limit = 7;
                    std::vector<qint64> paged;
                    for (f.offset = 0; f.offset < *total; f.offset += 7) {
                        const auto part = archive.entries(f, *total);
                        ASSERT_TRUE(part) << archive.lastError().toStdString();
                        for (const auto& e : *part) {
                            paged.push_back(e.id);
                        }
                    }
                    ASSERT_EQ(paged.size(), all->size()) << what;
                    for (std::size_t i = 0; i < paged.size(); ++i) {
                        ASSERT_EQ(paged[i], (*all)[i].id) << what << " at " << i;
                    }
                    for (const std::size_t i : {std::size_t{0}, all->size() / 2, all->size() - 1}) {
                        EXPECT_EQ(archive.position(f, (*all)[i].id), static_cast<qint64>(i))
                            << what;
                    }
                }
            }
        }
    }
    archive::ArchiveFilter other = probe;
    other.probeName = "none such";
    EXPECT_FALSE(archive.position(other, everything.entries[0].id));
    EXPECT_TRUE(archive.lastError().isEmpty());
}

// What the browser's display, the spreadsheet and the documents read must not depend on whether
// a report comes from the last import or from the archive.
TEST_P(ArchiveTest, EveryImportArchivesAndFetchGivesTheReportTablesColumns) {
    const QByteArray image = reportFile(40, 9);
    archive::archiveEveryImport(
        store_,
        [&] {
            return archive::ImportedImage{image, dir_.filePath("upload.bin")};
        },
        [] { return QStringLiteral("carol"); });
    reports::ReplaceResult r = store_.replaceReports(reports::decodeReportFile(image).rows);
    ASSERT_EQ(r.stored, 40);
    EXPECT_EQ(r.archived, 40) << r.archiveError.toStdString();
    r = store_.replaceReports(reports::decodeReportFile(image).rows);
    EXPECT_EQ(r.archived, 0);
    EXPECT_EQ(r.alreadyArchived, 40);

    // The scratch table stays in the station's own file.
    EXPECT_EQ(store_.scratchDb().driverName(), "QSQLITE");
    EXPECT_EQ(store_.archiveDb().tables().contains("tabDetectorReport"),
              GetParam() == Backend::Sqlite);

    QSqlQuery q(store_.scratchDb());
    ASSERT_TRUE(q.exec("SELECT * FROM tabDetectorReport"));
    std::map<int, QSqlRecord> scratch;
    while (q.next()) {
        scratch[q.value("FileNum").toInt()] = q.record();
    }
    ASSERT_EQ(scratch.size(), 40u);

    ReportArchive archive(store_.archiveDb());
    const archive::ArchivePage all = page({});
    ASSERT_EQ(all.entries.size(), 40u);
    for (const auto& e : all.entries) {
        const auto got = archive.fetch(e.id);
        ASSERT_TRUE(got) << archive.lastError().toStdString();
        EXPECT_EQ(got->entry.sourceFile, "upload.bin");
        EXPECT_EQ(got->entry.importedBy, "carol");
        const QSqlRecord& want = scratch.at(e.fileNum);
        ASSERT_EQ(got->row.count(), want.count());
        for (int i = 0; i < want.count(); ++i) {
            const QString name = want.fieldName(i);
            ASSERT_EQ(got->row.fieldName(i), name);
            EXPECT_EQ(got->row.value(i), want.value(i)) << name.toStdString();
            EXPECT_EQ(got->row.value(i).metaType(), want.value(i).metaType()) << name.toStdString();
        }
    }
    EXPECT_FALSE(archive.fetch(999999));
    EXPECT_TRUE(archive.lastError().isEmpty());
}

TEST_P(ArchiveTest, SchemaVersionIsRecordedAndANewerOneRefused) {
    EXPECT_EQ(archive::schemaVersion(store_.archiveDb()), archive::kSchemaVersion);
    // Opening again leaves a current schema as it is.
    reports::DataStore again;
    ASSERT_TRUE(open(again));
    EXPECT_EQ(archive::schemaVersion(again.archiveDb()), archive::kSchemaVersion);
    again.close();

    QSqlQuery q(store_.archiveDb());
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE \"tabSchemaVersion\" SET \"Version\" = %1")
                           .arg(archive::kSchemaVersion + 1)));
    reports::DataStore later;
    QString error;
    EXPECT_FALSE(archive::openDatabases(later, where_, {}, error));
    EXPECT_FALSE(later.isOpen());
    EXPECT_TRUE(error.contains(QString::number(archive::kSchemaVersion + 1)))
        << error.toStdString();
}

TEST_P(ArchiveTest, SignOffAmendmentsAndAHistoryTheDatabaseKeeps) {
    app::UserAccounts users(store_.userDb());
    ASSERT_TRUE(users.addUser("ann", "pw-a", "Level II"));
    ASSERT_TRUE(users.addUser("bob", "pw-b", "Level III"));
    ReportRecords records(store_.archiveDb());
    archive::StationDetails station{archive::stationName(),
                                    {{"instrument", "UFD-9"}, {"location", "Shanghai"}}};
    ASSERT_TRUE(records.setStation(station)) << records.lastError().toStdString();
    ASSERT_TRUE(ReportArchive(store_.archiveDb()).add(reportFile(3, 4), {"a.bin", "ann"}).ok());
    const qint64 id = page({}).entries.at(0).id;

    auto r = records.record(id);
    ASSERT_TRUE(r) << records.lastError().toStdString();
    EXPECT_EQ(r->revision, 1);
    EXPECT_EQ(r->examiner, "ann");
    EXPECT_EQ(r->value("instrument"), "UFD-9");
    EXPECT_EQ(r->value("location"), "Shanghai");
    EXPECT_EQ(r->value("evaluation"), "not evaluated");
    // A report keeps the station's details of the day it was archived.
    station.values["location"] = "Tianjin";
    ASSERT_TRUE(records.setStation(station));
    EXPECT_EQ(records.record(id)->value("location"), "Shanghai");

    // Unsigned: details change in place and need no reason; a value the field cannot take does
    // not change anything.
    ASSERT_TRUE(records.change(id, {{"evaluation", "accept"}, {"procedure", "QP-12 C"}}, {}, "ann"))
        << records.lastError().toStdString();
    EXPECT_FALSE(records.change(id, {{"evaluation", "fine"}, {"notes", "x"}}, {}, "ann"));
    EXPECT_FALSE(records.change(id, {{"calibration-due", "soon"}}, {}, "ann"));
    r = records.record(id);
    EXPECT_EQ(r->revision, 1);
    EXPECT_EQ(r->value("notes"), "");

    // Sign-off: another user than the examiner, with his own password, on what he saw.
    QString error;
    EXPECT_FALSE(archive::checkAndSign(records, users, id, "ann", "pw-a", {}, error))
        << "the examiner";
    EXPECT_FALSE(archive::checkAndSign(records, users, id, "bob", "pw-a", {}, error))
        << "a wrong password";
    EXPECT_FALSE(archive::checkAndSign(records, users, id, "bob", "pw-b", "an older hash", error));
    const QString seen = r->hash();
    const auto signature = archive::checkAndSign(records, users, id, "bob", "pw-b", seen, error);
    ASSERT_TRUE(signature) << error.toStdString();
    EXPECT_EQ(signature->hash, seen);
    EXPECT_LE(signature->at.secsTo(QDateTime::currentDateTimeUtc()), 60);
    EXPECT_FALSE(archive::checkAndSign(records, users, id, "bob", "pw-b", {}, error))
        << "signed already";

    // Signed: no change without a reason, and a refused change leaves record and history alone.
    const std::size_t events = records.history(id)->size();
    EXPECT_FALSE(records.change(id, {{"evaluation", "reject"}}, "  ", "ann"));
    r = records.record(id);
    EXPECT_EQ(r->hash(), seen);
    ASSERT_TRUE(r->signature);
    EXPECT_EQ(r->signature->checker, "bob");
    EXPECT_EQ(records.history(id)->size(), events);
    // With a reason it makes revision 2, unsigned until checked again.
    ASSERT_TRUE(records.change(id, {{"evaluation", "reject"}}, "crack confirmed", "carl"));
    r = records.record(id);
    EXPECT_EQ(r->revision, 2);
    EXPECT_EQ(r->number(), QStringLiteral("%1-R2").arg(id));
    EXPECT_FALSE(r->signature);
    EXPECT_NE(r->hash(), seen);

    const auto history = *records.history(id);
    ASSERT_EQ(history.size(), 5u);
    EXPECT_EQ(history[0].event, "imported");
    EXPECT_EQ(history[0].user, "ann");
    EXPECT_EQ(history[1].event, "changed");
    EXPECT_EQ(history[3].event, "signed");
    EXPECT_EQ(history[3].user, "bob");
    EXPECT_EQ(history[3].hash, seen);
    const archive::HistoryEvent& amended = history[4];
    EXPECT_EQ(amended.revision, 2);
    EXPECT_EQ(amended.field, "evaluation");
    EXPECT_EQ(amended.oldValue, "accept");
    EXPECT_EQ(amended.newValue, "reject");
    EXPECT_EQ(amended.reason, "crack confirmed");
    EXPECT_EQ(amended.user, "carl");
    EXPECT_LE(amended.at.secsTo(QDateTime::currentDateTimeUtc()), 60);

    // The database itself refuses to rewrite the history, whoever asks.
    QSqlQuery q(store_.archiveDb());
    EXPECT_FALSE(q.exec("UPDATE \"tabReportHistory\" SET \"UserName\" = 'mallory'"));
    EXPECT_FALSE(q.exec("DELETE FROM \"tabReportHistory\""));
    if (GetParam() == Backend::Postgres) {
        EXPECT_FALSE(q.exec("TRUNCATE \"tabReportHistory\""));
    }
    EXPECT_EQ(records.history(id)->size(), history.size());
    EXPECT_EQ(records.history(id)->at(3).user, "bob");
}

TEST_P(ArchiveTest, AVersion1ArchiveUpgradesOnFirstUseLosingNothing) {
    // Made by the program before report records: three reports imported by ann.
    const QString fixtures = QStringLiteral(UFD_FIXTURES "/archive-v1/");
    const auto where = another([&](const QString& target) {
        return GetParam() == Backend::Sqlite
                   ? QFile::copy(fixtures + "UFD.mdb", target + "/UFD.mdb")
                   : server().psqlFile(fixtures + "archive-v1.sql", target);
    });
    ASSERT_TRUE(where) << server().error().toStdString();
    std::map<int, QString> waveforms; // by slot
    for (const auto& row : reports::decodeReportFile(demo::makeReportImage(3, 11)).rows) {
        waveforms[row.FileNum] = row.FileData;
    }

    for (int opening = 0; opening < 2; ++opening) { // the second finds it upgraded
        reports::DataStore store;
        QString error;
        ASSERT_TRUE(archive::openDatabases(store, *where, {}, error)) << error.toStdString();
        EXPECT_EQ(archive::schemaVersion(store.archiveDb()), archive::kSchemaVersion);
        ReportArchive archive(store.archiveDb());
        ReportRecords records(store.archiveDb());
        const auto all = archive.list({});
        ASSERT_TRUE(all);
        ASSERT_EQ(all->total, 3);
        for (const auto& e : all->entries) {
            const auto got = archive.fetch(e.id);
            ASSERT_TRUE(got) << archive.lastError().toStdString();
            EXPECT_EQ(got->entry.sourceFile, "v1.bin");
            EXPECT_EQ(got->row.value("FileData").toString(), waveforms[e.fileNum]);
            const auto record = records.record(e.id);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->revision, 1);
            EXPECT_EQ(record->examiner, "ann");
            EXPECT_FALSE(record->signature);
            const auto history = records.history(e.id);
            ASSERT_TRUE(history);
            ASSERT_EQ(history->size(), 1u);
            EXPECT_EQ(history->front().event, "imported");
            EXPECT_EQ(history->front().user, "ann");
            EXPECT_EQ(history->front().at, e.importedAt);
        }
    }
    // What comes after the upgrade is recorded as on a new archive.
    reports::DataStore store;
    QString error;
    ASSERT_TRUE(archive::openDatabases(store, *where, {}, error));
    // (the three again, and two more)
    ASSERT_TRUE(ReportArchive(store.archiveDb())
                    .add(demo::makeReportImage(5, 11), {"more.bin", "bob"})
                    .ok());
    QSqlQuery q(store.archiveDb());
    ASSERT_TRUE(q.exec("SELECT count(*) FROM \"tabReportHistory\"") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 5);
    EXPECT_FALSE(q.exec("DELETE FROM \"tabReportHistory\""));
}

TEST_P(ArchiveTest, TwoProcessesImportingOverlappingFilesLoseAndDuplicateNothing) {
    store_.close(); // the processes make the schema themselves, both at once
    const QStringList files{write("a.bin", reportFile(600, 1)), write("b.bin", reportFile(1024, 1)),
                            write("c.bin", reportFile(600, 2)),
                            write("d.bin", reportFile(1024, 2))};
    QStringList reversed = files;
    std::reverse(reversed.begin(), reversed.end());
    auto one = startTool(QStringList{"archive", "import"} + files);
    auto two = startTool(QStringList{"archive", "import"} + reversed);
    const ToolRun a = finish(*one);
    const ToolRun b = finish(*two);
    ASSERT_EQ(a.code, 0) << a.err.toStdString();
    ASSERT_EQ(b.code, 0) << b.err.toStdString();
    EXPECT_TRUE(a.out.contains("[4/4]")) << a.out.toStdString();

    const auto added = [](const QString& out) {
        const auto m =
            QRegularExpression(QStringLiteral("new: (\\d+), already archived: (\\d+)")).match(out);
        return std::pair{m.captured(1).toInt(), m.captured(2).toInt()};
    };
    const auto [newA, knownA] = added(a.out);
    const auto [newB, knownB] = added(b.out);
    EXPECT_EQ(newA + knownA, 3248);
    EXPECT_EQ(newB + knownB, 3248);
    EXPECT_EQ(newA + newB, 2048);

    ASSERT_TRUE(open(store_));
    EXPECT_EQ(scalar("SELECT count(*) FROM \"tabReportArchive\""), 2048);
    EXPECT_EQ(scalar("SELECT count(DISTINCT \"ReportHash\") FROM \"tabReportArchive\""), 2048);
    EXPECT_EQ(scalar("SELECT count(*) FROM \"tabReportArchiveData\""), 2048);
}

// An import killed at any moment, by the operator or the power: whatever it had done is
// whole or gone, in the archive and in the report table, and the same import run again
// completes with every report once.
TEST_P(ArchiveTest, AnImportKilledAtAnyMomentLeavesNothingHalfStored) {
    constexpr int kReports = 400;
    const QByteArray images[2] = {reportFile(kReports, 11), reportFile(kReports, 12)};
    const QStringList files{write("f.bin", images[0]), write("g.bin", images[1])};
    QSet<QString> hashes[2];
    for (int i = 0; i < 2; ++i) {
        for (const auto& row : reports::decodeReportFile(images[i]).rows) {
            hashes[i].insert(row.ReportHash);
        }
    }
    // How long a whole import takes here, so that the kills fall all over it.
    QElapsedTimer clock;
    clock.start();
    ToolRun warm = tool({"import-report", write("w.bin", reportFile(kReports, 10))});
    ASSERT_EQ(warm.code, 0) << warm.err.toStdString();
    const qint64 whole = std::max<qint64>(clock.elapsed(), 50);

    int killedMidway = 0;
    const auto scratchRows = [&] {
        QSqlQuery q(store_.scratchDb());
        EXPECT_TRUE(q.exec("SELECT ReportHash FROM tabDetectorReport"));
        QSet<QString> rows;
        while (q.next()) {
            rows.insert(q.value(0).toString());
        }
        return rows;
    };
    for (int run = 0; run < 6; ++run) {
        auto p = startTool({"import-report", files[run % 2]});
        ASSERT_TRUE(p->waitForStarted());
        QThread::msleep(static_cast<unsigned long>(whole * (run + 1) / 7));
        p->kill();
        p->waitForFinished();
        killedMidway += p->exitStatus() == QProcess::CrashExit ? 1 : 0;

        // No report without its bytes, no bytes without their report, all of them readable.
        EXPECT_EQ(
            scalar("SELECT count(*) FROM \"tabReportArchive\" a WHERE NOT EXISTS (SELECT 1 "
                   "FROM \"tabReportArchiveData\" d WHERE d.\"ArchiveID\" = a.\"ArchiveID\")"),
            0)
            << "run " << run;
        EXPECT_EQ(scalar("SELECT count(*) FROM \"tabReportArchive\""),
                  scalar("SELECT count(*) FROM \"tabReportArchiveData\""));
        // The report table holds one whole file: the warm-up's, f's or g's.
        const QSet<QString> scratch = scratchRows();
        EXPECT_EQ(scratch.size(), kReports) << "run " << run;
        EXPECT_TRUE(scratch == hashes[0] || scratch == hashes[1] ||
                    !scratch.intersects(hashes[0] + hashes[1]))
            << "run " << run << ": a file half replaced";
    }
    EXPECT_GT(killedMidway, 0) << "every import ended before its kill";

    for (const QString& file : files) {
        const ToolRun r = tool({"import-report", file});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
    }
    EXPECT_EQ(scratchRows(), hashes[1]);
    EXPECT_EQ(scalar("SELECT count(*) FROM \"tabReportArchive\""), 3 * kReports);
    EXPECT_EQ(scalar("SELECT count(DISTINCT \"ReportHash\") FROM \"tabReportArchive\""),
              3 * kReports);
    ReportArchive archive(store_.archiveDb());
    const archive::ArchivePage all = page({});
    for (std::size_t i = 0; i < all.entries.size(); i += 7) {
        const archive::ArchiveEntry& e = all.entries[i];
        const auto got = archive.fetch(e.id);
        ASSERT_TRUE(got) << archive.lastError().toStdString();
        ASSERT_EQ(reports::fieldText(got->row, "ReportHash"), e.hash);
    }
}

// A server that goes away during a session: the next archive action says it cannot be reached,
// the station keeps its report table, nothing counts as archived that was not; the server back,
// the next action works without the program starting again.
TEST_P(ArchiveTest, AServerThatWentAwayIsSaidAndReachedAgainWhenBack) {
    if (GetParam() != Backend::Postgres) {
        GTEST_SKIP() << "the embedded files do not go away";
    }
    QByteArray image = reportFile(40, 21);
    archive::archiveEveryImport(
        store_,
        [&] {
            return archive::ImportedImage{image, dir_.filePath("a.bin")};
        },
        [] { return QStringLiteral("eve"); });
    reports::ReplaceResult r = store_.replaceReports(reports::decodeReportFile(image).rows);
    ASSERT_EQ(r.archived, 40) << r.archiveError.toStdString();
    ReportArchive archive(store_.archiveDb());
    const qint64 one = page({}).entries.at(0).id;

    server().stop(true);
    image = reportFile(30, 22);
    r = store_.replaceReports(reports::decodeReportFile(image).rows);
    EXPECT_EQ(r.stored, 30) << "the station's own report table";
    EXPECT_EQ(r.archived, 0);
    EXPECT_TRUE(r.archiveError.contains("cannot be reached")) << r.archiveError.toStdString();
    EXPECT_FALSE(archive.list({}));
    EXPECT_TRUE(archive.lastError().contains("cannot be reached"))
        << archive.lastError().toStdString();
    EXPECT_FALSE(archive.assignWorkpiece({one}, "W-3"));
    EXPECT_TRUE(archive.lastError().contains("cannot be reached"));

    ASSERT_TRUE(server().restart()) << server().error().toStdString();
    const auto back = archive.list({});
    ASSERT_TRUE(back) << archive.lastError().toStdString();
    EXPECT_EQ(back->total, 40);
    EXPECT_TRUE(archive.assignWorkpiece({one}, "W-3")) << archive.lastError().toStdString();
    r = store_.replaceReports(reports::decodeReportFile(image).rows);
    EXPECT_EQ(r.archived, 30) << r.archiveError.toStdString();
}

TEST_P(ArchiveTest, UfdtoolImportsListsAndShows) {
    const QString file = write("w.bin", reportFile(25, 3));
    ToolRun r = tool({"import-report", file, "--user", "dora"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Reports archived: 25 new")) << r.out.toStdString();
    r = tool({"archive", "import", file, dir_.filePath("missing.bin")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains("new: 0, already archived: 25")) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("missing.bin")) << r.err.toStdString();

    r = tool({"archive", "list", "--name", "WELD-001", "--to", "2026-03-01", "--json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonObject list = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const auto rows = reports::decodeReportFile(reportFile(25, 3)).rows;
    const auto wanted = std::count_if(rows.begin(), rows.end(), [](const reports::ReportRow& row) {
        return row.FileName.startsWith("WELD-001") && row.FileDate.date() <= QDate(2026, 3, 1);
    });
    ASSERT_GT(wanted, 0);
    EXPECT_EQ(list["total"].toInt(), wanted);
    const QJsonObject first = list["entries"].toArray().at(0).toObject();
    EXPECT_EQ(first["sourceFile"].toString(), "w.bin");
    EXPECT_EQ(first["importedBy"].toString(), "dora");

    const QString id = QString::number(first["id"].toInteger());
    r = tool({"archive", "show", id, "--json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonObject shown = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(shown["columns"].toObject()["FileName"].toString(), first["fileName"].toString());
    EXPECT_FALSE(shown["columns"].toObject()["FileData"].toString().isEmpty());

    // The commands that read the last import find it in the local report table.
    r = tool({"csv", "--row", "2", "--out", dir_.filePath("w.csv")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();

    r = tool({"archive", "list", "--sort", "name", "--ascending", "--limit", "1", "--json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(r.out.toUtf8())["entries"][0]["fileName"].toString(),
              "WELD-0001");

    EXPECT_EQ(tool({"archive", "list", "--sort", "size"}).code, 2);
    EXPECT_EQ(tool({"archive", "show", "999999"}).code, 1);
    EXPECT_EQ(tool({"archive", "show", "x"}).code, 2);
    EXPECT_EQ(tool({"archive", "list", "--from", "March"}).code, 2);
    EXPECT_EQ(tool({"archive", "import"}).code, 2);

    // The record of one report from the command line (its rules ran on both databases above):
    // dora imported it, so eve checks it.
    if (GetParam() == Backend::Postgres) {
        return;
    }
    ASSERT_EQ(tool({"users", "add", "dora", "pw-d", "Level II"}).code, 0);
    ASSERT_EQ(tool({"users", "add", "eve", "pw-e"}).code, 0);
    r = tool({"archive", "details", id, "--set", "evaluation=accept", "--set", "block=V1", "--user",
              "dora"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Examiner\tdora (Level II)")) << r.out.toStdString();
    const auto sign = [&](const QString& user, const QString& password) {
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("UFD_USER_PASSWORD", password);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(UFDTOOL_PATH),
                {"archive", "sign", id, "--user", user, "--database", url_});
        return finish(p);
    };
    EXPECT_EQ(sign("dora", "pw-d").code, 1);
    EXPECT_EQ(sign("eve", "pw-d").code, 1);
    r = sign("eve", "pw-e");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = tool({"archive", "details", id, "--set", "evaluation=reject", "--user", "dora"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("reason")) << r.err.toStdString();
    r = tool({"archive", "details", id, "--json"});
    QJsonObject record = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(record["details"].toObject()["evaluation"].toString(), "accept");
    EXPECT_EQ(record["signature"].toObject()["checker"].toString(), "eve");
    r = tool({"archive", "details", id, "--set", "evaluation=reject", "--reason", "re-read",
              "--user", "dora", "--json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    record = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(record["revision"].toInt(), 2);
    EXPECT_TRUE(record["signature"].isNull());
    r = tool({"archive", "history", id, "--json"});
    const QJsonArray events = QJsonDocument::fromJson(r.out.toUtf8())["events"].toArray();
    QStringList kinds;
    for (const auto& e : events) {
        kinds << e.toObject()["event"].toString();
    }
    EXPECT_EQ(kinds, (QStringList{"imported", "changed", "changed", "signed", "changed"}));
    EXPECT_EQ(events.last().toObject()["reason"].toString(), "re-read");
    EXPECT_EQ(tool({"archive", "details", id, "--set", "colour=red"}).code, 2);
}

TEST(ArchiveSettings, UrlsAndTheSettingsFileNeverTakeAPassword) {
    QTemporaryDir dir;
    const auto run = [&](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(UFDTOOL_PATH), args);
        return finish(p);
    };
    ToolRun r = run({"archive", "list", "--database", "postgresql://ann:secret@db.lab/ufd"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(archive::kPasswordVariable)) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("secret"));
    EXPECT_EQ(run({"archive", "list", "--database", "mysql://db.lab/ufd"}).code, 2);
    EXPECT_EQ(run({"archive", "list", "--database", "postgresql://ann@db.lab"}).code, 2);
    EXPECT_EQ(run({"archive", "list", "--database"}).code, 2);
    r = run({"init", "--database", "sqlite:" + dir.filePath("lab")});
    EXPECT_EQ(r.code, 1) << "a folder that does not exist";
    // An unreachable server is an error of the command, not of its arguments.
    EXPECT_EQ(run({"archive", "list", "--database", "postgresql://ann@127.0.0.1:1/ufd"}).code, 1);

    QString error;
    const auto url = archive::parseDatabaseUrl("postgresql://ann@db.lab:6543/ufd?sslmode=require",
                                               dir.path(), error);
    ASSERT_TRUE(url) << error.toStdString();
    EXPECT_EQ(url->server->describe(), "ann@db.lab:6543/ufd");
    EXPECT_EQ(url->server->options, QStringList{"sslmode=require"});
    EXPECT_EQ(url->folder, dir.path());

    const QString ini = dir.filePath(archive::kSettingsFileName);
    const auto settings = archive::locationFromSettings(ini, dir.path(), error);
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->server) << "no file: the embedded files";
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[server]\nhost=db.lab\nport=6543\ndatabase=ufd\nuser=ann\noptions=sslmode=require "
            "connect_timeout=3\n");
    f.close();
    const auto named = archive::locationFromSettings(ini, dir.path(), error);
    ASSERT_TRUE(named) << error.toStdString();
    ASSERT_TRUE(named->server);
    EXPECT_EQ(named->server->describe(), "ann@db.lab:6543/ufd");
    EXPECT_EQ(named->server->options, (QStringList{"sslmode=require", "connect_timeout=3"}));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("password=secret\n");
    f.close();
    EXPECT_FALSE(archive::locationFromSettings(ini, dir.path(), error));
    EXPECT_TRUE(error.contains(archive::kPasswordVariable));
}
